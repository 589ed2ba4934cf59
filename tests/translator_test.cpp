/*
 * Tests the translator from the language file format up to the choice of language and the lists
 * offered to the user. The format tests call static functions of TMarvaneTranslator. The fixture
 * tests build program, user and configuration folders in a temporary directory, place language
 * files there, and watch a TRecordingWindow to see which texts arrive. A window is registered by
 * its first Translate, after which SetLanguage alone refreshes it, so many tests call Translate
 * once and then only switch. The remaining tests cover Windows locale numbers, the installer's
 * record and the language menus.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <map>

#include "TempEnv.h"
#include "TestSupport.h"
#include "support/InstallerLanguage.h"
#include "support/LocaleInfo.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

const char* const kAppName = "Quillon";

// A window that records what the translator tells it.
class TRecordingWindow : public ITranslatable {
 public:
  explicit TRecordingWindow(const QString& section) : FSection(section) {}

  // Keys records each call in order, repeats included, while Texts keeps the last text per key.
  // Tests need both to tell a repeated key from a single one.
  void Translate(quint16 iKey, const QString& value) override {
    Keys.append(iKey);
    Texts[iKey] = value;
  }
  QString GetTranslateSectionName() override { return FSection; }
  void PostTranslate() override { ++PostTranslateCount; }

  // Gives an empty string both for a key that never came and for one that came with an empty text;
  // Keys tells them apart. Looking up with find keeps the map unchanged.
  QString Text(quint16 key) const {
    const auto it = Texts.find(key);
    return it == Texts.end() ? QString() : it->second;
  }
  // Called between steps, so that the next checks see only what a later language switch delivers.
  void Clear() {
    Keys.clear();
    Texts.clear();
    PostTranslateCount = 0;
  }

  QList<quint16> Keys;
  std::map<quint16, QString> Texts;
  int PostTranslateCount = 0;

 private:
  QString FSection;
};

// A language file as the built-in ones are written: byte-order mark, CR LF.
QByteArray LanguageFile(const QString& text) {
  // Expects bare LF in the text, since every LF gets a CR in front.
  QString crlf = text;
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return QByteArray("\xEF\xBB\xBF") + crlf.toUtf8();
}

// Gives each test its own folders and application name. The program folder is searched from the
// start, while the user folder joins the search only when a test calls AddTranslationFolder.
class TranslatorTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    FProgram = FTemp.path() + QStringLiteral("/program/");
    FUser = FTemp.path() + QStringLiteral("/user/");
    QDir().mkpath(FProgram);
    QDir().mkpath(FUser);
    SetProgramFolder(FProgram);
    // The installer's record is kept below this configuration folder, so redirecting it keeps the
    // tests away from a real record.
    FConfig = std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", FTemp.path() + QStringLiteral("/config"));
    SetTranslatorAppName(QString::fromLatin1(kAppName));
  }
  void TearDown() override {
    // Ends the redirection before the base class cleans up.
    FConfig.reset();
    QuillonTest::TearDown();
  }

  // Starts from US English and replaces only language and country, so the remaining locale
  // settings stay the same in each case.
  void SetUserLocale(const char* language, const char* country) {
    TLocaleInfo info = TLocaleInfo::EnUS();
    info.Language = QString::fromLatin1(language);
    info.Country = QString::fromLatin1(country);
    SetLocaleInfo(info);
  }

  // The installer's record, written as an installer would leave it.
  void WriteInstallerValue(const char* value) {
    // Writes raw bytes so that a case can store values that are no numbers. A failing ASSERT
    // leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(WriteBytes(InstallerSettingsFileName(QString::fromLatin1(kAppName)),
                           QByteArray("[main]\r\nInstaller Language=") + value + "\r\n"));
  }

  QTemporaryDir FTemp;
  QString FProgram;
  QString FUser;
  std::unique_ptr<TScopedEnv> FConfig;
};

// ---------------------------------------------------------------------------
// The file format

TEST(TranslatorFormat, EntryLines) {
  struct Case {
    const char* line;
    // Wider than the 16-bit key a window receives, so negative and oversized numbers show up here
    // as they were read.
    int key;
    const char* text;
  };
  // A key that is not a plain decimal number in range becomes 0, but the text behind the "="
  // survives. Without any "=" both are lost. 75539 stays whole here and turns into 10003 (75539 -
  // 65536) only when it reaches a window.
  const Case kCases[] = {
      {"10003 = Browse", 10003, "Browse"},
      {"10003=Browse", 10003, "Browse"},
      {"10028 = a = b == c", 10028, "a = b == c"},       // only the first "=" splits
      {"\t 12\x01 =\t text \x02", 12, "text"},             // blanks and control characters trimmed
      {"75539 = wraps", 75539, "wraps"},                  // the caller keeps the low 16 bits
      {"-1 = minus", -1, "minus"},
      {"   ", 0, ""},                                     // a line of blanks is an entry
      {"no equals sign", 0, ""},
      {"abc = not a number", 0, "not a number"},
      {"0x10 = hexadecimal is no key", 0, "hexadecimal is no key"},
      {"99999999999 = beyond 32 bits", 0, "beyond 32 bits"},
      {"1 2 = inner blank", 0, "inner blank"},
      {" = no key", 0, "no key"},
      {"32013 =", 32013, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Both results start with wrong values, so a line that yields key 0 and an empty text passes
    // only if SplitEntry really writes them.
    int key = -12345;
    QString text = QStringLiteral("stale");
    TMarvaneTranslator::SplitEntry(QString::fromUtf8(c.line), key, text);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(text, QString::fromUtf8(c.text));
  }
}

// The name runs from the first "[" to the next "]" or to the end of the line, and blanks inside it
// are kept.
TEST(TranslatorFormat, SectionHeaders) {
  struct Case {
    const char* line;
    bool header;
    const char* name;
  };
  // The rule is wide: a text that contains "[" is taken for a header, so an entry such as "10003 =
  // see [note]" is lost and opens a section called note.
  const Case kCases[] = {
      {"[TfmMain]", true, "TfmMain"},
      {"  [credits]  trailing words", true, "credits"},
      {"10003 = see [note]", true, "note"},  // "[" anywhere makes a header
      {"[open to the end", true, "open to the end"},
      {"]before[after]", true, ""},          // first "]" before the "[": empty name
      {"[a]b]", true, "a"},
      {"[]", true, ""},
      {"[ spaced ]", true, " spaced "},
      {"10003 = Browse]", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const QString line = QString::fromUtf8(c.line);
    EXPECT_EQ(TMarvaneTranslator::IsSectionHeader(line), c.header);
    // SectionName is asked only about lines that are headers.
    if (c.header) {
      EXPECT_EQ(TMarvaneTranslator::SectionName(line), QString::fromUtf8(c.name));
    }
  }
}

TEST(TranslatorFormat, SectionsFromLines) {
  // Covers entries before any header, a header without entries at both the start and the end, an
  // empty line against one made of blanks, and a name repeated in other letter case.
  const QStringList lines = {
      QStringLiteral("1 = before any header"),
      QString(),
      QStringLiteral("[Empty]"),
      QStringLiteral("[TfmMain]"),
      QStringLiteral("10003 = Browse"),
      QStringLiteral("  "),
      QStringLiteral("[tfmmain]"),
      QStringLiteral("10003 = Second"),
      QStringLiteral("[Empty]"),
  };
  const std::vector<TTranslationSection> sections = TMarvaneTranslator::ParseSections(lines);
  // Three sections remain because both [Empty] headers vanish and the two spellings of TfmMain are
  // kept apart. Ignoring letter case is left to the later lookup.
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].Name, QStringLiteral("---default---"));
  EXPECT_EQ(sections[0].Lines, QStringList{QStringLiteral("1 = before any header")});
  // A header with no entries below it makes no section; a blank line does
  // not end one, but a line of blanks is an entry.
  EXPECT_EQ(sections[1].Name, QStringLiteral("TfmMain"));
  EXPECT_EQ(sections[1].Lines, (QStringList{QStringLiteral("10003 = Browse"), QStringLiteral("  ")}));
  EXPECT_EQ(sections[2].Name, QStringLiteral("tfmmain"));
}

TEST(TranslatorFormat, DecodingAndLineEnds) {
  // The body ends its lines with CR LF, a lone CR and a lone LF in turn. CR LF must count once,
  // and the final one must not add an empty fifth line.
  const QStringList expected = {QStringLiteral("[Å]"), QStringLiteral("1 = ü"), QStringLiteral("2 = x"),
                                QStringLiteral("3 = y")};
  const QByteArray body = "[\xC3\x85]\r\n1 = \xC3\xBC\r2 = x\n3 = y\r\n";
  // The byte-order mark is optional and never ends up in the first line, where it would stand
  // before the "[".
  EXPECT_EQ(TMarvaneTranslator::DecodeLanguageFile("\xEF\xBB\xBF" + body), expected);
  EXPECT_EQ(TMarvaneTranslator::DecodeLanguageFile(body), expected);
  EXPECT_TRUE(TMarvaneTranslator::DecodeLanguageFile(QByteArray()).isEmpty());
  EXPECT_TRUE(TMarvaneTranslator::DecodeLanguageFile("\xEF\xBB\xBF").isEmpty());
}

TEST(TranslatorFormat, ResourceNames) {
  // Codes become upper case with "_" for "-", so en-ca is looked up as LNG_EN_CA. Letter case in
  // the code therefore makes no difference.
  EXPECT_EQ(TMarvaneTranslator::GetResourceLanguageName(QStringLiteral("en-ca")), QStringLiteral("EN_CA"));
  EXPECT_EQ(TMarvaneTranslator::GetResourceLanguageName(QStringLiteral("fr")), QStringLiteral("FR"));
  TMarvaneTranslator translator(QString::fromLatin1(kAppName));
  EXPECT_EQ(translator.GetResourceLanguageFileName(QStringLiteral("en-ca")), QStringLiteral("LNG_EN_CA"));
  // Empty means the current language, "default" after construction.
  EXPECT_EQ(translator.GetResourceLanguageFileName(QString()), QStringLiteral("LNG_DEFAULT"));
  EXPECT_TRUE(translator.IsResourceLanguageFileAvailable(QStringLiteral("en")));
  EXPECT_TRUE(translator.IsResourceLanguageFileAvailable(QStringLiteral("EN-ca")));
  EXPECT_FALSE(translator.IsResourceLanguageFileAvailable(QStringLiteral("en-us")));
  EXPECT_FALSE(translator.IsResourceLanguageFileAvailable(QStringLiteral("default")));
  // A code that looks like a path must not reach a resource by way of its folder.
  EXPECT_FALSE(translator.IsResourceLanguageFileAvailable(QStringLiteral("../lang/LNG_EN")));
}

// ---------------------------------------------------------------------------
// Finding the language

TEST_F(TranslatorTest, FileBeatsResourceAndUserFolderBeatsProgramFolder) {
  // The window is translated once, then follows each SetLanguage by itself. Every step adds or
  // removes a file and checks which text wins.
  TRecordingWindow window(QStringLiteral("TfmMain"));
  TMarvaneTranslator& translator = Translator();
  translator.SetLanguage(QStringLiteral("en"));
  translator.Translate(&window);
  EXPECT_EQ(translator.GetTranslationType(QString()), tlftResource);
  EXPECT_EQ(window.Text(10003), QStringLiteral("Browse"));

  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("en.lng"), LanguageFile("[TfmMain]\n10003 = Program\n")));
  // Choosing the same language again has to look for files anew; otherwise the file just written
  // would go unnoticed.
  translator.SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(translator.GetTranslationType(QString()), tlftFile);
  EXPECT_EQ(window.Text(10003), QStringLiteral("Program"));

  // The user folder is put in front of the program folder, so its en.lng wins although both files
  // exist.
  AddTranslationFolder(FUser);
  ASSERT_TRUE(WriteBytes(FUser + QStringLiteral("en.lng"), LanguageFile("[TfmMain]\n10003 = User\n")));
  translator.SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(translator.GetFileName(), FUser + QStringLiteral("en.lng"));
  EXPECT_EQ(window.Text(10003), QStringLiteral("User"));

  // With both files gone the next switch falls back to the built-in text.
  QFile::remove(FUser + QStringLiteral("en.lng"));
  QFile::remove(FProgram + QStringLiteral("en.lng"));
  translator.SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(window.Text(10003), QStringLiteral("Browse"));
}

TEST_F(TranslatorTest, SearchFoldersAndFileNames) {
  // The program folder is already in the list, and a folder added later goes in front of it.
  TMarvaneTranslator& translator = AddTranslationFolder(FUser);
  EXPECT_EQ(translator.PathList(), (QStringList{FUser, FProgram}));
  AddTranslationFolder(FProgram);  // already there: stays where it is
  AddTranslationFolder(FUser.chopped(1));  // the separator is added
  EXPECT_EQ(translator.PathList(), (QStringList{FUser, FProgram}));
  // New files are written to the first folder of the list, the one that is also searched first.
  EXPECT_EQ(translator.GetPathToWrite(), FUser);

  // Nowhere: the name in the last folder. With a folder: no test at all.
  EXPECT_EQ(translator.GetFileName(QStringLiteral("xx")), FProgram + QStringLiteral("xx.lng"));
  EXPECT_EQ(translator.GetFileName(QStringLiteral("xx"), QStringLiteral("/elsewhere/")),
            QStringLiteral("/elsewhere/xx.lng"));
  // No pt-br file exists, yet the code is accepted, and the name is again formed with the last
  // folder.
  translator.SetLanguage(QStringLiteral("pt-br"));
  EXPECT_EQ(translator.GetFileName(), FProgram + QStringLiteral("pt-br.lng"));

  // A folder of that name is not a language file.
  QDir().mkpath(FUser + QStringLiteral("yy.lng"));
  EXPECT_EQ(translator.GetTranslationType(QStringLiteral("yy")), tlftNotAvailable);

  // A translator made directly has no search folders, so it can offer no file name, but the
  // built-in languages still work.
  TMarvaneTranslator bare(QString::fromLatin1(kAppName));
  EXPECT_TRUE(bare.PathList().isEmpty());
  EXPECT_TRUE(bare.GetPathToWrite().isEmpty());
  EXPECT_TRUE(bare.GetFileName(QStringLiteral("en")).isEmpty());
  EXPECT_EQ(bare.GetTranslationType(QStringLiteral("en")), tlftResource);
}

// Covers the order of choice at start-up: the installer's language if texts exist for it, then the
// user's language with country, then the language alone, and "default" when none of these has
// texts.
TEST_F(TranslatorTest, DefaultLanguageAtStartUp) {
  struct Case {
    const char* name;
    const char* language;
    const char* country;
    const char* installer;    // value of "Installer Language"; nullptr: no installer file
    const char* programFile;  // a language file in the program folder; nullptr: none
    const char* userFile;     // a language file in the per-user folder
    const char* expected;
  };
  // An installer language is tried with and without its country as well. 1033 stands for en-us,
  // which has no texts of its own, so the Japanese user in the last row gets en. 1041 is Japanese,
  // and without a ja file the choice goes back to the user's en-gb and ends at en.
  const Case kCases[] = {
      {"English (US) has only the language", "en", "us", nullptr, nullptr, nullptr, "en"},
      {"English (UK) too", "en", "gb", nullptr, nullptr, nullptr, "en"},
      {"Canadian English has its own", "en", "ca", nullptr, nullptr, nullptr, "en-ca"},
      {"Japanese has nothing", "ja", "jp", nullptr, nullptr, nullptr, "default"},
      {"a Japanese file counts", "ja", "jp", nullptr, "ja", nullptr, "ja"},
      {"the language's file when the country has none", "pt", "br", nullptr, "pt", nullptr, "pt"},
      {"country file beats language file", "pt", "br", nullptr, "pt-br", nullptr, "pt-br"},
      // The per-user folder is not searched yet when the language is chosen.
      {"per-user files do not count yet", "ja", "jp", nullptr, nullptr, "ja", "default"},
      {"installer French", "en", "us", "1036", "fr", nullptr, "fr"},
      {"installer Canadian English", "en", "us", "4105", nullptr, nullptr, "en-ca"},
      {"installer language without a file", "en", "gb", "1041", nullptr, nullptr, "en"},
      {"installer value not a number", "en", "ca", "French", nullptr, nullptr, "en-ca"},
      {"installer value empty", "en", "ca", "", nullptr, nullptr, "en-ca"},
      {"installer locale unknown", "en", "ca", "99999", nullptr, nullptr, "en-ca"},
      {"installer number, nothing for the user", "ja", "jp", "1033", nullptr, nullptr, "en"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The language is chosen when the translator is made, so each case drops the old one and sets
    // up all files and the locale before asking for a new one.
    ResetTranslator();
    SetTranslatorAppName(QString::fromLatin1(kAppName));
    // Clears what the previous case left, as a remaining ja.lng would change the result of later
    // rows.
    QDir(FProgram).removeRecursively();
    QDir(FUser).removeRecursively();
    QDir().mkpath(FProgram);
    QDir().mkpath(FUser);
    QFile::remove(InstallerSettingsFileName(QString::fromLatin1(kAppName)));
    SetUserLocale(c.language, c.country);
    // A null pointer means no record at all, which is a different case from an empty value.
    if (c.installer) WriteInstallerValue(c.installer);
    if (c.programFile) {
      ASSERT_TRUE(WriteBytes(FProgram + QString::fromLatin1(c.programFile) + QStringLiteral(".lng"),
                             LanguageFile("[TfmMain]\n10003 = x\n")));
    }
    if (c.userFile) {
      ASSERT_TRUE(WriteBytes(FUser + QString::fromLatin1(c.userFile) + QStringLiteral(".lng"),
                             LanguageFile("[TfmMain]\n10003 = x\n")));
    }
    // This first call to Translator since the reset is what makes the choice, so nothing above may
    // call it.
    EXPECT_EQ(Translator().Language(), QString::fromLatin1(c.expected));
  }
}

// ---------------------------------------------------------------------------
// Applying texts

TEST_F(TranslatorTest, TextsReachTheWindowAsTheFileSaysThem) {
  // The entries of [tfmmain] reach the window one by one, in file order and without merging. 75539
  // arrives as 10003, and the line of blanks and the junk line both arrive as key 0.
  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("xx.lng"), LanguageFile(
      "[credits]\n"
      "1 = Somebody\n"
      "[tfmmain]\n"                         // section names ignore letter case
      "75539 = Wrapped\n"                   // only the low 16 bits count
      "10028 = Loaded: %d = many\n"         // a second "=" stays in the text
      "   \n"                               // blanks: key 0, empty text
      "junk line\n"
      "10011 = First\n"
      "10011 = Last\n"                      // a repeated key is applied again
      "[Other]\n"
      "10003 = Other window\n"
      "[TfmMain]\n"                         // repeated section: ignored
      "10003 = Repeated\n"
      "10436 = Repeated\n")));
  TMarvaneTranslator& translator = Translator();
  translator.SetLanguage(QStringLiteral("xx"));
  TRecordingWindow window(QStringLiteral("TfmMain"));
  EXPECT_TRUE(translator.Translate(&window));
  // Six calls for six lines. The two for 10011 show that the last text wins by being applied last,
  // and none come from [credits] or [Other].
  EXPECT_EQ(window.Keys, (QList<quint16>{10003, 10028, 0, 0, 10011, 10011}));
  EXPECT_EQ(window.Text(10003), QStringLiteral("Wrapped"));
  EXPECT_EQ(window.Text(10028), QStringLiteral("Loaded: %d = many"));
  EXPECT_EQ(window.Text(0), QString());
  EXPECT_EQ(window.Text(10011), QStringLiteral("Last"));
  // Key 10436 appears only in the second [TfmMain], so an empty text proves that only the first
  // section of a name counts.
  EXPECT_EQ(window.Text(10436), QString());
  EXPECT_EQ(window.PostTranslateCount, 1);

  // A window whose section the file lacks gets nothing, as there is no
  // section before the first header; PostTranslate still runs.
  TRecordingWindow update(QStringLiteral("TfmSelfUpdate"));
  translator.Translate(&update);
  EXPECT_TRUE(update.Keys.isEmpty());
  EXPECT_EQ(update.PostTranslateCount, 1);

  // A missing window is accepted and reported as success.
  EXPECT_TRUE(translator.Translate(nullptr));
}

TEST_F(TranslatorTest, LinesBeforeAnyHeaderServeEveryWindow) {
  // Gives the same key a text before any header and another within [TfmMain]. The window's own
  // section wins, and a window without a section gets the general text.
  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("xx.lng"),
                         LanguageFile("10003 = Everywhere\n[TfmMain]\n10003 = Main only\n")));
  TMarvaneTranslator& translator = Translator();
  translator.SetLanguage(QStringLiteral("xx"));
  TRecordingWindow main(QStringLiteral("TfmMain"));
  TRecordingWindow update(QStringLiteral("TfmSelfUpdate"));
  translator.Translate(&main);
  translator.Translate(&update);
  EXPECT_EQ(main.Text(10003), QStringLiteral("Main only"));
  EXPECT_EQ(update.Text(10003), QStringLiteral("Everywhere"));

  // The lookup ignores letter case and returns the section's own lines, without those that stand
  // before the first header. The result is a pointer, so it is checked before use.
  const QStringList* section = translator.GetTranslateStrings(QStringLiteral("TFMMAIN"));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(*section, QStringList{QStringLiteral("10003 = Main only")});
}

TEST_F(TranslatorTest, SwitchingLanguageTranslatesEveryRegisteredWindow) {
  // bb lacks both the TfmSelfUpdate section and key 10011, which lets the checks tell a fresh text
  // from one left by aa.
  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("aa.lng"),
                         LanguageFile("[TfmMain]\n10003 = A main\n10011 = A only\n[TfmSelfUpdate]\n31004 = A update\n")));
  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("bb.lng"), LanguageFile("[TfmMain]\n10003 = B main\n")));
  TMarvaneTranslator& translator = Translator();
  translator.SetLanguage(QStringLiteral("aa"));
  TRecordingWindow main(QStringLiteral("TfmMain"));
  TRecordingWindow update(QStringLiteral("TfmSelfUpdate"));
  translator.Translate(&main);
  translator.Translate(&update);
  // Translates a window that is registered already. If that registered it twice, the switch below
  // would count two PostTranslate calls instead of one.
  translator.Translate(&main);  // registered once only
  main.Clear();
  update.Clear();

  translator.SetLanguage(QStringLiteral("bb"));
  EXPECT_EQ(main.Text(10003), QStringLiteral("B main"));
  EXPECT_EQ(main.PostTranslateCount, 1);
  // The update window has no section in bb but is still told that the translation is done.
  EXPECT_EQ(update.PostTranslateCount, 1);

  // A language with no file and no built-in file applies nothing: the
  // previous texts stay, and the code is taken all the same.
  main.Clear();
  translator.SetLanguage(QStringLiteral("zz"));
  EXPECT_EQ(translator.Language(), QStringLiteral("zz"));
  EXPECT_EQ(translator.GetTranslationType(QString()), tlftNotAvailable);
  // No text was applied, yet PostTranslate ran, so a window cannot take that call as a sign that
  // its texts changed.
  EXPECT_TRUE(main.Keys.isEmpty());
  EXPECT_EQ(main.PostTranslateCount, 1);

  // A window that has gone is not called again.
  translator.RemoveForm(&update);
  // Removing a window twice is allowed, so a caller need not know whether it is still registered.
  translator.RemoveForm(&update);
  update.Clear();
  translator.SetLanguage(QStringLiteral("aa"));
  EXPECT_EQ(update.PostTranslateCount, 0);
  // main was cleared before the switch to zz, so this text can only come from the return to aa.
  EXPECT_EQ(main.Text(10011), QStringLiteral("A only"));
}

// Keeps apart the language in use and the user's own. Without Japanese texts the translator works
// as "default" and sends nothing, while GetDefaultLanguage goes on reporting ja-jp from the
// locale.
TEST_F(TranslatorTest, JapaneseWithoutFileKeepsBuiltInTexts) {
  SetUserLocale("ja", "jp");
  TMarvaneTranslator& translator = Translator();
  EXPECT_EQ(translator.Language(), QStringLiteral("default"));
  TRecordingWindow main(QStringLiteral("TfmMain"));
  translator.Translate(&main);
  EXPECT_TRUE(main.Keys.isEmpty());
  EXPECT_EQ(main.PostTranslateCount, 1);
  EXPECT_EQ(translator.GetDefaultLanguage(), QStringLiteral("ja-jp"));
  EXPECT_EQ(translator.GetDefaultCountry(), QStringLiteral("jp"));
}

TEST_F(TranslatorTest, WholeLanguageFiles) {
  TMarvaneTranslator& translator = Translator();
  // The list starts with a marker because a language without texts must leave it as it was, unlike
  // an empty file, which empties it.
  QStringList list = {QStringLiteral("untouched")};
  translator.GetLanguageFile(QStringLiteral("zz"), list);
  EXPECT_EQ(list, QStringList{QStringLiteral("untouched")});

  translator.GetLanguageFile(QStringLiteral("en"), list);
  ASSERT_FALSE(list.isEmpty());
  EXPECT_EQ(list.first(), QStringLiteral("[credits]"));  // the byte-order mark is gone
  EXPECT_TRUE(list.contains(QStringLiteral("10003 = Browse")));

  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("en.lng"), LanguageFile("[TfmMain]\n10003 = Mine\n")));
  translator.GetLanguageFile(QStringLiteral("en"), list);
  // The file replaces the former content of the list, and the built-in English is not mixed in.
  EXPECT_EQ(list, (QStringList{QStringLiteral("[TfmMain]"), QStringLiteral("10003 = Mine")}));

  // An empty file is a file: it wins, and has no lines.
  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("en.lng"), QByteArray()));
  translator.GetLanguageFile(QStringLiteral("en"), list);
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(TranslatorTest, UnreadableFileGivesNoTexts) {
  const QString fileName = FProgram + QStringLiteral("xx.lng");
  ASSERT_TRUE(WriteBytes(fileName, LanguageFile("[TfmMain]\n10003 = Hidden\n")));
  // Takes away all rights, so the file can be found but not opened.
  QFile::setPermissions(fileName, QFileDevice::Permissions());
  QFile probe(fileName);
  // An account such as root can open the file regardless, which would make the test meaningless,
  // so it is skipped there.
  if (probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "running with rights that read any file";
  TMarvaneTranslator& translator = Translator();
  translator.SetLanguage(QStringLiteral("xx"));
  TRecordingWindow main(QStringLiteral("TfmMain"));
  // A file that cannot be read counts as one without texts: no entry arrives, but PostTranslate
  // still runs.
  translator.Translate(&main);
  EXPECT_TRUE(main.Keys.isEmpty());
  EXPECT_EQ(main.PostTranslateCount, 1);
  // Gives the owner back the usual rights to the file.
  QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---------------------------------------------------------------------------
// Locales

TEST(InstallerLanguage, LocaleTable) {
  struct Case {
    TLocaleID locale;
    const char* withCountry;
    const char* language;
  };
  // The low ten bits of a Windows locale number hold the language and the bits above them the
  // country variant. 1036 (0x040C) and 3084 (0x0C0C) share 0x0C and are both French. 0x7C07 has
  // the German 0x07 with an unknown variant, so only "de" is left, even when the country is
  // wanted.
  const Case kCases[] = {
      {1036, "fr-fr", "fr"},   {3084, "fr-ca", "fr"},   {1031, "de-de", "de"},   {3079, "de-at", "de"},
      {1033, "en-us", "en"},   {2057, "en-gb", "en"},   {4105, "en-ca", "en"},   {3082, "es-es", "es"},
      {1034, "es-es", "es"},   {2058, "es-mx", "es"},   {1040, "it-it", "it"},   {1045, "pl-pl", "pl"},
      {1046, "pt-br", "pt"},   {2070, "pt-pt", "pt"},   {1049, "ru-ru", "ru"},   {1058, "uk-ua", "uk"},
      {1041, "ja-jp", "ja"},
      {0x7C07, "de", "de"},     // a sub-language we do not know: the language alone
      {0, "", ""},              // neutral
      {LOCALE_USER_DEFAULT, "", ""},
      {0x04FF, "", ""},         // an unknown primary language
      {0x80010001, "", ""},     // beyond Windows numbers
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LocaleIDToLanguageCode(c.locale, true), QString::fromLatin1(c.withCountry));
    EXPECT_EQ(LocaleIDToLanguageCode(c.locale, false), QString::fromLatin1(c.language));
  }
  struct CodeCase {
    const char* code;
    TLocaleID locale;
  };
  // The way back is not an exact mirror. Two numbers give es-es, but "es" returns 3082, and "pt"
  // alone means Portugal, 2070, not Brazil. Letter case is ignored. An unknown country gives 0 and
  // does not fall back to the language.
  const CodeCase kCodes[] = {
      {"fr-FR", 1036}, {"fr", 1036}, {"fr-ca", 3084}, {"en", 1033}, {"en-ca", 4105}, {"es", 3082},
      {"pt", 2070},    {"de", 1031}, {"it", 1040},    {"pl", 1045}, {"ru", 1049},    {"uk", 1058},
      {"xx", 0},       {"fr-xx", 0}, {"", 0},
  };
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LanguageCodeToLocaleID(QString::fromLatin1(c.code)), c.locale);
  }
}

TEST_F(TranslatorTest, InstallerRecord) {
  const QString app = QString::fromLatin1(kAppName);
  // An odd starting value shows that a failed read leaves the caller's variable alone.
  TLocaleID locale = 7;
  EXPECT_FALSE(ReadInstallerLanguage(app, locale));
  EXPECT_EQ(locale, 7u);
  WriteInstallerLanguage(app, 1036);
  // Confirms that the record lands in the redirected configuration folder, in a folder named after
  // the application.
  EXPECT_TRUE(QFileInfo(FTemp.path() + QStringLiteral("/config/Quillon/installer.ini")).isFile());
  EXPECT_TRUE(ReadInstallerLanguage(app, locale));
  EXPECT_EQ(locale, 1036u);
  // Without an application name there is no record to find, even though one was just written.
  EXPECT_FALSE(ReadInstallerLanguage(QString(), locale));

  struct Case {
    const char* value;
    bool ok;
    TLocaleID locale;
  };
  // Only a decimal number that fits 32 bits is accepted, with blanks around it allowed.
  // Hexadecimal, negative and oversized values count as no record.
  const Case kCases[] = {
      {"1036", true, 1036}, {" 4105 ", true, 4105}, {"", false, 0},          {"fr", false, 0},
      {"-1", false, 0},     {"0x40C", false, 0},    {"99999999999", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    WriteInstallerValue(c.value);
    TLocaleID read = 0;
    EXPECT_EQ(ReadInstallerLanguage(app, read), c.ok);
    // The number is compared only after a successful read.
    if (c.ok) {
      EXPECT_EQ(read, c.locale);
    }
  }

  SetUserLocale("en", "us");
  WriteInstallerValue("3084");
  TMarvaneTranslator translator(app);
  EXPECT_EQ(translator.GetInstallerLocale(), 3084u);
  // The same translator object sees the changed record, so the value is read on each call and not
  // kept.
  WriteInstallerValue("French");
  EXPECT_EQ(translator.GetInstallerLocale(), LOCALE_USER_DEFAULT);
  EXPECT_EQ(TMarvaneTranslator(QString()).GetInstallerLocale(), LOCALE_USER_DEFAULT);
}

TEST_F(TranslatorTest, LocaleDescriptions) {
  // The Canadian locale matters for the LOCALE_USER_DEFAULT row, which must describe the user's
  // own language and country.
  SetUserLocale("en", "ca");
  TMarvaneTranslator translator(QString::fromLatin1(kAppName));
  struct Case {
    TLocaleID locale;
    bool country;
    const char* countryLanguage;
    const char* caption;
  };
  // The caption starts with the language code alone, followed by the name in that language itself.
  // The country is added in brackets only when asked for, so 3079 gives "Deutsch (Österreich)" or
  // just "Deutsch".
  const Case kCases[] = {
      {3079, true, "de-at", "de - Deutsch (Österreich)"},
      {3079, false, "de", "de - Deutsch"},
      {1033, true, "en-us", "en - English (United States)"},
      {1033, false, "en", "en - English"},
      {LOCALE_USER_DEFAULT, true, "en-ca", "en - English (Canada)"},
      {3084, false, "fr", "fr - français"},
      {1058, false, "uk", "uk - українська"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.caption);
    const TMyLocaleInfo info = translator.GetMyLocaleInfo(c.locale, c.country);
    // The number comes back as it was passed, so LOCALE_USER_DEFAULT is not replaced by the locale
    // it stands for.
    EXPECT_EQ(info.LocaleID, c.locale);
    EXPECT_EQ(info.CountryLanguage, QString::fromUtf8(c.countryLanguage));
    EXPECT_EQ(info.Caption, QString::fromUtf8(c.caption));
  }
  EXPECT_EQ(translator.GetDefaultLanguage(), QStringLiteral("en-ca"));
  EXPECT_EQ(translator.GetDefaultCountry(), QStringLiteral("ca"));
  EXPECT_EQ(translator.MyGetLocaleStr(3079, LOCALE_SENGCOUNTRY, QString()), QStringLiteral("Austria"));
  // The last argument is returned when the locale is unknown, and likewise below when the
  // requested kind of information is.
  EXPECT_EQ(translator.MyGetLocaleStr(0x04FF, LOCALE_SNATIVELANGNAME, QStringLiteral("none")),
            QStringLiteral("none"));
  EXPECT_EQ(translator.MyGetLocaleStr(1036, 0x7777, QStringLiteral("none")), QStringLiteral("none"));
}

TEST_F(TranslatorTest, LanguageMenu) {
  // The built-in English and Canadian English, and a file for Japanese.
  ASSERT_TRUE(WriteBytes(FProgram + QStringLiteral("ja.lng"), LanguageFile("[TfmMain]\n10003 = x\n")));
  // The menu may offer only languages that have texts, each under one caption. The codes are
  // gathered as a set and the captions as a list, because their order is checked too.
  const QList<TLanguageChoice> choices = Translator().GetLanguageMenuChoices();
  QStringList captions;
  QSet<QString> codes;
  for (const TLanguageChoice& choice : choices) {
    captions.append(choice.Caption);
    codes.insert(choice.Code);
    EXPECT_TRUE(Translator().IsTranslationAvailable(choice.Code)) << choice.Code.toStdString();
  }
  EXPECT_TRUE(captions.contains(QStringLiteral("en - English")));
  EXPECT_TRUE(captions.contains(QStringLiteral("en - English (Canada)")));
  EXPECT_TRUE(captions.contains(QStringLiteral("ja - 日本語")));
  // US English has no texts of its own, so it must not appear beside the plain English entry that
  // serves it.
  EXPECT_FALSE(captions.contains(QStringLiteral("en - English (United States)")));
  EXPECT_TRUE(codes.contains(QStringLiteral("en-ca")));
  EXPECT_FALSE(codes.contains(QStringLiteral("en-us")));
  // A set drops duplicates, so equal sizes mean that no caption occurs twice.
  EXPECT_EQ(QSet<QString>(captions.begin(), captions.end()).size(), captions.size());
  // Each caption is compared with the one before it, ignoring letter case, to check the sorting.
  for (qsizetype i = 1; i < captions.size(); ++i) {
    EXPECT_LE(captions[i - 1].compare(captions[i], Qt::CaseInsensitive), 0) << captions[i].toStdString();
  }

  // The editor's list of everything offers languages without files too.
  const QList<TLanguageChoice> all = Translator().GetLanguageListChoices(false);
  const QList<TLanguageChoice> existing = Translator().GetLanguageListChoices(true);
  // A lower bound and not an exact number, as the count depends on the locales the system knows.
  EXPECT_GT(all.size(), 200);
  EXPECT_LT(existing.size(), all.size());
  bool hasDeAt = false;
  // de-at has no texts in this test, so finding it shows that the full list does not depend on
  // them.
  for (const TLanguageChoice& choice : all) hasDeAt = hasDeAt || choice.Code == QStringLiteral("de-at");
  EXPECT_TRUE(hasDeAt);
  for (const TLanguageChoice& choice : existing) {
    EXPECT_TRUE(Translator().IsTranslationAvailable(choice.Code)) << choice.Code.toStdString();
  }
}

// The numbers must be unique, since a repeated one would offer the same language twice. The sample
// includes French, Canadian English and Austrian German, so variants of a language have to be
// present as well.
TEST(SystemLocales, EachOnceWithWindowsNumbersWhereKnown) {
  const QList<TLocaleID> ids = SystemLocaleIDs();
  EXPECT_EQ(QSet<TLocaleID>(ids.begin(), ids.end()).size(), ids.size());
  for (const TLocaleID known : {1036u, 4105u, 1033u, 3079u, 1058u}) {
    EXPECT_TRUE(ids.contains(known)) << known;
  }
}

}  // namespace
