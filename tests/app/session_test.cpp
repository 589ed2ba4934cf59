#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "session/ConverterSession.h"
#include "TestSupport.h"
#include "readers/OFXParser.h"
#include "writers/ParsedTransactionView.h"

namespace {

class SessionTest : public QuillonTest {
 protected:
  // The session's rows go before the accounts that own them.
  void TearDown() override {
    session.ClearListView();
    QuillonTest::TearDown();
  }

  // A transaction of the given account, handed to the session as a reader would.
  TParsedTransaction* Add(TParsedAccount* A, double amount, const QString& payee) {
    auto* T = new TParsedTransaction(A);
    T->SetDate(DateTime::EncodeDate(2025, 12, 1 + static_cast<int>(session.Transactions().size())));
    T->SetAmount(amount);
    T->SetPayee(payee);
    session.AddTransactionCallback(T);
    return T;
  }

  TParsedAccount* Account(uint8_t kind, const QString& id, const QString& rawType = QString()) {
    auto* A = new TParsedAccount(QStringLiteral("test.ofx"));
    A->SetAccountType(kind);
    A->SetAccountID(id);
    A->SetAccountRawType(rawType);
    return A;
  }

  // The aggregate lines of a document, to compare its structure.
  static QStringList Aggregates(const QStringList& lines) {
    static const QStringList kWanted = {
        QStringLiteral("<BANKMSGSRSV1>"),   QStringLiteral("</BANKMSGSRSV1>"),  QStringLiteral("<CREDITCARDMSGSRSV1>"),
        QStringLiteral("</CREDITCARDMSGSRSV1>"), QStringLiteral("<INVSTMTMSGSRSV1>"), QStringLiteral("</INVSTMTMSGSRSV1>"),
        QStringLiteral("<STMTRS>"),         QStringLiteral("<CCSTMTRS>"),       QStringLiteral("<INVSTMTRS>"),
        QStringLiteral("<SECLISTMSGSRSV1>")};
    QStringList out;
    for (const QString& line : lines) {
      if (kWanted.contains(line)) out << line;
      if (line.startsWith(u"<ACCTID>")) out << line;
    }
    return out;
  }

