/*
 * Runs TStorage, a key/value store kept in an ini file, against real files in a temporary folder.
 * Tests either seed the file with raw bytes and read it through the typed readers, or write typed
 * values and compare the text on disk. Where a value has to survive the file, Reload stands
 * between the write and the read, because reads are otherwise answered from memory. The decimal
 * separator, short date format and current time are process-wide, so they are set before the store
 * uses them. A derived fixture redirects XDG_CONFIG_HOME into the same folder and checks which
 * files InitStorages picks for the two shared stores.
 */
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "TempEnv.h"
#include "TestSupport.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"
#include "support/Settings.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own empty folder,
// which QTemporaryDir removes when the object is destroyed.
class SettingsTest : public QuillonTest {
 protected:
  // Only the path of the ini file is set here. The file itself is not created, and tests that
  // check for its absence rely on that.
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    FFile = FTemp.path() + QStringLiteral("/Quillon.ini");
  }
  // A store attached to a file holding exactly these bytes.
  void Attach(TStorage& storage, const QByteArray& bytes) {
    // The bytes have to be on disk before AssignFile, since the store answers from what it loaded
    // until Reload. A failed ASSERT here leaves only this helper; the calling test carries on with
    // an unattached store.
    ASSERT_TRUE(WriteBytes(FFile, bytes));
    storage.AssignFile(FFile);
  }
  // Reads the disk and not the store, so a comparison right after a write also proves that the
  // write reached the file without a call to Flush.
  QString FileText() const { return QString::fromUtf8(ReadBytes(FFile)); }

  QTemporaryDir FTemp;
  QString FFile;
};

// Writes to a store without a file are dropped, not held back: "a" still reads as the default
// after WriteString. ReadStringList leaves the caller's list as it was, whereas an attached store
// clears it when the list is absent.
TEST_F(SettingsTest, UnattachedStoreGivesDefaultsAndWritesNothing) {
  TStorage storage;
  EXPECT_EQ(storage.FileName(), QString());
  EXPECT_EQ(storage.StorageFolder(), QString());
  storage.WriteString(QStringLiteral("a"), QStringLiteral("b"));
  storage.WriteStringList(QStringLiteral("l"), {QStringLiteral("x")});
  storage.DeleteValue(QStringLiteral("a"));
  storage.Flush();
  EXPECT_EQ(storage.ReadString(QStringLiteral("a"), QStringLiteral("def")), QStringLiteral("def"));
  EXPECT_EQ(storage.ReadInteger(QStringLiteral("a"), 7), 7);
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("a")));
  QStringList list{QStringLiteral("kept")};
  storage.ReadStringList(QStringLiteral("l"), list);
  EXPECT_EQ(list, QStringList{QStringLiteral("kept")});
}

// Attaching to a missing file is no error and must not create it. StorageFolder ends in a slash,
// so a file name can be appended to it directly.
TEST_F(SettingsTest, FileIsCreatedByTheFirstWrite) {
  TStorage storage;
  storage.AssignFile(FFile);
  EXPECT_EQ(storage.FileName(), FFile);
  EXPECT_EQ(storage.StorageFolder(), FTemp.path() + u'/');
  EXPECT_FALSE(QFileInfo::exists(FFile));
  storage.WriteInteger(QStringLiteral("Count"), 3);
  EXPECT_EQ(FileText(), QStringLiteral("[main]\nCount=3\n"));
}

