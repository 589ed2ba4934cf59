// The quiet run end to end on the cases where a conversion could lose a
// transaction, write one twice, or say what is not so: the real program,
// run with private folders, on small statements made here.

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include "TempEnv.h"
#include "BankStatements.h"
#include "ProgramRunTest.h"

namespace {

QByteArray CardQif(const std::vector<TTxn>& rows) {
  QString s = QStringLiteral("!Type:CCard\r\n");
  for (const TTxn& t : rows)
    s += QStringLiteral("D%1\r\nT%2\r\nP%3\r\n^\r\n")
             .arg(t.Date.toString(QStringLiteral("MM/dd/yyyy")), QString::number(t.Amount, 'f', 2), t.Name);
  return s.toLatin1();
}

struct TRecord {
  QString Date, Amount, Reference, Name;
};

std::vector<TRecord> Records(const QByteArray& bytes) {
  std::vector<TRecord> out;
  static const QRegularExpression re(QStringLiteral("<STMTTRN>(.*?)</STMTTRN>"),
                                     QRegularExpression::DotMatchesEverythingOption);
  const auto field = [](const QString& block, const char* tag) {
    const QRegularExpression f(QStringLiteral("<%1>([^\\r\\n<]*)").arg(QLatin1StringView(tag)));
    return f.match(block).captured(1);
  };
  for (const auto& m : re.globalMatch(QString::fromLatin1(bytes))) {
    const QString b = m.captured(1);
    out.push_back({field(b, "DTPOSTED"), field(b, "TRNAMT"), field(b, "FITID"), field(b, "NAME")});
  }
  return out;
}

QStringList References(const QByteArray& bytes) {
  QStringList ids;
  for (const TRecord& r : Records(bytes)) ids << r.Reference;
  return ids;
}

// Every run of the program gets folders of its own: nothing of the user's
// is read or written.
class NothingLostTest : public TProgramRunTest {
 protected:
  QStringList SetAsideFiles() const {
    QStringList found;
    QDirIterator it(home.filePath(QStringLiteral("data")), {QStringLiteral("*.damaged-*")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }
  // The number of transactions the history holds, read as another program
  // would.
  qint64 RecordedCount() const {
    const QString name = QStringLiteral("count-%1").arg(reinterpret_cast<quintptr>(this));
    qint64 count = -1;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setDatabaseName(HistoryFile());
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
      if (db.open()) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM converted")) && q.next()) count = q.value(0).toLongLong();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
  }
};

const TTxn kCoffee{QDate(2026, 1, 15), -5.00, QStringLiteral("COFFEE"), QString()};
const TTxn kBakery{QDate(2026, 2, 3), -7.25, QStringLiteral("BAKERY"), QString()};

// January holds one coffee, February the same coffee and a second equal
// one: the second is new and must not carry the reference January's file
// gave the first, or the importer drops it. With or without the
// deterministic references.
TEST_F(NothingLostTest, ANewTransactionGetsAReferenceNeverWrittenForItsAccount) {
  for (const bool deterministic : {false, true}) {
    SCOPED_TRACE(deterministic ? "deterministic references" : "repaired references");
    QDir(Temp(QStringLiteral("data"))).removeRecursively();
    const QString jan = Write(QStringLiteral("jan.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}));
    const QString feb =
        Write(QStringLiteral("feb.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee, kCoffee, kBakery}));
    QStringList options;
    if (deterministic) options << QStringLiteral("--deterministic-reference");
    TRun r = Run(options + QStringList{jan, Temp(QStringLiteral("jan.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = Run(options + QStringList{QStringLiteral("--skip-converted"), feb, Temp(QStringLiteral("feb.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("1 transaction(s) were converted before"))) << r.Err.toStdString();

    const QStringList janIds = References(ReadBytes(Temp(QStringLiteral("jan.qbo"))));
    const std::vector<TRecord> febRecords = Records(ReadBytes(Temp(QStringLiteral("feb.qbo"))));
    ASSERT_EQ(janIds.size(), 1);
    ASSERT_EQ(febRecords.size(), 2u) << "the second coffee and the bakery";
    EXPECT_EQ(febRecords[0].Name, QStringLiteral("COFFEE"));
    for (const TRecord& rec : febRecords) EXPECT_FALSE(janIds.contains(rec.Reference)) << rec.Reference.toStdString();
    EXPECT_NE(febRecords[0].Reference, febRecords[1].Reference);
    EXPECT_EQ(Validate(Temp(QStringLiteral("feb.qbo")), 2), QString());

    // February in full gives the first coffee January's reference (the
    // importer keeps it once) and the second coffee the same new one.
    r = Run(options + QStringList{feb, Temp(QStringLiteral("all.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList all = References(ReadBytes(Temp(QStringLiteral("all.qbo"))));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], janIds[0]);
    EXPECT_EQ(all[1], febRecords[0].Reference);
  }
}

// A file converted twice holds each of its transactions once in the
// history: the next month's overlap skips exactly what was converted.
TEST_F(NothingLostTest, ConvertingAFileTwiceCountsItsTransactionsOnce) {
  const QString jan = Write(QStringLiteral("jan.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}));
  const QString feb =
      Write(QStringLiteral("feb.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee, kCoffee, kBakery}));
  for (const char* out : {"jan1.qbo", "jan2.qbo"}) {
    const TRun r = Run({jan, Temp(QLatin1StringView(out))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  }
  EXPECT_EQ(RecordedCount(), 1);
  const TRun r = Run({QStringLiteral("--skip-converted"), feb, Temp(QStringLiteral("feb.qbo"))});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("1 transaction(s) were converted before"))) << r.Err.toStdString();
  EXPECT_EQ(Records(ReadBytes(Temp(QStringLiteral("feb.qbo")))).size(), 2u);
  EXPECT_EQ(RecordedCount(), 3);
}

// The history is written while the file is, but keeps only what reached
// the disk: after a save that failed, nothing counts as converted, and the
// next conversion leaves nothing out. One file and split files alike.
TEST_F(NothingLostTest, AFileThatWasNotWrittenIsNoHistory) {
  const QString one = Write(QStringLiteral("one.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee, kBakery}));
  const QString two = Write(QStringLiteral("two.ofx"), BankStatement(QStringLiteral("5678"), {kCoffee}));
  const struct {
    const char* what;
    QStringList options;
  } cases[] = {{"one file", {}}, {"a file per account", {QStringLiteral("--split-accounts")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(HistoryFile());
    const TRun failed = Run(c.options + QStringList{one, two, Temp(QStringLiteral("missing/out.qbo"))});
    ASSERT_EQ(failed.ExitCode, 1) << failed.Err.toStdString();
    EXPECT_EQ(QFileInfo(HistoryFile()).exists() ? RecordedCount() : 0, 0);
    const TRun r =
        Run(c.options + QStringList{QStringLiteral("--skip-converted"), one, two, Temp(QStringLiteral("out.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains(QStringLiteral("converted before"))) << r.Err.toStdString();
    EXPECT_EQ(RecordedCount(), 3);
  }
}

// A file that stops short of its end (here at a size limit the shell sets;
// a full disk is the same to the program) is never put in place: the earlier
// file stays as it was, the run says why as it always did, and the history
// learns nothing. The statement's file is written in several pieces while it
// is made, so the limit is met in the first piece, a later one and the last.
TEST_F(NothingLostTest, AFileCutShortLeavesTheEarlierOneInPlace) {
  std::vector<TTxn> rows;
  for (int i = 0; i < 20000; ++i)
    rows.push_back({QDate(2025, 1, 1).addDays(i % 365), -0.01 * (i + 1), QStringLiteral("SHOP %1").arg(i),
                    QStringLiteral("F%1").arg(i)});
  const QString in = Write(QStringLiteral("big.ofx"), BankStatement(QStringLiteral("1234"), rows));
  const TRun whole = Run({in, Temp(QStringLiteral("whole.qbo"))});
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err.toStdString();
  const qint64 size = QFileInfo(Temp(QStringLiteral("whole.qbo"))).size();
  ASSERT_GT(size, 2 << 20) << "more than two pieces";
  QFile::remove(HistoryFile());
  // In blocks of 1,024 bytes, as bash counts them.
  for (const qint64 limit : {qint64(8), qint64(1500), size / 1024 - 1}) {
    SCOPED_TRACE(limit);
    const QString out = Write(QStringLiteral("out.qbo"), "EARLIER OUTPUT");
    QProcess p;
    Start(p,
          {QStringLiteral("-c"), QStringLiteral("ulimit -f %1; exec \"$0\" \"$@\"").arg(limit),
           QStringLiteral(QUILLON_BINARY), in, out},
          QStringLiteral("/bin/bash"));
    const TRun r = Finish(p);
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Cannot save to this file: %1: File too large").arg(out)))
        << r.Err.toStdString();
    EXPECT_EQ(ReadBytes(out), "EARLIER OUTPUT");
    EXPECT_EQ(QDir(QFileInfo(out).path()).entryList({QStringLiteral("out.qbo*")}, QDir::Files),
              QStringList{QStringLiteral("out.qbo")})
        << "no temporary file left behind";
    // Under the smallest limit the history cannot even be made.
    EXPECT_LE(QFileInfo(HistoryFile()).exists() ? RecordedCount() : 0, 0);
  }
}

// Two cards converted from QIF (which names no account) under their own
// account numbers are two accounts: a charge of one is not the other's.
TEST_F(NothingLostTest, TheHistorysAccountIsTheAccountTheOutputNames) {
  const TTxn netflix{QDate(2026, 1, 9), -15.99, QStringLiteral("NETFLIX"), QString()};
  const QString card1 = Write(QStringLiteral("card1.qif"), CardQif({netflix}));
  const QString card2 = Write(QStringLiteral("card2.qif"), CardQif({netflix}));
  TRun r = Run({QStringLiteral("--account-number"), QStringLiteral("1111"), card1, Temp(QStringLiteral("c1.qbo"))});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  r = Run({QStringLiteral("--skip-converted"), QStringLiteral("--account-number"), QStringLiteral("2222"), card2,
           Temp(QStringLiteral("c2.qbo"))});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_FALSE(r.Err.contains(QStringLiteral("converted before"))) << r.Err.toStdString();
  const QByteArray c2 = ReadBytes(Temp(QStringLiteral("c2.qbo")));
  EXPECT_EQ(Records(c2).size(), 1u);
  EXPECT_TRUE(c2.contains("<ACCTID>002222\r\n")) << c2.constData();

  // The same card again is the same account.
  r = Run({QStringLiteral("--skip-converted"), QStringLiteral("--account-number"), QStringLiteral("1111"), card2,
           Temp(QStringLiteral("c3.qbo"))});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("1 transaction(s) were converted before"))) << r.Err.toStdString();
}

// Account 1234 cut into parts beside account 1234-2: no file is written
// twice, every transaction is in exactly one file, and the history knows
// them all.
TEST_F(NothingLostTest, SplitFileNamesNeverCollide) {
  std::vector<TTxn> big;
  for (int i = 0; i < 60; ++i)
    big.push_back({QDate(2026, 1, 1).addDays(i / 2), -1.0 - i, QStringLiteral("SHOP %1").arg(i),
                   QStringLiteral("A%1").arg(i)});
  const QString a = Write(QStringLiteral("a.ofx"), BankStatement(QStringLiteral("1234"), big));
  const QString b = Write(QStringLiteral("b.ofx"), BankStatement(QStringLiteral("1234-2"),
                                                                 {{QDate(2026, 1, 5), -9.0, QStringLiteral("OTHER"),
                                                                   QStringLiteral("B1")}}));
  QDir().mkpath(Temp(QStringLiteral("out")));
  const QString out = Temp(QStringLiteral("out/out.qbo"));
  TRun r = Run({QStringLiteral("--split-accounts"), QStringLiteral("--max-size"), QStringLiteral("6K"), a, b, out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QStringList files = QDir(Temp(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 3);
  EXPECT_EQ(r.Err.count(QStringLiteral("Written: ")), files.size()) << r.Err.toStdString();
  QStringList ids;
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    const QStringList part = References(ReadBytes(Temp(QStringLiteral("out/") + f)));
    ids += part;
    EXPECT_EQ(Validate(Temp(QStringLiteral("out/") + f), static_cast<int>(part.size())), QString());
  }
  EXPECT_EQ(ids.size(), 61);
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 61);

  r = Run({QStringLiteral("--skip-converted"), a, b, Temp(QStringLiteral("again.qbo"))});
  EXPECT_TRUE(r.Err.contains(QStringLiteral("61 transaction(s) were converted before"))) << r.Err.toStdString();
}

// A run that finds the history locked by another waits for it, and
// neither forgets nor sets aside what was recorded.
TEST_F(NothingLostTest, ABusyHistoryIsWaitedForNotSetAside) {
  const QString jan = Write(QStringLiteral("jan.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}));
  const QString feb = Write(QStringLiteral("feb.ofx"), BankStatement(QStringLiteral("1234"), {kBakery}));
  ASSERT_EQ(Run({jan, Temp(QStringLiteral("jan.qbo"))}).ExitCode, 0);

  QProcess p;
  {
    QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    locker.setDatabaseName(HistoryFile());
    ASSERT_TRUE(locker.open());
    {
      QSqlQuery q(locker);
      ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      Start(p, {feb, Temp(QStringLiteral("feb.qbo"))});
      ASSERT_TRUE(p.waitForStarted(30000));
      // Longer than the wait the program used to allow itself.
      EXPECT_FALSE(p.waitForFinished(2500)) << "the run did not wait for the lock";
      ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
    }
    locker.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("locker"));
  const TRun r = Finish(p);
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_FALSE(r.Err.contains(QStringLiteral("history"))) << r.Err.toStdString();
  EXPECT_EQ(SetAsideFiles(), QStringList());
  EXPECT_EQ(RecordedCount(), 2);
}

// Only a file SQLite calls damaged is set aside; a history written by a
// newer version or on a full disk is read, left as it is, and the run says
// so and writes a complete file.
TEST_F(NothingLostTest, OnlyADamagedHistoryIsSetAside) {
  const QString jan = Write(QStringLiteral("jan.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}));
  const QString feb = Write(QStringLiteral("feb.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee, kBakery}));
  ASSERT_EQ(Run({jan, Temp(QStringLiteral("jan.qbo"))}).ExitCode, 0);
  const QString history = HistoryFile();
  ASSERT_FALSE(history.isEmpty());

  {  // Newer: a later layout number.
    int current = 0;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
      db.setDatabaseName(history);
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
      current = q.value(0).toInt();
      q.finish();
      q.exec(QStringLiteral("PRAGMA user_version = 99"));
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const TRun r = Run({QStringLiteral("--skip-converted"), feb, Temp(QStringLiteral("newer.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("newer version"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("1 transaction(s) were converted before"))) << "still read";
    EXPECT_EQ(Records(ReadBytes(Temp(QStringLiteral("newer.qbo")))).size(), 1u);
    EXPECT_EQ(RecordedCount(), 1) << "nothing recorded";
    EXPECT_EQ(SetAsideFiles(), QStringList());
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
      db.setDatabaseName(history);
      ASSERT_TRUE(db.open());
      QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = %1").arg(current));
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
  }

  {  // A full disk: every write past a few kilobytes fails.
    const QByteArray before = ReadBytes(history);
    QProcess p;
    Start(p,
          {QStringLiteral("-c"), QStringLiteral("ulimit -f 4; exec \"$0\" \"$@\""), QStringLiteral(QUILLON_BINARY), feb,
           Temp(QStringLiteral("full.qbo"))},
          QStringLiteral("/bin/bash"));
    const TRun r = Finish(p);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("records nothing")) || r.Err.contains(QStringLiteral("cannot be read")))
        << r.Err.toStdString();
    EXPECT_EQ(Validate(Temp(QStringLiteral("full.qbo")), 2), QString());
    EXPECT_EQ(Records(ReadBytes(Temp(QStringLiteral("full.qbo")))).size(), 2u);
    EXPECT_EQ(SetAsideFiles(), QStringList());
    EXPECT_EQ(ReadBytes(history), before);
    EXPECT_EQ(RecordedCount(), 1);
  }

  {  // Damaged: not a database at all.
    for (const QString& f : QDir(QFileInfo(history).path()).entryList({QStringLiteral("history.sqlite*")}))
      QFile::remove(QFileInfo(history).dir().filePath(f));
    const QByteArray junk = QByteArray("this is no database\n").repeated(300);
    ASSERT_TRUE(WriteBytes(history, junk));
    const TRun r = Run({feb, Temp(QStringLiteral("damaged.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("set aside"))) << r.Err.toStdString();
    const QStringList aside = SetAsideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadBytes(aside.first()), junk);
    EXPECT_EQ(RecordedCount(), 2) << "the new history knows this conversion";
  }
}

// Runs at the same time, two at once, record every transaction and none
// fails.
TEST_F(NothingLostTest, ConcurrentRunsLoseNoRecord) {
  constexpr int kRuns = 4;
  constexpr int kRows = 2500;
  QStringList inputs;
  for (int k = 0; k < kRuns; ++k) {
    std::vector<TTxn> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
      rows.push_back({QDate(2025, 1, 1).addDays(i % 365), -0.01 * (i + 1), QStringLiteral("SHOP %1").arg(i),
                      QStringLiteral("F%1-%2").arg(k).arg(i)});
    inputs << Write(QStringLiteral("s%1.ofx").arg(k), BankStatement(QStringLiteral("77%1").arg(k), rows));
  }
  for (int k = 0; k < kRuns; k += 2) {
    QProcess first, second;
    // The statements' own bank id, so that the runs have nothing to say.
    const QStringList bank{QStringLiteral("--bank-id"), QStringLiteral("021000021")};
    Start(first, bank + QStringList{inputs[k], Temp(QStringLiteral("o%1.qbo").arg(k))});
    Start(second, bank + QStringList{inputs[k + 1], Temp(QStringLiteral("o%1.qbo").arg(k + 1))});
    for (QProcess* p : {&first, &second}) {
      const TRun r = Finish(*p);
      EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
      EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
    }
  }
  EXPECT_EQ(SetAsideFiles(), QStringList());
  EXPECT_EQ(RecordedCount(), kRuns * kRows);
}

// A named statement that is missing or cannot be read stops the run: it
// says which, writes nothing and keeps the earlier output.
TEST_F(NothingLostTest, AMissingOrUnreadableInputWritesNothing) {
  const QString good = Write(QStringLiteral("good.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}));
  QDir().mkpath(Temp(QStringLiteral("folder.ofx")));
  const struct {
    const char* what;
    QString input;
  } cases[] = {
      {"missing", Temp(QStringLiteral("missing.ofx"))},
      {"a folder", Temp(QStringLiteral("folder.ofx"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString out = Write(QStringLiteral("out.qbo"), "EARLIER OUTPUT");
    const TRun r = Run({good, c.input, out});
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QDir::toNativeSeparators(c.input))) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains(QStringLiteral("Skipped"))) << r.Err.toStdString();
    EXPECT_EQ(ReadBytes(out), QByteArray("EARLIER OUTPUT"));
  }
  EXPECT_EQ(QFileInfo(HistoryFile()).exists() ? RecordedCount() : 0, 0) << "nothing converted, nothing recorded";
}

// Date limits that leave nothing write nothing; dates no statement has are
// refused.
TEST_F(NothingLostTest, DateLimitsThatLeaveNothingWriteNothing) {
  const QString in = Write(QStringLiteral("jan.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee, kBakery}));
  const QString out = Temp(QStringLiteral("out.qbo"));
  TRun r = Run({QStringLiteral("--since"), QStringLiteral("2027-01-01"), in, out});
  EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("within the dates"))) << r.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));

  for (const auto& [option, date] : {std::pair{"--since", "1899-12-31"}, std::pair{"--until", "2101-01-01"}}) {
    SCOPED_TRACE(date);
    r = Run({QLatin1StringView(option), QLatin1StringView(date), in, out});
    EXPECT_EQ(r.ExitCode, 2) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
  }
  r = Run({QStringLiteral("--since"), QStringLiteral("2026-02-01"), in, out});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(Records(ReadBytes(out)).size(), 1u);
}

// The check before writing speaks of the bank id the file really carries.
TEST_F(NothingLostTest, ThePreWriteCheckNamesTheBankIdTheFileCarries) {
  const QString own = Write(QStringLiteral("own.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}));
  const QString none = Write(QStringLiteral("none.ofx"), BankStatement(QStringLiteral("1234"), {kCoffee}, QString()));
  const struct {
    const char* what;
    QStringList args;
    QByteArray carried;
    bool zeroWarning;
    bool namesOwn;
  } cases[] = {
      {"statement's own, box empty", {own}, "<BANKID>122000661", false, true},
      {"none, box empty", {none}, "<BANKID>122000661", false, false},
      {"box zero", {QStringLiteral("--bank-id"), QStringLiteral("0"), own}, "<BANKID>000000000", true, true},
      {"box matches", {QStringLiteral("--bank-id"), QStringLiteral("021000021"), own}, "<BANKID>021000021", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString out = Temp(QStringLiteral("out.qbo"));
    const TRun r = Run(c.args + QStringList{out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadBytes(out).contains(c.carried));
    EXPECT_EQ(r.Err.contains(QStringLiteral("000000000")), c.zeroWarning) << r.Err.toStdString();
    if (c.namesOwn) {
      EXPECT_TRUE(r.Err.contains(QStringLiteral("Check: ")) &&
                  r.Err.contains(QString::fromLatin1(c.carried.mid(8))))
          << r.Err.toStdString();
    }
    if (!c.zeroWarning && !c.namesOwn) {
      EXPECT_FALSE(r.Err.contains(QStringLiteral("bank id"))) << r.Err.toStdString();
    }
  }
}

uint32_t Fnv1a(const QByteArray& bytes) {
  uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// With the deterministic option, each reference the program makes is "R"
// and the decimal FNV-1a hash of date text, amount and upper-cased name;
// only an exact repeat is told apart.
TEST_F(NothingLostTest, DeterministicReferencesHaveExactlyTheirPromisedForm) {
  const std::vector<TTxn> rows = {
      {QDate(2026, 1, 2), -10.00, QStringLiteral("Rent office"), QString()},
      {QDate(2026, 1, 3), 20.50, QStringLiteral("refund"), QString()},
      kCoffee,
      kCoffee,
      {QDate(2026, 1, 20), -3.00, QStringLiteral("BUS"), QStringLiteral("OWN-7")},
  };
  const QString in = Write(QStringLiteral("d.ofx"), BankStatement(QStringLiteral("1234"), rows));
  for (const bool repair : {true, false}) {
    SCOPED_TRACE(repair ? "with repair" : "without repair");
    const QString out = Temp(QStringLiteral("d.qbo"));
    QStringList args{QStringLiteral("--deterministic-reference")};
    if (!repair) args << QStringLiteral("--no-reference-repair");
    const TRun r = Run(args + QStringList{in, out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const std::vector<TRecord> records = Records(ReadBytes(out));
    ASSERT_EQ(records.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
      const TRecord& rec = records[i];
      const QString expected =
          u'R' + QString::number(Fnv1a((rec.Date + rec.Amount + rec.Name.left(30).toUpper()).toUtf8()));
      if (i == 3 && repair) {
        EXPECT_EQ(rec.Reference, expected + QStringLiteral("-2")) << "the repeat is told apart";
      } else {
        EXPECT_EQ(rec.Reference, expected) << i;
      }
    }
    EXPECT_EQ(records[4].Reference, QStringLiteral("OWN-7"));
  }
}

}  // namespace
