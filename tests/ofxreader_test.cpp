/*
 * Checks the OFX reader by feeding it statements and comparing what it leaves behind. Small
 * documents are built by Doc(), BankStatement() and Trn(), run through Read(), and judged by its
 * TRead, the return count and the process-wide list ParsedAccounts(). A test that reads more than
 * once calls FreeParsedAccounts() before each new read, and pointers collected from a callback are
 * used before that call. Later tests take one reading as the standard for another: decoded text
 * against raw bytes, and one thread against helper threads, compared by digest. Some tests also
 * set process-wide values first, such as the decimal separator, the code page or the reader's
 * helper count.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#if defined(__linux__)
#include <sched.h>
#endif
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "TransactionDigest.h"
#include "model/ParsedTransaction.h"
#include "readers/OFXParser.h"
#include "support/Codecs.h"
#include "support/Cores.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"

namespace {

// What one read produced, with every callback call in order: "L<mode>:<n>"
// for LoadCallback, "V<row>" for ViewCallback.
struct TRead {
  // The value ParseStrings() returned. After a stop during reading it covers just the transactions
  // built so far, but a stop during the handing over does not lower it.
  int32_t count = 0;
  // Pointers to the transactions that also sit in ParsedAccounts(). Nothing here deletes them, so
  // a test has to look at them before it frees the accounts.
  QList<TParsedTransaction*> viewed;
  QStringList events;
};

using TAnswer = std::function<bool(int mode, int progress, const QStringList& eventsSoFar)>;

// Splits the text into lines, runs ParseStrings() and logs both callbacks in one list, so a test
// can check how loads and views interleave. Without an answer function the load callback keeps
// replying true. The default name carries a directory so that a test can see FileName() keep only
// "stmt.ofx".
TRead Read(const QString& text, const TAnswer& answer = {}, const QString& filename = QStringLiteral("/tmp/x/stmt.ofx")) {
  TRead r;
  const TLoadCallback load = [&](int mode, int progress) {
    // Logged before the answer is asked for: an answer function finds its own call as the last
    // entry of eventsSoFar and the call before it as the last but one. The third case of
    // StopRequests depends on this.
    r.events << QStringLiteral("L%1:%2").arg(mode).arg(progress);
    // False is the request to stop. An empty TAnswer must not be called, since an empty
    // std::function throws, hence the test before the call.
    return answer ? answer(mode, progress, r.events) : true;
  };
  const TImportItemCallback view = [&](TParsedTransaction* t) {
    r.viewed << t;
    r.events << QStringLiteral("V%1").arg(t->Row());
  };
  r.count = TOFXParser::ParseStrings(TextFile::SplitLines(text), filename, load, view);
  return r;
}

// Midnight of the day, as a TDateTime counted in days with the time as a fraction. A moment is
// therefore a sum: Day(2017, 12, 5) plus EncodeTime(12, 0, 0) is the day's number plus 0.5.
TDateTime Day(int y, int m, int d) { return DateTime::EncodeDate(y, m, d); }

// A bank statement in OFX 1.02 SGML: elements unclosed, aggregates closed,
// the sign-on carrying ORG, FID and INTU.BID that must not reach the account.
const char kSgmlBank[] = R"(OFXHEADER:100
DATA:OFXSGML
VERSION:102
SECURITY:NONE
ENCODING:USASCII
CHARSET:1252

<OFX>
<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS>
<DTSERVER>20171210120000<LANGUAGE>ENG
<FI><ORG>Signon Bank<FID>1001</FI><INTU.BID>3000
</SONRS></SIGNONMSGSRSV1>
<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>
<STMTRS>
<CURDEF>USD
<BANKACCTFROM>
<BANKID>121000248
<ACCTID>123456789
</BANKACCTFROM>
<BANKTRANLIST>
<DTSTART>20171201
<DTEND>20171210
<STMTTRN>
<TRNTYPE>DEBIT
<DTPOSTED>20171202
<TRNAMT>-25.00
<FITID>A1
<NAME>Corner Grocer
<MEMO>Weekly shop
</STMTTRN>
<STMTTRN>
<TRNTYPE>CREDIT
<DTPOSTED>20171205120000[-5:EST]
<TRNAMT>100.00
<FITID>A2
<NAME>Payroll
</STMTTRN>
<STMTTRN>
<TRNTYPE>CHECK
<DTPOSTED>20171208
<TRNAMT>-10.50
<FITID>A3
<CHECKNUM>1043
<MEMO>Check 1043
</STMTTRN>
</BANKTRANLIST>
<LEDGERBAL><BALAMT>1000.00<DTASOF>20171210</LEDGERBAL>
<AVAILBAL><BALAMT>900.00<DTASOF>20171210</AVAILBAL>
</STMTRS>
</STMTTRNRS></BANKMSGSRSV1>
</OFX>
)";

// The same statement in OFX 2 XML, every element closed.
const char kXmlBank[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<?OFX OFXHEADER="200" VERSION="211" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>
<OFX>
  <SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>
    <DTSERVER>20171210120000</DTSERVER><LANGUAGE>ENG</LANGUAGE>
    <FI><ORG>Signon Bank</ORG><FID>1001</FID></FI><INTU.BID>3000</INTU.BID>
  </SONRS></SIGNONMSGSRSV1>
  <BANKMSGSRSV1><STMTTRNRS><TRNUID>1</TRNUID><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>
    <STMTRS>
      <CURDEF>USD</CURDEF>
      <BANKACCTFROM><BANKID>121000248</BANKID><ACCTID>123456789</ACCTID></BANKACCTFROM>
      <BANKTRANLIST><DTSTART>20171201</DTSTART><DTEND>20171210</DTEND>
        <STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20171202</DTPOSTED><TRNAMT>-25.00</TRNAMT>
          <FITID>A1</FITID><NAME>Corner Grocer</NAME><MEMO>Weekly shop</MEMO></STMTTRN>
        <STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20171205120000[-5:EST]</DTPOSTED><TRNAMT>100.00</TRNAMT>
          <FITID>A2</FITID><NAME>Payroll</NAME></STMTTRN>
        <STMTTRN><TRNTYPE>CHECK</TRNTYPE><DTPOSTED>20171208</DTPOSTED><TRNAMT>-10.50</TRNAMT>
          <FITID>A3</FITID><CHECKNUM>1043</CHECKNUM><MEMO>Check 1043</MEMO></STMTTRN>
      </BANKTRANLIST>
      <LEDGERBAL><BALAMT>1000.00</BALAMT><DTASOF>20171210</DTASOF></LEDGERBAL>
      <AVAILBAL><BALAMT>900.00</BALAMT><DTASOF>20171210</DTASOF></AVAILBAL>
    </STMTRS>
  </STMTTRNRS></BANKMSGSRSV1>
</OFX>
)";

// Wraps statement text in the smallest document the reader accepts.
QString Doc(const QString& body) { return QStringLiteral("<OFX>\n") + body + QStringLiteral("\n</OFX>\n"); }

// A bank statement with the given transactions (each "<STMTTRN>...").
QString BankStatement(const QString& acctId, const QString& transactions, const QString& balance = QString()) {
  // The account number is filled in before the transactions are appended, so a percent sign in
  // them is never taken for a marker. The line break after the list's opening tag gives the reader
  // a step between the opened statement and its first transaction, which the stop and failure
  // tests need.
  QString s = QStringLiteral("<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>1<ACCTID>%1</BANKACCTFROM><BANKTRANLIST>\n")
                  .arg(acctId);
  s += transactions;
  s += QStringLiteral("\n</BANKTRANLIST>");
  // An empty balance leaves the whole block out instead of writing an empty BALAMT, so the account
  // gets no closing balance from the text.
  if (!balance.isEmpty()) s += QStringLiteral("<LEDGERBAL><BALAMT>%1</LEDGERBAL>").arg(balance);
  s += QStringLiteral("</STMTRS>");
  return s;
}

// The extra text follows the FITID value directly, so it has to begin with a tag: plain text would
// become part of the FITID. The four values go in through one arg() call, which fills the markers
// in a single pass.
QString Trn(const QString& date, const QString& amount, const QString& fitid, const QString& extra = QString()) {
  return QStringLiteral("<STMTTRN><TRNTYPE>OTHER<DTPOSTED>%1<TRNAMT>%2<FITID>%3%4</STMTTRN>\n")
      .arg(date, amount, fitid, extra);
}

// Everything observable about the accounts and transactions a read left,
// one line each, so two reads can be compared whole.
QStringList Snapshot() {
  // Accounts and their transactions are listed in the order in which the reader made them, so a
  // difference in order shows up just as a difference in a value does.
  QStringList out;
  for (const TParsedAccount* a : ParsedAccounts()) {
    // Each arg() call fills the lowest-numbered markers still open, so the order of the calls
    // decides the field: the first takes %1 to %4, the account type %5, the next three strings %6
    // to %8 and the balance %9. A field put in between shifts those after it.
    out << QStringLiteral("account %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(a->AccountID(), a->SubAccountID(), a->BankID(), a->AccountRawType())
               .arg(a->AccountType())
               .arg(a->Currency(), a->RawBalance(), a->FileName())
               .arg(a->Balance());
    for (const TParsedTransaction* t : a->Transactions()) {
      // The date is printed with six decimals because the default form keeps six significant
      // digits: 43074.5, noon on 5 December 2017, would survive that, but a time to the second
      // would be rounded away and two different times could compare as equal.
      out << QStringLiteral("  %1|%2|%3|%4|%5|%6|%7|%8|%9")
                 .arg(t->Row())
                 .arg(t->Date(), 0, 'f', 6)
                 .arg(t->Amount())
                 .arg(t->Payee(), t->Memo(), t->Reference(), t->CheckNum(), t->TransType())
                 .arg(t->Balance());
    }
  }
  return out;
}

// Adds nothing to QuillonTest; it only gives these tests a suite name of their own.
class OFXReaderTest : public QuillonTest {};

// Reads both forms of one statement and checks the main fields in each pass. The snapshots
// compared at the end also cover fields with no check of their own here, such as the sub-account
// number.
TEST_F(OFXReaderTest, SgmlAndXmlReadTheSame) {
  QStringList snapshots;
  for (const char* text : {kSgmlBank, kXmlBank}) {
    // Compares addresses, not text: the loop's list holds pointers to the two arrays themselves,
    // so this tells them apart.
    SCOPED_TRACE(text == kSgmlBank ? "SGML" : "XML");
    // Starts the pass with an empty list, so that the size check below counts this read's accounts
    // alone.
    FreeParsedAccounts();
    const TRead r = Read(QString::fromUtf8(text));
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(ParsedAccounts().size(), 1);
    const TParsedAccount* a = ParsedAccounts().first();
    EXPECT_EQ(a->AccountType(), AccountKind::Bank);
    EXPECT_EQ(a->AccountRawType(), QStringLiteral("Bank"));
    EXPECT_EQ(a->AccountID(), QStringLiteral("123456789"));
    EXPECT_EQ(a->BankID(), QStringLiteral("121000248"));
    EXPECT_EQ(a->Currency(), QStringLiteral("USD"));
    EXPECT_EQ(a->FileName(), QStringLiteral("stmt.ofx"));
    // The sign-on block precedes every statement: its values are not taken.
    EXPECT_EQ(a->FinancialOrganization(), QString());
    EXPECT_EQ(a->FinancialOrganizationID(), QString());
    EXPECT_EQ(a->IntuBID(), QString());
    // The ledger balance, not the available one.
    EXPECT_EQ(a->RawBalance(), QStringLiteral("1000.00"));

    ASSERT_EQ(a->Transactions().size(), 3);
    const TParsedTransaction* t1 = a->Transactions()[0];
    EXPECT_EQ(t1->Row(), 1);
    EXPECT_EQ(t1->Date(), Day(2017, 12, 2));
    // Neither DTUSER nor DTSETTLE is given, so the initiated and the settlement date both take the
    // posted date.
    EXPECT_EQ(t1->InitiatedDate(), Day(2017, 12, 2));
    EXPECT_EQ(t1->SettleDate(), Day(2017, 12, 2));
    // The sign of TRNAMT picks the side: -25.00 becomes 25 going out and 0 coming in, both without
    // a sign.
    EXPECT_DOUBLE_EQ(t1->AmountOut(), 25.0);
    EXPECT_DOUBLE_EQ(t1->AmountIn(), 0.0);
    EXPECT_EQ(t1->Payee(), QStringLiteral("Corner Grocer"));
    EXPECT_EQ(t1->Memo(), QStringLiteral("Weekly shop"));
    EXPECT_EQ(t1->Reference(), QStringLiteral("A1"));
    EXPECT_EQ(t1->TransType(), QStringLiteral("DEBIT"));
    const TParsedTransaction* t2 = a->Transactions()[1];
    // The text is 20171205120000[-5:EST]. The zone in brackets is dropped without shifting the
    // clock, so the time stays 12:00.
    EXPECT_EQ(t2->Date(), Day(2017, 12, 5) + DateTime::EncodeTime(12, 0, 0));
    EXPECT_DOUBLE_EQ(t2->AmountIn(), 100.0);
    EXPECT_EQ(t2->Memo(), QString());
    const TParsedTransaction* t3 = a->Transactions()[2];
    EXPECT_EQ(t3->CheckNum(), QStringLiteral("1043"));
    // Oldest first: counted back from the last, each the balance after it.
    EXPECT_DOUBLE_EQ(t3->Balance(), 1000.0);
    // The third transaction's own amount is taken off its balance to get the one before: 1000.00 -
    // (-10.50) = 1010.50. Then the second's comes off in the same way: 1010.50 - 100.00 = 910.50.
    EXPECT_DOUBLE_EQ(t2->Balance(), 1010.5);
    EXPECT_DOUBLE_EQ(t1->Balance(), 910.5);
    EXPECT_EQ(r.viewed.size(), 3);
    snapshots << Snapshot().join(u'\n');
  }
  // Equal strings mean that the two formats agree in each field Snapshot() prints, not just in
  // those checked above.
  EXPECT_EQ(snapshots[0], snapshots[1]);
}

// Values are the text up to the next tag, whatever the line layout; lines
// are trimmed and joined without a separator.
TEST_F(OFXReaderTest, LineLayoutDoesNotMatter) {
  struct Case {
    const char* name;
    const char* body;
    const char* payee;
    const char* memo;
  };
  // In the second row the lines "<NAME>  ABC  " and "DEF" with its padding are trimmed one by one
  // and then joined, giving "ABCDEF". The same joining turns "<NA" and "ME>" into the tag NAME.
  // The third row shows that a value also loses blanks at its ends when they stand in the middle
  // of a line, while those between its letters stay.
  const Case kCases[] = {
      {"value split over lines", "<NAME>ABC\nDEF\n<MEMO>m", "ABCDEF", "m"},
      {"padding of each line dropped", "<NAME>  ABC  \n\t DEF \n<MEMO>m", "ABCDEF", "m"},
      {"blanks inside a line kept", "<NAME> A B C <MEMO>m", "A B C", "m"},
      {"tag split over lines", "<NA\nME>ABC<ME\nMO>m", "ABC", "m"},
      {"lower-case tags", "<name>ABC<memo>m", "ABC", "m"},
      {"mixed-case tags", "<Name>ABC</nAME><mEmO>m</Memo>", "ABC", "m"},
      {"closing element tags", "<NAME>ABC</NAME><MEMO>m</MEMO>", "ABC", "m"},
      {"\">\" inside a value kept", "<NAME>A>B<MEMO>m", "A>B", "m"},
      {"empty value", "<NAME><MEMO>m", "m", "m"},  // an empty payee: the memo stands in
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    // The break after the amount makes the case's body start on a new line, so its first tag ends
    // the amount's value there and the layout under test cannot disturb the fields before it.
    const QString body = QStringLiteral("<STMTTRN><DTPOSTED>20200101<TRNAMT>1\n") + QString::fromUtf8(c.body) +
                         QStringLiteral("\n</STMTTRN>");
    const TRead r = Read(Doc(BankStatement(QStringLiteral("1"), body)));
    ASSERT_EQ(r.viewed.size(), 1);
    // Description() is compared instead of Payee() because it falls back on the memo: for
    // "<NAME><MEMO>m" the payee is empty and the description is "m".
    EXPECT_EQ(r.viewed[0]->Description(), QString::fromUtf8(c.payee));
    EXPECT_EQ(r.viewed[0]->Memo(), QString::fromUtf8(c.memo));
  }
}

// The statement's aggregate sets the kind and a default raw type. An ACCTTYPE then replaces the
// raw type and the account name with its own text and may change the kind: SAVINGS gives a savings
// account, CHECKING stays a bank account, and MONEYMRKT keeps its text but ends as an unknown
// kind.
TEST_F(OFXReaderTest, AccountKindFromStatementAndType) {
  struct Case {
    const char* name;
    // Holds a %1 where the test puts one finished transaction; without it the statement would be
    // empty and leave no account to check.
    const char* text;
    uint8_t kind;
    const char* rawType;
    const char* accountName;
  };
  const Case kCases[] = {
      {"credit card statement", "<CCSTMTRS><CCACCTFROM><ACCTID>4111</CCACCTFROM><BANKTRANLIST>%1</BANKTRANLIST></CCSTMTRS>",
       AccountKind::CreditCard, "Credit Card", ""},
      {"investment statement", "<INVSTMTRS><INVACCTFROM><ACCTID>I9</INVACCTFROM><INVTRANLIST>%1</INVTRANLIST></INVSTMTRS>",
       AccountKind::Investment, "Investment", ""},
      {"bank statement", "<STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>%1</BANKTRANLIST></STMTRS>",
       AccountKind::Bank, "Bank", ""},
      {"checking", "<STMTRS><BANKACCTFROM><ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>%1</BANKTRANLIST></STMTRS>",
       AccountKind::Bank, "CHECKING", "CHECKING"},
      {"savings", "<STMTRS><BANKACCTFROM><ACCTTYPE>SAVINGS</BANKACCTFROM><BANKTRANLIST>%1</BANKTRANLIST></STMTRS>",
       AccountKind::Savings, "SAVINGS", "SAVINGS"},
      {"money market", "<STMTRS><BANKACCTFROM><ACCTTYPE>MONEYMRKT</BANKACCTFROM><BANKTRANLIST>%1</BANKTRANLIST></STMTRS>",
       AccountKind::Unknown, "MONEYMRKT", "MONEYMRKT"},
      {"credit line", "<STMTRS><BANKACCTFROM><ACCTTYPE>CREDITLINE</BANKACCTFROM><BANKTRANLIST>%1</BANKTRANLIST></STMTRS>",
       AccountKind::CreditLine, "CREDITLINE", "CREDITLINE"},
      {"bank list without statement", "<BANKTRANLIST>%1</BANKTRANLIST>", AccountKind::Bank, "Bank", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    const TRead r = Read(Doc(QString::fromUtf8(c.text).arg(Trn(QStringLiteral("20200101"), QStringLiteral("5"), QStringLiteral("F")))));
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(ParsedAccounts().size(), 1);
    EXPECT_EQ(ParsedAccounts()[0]->AccountType(), c.kind);
    EXPECT_EQ(ParsedAccounts()[0]->AccountRawType(), QString::fromUtf8(c.rawType));
    EXPECT_EQ(ParsedAccounts()[0]->AccountName(), QString::fromUtf8(c.accountName));
  }
}

// Statements, transactions and the accounts they end in. Each row names
// the transactions (by FITID) of every account left, in creation order.
TEST_F(OFXReaderTest, StatementsAndTransactionBoundaries) {
  const QString t1 = Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("T1"));
  const QString t2 = Trn(QStringLiteral("20200102"), QStringLiteral("2"), QStringLiteral("T2"));
  const QString t3 = Trn(QStringLiteral("20200103"), QStringLiteral("3"), QStringLiteral("T3"));
  // The same fields as T1 and T2 but without the closing tag, so the transaction has to be ended
  // by what follows it: the next opening tag or the end of the list or statement.
  const QString open1 = QStringLiteral("<STMTTRN><DTPOSTED>20200101<TRNAMT>1<FITID>T1\n");
  const QString open2 = QStringLiteral("<STMTTRN><DTPOSTED>20200102<TRNAMT>2<FITID>T2\n");
  struct Case {
    const char* name;
    QString body;
    QStringList accounts;  // "ACCTID:FITID,FITID"
  };
  // For the unclosed last transaction, T2 is still open when the closing tags of A arrive. It must
  // be finished there, giving A:T1,T2 and B:T3; finishing it only at the next transaction would
  // put it into B. In the row with the stray tags, one closing tag comes before T1 and a second
  // one after T1 is closed, and neither may build an extra transaction.
  const Case kCases[] = {
      {"two statements", BankStatement(QStringLiteral("A"), t1 + t2) + BankStatement(QStringLiteral("B"), t3),
       {QStringLiteral("A:T1,T2"), QStringLiteral("B:T3")}},
      {"statement without transactions makes no account",
       BankStatement(QStringLiteral("A"), QString()) + BankStatement(QStringLiteral("B"), t1),
       {QStringLiteral("B:T1")}},
      {"no statement at all", QStringLiteral("<SIGNONMSGSRSV1><SONRS><ORG>X</SONRS></SIGNONMSGSRSV1>"), {}},
      {"transactions without closing tags", BankStatement(QStringLiteral("A"), open1 + open2),
       {QStringLiteral("A:T1,T2")}},
      {"an unclosed last transaction stays in its own statement",
       BankStatement(QStringLiteral("A"), t1 + open2) + BankStatement(QStringLiteral("B"), t3),
       {QStringLiteral("A:T1,T2"), QStringLiteral("B:T3")}},
      {"a statement opened before the last one closed",
       QStringLiteral("<STMTRS><BANKACCTFROM><ACCTID>A</BANKACCTFROM><BANKTRANLIST>") + t1 +
           QStringLiteral("<STMTRS><BANKACCTFROM><ACCTID>B</BANKACCTFROM><BANKTRANLIST>") + t2 +
           QStringLiteral("</BANKTRANLIST></STMTRS>"),
       {QStringLiteral("A:T1"), QStringLiteral("B:T2")}},
      {"a closing tag without its transaction is ignored",
       BankStatement(QStringLiteral("A"), QStringLiteral("</STMTTRN>") + t1 + QStringLiteral("</STMTTRN>")),
       {QStringLiteral("A:T1")}},
      {"an empty transaction is not built", BankStatement(QStringLiteral("A"), QStringLiteral("<STMTTRN></STMTTRN>") + t1),
       {QStringLiteral("A:T1")}},
      {"ACCTID inside a transaction renames the account",
       BankStatement(QStringLiteral("A"),
                     t1 + QStringLiteral("<STMTTRN><TRNAMT>2<FITID>T2<BANKACCTTO><ACCTID>Z</BANKACCTTO></STMTTRN>")),
       {QStringLiteral("Z:T1,T2")}},
      // After a stray statement-closing tag, account data and transactions
      // have no statement; they are kept in an account of unknown kind.
      {"stray closing tag, then a transaction",
       QStringLiteral("</STMTRS><ACCTID>S<BANKID>9") + t1, {QStringLiteral("S:T1")}},
      {"stray closing tag, account data only", QStringLiteral("</STMTRS><ACCTID>S<BANKID>9<LEDGERBAL><BALAMT>5"), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    const TRead r = Read(Doc(c.body));
    QStringList got;
    // Summed over the accounts left, so that a transaction which is counted or handed over without
    // ending in an account makes the checks below fail.
    int total = 0;
    for (const TParsedAccount* a : ParsedAccounts()) {
      QStringList ids;
      for (const TParsedTransaction* t : a->Transactions()) ids << t->Reference();
      // Builds the form used in the table: account A with T1 and T2 gives "A:T1,T2". An account
      // left without transactions would show as "A:" and fail the comparison.
      got << a->AccountID() + u':' + ids.join(u',');
      total += ids.size();
    }
    EXPECT_EQ(got, c.accounts);
    EXPECT_EQ(r.count, total);
    EXPECT_EQ(r.viewed.size(), total);
  }
}

// The account number and bank ID stand before the transaction and still have to reach its account.
// Its kind is unknown, unlike that of a bare BANKTRANLIST without a statement, which counts as a
// bank account.
TEST_F(OFXReaderTest, StrayClosingTagGivesAccountOfUnknownKind) {
  Read(Doc(QStringLiteral("</STMTRS><ACCTID>S<BANKID>9") + Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("T1"))));
  ASSERT_EQ(ParsedAccounts().size(), 1);
  EXPECT_EQ(ParsedAccounts()[0]->AccountType(), AccountKind::Unknown);
  EXPECT_EQ(ParsedAccounts()[0]->BankID(), QStringLiteral("9"));
}

// Fields of one transaction never leak into the next.
TEST_F(OFXReaderTest, TransactionFieldsAndDates) {
  // Six records in one statement: posted and user date; posted date only; user and settlement date
  // without a posted one; no date and no amount; a date and an amount that cannot be read; and two
  // amounts. A field left out of a record must come out empty or from its own fallback, not from
  // the record before.
  const QString body =
      QStringLiteral("<STMTTRN><DTPOSTED>20200110<DTUSER>20200108<TRNAMT>-3<FITID>T1<NAME>First<CHECKNUM>7</STMTTRN>"
                     "<STMTTRN><DTPOSTED>20200111<TRNAMT>4<FITID>T2</STMTTRN>"
                     "<STMTTRN><DTUSER>20200105<DTSETTLE>20200107<TRNAMT>0</STMTTRN>"
                     "<STMTTRN><MEMO>no date</STMTTRN>"
                     "<STMTTRN><DTPOSTED>2020-01-12<TRNAMT>abc<FITID>T5</STMTTRN>"
                     "<STMTTRN><TRNAMT>7<TOTAL>8</STMTTRN>");
  Read(Doc(BankStatement(QStringLiteral("A"), body)));
  ASSERT_EQ(ParsedAccounts().size(), 1);
  // Refers to the account's own list, so it must not be used after the accounts are freed.
  const auto& ts = ParsedAccounts()[0]->Transactions();
  ASSERT_EQ(ts.size(), 6);
  EXPECT_EQ(ts[0]->Date(), Day(2020, 1, 10));
  EXPECT_EQ(ts[0]->InitiatedDate(), Day(2020, 1, 8));
  EXPECT_EQ(ts[0]->CheckNum(), QStringLiteral("7"));
  // The second transaction has no user date and no check number of its own.
  EXPECT_EQ(ts[1]->InitiatedDate(), Day(2020, 1, 11));
  EXPECT_EQ(ts[1]->CheckNum(), QString());
  EXPECT_EQ(ts[1]->Payee(), QString());
  // Without a posted date the user date is the date; settlement stays its own.
  EXPECT_EQ(ts[2]->Date(), Day(2020, 1, 5));
  EXPECT_EQ(ts[2]->SettleDate(), Day(2020, 1, 7));
  // There is no trade date in the record either. It follows the user date, as Date() does, and not
  // the settlement date.
  EXPECT_EQ(ts[2]->TradeDate(), Day(2020, 1, 5));
  // A written 0 counts as an amount. The next record, which has no TRNAMT at all, has the same
  // numeric value but HasAmount() is false there.
  EXPECT_TRUE(ts[2]->HasAmount());
  EXPECT_EQ(ts[2]->AmountIn(), 0.0);
  EXPECT_EQ(ts[2]->AmountOut(), 0.0);
  // Negative zero equals 0.0 in the checks above, so the sign bit is looked at on its own: turning
  // the amount round for the outgoing side must not leave -0.
  EXPECT_FALSE(std::signbit(ts[2]->AmountOut()));
  // A missing date is 0, the same number as 30 December 1899, so 0 stands for "no date" here.
  EXPECT_EQ(ts[3]->Date(), 0.0);
  EXPECT_FALSE(ts[3]->HasAmount());
  // Dates and amounts that do not read become 0.
  EXPECT_EQ(ts[4]->Date(), 0.0);
  EXPECT_EQ(ts[4]->Amount(), 0.0);
  // TOTAL after TRNAMT: the later wins.
  EXPECT_EQ(ts[5]->Amount(), 8.0);
  // Rows count from 1 in the order of the file.
  for (int i = 0; i < ts.size(); ++i) EXPECT_EQ(ts[i]->Row(), i + 1);
}

// Each record's fields stand on their own, whatever the record before held:
// a long date before a short one, a type repeated, changed or left out, a
// number given once.
TEST_F(OFXReaderTest, FieldsDoNotCarryOverBetweenRecords) {
  // The long date with fraction and zone comes first so that a short one after it would show
  // leftover digits. DEBIT is repeated, then changed, then left out, then given again, which would
  // reveal a type that is kept instead of read. The last record has an empty TRNAMT, which counts
  // as no amount.
  const QString body = QStringLiteral(
      "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200110235959.999[-5:EST]<DTUSER>20200109<TRNAMT>-12.345678</STMTTRN>"
      "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200111<TRNAMT>5</STMTTRN>"
      "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>2020011<TRNAMT>6</STMTTRN>"
      "<STMTTRN><DTPOSTED>20200113<TRNAMT>-7.5</STMTTRN>"
      "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200114<TRNAMT></STMTTRN>");
  Read(Doc(BankStatement(QStringLiteral("A"), body)));
  ASSERT_EQ(ParsedAccounts().size(), 1);
  const auto& ts = ParsedAccounts()[0]->Transactions();
  ASSERT_EQ(ts.size(), 5);
  struct Expected {
    const char* type;
    TDateTime date;
    TDateTime initiated;
    double amount;
    bool hasAmount;
  };
  // The first date is expected as OFXStrToDate() reads it without the zone, so both ways have to
  // give exactly the same number. Where DTUSER is missing, the initiated date repeats the posted
  // one.
  const Expected kExpected[] = {
      {"DEBIT", TOFXParser::OFXStrToDate(QStringLiteral("20200110235959.999")), Day(2020, 1, 9), -12.345678, true},
      {"DEBIT", Day(2020, 1, 11), Day(2020, 1, 11), 5, true},
      {"CREDIT", Day(2020, 1, 1), Day(2020, 1, 1), 6, true},  // a shorter date: day "1", nothing left over
      {"", Day(2020, 1, 13), Day(2020, 1, 13), -7.5, true},
      {"DEBIT", Day(2020, 1, 14), Day(2020, 1, 14), 0, false},
  };
  // The bound is the number of transactions, which the assertion above has fixed at five, the
  // number of rows in the table.
  for (int i = 0; i < ts.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = kExpected[i];
    EXPECT_EQ(ts[i]->TransType(), QString::fromLatin1(e.type));
    EXPECT_EQ(ts[i]->Date(), e.date);
    EXPECT_EQ(ts[i]->InitiatedDate(), e.initiated);
    EXPECT_DOUBLE_EQ(ts[i]->Amount(), e.amount);
    EXPECT_EQ(ts[i]->HasAmount(), e.hasAmount);
  }
}

TEST_F(OFXReaderTest, EntitiesInPayeeAndMemo) {
  struct Case {
    const char* name;
    // Each row gives the memo before the payee, for the input and for the output alike, although
    // NAME stands before MEMO in the transaction built below.
    const char* memo;
    const char* payee;
    const char* memoOut;
    const char* payeeOut;
  };
  // Only the entity for "&" is replaced, and in one pass: "&amp;amp;" becomes "&amp;". A second
  // pass over the result would turn it into "&" and fail the last row.
  const Case kCases[] = {
      {"&amp; decoded", "Bread &amp; Butter", "Smith &amp; Sons", "Bread & Butter", "Smith & Sons"},
      {"any letter case", "A &AMP; B", "C &Amp; D", "A & B", "C & D"},
      {"other entities kept", "1 &lt; 2", "x &gt; y", "1 &lt; 2", "x &gt; y"},
      {"raw & kept", "A & B", "C&D", "A & B", "C&D"},
      {"decoded once", "&amp;amp;", "&amp;", "&amp;", "&"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    // Both texts go in through one arg() call, so what the payee brings along is not searched for
    // markers again when the memo is placed.
    const QString trn = QStringLiteral("<STMTTRN><TRNAMT>1<NAME>%1<MEMO>%2<FITID>x&amp;y</STMTTRN>")
                            .arg(QString::fromUtf8(c.payee), QString::fromUtf8(c.memo));
    const TRead r = Read(Doc(BankStatement(QStringLiteral("A"), trn)));
    ASSERT_EQ(r.viewed.size(), 1);
    EXPECT_EQ(r.viewed[0]->Payee(), QString::fromUtf8(c.payeeOut));
    EXPECT_EQ(r.viewed[0]->Memo(), QString::fromUtf8(c.memoOut));
    EXPECT_EQ(r.viewed[0]->Reference(), QStringLiteral("x&amp;y"));  // only payee and memo are decoded
  }
}

TEST_F(OFXReaderTest, BalancesCountBackFromTheNewest) {
  struct Case {
    const char* name;
    QString transactions;
    QList<double> balances;
  };
  // The closing balance is 100 in each row. Oldest first, b is the newest and has 100, and a has
  // 100 - (-4) = 104. Newest first, a has 100 and b has 100 - 10 = 90. The dates decide the
  // direction, not the position in the file, and the list keeps the file's order.
  const Case kCases[] = {
      {"oldest first",
       Trn(QStringLiteral("20200101"), QStringLiteral("10"), QStringLiteral("a")) +
           Trn(QStringLiteral("20200102"), QStringLiteral("-4"), QStringLiteral("b")),
       {104, 100}},
      {"newest first",
       Trn(QStringLiteral("20200102"), QStringLiteral("10"), QStringLiteral("a")) +
           Trn(QStringLiteral("20200101"), QStringLiteral("-4"), QStringLiteral("b")),
       {100, 90}},
      {"single transaction", Trn(QStringLiteral("20200101"), QStringLiteral("10"), QStringLiteral("a")), {100}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    Read(Doc(BankStatement(QStringLiteral("A"), c.transactions, QStringLiteral("100"))));
    ASSERT_EQ(ParsedAccounts().size(), 1);
    QList<double> got;
    for (const TParsedTransaction* t : ParsedAccounts()[0]->Transactions()) got << t->Balance();
    // Exact comparison is enough because the whole numbers used here are exact as doubles.
    EXPECT_EQ(got, c.balances);
  }
}

TEST_F(OFXReaderTest, ClosingBalanceFollowsTheDecimalSeparator) {
  // Set before the read, because the reader takes the separator into account while it stores the
  // closing balance.
  LocaleInfo().DecimalSeparator = u',';
  Read(Doc(BankStatement(QStringLiteral("A"), Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("a")),
                         QStringLiteral("1234.56"))));
  ASSERT_EQ(ParsedAccounts().size(), 1);
  // The file writes the amount with a dot, and the raw text is kept with the process's separator:
  // 1234.56 becomes "1234,56". Left with the dot, it would not read as a number under a comma
  // locale.
  EXPECT_EQ(ParsedAccounts()[0]->RawBalance(), QStringLiteral("1234,56"));
  EXPECT_DOUBLE_EQ(ParsedAccounts()[0]->Balance(), 1234.56);
}

// Each change of card number in the card-to blocks starts an account of its
// own that shares the statement's account data; a change back included.
TEST_F(OFXReaderTest, CardNumbersSplitTheCreditCardStatement) {
  // Puts the card number into the CCACCTTO block after the FITID, so the reader learns of a change
  // of card only when the transaction is already under way.
  auto trn = [](const char* fitid, const char* card) {
    return QStringLiteral("<STMTTRN><DTPOSTED>20200101<TRNAMT>-1<FITID>%1<CCACCTTO><ACCTID>%2</CCACCTTO></STMTTRN>\n")
        .arg(QString::fromUtf8(fitid), QString::fromUtf8(card));
  };
  // The cards run A, A, B, A under statement number 5500. That gives three accounts and not two:
  // the second A does not rejoin the first one but opens an account of its own.
  const QString text = Doc(QStringLiteral("<CCSTMTRS><CURDEF>CAD<CCACCTFROM><ACCTID>5500</CCACCTFROM><BANKTRANLIST>") +
                           trn("1", "A") + trn("2", "A") + trn("3", "B") + trn("4", "A") +
                           QStringLiteral("</BANKTRANLIST><LEDGERBAL><BALAMT>-50</LEDGERBAL></CCSTMTRS>"));
  const TRead r = Read(text);
  EXPECT_EQ(r.count, 4);
  QStringList got;
  for (const TParsedAccount* a : ParsedAccounts()) {
    QStringList ids;
    for (const TParsedTransaction* t : a->Transactions()) ids << t->Reference();
    // GetAccountID() joins the statement's number and the card's with a hyphen, as in "5500-A",
    // which is what tells the split accounts apart.
    got << a->GetAccountID() + u'=' + ids.join(u',');
    EXPECT_EQ(a->AccountType(), AccountKind::CreditCard);
    EXPECT_EQ(a->AccountRawType(), QStringLiteral("Credit Card"));
    EXPECT_EQ(a->Currency(), QStringLiteral("CAD"));
  }
  EXPECT_EQ(got, (QStringList{QStringLiteral("5500-A=1,2"), QStringLiteral("5500-B=3"), QStringLiteral("5500-A=4")}));
}

// Holds three transactions: a purchase, an income line and a cash line. The position list after
// them names a security and units again but must build nothing. The security list comes last, when
// the transactions have been read, so names and tickers can reach them only through the security's
// ID.
const char kInvestment[] = R"(<OFX>
<INVSTMTMSGSRSV1><INVSTMTTRNRS><TRNUID>1
<INVSTMTRS><DTASOF>20171210<CURDEF>USD
<INVACCTFROM><BROKERID>broker.example<ACCTID>INV-1</INVACCTFROM>
<INVTRANLIST><DTSTART>20171201<DTEND>20171210
<BUYSTOCK><INVBUY><INVTRAN><FITID>B1<DTTRADE>20171204<DTSETTLE>20171206<MEMO>Buy &amp; hold</INVTRAN>
<SECID><UNIQUEID>037833100<UNIQUEIDTYPE>CUSIP</SECID>
<UNITS>10<UNITPRICE>170.50<COMMISSION>4.95<FEES>0.05<TOTAL>-1710.00
<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVBUY><BUYTYPE>BUY</BUYSTOCK>
<INCOME><INVTRAN><FITID>I1<DTTRADE>20171208</INVTRAN>
<SECID><UNIQUEID>037833100<UNIQUEIDTYPE>CUSIP</SECID><INCOMETYPE>DIV<TOTAL>12.34
<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INCOME>
<INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20171209<TRNAMT>500<FITID>C1<NAME>Deposit</STMTTRN>
<SUBACCTFUND>CASH</INVBANKTRAN>
</INVTRANLIST>
<INVPOSLIST><POSSTOCK><INVPOS><SECID><UNIQUEID>037833100<UNIQUEIDTYPE>CUSIP</SECID><UNITS>10</INVPOS></POSSTOCK></INVPOSLIST>
</INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>
<SECLISTMSGSRSV1><SECLIST>
<STOCKINFO><SECINFO><SECID><UNIQUEID>037833100<UNIQUEIDTYPE>CUSIP</SECID><SECNAME>Example Corp<TICKER>EXC</SECINFO></STOCKINFO>
<STOCKINFO><SECINFO><SECID><UNIQUEID>999999999<UNIQUEIDTYPE>CUSIP</SECID><SECNAME>Other Inc<TICKER>OTH</SECINFO></STOCKINFO>
</SECLIST></SECLISTMSGSRSV1>
</OFX>
)";

TEST_F(OFXReaderTest, InvestmentAggregatesAndSecurityList) {
  const TRead r = Read(QString::fromUtf8(kInvestment));
  // BUYSTOCK, INCOME and the STMTTRN inside INVBANKTRAN. The POSSTOCK entry adds nothing to the
  // count.
  EXPECT_EQ(r.count, 3);
  ASSERT_EQ(ParsedAccounts().size(), 1);
  const TParsedAccount* a = ParsedAccounts()[0];
  EXPECT_EQ(a->AccountType(), AccountKind::Investment);
  EXPECT_EQ(a->AccountRawType(), QStringLiteral("Investment"));
  EXPECT_EQ(a->AccountID(), QStringLiteral("INV-1"));
  ASSERT_EQ(a->Transactions().size(), 3);

  const TParsedTransaction* buy = a->Transactions()[0];
  EXPECT_EQ(buy->InvestmentAction(), QStringLiteral("BUYSTOCK"));
  EXPECT_EQ(buy->Reference(), QStringLiteral("B1"));
  EXPECT_EQ(buy->Date(), Day(2017, 12, 6));  // settlement comes before trade
  EXPECT_EQ(buy->TradeDate(), Day(2017, 12, 4));
  EXPECT_EQ(buy->SettleDate(), Day(2017, 12, 6));
  EXPECT_DOUBLE_EQ(buy->Quantity(), 10);
  EXPECT_DOUBLE_EQ(buy->Price(), 170.5);
  EXPECT_DOUBLE_EQ(buy->Commission(), 4.95);
  EXPECT_DOUBLE_EQ(buy->Fees(), 0.05);
  // An investment transaction has no TRNAMT here; its amount comes from TOTAL.
  EXPECT_DOUBLE_EQ(buy->Amount(), -1710.0);
  EXPECT_EQ(buy->Memo(), QStringLiteral("Buy & hold"));
  EXPECT_EQ(buy->SecurityID(), QStringLiteral("037833100"));
  EXPECT_EQ(buy->SecurityType(), QStringLiteral("CUSIP"));
  EXPECT_EQ(buy->SecurityName(), QStringLiteral("Example Corp"));
  EXPECT_EQ(buy->Ticker(), QStringLiteral("EXC"));

  const TParsedTransaction* income = a->Transactions()[1];
  EXPECT_EQ(income->InvestmentAction(), QStringLiteral("INCOME"));
  // No settlement date is given, so the date falls back on the trade date.
  EXPECT_EQ(income->Date(), Day(2017, 12, 8));
  EXPECT_DOUBLE_EQ(income->Amount(), 12.34);
  EXPECT_EQ(income->SecurityName(), QStringLiteral("Example Corp"));
  // The purchase just before had 10 units and this aggregate has none, so a quantity carried over
  // would show here.
  EXPECT_EQ(income->Quantity(), 0.0);

  // A cash line inside the investment statement carries no action.
  const TParsedTransaction* cash = a->Transactions()[2];
  EXPECT_EQ(cash->InvestmentAction(), QString());
  // The income line before it named a security; the cash line must not inherit that.
  EXPECT_EQ(cash->SecurityID(), QString());
  EXPECT_EQ(cash->Payee(), QStringLiteral("Deposit"));

  // Both listed securities are registered, also the one nobody traded.
  ASSERT_NE(SecurityRegistryIfAny(), nullptr);
  // Securities are found by ID type and ID joined with a colon, as in CUSIP:037833100.
  EXPECT_NE(SecurityRegistry()->Find(QStringLiteral("CUSIP:037833100")), nullptr);
  const TSecurity* other = SecurityRegistry()->Find(QStringLiteral("CUSIP:999999999"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Name, QStringLiteral("Other Inc"));
  EXPECT_EQ(other->Ticker, QStringLiteral("OTH"));
}

// The action of an investment aggregate must not outlive it: a second
// statement would otherwise start with an empty transaction carrying it.
TEST_F(OFXReaderTest, TwoInvestmentStatements) {
  // The first marker is the account number and the second the FITID. The string itself stays as it
  // is, so it serves for both statements.
  const QString stmt = QStringLiteral(
      "<INVSTMTRS><INVACCTFROM><ACCTID>%1</INVACCTFROM><INVTRANLIST>"
      "<INCOME><INVTRAN><FITID>%2<DTTRADE>20200101</INVTRAN><TOTAL>1</INCOME>"
      "</INVTRANLIST></INVSTMTRS>\n");
  const TRead r = Read(Doc(stmt.arg(QStringLiteral("I1"), QStringLiteral("a")) +
                           stmt.arg(QStringLiteral("I2"), QStringLiteral("b")) +
                           BankStatement(QStringLiteral("B"), Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("c")))));
  // One transaction from each of the three statements. An action left standing would add an empty
  // transaction at the start of the next statement and make this four.
  EXPECT_EQ(r.count, 3);
  ASSERT_EQ(ParsedAccounts().size(), 3);
  // The total alone could hide a shift from one account to another, so the size is checked for
  // each of them.
  for (const TParsedAccount* a : ParsedAccounts()) {
    SCOPED_TRACE(a->AccountID().toStdString());
    EXPECT_EQ(a->Transactions().size(), 1);
  }
}

// Aggregates count as investment transactions when their name occurs in the
// action list; the tag text decides the action.
TEST_F(OFXReaderTest, InvestmentActionsFromAggregateNames) {
  struct Case {
    const char* open;
    const char* close;
    const char* action;  // nullptr: not a transaction of its own
  };
  // The action is the tag's whole name in upper case, so "<sellopt>" gives SELLOPT and is not
  // shortened to SELL as GetInvestmentAction() would do. INVBUY only wraps details and does not
  // occur in the action list.
  const Case kCases[] = {
      {"<BUYMF>", "</BUYMF>", "BUYMF"},
      {"<sellopt>", "</sellopt>", "SELLOPT"},
      {"<REINVEST>", "</REINVEST>", "REINVEST"},
      {"<JRNLFUND>", "</JRNLFUND>", "JRNLFUND"},
      {"<STOCK>", "</STOCK>", "STOCK"},  // a part of BUYSTOCK counts too
      {"<INVBUY>", "</INVBUY>", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.open);
    FreeParsedAccounts();
    // The FITID and total stand directly inside the aggregate under test. With INVBUY there is no
    // transaction to take them, so nothing may be handed over.
    const QString body = QStringLiteral("<INVSTMTRS><INVTRANLIST>%1<FITID>X<TOTAL>5%2</INVTRANLIST></INVSTMTRS>")
                             .arg(QString::fromUtf8(c.open), QString::fromUtf8(c.close));
    const TRead r = Read(Doc(body));
    if (c.action) {
      ASSERT_EQ(r.viewed.size(), 1);
      EXPECT_EQ(r.viewed[0]->InvestmentAction(), QString::fromUtf8(c.action));
    } else {
      EXPECT_EQ(r.viewed.size(), 0);
    }
  }
}

TEST_F(OFXReaderTest, OFXStrToDate) {
  struct Case {
    const char* text;
    // 0 is expected for text that cannot be read and also for 30 December 1899, the day the count
    // starts from; the result alone cannot tell the two apart.
    TDateTime expected;
  };
  const TDateTime dec8 = Day(2017, 12, 8);
  // The text is cut at the bracket, then read as date, time and fraction:
  // 20171208153000.500[-5:EST] gives 8 December 2017, 15:30:00 and 500 ms. For 18991229120000 the
  // day is -1 and noon counts further down, giving -1.5 instead of -0.5. A day may have one digit,
  // but in 2017120 that digit is 0, so there is no such date. An unreadable fraction costs only
  // the milliseconds, while .1e1 reads as one whole second and makes the entire text invalid.
  const Case kCases[] = {
      {"20171208", dec8},
      {"20171208153000.500[-5:EST]", dec8 + DateTime::EncodeTime(15, 30, 0, 500)},
      {"20171208153000", dec8 + DateTime::EncodeTime(15, 30, 0)},
      {"201712081530", dec8 + DateTime::EncodeTime(15, 30, 0)},
      {"20171208[0:GMT]", dec8},
      {"20171208153000[-3.5:NST]", dec8 + DateTime::EncodeTime(15, 30, 0)},  // a dot in the zone is no fraction
      {"20171208153000.0.0", dec8 + DateTime::EncodeTime(15, 30, 0)},        // unreadable: 0
      {"20171208120000.9999", dec8 + DateTime::EncodeTime(12, 0, 0, 999)},  // truncated, not rounded
      {"20171208120000.XYZ", dec8 + DateTime::EncodeTime(12, 0, 0)},       // an unreadable fraction is 0
      {"20171208.250", dec8 + DateTime::EncodeTime(0, 0, 0, 250)},
      {"18991230", 0},
      {"18991229120000", -1.5},  // before the epoch the time counts away from zero
      {"2017-12-08", 0},
      {"20171232", 0},
      {"20170229", 0},
      {"20171208246000", 0},
      {"20171208120000.1e1", 0},  // a whole second as fraction is no time
      {"2017", 0},
      {"201712", 0},
      {"2017120", 0},
      {"", 0},
      {"[-5:EST]", 0},
      {"ABCDEFGH", 0},
      {"00000000000000", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Allows a difference in the last bits, since the expected value is a sum of day and time that
    // the reader may reach by other steps.
    EXPECT_DOUBLE_EQ(TOFXParser::OFXStrToDate(QString::fromUtf8(c.text)), c.expected);
  }
}

// The same text gives 15:30:00.500 with a dot as separator. Unlike the closing balance, the
// fraction is not rewritten to the process's separator before it is read.
TEST_F(OFXReaderTest, OFXStrToDateReadsTheFractionInTheProcessFormat) {
  LocaleInfo().DecimalSeparator = u',';
  // A dot is no number under a comma locale: the milliseconds are lost, the
  // date and time are not.
  EXPECT_DOUBLE_EQ(TOFXParser::OFXStrToDate(QStringLiteral("20171208153000.500")),
                   Day(2017, 12, 8) + DateTime::EncodeTime(15, 30, 0));
}

TEST_F(OFXReaderTest, GetInvestmentAction) {
  struct Case {
    const char* raw;
    const char* action;
  };
  // The text is trimmed and put into upper case, and a name that begins with BUY or SELL is cut
  // down to that word: " buymf " becomes BUYMF and then BUY. Other names stay whole, and "BU" is
  // too short to match and comes back as it is.
  const Case kCases[] = {
      {"BUYSTOCK", "BUY"}, {" buymf ", "BUY"},      {"SELLOPT", "SELL"}, {"sell", "SELL"},
      {"income", "INCOME"}, {" Reinvest\t", "REINVEST"}, {"", ""},          {"BU", "BU"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(TOFXParser::GetInvestmentAction(QString::fromUtf8(c.raw)), QString::fromUtf8(c.action));
  }
}

// Mode 0 first; mode 1 with the count while reading; every transaction handed
// over only after the whole text is read, each followed by mode 1 with its
// index in its account; mode 2 last.
TEST_F(OFXReaderTest, CallbackOrder) {
  const QString text =
      Doc(BankStatement(QStringLiteral("A"), Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("a")) +
                                                 Trn(QStringLiteral("20200102"), QStringLiteral("2"), QStringLiteral("b"))) +
          BankStatement(QStringLiteral("B"), Trn(QStringLiteral("20200103"), QStringLiteral("3"), QStringLiteral("c"))));
  const TRead r = Read(text);
  ASSERT_GE(r.events.size(), 2);
  EXPECT_EQ(r.events.first(), QStringLiteral("L0:0"));
  EXPECT_EQ(r.events.last(), QStringLiteral("L2:0"));
  const qsizetype firstView = r.events.indexOf(QStringLiteral("V1"));
  // An index above 1 means that at least one reading step lies between the opening L0:0 at index 0
  // and the first transaction handed over.
  ASSERT_GT(firstView, 1);
  // Everything from V1 up to but not including the final L2:0, hence the one taken off the length.
  const QStringList handOver = r.events.mid(firstView, r.events.size() - firstView - 1);
  // The view events carry the row, which runs on over both accounts as 1, 2, 3. The load events
  // carry the index within the account, so it goes 0, 1 for A and starts again at 0 for B.
  EXPECT_EQ(handOver, (QStringList{QStringLiteral("V1"), QStringLiteral("L1:0"), QStringLiteral("V2"), QStringLiteral("L1:1"),
                                   QStringLiteral("V3"), QStringLiteral("L1:0")}));
  // The reading steps report the count so far, never falling, ending at 3.
  int last = 0;
  for (qsizetype i = 1; i < firstView; ++i) {
    ASSERT_TRUE(r.events[i].startsWith(u"L1:")) << r.events[i].toStdString();
    // Skips the three characters "L1:" and keeps the number.
    const int progress = r.events[i].mid(3).toInt();
    EXPECT_GE(progress, last);
    last = progress;
  }
  // The full count has to be reported before the first transaction is handed over.
  EXPECT_EQ(last, 3);
}

TEST_F(OFXReaderTest, StopRequests) {
  const QString text =
      Doc(BankStatement(QStringLiteral("A"), Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("a")) +
                                                 Trn(QStringLiteral("20200102"), QStringLiteral("2"), QStringLiteral("b"))) +
          BankStatement(QStringLiteral("B"), Trn(QStringLiteral("20200103"), QStringLiteral("3"), QStringLiteral("c"))));
  struct Case {
    const char* name;
    TAnswer answer;
    int count;
    QStringList viewedRefs;
  };
  // The first answer refuses the first mode 1 call, so nothing is built. The second refuses once
  // the count reaches 1; transaction a exists by then and is still handed over. The third leaves
  // the reading alone, so the count stays 3, and refuses only the call that follows a view: b is
  // skipped, and c still comes because it belongs to the next account.
  const Case kCases[] = {
      {"stop at the first reading step", [](int mode, int, const QStringList&) { return mode != 1; }, 0, {}},
      {"stop once a transaction exists",
       [](int mode, int progress, const QStringList&) { return !(mode == 1 && progress >= 1); }, 1,
       {QStringLiteral("a")}},
      // While handing over, a false answer skips the rest of that account only.
      {"stop after the first handed-over transaction",
       [](int mode, int, const QStringList& events) {
         // The last event is the current call, so the one before it tells whether a transaction
         // was just handed over. That occurs only after the reading is done, and the size check
         // keeps the index in range.
         return !(mode == 1 && events.size() >= 2 && events[events.size() - 2].startsWith(u'V'));
       },
       3, {QStringLiteral("a"), QStringLiteral("c")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    const TRead r = Read(text, c.answer);
    EXPECT_EQ(r.count, c.count);
    QStringList refs;
    for (const TParsedTransaction* t : r.viewed) refs << t->Reference();
    EXPECT_EQ(refs, c.viewedRefs);
    EXPECT_EQ(r.events.last(), QStringLiteral("L2:0"));
    // The closing call must come once, and not a second time because of the stop.
    EXPECT_EQ(r.events.count(QStringLiteral("L2:0")), 1);
  }
}

// A stop while reading keeps what was read so far, empty accounts excepted.
TEST_F(OFXReaderTest, StopWhileReadingDestroysTheEmptyAccount) {
  const QString text = Doc(BankStatement(QStringLiteral("A"), Trn(QStringLiteral("20200101"), QStringLiteral("1"), QStringLiteral("a"))));
  // Stop as soon as the statement's account exists, before any transaction.
  Read(text, [](int mode, int, const QStringList&) { return !(mode == 1 && !ParsedAccounts().isEmpty()); });
  EXPECT_TRUE(ParsedAccounts().isEmpty());
}

TEST_F(OFXReaderTest, FailureInACallbackReachesTheCaller) {
  const QString text =
      Doc(BankStatement(QStringLiteral("A"), Trn(QStringLiteral("20200102"), QStringLiteral("1"), QStringLiteral("a")) +
                                                 Trn(QStringLiteral("20200101"), QStringLiteral("2"), QStringLiteral("b")),
                        QStringLiteral("10")) +
          BankStatement(QStringLiteral("B"), Trn(QStringLiteral("20200103"), QStringLiteral("3"), QStringLiteral("c"))));
  // ParseStrings() is called directly here instead of through Read(), because the exception would
  // keep Read() from returning its record. These variables live outside the call and stay readable
  // after the throw.
  QStringList events;
  int views = 0;
  // Fails at the first reading step after the second statement opened.
  const TLoadCallback load = [&](int mode, int progress) {
    events << QStringLiteral("L%1:%2").arg(mode).arg(progress);
    // Two accounts exist only when the second statement has opened, and its transaction is on a
    // later line. The throw therefore meets a finished first account and an empty second one.
    if (mode == 1 && ParsedAccounts().size() == 2) throw std::runtime_error("stop");
    return true;
  };
  const TImportItemCallback view = [&](TParsedTransaction*) { ++views; };
  EXPECT_THROW(TOFXParser::ParseStrings(TextFile::SplitLines(text), QStringLiteral("f.ofx"), load, view),
               std::runtime_error);
  // The closing call is made even though the exception is on its way to the caller.
  EXPECT_EQ(events.last(), QStringLiteral("L2:0"));
  // Handing over starts after the whole text is read, so a failure during reading means that no
  // transaction was passed on.
  EXPECT_EQ(views, 0);
  // The second statement's account had nothing yet and is gone; the first
  // keeps its transactions and balances.
  ASSERT_EQ(ParsedAccounts().size(), 1);
  ASSERT_EQ(ParsedAccounts()[0]->Transactions().size(), 2);
}

TEST_F(OFXReaderTest, ACurrentAccountWithTransactionsGetsBalancesOnFailure) {
  // The balance is passed among the transactions, so it stands on a line of its own inside the
  // list, before the statement's closing tags. The callback can then fail when both transactions
  // and the balance are known but the account has not been closed in the normal way.
  const QString text = Doc(BankStatement(
      QStringLiteral("A"),
      Trn(QStringLiteral("20200102"), QStringLiteral("1"), QStringLiteral("a")) +
          Trn(QStringLiteral("20200101"), QStringLiteral("2"), QStringLiteral("b")) + QStringLiteral("<LEDGERBAL><BALAMT>10</LEDGERBAL>"),
      QString()) + QStringLiteral("<SECLIST>"));
  const TLoadCallback load = [&](int mode, int) {
    // The list is tested for being empty before its first entry is read, because the first reading
    // steps come before the account exists.
    if (mode == 1 && !ParsedAccounts().isEmpty() && !ParsedAccounts()[0]->RawBalance().isEmpty())
      throw std::runtime_error("stop");
    return true;
  };
  EXPECT_THROW(TOFXParser::ParseStrings(TextFile::SplitLines(text), QStringLiteral("f.ofx"), load, {}),
               std::runtime_error);
  ASSERT_EQ(ParsedAccounts().size(), 1);
  const auto& ts = ParsedAccounts()[0]->Transactions();
  ASSERT_EQ(ts.size(), 2);
  EXPECT_DOUBLE_EQ(ts[0]->Balance(), 10);  // newest first
  // The newest transaction is first and has the closing balance of 10; its amount of 1 comes off
  // for the older one, giving 9. A failure must not leave these balances uncomputed.
  EXPECT_DOUBLE_EQ(ts[1]->Balance(), 9);
}

// Whatever the bytes, the reader ends, and ends with the right things.
TEST_F(OFXReaderTest, GarbageAndTruncatedInput) {
  QString binary;
  // A fixed seed gives the same characters on each run, so a failure can be repeated. The upper
  // bound is exclusive and lies below the surrogates, and the lower one leaves out NUL, which has
  // a row of its own.
  QRandomGenerator rng(42);
  for (int i = 0; i < 200000; ++i) binary += QChar(static_cast<char16_t>(rng.bounded(1, 0xD7FF)));
  QString tags;
  // Repeats the three characters "<", ">" and "/", so empty tags and stray slashes alternate for
  // the whole length.
  for (int i = 0; i < 20000; ++i) tags += (i % 3 == 0) ? u'<' : (i % 3 == 1 ? u'>' : u'/');
  struct Case {
    const char* name;
    QString text;
    int count;
    int accounts;
  };
  // A value or tag counts only when it is ended. Cut after "<TRNAMT>2" or inside "</STMTTRN", the
  // second transaction is not kept and the count stays 1; with the full closing tag as the last
  // characters it is 2. The document tag has to be in upper case, unlike element tags, and OFC is
  // accepted as well as OFX. The rows with 300000 characters show that length alone does not end
  // the reading.
  const Case kCases[] = {
      {"empty", QString(), 0, 0},
      {"no document tag", QStringLiteral("<STMTRS><STMTTRN><TRNAMT>1</STMTTRN></STMTRS>"), 0, 0},
      {"lower-case document tag", QStringLiteral("<ofx><STMTRS><STMTTRN><TRNAMT>1</STMTTRN></STMTRS>"), 0, 0},
      {"document tag and nothing else", QStringLiteral("<OFX>"), 0, 0},
      {"document tag and empty lines", QStringLiteral("<OFX>\n\n\n\n"), 0, 0},
      {"OFC document", QStringLiteral("<OFC><STMTRS><STMTTRN><TRNAMT>1</STMTTRN></STMTRS>"), 1, 1},
      {"unterminated tag", QStringLiteral("<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN></STMTRS><STMT"), 1, 1},
      {"cut inside a transaction", QStringLiteral("<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><TRNAMT>2"), 1, 1},
      {"cut after a value", QStringLiteral("<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><TRNAMT>2</STMTTRN"), 1, 1},
      {"last value at the very end", QStringLiteral("<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><TRNAMT>2</STMTTRN>"), 2, 1},
      {"only angle brackets", QStringLiteral("<OFX>>>>><<<<>><<>"), 0, 0},
      {"empty tags", QStringLiteral("<OFX><><></><STMTRS><STMTTRN><></STMTTRN>"), 0, 0},
      {"binary", QStringLiteral("<OFX>") + binary, 0, 0},
      {"many brackets", QStringLiteral("<OFX>") + tags, 0, 0},
      {"a long value", QStringLiteral("<OFX><STMTRS><STMTTRN><NAME>") + QString(300000, u'x') + QStringLiteral("</STMTTRN>"), 1, 1},
      {"a long tag", QStringLiteral("<OFX><STMTRS><STMTTRN><TRNAMT>1<") + QString(300000, u'X') + QStringLiteral("></STMTTRN>"), 1, 1},
      {"a tag never closed", QStringLiteral("<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><") + QString(300000, u'X'), 1, 1},
      {"NUL characters", QStringLiteral("<OFX><STMTRS><STMTTRN><NAME>a") + QChar(0) + QStringLiteral("b</STMTTRN>"), 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    const TRead r = Read(c.text);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(ParsedAccounts().size(), c.accounts);
    EXPECT_EQ(r.viewed.size(), c.count);
    // The list has to hold something before first() and last() may be called on it, so this stops
    // the test instead of going on.
    ASSERT_FALSE(r.events.isEmpty());
    EXPECT_EQ(r.events.first(), QStringLiteral("L0:0"));
    EXPECT_EQ(r.events.last(), QStringLiteral("L2:0"));
  }
}

// A value arriving over many short lines: each line is one reading step,
// and the reader must not search the growing value from its start each time.
TEST_F(OFXReaderTest, ValueOverManyLines) {
  QStringList lines{QStringLiteral("<OFX>"), QStringLiteral("<STMTRS><STMTTRN><TRNAMT>1<NAME>")};
  // 50000 lines of two characters make one payee of 100000, the size checked at the end; a
  // separator put between the lines would make it longer.
  for (int i = 0; i < 50000; ++i) lines << QStringLiteral("ab");
  lines << QStringLiteral("</STMTTRN></STMTRS></OFX>");
  int views = 0;
  QString payee;
  const int count = TOFXParser::ParseStrings(
      lines, QStringLiteral("f.ofx"), [](int, int) { return true; },
      [&](TParsedTransaction* t) {
        ++views;
        // The text is copied out during the callback, so the check below does not depend on the
        // transaction still being there.
        payee = t->Payee();
      });
  EXPECT_EQ(count, 1);
  EXPECT_EQ(views, 1);
  EXPECT_EQ(payee.size(), 100000);
}

TEST_F(OFXReaderTest, ParseFileDecodesTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString text =
      Doc(BankStatement(QStringLiteral("A"), QStringLiteral("<STMTTRN><TRNAMT>1<NAME>Café Zürich</STMTTRN>")));
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The same text in five byte forms, each of which must give the same payee. The CP1252 row has
  // no mark to name its encoding; its accented letters are single bytes that do not form valid
  // UTF-8, so the reader has to fall back on the code page.
  const Case kCases[] = {
      {"UTF-8", text.toUtf8()},
      {"UTF-8 with BOM", Codecs::BomBytes(Codecs::TBom::Utf8) + text.toUtf8()},
      {"CP1252", Codecs::Encode(text, Codecs::CP_WESTERN)},
      {"UTF-16LE with BOM", Codecs::BomBytes(Codecs::TBom::Utf16LE) + Codecs::Encode(text, Codecs::CP_UTF16LE)},
      {"UTF-16BE with BOM", Codecs::BomBytes(Codecs::TBom::Utf16BE) + Codecs::Encode(text, Codecs::CP_UTF16BE)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreeParsedAccounts();
    // The name has a letter beyond ASCII, so opening the file and keeping its name in the account
    // are both tested with it. Each case writes over the file of the one before.
    const QString path = dir.filePath(QStringLiteral("stätement.qfx"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    // Closed before the read, so that the buffered bytes are in the file when the reader opens it.
    f.close();
    QStringList payees;
    const int count = TOFXParser::ParseFile(
        path, [](int, int) { return true; }, [&](TParsedTransaction* t) { payees << t->Payee(); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(payees, QStringList{QStringLiteral("Café Zürich")});
    ASSERT_EQ(ParsedAccounts().size(), 1);
    EXPECT_EQ(ParsedAccounts()[0]->FileName(), QStringLiteral("stätement.qfx"));
  }
  // A file that cannot be opened is an exception and not a count of 0, which an empty but readable
  // document gives.
  EXPECT_THROW(TOFXParser::ParseFile(dir.filePath(QStringLiteral("missing.ofx")), [](int, int) { return true; },
                                     [](TParsedTransaction*) {}),
               std::runtime_error);
}

// Statement files from other projects' test suites: every one loads, every
// transaction made is handed over, and no empty account is left behind.
TEST_F(OFXReaderTest, CorpusFilesLoad) {
  const QString corpus = QStringLiteral(QUILLON_SHARED_DIR "/corpus");
  // The folder may be absent on a machine, so the test is skipped there instead of failing.
  if (!QDir(corpus).exists()) GTEST_SKIP() << "no corpus at " << corpus.toStdString();
  QDirIterator it(corpus, {QStringLiteral("*.ofx"), QStringLiteral("*.qfx"), QStringLiteral("*.qbo"), QStringLiteral("*.ofc")},
                  QDir::Files, QDirIterator::Subdirectories);
  int files = 0;
  int transactions = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    SCOPED_TRACE(path.toStdString());
    FreeParsedAccounts();
    ++files;
    int views = 0;
    // A set drops repeats, so its size matches the count only if no two transactions share a row
    // number.
    QSet<int> rows;
    // Declared outside the assertion because the macro puts its statement into a block of its own
    // and the value is needed after it.
    int count = 0;
    ASSERT_NO_THROW(count = TOFXParser::ParseFile(
                        path, [](int, int) { return true; },
                        [&](TParsedTransaction* t) {
                          ++views;
                          rows.insert(t->Row());
                        }));
    EXPECT_EQ(views, count);
    EXPECT_EQ(rows.size(), count);
    for (const TParsedAccount* a : ParsedAccounts()) EXPECT_TRUE(a->HasTransactions());
    transactions += count;
  }
  // Lower limits, so that a search that finds no files or a reader that builds nothing cannot pass
  // the loop's checks unnoticed.
  EXPECT_GT(files, 100);
  EXPECT_GT(transactions, 1000);
}

// A few corpus files whose reading pins a rule on real data.
TEST_F(OFXReaderTest, CorpusFilesReadAsExpected) {
  const QString corpus = QStringLiteral(QUILLON_SHARED_DIR "/corpus/");
  if (!QDir(corpus).exists()) GTEST_SKIP() << "no corpus at " << corpus.toStdString();
  struct Case {
    const char* file;
    int count;
    int accounts;
    const char* firstPayee;  // of the first account's first transaction
  };
  // The two counts tell apart reading too little and dividing it wrongly: for the sixteen card
  // statements, 15 transactions have to end in 7 accounts, and the nine empty statements must
  // leave none.
  const Case kCases[] = {
      // The whole file, header included, on one line.
      {"aclindsa__ofxgo/samples__busted_responses__wellsfargo.qfx", 1, 1, nullptr},
      // Line ends mixed CR LF and bare CR.
      {"jseutter__ofxparse/tests__fixtures__vanguard.ofx", 1, 1, nullptr},
      // Single-line XML with eight kinds of investment aggregate.
      {"aclindsa__ofxgo/samples__valid_responses__inv_v202.ofx", 74, 1, nullptr},
      // Sixteen card statements, nine of them empty.
      {"annacruz__ofx/spec__fixtures__nd-amex-sample.ofx", 15, 7, nullptr},
      // Bank and card statement in one file.
      {"annacruz__ofx/spec__fixtures__v211.ofx", 3, 2, nullptr},
      // Two investment statements: the second gets only its own transaction.
      {"asgrim__ofxparser/tests__fixtures__ofxdata-investments-multiple-accounts-xml.ofx", 2, 2, nullptr},
      // 8-bit text in a file that declares CHARSET:1252.
      {"egh__ledger-autosync/fixtures__accented_characters_latin1.ofx", 1, 1, "Virement Interac à: Jean"},
      // Statement transactions are there, but their content is cut out.
      {"asgrim__ofxparser/tests__fixtures__ofxdata-banking-xml200.ofx", 0, 0, nullptr},
      {"wesabe__fixofx/test__fixtures__creditcard.ofx", 135, 1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    FreeParsedAccounts();
    const QString path = corpus + QString::fromUtf8(c.file);
    // Once the folder is there, a single missing file is a failure and not a reason to skip.
    ASSERT_TRUE(QFile::exists(path));
    const int count = TOFXParser::ParseFile(path, [](int, int) { return true; }, [](TParsedTransaction*) {});
    EXPECT_EQ(count, c.count);
    // Stops the case on a wrong size, because the payee check below reads the first account.
    ASSERT_EQ(ParsedAccounts().size(), c.accounts);
    if (c.firstPayee) {
      ASSERT_TRUE(ParsedAccounts()[0]->HasTransactions());
      EXPECT_EQ(ParsedAccounts()[0]->Transactions()[0]->Payee(), QString::fromUtf8(c.firstPayee));
    }
  }
}

}  // namespace

namespace {

// The file's bytes read both ways, as a loaded file is read: the decoded
// text line by line, and the bytes themselves when the encoding allows.
// Returns whether the bytes could be read themselves.
bool ExpectBytesReadAsText(const QByteArray& file) {
  // The text reading comes first and sets the standard. It starts and ends with an empty account
  // list, so a false return further down leaves no accounts behind.
  FreeParsedAccounts();
  const QString text = Codecs::DecodeFileBytes(file, Codecs::AnsiCodePage());
  QList<TParsedTransaction*> fromText;
  TextFile::TLineSource lines(text);
  const int32_t textCount = TOFXParser::ParseLines(
      lines, QStringLiteral("/tmp/x/stmt.ofx"), {}, [&](TParsedTransaction* t) { fromText << t; });
  // The digest has to be taken now: the next line frees the transactions that fromText points to.
  const QString expected = TransactionDigest(fromText);
  FreeParsedAccounts();
  Codecs::TByteDecoder decoder;
  qsizetype start = 0;
  // Fills in the decoder and the position to start from, both of which go on to ParseBytes(). When
  // it refuses, the file has to be decoded as a whole and there is no second reading to compare.
  if (!Codecs::TByteDecoder::For(file, Codecs::AnsiCodePage(), decoder, start)) return false;
  // ParseBytes() is handed a copy, so the caller's array stays as it was whatever happens to the
  // one being read.
  QByteArray bytes = file;
  QList<TParsedTransaction*> fromBytes;
  const int32_t byteCount = TOFXParser::ParseBytes(bytes, start, decoder, QStringLiteral("/tmp/x/stmt.ofx"), {},
                                                   [&](TParsedTransaction* t) { fromBytes << t; });
  EXPECT_EQ(byteCount, textCount);
  EXPECT_EQ(TransactionDigest(fromBytes), expected);
  FreeParsedAccounts();
  return true;
}

}  // namespace

// Loading scans a file's bytes when its encoding keeps ASCII as it is: line
// breaks, blanks at line ends, the document tag, values over lines, entities,
// bytes beyond ASCII in values and tag names must all read as from the text.
TEST_F(OFXReaderTest, BytesReadExactlyAsTheirText) {
  // Brings together what the byte scanner has to treat like the text reader: blanks before a line
  // break, CR, LF and CR LF, a control character in a value, entities in two spellings, a memo
  // over three lines, empty values, missing dates, and bytes beyond ASCII in values and in tag
  // names.
  const QByteArray body =
      "<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>12<ACCTID>34\t \r\n<ACCTTYPE>CHECKING</BANKACCTFROM>\n"
      "<BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240102120000.500[-5:EST]<TRNAMT>-1.5\r\n"
      "<FITID>1<NAME>  A &amp; B &AMP; C\x01 \r<MEMO>over\n   two\r\n lines\n</STMTTRN>\n"
      "<STMTTRN><TRNTYPE>DEBIT<DTUSER>20240103<TRNAMT>2<NAME><MEMO></STMTTRN>"
      "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240104<TRNAMT>3.25<NAME>Caf\xC3\xA9 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"
      "<MEMO>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D<CHECKNUM>7</STMTTRN>"
      "<STMTTRN><NAM\xC3\x89>x<\xC3\x83SPLIT>y<TRNAMT>4</\xC3\x83SPLIT><TRNAMT>5</STMTTRN>"
      "</BANKTRANLIST><LEDGERBAL><BALAMT>100.5</LEDGERBAL></STMTRS>";
  // Ends with an OFC tag on a line before the OFX tag that the rows add, so both readings have to
  // settle on the same place to start.
  const QByteArray header = "OFXHEADER:100\r\nDATA:OFXSGML\r\nCHARSET:1252\r\n<?xml?> <OFC>\r\n";
  QByteArray cp1252 = body;
  // The bytes put in are not valid UTF-8 as a whole: the first three form one sequence and the
  // fourth is left standing alone. Without a mark, this file is therefore read in the code page.
  cp1252.replace("Caf\xC3\xA9", "Caf\xE9\x80\x81\xA0");
  QByteArray longTag = "<OFX><STMTRS><STMTTRN><TRNAMT>1<";
  for (int i = 0; i < 200; ++i) longTag += "\xC3\x83";
  longTag += "SPLIT></STMTTRN>";
  struct TCase {
    const char* name;
    QByteArray file;
    bool bytes;  // whether the bytes themselves can be read
  };
  // The flag says whether the byte path must be open for the file; both a wrong refusal and a
  // wrong acceptance fail. In new rows, a hex escape followed by a letter from A to F has to be
  // cut into two literals, as in the row with a control character before a B, or the compiler
  // takes the letter into the escape.
  const TCase kCases[] = {
      {"UTF-8", header + "<OFX>" + body, true},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + header + "<OFX>" + body, true},
      {"UTF-8 mark before bytes that are not UTF-8", "\xEF\xBB\xBF<OFX>" + cp1252, false},
      {"code page bytes", header + "<OFX>" + cp1252, true},
      {"UTF-16", "\xFF\xFE<\0O\0F\0X\0>\0", false},
      {"lone CRs", header + "junk <OFX>  <STMTRS>\r<STMTTRN>\r<TRNAMT>1\r\r</STMTTRN>", true},
      {"document tag on a later line than OFC", "a <OFC> b <OFX> c\n<STMTRS><STMTTRN><TRNAMT>1", true},
      {"document tag split over lines", "<OF\nX><STMTRS><STMTTRN><TRNAMT>1", true},
      {"value at the very end", "<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN><NAME>", true},
      {"tag cut at the end", "<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN><STMTTRN", true},
      {"a long tag beyond ASCII", longTag, true},
      {"actions in any case and in part",
       "<OFX><INVSTMTRS><INVTRANLIST><buystock><UNITS>1<TOTAL>-2</BuyStock><uyst><TOTAL>3</uyst>"
       "<MF,BUYOPT><TOTAL>4</MF,BUYOPT><income><TOTAL>5</Income><SELLMF><TOTAL>6</sellmf></INVSTMTRS>",
       true},
      {"NULs and controls", QByteArray("<OFX>\0<STMTRS>\0\n\x1F<STMTTRN><NAME>a\0b\x7F\n<TRNAMT>1", 44), true},
      // The document tag's line keeps its blanks at the end, later lines
      // lose theirs at both ends, only where a tag or value holds a break.
      {"value over the document tag's line", "<OFX><STMTRS><STMTTRN><NAME>A \t\r\n \x01" "B  \r\n<TRNAMT>1</STMTTRN>", true},
      {"value over later lines", "<OFX>\n<STMTRS><STMTTRN><MEMO> A \r\n\r\n  \r\n B \n\rC\x02\n<TRNAMT>1</STMTTRN>", true},
      {"long value over lines", "<OFX>\n<STMTRS><STMTTRN><MEMO>abcdefghijklmnop \r\n qrstuvwxyz0123456789\r\n<TRNAMT>1</STMTTRN>", true},
      {"tags over lines", "<OFX>\n<STMTRS><STMT\r\n  TRN><TRN  \r\n\r\nAMT>1<NAME\n>x\n</STMTTRN\n>", true},
      {"blanks after the last tag", "<OFX><STMTRS><STMTTRN><TRNAMT>1<NAME>x</STMTTRN> \r\n\t\n  ", true},
      {"blanks after the last tag on its line", "<OFX><STMTRS><STMTTRN><TRNAMT>1<NAME>x \t</STMTTRN> \t ", true},
      {"a value ending the file over lines", "<OFX>\n<STMTRS><STMTTRN><TRNAMT>1</STMTTRN><MEMO> a \n b \r\n ", true},
      {"nothing", QByteArray(), true},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectBytesReadAsText(c.file), c.bytes);
  }
  // Code pages that are not one byte per character, or that join letters
  // with the points after them, are decoded whole.
  for (const int codePage : {Codecs::CP_HEBREW, Codecs::CP_JAPANESE}) {
    SCOPED_TRACE(codePage);
    // The code page is process-wide, and the bytes read below are not valid UTF-8, so this setting
    // decides how they are decoded. It is set back in each pass, so that the corpus files further
    // down are read under the western page.
    Codecs::SetAnsiCodePage(codePage);
    EXPECT_FALSE(ExpectBytesReadAsText("<OFX><STMTRS><STMTTRN><NAME>\xF9\xEC\x95\x5C<TRNAMT>1"));
    Codecs::SetAnsiCodePage(Codecs::CP_WESTERN);
  }

  const QString corpus = QStringLiteral(QUILLON_SHARED_DIR "/corpus");
  // Returns instead of skipping, since the cases above have run and their result should count.
  if (!QDir(corpus).exists()) return;
  QDirIterator it(corpus, {QStringLiteral("*.ofx"), QStringLiteral("*.qfx"), QStringLiteral("*.qbo"), QStringLiteral("*.ofc")},
                  QDir::Files, QDirIterator::Subdirectories);
  int read = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    SCOPED_TRACE(path.toStdString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    if (ExpectBytesReadAsText(file.readAll())) ++read;
  }
  // Most of the comparison would be lost if the decoder refused the files and the function
  // returned early, so over a hundred must really have been read as bytes.
  EXPECT_GT(read, 100);
}

namespace {

// Each n-th occurrence of what in file, from the first, replaced by with.
QByteArray EveryNth(QByteArray file, const QByteArray& what, const QByteArray& with, int n) {
  // The array was passed by value, so the caller's copy is left alone and several variants can be
  // made from one file.
  qsizetype at = 0;
  for (int i = 0; (at = file.indexOf(what, at)) >= 0; ++i) {
    // Counting starts at 0, so with n = 5 the occurrences 0, 5, 10 and so on are replaced, and the
    // very first one is among them.
    if (i % n == 0) {
      file.replace(at, what.size(), with);
      // Goes on behind the inserted text. Replacements often contain the searched tag again, and
      // without this step it would be found and counted a second time.
      at += with.size();
    } else {
      at += what.size();
    }
  }
  return file;
}

// A statement's bytes read with the given number of helper threads: what
// was handed over, and how many pieces helpers read were taken.
struct TThreadedRead {
  int32_t count = 0;
  QString digest;
  // Zero means that the reader did all the reading itself. Helpers may have read pieces that were
  // then not taken, and these do not count.
  int pieces = 0;
};

// With stopAfter above 0, the load callback ends the handing over once that
// many transactions were handed over; the digest then also holds those
// left in the accounts.
TThreadedRead ReadBytesWithHelpers(const QByteArray& file, int helpers, qsizetype pieceSize, int stopAfter = 0) {
  // Securities a statement lists are registered for the process: each
  // read starts without any.
  FreeParsedAccounts();
  // Together with the accounts, this gives each reading the same start; securities left from the
  // one before could supply names and make two readings look alike.
  FreeSecurityRegistry();
  TThreadedRead r;
  Codecs::TByteDecoder decoder;
  qsizetype start = 0;
  EXPECT_TRUE(Codecs::TByteDecoder::For(file, Codecs::AnsiCodePage(), decoder, start));
  QByteArray bytes = file;
  QList<TParsedTransaction*> handed;
  // Kept so that the helper count in force before the call can be put back. The piece size is not
  // saved but returned to 0, with which the reader sizes the pieces itself.
  const int saved = TOFXParser::ReadHelpers;
  TOFXParser::ReadHelpers = helpers;
  TOFXParser::ReadPieceSize = pieceSize;
  // Nothing is handed over while the text is being read, so the answer stays true there and the
  // limit acts only on the handing over. With several accounts, a refusal ends just the current
  // one, so each later account can still add a transaction.
  const TLoadCallback load = [&](int, int) { return stopAfter <= 0 || handed.size() < stopAfter; };
  r.count = TOFXParser::ParseBytes(bytes, start, decoder, QStringLiteral("/tmp/x/big.ofx"), load,
                                   [&](TParsedTransaction* t) { handed << t; });
  TOFXParser::ReadHelpers = saved;
  TOFXParser::ReadPieceSize = 0;
  // Read straight after the parse, since the value is shared by the process and belongs to the
  // latest reading.
  r.pieces = TOFXParser::PiecesTaken;
  // Made before the accounts are freed below, because the pointers in handed end with them.
  r.digest = TransactionDigest(handed);
  if (stopAfter > 0) {
    for (const TParsedAccount* A : ParsedAccounts()) r.digest += u'\n' + TransactionDigest(A->Transactions());
  }
  FreeParsedAccounts();
  FreeSecurityRegistry();
  return r;
}

}  // namespace

// A large statement's transactions are read in pieces on helper threads;
// whatever the statement holds, every field of every transaction and
// account, and their order, are those of a reading on one thread. Pieces
// are taken only where that is certain: a statement's end, account data,
// a card change, a tag spanning a piece's start or a transaction left open
// there make the reader read that piece itself.
TEST_F(OFXReaderTest, HelperThreadsReadAsOneThread) {
  const QString gen = QStringLiteral(QUILLON_SOURCE_DIR "/bench/gen");
  // The large statements come from a script, so the test needs both the script and a Python
  // interpreter and is skipped without them.
  if (!QFile::exists(gen) || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
    GTEST_SKIP() << "no statement generator";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Runs the script for one kind of statement with 3000 transactions, waits up to a minute and
  // returns the bytes of the file written.
  const auto generate = [&](const char* kind) {
    const QString path = dir.filePath(QString::fromLatin1(kind));
    QProcess p;
    p.start(QStringLiteral("python3"), {gen, QString::fromLatin1(kind), QStringLiteral("3000"), QStringLiteral("-o"), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  };
  struct TCase {
    std::string name;
    QByteArray file;
    // False asks for nothing: pieces may still be taken in such a case. Only the equality of the
    // results is required there.
    bool taken;  // whether helpers' pieces must be taken
  };
  // Each pass of the loop below adds eight cases with the unaltered file first, so entries 0, 8
  // and 16 are the plain ofx1, ofx2 and qfx files. The case with alternating cards, added after
  // the loop, takes entry 16 by number, so a case added to the loop moves that index.
  std::vector<TCase> cases;
  for (const char* kind : {"ofx1", "ofx2", "qfx"}) {
    const QByteArray file = generate(kind);
    // Makes sure that the generator delivered at least 3000 transactions, without which the limits
    // further down would mean nothing.
    ASSERT_GT(file.count("<STMTTRN>"), 2999) << kind;
    const std::string k = kind;
    cases.push_back({k, file, true});
    cases.push_back({k + " odd dates", EveryNth(file, "<DTPOSTED>", "<DTPOSTED>2024-13-01 ", 97), true});
    cases.push_back({k + " closing tags missing", EveryNth(file, "</STMTTRN>", "", 89), false});
    // The new statement is opened before occurrences 0, 701, 1402 and so on. With 3000
    // transactions that makes five breaks, the last at 2804, and the first of them leaves the
    // original statement with no transaction at all.
    cases.push_back({k + " several statements",
                     EveryNth(file, "<STMTTRN>",
                              "</BANKTRANLIST></STMTRS><STMTRS><CURDEF>EUR<BANKACCTFROM><ACCTID>2</BANKACCTFROM>"
                              "<BANKTRANLIST><STMTTRN>",
                              701),
                     false});
    // The inner call runs first and puts an opening tag inside a CDATA section, where a search for
    // a piece's start can come upon it although no transaction begins there.
    cases.push_back({k + " CDATA and entities",
                     EveryNth(EveryNth(file, "<NAME>", "<NAME><![CDATA[A <STMTTRN> & B]]>", 101), "<MEMO>",
                              "<MEMO>x &amp;&AMP;&lt; <y", 53),
                     false});
    cases.push_back({k + " account data amid transactions",
                     EveryNth(EveryNth(file, "<STMTTRN>", "<LEDGERBAL><BALAMT>5</LEDGERBAL><STMTTRN>", 503),
                              "<STMTTRN>", "<ACCTID>9<STMTTRN>", 307),
                     false});
    // The innermost call turns some opening tags into lower case. The outermost searches by exact
    // bytes, so it neither counts nor changes those, and the two alterations fall on different
    // transactions.
    cases.push_back({k + " tags in lower case, cut and nested",
                     EveryNth(EveryNth(EveryNth(file, "<STMTTRN>", "<stmttrn>", 73), "<TRNAMT>", "<TRNAMT", 211),
                              "<STMTTRN>", "<STMTTRN><INCOME><UNIQUEID>1<UNITS>2", 61),
                     false});
    cases.push_back({k + " a security list amid transactions",
                     EveryNth(EveryNth(EveryNth(file, "<STMTTRN>", "<STMTTRN><UNIQUEID>8", 13), "</STMTTRN>",
                                       "<TICKER>T</SECINFO></STMTTRN>", 29),
                              "<STMTTRN>",
                              "<SECLIST><SECINFO><UNIQUEID>7<SECNAME>S</SECINFO><STMTTRN>", 401),
                     false});
  }
  // A card statement whose card changes back and forth within a piece.
  cases.push_back({"cards alternating",
                   EveryNth(cases[16].file, "</STMTTRN>", "<CCACCTTO><ACCTID>1111</CCACCTTO></STMTTRN>", 5), false});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No helpers: this reading is the standard for the others of the case.
    const TThreadedRead one = ReadBytesWithHelpers(c.file, 0, 0);
    EXPECT_EQ(one.pieces, 0);
    // The alterations may cost some transactions, but most must remain, or the comparisons would
    // match two nearly empty results.
    EXPECT_GT(one.count, 2900);
    // Pieces as the number of helpers makes them, and every transaction a
    // piece of its own.
    for (const auto& [helpers, pieceSize] : {std::pair{1, 0}, {3, 0}, {7, 0}, {3, 1}}) {
      SCOPED_TRACE(helpers);
      SCOPED_TRACE(pieceSize);
      // Reads a fresh copy of the same bytes, so only the helper count and piece size differ from
      // the standard.
      const TThreadedRead threaded = ReadBytesWithHelpers(c.file, helpers, pieceSize);
      EXPECT_EQ(threaded.count, one.count);
      EXPECT_EQ(threaded.digest, one.digest);
      if (c.taken) {
        EXPECT_GT(threaded.pieces, 0);
      }
    }
    // Stopped while handing over: the transactions not handed over are
    // left as a reading on one thread leaves them.
    const TThreadedRead stopped = ReadBytesWithHelpers(c.file, 3, 0, 1000);
    // Stopped after 1000, the digest also covers the lists of the accounts, so it shows whether
    // the transactions that were read but not handed over hold the same values in both ways of
    // reading.
    EXPECT_EQ(stopped.digest, ReadBytesWithHelpers(c.file, 0, 0, 1000).digest);
  }
}

// Bytes that may have changed while they were read (a mapped file that
// another program rewrote) leave nothing behind: no account, nothing handed
// over, the helpers' pieces dropped, and -1 for the caller to read again.
// Bytes that stayed read as ever.
TEST_F(OFXReaderTest, BytesChangedWhileReadLeaveNothing) {
  // Built in memory, so this test needs no generator. Its 50 transactions have amounts from 0 down
  // to -49, and seven shop names that recur.
  QByteArray file = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>1</BANKACCTFROM>"
                    "<BANKTRANLIST>";
  for (int i = 0; i < 50; ++i)
    file += "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240102<TRNAMT>-" + QByteArray::number(i) + "<FITID>" +
            QByteArray::number(i) + "<NAME>DEBIT CARD PURCHASE SHOP " + QByteArray::number(i % 7) + "</STMTTRN>\r\n";
  file += "</BANKTRANLIST><LEDGERBAL><BALAMT>1</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
  Codecs::TByteDecoder decoder;
  qsizetype start = 0;
  ASSERT_TRUE(Codecs::TByteDecoder::For(file, Codecs::AnsiCodePage(), decoder, start));
  // The undisturbed reading on one thread, against which both settings are checked when the bytes
  // stayed the same.
  const QString expected = ReadBytesWithHelpers(file, 0, 0).digest;
  // The first pair reads without helpers. The second uses three helpers with the smallest piece
  // size, which makes pieces even in this short file.
  for (const auto& [helpers, pieceSize] : {std::pair{0, 0}, {3, 1}}) {
    for (const bool unchanged : {false, true}) {
      SCOPED_TRACE(helpers);
      SCOPED_TRACE(unchanged);
      FreeParsedAccounts();
      TOFXParser::ReadHelpers = helpers;
      TOFXParser::ReadPieceSize = pieceSize;
      int asked = 0;
      QList<TParsedTransaction*> handed;
      const int32_t count = TOFXParser::ParseBytes(
          file, start, decoder, QStringLiteral("/tmp/x/big.ofx"), {}, [&](TParsedTransaction* t) { handed << t; },
          [&] {
            // The answer to the reader's question whether the bytes are still the same. Counting
            // the calls shows that it is put once for each reading, with helpers or without.
            ++asked;
            return unchanged;
          });
      // Back to -1, the setting under which the reader chooses the number of helpers itself.
      TOFXParser::ReadHelpers = -1;
      TOFXParser::ReadPieceSize = 0;
      EXPECT_EQ(asked, 1);
      if (unchanged) {
        EXPECT_EQ(count, 50);
        EXPECT_EQ(TransactionDigest(handed), expected);
        if (helpers > 0) {
          EXPECT_GT(TOFXParser::PiecesTaken, 0);
        }
      } else {
        // -1 is distinct from 0, the count of a document without transactions, so the caller can
        // tell that the bytes have to be read again.
        EXPECT_EQ(count, -1);
        // Empty although a callback was given: the question is asked before the first transaction
        // is passed on, so the caller has nothing to take back.
        EXPECT_TRUE(handed.isEmpty());
        EXPECT_TRUE(ParsedAccounts().isEmpty());
      }
      FreeParsedAccounts();
    }
  }
}

#if defined(__linux__)
// A process held to two processors (taskset, a container's CPU set) reads
// on its own thread, as on a machine of two cores, and reads the same.
TEST_F(OFXReaderTest, HeldToTwoProcessorsNoHelperReads) {
  const QString gen = QStringLiteral(QUILLON_SOURCE_DIR "/bench/gen");
  if (!QFile::exists(gen) || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
    GTEST_SKIP() << "no statement generator";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("big.ofx"));
  QProcess p;
  // 10000 transactions, more than in the test above, to get past the size checked below.
  p.start(QStringLiteral("python3"), {gen, QStringLiteral("ofx1"), QStringLiteral("10000"), QStringLiteral("-o"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray file = f.readAll();
  // 3 << 19 is 1572864 bytes, or 1.5 MiB. In a smaller file, finding no pieces would say nothing
  // about the processors.
  ASSERT_GT(file.size(), 3 << 19);  // large enough for helpers where there are cores

  cpu_set_t all;
  // The mask in force now, kept both to choose the two processors from and to put it back
  // afterwards.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  // Takes the two lowest processors this process may already run on; numbers 0 and 1 might not be
  // among them in a container. Where only one is allowed, the mask holds just that one.
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  // The 0 stands for the calling thread, and threads it starts from here on inherit the mask.
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  // At most two and not exactly two, because the process may have been held to one from the start.
  EXPECT_LE(UsableCores(), 2);
  // A helper count of -1 leaves the choice to the reader, which is what this test is about; the
  // other tests name a number.
  const TThreadedRead automatic = ReadBytesWithHelpers(file, -1, 0);
  // Put back before the results are checked, so that the comparison reading and later tests have
  // all their processors again.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(automatic.pieces, 0);
  const TThreadedRead one = ReadBytesWithHelpers(file, 0, 0);
  EXPECT_EQ(automatic.count, one.count);
  EXPECT_EQ(automatic.digest, one.digest);
}
#endif