// Every string comes back as it was written, through memory and through the
// file, except what a line cannot hold and what the read limit cuts.
TEST_F(SettingsTest, StringsRoundTrip) {
  // The limit is 2047 UTF-16 units, and 1000 + 1047 puts it exactly between the b's and the c's. A
  // cut that is off by one shows up as a missing b or an extra c.
  const QString longValue = QString(1000, u'a') + QString(1047, u'b') + QString(500, u'c');
  // The emoji takes two UTF-16 units, so the string has 2048. Cutting at 2047 would leave a lone
  // high surrogate; the whole character goes instead and 2046 units remain.
  const QString surrogateAtLimit = QString(2046, u'x') + QStringLiteral("\U0001F600");
  // Reading strips outer blanks and one pair of quotes, so values that have either of their own
  // need an extra pair around them in the file to come back intact. Line breaks and nul each turn
  // into one blank, which is why CR LF becomes two.
  const struct {
    QString written;
    QString read;
  } kCases[] = {
      {QString(), QString()},
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("  leading"), QStringLiteral("  leading")},
      {QStringLiteral("trailing\t "), QStringLiteral("trailing\t ")},
      {QStringLiteral("\"quoted\""), QStringLiteral("\"quoted\"")},
      {QStringLiteral(" \"quoted and padded\" "), QStringLiteral(" \"quoted and padded\" ")},
      {QStringLiteral("\""), QStringLiteral("\"")},
      {QStringLiteral("half \"quoted"), QStringLiteral("half \"quoted")},
      {QStringLiteral("AMAZON=Amazon.com"), QStringLiteral("AMAZON=Amazon.com")},
      {QStringLiteral("[main]"), QStringLiteral("[main]")},
      {QStringLiteral(";not a comment"), QStringLiteral(";not a comment")},
      {QStringLiteral("\uFEFFstarts with a zero-width space"), QStringLiteral("\uFEFFstarts with a zero-width space")},
      {QStringLiteral("Caf\u00E9 \u05E9\u05DC\u05D5\u05DD \u65E5\u672C \U0001F600"),
       QStringLiteral("Caf\u00E9 \u05E9\u05DC\u05D5\u05DD \u65E5\u672C \U0001F600")},
      {QStringLiteral("two\nlines\r\n[evil]\nx=y"), QStringLiteral("two lines  [evil] x=y")},
      {QString::fromUtf16(u"nul\0inside", 10), QStringLiteral("nul inside")},
      {longValue, longValue.left(2047)},
      {surrogateAtLimit, QString(2046, u'x')},  // never half a character
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.written.left(40).toStdString());
    // Start without the file of the previous case, so that this case alone decides what is in it.
    QFile::remove(FFile);
    TStorage storage;
    storage.AssignFile(FFile);
    storage.WriteString(QStringLiteral("Value"), c.written);
    // A second key after the tested one shows that the value did not spill over into the following
    // line.
    storage.WriteString(QStringLiteral("After"), QStringLiteral("still here"));
    // This read comes from memory and the one after Reload from the file. Both expect the same
    // text, so cleaning and the length limit have to apply before the value ever goes through the
    // file.
    EXPECT_EQ(storage.ReadString(QStringLiteral("Value"), QStringLiteral("def")), c.read);
    storage.Reload();
    EXPECT_EQ(storage.ReadString(QStringLiteral("Value"), QStringLiteral("def")), c.read);
    EXPECT_EQ(storage.ReadString(QStringLiteral("After"), QString()), QStringLiteral("still here"));
    // Text inside a value, such as x=y in the line-break case, must not turn into a key.
    EXPECT_FALSE(storage.ValueStored(QStringLiteral("x")));
  }
}

