/*
 * Starts the built program as a separate process and judges it from outside, by its exit code, its
 * error text and the bytes of the files it writes. Each run is waited for, so its output can be
 * read as soon as Run returns. Across these tests 0 means the conversion was carried out, even
 * when an input was skipped, 1 that a file could not be read or saved, and 2 wrong usage or a
 * window without a display. Runs within one test share a home, so settings stored by one reach the
 * next unless the test removes them.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "ProgramRunTest.h"

namespace {

// Runs the real program with its settings in a fresh folder, so nothing
// from the machine's own settings leaks in.
class CliTest : public TProgramRunTest {};

TEST_F(CliTest, ConvertsTheExamplesQuietly) {
  // The last path is taken as the output, and its extension is in capitals to show that letter
  // case doesn't matter.
  const QString out = Temp("out.QBO");
  const TRun r = Run({Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx"),
                      Example("business-checking-2025-12.qif"), out});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("OFXHEADER:100\r\nDATA:OFXSGML\r\n"));
  // The inspect test below counts 4 rows in the card file and 5 in the checking file, which leaves
  // 4 for the QIF file.
  EXPECT_EQ(bytes.count("<STMTTRN>"), 13);  // the split QIF row is written as its two parts
  // Card statements go into a message set of their own, so the card account must not end up among
  // the bank accounts.
  EXPECT_TRUE(bytes.contains("<CREDITCARDMSGSRSV1>"));
}

// Before anything is stored, the user's country picks the currency and the
// INTU.BID, and numbers in the file keep their dot on a comma locale.
TEST_F(CliTest, CountryPresetsOnAFirstRun) {
  const struct {
    const char* locale;
    QByteArray intuBid;
    QByteArray currency;
  } cases[] = {
      {"en_US.UTF-8", "<INTU.BID>3000\r\n", "<CURDEF>USD\r\n"},
      {"en_CA.UTF-8", "<INTU.BID>2\r\n", "<CURDEF>CAD\r\n"},
      {"fr_CA.UTF-8", "<INTU.BID>2\r\n", "<CURDEF>CAD\r\n"},
      {"de_DE.UTF-8", "<INTU.BID>3000\r\n", "<CURDEF>USD\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // A run stores settings, so without this only the first locale would be a true first run and
    // the others would read what it left behind.
    QDir(home.filePath(QStringLiteral("config"))).removeRecursively();
    const QString out = Temp("preset.qbo");
    const TRun r = Run({Example("business-checking-2025-12.qif"), out}, QLatin1String(c.locale));
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(c.intuBid));
    EXPECT_TRUE(bytes.contains(c.currency));
    // French Canada and Germany write a decimal comma; a number formatted by the locale would come
    // out as 3200,00 and break the file for its readers.
    EXPECT_TRUE(bytes.contains("<TRNAMT>3200.00\r\n"));
  }
}

TEST_F(CliTest, OutputOptionAndOverridesReachTheFile) {
  const QString out = Temp("named.qbo");
  // With the output named by its option, the one remaining path is an input and is not taken as
  // the target.
  const TRun r = Run({QStringLiteral("--output"), out, QStringLiteral("--account-number"), QStringLiteral("987-654"),
                      QStringLiteral("--intu-bid"), QStringLiteral("12345"), QStringLiteral("--balance"),
                      QStringLiteral("1500"), QStringLiteral("--encoding"), QStringLiteral("unicode"),
                      Example("business-checking-2025-12.qif")});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The unicode encoding is UTF-8 with its byte-order mark in front of the header. The hex escape
  // ends by itself before the O, which is not a hex digit.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFOFXHEADER:100"));
  EXPECT_TRUE(bytes.contains("<INTU.BID>12345\r\n"));
  // The hyphen of 987-654 is dropped, since only the digits are written.
  EXPECT_TRUE(bytes.contains("<ACCTID>987654\r\n"));
  EXPECT_TRUE(bytes.contains("<BALAMT>1500.00\r\n"));
}

// The quiet run converts with what the window stored, as the Convert
// command would, and marks the first run.
TEST_F(CliTest, StoredSettingsReachTheFile) {
  const QString folder = home.filePath(QStringLiteral("config/Corvella"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile ini(folder + QStringLiteral("/Quillon.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // A list is stored as its count under the main section, with the items in a section of their
  // own, numbered from 0. Each item is a pattern, an equals sign and the replacement, so
  // GREENLEAF* renames a payee that starts that way.
  ini.write("[main]\r\nDefaultAccountNumber=555-777\r\nDefaultBankID=1234\r\nINTUBID=2\r\n"
            "DefaultCurrency=CAD\r\npayeemapping=1\r\n[main_payeemapping]\r\n0=GREENLEAF*=Greenleaf Grocery\r\n");
  // Closing flushes the text to disk; the program would otherwise start with an empty or partial
  // settings file.
  ini.close();

  const QString out = Temp("stored.qbo");
  const TRun r = Run({Example("business-checking-2025-12.qif"), Example("visa-2025-12.qfx"), out});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.contains("<INTU.BID>2\r\n"));
  EXPECT_TRUE(bytes.contains("<ACCTID>555777\r\n"));  // the QIF account has no number of its own
  // The bank identifier is filled up with zeros on the left to nine digits, so 1234 becomes
  // 000001234.
  EXPECT_TRUE(bytes.contains("<BANKID>000001234\r\n"));
  EXPECT_TRUE(bytes.contains("<CURDEF>CAD\r\n"));
  EXPECT_TRUE(bytes.contains("<NAME>Greenleaf Grocery\r\n"));

  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  // The text written above has no such key, so finding it shows that the run itself saved the
  // settings.
  EXPECT_TRUE(ini.readAll().contains("installed="));
}

TEST_F(CliTest, SkippedInputsAreReportedAndTheEnvelopeIsStillWritten) {
  const QString out = Temp("empty.qbo");
  QFile csv(Temp("a.csv"));
  ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
  csv.write("date,amount\n");
  csv.close();
  const TRun r = Run({Temp("a.csv"), out});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("a.csv")));
  EXPECT_TRUE(r.Err.contains(QStringLiteral("No transactions")));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The sign-on part is followed directly by the end of the file's outer element, so no statement,
  // not even an empty one, stands between them.
  EXPECT_TRUE(bytes.endsWith("</SIGNONMSGSRSV1>\r\n</OFX>\r\n"));
}

TEST_F(CliTest, UnwritableOutputFailsAndKeepsTheOldFile) {
  const QString existing = Temp("keep.qbo");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  // A folder with the output's name can't be replaced by a file, which gives a second way to fail
  // besides a missing parent folder.
  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("folder.qbo")));
  const struct {
    QString target;
  } cases[] = {{Temp("missing/out.qbo")}, {Temp("folder.qbo")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.toStdString());
    const TRun r = Run({Example("checking-2025-12.ofx"), c.target});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Cannot save to this file"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QDir::toNativeSeparators(c.target)));
  }
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST_F(CliTest, WrongUsageExitsWithTwo) {
  const QStringList cases[] = {
      {QStringLiteral("--balance"), QStringLiteral("lots"), Example("checking-2025-12.ofx"), Temp("x.qbo")},
      {QStringLiteral("--encoding"), QStringLiteral("klingon"), Example("checking-2025-12.ofx"), Temp("x.qbo")},
      {QStringLiteral("--no-such-option")},
      {QStringLiteral("--json")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const TRun r = Run(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_FALSE(r.Err.isEmpty());
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Usage: quillon [options]"))) << r.Err.toStdString();
  }
  // The first two runs name a good input and this output, so its absence shows that a bad option
  // value stops the run before anything is written.
  EXPECT_FALSE(QFile::exists(Temp("x.qbo")));
}

TEST_F(CliTest, InspectReportsEveryFileAndRowsInLoadOrder) {
  const TRun r = Run({QStringLiteral("--json"), Example("visa-2025-12.qfx"), Temp("nothere.ofx"),
                      Example("checking-2025-12.ofx"), Example("../README.md")});
  // One missing input is enough for 1, though the others are still loaded and reported; the
  // skipped README alone would not cause it.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("nothere.ofx")));
  const QJsonObject root = QJsonDocument::fromJson(r.Out).object();
  const QJsonArray files = root[u"files"].toArray();
  // Output that isn't JSON gives an empty object and so a size of 0, which ends the test here with
  // one clear failure.
  ASSERT_EQ(files.size(), 4);
  EXPECT_EQ(files[0][u"status"].toString(), QStringLiteral("loaded"));
  EXPECT_EQ(files[0][u"transactions"].toInt(), 4);
  EXPECT_EQ(files[1][u"status"].toString(), QStringLiteral("missing"));
  EXPECT_EQ(files[2][u"transactions"].toInt(), 5);
  EXPECT_EQ(files[3][u"status"].toString(), QStringLiteral("skipped"));

  const QJsonArray accounts = root[u"accounts"].toArray();
  ASSERT_EQ(accounts.size(), 2);
  EXPECT_EQ(accounts[0][u"AccountType"].toInt(), 2);
  EXPECT_EQ(accounts[1][u"AccountID"].toString(), QStringLiteral("4417093385"));

  const QJsonArray rows = root[u"transactions"].toArray();
  ASSERT_EQ(rows.size(), 9);
  // Row numbers start at 1 and run on across files, while the account numbers below are indexes
  // from 0 into the accounts array.
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][u"Row"].toInt(), i + 1);
  EXPECT_EQ(rows[0][u"account"].toInt(), 0);
  // The card file's four rows take indexes 0 to 3, so index 4 is the first row of the checking
  // file and belongs to the second account.
  EXPECT_EQ(rows[4][u"account"].toInt(), 1);
  // The literal is split before "cherstube" because c is a hex digit and would be read as part of
  // the escape before it.
  EXPECT_EQ(rows[1][u"Payee"].toString(), QString::fromUtf8("M\xC3\xBCller B\xC3\xBC" "cherstube"));
  EXPECT_EQ(rows[6][u"Payee"].toString(), QString::fromUtf8("Caf\xC3\xA9 Lumi\xC3\xA8re & Bakery"));
  EXPECT_DOUBLE_EQ(rows[0][u"Amount"].toDouble(), -42.17);
  // Only the first ten characters, the day itself, are compared, so a time after them doesn't
  // matter.
  EXPECT_EQ(rows[0][u"Date"].toString().left(10), QStringLiteral("2025-12-02"));
}

// Without a display the window cannot open: one line says so and how to
// convert instead, rather than the toolkit aborting.
TEST_F(CliTest, WindowWithoutADisplaySaysHowToConvert) {
  // No arguments and a lone input without an output both ask for the window. The test environment
  // removes the display variables, so both must end with the message.
  for (const QStringList& args : {QStringList{}, QStringList{Example("checking-2025-12.ofx")}}) {
    const TRun r = Run(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Err.contains(u"needs a display")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(u"quillon statement.ofx out.qbo"));
  }
}

}  // namespace