  TConverterSession session;
};

TEST_F(SessionTest, BankingGroupComesFirstWhateverTheRowOrder) {
  TParsedAccount* card = Account(AccountKind::CreditCard, QStringLiteral("4111"));
  TParsedAccount* checking = Account(AccountKind::Bank, QStringLiteral("123456"));
  Add(card, -10, QStringLiteral("A"));
  Add(checking, 20, QStringLiteral("B"));
  Add(card, -5, QStringLiteral("C"));
  session.UpdateTransactionsView();
  EXPECT_EQ(Aggregates(session.BuildOFXDocument()),
            (QStringList{"<BANKMSGSRSV1>", "<STMTRS>", "<ACCTID>123456", "</BANKMSGSRSV1>", "<CREDITCARDMSGSRSV1>",
                         "<CCSTMTRS>", "<ACCTID>004111", "</CREDITCARDMSGSRSV1>"}));
}

TEST_F(SessionTest, InterleavedAccountsGiveOneStatementPerRun) {
  TParsedAccount* a = Account(AccountKind::Bank, QStringLiteral("111111"));
  TParsedAccount* b = Account(AccountKind::Savings, QStringLiteral("222222"));
  Add(a, 1, QStringLiteral("x"));
  Add(b, 2, QStringLiteral("y"));
  Add(a, 3, QStringLiteral("z"));
  session.UpdateTransactionsView();
  EXPECT_EQ(Aggregates(session.BuildOFXDocument()),
            (QStringList{"<BANKMSGSRSV1>", "<STMTRS>", "<ACCTID>111111", "<STMTRS>", "<ACCTID>222222", "<STMTRS>",
                         "<ACCTID>111111", "</BANKMSGSRSV1>"}));
}

TEST_F(SessionTest, InvestmentGroupEndsWithAnEmptySecurityList) {
  TParsedAccount* inv = Account(AccountKind::Investment, QStringLiteral("998877"));
  Add(inv, -100, QStringLiteral("BUY"));
  session.UpdateTransactionsView();
  const QStringList doc = session.BuildOFXDocument();
  EXPECT_EQ(Aggregates(doc), (QStringList{"<INVSTMTMSGSRSV1>", "<INVSTMTRS>", "<ACCTID>998877", "</INVSTMTMSGSRSV1>",
                                          "<SECLISTMSGSRSV1>"}));
  const qsizetype at = doc.indexOf(QStringLiteral("<SECLISTMSGSRSV1>"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(doc.mid(at, 5), (QStringList{"<SECLISTMSGSRSV1>", "<SECLIST>", "</SECLIST>", "</SECLISTMSGSRSV1>",
                                         "</OFX>"}));
}

// An account type the grouping cannot classify (MONEYMRKT) used to drop the
// rows of unknown-kind accounts from the file without a word.
TEST_F(SessionTest, UnknownKindWithUnrecognisedDefaultTypeIsWrittenAsBanking) {
  session.Settings.DefaultAccountType = QStringLiteral("MONEYMRKT");
  session.ApplyWriterSettings();
  TParsedAccount* unknown = Account(AccountKind::Unknown, QStringLiteral("555555"));
  Add(unknown, 12.5, QStringLiteral("Interest"));
  session.UpdateTransactionsView();
  const QStringList doc = session.BuildOFXDocument();
  EXPECT_EQ(Aggregates(doc), (QStringList{"<BANKMSGSRSV1>", "<STMTRS>", "<ACCTID>555555", "</BANKMSGSRSV1>"}));
  EXPECT_TRUE(doc.contains(QStringLiteral("<ACCTTYPE>MONEYMRKT")));
}

TEST_F(SessionTest, UncheckedRowsAreLeftOutAndNothingCheckedWritesOnlyTheEnvelope) {
  TParsedAccount* a = Account(AccountKind::Bank, QStringLiteral("111111"));
  Add(a, 1, QStringLiteral("kept"));
  Add(a, 2, QStringLiteral("dropped"));
  session.UpdateTransactionsView();
  session.SetChecked(1, false);
  EXPECT_EQ(session.PrepareTransactionList().size(), 1);
  session.SetChecked(0, false);
  EXPECT_TRUE(session.PrepareTransactionList().isEmpty());
  const QStringList doc = session.BuildOFXDocument();
  EXPECT_EQ(Aggregates(doc), QStringList());
  EXPECT_EQ(doc.last(), QStringLiteral("</OFX>"));
}

TEST_F(SessionTest, RebuildNumbersRowsChecksThemAndAppliesThePayeeMapping) {
  TParsedAccount* a = Account(AccountKind::Bank, QStringLiteral("111111"));
  Add(a, 1, QStringLiteral("POS STARBUCKS #123"));
  Add(a, 2, QStringLiteral("WALMART"));
  session.Settings.PayeeMapping = {QStringLiteral("STARBUCKS*=Starbucks")};
  session.UpdateTransactionsView();
  session.SetChecked(0, false);
  session.UpdateTransactionsView();
  ASSERT_EQ(session.Transactions().size(), 2);
  EXPECT_EQ(session.Transactions()[0]->Row(), 1);
  EXPECT_EQ(session.Transactions()[1]->Row(), 2);
  EXPECT_TRUE(session.IsChecked(0));
  EXPECT_EQ(session.Transactions()[0]->MappedPayee(), QStringLiteral("POS Starbucks"));
  EXPECT_EQ(session.Transactions()[1]->MappedPayee(), QStringLiteral("WALMART"));
}

// What the rebuild finds on its walk (each account in the order of its first
// row, the earliest and latest date of the dated rows) is what a walk of the
// rows finds, and is offered only while the rows stay as the rebuild left
// them.
TEST_F(SessionTest, RebuildSummarisesItsRowsUntilTheyChange) {
  TParsedAccount* a = Account(AccountKind::Bank, QStringLiteral("111111"));
  TParsedAccount* b = Account(AccountKind::Savings, QStringLiteral("222222"));
  TParsedAccount* c = Account(AccountKind::CreditCard, QStringLiteral("4111"));
  const auto walk = [this] {
    TConverterSession::TBuiltRows w;
    for (const TParsedTransaction* T : session.Transactions()) {
      if (std::find(w.Accounts.begin(), w.Accounts.end(), T->Account()) == w.Accounts.end())
        w.Accounts.push_back(T->Account());
      if (T->Date() <= 0) continue;
      if (w.FirstDate == 0 || T->Date() < w.FirstDate) w.FirstDate = T->Date();
      if (T->Date() > w.LastDate) w.LastDate = T->Date();
    }
    return w;
  };
  const TDateTime d1 = DateTime::EncodeDate(2025, 3, 1), d2 = DateTime::EncodeDate(2025, 11, 30);
  const struct {
    const char* what;
    std::vector<std::pair<TParsedAccount*, TDateTime>> rows;  // appended to the rows before
  } loads[] = {
      {"one account", {{a, d2}, {a, d1}, {a, d2}}},
      {"interleaved accounts, undated rows", {{b, 0}, {a, 0}, {c, d1 - 400}, {b, d2 + 3}}},
      {"an account with no row before", {{nullptr, d1}, {c, 0}}},
      {"only undated rows", {{b, 0}}},
  };
  for (const auto& load : loads) {
    SCOPED_TRACE(load.what);
    for (const auto& [account, date] : load.rows) {
      auto* T = new TParsedTransaction(account);
      T->SetDate(date);
      session.AddTransactionCallback(T);
      EXPECT_EQ(session.BuiltRows(), nullptr) << "a row was added";
    }
    session.UpdateTransactionsView();
    const TConverterSession::TBuiltRows* built = session.BuiltRows();
    ASSERT_NE(built, nullptr);
    const TConverterSession::TBuiltRows expected = walk();
    EXPECT_EQ(built->Accounts, expected.Accounts);
    EXPECT_EQ(built->FirstDate, expected.FirstDate);
    EXPECT_EQ(built->LastDate, expected.LastDate);
    // Sorted, the rows are no longer as built, even back in load order;
    // the next rebuild puts them there again.
    session.SortRows(static_cast<int>(TViewCaption::Date), false);
    EXPECT_EQ(session.BuiltRows(), nullptr);
    session.SortRows(static_cast<int>(TViewCaption::RowNumber), true);
    EXPECT_EQ(session.BuiltRows(), nullptr);
  }
  session.ClearListView();
  ASSERT_NE(session.BuiltRows(), nullptr);
  EXPECT_TRUE(session.BuiltRows()->Accounts.empty());
  EXPECT_EQ(session.BuiltRows()->FirstDate, 0);
}

struct EncodingCase {
  const char* encoding;
  const char* text;    // UTF-8
  QByteArray written;  // the whole file for the lines "OFXHEADER:100" and text
};

TEST_F(SessionTest, EncodingsWriteTheirOwnBytes) {
  const EncodingCase cases[] = {
      {"Western", "Caf\xC3\xA9 \xC3\x9C \xD7\xA9", "OFXHEADER:100\r\nCaf\xE9 \xDC ?\r\n"},
      {"Unicode", "Caf\xC3\xA9 \xD7\xA9", "\xEF\xBB\xBFOFXHEADER:100\r\nCaf\xC3\xA9 \xD7\xA9\r\n"},
      {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Caf\xC3\xA9", "OFXHEADER:100\r\n\xF9\xEC\xE5\xED Caf?\r\n"},
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9", "OFXHEADER:100\r\n\x93\xFA\x96\x7B ?\r\n"},
      {"anything else", "Caf\xC3\xA9", "OFXHEADER:100\r\nCaf\xE9\r\n"},  // the ANSI code page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    session.Settings.Encoding = QString::fromLatin1(c.encoding);
    EXPECT_EQ(session.EncodeDocument({QStringLiteral("OFXHEADER:100"), QString::fromUtf8(c.text)}), c.written);
  }
}

TEST_F(SessionTest, FailedSaveLeavesTheEarlierFileAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("out.qbo"));
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous");
  }
  // A folder of the temporary file's name cannot be replaced by a file, nor
  // can a target inside a missing folder be created.
  TMessage error;
  EXPECT_FALSE(session.SaveOFXFile(dir.filePath(QStringLiteral("missing/out.qbo")), &error));
  EXPECT_FALSE(error.IsEmpty());
  EXPECT_FALSE(session.SaveOFXFile(dir.path(), &error));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("previous"));
}

// The grid's order is the session's: after sorting, Convert writes the
// statements in the order the user sees, and the check marks travel with
// their rows.
TEST_F(SessionTest, SortingReordersRowsWithTheirChecks) {
  TParsedAccount* a = Account(AccountKind::Bank, QStringLiteral("111111"));
  TParsedAccount* b = Account(AccountKind::Bank, QStringLiteral("222222"));
  Add(a, 5, QStringLiteral("beta"));        // row 1, 1 Dec
  Add(a, -30, QStringLiteral("Alpha"));     // row 2, 2 Dec
  Add(b, 12.5, QStringLiteral("gamma"));    // row 3, 3 Dec
  Add(a, 5, QStringLiteral("alpha"));       // row 4, 4 Dec: equal amount to row 1
  session.UpdateTransactionsView();
  session.SetChecked(1, false);  // row 2

  const auto rows = [this] {
    QList<int> r;
    for (const TParsedTransaction* T : session.Transactions()) r << T->Row();
    return r;
  };
  const struct {
    TViewCaption column;
    bool ascending;
    QList<int> order;
  } cases[] = {
      {TViewCaption::Amount, true, {2, 1, 4, 3}},    // equal amounts keep load order
      {TViewCaption::Amount, false, {3, 1, 4, 2}},   // ... also descending
      {TViewCaption::Date, false, {4, 3, 2, 1}},
      {TViewCaption::Name, true, {2, 4, 1, 3}},      // letter case ignored, ties stable
      {TViewCaption::Withdrawal, true, {4, 1, 3, 2}},  // stable from the order before
      {TViewCaption::RowNumber, true, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.column));
    session.SortRows(static_cast<int>(c.column), c.ascending);
    EXPECT_EQ(rows(), c.order);
    const int at = static_cast<int>(c.order.indexOf(2));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(session.IsChecked(i), i != at);
  }