// Files written by hand or by earlier versions.
TEST_F(SettingsTest, ReadingRules) {
  // Blanks are trimmed before quotes are removed: two blanks, a quoted "  padded  " and two more
  // blanks give the padded text with its inner blanks. A lone quote cannot be both ends of a pair
  // and stays. Without a byte order mark, bytes that are not valid UTF-8 are read as Windows-1252,
  // so E9 becomes é and 80 the euro sign. Inputs with embedded nuls go through Bytes, because a
  // plain char pointer would end at the first one.
  const struct {
    const char* name;
    QByteArray file;
    QString key;
    QString expected;  // "<default>" when the key must be absent
  } kCases[] = {
      {"blanks around", "[main]\nKey=  value  \n", QStringLiteral("Key"), QStringLiteral("value")},
      {"tabs around", "[main]\nKey=\tvalue\t\n", QStringLiteral("Key"), QStringLiteral("value")},
      {"names ignore case", "[MAIN]\nkEY=v\n", QStringLiteral("Key"), QStringLiteral("v")},
      {"blanks around names", "[ main ]\n  Key  =v\n", QStringLiteral("Key"), QStringLiteral("v")},
      {"first match", "[main]\nk=first\nK=second\n", QStringLiteral("k"), QStringLiteral("first")},
      {"first match across sections", "[main]\nk=first\n[other]\nk=x\n[Main]\nk=second\n", QStringLiteral("k"),
       QStringLiteral("first")},
      {"one pair of quotes", "[main]\nk=\"quoted\"\n", QStringLiteral("k"), QStringLiteral("quoted")},
      {"only one pair", "[main]\nk=\"\"x\"\"\n", QStringLiteral("k"), QStringLiteral("\"x\"")},
      {"quotes keep blanks", "[main]\nk=  \"  padded  \"  \n", QStringLiteral("k"), QStringLiteral("  padded  ")},
      {"lone quote", "[main]\nk=\"\n", QStringLiteral("k"), QStringLiteral("\"")},
      {"empty quotes", "[main]\nk=\"\"\n", QStringLiteral("k"), QString()},
      {"CR LF lines", "[main]\r\na=1\r\nk=v\r\n", QStringLiteral("k"), QStringLiteral("v")},
      {"value with equals", "[main]\nk=a=b\n", QStringLiteral("k"), QStringLiteral("a=b")},
      {"read limit", "[main]\nk=" + QByteArray(3000, 'z') + "\n", QStringLiteral("k"), QString(2047, u'z')},
      {"before any section", "k=v\n[main]\n", QStringLiteral("k"), QStringLiteral("<default>")},
      {"other section", "[other]\nk=v\n", QStringLiteral("k"), QStringLiteral("<default>")},
      {"line without equals", "[main]\nk\n", QStringLiteral("k"), QStringLiteral("<default>")},
      {"unclosed section", "[main\nk=v\n", QStringLiteral("k"), QStringLiteral("<default>")},
      {"truncated", "[main]\na=1\nk=val", QStringLiteral("k"), QStringLiteral("val")},
      {"truncated section", "[mai", QStringLiteral("k"), QStringLiteral("<default>")},
      {"zeroed block", Bytes("[main]\na=1\n\0\0\0\0\nk=v\n"), QStringLiteral("k"), QStringLiteral("v")},
      {"Windows-1252", "[main]\nk=Caf\xE9 \x80" "5\n", QStringLiteral("k"), QStringLiteral("Caf\u00E9 \u20AC5")},
      {"UTF-8", "[main]\nk=Caf\xC3\xA9\n", QStringLiteral("k"), QStringLiteral("Caf\u00E9")},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[main]\nk=Caf\xC3\xA9\n", QStringLiteral("k"), QStringLiteral("Caf\u00E9")},
      {"UTF-16 with BOM", Bytes("\xFF\xFE[\0m\0a\0i\0n\0]\0\n\0k\0=\0\xE9\0\n\0"), QStringLiteral("k"),
       QStringLiteral("\u00E9")},
      {"binary", Bytes("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"), QStringLiteral("k"),
       QStringLiteral("<default>")},
      {"empty", "", QStringLiteral("k"), QStringLiteral("<default>")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TStorage storage;
    Attach(storage, c.file);
    EXPECT_EQ(storage.ReadString(c.key, QStringLiteral("<default>")), c.expected);
    // Presence has to agree with reading. Empty quotes count as stored although the text is empty;
    // the marker text occurs in none of the files, so getting it back means the key was not found.
    EXPECT_EQ(storage.ValueStored(c.key), c.expected != QStringLiteral("<default>"));
  }
}

TEST_F(SettingsTest, IntegersAndBooleans) {
  // Decimal input must fit a signed 32-bit int, but hex may fill all 32 bits and is taken as a bit
  // pattern: 0xFFFFFFFF gives -1, while 2147483648 gives the default. Booleans follow the same
  // parsing, so the word "true" is unreadable and yields the default too.
  const struct {
    const char* stored;
    int integer;  // read with default -99
    bool boolean; // read with default false
  } kCases[] = {
      {"31", 31, true},
      {"0x1F", 31, true},
      {"0X1f", 31, true},
      {"$1F", 31, true},
      {"0xFFFFFFFF", -1, true},
      {"-5", -5, true},
      {"+7", 7, true},
      {" 42 ", 42, true},
      {"\"42\"", 42, true},
      {"2", 2, true},  // any integer but 0 is true
      {"1", 1, true},
      {"0", 0, false},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483647 - 1, true},
      {"2147483648", -99, false},  // out of range: default
      {"0x100000000", -99, false},
      {"0x", -99, false},
      {"true", -99, false},
      {"12abc", -99, false},
      {"1.5", -99, false},
      {"", -99, false},
      {"\xD9\xA1", -99, false},  // an Arabic-Indic one is not a digit here
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    TStorage storage;
    Attach(storage, QByteArray("[main]\nk=") + c.stored + "\n");
    // No case stores -99, so that result can only be the default.
    EXPECT_EQ(storage.ReadInteger(QStringLiteral("k"), -99), c.integer);
    EXPECT_EQ(storage.ReadBoolean(QStringLiteral("k"), false), c.boolean);
  }

  // The last table case left its file behind, and the exact text comparison below needs a new one.
  QFile::remove(FFile);
  TStorage storage;
  storage.AssignFile(FFile);
  // The table reads with default false only; this shows that a default of true is passed through
  // as well.
  EXPECT_TRUE(storage.ReadBoolean(QStringLiteral("absent"), true));
  storage.WriteBoolean(QStringLiteral("On"), true);
  storage.WriteBoolean(QStringLiteral("Off"), false);
  storage.WriteInteger(QStringLiteral("Neg"), -12);
  // Booleans are stored as 1 and 0, and new keys are appended in the order they were first
  // written.
  EXPECT_EQ(FileText(), QStringLiteral("[main]\nOn=1\nOff=0\nNeg=-12\n"));
}

