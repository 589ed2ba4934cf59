/*
 * Feeds small delimited text files to the real program and checks its exit code, error text, JSON
 * and written QBO file. Tests write an input, start the program through Run() and read back what
 * it produced: the parsed JSON, or the output file of a quiet run. State passes between runs
 * through the private home folder: a first run makes the mapping folder, the test saves a profile
 * there, and later runs pick it up.
 */
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "ProgramRunTest.h"
#include "readers/TabularReader.h"

namespace {

// The quiet run and --json on tabular files, run as the real program with
// private folders.
class TabularCliTest : public TProgramRunTest {
 protected:
  // The program's profile folder, made by a first run.
  QString ProfileFolder() {
    // The result is ignored; the run matters for the folder it leaves behind.
    Run({QStringLiteral("--json"), Write("probe.csv", "Date,Amount\n2020-01-01,1.00\n")});
    // The search goes by directory name at any depth, so it does not depend on where the platform
    // keeps the profile. No match gives an empty string, which the caller must check before
    // saving.
    QDirIterator it(home.path(), {QStringLiteral("CSV Mappings")}, QDir::Dirs, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
  }
};

TEST_F(TabularCliTest, ColumnsThatCannotBeFoundFailNamingThem) {
  const QString in = Write("names.csv", "Name;Town\nAnn;Oslo\nBob;Rome\n");
  const QString out = home.filePath(QStringLiteral("out.qbo"));
  const TRun r = Run({in, out});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("no date and no amount column"))) << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(out));

  const TRun json = Run({QStringLiteral("--json"), in});
  EXPECT_EQ(json.ExitCode, 1);
  const QJsonObject file = QJsonDocument::fromJson(json.Out).object()[u"files"].toArray().first().toObject();
  EXPECT_EQ(file[u"status"].toString(), QStringLiteral("unrecognised"));
}

TEST_F(TabularCliTest, RowsWithUnreadableDatesAreReported) {
  const QString in = Write("s.csv", "Date,Payee,Amount\n2020-01-13,a,1.00\nlater,b,2.00\n2020-01-14,c,3.00\n");
  const QString out = home.filePath(QStringLiteral("out.qbo"));
  const TRun r = Run({in, out});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("Line 3"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("\"later\"")));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_EQ(bytes.count("<STMTTRN>"), 2);
  EXPECT_FALSE(bytes.contains("<TRNAMT>2.00"));

  const TRun json = Run({QStringLiteral("--json"), in});
  const QJsonDocument doc = QJsonDocument::fromJson(json.Out);
  EXPECT_EQ(doc[u"transactions"].toArray().size(), 2);
  EXPECT_EQ(doc[u"files"].toArray().first()[u"issues"].toArray().size(), 1);
}

TEST_F(TabularCliTest, ProfileByLeadingArgumentAndOption) {
  const QString folder = ProfileFolder();
  ASSERT_FALSE(folder.isEmpty());
  // The profile says money out is written positive.
  Tabular::TMapping m;
  m.Separator = u',';
  m.HeaderRow = 0;
  m.FirstRow = 1;
  // These names differ from the header of other.csv, so that file needs the profile named in the
  // arguments. same.csv below carries exactly these names.
  m.Header = QStringList{"When", "What", "Sum"};
  m.Roles = {Tabular::TRole::Date, Tabular::TRole::Payee, Tabular::TRole::Amount};
  m.Negate = true;
  ASSERT_TRUE(Tabular::SaveProfile(folder, QStringLiteral("card"), m));
  const QString in = Write("other.csv", "Date,Payee,Amount\n2020-01-13,a,5.00\n");

  const auto sum = [&](const QStringList& args) {
    const TRun r = Run(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QJsonDocument::fromJson(r.Out)[u"transactions"].toArray().first()[u"Amount"].toDouble();
  };
  EXPECT_EQ(sum({QStringLiteral("--json"), in}), 5.0);
  EXPECT_EQ(sum({QStringLiteral("--json"), QStringLiteral("card"), in}), -5.0);
  EXPECT_EQ(sum({QStringLiteral("--json"), QStringLiteral("--csv-profile"), QStringLiteral("card"), in}), -5.0);
  // The same header elsewhere is read with the profile by itself.
  EXPECT_EQ(sum({QStringLiteral("--json"), Write("same.csv", "When,What,Sum\n2020-01-13,a,7.00\n")}), -7.0);

  // An unknown profile gives 2, apart from the 1 for a table without usable columns.
  EXPECT_EQ(Run({QStringLiteral("--csv-profile"), QStringLiteral("nosuch"), in, home.filePath("o.qbo")}).ExitCode, 2);

  const QString out = home.filePath(QStringLiteral("out.qbo"));
  const TRun quiet = Run({QStringLiteral("card"), in, out});
  EXPECT_EQ(quiet.ExitCode, 0) << quiet.Err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("<TRNAMT>-5.00"));
}

TEST_F(TabularCliTest, TextFileHoldingOfxIsReadAsOfx) {
  QFile ofx(QStringLiteral(QUILLON_EXAMPLES_DIR "/checking-2025-12.ofx"));
  ASSERT_TRUE(ofx.open(QIODevice::ReadOnly));
  // The .txt name says nothing about the format, so the content has to decide.
  const QString in = Write("download.txt", ofx.readAll());
  const TRun r = Run({QStringLiteral("--json"), in});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_GT(QJsonDocument::fromJson(r.Out)[u"transactions"].toArray().size(), 0);
}

}  // namespace
