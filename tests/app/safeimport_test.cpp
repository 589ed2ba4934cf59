#include <QCoreApplication>
#include <functional>
#include <string_view>
#include <QDate>
#include <QScopeGuard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "session/ConversionHistory.h"
#include "session/ConverterSession.h"
#include "session/OutputSplitter.h"
#include "writers/ParsedTransactionView.h"
#include "support/DateTime.h"
#include "TempEnv.h"
#include "BankStatements.h"
#include "ProgramRunTest.h"

namespace {

// days first..last of January 2026, one purchase a day; references from
// the day when asked.
std::vector<TTxn> Days(int first, int last, bool references) {
  // The rows depend on the day alone, so two calls with overlapping ranges give identical rows for
  // the shared days: day 4 is -5.00 at SHOP 4 in both. The overlap test rests on this. A last day
  // before the first gives no rows, and days above 31 would make invalid dates.
  std::vector<TTxn> rows;
  for (int d = first; d <= last; ++d)
    rows.push_back({QDate(2026, 1, d), -1.25 * d, QStringLiteral("SHOP %1").arg(d),
                    references ? QStringLiteral("B%1").arg(d) : QString()});
  return rows;
}

// Collects the references in file order and keeps repeats, so the size of the list is the number
// of transactions. A value ends at a line break or at the next tag, which covers output with and
// without closing tags.
QStringList Fitids(const QByteArray& bytes) {
  QStringList ids;
  static const QRegularExpression re(QStringLiteral("<FITID>([^\\r\\n<]*)"));
  for (const auto& m : re.globalMatch(QString::fromLatin1(bytes))) ids << m.captured(1);
  return ids;
}

// A file that can't be opened reads as empty. A missing output therefore fails the checks that
// expect references or text, but would pass a check that some text is absent, so such a check
// needs a positive one beside it.
QByteArray ReadAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the real program with its settings and its history in a fresh
// folder.
class SafeImportTest : public TProgramRunTest {};

// Two downloads sharing ten days, converted one after the other: the
// second output holds only the new days, whether the bank gave references
// or the converter makes them.
TEST_F(SafeImportTest, OverlappingDownloadsGiveNoTransactionTwice) {
  for (const bool references : {true, false}) {
    SCOPED_TRACE(references ? "references from the bank" : "no references");
    // Each pass starts with no history. Otherwise the days converted with references in the first
    // pass could be counted as converted before in the second.
    QDir(Temp(QStringLiteral("data"))).removeRecursively();
    const QString first =
        Write(QStringLiteral("first.ofx"), BankStatement(QStringLiteral("1234"), Days(1, 20, references)));
    // Days 1 to 20 and 11 to 30 share days 11 to 20, so 10 of these 20 rows are known already and
    // 10 are new.
    const QString second =
        Write(QStringLiteral("second.ofx"), BankStatement(QStringLiteral("1234"), Days(11, 30, references)));
    const QString out1 = Temp(QStringLiteral("first.qbo")), out2 = Temp(QStringLiteral("second.qbo"));

    TRun r = Run({first, out1});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = Run({QStringLiteral("--skip-converted"), second, out2});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("10 transaction(s) were converted before"))) << r.Err.toStdString();

    const QStringList ids1 = Fitids(ReadAll(out1)), ids2 = Fitids(ReadAll(out2));
    EXPECT_EQ(ids1.size(), 20);
    EXPECT_EQ(ids2.size(), 10);
    // The union reaches 20 + 10 = 30 only if no reference appears in both outputs. For the pass
    // without bank references this also shows that the made ones don't collide between two runs.
    const QSet<QString> all = QSet<QString>(ids1.begin(), ids1.end()) + QSet<QString>(ids2.begin(), ids2.end());
    EXPECT_EQ(all.size(), 30);
    // The two days on either side of the cut are checked, since a count of ten alone would not
    // show which ten were kept.
    EXPECT_TRUE(ReadAll(out2).contains("<DTPOSTED>20260121")) << "the first new day";
    EXPECT_FALSE(ReadAll(out2).contains("<DTPOSTED>20260120")) << "the last shared day";
    if (HaveValidator()) {
      EXPECT_EQ(Validate(out1, 20), QString());
      EXPECT_EQ(Validate(out2, 10), QString());
    }