TEST_F(SettingsTest, FloatsInTheLocaleNotation) {
  // Exponents are written with a capital E and without a plus sign or padding zeros, as in 1E20
  // and 1E-7. Only the decimal separator follows the locale.
  const struct {
    QChar separator;
    double value;
    const char* text;
  } kWrites[] = {
      {u'.', 1234.5, "1234.5"},   {u',', 1234.5, "1234,5"}, {u'.', -0.25, "-0.25"},
      {u'.', 1e20, "1E20"},       {u'.', 1e-7, "1E-7"},     {u',', 0.1, "0,1"},
      {u'.', 123456789.123, "123456789.123"},
  };
  for (const auto& c : kWrites) {
    SCOPED_TRACE(c.text);
    QFile::remove(FFile);
    // Set before the write and left alone until the read, because the text can be parsed only with
    // the separator it was written with.
    LocaleInfo().DecimalSeparator = c.separator;
    TStorage storage;
    storage.AssignFile(FFile);
    storage.WriteFloat(QStringLiteral("f"), c.value);
    EXPECT_EQ(FileText(), QStringLiteral("[main]\nf=") + QString::fromLatin1(c.text) + u'\n');
    storage.Reload();
    EXPECT_DOUBLE_EQ(storage.ReadFloat(QStringLiteral("f"), -1), c.value);
  }

  // The separator is matched strictly: "1,5" under a point gives the default, not 1 or 15. A
  // number too large for a double, such as 1E999, is also unreadable and does not become infinity.
  const struct {
    QChar separator;
    const char* stored;
    double read;  // default -1
  } kReads[] = {
      {u'.', "1.5", 1.5}, {u',', "1,5", 1.5}, {u'.', "1,5", -1}, {u',', "1.5", -1},
      {u'.', "2e3", 2000}, {u'.', "abc", -1}, {u'.', "", -1},   {u'.', "1E999", -1},
  };
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.stored);
    LocaleInfo().DecimalSeparator = c.separator;
    TStorage storage;
    Attach(storage, QByteArray("[main]\nf=") + c.stored + "\n");
    EXPECT_DOUBLE_EQ(storage.ReadFloat(QStringLiteral("f"), -1), c.read);
  }
}

TEST_F(SettingsTest, DatesInTheLocaleShortForm) {
  // Two-digit years are resolved against the current date, so it is pinned to 2026. Year 24 is
  // then 2024, while 80 is 1980, because 2080 would lie 54 years ahead.
  DateTime::SetNow(DateTime::EncodeDateTime(2026, 3, 1, 9, 0, 0));
  const TDateTime day = DateTime::EncodeDate(2024, 6, 11);
  const struct {
    const char* format;
    const char* written;
    TDateTime value;
  } kCases[] = {
      {"M/d/yyyy", "6/11/2024", day},
      {"dd.MM.yyyy", "11.06.2024", day},
      {"yyyy-MM-dd", "2024-06-11", day},
      {"dd.MM.yy", "11.06.24", day},  // two digits: within fifty years of now
      {"dd/MM/yy", "01/02/80", DateTime::EncodeDate(1980, 2, 1)},
      {"d MMM yyyy", "11 Jun 2024", day},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    QFile::remove(FFile);
    LocaleInfo().ShortDateFormat = QString::fromLatin1(c.format);
    TStorage storage;
    storage.AssignFile(FFile);
    // Dates count in days, so 0.5 adds twelve hours. The value read back must be the whole day
    // again.
    storage.WriteDate(QStringLiteral("d"), c.value + 0.5);  // the time of day is not kept
    EXPECT_EQ(FileText(), QStringLiteral("[main]\nd=") + QString::fromLatin1(c.written) + u'\n');
    storage.Reload();
    EXPECT_EQ(storage.ReadDate(QStringLiteral("d"), 0), c.value);
  }

  LocaleInfo().ShortDateFormat = QStringLiteral("M/d/yyyy");
  // Text that is not a date in the current format gives the default: 13/45/2024 has no such month
  // or day, and 2024-06-11 is a real date but in another notation.
  for (const char* stored : {"13/45/2024", "yesterday", "", "2024-06-11"}) {
    SCOPED_TRACE(stored);
    TStorage storage;
    Attach(storage, QByteArray("[main]\nd=") + stored + "\n");
    EXPECT_EQ(storage.ReadDate(QStringLiteral("d"), 42.0), 42.0);
  }
}

