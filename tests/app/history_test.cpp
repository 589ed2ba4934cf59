// The conversion history's keys and its layouts: a transaction is known by
// the same key in every version, and a history written by an earlier
// layout still knows what it recorded.

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>

#include "BankStatements.h"
#include "TestSupport.h"
#include "session/ConversionHistory.h"
#include "session/ConverterSession.h"
#include "session/ReferenceRepair.h"

namespace {

using TEntry = TConversionHistory::TEntry;

// The values its authors publish for the key 00..0f and the messages
// 00..(n-1).
TEST(ConversionHistoryKeys, SipHashGivesItsPublishedValues) {
  const quint64 k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  QByteArray message;
  for (int i = 0; i < 15; ++i) message.append(static_cast<char>(i));
  EXPECT_EQ(TConversionHistory::SipHash24(QByteArrayView(), k0, k1), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(TConversionHistory::SipHash24(message, k0, k1), 0xa129ca6149be45e5ULL);
}

// The key is the hash of the account and of Identity's very text, however
// it is made: a history recorded as texts becomes the same keys. A '%' in
// a text is read by Identity's formatting, and the key follows it.
TEST(ConversionHistoryKeys, TheKeyIsTheHashOfAccountAndIdentityText) {
  const TEntry entries[] = {
      {QStringLiteral("acct"), QStringLiteral("FIT1"), QStringLiteral("FIT1"), false, 46000, -52500,
       QStringLiteral("SHOP"), 0},
      {QStringLiteral("acct"), QStringLiteral("A%1B"), QStringLiteral("A%1B"), false, 46000, 1, QStringLiteral("SHOP"),
       0},
      {QStringLiteral("acct"), QStringLiteral("%2"), QString(), false, 46000, 7, QString(), 0},
      {QString(), QString(), QStringLiteral("R1"), true, 46001, 0, QStringLiteral("Café «Nord»"), 3},
      {QStringLiteral("acct"), QString(), QStringLiteral("R2"), true, -1, -99, QStringLiteral("50%1 OFF %"), 1},
      {QStringLiteral("id:\x1f/9"), QStringLiteral("\x1f"), QStringLiteral("x"), false, 0, 123456789012LL, QString(),
       0},
      // Texts too long to be put together in place.
      {QStringLiteral("acct"), QString(150, u'F'), QString(), false, 1, -1, QString(), 0},
      {QStringLiteral("acct"), QString(), QString(), true, 46002, 42, QString(300, u'P'), 2},
  };
  for (const TEntry& e : entries) {
    SCOPED_TRACE(TConversionHistory::Identity(e).toStdString());
    const TConversionHistory::TKey key = TConversionHistory::KeyOf(e);
    EXPECT_EQ(key.Hash, TConversionHistory::HashOf(e.Account, TConversionHistory::Identity(e)));
    EXPECT_EQ(key.Amount, e.Amount);
  }
  // Keyed together, rows of one account share its worked-out part; accounts
  // of every length (the bytes of a key do not end on a block's edge) and
  // accounts coming back after another keep their own keys.
  std::vector<TEntry> batch;
  for (const QString& account : {QStringLiteral("acct"), QStringLiteral("BANKACCTFROM|021000021|1234567|CHECKING"),
                                 QStringLiteral("acct"), QStringLiteral("a"), QStringLiteral("abcdefgh")})
    for (TEntry e : entries) {
      e.Account = account;
      batch.push_back(e);
      batch.push_back(e);
    }
  const std::vector<TConversionHistory::TKey> keys = TConversionHistory::KeysOf(batch);
  ASSERT_EQ(keys.size(), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(keys[i].Hash, TConversionHistory::HashOf(batch[i].Account, TConversionHistory::Identity(batch[i])))
        << "entry " << i;
    EXPECT_EQ(keys[i].Amount, batch[i].Amount);
  }
  // A load large enough to be keyed in pieces gives the same keys.
  std::vector<TEntry> large;
  for (int copy = 0; large.size() < 80001; ++copy)
    for (TEntry e : batch) {
      e.Occurrence = copy;
      large.push_back(e);
    }
  const std::vector<TConversionHistory::TKey> largeKeys = TConversionHistory::KeysOf(large);
  ASSERT_EQ(largeKeys.size(), large.size());
  size_t wrong = 0;
  for (size_t i = 0; i < large.size(); ++i)
    if (largeKeys[i].Hash != TConversionHistory::KeyOf(large[i]).Hash || largeKeys[i].Amount != large[i].Amount)
      ++wrong;
  EXPECT_EQ(wrong, 0u);
}

// What is not part of a transaction's identity does not change its key;
// every part that is does.
// A reference made for a row without one is the hash of the UTF-8 of its
// account and content texts, as earlier versions made it (so earlier files
// and histories still match): plain and accented texts, characters beyond
// the first plane, and surrogates without a partner alike.
TEST(ReferencePlan, AMadeReferenceIsTheHashOfTheAccountAndContentText) {
  auto* A = new TParsedAccount(QStringLiteral("plan.qif"));
  A->SetAccountID(QStringLiteral("5678"));
  const struct {
    QString Payee, Memo, CheckNum;
  } texts[] = {
      {QStringLiteral("SHOP"), QString(), QString()},
      {QStringLiteral("Café «Nord»"), QStringLiteral("Ünïcödé"), QStringLiteral("12")},
      {QStringLiteral("€ and ✓"), QString(), QString()},
      {QStringLiteral("Smile \U0001F600 end"), QStringLiteral("\U00010348"), QString()},
      {QString(QChar(0xD800)) + QStringLiteral("lone high"), QString(), QString()},
      {QStringLiteral("lone low") + QChar(0xDC00), QStringLiteral("m"), QString()},
      {QStringLiteral("50% OFF %1"), QStringLiteral("%2"), QStringLiteral("%3")},
  };
  // The few rows alone, and among enough rows without references that
  // their hashes are worked out on several threads.
  for (const qsizetype count : {qsizetype(std::size(texts)), qsizetype(9000)}) {
    SCOPED_TRACE(count);
    QList<TParsedTransaction*> rows;
    for (qsizetype i = 0; i < count; ++i) {
      const auto& t = texts[i % qsizetype(std::size(texts))];
      auto* T = new TParsedTransaction(A);
      T->SetDate(46000.75 + rows.size());
      T->SetAmount(-1.5 - rows.size());
      T->SetPayee(t.Payee);
      T->SetMemo(t.Memo);
      T->SetCheckNum(t.CheckNum);
      rows << T;
    }
    const TReferencePlan plan = PlanReferences(rows, true);
    ASSERT_EQ(plan.Size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const TParsedTransaction* T = rows[i];
      SCOPED_TRACE(T->Payee().toStdString());
      const QString content = QString::number(static_cast<qint64>(std::floor(T->Date()))) + u'|' +
                              QString::number(std::llround(T->Amount() * 10000.0)) + u'|' + T->Payee() + u'|' +
                              T->Memo() + u'|' + T->CheckNum();
      uint32_t h = 2166136261u;
      for (const char c : (OutputAccountKey(A) + u'|' + content).toUtf8()) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
      }
      ASSERT_EQ(plan.Reference(i, T), u'R' + QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0')).toUpper());
      ASSERT_TRUE(plan.Generated(i));
    }
    for (TParsedTransaction* T : rows) delete T;
  }
  delete A;
}

// A statement large enough to be walked by several threads is planned as
// one walk would plan it: rows of accounts that come and go, two accounts
// the output names alike, rows without a reference, references another
// transaction of the account has too, and split rows. A visitor that takes
// rows in any order is told of every row once, with its account's key.
TEST(ReferencePlan, AStatementWalkedInPiecesIsPlannedAsInOneWalk) {
  std::vector<std::unique_ptr<TParsedAccount>> accounts;
  for (const char* id : {"1111", "2222", "1111", "3333"}) {
    accounts.push_back(std::make_unique<TParsedAccount>(QStringLiteral("pieces.ofx")));
    accounts.back()->SetAccountID(QString::fromLatin1(id));
  }
  QList<TParsedTransaction*> rows;
  for (int i = 0; i < 70000; ++i) {
    // Runs of a few hundred rows per account, the last account only in the
    // second half.
    const int run = i / 700;
    TParsedAccount* A = accounts[static_cast<size_t>(i < 35000 ? run % 3 : 1 + run % 3)].get();
    auto* T = new TParsedTransaction(A);
    T->SetDate(46000.5 + i / 50);
    T->SetAmount(-1.25 - i % 97);
    T->SetPayee(QStringLiteral("SHOP %1").arg(i % 13));
    if (i % 11 != 0) T->SetReference(QStringLiteral("FIT%1").arg(i % 5 == 0 ? i % 1000 : i));
    if (i % 501 == 0) T->SetSplitParent(true);
    rows << T;
  }
  struct TOrdered final : TPlanRowVisitor {
    void Row(qsizetype, const TParsedTransaction*, const QString&) override {}
  } ordered;
  struct TAnyOrder final : TPlanRowVisitor {
    explicit TAnyOrder(qsizetype n) : Keys(static_cast<size_t>(n)), Told(static_cast<size_t>(n), 0) {}
    bool RowsInAnyOrder() const override { return true; }
    void Row(qsizetype i, const TParsedTransaction*, const QString& accountKey) override {
      Keys[static_cast<size_t>(i)] = accountKey;
      ++Told[static_cast<size_t>(i)];
    }
    std::vector<QString> Keys;
    std::vector<int> Told;
  } anyOrder(rows.size());
  for (const bool repair : {true, false}) {
    SCOPED_TRACE(repair);
    const TReferencePlan one = PlanReferences(rows, repair, false, &ordered);
    const TReferencePlan pieces = PlanReferences(rows, repair, false, &anyOrder);
    EXPECT_EQ(pieces.AccountKeys, one.AccountKeys);
    EXPECT_EQ(one.AccountKeys.size(), 3);
    EXPECT_EQ(pieces.AccountOf, one.AccountOf);
    EXPECT_EQ(pieces.Flags, one.Flags);
    EXPECT_EQ(pieces.Changed, one.Changed);
    EXPECT_EQ(pieces.SplitRows, one.SplitRows);
    EXPECT_EQ(pieces.ByContent, one.ByContent);
    ASSERT_EQ(pieces.Repairs.size(), one.Repairs.size());
    for (qsizetype k = 0; k < one.Repairs.size(); ++k) EXPECT_EQ(pieces.Repairs[k].English(), one.Repairs[k].English());
    EXPECT_FALSE(one.Changed.empty() && repair);
    size_t wrong = 0;
    for (qsizetype i = 0; i < rows.size(); ++i)
      if (anyOrder.Told[static_cast<size_t>(i)] != 1 || anyOrder.Keys[static_cast<size_t>(i)] != one.Account(i)) ++wrong;
    EXPECT_EQ(wrong, 0u);
    std::fill(anyOrder.Told.begin(), anyOrder.Told.end(), 0);
  }
  for (TParsedTransaction* T : rows) delete T;
}

// Rows without an account (each piece of the walk begins with some) are
// one account of their own, walked in pieces as in one walk.
TEST(ReferencePlan, RowsWithoutAnAccountArePlannedInPiecesAsInOneWalk) {
  TParsedAccount account(QStringLiteral("pieces.ofx"));
  account.SetAccountID(QStringLiteral("1111"));
  QList<TParsedTransaction*> rows;
  for (int i = 0; i < 40000; ++i) {
    // Runs of a thousand rows, every other one without an account.
    auto* T = (i / 1000) % 2 == 0 ? new TParsedTransaction() : new TParsedTransaction(&account);
    T->SetDate(46000.5 + i / 50);
    T->SetAmount(-1.25 - i % 97);
    T->SetReference(QStringLiteral("FIT%1").arg(i));
    rows << T;
  }
  struct TOrdered final : TPlanRowVisitor {
    void Row(qsizetype, const TParsedTransaction*, const QString&) override {}
  } ordered;
  struct TAnyOrder final : TPlanRowVisitor {
    bool RowsInAnyOrder() const override { return true; }
    void Row(qsizetype, const TParsedTransaction*, const QString&) override {}
  } anyOrder;
  const TReferencePlan one = PlanReferences(rows, true, false, &ordered);
  const TReferencePlan pieces = PlanReferences(rows, true, false, &anyOrder);
  EXPECT_EQ(one.AccountKeys.size(), 2);
  EXPECT_EQ(pieces.AccountKeys, one.AccountKeys);
  EXPECT_EQ(pieces.AccountOf, one.AccountOf);
  for (TParsedTransaction* T : rows) delete T;
}

TEST(ConversionHistoryKeys, EqualIdentitiesShareAKeyAndDifferentOnesDoNot) {
  const TEntry base{QStringLiteral("acct"),
                    QStringLiteral("FIT1"),
                    QStringLiteral("FIT1"),
                    false,
                    46000,
                    -500,
                    QStringLiteral("SHOP"),
                    0};
  const quint64 h = TConversionHistory::KeyOf(base).Hash;
  TEntry same = base;
  same.WrittenReference = QStringLiteral("OTHER");
  same.Day = 46010;
  same.Payee = QStringLiteral("ELSEWHERE");
  same.Occurrence = 4;
  EXPECT_EQ(TConversionHistory::KeyOf(same).Hash, h);

  const TEntry content{QStringLiteral("acct"), QString(), QStringLiteral("R1"), true, 46000, -500,
                       QStringLiteral("SHOP"), 0};
  std::vector<TEntry> different{base, content};
  const auto vary = [&](const TEntry& from, auto change) {
    TEntry e = from;
    change(e);
    different.push_back(e);
  };
  vary(base, [](TEntry& e) { e.Account = QStringLiteral("acct2"); });
  vary(base, [](TEntry& e) { e.Reference = QStringLiteral("FIT2"); });
  vary(base, [](TEntry& e) { e.Amount = 500; });
  vary(content, [](TEntry& e) { e.Day = 46001; });
  vary(content, [](TEntry& e) { e.Amount = -501; });
  vary(content, [](TEntry& e) { e.Payee = QStringLiteral("SHOP "); });
  vary(content, [](TEntry& e) { e.Occurrence = 1; });
  // The account and the identity are not run together.
  different.push_back({QStringLiteral("acc"), QStringLiteral("tFIT1"), QString(), false, 0, -500, QString(), 0});
  QSet<quint64> hashes;
  for (const TEntry& e : different) hashes.insert(TConversionHistory::KeyOf(e).Hash);
  EXPECT_EQ(hashes.size(), static_cast<qsizetype>(different.size()));
  // Stored keys outlive the program: the hash of a given entry never changes.
  EXPECT_EQ(h, 13885106033275419456ULL);
}

class HistoryLayoutTest : public QuillonTest {
 protected:
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
  }
  // Runs statements on the file as another program would.
  void Sql(const QString& file, const QStringList& statements) {
    const QString name = QStringLiteral("layout-%1").arg(++connections);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setDatabaseName(file);
      ASSERT_TRUE(db.open());
      for (const QString& s : statements) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(s)) << s.toStdString();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
  QVariant Value(const QString& file, const QString& query) {
    const QString name = QStringLiteral("layout-%1").arg(++connections);
    QVariant v;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setDatabaseName(file);
      if (db.open()) {
        QSqlQuery q(db);
        if (q.exec(query) && q.next()) v = q.value(0);
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return v;
  }

  QTemporaryDir dir;
  int connections = 0;
};

QByteArray Statement(const std::vector<std::pair<QString, double>>& rows) {
  QString s = QStringLiteral(
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0"
      "<SEVERITY>INFO</STATUS><DTSERVER>20260201<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS>"
      "<TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>021000021"
      "<ACCTID>5150<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n");
  int day = 1;
  for (const auto& [reference, amount] : rows) {
    s += QStringLiteral("<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>202601%1<TRNAMT>%2")
             .arg(day, 2, 10, QLatin1Char('0'))
             .arg(amount, 0, 'f', 2);
    if (!reference.isEmpty()) s += QStringLiteral("<FITID>") + reference;
    s += QStringLiteral("<NAME>SHOP %1</STMTTRN>\r\n").arg(day++);
  }
  s += QStringLiteral(
      "</BANKTRANLIST><LEDGERBAL><BALAMT>100.00<DTASOF>20260201</LEDGERBAL></STMTRS></STMTTRNRS>"
      "</BANKMSGSRSV1></OFX>\r\n");
  return s.toLatin1();
}

// A history of the earlier layout, made with that layout's own SQL and
// texts, still knows its transactions: a load marks them converted before,
// the file is brought up to date once, and its old table stays as it was.
// Marked as of a newer version, the same file is read as it is and left
// alone.
TEST_F(HistoryLayoutTest, ALayoutTwoHistoryStillKnowsItsTransactions) {
  for (const int version : {2, 99}) {
    SCOPED_TRACE(version);
    const QString input = Write(QStringLiteral("jan.ofx"), Statement({{QStringLiteral("J1"), -10.0},
                                                                      {QStringLiteral("J%1"), -20.5},
                                                                      {QString(), -3.25},
                                                                      {QStringLiteral("J4"), 40.0}}));
    const QString path = dir.filePath(QStringLiteral("history-%1.sqlite").arg(version));

    TConverterSession session;
    session.KeepRawText = false;
    ASSERT_EQ(session.LoadFileIfSupported(input).Status, TConverterSession::TLoadStatus::Loaded);
    ASSERT_EQ(session.RowCount(), 4);
    // What the earlier layout recorded for the first three rows, as it
    // recorded it: the output account and the identity text.
    session.ApplyWriterSettings();
    QStringList inserts;
    for (int r = 0; r < 3; ++r) {
      const TParsedTransaction* T = session.Transactions()[r];
      const TEntry e{OutputAccountKey(T->Account()),
                     T->Reference(),
                     T->Reference(),
                     T->Reference().isEmpty(),
                     static_cast<qint64>(std::floor(T->Date())),
                     TConversionHistory::AmountKey(T->Amount()),
                     T->Payee(),
                     0};
      // Joined, not formatted: the second identity holds a '%2' of its own.
      inserts << QStringLiteral("INSERT INTO recorded VALUES ('") + e.Account + QStringLiteral("', '") +
                     TConversionHistory::Identity(e) + QStringLiteral("', 'W") + QString::number(r) +
                     QStringLiteral("', 1)");
    }
    Sql(path, QStringList{
                  QStringLiteral("CREATE TABLE conversions (id INTEGER PRIMARY KEY, output TEXT NOT NULL, "
                                 "written_at TEXT NOT NULL)"),
                  QStringLiteral("CREATE TABLE recorded (account TEXT NOT NULL, identity TEXT NOT NULL, "
                                 "written_reference TEXT NOT NULL, conversion INTEGER NOT NULL, "
                                 "PRIMARY KEY (account, identity)) WITHOUT ROWID"),
                  QStringLiteral("CREATE TABLE accounts (account TEXT PRIMARY KEY, intubid TEXT, account_type TEXT, "
                                 "account_number TEXT, bank_id TEXT, branch_id TEXT, currency TEXT, updated_at TEXT)"),
                  QStringLiteral("INSERT INTO conversions VALUES (1, '/old/jan.qbo', '2026-01-31T10:00:00Z')"),
                  QStringLiteral("PRAGMA user_version = %1").arg(version),
              } + inserts);

    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "brought up to date" : "opened again");
      TConversionHistory history(path);
      EXPECT_EQ(history.IsWritable(), version == 2);
      const QStringList warnings = EnglishLines(history.TakeWarnings());
      if (version == 2)
        EXPECT_EQ(warnings, QStringList());
      else
        EXPECT_TRUE(warnings.join(u' ').contains(QStringLiteral("newer version"))) << warnings.join(u' ').toStdString();
      session.AttachHistory(&history);
      EXPECT_EQ(session.MarkConvertedRows(), 3);
      for (int r = 0; r < 4; ++r) {
        const TConverterSession::TConvertedMark* mark = session.ConvertedMark(session.Transactions()[r]);
        ASSERT_EQ(mark != nullptr, r < 3) << r;
        if (!mark) continue;
        EXPECT_EQ(mark->OutputFile, QStringLiteral("/old/jan.qbo"));
        EXPECT_EQ(mark->When, QDateTime(QDate(2026, 1, 31), QTime(10, 0), Qt::UTC));
      }
      EXPECT_EQ(history.Count(), 3);
      session.AttachHistory(nullptr);
    }
    EXPECT_EQ(Value(path, QStringLiteral("PRAGMA user_version")).toInt(), version == 2 ? 3 : 99);
    EXPECT_EQ(Value(path, QStringLiteral("SELECT count(*) FROM recorded")).toInt(), 3) << "the old table is kept";
    EXPECT_EQ(Value(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'converted'")).toInt(),
              version == 2 ? 1 : 0);
  }
}

// Recording what is recorded already adds nothing, not even the file.
TEST_F(HistoryLayoutTest, RecordingTheSameTransactionsAgainAddsNothing) {
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  std::vector<TEntry> entries;
  for (int i = 0; i < 50; ++i)
    entries.push_back({QStringLiteral("acct"), QStringLiteral("F%1").arg(i), QStringLiteral("F%1").arg(i), i % 5 == 0,
                       46000 + i, -100 * i, QStringLiteral("SHOP"), 0});
  const QDateTime when(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
  {
    TConversionHistory history(path);
    EXPECT_FALSE(history.MayKnowTransactions()) << "a new history knows nothing";
    ASSERT_TRUE(history.Record(entries, dir.filePath(QStringLiteral("a.qbo")), when));
    EXPECT_TRUE(history.MayKnowTransactions());
    ASSERT_TRUE(history.Record(entries, dir.filePath(QStringLiteral("b.qbo")), when));
    EXPECT_EQ(history.Count(), 50);
    entries.push_back({QStringLiteral("acct"), QStringLiteral("NEW"), QString(), false, 0, 1, QString(), 0});
    ASSERT_TRUE(history.Record(entries, dir.filePath(QStringLiteral("c.qbo")), when));
    EXPECT_EQ(history.Count(), 51);
    const std::vector<TConversionHistory::TMatch> found = history.Lookup(entries);
    EXPECT_EQ(found.front().OutputFile, dir.filePath(QStringLiteral("a.qbo")));
    EXPECT_EQ(found.back().OutputFile, dir.filePath(QStringLiteral("c.qbo")));
  }
  EXPECT_EQ(Value(path, QStringLiteral("SELECT group_concat(output, ' ') FROM conversions")).toString(),
            dir.filePath(QStringLiteral("a.qbo")) + u' ' + dir.filePath(QStringLiteral("c.qbo")));
}

// A key equal to a recorded one but of another amount is not the recorded
// transaction.
// A load large enough to be ordered by its keys' digits is recorded and
// found as a small one is: every row recorded once, every recorded row
// found whatever the order asked in, none of the others; a history about
// as large as the load is read whole, a much larger one asked for keys.
TEST_F(HistoryLayoutTest, ALargeLoadIsRecordedAndFoundRowForRow) {
  const QString path = dir.filePath(QStringLiteral("large.sqlite"));
  const auto entry = [](int i) {
    return TEntry{QStringLiteral("acct%1").arg(i % 3), QStringLiteral("FIT%1").arg(i), QString(), i % 5 == 0,
                  45000 + i / 40, -(i % 977) - 1, QStringLiteral("P%1").arg(i % 31), 0};
  };
  std::vector<TEntry> recorded, asked;
  for (int i = 0; i < 30000; ++i) recorded.push_back(entry(i));
  TConversionHistory history(path);
  ASSERT_TRUE(history.Record(recorded, dir.filePath(QStringLiteral("large.qbo")), QDateTime::currentDateTime()));
  EXPECT_EQ(history.Count(), 30000);
  const struct {
    int Step, Extra;
  } loads[] = {{10, 1500}, {2, 200000}};
  for (const auto& load : loads) {
    SCOPED_TRACE(load.Extra);
    asked.clear();
    // Backwards, then rows never recorded.
    for (int i = 29999; i >= 0; i -= load.Step) asked.push_back(entry(i));
    const size_t known = asked.size();
    for (int i = 0; i < load.Extra; ++i) asked.push_back(entry(1000000 + i));
    const std::vector<TConversionHistory::TMatch> matches = history.Lookup(asked);
    ASSERT_EQ(matches.size(), asked.size());
    size_t wrong = 0;
    for (size_t k = 0; k < matches.size(); ++k)
      if (matches[k].Found != (k < known)) ++wrong;
    EXPECT_EQ(wrong, 0u);
  }
  // Recording them again adds none.
  ASSERT_TRUE(history.Record(recorded, dir.filePath(QStringLiteral("again.qbo")), QDateTime::currentDateTime()));
  EXPECT_EQ(history.Count(), 30000);
}

// A large conversion records each of its rows as a lookup knows it: a
// statement whose every row has a reference of its own, and the same with
// a reference that another transaction of the account has too (that row
// then known by its content), each converted once into a new history, are
// found converted row for row afterwards, in one recorded file.
TEST_F(HistoryLayoutTest, ALargeConversionRecordsEveryRowAsALookupKnowsIt) {
  for (const bool repeated : {false, true}) {
    SCOPED_TRACE(repeated);
    std::vector<TTxn> rows;
    for (int i = 0; i < 12000; ++i)
      rows.push_back({QDate(2025, 1, 1).addDays(i / 40), -1.0 - i % 500, QStringLiteral("SHOP %1").arg(i % 37),
                      QStringLiteral("F%1").arg(i)});
    if (repeated) rows[7000].Reference = rows[10].Reference;
    const QString input = Write(QStringLiteral("large-%1.ofx").arg(repeated), BankStatement(QStringLiteral("4455"), rows));
    const QString path = dir.filePath(QStringLiteral("large-%1.sqlite").arg(repeated));
    TConverterSession session;
    session.KeepRawText = false;
    ASSERT_EQ(session.LoadFileIfSupported(input).Status, TConverterSession::TLoadStatus::Loaded);
    ASSERT_EQ(session.RowCount(), 12000);
    TConversionHistory history(path);
    session.AttachHistory(&history);
    TMessage error;
    ASSERT_TRUE(session.Convert(dir.filePath(QStringLiteral("large-%1.qbo").arg(repeated)), &error))
        << error.English().toStdString();
    EXPECT_EQ(session.LastConversion().Repairs.isEmpty(), !repeated);
    EXPECT_EQ(history.Count(), 12000);
    session.MarkConverted = true;
    EXPECT_EQ(session.MarkConvertedRows(), 12000);
    session.AttachHistory(nullptr);
    EXPECT_EQ(Value(path, QStringLiteral("SELECT count(*) FROM conversions")).toInt(), 1);
  }
}

TEST_F(HistoryLayoutTest, ALookupMatchesTheAmountAsWellAsTheKey) {
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const TEntry e{QStringLiteral("acct"),
                 QStringLiteral("F1"),
                 QStringLiteral("F1"),
                 false,
                 46000,
                 -500,
                 QStringLiteral("SHOP"),
                 0};
  {
    TConversionHistory history(path);
    ASSERT_TRUE(
        history.Record(std::vector<TEntry>{e}, dir.filePath(QStringLiteral("a.qbo")), QDateTime::currentDateTime()));
    EXPECT_TRUE(history.Lookup({e}).front().Found);
  }
  // As if another transaction's key had come out equal.
  Sql(path, {QStringLiteral("UPDATE converted SET amount = amount + 1")});
  TConversionHistory history(path);
  EXPECT_FALSE(history.Lookup({e}).front().Found);
}

}  // namespace
