#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "ProgramRunTest.h"

namespace {

// What users feed the program: each input must give a clear message about
// the file, the right exit code, and never a crash.
class BadInputTest : public TProgramRunTest {};

TEST_F(BadInputTest, HostileStatementsLoadWithoutCrashing) {
  // A 50 MB line as a bank might send it; the sanitizer build checks the
  // same paths on a smaller one, since it runs many times slower.
#ifdef QUILLON_SANITIZED
  constexpr int kLongLine = 8 * 1024 * 1024;
#else
  constexpr int kLongLine = 50 * 1024 * 1024;
#endif
  QByteArray garbage(200000, '\0');
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* status;
  } cases[] = {
      {"garbage.ofx", garbage, "loaded"},
      {"garbage.qif", garbage, "loaded"},
      {"empty.ofx", QByteArray(), "loaded"},
      {"empty.qif", QByteArray(), "loaded"},
      {"bom.ofx", QByteArray("\xEF\xBB\xBF"), "loaded"},
      {"bom16.qif", QByteArray("\xFF\xFE"), "loaded"},
      {"oneline.ofx", "<OFX>" + QByteArray(kLongLine, 'x'), "loaded"},
      {"oneline.qif", "!Type:Bank\n" + QByteArray(kLongLine, 'D'), "loaded"},
      {"caret.qif", QByteArray(100000, '^').replace("^", "^\n"), "loaded"},
      {"unterminated.ofx", "<OFX><STMTTRN><TRNAMT", "loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(c.name, c.bytes);
    const TRun json = Run({QStringLiteral("--json"), path});
    ASSERT_EQ(json.Status, QProcess::NormalExit);
    EXPECT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.Out).object();
    EXPECT_EQ(root[u"files"].toArray()[0][u"status"].toString(), QLatin1String(c.status));

    const TRun convert = Run({path, home.filePath(QStringLiteral("out.qbo"))});
    ASSERT_EQ(convert.Status, QProcess::NormalExit);
    EXPECT_EQ(convert.ExitCode, 0) << convert.Err.toStdString();
    QFile::remove(path);
  }
}

TEST_F(BadInputTest, InputsThatCannotBeReadAreNamedWithTheReason) {
  const QString folder = home.filePath(QStringLiteral("folder.ofx"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    QString path;
    const char* status;
    const char* reason;
  } cases[] = {
      {home.filePath(QStringLiteral("missing.ofx")), "missing", "No such file"},
      {folder, "unreadable", "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const TRun json = Run({QStringLiteral("--json"), c.path});
    EXPECT_EQ(json.ExitCode, 1);
    EXPECT_TRUE(json.Err.contains(QDir::toNativeSeparators(c.path)));
    EXPECT_TRUE(json.Err.contains(QLatin1String(c.reason))) << json.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(json.Out).object()[u"files"].toArray()[0][u"status"].toString(),
              QLatin1String(c.status));

    // A quiet run names such an input and writes nothing: a file without
    // one of the statements asked for would pass for complete.
    const TRun convert = Run({c.path, Example(), home.filePath(QStringLiteral("out.qbo"))});
    EXPECT_EQ(convert.ExitCode, 1);
    EXPECT_TRUE(convert.Err.contains(QDir::toNativeSeparators(c.path)));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("out.qbo"))));
  }
}

TEST_F(BadInputTest, UnreadableFileWithoutPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const QString path = Write("secret.ofx", "<OFX>");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
  const TRun json = Run({QStringLiteral("--json"), path});
  EXPECT_EQ(json.ExitCode, 1);
  EXPECT_TRUE(json.Err.contains(QDir::toNativeSeparators(path)));
}

// A disk that fills up mid-write: the file-size limit makes the write fail
// the same way, and the earlier output must survive intact.
TEST_F(BadInputTest, FullDiskKeepsThePreviousOutput) {
  const QString out = Write("out.qbo", "previous conversion");
  const TRun r = RunProgram(QStringLiteral("prlimit"),
                     {QStringLiteral("--fsize=1024"), QStringLiteral(QUILLON_BINARY), Example(), out});
  ASSERT_EQ(r.Status, QProcess::NormalExit);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("Cannot save to this file"))) << r.Err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("previous conversion"));
  // No temporary file is left behind either.
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.qbo")});
}

TEST_F(BadInputTest, DamagedSettingsFallBackToDefaults) {
  const QString folder = home.filePath(QStringLiteral("config/Corvella"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QByteArray binary(4096, '\0');
  for (int i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31);
  const QByteArray cases[] = {
      binary,
      "[main]\nDefaultAccountNumber=12",  // cut short
      "garbage without sections \x01\x02\x03 ===",
      "[main]\npayeemapping=2147483647\n",  // an absurd list count
  };
  for (const QByteArray& ini : cases) {
    QFile f(folder + QStringLiteral("/Quillon.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    const QString out = home.filePath(QStringLiteral("out.qbo"));
    const TRun r = Run({Example(), out});
    ASSERT_EQ(r.Status, QProcess::NormalExit);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
  }
}

// A payee of a megabyte or an account number of 100,000 digits is written
// as the rules allow, and the check before writing quotes only its start.
TEST_F(BadInputTest, HugeTextsAreQuotedShortInMessages) {
  const QByteArray huge(1 << 20, 'Y');
  const QString in = Write("huge.qif", "!Type:Bank\r\nD01/02/2025\r\nT-1.00\r\nP" + huge + "\r\n^\r\n");
  const QString out = Temp("huge.qbo");
  const TRun r = Run({QStringLiteral("--account-number"), QString(100000, u'7'), in, out});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.left(2000).toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("are cut"))) << r.Err.left(2000).toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("digits"))) << r.Err.left(2000).toStdString();
  EXPECT_LT(r.Err.size(), 4000) << r.Err.left(2000).toStdString();
  EXPECT_TRUE(QFile::exists(out));
}

}  // namespace