// A list is stored in two places: its length under its own name in [main], and its items in a
// section named main_ plus that name, keyed from 0. Both have to change together when the list is
// rewritten.
TEST_F(SettingsTest, StringLists) {
  TStorage storage;
  storage.AssignFile(FFile);
  const QStringList five{QStringLiteral("A=1"), QStringLiteral("B=2"), QStringLiteral("C=3"), QStringLiteral("D=4"),
                         QStringLiteral("E=5")};
  storage.WriteStringList(QStringLiteral("payeemapping"), five);
  EXPECT_EQ(FileText(), QStringLiteral("[main]\npayeemapping=5\n\n\n[main_payeemapping]\n0=A=1\n1=B=2\n2=C=3\n3=D=4\n4=E=5\n"));

  // Three over five leaves exactly three.
  const QStringList three{QStringLiteral("x"), QStringLiteral("  padded "), QStringLiteral("\"q\"")};
  // Written under another spelling to show that list names ignore case and that the same list is
  // replaced, not a second one added.
  storage.WriteStringList(QStringLiteral("PayeeMapping"), three);
  // Begins with a foreign item, so an implementation that appends to the caller's list would fail.
  QStringList read{QStringLiteral("old")};
  storage.ReadStringList(QStringLiteral("payeemapping"), read);
  EXPECT_EQ(read, three);
  storage.Reload();
  storage.ReadStringList(QStringLiteral("PAYEEMAPPING"), read);
  EXPECT_EQ(read, three);
  // Items 3 and 4 of the longer list must leave the file too. The count line ends in "=3" and so
  // does not match the "3=" searched for next.
  EXPECT_FALSE(FileText().contains(QStringLiteral("D=4")));
  EXPECT_FALSE(FileText().contains(QStringLiteral("3=")));

  // An empty list removes the count and the section.
  storage.WriteStringList(QStringLiteral("payeemapping"), QStringList());
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("payeemapping")));
  // The list was written under two spellings, so the search ignores case to catch a leftover of
  // either.
  EXPECT_FALSE(FileText().contains(QStringLiteral("payeemapping"), Qt::CaseInsensitive));
  storage.ReadStringList(QStringLiteral("payeemapping"), read);
  EXPECT_TRUE(read.isEmpty());
}

TEST_F(SettingsTest, StringListsFromDamagedFiles) {
  // The count is an upper bound, not a promise. A gap below it becomes an empty item, so count 3
  // with items 0 and 2 gives a, "", c; but a count of 2147483647 with two items gives just those
  // two, without padding. Keys are compared as text, so 00 is not item 0.
  const struct {
    const char* name;
    QByteArray file;
    QStringList expected;
  } kCases[] = {
      {"missing middle item", "[main]\nl=3\n[main_l]\n0=a\n2=c\n", {"a", "", "c"}},
      {"section names ignore case", "[main]\nl=2\n[MAIN_L]\n0=a\n1=b\n", {"a", "b"}},
      {"items beyond the count", "[main]\nl=1\n[main_l]\n0=a\n1=b\n", {"a"}},
      {"no count", "[main_l]\n0=a\n", {}},
      {"negative count", "[main]\nl=-4\n[main_l]\n0=a\n", {}},
      {"count without section", "[main]\nl=3\n", {}},
      {"absurd count", "[main]\nl=2147483647\n[main_l]\n0=a\n1=b\n", {"a", "b"}},
      {"absurd index", "[main]\nl=2147483647\n[main_l]\n0=a\n999999999=b\n", {"a"}},
      {"zero-padded names are other keys", "[main]\nl=2\n[main_l]\n00=a\n01=b\n", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TStorage storage;
    Attach(storage, c.file);
    // The old item must vanish even when the count is missing or negative.
    QStringList read{QStringLiteral("old")};
    storage.ReadStringList(QStringLiteral("l"), read);
    EXPECT_EQ(read, c.expected);
  }
}

TEST_F(SettingsTest, ValueStoredAndDelete) {
  TStorage storage;
  storage.AssignFile(FFile);
  // An empty value is still a stored one, so ValueStored can tell it from a key that was not
  // written.
  storage.WriteString(QStringLiteral("Empty"), QString());
  EXPECT_TRUE(storage.ValueStored(QStringLiteral("Empty")));
  EXPECT_TRUE(storage.ValueStored(QStringLiteral("EMPTY")));
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("Never")));
  storage.DeleteValue(QStringLiteral("empty"));
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("Empty")));
  // Deleting from memory alone would let the key come back here.
  storage.Reload();
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("Empty")));
  storage.DeleteValue(QStringLiteral("Never"));  // nothing to delete, nothing happens
}