    // Without the option everything is converted, as before.
    r = Run({second, Temp(QStringLiteral("again.qbo"))});
    ASSERT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Fitids(ReadAll(Temp(QStringLiteral("again.qbo")))).size(), 20);
  }
}

// Equal purchases on one day are separate transactions: one more than
// before is still new.
TEST_F(SafeImportTest, EqualPurchasesOfADayAreCountedNotMerged) {
  // There is no reference, so the two copies are alike in every field and only their number can
  // tell them apart.
  const TTxn coffee{QDate(2026, 1, 5), -3.50, QStringLiteral("COFFEE"), QString()};
  const QString two = Write(QStringLiteral("two.ofx"), BankStatement(QStringLiteral("77"), {coffee, coffee}));
  const QString three =
      Write(QStringLiteral("three.ofx"), BankStatement(QStringLiteral("77"), {coffee, coffee, coffee}));
  ASSERT_EQ(Run({two, Temp(QStringLiteral("two.qbo"))}).ExitCode, 0);
  const QStringList ids = Fitids(ReadAll(Temp(QStringLiteral("two.qbo"))));
  // Must stop here on a wrong count, because the next line indexes both elements.
  ASSERT_EQ(ids.size(), 2);
  EXPECT_NE(ids[0], ids[1]);
  // The history holds two of these purchases and the file three, so 3 - 2 = 1 is left to convert.
  // Matching by content alone would drop all three.
  ASSERT_EQ(Run({QStringLiteral("--skip-converted"), three, Temp(QStringLiteral("three.qbo"))}).ExitCode, 0);
  EXPECT_EQ(Fitids(ReadAll(Temp(QStringLiteral("three.qbo")))).size(), 1);
}

// A bank that reuses references: every transaction stays, each with its
// own reference, the same on a second conversion; the repairs are named.
TEST_F(SafeImportTest, ReusedReferencesKeepEveryTransaction) {
  // Expected result by row: RENT comes first and keeps "1"; both GAS rows share one repaired
  // reference; REFUND gets another; FEE keeps its own "1-2", which a repair might otherwise have
  // picked; SNACK and TAXI get made ones. That is seven rows with six distinct references.
  const std::vector<TTxn> rows = {
      {QDate(2026, 1, 2), -10.00, QStringLiteral("RENT"), QStringLiteral("1")},
      {QDate(2026, 1, 3), -20.00, QStringLiteral("GAS"), QStringLiteral("1")},
      {QDate(2026, 1, 3), -20.00, QStringLiteral("GAS"), QStringLiteral("1")},  // the same one twice
      {QDate(2026, 1, 4), 30.00, QStringLiteral("REFUND"), QStringLiteral("1")},
      {QDate(2026, 1, 4), -5.00, QStringLiteral("FEE"), QStringLiteral("1-2")},
      {QDate(2026, 1, 5), -7.00, QStringLiteral("SNACK"), QString()},
      {QDate(2026, 1, 6), -8.00, QStringLiteral("TAXI"), QString()},
  };
  const QString in = Write(QStringLiteral("reused.ofx"), BankStatement(QStringLiteral("555"), rows));
  const QString out = Temp(QStringLiteral("reused.qbo"));
  const TRun r = Run({in, out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QStringList ids = Fitids(ReadAll(out));
  ASSERT_EQ(ids.size(), 7);
  EXPECT_EQ(ids[0], QStringLiteral("1"));
  EXPECT_EQ(ids[1], ids[2]) << "the same transaction twice stays a duplicate";
  const QSet<QString> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), 6);
  EXPECT_TRUE(distinct.contains(QStringLiteral("1-2"))) << "a real reference is never taken by a repair";
  // Three rows change, but the two GAS rows are one transaction given twice, so GAS and REFUND
  // account for the two messages.
  EXPECT_EQ(r.Err.count(QStringLiteral("Reference repaired: Account 555: reference \"1\"")), 2) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QStringLiteral("2 transaction(s) had no reference")));
  if (HaveValidator()) {
    EXPECT_EQ(Validate(out, 7), QString());
  }

  // The same input goes through a second time, now with the first conversion in the history.
  // Without --skip-converted all seven rows come out again, and with the same references.
  ASSERT_EQ(Run({in, Temp(QStringLiteral("again.qbo"))}).ExitCode, 0);
  EXPECT_EQ(Fitids(ReadAll(Temp(QStringLiteral("again.qbo")))), ids) << "repairs are stable";

  ASSERT_EQ(Run({QStringLiteral("--no-reference-repair"), in, Temp(QStringLiteral("raw.qbo"))}).ExitCode, 0);
  // Only the first five rows are compared, as they carry references from the bank to pass through
  // unchanged. The last two have none in the input.
  EXPECT_EQ(Fitids(ReadAll(Temp(QStringLiteral("raw.qbo")))).mid(0, 5),
            (QStringList{"1", "1", "1", "1", "1-2"}));
}

