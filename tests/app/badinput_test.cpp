#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

// What users feed the program: each input must give a clear message about
// the file, the right exit code, and never a crash.
class BadInputTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(home.isValid());
  }

  struct TRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QString err;
  };

  TRun Run(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(300000));
    return {p.exitCode(), p.exitStatus(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
  }
  TRun Quillon(const QStringList& args) { return Run(QStringLiteral(QUILLON_BINARY), args); }

  QString Write(const char* name, const QByteArray& bytes) {
    const QString path = home.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  static QString Example() { return QStringLiteral(QUILLON_EXAMPLES_DIR "/checking-2025-12.ofx"); }

  QTemporaryDir home;
};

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
    const TRun json = Quillon({QStringLiteral("--json"), path});
    ASSERT_EQ(json.status, QProcess::NormalExit);
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(root[u"files"].toArray()[0][u"status"].toString(), QLatin1String(c.status));

    const TRun convert = Quillon({path, home.filePath(QStringLiteral("out.qbo"))});
    ASSERT_EQ(convert.status, QProcess::NormalExit);
    EXPECT_EQ(convert.exitCode, 0) << convert.err.toStdString();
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
    const TRun json = Quillon({QStringLiteral("--json"), c.path});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(json.err.contains(QDir::toNativeSeparators(c.path)));
    EXPECT_TRUE(json.err.contains(QLatin1String(c.reason))) << json.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(json.out).object()[u"files"].toArray()[0][u"status"].toString(),
              QLatin1String(c.status));

    // A quiet run names such an input and writes nothing: a file without
    // one of the statements asked for would pass for complete.
    const TRun convert = Quillon({c.path, Example(), home.filePath(QStringLiteral("out.qbo"))});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_TRUE(convert.err.contains(QDir::toNativeSeparators(c.path)));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("out.qbo"))));
  }
}

TEST_F(BadInputTest, UnreadableFileWithoutPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const QString path = Write("secret.ofx", "<OFX>");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
  const TRun json = Quillon({QStringLiteral("--json"), path});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(json.err.contains(QDir::toNativeSeparators(path)));
}

// A disk that fills up mid-write: the file-size limit makes the write fail
// the same way, and the earlier output must survive intact.
TEST_F(BadInputTest, FullDiskKeepsThePreviousOutput) {
  const QString out = Write("out.qbo", "previous conversion");
  const TRun r = Run(QStringLiteral("prlimit"),
                     {QStringLiteral("--fsize=1024"), QStringLiteral(QUILLON_BINARY), Example(), out});
  ASSERT_EQ(r.status, QProcess::NormalExit);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("Cannot save to this file"))) << r.err.toStdString();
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
    const TRun r = Quillon({Example(), out});
    ASSERT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
  }
}

}  // namespace