// The seed holds one name twice in different case, along with a comment, another key and other
// sections. Writing that name may touch only its own lines.
TEST_F(SettingsTest, WritesKeepTheRestOfTheFile) {
  TStorage storage;
  Attach(storage,
         "; written by hand\n[main]\nKeep=1\nName=old\nname=older\n[Other]\nx=y\n[main_list]\n0=z\n");
  storage.WriteString(QStringLiteral("NAME"), QStringLiteral("new"));
  const QString text = FileText();
  EXPECT_TRUE(text.contains(QStringLiteral("; written by hand")));
  EXPECT_TRUE(text.contains(QStringLiteral("Keep=1")));
  EXPECT_TRUE(text.contains(QStringLiteral("[Other]\nx=y")));
  // This also matches the start of "=older", so a count of zero proves that both former lines are
  // gone.
  EXPECT_EQ(text.count(QStringLiteral("=old")), 0);
  EXPECT_EQ(text.count(QStringLiteral("=new")), 1);  // the duplicate that only hid is gone
  storage.Reload();
  EXPECT_EQ(storage.ReadString(QStringLiteral("name"), QString()), QStringLiteral("new"));
}

// E9 and FC are not valid UTF-8 where they stand, so the file is read as Windows-1252. Writing an
// unrelated key re-encodes the whole file, turning E9 into C3 A9 and FC into C3 BC; adding only
// the new line in UTF-8 would leave a mixture that neither encoding reads correctly.
TEST_F(SettingsTest, OldFilesAreRewrittenInUtf8) {
  TStorage storage;
  Attach(storage, "[main]\npayee=Caf\xE9 M\xFCller\n");
  storage.WriteString(QStringLiteral("other"), QStringLiteral("\u65E5\u672C"));
  const QByteArray bytes = ReadBytes(FFile);
  EXPECT_TRUE(Codecs::IsValidUtf8(bytes));
  EXPECT_TRUE(bytes.contains("payee=Caf\xC3\xA9 M\xC3\xBCller"));
  EXPECT_TRUE(bytes.contains("other=\xE6\x97\xA5\xE6\x9C\xAC"));
}

TEST_F(SettingsTest, ReloadSeesOutsideChanges) {
  TStorage storage;
  Attach(storage, "[main]\nk=1\n");
  ASSERT_TRUE(WriteBytes(FFile, "[main]\nk=2\n"));
  // The store does not watch its file. It keeps answering with the loaded value until Reload is
  // called.
  EXPECT_EQ(storage.ReadInteger(QStringLiteral("k"), 0), 1);
  storage.Reload();
  EXPECT_EQ(storage.ReadInteger(QStringLiteral("k"), 0), 2);
}

TEST_F(SettingsTest, RefusedWriteRaisesAndKeepsTheChange) {
  // The parent folder is missing, and writing does not create it, so the write has to fail.
  const QString file = FTemp.path() + QStringLiteral("/no such folder/Quillon.ini");
  TStorage storage;
  storage.AssignFile(file);
  try {
    storage.WriteString(QStringLiteral("k"), QStringLiteral("v"));
    // Reached only when nothing was thrown. ADD_FAILURE records the failure without ending the
    // test.
    ADD_FAILURE() << "no error raised";
  } catch (const EStorageError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Unable to write to ") + file);
  }
  // After the error the store is still attached and still holds the new value in memory, which is
  // what lets the later Flush succeed without a second WriteString.
  EXPECT_EQ(storage.FileName(), file);
  EXPECT_EQ(storage.ReadString(QStringLiteral("k"), QString()), QStringLiteral("v"));
  // Once the folder is there, the next flush writes what is pending.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  storage.Flush();
  EXPECT_EQ(QString::fromUtf8(ReadBytes(file)), QStringLiteral("[main]\nk=v\n"));
}