  // Rows of accounts A, B, A give three statements in the order shown.
  session.SortRows(static_cast<int>(TViewCaption::Amount), false);
  EXPECT_EQ(Aggregates(session.BuildOFXDocument()),
            (QStringList{"<BANKMSGSRSV1>", "<STMTRS>", "<ACCTID>222222", "<STMTRS>", "<ACCTID>111111",
                         "</BANKMSGSRSV1>"}));
  session.SetAllChecked(true);
  EXPECT_EQ(Aggregates(session.BuildOFXDocument()),
            (QStringList{"<BANKMSGSRSV1>", "<STMTRS>", "<ACCTID>222222", "<STMTRS>", "<ACCTID>111111",
                         "</BANKMSGSRSV1>"}));
}

TEST_F(SessionTest, SignChangesRoundTrip) {
  TParsedAccount* a = Account(AccountKind::CreditCard, QStringLiteral("4111"));
  TParsedTransaction* deposit = Add(a, 10, QStringLiteral("refund"));
  TParsedTransaction* parent = Add(a, -100, QStringLiteral("split"));
  TParsedTransaction split;  // the parent lists its parts without owning them
  TParsedTransaction* part = &split;
  parent->AddSplitTransaction(part);
  part->SetSplitAmount(-60);
  session.UpdateTransactionsView();
  session.SetChecked(0, false);

  session.FlipSign(0);
  EXPECT_DOUBLE_EQ(deposit->Amount(), -10);
  EXPECT_DOUBLE_EQ(deposit->AmountOut(), 10);
  session.FlipSign(0);

  session.ChangeAmountSign();
  EXPECT_DOUBLE_EQ(deposit->Amount(), -10);
  EXPECT_DOUBLE_EQ(parent->Amount(), 100);
  EXPECT_DOUBLE_EQ(part->SplitAmount(), 60);
  session.ChangeAmountSign();
  EXPECT_DOUBLE_EQ(deposit->Amount(), 10);
  EXPECT_DOUBLE_EQ(parent->Amount(), -100);
  EXPECT_DOUBLE_EQ(part->SplitAmount(), -60);
  EXPECT_FALSE(session.IsChecked(0));  // the sign change keeps unchecked rows unchecked
  EXPECT_TRUE(session.IsChecked(1));
}

