#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "BuildInfo.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "support/TextFile.h"
#include "support/TextFill.h"
#include "support/Utils.h"

namespace {

class UtilsTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a root that
    // does not exist.
    ASSERT_TRUE(FTemp.isValid());
    // Ends with a slash, so tests append bare relative names to it.
    FRoot = FTemp.path() + u'/';
  }
  QTemporaryDir FTemp;
  QString FRoot;
};

// A whole file's bytes come from ReadBytes or from a mapping, with the same
// results and messages; a mapped file that another program cuts short while
// it is read must neither end the process nor pass for unchanged.
TEST_F(UtilsTest, FileBytesReadOrMappedAndACutFileSaysSo) {
  QByteArray large(3 << 20, 'x');
  // Letters at multiples of 4093 break up the filler, so bytes taken from a wrong offset are
  // likely to show. Offset 4093 holds 'a' + 4093 % 26 = 'a' + 11 = 'l', which differs from both
  // the filler 'x' and the zero expected for lost bytes.
  for (qsizetype i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(WriteBytes(FRoot + QStringLiteral("large.ofx"), large));
  ASSERT_TRUE(WriteBytes(FRoot + QStringLiteral("small.ofx"), "<OFX>"));
  QDir().mkpath(FRoot + QStringLiteral("folder.ofx"));
  struct TCase {
    const char* name;
    bool mayMap;
    TextFile::TReadResult result;
    QByteArray bytes;
  };
  const TCase kCases[] = {
      {"large.ofx", true, TextFile::TReadResult::Ok, large},
      {"large.ofx", false, TextFile::TReadResult::Ok, large},
      {"small.ofx", true, TextFile::TReadResult::Ok, "<OFX>"},
      {"missing.ofx", true, TextFile::TReadResult::Missing, {}},
      {"folder.ofx", true, TextFile::TReadResult::Unreadable, {}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString name = FRoot + QString::fromUtf8(c.name);
    QByteArray read;
    TMessage readError, error;
    // The plain read is the reference: the class must give the same result and the same message,
    // whether it maps or not.
    EXPECT_EQ(TextFile::ReadBytes(name, read, &readError), c.result);
    TextFile::TFileBytes file;
    EXPECT_EQ(file.Read(name, &error, c.mayMap), c.result);
    EXPECT_EQ(error.English(), readError.English());
    // Failed reads go through here too: a missing file and a folder must leave an empty view and
    // must not count as changed.
    EXPECT_TRUE(file.View() == c.bytes);
    EXPECT_FALSE(file.Changed());
#if defined(__linux__)
    // Mapping is expected from 1 MiB on, and only when the caller allows it: the 3 MiB file maps
    // in the first case but not in the second, and the 5-byte file is read although mapping is
    // allowed.
    EXPECT_EQ(file.Mapped(), c.mayMap && c.bytes.size() >= (1 << 20));
#endif
  }

  TextFile::TFileBytes file;
  ASSERT_EQ(file.Read(FRoot + QStringLiteral("large.ofx")), TextFile::TReadResult::Ok);
  // Everything below cuts the file under a live mapping, which means nothing for bytes already
  // copied to memory.
  if (!file.Mapped()) GTEST_SKIP() << "files are not mapped here";
  const QByteArrayView view = file.View();
  // Offset 4093 stays inside the remaining 5000 bytes, while 2 MiB and the last byte fall far
  // beyond them. On POSIX systems, touching a mapped page wholly past the file's end raises
  // SIGBUS, so the reads below also prove that the process survives it.
  ASSERT_TRUE(QFile::resize(FRoot + QStringLiteral("large.ofx"), 5000));
  // The bytes the file still holds read as before, the lost ones as zeros.
  EXPECT_EQ(view[4093], large[4093]);
  EXPECT_EQ(view[2 << 20], '\0');
  EXPECT_EQ(view[view.size() - 1], '\0');
  // Read again after the lost pages were touched: making those read as zeros must not wipe the
  // bytes that survived.
  EXPECT_EQ(view[4093], large[4093]);
  EXPECT_TRUE(file.Changed());
}

// The other version tests build their expectations from the macro, so this literal is the one that
// must be changed along with the version.
TEST_F(UtilsTest, BuildFileVersion) { EXPECT_STREQ(QUILLON_FILE_VERSION, "3.0.9.0"); }

TEST_F(UtilsTest, VersionWithOriginFile) {
  struct Case {
    const char* name;
    QByteArray origin;  // null: no origin.txt at all
    QString expected;
  };
  const QString v = QStringLiteral(QUILLON_FILE_VERSION);
  // The cut comes before the trim: the first 50 of these 80 characters are 3 blanks and 47 'x',
  // which leaves 47. Trimming first would leave 50.
  const QByteArray eighty = QByteArray("   ") + QByteArray(77, 'x');
  // The first 50 characters are 45 'a' and 5 blanks, so the blanks at the end of the cut go as
  // well and 45 remain.
  const QByteArray blanksInside = QByteArray(45, 'a') + QByteArray(10, ' ') + QByteArray(25, 'b');
  // The leading "x" puts every two-byte character at an odd offset, so a head of even length ends
  // in half a character. That half must not make the text pass for Windows-1252, as the lone \xE9
  // in the table does.
  const QByteArray longUtf8 = QByteArray("x") + QString(3000, QChar(0xE9)).toUtf8();  // head cut inside a character
  // The UTF-8 BOM is a literal of its own because a hex escape runs on over the "Caf" that
  // follows, those letters being hex digits too.
  const Case kCases[] = {
      {"no file", QByteArray(), v},
      {"tag", "partner42", v + QStringLiteral("-partner42")},
      {"first line only", "partner42\r\nsecond line\r\n", v + QStringLiteral("-partner42")},
      {"lone CR ends the line", "ABC\rDEF", v + QStringLiteral("-ABC")},
      {"trimmed", "\t ABC \t\r\n", v + QStringLiteral("-ABC")},
      {"80 characters: first 50, trimmed", eighty, v + u'-' + QString(47, u'x')},
      {"blanks at the cut are trimmed", blanksInside, v + u'-' + QString(45, u'a')},
      {"empty file", "", v},
      {"blank first line", "   \r\nABC", v},
      {"empty first line", "\nABC", v},
      {"UTF-8", "Caf\xC3\xA9", v + QStringLiteral("-Caf\u00E9")},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" "Caf\xC3\xA9", v + QStringLiteral("-Caf\u00E9")},
      {"Windows-1252", "Caf\xE9", v + QStringLiteral("-Caf\u00E9")},
      {"UTF-16 with BOM", Bytes("\xFF\xFEX\0Y\0\r\0\n\0Z\0"), v + QStringLiteral("-XY")},
      {"one long line", QByteArray(100000, 'A'), v + u'-' + QString(50, u'A')},
      {"long UTF-8 line", longUtf8, v + QStringLiteral("-x") + QString(49, QChar(0xE9))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the "no file" case cannot find an origin.txt left by another.
    QTemporaryDir folder;
    // Null and empty differ here: a null array writes no file, while "" writes an empty one.
    if (!c.origin.isNull()) {
      ASSERT_TRUE(WriteBytes(folder.path() + QStringLiteral("/origin.txt"), c.origin));
    }
    SetProgramFolder(folder.path());
    EXPECT_EQ(GetAppVersionString(), c.expected);
  }
}

TEST_F(UtilsTest, VersionOfOtherPrograms) {
  ASSERT_TRUE(WriteBytes(FRoot + QStringLiteral("other/origin.txt"), "ABC"));
  // Only the running program's version is known; the origin file of the named
  // program's folder still counts.
  EXPECT_EQ(GetAppVersionString(FRoot + QStringLiteral("other/quillon")), QStringLiteral("-ABC"));
  // With neither a known version nor an origin file, nothing is left to report.
  EXPECT_EQ(GetAppVersionString(FRoot + QStringLiteral("none/quillon")), QString());

  // The running program named explicitly reads beside itself, not beside
  // the folder a test chose.
  ASSERT_TRUE(WriteBytes(FRoot + QStringLiteral("origin.txt"), "TEST"));
  SetProgramFolder(FTemp.path());
  EXPECT_EQ(GetAppVersionString(), QStringLiteral(QUILLON_FILE_VERSION "-TEST"));
  // Holds only while no origin.txt lies beside the test program itself.
  EXPECT_EQ(GetAppVersionString(QCoreApplication::applicationFilePath()), QStringLiteral(QUILLON_FILE_VERSION));
}

// A folder named origin.txt counts as no origin at all, and the version stays plain.
TEST_F(UtilsTest, OriginFileThatIsAFolder) {
  ASSERT_TRUE(QDir().mkpath(FRoot + QStringLiteral("origin.txt")));
  SetProgramFolder(FTemp.path());
  EXPECT_EQ(GetAppVersionString(), QStringLiteral(QUILLON_FILE_VERSION));
}

// None of these folders is created, so the helpers must return the paths without asking whether
// they exist.
TEST_F(UtilsTest, SpecialFolders) {
  TScopedEnv home("HOME", FRoot + QStringLiteral("home"));
  TScopedEnv config("XDG_CONFIG_HOME", FRoot + QStringLiteral("config"));
  TScopedEnv data("XDG_DATA_HOME", FRoot + QStringLiteral("data"));
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), FRoot + QStringLiteral("config"));
  EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), FRoot + QStringLiteral("data"));
  EXPECT_EQ(GetSpecialFolder(CSIDL_PROFILE), FRoot + QStringLiteral("home"));
  EXPECT_EQ(GetDocumentsFolder(), FRoot + QStringLiteral("home/Documents"));
  EXPECT_FALSE(GetCommonAppDataFolder().endsWith(u'/'));
  EXPECT_EQ(GetSpecialFolder(0x7FFF), QString());  // no such folder here
}