// Cutting by account and size: every transaction exactly once over the
// parts, each part within the size and valid on its own.
TEST_F(SafeImportTest, SplittingKeepsEveryTransactionOnce) {
  // Account a gets 600 rows, three a day over 200 days. Account b gets the 300 rows with an even
  // i, so its days hold two and one in turn. The letter in front keeps the references of the two
  // accounts apart, which the check for repeats further down needs.
  std::vector<TTxn> a, b;
  for (int i = 0; i < 600; ++i) {
    const QDate day = QDate(2025, 1, 1).addDays(i / 3);
    a.push_back({day, -1.0 - i, QStringLiteral("PAYEE A %1").arg(i), QStringLiteral("A%1").arg(i)});
    if (i % 2 == 0) b.push_back({day, 2.0 + i, QStringLiteral("PAYEE B %1").arg(i), QStringLiteral("B%1").arg(i)});
  }
  const QString fa = Write(QStringLiteral("a.ofx"), BankStatement(QStringLiteral("1111"), a));
  // The account number holds path characters on purpose. They must not lead out of the output
  // folder, and the part names are expected to carry 2222_x instead.
  const QString fb = Write(QStringLiteral("b.ofx"), BankStatement(QStringLiteral("2222/../x"), b));
  const QString out = Temp(QStringLiteral("out/split.qbo"));
  // The outputs get a folder of their own, so that listing it gives the parts and none of the
  // input files.
  QDir().mkpath(Temp(QStringLiteral("out")));
  const TRun r = Run({QStringLiteral("--split-accounts"), QStringLiteral("--max-size"), QStringLiteral("20K"),
                      QStringLiteral("--since"), QStringLiteral("2025-01-02"), fa, fb, out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  const QStringList files = QDir(Temp(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name);
  // Splitting by account alone would give two files, so more than four shows that the size limit
  // cut as well.
  ASSERT_GT(files.size(), 4);
  QStringList ids;
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    EXPECT_TRUE(f.startsWith(u"split-1111-") || f.startsWith(u"split-2222_x-")) << "names from the output";
    const QByteArray bytes = ReadAll(Temp(QStringLiteral("out/") + f));
    // K means 1000 here, so the limit for 20K is 20000 bytes and not 20480.
    EXPECT_LE(bytes.size(), 20000);
    const QStringList partIds = Fitids(bytes);
    ids += partIds;
    if (HaveValidator()) {
      EXPECT_EQ(Validate(Temp(QStringLiteral("out/") + f), static_cast<int>(partIds.size())), QString());
    }
  }
  // The first day (three of a, two of b) is before --since.
  EXPECT_EQ(ids.size(), 600 + 300 - 5);
  // Together with the total of 895 above, this shows that nothing was lost and nothing written
  // twice. Either check alone could miss a loss made up for by a repeat.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_FALSE(ids.contains(QStringLiteral("A0")));
  EXPECT_TRUE(r.Err.contains(QStringLiteral("5 transaction(s) outside the dates")));
}

// A damaged, foreign or newer history never stops a conversion: it is set
// aside with a warning, and the new one works at once.
TEST_F(SafeImportTest, ADamagedHistoryIsSetAside) {
  const QString in = Write(QStringLiteral("s.ofx"), BankStatement(QStringLiteral("42"), Days(1, 3, true)));
  // This run is there to make a real history file, which is then read as the source for the
  // damaged one.
  ASSERT_EQ(Run({in, Temp(QStringLiteral("seed.qbo"))}).ExitCode, 0);
  const QString history = HistoryFile();
  ASSERT_FALSE(history.isEmpty());
  const QByteArray good = ReadAll(history);
  // The next step keeps 100 bytes and fills up the rest, so the file has to be clearly longer than
  // that.
  ASSERT_GT(good.size(), 1024);

  // The first 100 bytes are the SQLite file header. With them intact the file still passes for a
  // database at first sight, and the damage shows only when its pages are read.
  QByteArray cut = good.left(100) + QByteArray(good.size() - 100, '\x5a');
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"not a database", QByteArray("this is no database\n").repeated(300)},
      {"pages overwritten", cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the whole folder, not just the database: side files of SQLite could otherwise be
    // applied to the damaged file, and the copy set aside in the case before would spoil the count
    // of one below.
    for (const QString& f : QDir(QFileInfo(history).path()).entryList(QDir::Files))
      QFile::remove(QFileInfo(history).dir().filePath(f));
    ASSERT_TRUE(WriteBytes(history, c.bytes));
    TRun r = Run({in, Temp(QStringLiteral("out.qbo"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("set aside"))) << r.Err.toStdString();
    EXPECT_EQ(Fitids(ReadAll(Temp(QStringLiteral("out.qbo")))).size(), 3);
    const QStringList aside = QDir(QFileInfo(history).path()).entryList({QStringLiteral("history.sqlite.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadAll(QFileInfo(history).dir().filePath(aside.first())), c.bytes) << "kept as it was";
    // The new history already knows this conversion.
    r = Run({QStringLiteral("--skip-converted"), in, Temp(QStringLiteral("none.qbo"))});
    // The conversion just made must have been recorded in the replacement history, or these three
    // rows would count as new.
    EXPECT_TRUE(r.Err.contains(QStringLiteral("3 transaction(s) were converted before"))) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains(QStringLiteral("set aside")));
  }
}

// The settings chosen for an account come back when it is loaded after a
// restart; a quiet run's own overrides win for that run only.
TEST_F(SafeImportTest, AccountMemorySurvivesARestart) {
  // Has to be in place before the default path is asked for, as that path lies below this folder.
  // The environment variable also reaches the programs started later in the test.
  TScopedEnv data("XDG_DATA_HOME", Temp(QStringLiteral("data")));
  // The program's own names, so its data folder is the one the quiet run uses.
  const QString app = QCoreApplication::applicationName(), org = QCoreApplication::organizationName();
  QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
  QCoreApplication::setOrganizationName(QStringLiteral("Corvella"));
  // A guard rather than plain calls at the end, because a failed ASSERT leaves the test early and
  // the names are shared by the whole test process.
  const auto restore = qScopeGuard([&] {
    QCoreApplication::setApplicationName(app);
    QCoreApplication::setOrganizationName(org);
  });
  const QString in = Write(QStringLiteral("m.ofx"), BankStatement(QStringLiteral("9876"), Days(1, 2, true)));
  const QString other = Write(QStringLiteral("o.ofx"), BankStatement(QStringLiteral("5555"), Days(1, 2, true)));
  const QString path = TConversionHistory::DefaultPath();
  {
    // Leaving this block closes the history and ends the session, which stands for the restart.
    // The history is declared first and so destroyed last, which keeps the pointer held by the
    // session valid.
    TConversionHistory history(path);
    TConverterSession session;
    session.AttachHistory(&history);
    // Set in this session only. The second one leaves it at its default and must still be able to
    // read what was remembered.
    session.RememberAccounts = true;
    session.LoadFileIfSupported(in);
    // Nothing has been stored for this account yet, so there is nothing to apply.
    EXPECT_FALSE(session.ApplyAccountMemory());
    session.Settings.INTUBID = QStringLiteral("10898");
    session.Settings.DefaultBankID = QStringLiteral("111000025");
    session.Settings.BranchNumber = QStringLiteral("77");
    session.Settings.DefaultCurrency = QStringLiteral("CAD");
    session.Settings.DefaultAccountType = QStringLiteral("SAVINGS");
    ASSERT_TRUE(session.Convert(Temp(QStringLiteral("m.qbo"))));
  }
  {
    TConversionHistory history(path);
    TConverterSession session;
    session.AttachHistory(&history);
    // An account that was never converted is tried first, to show that the memory goes by account
    // and not simply by the latest settings.
    session.LoadFileIfSupported(other);
    EXPECT_FALSE(session.ApplyAccountMemory()) << "another account has no memory";
    session.ClearListView();
    session.LoadFileIfSupported(in);
    ASSERT_TRUE(session.ApplyAccountMemory());
    EXPECT_EQ(session.Settings.INTUBID, QStringLiteral("10898"));
    EXPECT_EQ(session.Settings.DefaultBankID, QStringLiteral("111000025"));
    EXPECT_EQ(session.Settings.BranchNumber, QStringLiteral("77"));
    EXPECT_EQ(session.Settings.DefaultCurrency, QStringLiteral("CAD"));
    EXPECT_EQ(session.Settings.DefaultAccountType, QStringLiteral("SAVINGS"));
    session.ClearListView();
  }
  // The quiet run finds the same database through the data folder.
  TRun r = Run({QStringLiteral("--intu-bid"), QStringLiteral("4444"), in, Temp(QStringLiteral("q1.qbo"))});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // The option replaces the remembered 10898, while the bank number, for which no option was
  // given, still comes from the memory. The line end in the searched text makes the whole value
  // count, not just its beginning.
  EXPECT_TRUE(ReadAll(Temp(QStringLiteral("q1.qbo"))).contains("<INTU.BID>4444\r\n"));
  EXPECT_TRUE(ReadAll(Temp(QStringLiteral("q1.qbo"))).contains("<BANKID>111000025\r\n"));
  r = Run({in, Temp(QStringLiteral("q2.qbo"))});
  // The 4444 of the run before must not have been stored, so the value chosen in the session is
  // back.
  EXPECT_TRUE(ReadAll(Temp(QStringLiteral("q2.qbo"))).contains("<INTU.BID>10898\r\n"));
}

// A lookup's plan serves the conversion after it only while nothing it was
// made of changed: every change between two looks (or between a look and
// the conversion) is seen, and the conversion records what it wrote.
TEST_F(SafeImportTest, AChangeBetweenLookupAndConversionIsSeen) {
  // Three rows with references, one without (known by its content), in an
  // account whose bank id comes from the settings.
  std::vector<TTxn> rows = Days(1, 3, true);
  rows.push_back({QDate(2026, 1, 9), -9.5, QStringLiteral("KIOSK"), QString()});
  const QString in = Write(QStringLiteral("plan.ofx"), BankStatement(QStringLiteral("4321"), rows, QString()));
  const auto at = [](TConverterSession& s, int load) {
    for (int i = 0; i < s.RowCount(); ++i)
      if (s.Transactions()[i]->Row() == load + 1) return i;
    return -1;
  };
  const struct {
    const char* Name;
    std::function<void(TConverterSession&)> Change;
    int Found;  // of the four, after the change
  } cases[] = {
      {"nothing", [](TConverterSession&) {}, 4},
      {"sorted", [](TConverterSession& s) { s.SortRows(int(TViewCaption::Amount), true); }, 4},
      {"unchecked", [&](TConverterSession& s) { s.SetChecked(at(s, 0), false); }, 4},
      {"reference", [&](TConverterSession& s) { s.Transactions()[at(s, 1)]->SetReference(QStringLiteral("NEW")); }, 3},
      {"sign", [&](TConverterSession& s) { s.FlipSign(at(s, 2)); }, 3},
      {"date", [&](TConverterSession& s) { s.Transactions()[at(s, 3)]->SetDate(DateTime::EncodeDate(2026, 1, 10)); }, 3},
      {"payee", [&](TConverterSession& s) { s.Transactions()[at(s, 3)]->SetPayee(QStringLiteral("STAND")); }, 3},
      {"amount", [&](TConverterSession& s) { s.Transactions()[at(s, 0)]->SetAmount(-100); }, 3},
      {"account", [&](TConverterSession& s) { s.Transactions()[0]->Account()->SetTargetAccountID(QStringLiteral("77")); }, 0},
      {"bank id setting", [](TConverterSession& s) { s.Settings.DefaultBankID = QStringLiteral("111000025"); }, 0},
      // The row without a reference is there twice now: a second equal
      // purchase of its day, never converted.
      {"rows", [&](TConverterSession& s) { s.LoadFileIfSupported(in); }, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Temp(QStringLiteral("plan-%1.sqlite").arg(QLatin1StringView(c.Name)));
    QFile::remove(file);
    TConversionHistory history(file);
    {
      TConverterSession first;
      first.AttachHistory(&history);
      first.LoadFileIfSupported(in);
      ASSERT_EQ(first.MarkConvertedRows(), 0);
      ASSERT_TRUE(first.Convert(Temp(QStringLiteral("first.qbo"))));
      ASSERT_EQ(history.Count(), 4);
    }
    // A look, the change, a look again.
    {
      TConverterSession again;
      again.AttachHistory(&history);
      again.Settings.SkipConverted = false;
      again.LoadFileIfSupported(in);
      EXPECT_EQ(again.MarkConvertedRows(), 4);
      c.Change(again);
      EXPECT_EQ(again.MarkConvertedRows(), c.Found);
      EXPECT_EQ(again.ConvertedBefore().Count, c.Found - (std::string_view(c.Name) == "unchecked" ? 1 : 0));
    }
    // A look, the change, the conversion: it records the changed rows.
    {
      TConverterSession again;
      again.AttachHistory(&history);
      again.Settings.SkipConverted = false;
      again.LoadFileIfSupported(in);
      EXPECT_EQ(again.MarkConvertedRows(), 4);
      c.Change(again);
      ASSERT_TRUE(again.Convert(Temp(QStringLiteral("again.qbo"))));
      const QStringList written = Fitids(ReadAll(Temp(QStringLiteral("again.qbo"))));
      if (std::string_view(c.Name) == "reference") {
        EXPECT_TRUE(written.contains(QStringLiteral("NEW")));
      }
      const int unchecked = std::string_view(c.Name) == "unchecked" ? 1 : 0;
      EXPECT_EQ(written.size(), again.RowCount() - unchecked);
      EXPECT_EQ(history.Count(), 4 + again.RowCount() - c.Found);
    }
  }
}

// Rows written earlier in this session count as converted before, with
// the last file each went into, history or not, however often converted.
TEST_F(SafeImportTest, RowsWrittenInThisSessionAreConvertedBefore) {
  const QString in = Write(QStringLiteral("session.ofx"), BankStatement(QStringLiteral("2468"), Days(1, 3, true)));
  TConverterSession session;
  session.LoadFileIfSupported(in);
  EXPECT_EQ(session.ConvertedBefore().Count, 0);
  for (int round = 1; round <= 4; ++round) {
    const QString out = Temp(QStringLiteral("session-%1.qbo").arg(round));
    if (round == 3) session.SetChecked(0, false);
    ASSERT_TRUE(session.Convert(out));
    session.SetAllChecked(true);
    const TConverterSession::TConvertedBefore before = session.ConvertedBefore();
    EXPECT_EQ(before.Count, 3) << round;
    // The example is the first row's file: the third file went without it.
    EXPECT_EQ(before.Example, round == 3 ? Temp(QStringLiteral("session-2.qbo")) : out) << round;
  }
  // The other rows went into every file.
  session.SetChecked(0, false);
  EXPECT_EQ(session.ConvertedBefore().Count, 2);
  EXPECT_EQ(session.ConvertedBefore().Example, Temp(QStringLiteral("session-4.qbo")));
}

TEST(OutputSplitter, SizesAndNames) {
  // K and M are powers of ten, in either letter case and with an optional B or space. The result 0
  // means refused: 5000 is accepted but 1K is not, so sizes that are too small are refused along
  // with negative and unreadable ones.
  const struct {
    const char* text;
    qint64 bytes;
  } sizes[] = {{"350K", 350000}, {"350k", 350000}, {"350KB", 350000}, {"2M", 2000000}, {"5000", 5000},
               {"1K", 0},        {"-3K", 0},       {"K", 0},          {"big", 0},       {"350 K", 350000}};
  for (const auto& c : sizes) EXPECT_EQ(OutputSplitter::ParseSize(QLatin1String(c.text)), c.bytes) << c.text;

  using OutputSplitter::PartFileName;
  // With no account and a single part the name stays as given. The number is added only when there
  // is more than one part.
  EXPECT_EQ(PartFileName(QStringLiteral("/t/out.qbo"), QString(), 1, 1), QStringLiteral("/t/out.qbo"));
  EXPECT_EQ(PartFileName(QStringLiteral("/t/out.qbo"), QString(), 2, 3), QStringLiteral("/t/out-2.qbo"));
  EXPECT_EQ(PartFileName(QStringLiteral("/t/out.qbo"), QStringLiteral("12 34"), 1, 1), QStringLiteral("/t/out-12_34.qbo"));
  // The leading dots and slashes go and the inner slash becomes an underscore, so the account
  // can't change the folder. The account comes before the part number.
  EXPECT_EQ(PartFileName(QStringLiteral("/t/out.qbo"), QStringLiteral("../../etc/x"), 3, 4),
            QStringLiteral("/t/out-etc_x-3.qbo"));
  // Nothing usable is left of this account, so a fixed word takes its place.
  EXPECT_EQ(PartFileName(QStringLiteral("out.qbo"), QStringLiteral("/"), 1, 1), QStringLiteral("out-account.qbo"));
}

TEST(OutputSplitter, KeepsDaysTogetherAndEveryRowOnce) {
  // Days 3, 1, 2 (out of order), four rows of 100 bytes each day.
  std::vector<OutputSplitter::TSizedRow> rows;
  for (int day : {3, 1, 2})
    for (int k = 0; k < 4; ++k) rows.push_back({day, 0, 100});
  // The four rows of a day take 400 bytes and fit into 700, while two days take 800 and don't.
  // Hence three parts of one day each. The parts hold indexes into rows, not the rows themselves.
  const auto parts = OutputSplitter::SplitBySize(rows, 50, {50}, 700);
  ASSERT_EQ(parts.size(), 3u);
  for (const auto& p : parts) {
    ASSERT_EQ(p.size(), 4u) << "a day fits and stays whole";
    for (int i : p) EXPECT_EQ(rows[i].Day, rows[p.front()].Day);
  }
  // Day 3 was put in first, so this shows that the parts come in order of the day and not of the
  // input.
  EXPECT_EQ(rows[parts[0].front()].Day, 1);
  // A day larger than a part is cut between its rows; a row too large
  // goes alone.
  const auto tight = OutputSplitter::SplitBySize(rows, 50, {50}, 250);
  // Two rows alone are 200 bytes and would fit into 250. Twelve parts show that the two 50s count
  // towards each part: 200 with one row, 300 with two.
  ASSERT_EQ(tight.size(), 12u);
  // The row of 5000 bytes can't fit into any part. It is still given out, and the small row of the
  // same day goes into a part of its own.
  const auto huge = OutputSplitter::SplitBySize({{1, 0, 5000}, {1, 0, 10}}, 50, {50}, 250);
  ASSERT_EQ(huge.size(), 2u);
}

}  // namespace