// A path that cannot be read as a file gives defaults quietly, but writing to it raises. The
// folder must still be there afterwards and not have been replaced by a file.
TEST_F(SettingsTest, FolderInPlaceOfTheFile) {
  ASSERT_TRUE(QDir().mkpath(FFile));
  TStorage storage;
  storage.AssignFile(FFile);
  EXPECT_EQ(storage.ReadString(QStringLiteral("k"), QStringLiteral("def")), QStringLiteral("def"));
  EXPECT_THROW(storage.WriteString(QStringLiteral("k"), QStringLiteral("v")), EStorageError);
  EXPECT_TRUE(QFileInfo(FFile).isDir());
}

// Random bytes made of ini punctuation, names and hostile characters: the
// store reads them, writes over them and reads its own file back.
TEST_F(SettingsTest, SurvivesArbitraryFiles) {
  static const char* const kPieces[] = {"[", "]", "=", "\n", "\r", "\"", ";", "#", " ", "\t", "main", "main_l",
                                        "l", "k", "0", "1", "2147483647", "0x", "\xE9", "\xC3", "\xA9", "\xFF\xFE",
                                        "\xEF\xBB\xBF", "<<<", "END_OF_TEXT", "\\"};
  // A fixed seed gives the same 300 files on each run, so a failure can be repeated.
  QRandomGenerator random(4711);
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes;
    const int pieces = random.bounded(0, 200);
    for (int i = 0; i < pieces; ++i) {
      // About one piece in ten is a single raw byte from 0 to 255, so nul and broken UTF-8
      // sequences occur as well.
      if (random.bounded(10) == 0) {
        bytes += static_cast<char>(random.bounded(256));
      } else {
        bytes += kPieces[random.bounded(static_cast<int>(std::size(kPieces)))];
      }
    }
    // Hex keeps unprintable bytes readable in the failure message, and the file can be rebuilt
    // from it.
    SCOPED_TRACE(bytes.toHex().toStdString());
    TStorage storage;
    Attach(storage, bytes);
    QStringList list;
    storage.ReadStringList(QStringLiteral("l"), list);
    // The pieces can form a count of 2147483647, so the length of the list has to be bounded by
    // what the file really contains.
    ASSERT_LE(list.size(), 100000);
    (void)storage.ReadString(QStringLiteral("k"), QString());
    (void)storage.ReadInteger(QStringLiteral("k"), 0);
    // Rounds 0, 10, 20 and so on up to 290 go on to write, 30 in all.
    if (round % 10 != 0) continue;  // writing is slow; a sample of the files is enough
    storage.WriteString(QStringLiteral("k"), QStringLiteral("v"));
    storage.Reload();
    // Whatever sections and duplicates the file held, the new value has to be the first match for
    // k in [main] after reloading.
    ASSERT_EQ(storage.ReadString(QStringLiteral("k"), QString()), QStringLiteral("v"));
  }
}

// A settings file is small; anything past 16 MiB is not one, and reading
// it whole would only cost memory.
TEST_F(SettingsTest, OversizedFileGivesDefaults) {
  // These 11 bytes come first in the file, so a reader that merely stopped at the limit would
  // still find k. Getting the default proves that the whole file was refused.
  const QByteArray head = "[main]\nk=v\n";
  struct TCase {
    // Newlines add size without adding content. The second case makes the file exactly 16 MiB,
    // which is still read; the third is one byte larger and is not.
    qsizetype Padding;
    const char* Expected;
  } const kCases[] = {{0, "v"}, {16 * 1024 * 1024 - head.size(), "v"}, {16 * 1024 * 1024 - head.size() + 1, "d"}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Padding);
    TStorage storage;
    Attach(storage, head + QByteArray(c.Padding, '\n'));
    EXPECT_EQ(storage.ReadString(QStringLiteral("k"), QStringLiteral("d")), QString::fromLatin1(c.Expected));
  }
}

// Adds tests of the shared stores behind AppStorage and CompanyStorage. These live outside the
// fixture, so their state is not reset just because a new fixture object is built.
class StorageLocationTest : public SettingsTest {
 protected:
  // Matches the value given to XDG_CONFIG_HOME plus a slash, so file names are appended directly.
  QString Base() const { return FTemp.path() + QStringLiteral("/config/"); }
};