TEST_F(UtilsTest, DownloadsFallBackToDocuments) {
  TScopedEnv home("HOME", FRoot + QStringLiteral("home"));
  TScopedEnv config("XDG_CONFIG_HOME", FRoot + QStringLiteral("config"));
  ASSERT_TRUE(QDir().mkpath(FRoot + QStringLiteral("home")));
  // Downloads does not exist yet, so the documents path is returned, though that folder does not
  // exist either. Once Downloads is made, the next call must find it, so the first answer must not
  // be remembered.
  EXPECT_EQ(GetDownloadsFolder(), FRoot + QStringLiteral("home/Documents"));
  ASSERT_TRUE(QDir().mkpath(FRoot + QStringLiteral("home/Downloads")));
  EXPECT_EQ(GetDownloadsFolder(), FRoot + QStringLiteral("home/Downloads"));
}

TEST_F(UtilsTest, TempFolderEndsWithSeparator) {
  TScopedEnv tmp("TMPDIR", FTemp.path());
  // QTemporaryDir's path has no slash at its end, so equality with the root means that exactly one
  // was added.
  EXPECT_EQ(GetTempFolder(), FRoot);
}

TEST_F(UtilsTest, DataFolderIsCreatedWithItsParents) {
  const struct {
    QString base;
    QString name;
    QString expected;
  } kCases[] = {
      {FRoot + QStringLiteral("a/b"), QStringLiteral("Quillon"), FRoot + QStringLiteral("a/b/Quillon/")},
      {FRoot + QStringLiteral("c/"), QStringLiteral("CSV Mappings"), FRoot + QStringLiteral("c/CSV Mappings/")},
      {FRoot + QStringLiteral("d"), QStringLiteral("\u00DCbersetzungen"), FRoot + QStringLiteral("d/\u00DCbersetzungen/")},
  };
  // The bases come with and without a closing slash, and the result must have single separators
  // either way: "c/" and "CSV Mappings" give "c/CSV Mappings/".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected.toStdString());
    EXPECT_EQ(GetDataFolder(c.name, c.base), c.expected);
    EXPECT_TRUE(QFileInfo(c.expected).isDir());
  }

  TScopedEnv home("HOME", FRoot + QStringLiteral("home"));
  TScopedEnv config("XDG_CONFIG_HOME", FRoot + QStringLiteral("config"));
  // Without a base the documents folder is used, and its missing parents are created as well.
  EXPECT_EQ(GetDataFolder(QStringLiteral("Quillon")), FRoot + QStringLiteral("home/Documents/Quillon/"));
  EXPECT_TRUE(QFileInfo(FRoot + QStringLiteral("home/Documents/Quillon")).isDir());

  // A file in the way: the folder cannot be made, and nobody is told.
  ASSERT_TRUE(WriteBytes(FRoot + QStringLiteral("blocked"), "x"));
  // The path comes back as if the folder had been made, so a caller cannot tell failure from the
  // return value.
  EXPECT_EQ(GetDataFolder(QStringLiteral("Quillon"), FRoot + QStringLiteral("blocked")),
            FRoot + QStringLiteral("blocked/Quillon/"));
}

