// The inspect mode writes its rows one at a time; the text must still be
// exactly the document Qt would write for the whole report.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

// Both the input files and the child process's home and config folders live in one temporary
// folder, so a test sees its own files and not the settings in the user's home. The folder goes
// with the fixture.
class InspectLayoutTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(home.isValid());
  }

  // Standard output is read on its own channel, so messages on standard error cannot mix with the
  // JSON. The exit code is not checked.
  QByteArray Inspect(const QStringList& files) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), home.path());
    // LC_ALL overrides the other locale variables inherited from the caller's environment.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUILLON_BINARY), QStringList{QStringLiteral("--json")} + files);
    EXPECT_TRUE(p.waitForFinished(120000));
    return p.readAllStandardOutput();
  }

  // The file is closed when f leaves scope, so the bytes are on disk before the program is
  // started.
  QString Write(const char* name, const QByteArray& bytes) {
    const QString path = home.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  QTemporaryDir home;
};

TEST_F(InspectLayoutTest, RowsWrittenOneByOneMakeQtsOwnDocument) {
  // Quotes, backslashes, tabs, a control character, accents, characters of
  // three and four bytes in UTF-8, and a split.
  const QString qif = Write("tricky.qif",
                            "!Type:Bank\r\nD01/02/2025\r\nT-1,234.50\r\nP\"Quoted\" back\\slash\ttab\r\n"
                            "MCaf\xC3\xA9 \x01 bell\r\nLGroceries\r\nSFood\r\nEpart\r\n$-1000.25\r\nSHome\r\n$-234.25\r\n^\r\n"
                            "D01/03/2025\r\nT12\r\nPPlain \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF\r\n^\r\n");
  const QString ofx = QStringLiteral(QUILLON_EXAMPLES_DIR "/checking-2025-12.ofx");
  // tricky.qif ends two records with ^, and its split stays within one row, so the example
  // statement supplies the other five of the 7.
  const struct {
    const char* name;
    QStringList files;
    int rows;
  } kCases[] = {
      {"two files", {qif, ofx}, 7},
      {"one row", {Write("one.qif", "!Type:Bank\nD01/02/2025\nT5\nPOne\n^\n")}, 1},
      {"no rows", {home.filePath(QStringLiteral("missing.ofx"))}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QByteArray out = Inspect(c.files);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.left(2000).toStdString();
    // The round trip alone would accept a valid document that lacks rows, so the count is checked
    // too.
    EXPECT_EQ(doc.object()[u"transactions"].toArray().size(), c.rows);
    // Qt sorts object keys when it writes, so key order, escapes and indentation must all match
    // byte for byte.
    EXPECT_EQ(doc.toJson(QJsonDocument::Indented), out);
  }
}

}  // namespace