TEST_F(StorageLocationTest, NewInstallationsUseTheMakerFolder) {
  // The variable has to be set before InitStorages looks for the files. Being a named object, it
  // lasts until the end of the test.
  TScopedEnv config("XDG_CONFIG_HOME", FTemp.path() + QStringLiteral("/config"));
  InitStorages(QStringLiteral("Quillon"));
  EXPECT_EQ(AppStorage().FileName(), Base() + QStringLiteral("Corvella/Quillon.ini"));
  EXPECT_EQ(CompanyStorage().FileName(), Base() + QStringLiteral("Corvella/corvella.ini"));
  EXPECT_EQ(CompanyStorage().StorageFolder(), Base() + QStringLiteral("Corvella/"));
  // InitStorages creates the folder but not the files. Without the folder the first write would be
  // refused.
  EXPECT_TRUE(QFileInfo(Base() + QStringLiteral("Corvella")).isDir());
  EXPECT_FALSE(QFileInfo::exists(AppStorage().FileName()));  // until the first write
  AppStorage().WriteString(QStringLiteral("Language"), QStringLiteral("de"));
  EXPECT_TRUE(QFileInfo::exists(AppStorage().FileName()));
}

TEST_F(StorageLocationTest, FilesOfEarlierVersionsStayWhereTheyAre) {
  TScopedEnv config("XDG_CONFIG_HOME", FTemp.path() + QStringLiteral("/config"));
  // The flags say which file already lies directly in the configuration folder. The place of each
  // file is decided separately, so one may stay there while the other goes into the subfolder.
  const struct {
    const char* name;
    bool appDirect;
    bool companyDirect;
  } kCases[] = {
      {"application file directly", true, false},
      {"maker file directly", false, true},
      {"both directly", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the files and the subfolder of the previous case; leftovers would change both the
    // choice of location and the final existence check.
    QDir(Base()).removeRecursively();
    if (c.appDirect) {
      ASSERT_TRUE(WriteBytes(Base() + QStringLiteral("Quillon.ini"), "[main]\nk=app\n"));
    }
    if (c.companyDirect) {
      ASSERT_TRUE(WriteBytes(Base() + QStringLiteral("corvella.ini"), "[main]\nk=maker\n"));
    }
    // Drops the stores of the previous case before the locations are worked out again.
    FreeStorages();
    InitStorages(QStringLiteral("Quillon"));
    EXPECT_EQ(AppStorage().FileName(),
              Base() + (c.appDirect ? QStringLiteral("Quillon.ini") : QStringLiteral("Corvella/Quillon.ini")));
    EXPECT_EQ(CompanyStorage().FileName(),
              Base() + (c.companyDirect ? QStringLiteral("corvella.ini") : QStringLiteral("Corvella/corvella.ini")));
    // The content confirms that the store has loaded the file its name points to. In the subfolder
    // there is no file yet, so the default comes back.
    EXPECT_EQ(AppStorage().ReadString(QStringLiteral("k"), QString()),
              c.appDirect ? QStringLiteral("app") : QString());
    EXPECT_EQ(CompanyStorage().ReadString(QStringLiteral("k"), QString()),
              c.companyDirect ? QStringLiteral("maker") : QString());
    // The subfolder is made only when at least one store needs it; with both files directly in
    // place it must not appear.
    EXPECT_EQ(QFileInfo::exists(Base() + QStringLiteral("Corvella")), !(c.appDirect && c.companyDirect));
  }
}

TEST_F(StorageLocationTest, StoresAreCreatedOnFirstUseAndFreedForTheNextRun) {
  // Addresses are compared to show that repeated calls give the same object and that the two
  // stores are distinct.
  TStorage* first = &AppStorage();
  EXPECT_EQ(&AppStorage(), first);
  EXPECT_NE(&CompanyStorage(), first);
  // A store created on demand, without InitStorages, has no file. This holds only if the shared
  // stores were not left attached before the test began.
  EXPECT_EQ(first->FileName(), QString());
  first->AssignFile(FFile);
  FreeStorages();
  // Asks AppStorage again and does not go through the old pointer, whose object is gone after
  // FreeStorages. An empty name shows that the store is new and did not inherit the file assigned
  // above.
  EXPECT_EQ(AppStorage().FileName(), QString());
}

}  // namespace