TEST_F(UtilsTest, MessageBoxesThroughTheHandler) {
  QString text, caption;
  int flags = -1;
  // The handler writes to this test's locals by reference, so it must not be called after the test
  // returns.
  SetMessageBoxHandler([&](const QString& t, int f, const QString& c) {
    text = t;
    flags = f;
    caption = c;
    // Without a handler, a yes/no question with these flags is answered IDYES, so IDNO can only
    // have come from here.
    return IDNO;
  });
  SetMessageCaption(QStringLiteral("Quillon"));
  EXPECT_EQ(ShowMessageBox(QStringLiteral("Cannot save to this file"), MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(text, QStringLiteral("Cannot save to this file"));
  EXPECT_EQ(flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(caption, QStringLiteral("Quillon"));

  // A caption given in the call wins over the one set by SetMessageCaption.
  ShowMessageBox(QStringLiteral("x"), MB_OK, QStringLiteral("Own caption"));
  EXPECT_EQ(caption, QStringLiteral("Own caption"));
}

// With nobody to ask, the answer is the default button: the first one, unless an MB_DEFBUTTON flag
// names another that the box really has.
TEST_F(UtilsTest, MessageBoxesWithoutWindowGoToStandardError) {
  SetMessageCaption(QStringLiteral("Quillon"));
  const struct {
    int flags;
    int answer;
  } kCases[] = {
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // no third button: the first
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    testing::internal::CaptureStderr();
    const int answer = ShowMessageBox(QStringLiteral("Caf\u00E9 closed"), c.flags);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer);
    // The whole output is compared: caption, text in UTF-8 and one newline, with no trace of icon
    // or buttons.
    EXPECT_EQ(printed, "Quillon: Caf\xC3\xA9 closed\n");
  }
}

// Web addresses and file paths reach the opener unaltered and in call order; the blank in the path
// is not escaped.
TEST_F(UtilsTest, OpenDocumentThroughTheOpener) {
  QStringList opened;
  SetDocumentOpener([&](const QString& target) { opened << target; });
  OpenDocument(QStringLiteral("https://www.ledgerly.example/quillon/help"));
  OpenDocument(QStringLiteral("/home/u/out file.qbo"));
  EXPECT_EQ(opened, (QStringList{QStringLiteral("https://www.ledgerly.example/quillon/help"),
                                 QStringLiteral("/home/u/out file.qbo")}));
}

// The default opener hands the target to xdg-open as one argument: a fake
// xdg-open first on PATH records what it was given.
TEST_F(UtilsTest, DefaultOpenerPassesTheTargetAsOneArgument) {
  const QString bin = FRoot + QStringLiteral("bin");
  const QString record = FRoot + QStringLiteral("record.txt");
  const QString script = bin + QStringLiteral("/xdg-open");
  // Writes the argument count and the first argument to a temporary name and then renames it, so
  // the record is complete as soon as it exists. The wait below looks only for its existence.
  ASSERT_TRUE(WriteBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$QUILLON_RECORD.tmp\"\n"
                                 "mv \"$QUILLON_RECORD.tmp\" \"$QUILLON_RECORD\"\n"));
  ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // The old PATH stays behind the fake folder because the script itself needs mv.
  TScopedEnv path("PATH", bin + u':' + qEnvironmentVariable("PATH"));
  TScopedEnv recordEnv("QUILLON_RECORD", record);

  // A shell would split this name at the blank or act on the semicolon, $( ) and quotes, and the
  // recorded count or text would then differ.
  const QString target = FRoot + QStringLiteral("a b;touch pwned $(id) 'x'.qbo");
  OpenDocument(target);
  // The test waits up to 20 seconds for the script's record; if none comes, the comparison below
  // fails instead of the test hanging.
  QDeadlineTimer deadline(20000);
  while (!QFileInfo::exists(record) && !deadline.hasExpired()) QThread::msleep(20);
  EXPECT_EQ(QString::fromUtf8(ReadBytes(record)), QStringLiteral("1\n") + target + u'\n');
  EXPECT_FALSE(QFileInfo::exists(FRoot + QStringLiteral("pwned")));
}

// Each no-break space becomes one plain space, so runs are not merged and ends are not trimmed.
// Tabs and the other Unicode spaces stay as they are.
TEST_F(UtilsTest, NormalizeSpaces) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } kCases[] = {
      {u"1\u00A0234,56", u"1 234,56"},
      {u"\u00A0a\u00A0\u00A0b\u00A0", u" a  b "},
      {u"x\uC2A0y", u"x y"},  // a no-break space whose UTF-8 bytes became one unit
      {u"tab\there  two", u"tab\there  two"},
      {u"thin\u2009narrow\u202Ffigure\u2007", u"thin\u2009narrow\u202Ffigure\u2007"},
      {u"", u""},
  };
  for (const auto& c : kCases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(NormalizeSpaces(text), QString::fromUtf16(c.expected));
  }
}

}  // namespace

TEST(FillInTest, PlaceholdersTakeTheValuesInOrder) {
  struct Case {
    const char* format;
    QStringList values;
    const char* expected;
  };
  // Values are inserted as text, for %d as for %s. A placeholder without a value becomes empty
  // ("one and "), a surplus value is ignored, %% gives one percent sign, and a lone % or an
  // unknown %x stays as written.
  const Case cases[] = {
      {"%d transactions from %d files", {"12", "3"}, "12 transactions from 3 files"},
      {"%s: %d transactions", {"a.ofx", "7"}, "a.ofx: 7 transactions"},
      {"100%% of %s", {"x"}, "100% of x"},
      {"no values", {"1"}, "no values"},
      {"%s and %s", {"one"}, "one and "},
      {"trailing %", {}, "trailing %"},
      {"%x stays", {"1"}, "%x stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(TextUtils::FillIn(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected));
  }
}