TEST_F(SessionTest, RunningBalancesFollowSignChanges) {
  // Oldest first, counted back from a closing balance of 100: the balance
  // after the +10 is 104, after the -4 it is the closing balance.
  TParsedAccount* a = Account(AccountKind::Bank, QStringLiteral("9001"));
  TParsedTransaction* first = Add(a, 10, QStringLiteral("deposit"));
  TParsedTransaction* last = Add(a, -4, QStringLiteral("fee"));
  a->SetRawBalance(QStringLiteral("100"));
  a->ApplyBalance(false, false);
  session.UpdateTransactionsView();
  ASSERT_DOUBLE_EQ(first->Balance(), 104);

  const int row = static_cast<int>(session.Transactions().indexOf(last));
  session.FlipSign(row);  // the fee was a refund: less came before it
  EXPECT_DOUBLE_EQ(first->Balance(), 96);
  EXPECT_DOUBLE_EQ(last->Balance(), 100);

  session.ChangeAmountSign();  // -10 and -4 now
  EXPECT_DOUBLE_EQ(first->Balance(), 104);
  EXPECT_DOUBLE_EQ(last->Balance(), 100);

  // An account the reader gave no running balances keeps its figures.
  TParsedAccount* b = Account(AccountKind::Bank, QStringLiteral("9002"));
  TParsedTransaction* plain = Add(b, 5, QStringLiteral("plain"));
  plain->SetBalance(42);
  session.UpdateTransactionsView();
  session.FlipSign(static_cast<int>(session.Transactions().indexOf(plain)));
  EXPECT_DOUBLE_EQ(plain->Balance(), 42);
}

}  // namespace
