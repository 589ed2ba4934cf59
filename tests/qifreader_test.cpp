/*
 * Runs TQIFParser over short QIF texts and checks what arrives through its callbacks, the returned
 * count and the shared list ParsedAccounts(). Lines() cuts a literal into lines and ReadQIF()
 * parses them with callbacks that record everything into a TQIFResult. Accounts, registered
 * securities and the remap setting outlive a parse, so tests with several runs call
 * ResetProcessState() where a fresh start matters. QIFFileTest goes through ParseFile instead,
 * adding decoding and file errors. The closing tests use random bytes, huge lines, many lines and
 * a folder of sample files.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "readers/QIFParser.h"
#include "recognize/ParserCommons.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/TextFile.h"

namespace {

// What one ParseStrings call handed back.
struct TQIFResult {
  int32_t count = 0;
  // Borrowed pointers: the records stay with their account, so read them before
  // ResetProcessState() clears the accounts.
  QList<TParsedTransaction*> items;
  QList<TParsedTransaction*> memorized;
  // Unlike transactions, categories belong to whoever receives them, so they are taken into
  // unique_ptr at once.
  std::vector<std::unique_ptr<TParsedCategory>> categories;
  std::vector<std::pair<int, int>> loads;  // the first reading steps only
  int steps = 0;                           // every reading step

  // value() gives a null pointer for an index out of range, so tests assert the number of items
  // before they use one.
  const TParsedTransaction* item(int i) const { return items.value(i); }
};

struct TReadOptions {
  QString fileName = QStringLiteral("/home/user/Downloads/statement.qif");
  QString dateFormat;
  QString currency;
  bool categoryCallback = true;
  bool memorizedCallback = true;
  // The default of -1 never equals a step number, since steps count up from 0.
  int stopAtLine = -1;  // LoadCallback answers false at this reading step
};

// Parses the lines and collects all that is handed back. The callbacks hold references to the
// local result and options, so they are good only while this call runs; a parser that kept them
// for later would write into a dead object.
TQIFResult ReadQIF(const QStringList& lines, const TReadOptions& options = {}) {
  TQIFResult r;
  TLoadCallback load = [&](int mode, int progress) {
    // Huge inputs take millions of steps; keeping them all would cost more
    // memory than the input itself.
    if (mode != 1 || r.loads.size() < 1000) r.loads.emplace_back(mode, progress);
    // Mode 0 announces the start and mode 2 the end; only mode 1, sent before each reading step,
    // is counted and can answer with a stop.
    if (mode != 1) return true;
    // The step is counted even when the answer is false. With stopAtLine 0 the first step is
    // already refused, and steps still ends at 1 or more.
    return r.steps++ != options.stopAtLine;
  };
  TImportItemCallback view = [&](TParsedTransaction* T) { r.items.append(T); };
  // With the option off this stays an empty function, which is how a caller says that it does not
  // want the categories.
  TImportCategoryItemCallback category;
  if (options.categoryCallback) {
    category = [&](TParsedCategory* C) { r.categories.emplace_back(C); };
  }
  TImportMemorizedItemCallback memorized;
  if (options.memorizedCallback) {
    memorized = [&](TParsedTransaction* T) { r.memorized.append(T); };
  }
  r.count = TQIFParser::ParseStrings(lines, options.fileName, load, view, category, memorized, TImportResetCallback(),
                                     options.dateFormat, options.currency);
  return r;
}

// Empty parts are kept on purpose: a text ending in a newline gives a blank last line, and an
// empty text gives one blank line, not none.
QStringList Lines(const char* text) { return QString::fromUtf8(text).split(u'\n'); }

class QIFReaderTest : public QuillonTest {};

// ---------------------------------------------------------------------------
// Taking lines apart

TEST_F(QIFReaderTest, SplitQIFLineTakesLinesApart) {
  struct Case {
    const char16_t* line;
    const char16_t* tag;
    const char16_t* subTag;
    const char16_t* value;
    const char16_t* fullValue;
  };
  // FullValue is everything after the tag; SubTag and Value are its two sides at the first colon,
  // so "M a : b:c " gives "a" and "b:c" while FullValue keeps its leading blank. Outer blanks go
  // before the quotes are taken off, not after: in the last row the blank inside the quotes
  // becomes the tag.
  const Case kCases[] = {
      {u"", u"", u"", u"", u""},
      {u"   \t ", u"", u"", u"", u""},
      {u"D12/31/2017", u"D", u"", u"12/31/2017", u"12/31/2017"},
      {u"  T-1,234.56  ", u"T", u"", u"-1,234.56", u"-1,234.56"},
      {u"^", u"^", u"", u"", u""},
      // Only M and ! lines have a sub-code, and both sides are trimmed.
      {u"MREF:123", u"M", u"REF", u"123", u"REF:123"},
      {u"M a : b:c ", u"M", u"a", u"b:c", u" a : b:c"},
      {u"PShop:Main", u"P", u"", u"Shop:Main", u"Shop:Main"},
      {u"!Type:Bank ", u"!", u"Type", u"Bank", u"Type:Bank"},
      {u"!Account", u"!", u"", u"Account", u"Account"},
      {u"!Option:AutoSwitch", u"!", u"Option", u"AutoSwitch", u"Option:AutoSwitch"},
      // K codes are two letters; a lone K is all there is.
      {u"KC", u"KC", u"", u"", u""},
      {u"KDextra", u"KD", u"", u"extra", u"extra"},
      {u"K", u"K", u"", u"", u""},
      // Quoted lines lose the quotes, the closing one only when present.
      {u"\"PAcme Corp\"", u"P", u"", u"Acme Corp", u"Acme Corp"},
      {u"\"PAcme", u"P", u"", u"Acme", u"Acme"},
      {u"\"", u"", u"", u"", u""},
      {u"\"\"", u"", u"", u"", u""},
      {u"\" P\"", u" ", u"", u"P", u"P"},
  };
  for (const Case& c : kCases) {
    const QString line = QString::fromUtf16(c.line);
    SCOPED_TRACE(line.toStdString());
    TagValue tv;
    // Old text in the fields shows that they are overwritten even when the line has nothing for
    // them, so one TagValue can be reused from line to line.
    tv.Tag = QStringLiteral("stale");
    tv.SubTag = QStringLiteral("stale");
    SplitQIFLine(line, tv);
    EXPECT_EQ(tv.Tag, QString::fromUtf16(c.tag));
    EXPECT_EQ(tv.SubTag, QString::fromUtf16(c.subTag));
    EXPECT_EQ(tv.Value, QString::fromUtf16(c.value));
    EXPECT_EQ(tv.FullValue, QString::fromUtf16(c.fullValue));
  }
}

// ---------------------------------------------------------------------------
// Accounts

TEST_F(QIFReaderTest, LinesWithoutHeaderFormOneAccountNamedAfterTheFile) {
  TReadOptions options;
  // The backslashes must be cut as path separators on every platform, although Qt's own path
  // functions treat them as ordinary characters outside Windows.
  options.fileName = QStringLiteral("C:\\Users\\me\\Downloads\\march.qif");
  options.currency = QStringLiteral("EUR");
  const TQIFResult r = ReadQIF(Lines("D03/01/2017\nT-10.00\nPCoffee\n^\nD03/02/2017\nT25.00\nPRefund\n^"), options);
  ASSERT_EQ(r.count, 2);
  ASSERT_EQ(r.items.size(), 2);
  ASSERT_EQ(ParsedAccounts().size(), 1);
  const TParsedAccount* account = ParsedAccounts().first();
  EXPECT_EQ(account->FileName(), QStringLiteral("march.qif"));
  EXPECT_EQ(account->Currency(), QStringLiteral("EUR"));
  EXPECT_EQ(account->AccountType(), AccountKind::Unknown);
  EXPECT_TRUE(account->AccountRawType().isEmpty());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.item(i)->Account(), account);
    // Rows count from 1 in the order in which the records are completed.
    EXPECT_EQ(r.item(i)->Row(), i + 1);
  }
  // Each record carries the balance after it, counted from 0.
  EXPECT_DOUBLE_EQ(r.item(0)->Balance(), -10.0);
  EXPECT_DOUBLE_EQ(r.item(1)->Balance(), 15.0);
}

TEST_F(QIFReaderTest, TypeHeaderNamesAndKindsAnAccountNotTypedBefore) {
  struct Case {
    const char* text;
    uint8_t kind;
    const char16_t* name;
    const char16_t* rawType;
  };
  // The kind is matched without regard to case, but name and raw type keep the spelling of the
  // header, so "BANK" stays "BANK". In the last row the header replaces even the name given in the
  // account block: Brokerage becomes Invst, because the block's type was not a known one.
  const Case kCases[] = {
      {"!Type:Bank\nD1/2/2017\nT1\n^", AccountKind::Bank, u"Bank", u"Bank"},
      {"!type:BANK\nD1/2/2017\nT1\n^", AccountKind::Bank, u"BANK", u"BANK"},
      {"!Type:CCard\nD1/2/2017\nT1\n^", AccountKind::CreditCard, u"CCard", u"CCard"},
      {"!Type:Cash\nD1/2/2017\nT1\n^", AccountKind::Cash, u"Cash", u"Cash"},
      {"!Type:Invst\nD1/2/2017\nT1\n^", AccountKind::Investment, u"Invst", u"Invst"},
      {"!Type:Oth A\nD1/2/2017\nT1\n^", AccountKind::OtherAsset, u"Oth A", u"Oth A"},
      {"!Type:Oth L\nD1/2/2017\nT1\n^", AccountKind::OtherLiability, u"Oth L", u"Oth L"},
      // An unknown type still names the account; the kind stays unknown.
      {"!Type:Port\nD1/2/2017\nT1\n^", AccountKind::Unknown, u"Port", u"Port"},
      // Still untyped, so the second header renames it.
      {"!Type:Port\nD1/2/2017\nT1\n^\n!Type:Bank\nD1/3/2017\nT1\n^", AccountKind::Bank, u"Bank", u"Bank"},
      // Once typed, a later header changes nothing.
      {"!Type:Cash\nD1/2/2017\nT1\n^\n!Type:Bank\nD1/3/2017\nT1\n^", AccountKind::Cash, u"Cash", u"Cash"},
      // An account block typed it first.
      {"!Account\nNVisa Gold\nTCCard\n^\n!Type:Bank\nD1/2/2017\nT1\n^", AccountKind::CreditCard, u"Visa Gold",
       u"CCard"},
      // An account block with an unknown type leaves the kind for the header.
      {"!Account\nNBrokerage\nTPort\n^\n!Type:Invst\nD1/2/2017\nT1\n^", AccountKind::Investment, u"Invst", u"Invst"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Accounts pile up in a shared list, so each row needs a fresh start for the size check to
    // mean anything.
    ResetProcessState();
    const TQIFResult r = ReadQIF(Lines(c.text));
    ASSERT_GE(r.count, 1);
    ASSERT_EQ(ParsedAccounts().size(), 1);
    const TParsedAccount* account = ParsedAccounts().first();
    EXPECT_EQ(account->AccountType(), c.kind);
    EXPECT_EQ(account->AccountName(), QString::fromUtf16(c.name));
    EXPECT_EQ(account->AccountRawType(), QString::fromUtf16(c.rawType));
  }
}

TEST_F(QIFReaderTest, AccountListAccountsWithoutTransactionsAreDestroyed) {
  // Four account blocks, but only Checking is followed by records. The other three end without any
  // and must be gone from ParsedAccounts(), so that a caller sees one account, not four. The text
  // ends in a newline, and the blank line this leaves must not open a third record.
  const TQIFResult r = ReadQIF(Lines(
      "!Option:AutoSwitch\n"
      "!Account\nNSavings\nTBank\nBalance 10.00\n^\n"
      "!Account\nNVisa\nTCCard\n^\n"
      "!Account\nNBrokerage\nTInvst\n^\n"
      "!Clear:AutoSwitch\n"
      "!Account\nNChecking\nTBank\n^\n"
      "!Type:Bank\n"
      "D1/2/2017\nT-5.00\nPFirst\n^\n"
      "D1/3/2017\nT-6.00\nPSecond\n^\n"));
  ASSERT_EQ(r.count, 2);
  ASSERT_EQ(ParsedAccounts().size(), 1);
  const TParsedAccount* account = ParsedAccounts().first();
  EXPECT_EQ(account->AccountName(), QStringLiteral("Checking"));
  EXPECT_EQ(account->AccountType(), AccountKind::Bank);
  EXPECT_EQ(account->AccountRawType(), QStringLiteral("Bank"));
  EXPECT_EQ(account->Transactions().size(), 2);
  EXPECT_EQ(r.item(0)->Account(), account);
  EXPECT_EQ(r.item(1)->Account(), account);
}

TEST_F(QIFReaderTest, EveryAccountBlockStartsANewAccount) {
  const TQIFResult r = ReadQIF(Lines(
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
      "D1/2/2017\nT-5.00\n^\nD1/3/2017\nT-6.00\n^\n"
      "!Account\nNVisa\nTCCard\n^\n!Type:CCard\n"
      "D1/4/2017\nT-7.00\n^\n"));
  ASSERT_EQ(r.count, 3);
  ASSERT_EQ(ParsedAccounts().size(), 2);
  const TParsedAccount* checking = ParsedAccounts().at(0);
  const TParsedAccount* visa = ParsedAccounts().at(1);
  EXPECT_EQ(checking->AccountName(), QStringLiteral("Checking"));
  EXPECT_EQ(visa->AccountName(), QStringLiteral("Visa"));
  EXPECT_EQ(visa->AccountType(), AccountKind::CreditCard);
  EXPECT_EQ(r.item(0)->Account(), checking);
  EXPECT_EQ(r.item(1)->Account(), checking);
  EXPECT_EQ(r.item(2)->Account(), visa);
  // The finished account's records are rebalanced to the balance before each.
  EXPECT_DOUBLE_EQ(r.item(0)->Balance(), 0.0);
  // The running balances were -5 and -11; taking off each record's own amount gives 0 and -11 + 6
  // = -5. The rebalancing takes place when the next account block closes the account, which is why
  // the last account below differs.
  EXPECT_DOUBLE_EQ(r.item(1)->Balance(), -5.0);
  // The last account keeps the running balance after each record, from 0.
  EXPECT_DOUBLE_EQ(r.item(2)->Balance(), -7.0);
}

TEST_F(QIFReaderTest, RecordLeftOpenBeforeAnAccountBlockStaysInItsAccount) {
  // No "^" after the first account's record, and a blank line after the
  // second; neither may carry fields over into the other account.
  const TQIFResult r = ReadQIF(Lines(
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\n"
      "D1/2/2017\nT-5.00\nPHardware\n"
      "!Account\nNSavings\nTBank\n^\n!Type:Bank\n"
      "D1/3/2017\nT-6.00\nPBakery\n^\n\n"
      "!Account\nNCash box\nTCash\n^\n!Type:Cash\n"
      "D1/4/2017\nT-7.00\nPKiosk\n^\n"));
  // The "!Account" line itself completes the Hardware record. If it did not, the N and T lines of
  // the block that follows could end up in that record, or the record could be delivered with the
  // Savings account.
  ASSERT_EQ(r.count, 3);
  ASSERT_EQ(ParsedAccounts().size(), 3);
  EXPECT_EQ(r.item(0)->Payee(), QStringLiteral("Hardware"));
  EXPECT_EQ(r.item(0)->Account()->AccountName(), QStringLiteral("Checking"));
  EXPECT_EQ(r.item(1)->Payee(), QStringLiteral("Bakery"));
  EXPECT_EQ(r.item(1)->Account()->AccountName(), QStringLiteral("Savings"));
  EXPECT_EQ(r.item(2)->Payee(), QStringLiteral("Kiosk"));
  EXPECT_EQ(r.item(2)->Account()->AccountName(), QStringLiteral("Cash box"));
  // One record in each account shows that the open record was neither lost nor delivered twice.
  for (const TParsedAccount* account : ParsedAccounts()) {
    EXPECT_EQ(account->Transactions().size(), 1) << account->AccountName().toStdString();
  }
}

TEST_F(QIFReaderTest, FilesWithoutRecordsLeaveNoAccountBehind) {
  // Carets with nothing open, blank lines, headers and codes that the reader does not know open no
  // record. The account that a header or block may have created is then removed again, which a
  // count of 0 alone would not show.
  const char* kTexts[] = {
      "",
      "^\n^\n^",
      "\n\n\n",
      "!Type:Bank\n^\n^\n",
      "!Account\nNChecking\nTBank\n^\n",
      "!Type:Bank\nXunknown\nZcode\n^",
      "!Type:Memorized\n^\n",
      "!Type:Class\nNBusiness\n^\n!Type:Prices\n\"ACME\",12.5,\"1/2/2017\"\n^",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    ResetProcessState();
    const TQIFResult r = ReadQIF(Lines(text));
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.items.isEmpty());
    EXPECT_TRUE(ParsedAccounts().isEmpty());
  }
}

// ---------------------------------------------------------------------------
// Transaction fields

TEST_F(QIFReaderTest, AmountsFromTAndU) {
  struct Case {
    const char* text;
    double amountIn;
    double amountOut;
  };
  // The sign decides the side: T-100.00 gives 100 out and 0 in, so neither value is negative. Text
  // that is no amount counts as 0 but still yields a record.
  const Case kCases[] = {
      {"T-100.00\nU-100.00", 0, 100},
      {"U-100.00", 0, 100},
      {"T-100.00\nU-250.00", 0, 100},  // U only stands in for a missing T
      {"T0.00\nU12.50", 12.5, 0},      // a zero T counts as missing
      {"U12.50\nT-3.00", 0, 3},        // a later T wins
      {"T1,234.56", 1234.56, 0},
      {"Tnot an amount", 0, 0},
      {"T", 0, 0},
      {"$-20.00", 0, 20},              // $ without splits is the amount...
      {"T-5.00\n$-20.00", 0, 5},       // ...unless one is already there
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ResetProcessState();
    // These texts have no header, date or caret: the amount line alone opens the record, and the
    // end of the input completes it.
    const TQIFResult r = ReadQIF(Lines(c.text));
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_DOUBLE_EQ(r.item(0)->AmountIn(), c.amountIn);
    EXPECT_DOUBLE_EQ(r.item(0)->AmountOut(), c.amountOut);
    // An amount of zero must not come out as -0.
    EXPECT_FALSE(std::signbit(r.item(0)->AmountOut()));
    // The comparisons above take -0.0 and 0.0 as equal, so the sign bit has to be looked at
    // separately. It would show as soon as the amount is printed.
    EXPECT_FALSE(std::signbit(r.item(0)->AmountIn()));
  }
}

TEST_F(QIFReaderTest, DollarLineAfterAnAmountIsTheAmountTransferred) {
  // The $ line meets a record that has its T amount and no split open, so 51.00 becomes the
  // transferred amount and the -51.00 stays. The brackets around the account name are kept in the
  // raw category.
  const TQIFResult r = ReadQIF(Lines("!Type:Invst\nD1/2/2017\nNBuyX\nT-51.00\nL[Checking]\n$51.00\n^"));
  ASSERT_EQ(r.items.size(), 1);
  EXPECT_DOUBLE_EQ(r.item(0)->Amount(), -51.0);
  EXPECT_DOUBLE_EQ(r.item(0)->AmountTransferred(), 51.0);
  EXPECT_EQ(r.item(0)->RawCategory(), QStringLiteral("[Checking]"));
}

TEST_F(QIFReaderTest, TextFieldsOfARecord) {
  // The first record holds one line for each text code; the five short ones after it only vary the
  // K code. All six share one parse, so a field that leaked from one record into the next would
  // show in the types below.
  const TQIFResult r = ReadQIF(Lines(
      "!Type:Bank\n"
      "D1/2/2017\nT-45.00\nN1042\nPWestside League\nMREF:123 paid\nLDonations:Sports\nC*\nFR\n"
      "A12 Main Street\nASpringfield\nKC\n^\n"
      "D1/3/2017\nKD\n^\nD1/4/2017\nKP\n^\nD1/5/2017\nKI\n^\nD1/6/2017\nKE\n^\nD1/7/2017\nKX\n^"));
  ASSERT_EQ(r.count, 6);
  const TParsedTransaction* T = r.item(0);
  EXPECT_EQ(T->CheckNum(), QStringLiteral("1042"));
  EXPECT_TRUE(T->InvestmentAction().isEmpty());
  EXPECT_EQ(T->Payee(), QStringLiteral("Westside League"));
  EXPECT_EQ(T->Memo(), QStringLiteral("REF:123 paid"));  // not split at the colon
  EXPECT_EQ(T->RawCategory(), QStringLiteral("Donations:Sports"));
  EXPECT_EQ(T->Cleared(), QStringLiteral("*"));
  EXPECT_EQ(T->Reimbursed(), QStringLiteral("R"));
  // The A lines are joined exactly as read, with nothing between them; whoever shows the address
  // cannot tell where one line ended.
  EXPECT_EQ(T->Address(), QStringLiteral("12 Main StreetSpringfield"));
  // The first five entries follow the order KC, KD, KP, KI, KE. The last record has the unknown
  // code KX, which leaves the type empty but does not spoil the record.
  const char16_t* kTypes[] = {u"Check transaction",       u"Deposit transaction", u"Payment transaction",
                              u"Investment transaction", u"Electronic payee transaction", u""};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.item(i)->TransType(), QString::fromUtf16(kTypes[i]));
  }
}

TEST_F(QIFReaderTest, NIsTheActionInInvestmentAccountsAndTheCheckNumberElsewhere) {
  const TQIFResult invst =
      ReadQIF(Lines("!Type:Invst\nD1/2/2017\nNBuy\nYAcme Corp\nI10.50\nQ5\nO1.50\nT-54.00\n^"));
  ASSERT_EQ(invst.items.size(), 1);
  const TParsedTransaction* T = invst.item(0);
  EXPECT_EQ(T->InvestmentAction(), QStringLiteral("Buy"));
  EXPECT_EQ(T->RawInvestmentAction(), QStringLiteral("Buy"));
  EXPECT_TRUE(T->CheckNum().isEmpty());
  EXPECT_EQ(T->SecurityName(), QStringLiteral("Acme Corp"));
  EXPECT_DOUBLE_EQ(T->Price(), 10.5);
  EXPECT_DOUBLE_EQ(T->Quantity(), 5.0);
  EXPECT_DOUBLE_EQ(T->Commission(), 1.5);

  // The same N line is read again under a bank header: the kind of the account decides where it
  // goes, not the word in it.
  ResetProcessState();
  const TQIFResult bank = ReadQIF(Lines("!Type:Bank\nD1/2/2017\nNBuy\nT-54.00\n^"));
  ASSERT_EQ(bank.items.size(), 1);
  EXPECT_EQ(bank.item(0)->CheckNum(), QStringLiteral("Buy"));
  EXPECT_TRUE(bank.item(0)->InvestmentAction().isEmpty());
}

TEST_F(QIFReaderTest, DatesAreConvertedWithoutBlanksAndKeptRaw) {
  // The second record falls back on the clock, so without a pinned one the expected date would
  // change from day to day.
  DateTime::SetNow(DateTime::EncodeDateTime(2017, 6, 15, 9, 30, 0));
  const TQIFResult r = ReadQIF(Lines("D12/31/ 2017\nT1\n^\nDnot a date\nT1\n^\nD 1/ 5/2017\nT1\n^"));
  ASSERT_EQ(r.items.size(), 3);
  EXPECT_EQ(DateTime::ToQDate(r.item(0)->Date()), QDate(2017, 12, 31));
  EXPECT_EQ(r.item(0)->RawDate(), QStringLiteral("12/31/ 2017"));
  // An unreadable date becomes today's.
  EXPECT_EQ(DateTime::ToQDate(r.item(1)->Date()), QDate(2017, 6, 15));
  EXPECT_EQ(r.item(1)->RawDate(), QStringLiteral("not a date"));
  EXPECT_EQ(DateTime::ToQDate(r.item(2)->Date()), QDate(2017, 1, 5));
  EXPECT_EQ(r.item(2)->RawDate(), QStringLiteral(" 1/ 5/2017"));
}

TEST_F(QIFReaderTest, GivenDateLayoutIsUsed) {
  TReadOptions options;
  // 02/03/2017 is a valid date in either order, so the result of 2 March shows that the layout
  // passed in was really used.
  options.dateFormat = QStringLiteral("d/m/y");
  const TQIFResult r = ReadQIF(Lines("D02/03/2017\nT1\n^"), options);
  ASSERT_EQ(r.items.size(), 1);
  EXPECT_EQ(DateTime::ToQDate(r.item(0)->Date()), QDate(2017, 3, 2));
}

// ---------------------------------------------------------------------------
// Splits

TEST_F(QIFReaderTest, SplitsAreKeptOnlyWhenAPartHasAnAmount) {
  // The four records cover parts with amounts, parts without amounts, a memo that comes before its
  // category, and parts that are closed by a repeated code.
  const TQIFResult r = ReadQIF(Lines(
      "!Type:Bank\n"
      "D1/2/2017\nPHarbor Hardware\nT-50.00\nSHardware\n$-20.00\nSMeals\n$-30.00\n^\n"
      "D1/3/2017\nT-50.00\nSHardware\nSMeals\n^\n"
      "D1/4/2017\nT-10.00\nEMemo one\nSFood\n$-10.00\n^\n"
      "D1/5/2017\nT-9.00\nSFood\nEfirst\nSDrinks\nEsecond\nEthird\n$-9.00\n^"));
  ASSERT_EQ(r.count, 4);

  const TParsedTransaction* T = r.item(0);
  ASSERT_TRUE(T->SplitParent());
  ASSERT_EQ(T->Split().size(), 2);
  const TParsedTransaction* a = T->Split().at(0);
  const TParsedTransaction* b = T->Split().at(1);
  EXPECT_TRUE(a->SplitPart());
  EXPECT_EQ(a->RawCategory(), QStringLiteral("Hardware"));
  EXPECT_DOUBLE_EQ(a->SplitAmount(), -20.0);
  EXPECT_EQ(b->RawCategory(), QStringLiteral("Meals"));
  EXPECT_DOUBLE_EQ(b->SplitAmount(), -30.0);
  // Parts take the date, raw date and payee the record had when they started.
  EXPECT_EQ(a->Date(), T->Date());
  EXPECT_EQ(a->RawDate(), QStringLiteral("1/2/2017"));
  EXPECT_EQ(a->Payee(), QStringLiteral("Harbor Hardware"));
  // Parts are never handed over on their own and leave the balance alone.
  EXPECT_DOUBLE_EQ(T->Balance(), -50.0);

  // Two S lines but no $ line: no part has an amount, so both are dropped and the record stays a
  // plain one.
  EXPECT_FALSE(r.item(1)->SplitParent());
  EXPECT_TRUE(r.item(1)->Split().isEmpty());

  ASSERT_EQ(r.item(2)->Split().size(), 1);
  // The E line opens the part and the S line after it fills the same one, because its category was
  // still free. Only a code that the open part already has starts another part.
  const TParsedTransaction* memoFirst = r.item(2)->Split().at(0);
  EXPECT_EQ(memoFirst->Memo(), QStringLiteral("Memo one"));
  EXPECT_EQ(memoFirst->RawCategory(), QStringLiteral("Food"));
  EXPECT_DOUBLE_EQ(memoFirst->SplitAmount(), -10.0);

  // A second memo or category starts the next part.
  ASSERT_EQ(r.item(3)->Split().size(), 3);
  // SFood opens the first part and Efirst fills it. SDrinks finds the category taken and opens the
  // second, Esecond fills that, and Ethird finds the memo taken and opens the third, which gets
  // the -9.00. This single amount is enough to keep all three parts.
  EXPECT_EQ(r.item(3)->Split().at(0)->RawCategory(), QStringLiteral("Food"));
  EXPECT_EQ(r.item(3)->Split().at(0)->Memo(), QStringLiteral("first"));
  EXPECT_EQ(r.item(3)->Split().at(1)->RawCategory(), QStringLiteral("Drinks"));
  EXPECT_EQ(r.item(3)->Split().at(1)->Memo(), QStringLiteral("second"));
  EXPECT_EQ(r.item(3)->Split().at(2)->Memo(), QStringLiteral("third"));
  EXPECT_DOUBLE_EQ(r.item(3)->Split().at(2)->SplitAmount(), -9.0);

  // Six parts were kept, 2 + 1 + 3, yet the item callback saw just the four records they belong
  // to.
  EXPECT_EQ(r.items.size(), 4);
}

// ---------------------------------------------------------------------------
// Record ends

TEST_F(QIFReaderTest, CaretWithMoreTextEndsTheRecordAndStartsTheNext) {
  const TQIFResult r = ReadQIF(Lines("D12/30/2017\nT-1.00\nPFirst\n^D12/31/2017\nT-2.00\nPSecond\n^^\n^"));
  // The spare carets at the end find no open record and deliver nothing, so the count stays 2.
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(r.item(0)->Payee(), QStringLiteral("First"));
  EXPECT_EQ(DateTime::ToQDate(r.item(1)->Date()), QDate(2017, 12, 31));
  EXPECT_EQ(r.item(1)->Payee(), QStringLiteral("Second"));
  // Every piece is a reading step of its own: 8 lines, two of them split.
  EXPECT_EQ(r.steps, 10);
}

TEST_F(QIFReaderTest, BlankLineEndsARecordOnlyBeforeAClearedFlag) {
  struct Case {
    const char* text;
    int count;
    const char16_t* firstPayee;
  };
  // A blank line followed by a C line stands in for a missing caret. Blanks alone make a blank
  // line, and the C may sit behind a quote. In the third row the record simply goes on, so the
  // second P line overwrites the first and one record with payee Second remains.
  const Case kCases[] = {
      {"D1/2/2017\nT-1\nPFirst\n\nC*\nD1/3/2017\nT-2\nPSecond\n^", 2, u"First"},
      {"D1/2/2017\nT-1\nPFirst\n   \n\"CX\"\nPSecond\n^", 2, u"First"},
      // Before any other code the blank line is just skipped.
      {"D1/2/2017\nT-1\nPFirst\n\nPSecond\n^", 1, u"Second"},
      // Nothing open: nothing to end.
      {"\nC*\nD1/3/2017\nT-2\nPOnly\n^", 1, u"Only"},
      // A blank last line has no next line to look at.
      {"D1/2/2017\nT-1\nPFirst\n", 1, u"First"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ResetProcessState();
    const TQIFResult r = ReadQIF(Lines(c.text));
    EXPECT_EQ(r.count, c.count);
    ASSERT_FALSE(r.items.isEmpty());
    EXPECT_EQ(r.item(0)->Payee(), QString::fromUtf16(c.firstPayee));
  }
}

TEST_F(QIFReaderTest, OpenRecordAtTheEndIsCompleted) {
  const TQIFResult r = ReadQIF(Lines("!Type:Bank\nD1/2/2017\nT-1\n^\nD1/3/2017\nT-2\nPNo caret"));
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(r.item(1)->Payee(), QStringLiteral("No caret"));
  // A record completed by the end of the input is numbered like one closed by a caret.
  EXPECT_EQ(r.item(1)->Row(), 2);
}

// ---------------------------------------------------------------------------
// Progress and stopping

TEST_F(QIFReaderTest, ProgressIsReportedBeforeEveryLine) {
  const TQIFResult r = ReadQIF(Lines("D1/2/2017\nT-1\n^\nD1/3/2017"));
  // Start, four lines, end. The second number is 0 up to the first caret and 1 for the line after
  // it. The count of 2 below shows that a date line alone is enough to make a record.
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {2, 0}};
  EXPECT_EQ(r.loads, expected);
  EXPECT_EQ(r.count, 2);
}

TEST_F(QIFReaderTest, StopRequestEndsTheReading) {
  struct Case {
    int stopAt;
    int count;
  };
  // The six lines are steps 0 to 5. A stop at step 2 comes after D and T were read but before the
  // caret, so the open record is completed and counted. A stop at 3 falls between the records. By
  // step 4 the second D line has been read, which already makes a second record, even without its
  // amount.
  const Case kCases[] = {
      {0, 0},  // nothing read, no record delivered
      {2, 1},  // the open record is still completed
      {3, 1},
      {4, 2},
      {6, 2},  // never asked to stop
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stopAt);
    ResetProcessState();
    TReadOptions options;
    options.stopAtLine = c.stopAt;
    const TQIFResult r = ReadQIF(Lines("D1/2/2017\nT-1\n^\nD1/3/2017\nT-2\n^"), options);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.items.size(), c.count);
    ASSERT_FALSE(r.loads.empty());
    // The closing call with mode 2 comes even after a stop, so a caller can rely on it to take
    // down its progress display.
    EXPECT_EQ(r.loads.back(), std::make_pair(2, 0));
    if (c.count == 0) {
      EXPECT_TRUE(ParsedAccounts().isEmpty());
    }
  }
}

TEST_F(QIFReaderTest, FailingCallbackReachesTheCallerAfterTheCleanUp) {
  // Records the modes to show that the closing call with mode 2 is made before the exception
  // leaves ParseStrings.
  std::vector<int> modes;
  TLoadCallback load = [&](int mode, int) {
    modes.push_back(mode);
    return true;
  };
  TImportItemCallback view = [](TParsedTransaction*) { throw std::runtime_error("view failed"); };
  // The failure comes as the first record is handed over; the record stays
  // with its account.
  const QStringList lines = Lines("!Type:Bank\nD1/2/2017\nT-1\n^");
  EXPECT_THROW(TQIFParser::ParseStrings(lines, QStringLiteral("a.qif"), load, view, {}, {}, {}, {}, {}),
               std::runtime_error);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back(), 2);
  ASSERT_EQ(ParsedAccounts().size(), 1);  // it had received the record
  EXPECT_EQ(ParsedAccounts().first()->Transactions().size(), 1);

  ResetProcessState();
  modes.clear();
  TLoadCallback failingLoad = [&](int mode, int) {
    modes.push_back(mode);
    // The calls so far are mode 0, the header line and the blank line, so the third one fails
    // while no record exists and the account is removed again. The closing call has mode 2 and
    // therefore does not throw.
    if (mode == 1 && modes.size() == 3) throw std::runtime_error("load failed");
    return true;
  };
  TImportItemCallback ignore = [](TParsedTransaction*) {};
  EXPECT_THROW(TQIFParser::ParseStrings(Lines("!Type:Bank\n\nD1/2/2017"), QStringLiteral("a.qif"), failingLoad,
                                        ignore, {}, {}, {}, {}, {}),
               std::runtime_error);
  EXPECT_EQ(modes.back(), 2);
  EXPECT_TRUE(ParsedAccounts().isEmpty());
}

TEST_F(QIFReaderTest, MissingCallbacksAreTolerated) {
  const QStringList lines = Lines("!Type:Cat\nNFood\n^\n!Type:Memorized\nT-1\n^\n!Type:Bank\nD1/2/2017\nT-1\n^");
  // Empty functions stand for callbacks that the caller does not want. The count of 2 is the
  // memorized record plus the bank record; the category is not part of it.
  EXPECT_EQ(TQIFParser::ParseStrings(lines, QStringLiteral("a.qif"), {}, {}, {}, {}, {}, {}, {}), 2);
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(QIFReaderTest, CategoryListDeliversEveryCategory) {
  const TQIFResult r = ReadQIF(Lines(
      "!Type:Cat\n"
      "NFood\nDGroceries and meals\nE\n^\n"
      "NSalary\nI\nT\nRLine 7\nB1,500.00\n^\n"
      "!Type:Bank\nD1/2/2017\nT-1\n^"));
  ASSERT_EQ(r.categories.size(), 3);
  const TParsedCategory* food = r.categories[0].get();
  EXPECT_EQ(food->Name(), QStringLiteral("Food"));
  EXPECT_EQ(food->Description(), QStringLiteral("Groceries and meals"));
  // The type is the code letter itself, E or I, because these lines have no value. T works the
  // same way: its mere presence sets the tax flag.
  EXPECT_EQ(food->CategoryType(), QStringLiteral("E"));
  EXPECT_FALSE(food->Tax());
  EXPECT_EQ(food->Row(), 1);
  const TParsedCategory* salary = r.categories[1].get();
  EXPECT_EQ(salary->Name(), QStringLiteral("Salary"));
  EXPECT_EQ(salary->CategoryType(), QStringLiteral("I"));
  EXPECT_TRUE(salary->Tax());
  EXPECT_EQ(salary->TaxSchedule(), QStringLiteral("Line 7"));
  EXPECT_DOUBLE_EQ(salary->Budget(), 1500.0);
  EXPECT_EQ(salary->Row(), 2);
  // The one started after the last "^" is handed over too, empty.
  EXPECT_TRUE(r.categories[2]->Name().isEmpty());
  EXPECT_EQ(r.categories[2]->Row(), 3);
  // Categories are not transactions.
  EXPECT_EQ(r.count, 1);

  // Without a receiver they are simply dropped.
  ResetProcessState();
  TReadOptions options;
  options.categoryCallback = false;
  // Covers both closed categories and the one still open at the end, none of which has anyone to
  // take it over.
  const TQIFResult dropped = ReadQIF(Lines("!Type:Cat\nNFood\n^\nNRent\n^\nNOpen"), options);
  EXPECT_TRUE(dropped.categories.empty());
  EXPECT_EQ(dropped.count, 0);
}

TEST_F(QIFReaderTest, MemorizedListGoesToItsOwnCallback) {
  const TQIFResult r = ReadQIF(Lines("!Type:Memorized\nKC\nT-10.00\nPRent\n^\nKD\nT20.00\nPSalary\nT25.00\n^"));
  EXPECT_EQ(r.count, 2);
  EXPECT_TRUE(r.items.isEmpty());
  ASSERT_EQ(r.memorized.size(), 2);
  EXPECT_EQ(r.memorized[0]->TransType(), QStringLiteral("Check transaction"));
  EXPECT_EQ(r.memorized[0]->Payee(), QStringLiteral("Rent"));
  // The record has two T lines; the later one replaces the first, so the amount is 25 and neither
  // 20 nor their sum.
  EXPECT_DOUBLE_EQ(r.memorized[1]->Amount(), 25.0);
  ASSERT_EQ(ParsedAccounts().size(), 1);
  // Memorized records get an account of their own, which carries this fixed name instead of that
  // of the file being read.
  EXPECT_EQ(ParsedAccounts().first()->FileName(), QStringLiteral("Memorized(Internal)"));

  // Counted even with nobody to receive them, and never sent as transactions.
  ResetProcessState();
  TReadOptions options;
  options.memorizedCallback = false;
  const TQIFResult unseen = ReadQIF(Lines("!Type:Memorized\nT-10.00\nPRent\n^"), options);
  EXPECT_EQ(unseen.count, 1);
  EXPECT_TRUE(unseen.items.isEmpty());
}

TEST_F(QIFReaderTest, SecurityListRegistersNamedSecurities) {
  const TQIFResult r = ReadQIF(Lines(
      "!Type:Security\n"
      "NAcme Corp\nSACME\nTStock\n^\n"
      "NNo Symbol Fund\n^\n"  // the symbol carries over from the record before
      "!Type:Invst\n"
      "D1/2/2017\nNBuy\nYAcme Corp\nQ5\nT-50.00\n^\n"
      "D1/3/2017\nNSell\nYacme corp\nQ5\nT55.00"));
  ASSERT_EQ(r.count, 2);
  // The registry is created on demand, so it has to be checked for null before it is asked for a
  // name.
  TSecurityRegistry* registry = SecurityRegistryIfAny();
  ASSERT_NE(registry, nullptr);
  // The look-up uses the name in upper case, while the entry itself keeps the spelling of the
  // file.
  const TSecurity* acme = registry->Find(QStringLiteral("ACME CORP"));
  ASSERT_NE(acme, nullptr);
  EXPECT_EQ(acme->Name, QStringLiteral("Acme Corp"));
  EXPECT_EQ(acme->Ticker, QStringLiteral("ACME"));
  EXPECT_EQ(acme->TypeID, QStringLiteral("Stock"));
  const TSecurity* fund = registry->Find(QStringLiteral("NO SYMBOL FUND"));
  ASSERT_NE(fund, nullptr);
  // The second security has no S line, and the symbol of the first one is still in force, so two
  // different securities share a ticker here. Code that looks securities up by ticker cannot count
  // on it being unique.
  EXPECT_EQ(fund->Ticker, QStringLiteral("ACME"));
  // The record still open at the end is matched to its security by name.
  EXPECT_EQ(r.item(1)->SecurityID(), acme->ID);
  EXPECT_EQ(r.item(1)->Ticker(), QStringLiteral("ACME"));
}

TEST_F(QIFReaderTest, SecurityWithoutSymbolIsNotRegistered) {
  // No earlier record has left a symbol behind, so none can carry over as in the list above.
  ReadQIF(Lines("!Type:Security\nNLonely Fund\nTMutual Fund\n^"));
  const TSecurityRegistry* registry = SecurityRegistryIfAny();
  // Both outcomes are right: no registry was ever created, or there is one that does not know the
  // fund.
  EXPECT_TRUE(registry == nullptr || registry->Find(QStringLiteral("LONELY FUND")) == nullptr);
}

TEST_F(QIFReaderTest, IgnoredListsReadNothingUntilTheNextType) {
  // Only the next "!Type:" line ends the skipping. The record after "!Clear:AutoSwitch" is
  // therefore still ignored, just like the T-1 under Template, and -3.00 is the only amount that
  // comes through.
  const TQIFResult r = ReadQIF(Lines(
      "!Type:Class\nNBusiness\nDWork things\n^\n"
      "!Type:Tag\nNTrip\n^\n"
      "!Type:Budget\nNFood\nB100\n^\n"
      "!Type:Invitem\nNAcme\n^\n"
      "!Type:Template\nT-1\n^\n"
      "!Type:Prices\n\"ACME\",12.5,\" 1/ 2'17\"\n^\n"
      "!Clear:AutoSwitch\nD1/2/2017\nT-1\n^\n"
      "!Type:Bank\nD1/2/2017\nT-3.00\n^"));
  EXPECT_EQ(r.count, 1);
  ASSERT_EQ(r.items.size(), 1);
  EXPECT_DOUBLE_EQ(r.item(0)->Amount(), -3.0);
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(QIFReaderTest, RemapMovesFieldsOfEveryRecord) {
  const QStringList lines = Lines("D1/2/2017\nT-1\nN77\nPThe Payee\nMThe Memo\nLThe Category\n^");
  // The setting is shared by all later parses and has to be made before reading. Payee takes the
  // memo and memo takes the payee; the two zeros leave check number and category as read.
  TQIFParser::SetRemap(2, 3, 0, 0);
  const TQIFResult swapped = ReadQIF(lines);
  ASSERT_EQ(swapped.items.size(), 1);
  EXPECT_EQ(swapped.item(0)->Payee(), QStringLiteral("The Memo"));
  EXPECT_EQ(swapped.item(0)->Memo(), QStringLiteral("The Payee"));
  EXPECT_EQ(swapped.item(0)->CheckNum(), QStringLiteral("77"));

  ResetProcessState();  // puts the selectors back to "as read"
  const TQIFResult asRead = ReadQIF(lines);
  ASSERT_EQ(asRead.items.size(), 1);
  EXPECT_EQ(asRead.item(0)->Payee(), QStringLiteral("The Payee"));
  EXPECT_EQ(asRead.item(0)->Memo(), QStringLiteral("The Memo"));
}

// ---------------------------------------------------------------------------
// Files

class QIFFileTest : public QuillonTest {
 protected:
  // Writes the bytes unchanged into the temporary folder and returns the full path. The QFile is
  // closed, and so flushed, as it goes out of scope, before the caller can open the path for
  // reading.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Parses a file and fills just the lists that the caller passes; a null pointer means that this
  // part is not wanted. It returns the parser's own count, so a test can compare that with what
  // was delivered.
  int32_t Parse(const QString& path, QList<TParsedTransaction*>* items = nullptr, std::vector<int>* modes = nullptr,
                QList<TParsedTransaction*>* memorized = nullptr) {
    TLoadCallback load = [modes](int mode, int) {
      if (modes) modes->push_back(mode);
      return true;
    };
    TImportItemCallback view = [items](TParsedTransaction* T) {
      if (items) items->append(T);
    };
    TImportMemorizedItemCallback keep;
    // Set only on request, so that the other tests run without a receiver for memorized records.
    if (memorized) keep = [memorized](TParsedTransaction* T) { memorized->append(T); };
    return TQIFParser::ParseFile(path, load, view, {}, keep, {}, QString(), QString());
  }

  // Made anew for each test and removed with its files when the fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(QIFFileTest, DecodesEveryEncodingAStatementComesIn) {
  const QString payee = QStringLiteral("Caf\u00e9 \u20ac");
  const QByteArray text = "!Type:Bank\r\nD1/2/2017\r\nT-4.50\r\nP";
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The rows also differ in their line ends: CRLF, a plain LF and a lone CR all have to separate
  // lines, even mixed in one file. In the cp1252 row E9 followed by a blank is no valid UTF-8, so
  // the bytes are read as western text, where 80 is the euro sign.
  const Case kCases[] = {
      {"utf8.qif", text + payee.toUtf8() + "\r\n^\r\n"},
      {"utf8bom.qif", "\xEF\xBB\xBF" + text + payee.toUtf8() + "\n^"},
      {"cp1252.qif", text + QByteArray("Caf\xE9 \x80") + "\r^"},
      {"utf16.qif", Codecs::BomBytes(Codecs::TBom::Utf16LE) +
                        Codecs::Encode(QString::fromLatin1(text) + payee + QStringLiteral("\r\n^\r\n"), Codecs::CP_UTF16LE)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetProcessState();
    QList<TParsedTransaction*> items;
    EXPECT_EQ(Parse(Write(QString::fromLatin1(c.name), c.bytes), &items), 1);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->Payee(), payee);
    EXPECT_DOUBLE_EQ(items[0]->Amount(), -4.5);
    EXPECT_EQ(items[0]->FileName(), QString::fromLatin1(c.name));
  }
}

TEST_F(QIFFileTest, UnreadableFilesGiveZeroWithoutCallbacks) {
  std::vector<int> modes;
  EXPECT_EQ(Parse(dir.filePath(QStringLiteral("missing.qif")), nullptr, &modes), 0);
  // A folder exists but cannot be read as a file, and has to be treated like a missing one.
  EXPECT_EQ(Parse(dir.path(), nullptr, &modes), 0);
  EXPECT_TRUE(modes.empty());

  // An empty file is read: no lines, no records.
  EXPECT_EQ(Parse(Write(QStringLiteral("empty.qif"), QByteArray()), nullptr, &modes), 0);
  // The return value is 0 for an empty file and for an unreadable one; the start and end calls are
  // what tells a caller that the file was opened.
  EXPECT_EQ(modes, (std::vector<int>{0, 2}));
}

TEST_F(QIFFileTest, FailureInsideTheParseGivesZero) {
  const QString path = Write(QStringLiteral("a.qif"), "D1/2/2017\nT-1\n^\n");
  TImportItemCallback view = [](TParsedTransaction*) { throw std::runtime_error("no"); };
  // ParseStrings passes such an exception on to its caller, ParseFile turns it into 0. The result
  // is 0 even though a record had been completed when the callback failed.
  EXPECT_EQ(TQIFParser::ParseFile(path, {}, view, {}, {}, {}, QString(), QString()), 0);
}

// ---------------------------------------------------------------------------
// Hostile input

TEST_F(QIFReaderTest, SurvivesGarbage) {
  // The fixed seed makes each run use the same bytes, so a failing round can be repeated.
  QRandomGenerator random(20171231);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    QByteArray bytes(64 * 1024, '\0');
    for (char& b : bytes) {
      // Lean towards the bytes that mean something to the reader.
      static const char kMeaningful[] = "^!DTUMPNSE$KCLAY:\"\n\r \t0123456789.-/";
      // About one byte in three comes from the list, the others are arbitrary. The "- 1" leaves
      // out the zero that ends the literal.
      b = random.bounded(3) == 0 ? kMeaningful[random.bounded(int(sizeof kMeaningful - 1))]
                                 : char(random.bounded(256));
    }
    const QString text = Codecs::Decode(bytes, Codecs::CP_WESTERN);
    const TQIFResult r = ReadQIF(TextFile::SplitLines(text));
    // Whatever the text was, each counted record must have reached one of the two lists, and no
    // list may hold one that was not counted.
    EXPECT_EQ(r.count, r.items.size() + r.memorized.size());
    ResetProcessState();
  }
}

TEST_F(QIFReaderTest, SurvivesHugeLines) {
  // 50 Mi characters, which at two bytes each make a QString of about 100 MiB, so a single extra
  // copy of the line is costly.
  const qsizetype kSize = 50 * 1024 * 1024;
  struct Case {
    const char* prefix;
    char fill;
    qsizetype size;
  };
  const Case kCases[] = {
      {"P", 'x', kSize},      {"M", 'x', kSize}, {"T", '9', kSize}, {"A", ' ', kSize}, {"!Type:", 'x', kSize},
      {"", '^', kSize},       {"^ ", ' ', kSize},
      // The date recogniser spends far more per character than the reader;
      // a smaller line keeps this case quick while still being absurd.
      {"D", '1', kSize / 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prefix);
    ResetProcessState();
    QString line = QString::fromLatin1(c.prefix);
    // The prefix counts towards the size, so each line has exactly the length given in its row.
    line.append(QString(c.size - line.size(), QLatin1Char(c.fill)));
    const QStringList lines{QStringLiteral("D1/2/2017"), line, QStringLiteral("T-1"), QStringLiteral("^")};
    const TQIFResult r = ReadQIF(lines);
    // Two is the most these four lines can yield: a line of carets ends the record begun by the
    // date, and T-1 then opens another. For the other rows one record or none would do as well,
    // since the aim is to get through.
    EXPECT_LE(r.count, 2);
  }
}

TEST_F(QIFReaderTest, ManyLinesStayLinear) {
  // Shapes that would cost time per line with a list that grows by insertion,
  // a look-ahead that scans the next line, or an address built by copying.
  const int kLines = 200000;
  QStringList carets;
  carets.reserve(kLines);
  // The first caret ends the record opened by the line before, the next two find nothing open, and
  // T-1 opens a new one. That makes one record for each line, the last being completed by the end
  // of the input.
  for (int i = 0; i < kLines; ++i) carets << QStringLiteral("^^ ^T-1");
  const TQIFResult records = ReadQIF(carets);
  EXPECT_EQ(records.count, kLines);
  ASSERT_EQ(ParsedAccounts().size(), 1);
  EXPECT_EQ(ParsedAccounts().first()->Transactions().size(), kLines);
  EXPECT_DOUBLE_EQ(records.items.last()->Balance(), -kLines);

  ResetProcessState();
  QStringList cleared{QStringLiteral("T-1")};
  // Each blank line looks ahead to the C line and ends the open record, and C* opens the next.
  // With the T-1 record at the start this gives kLines + 1.
  for (int i = 0; i < kLines; ++i) cleared << QString() << QStringLiteral("C*");
  EXPECT_EQ(ReadQIF(cleared).count, kLines + 1);

  ResetProcessState();
  QStringList address{QStringLiteral("D1/2/2017")};
  for (int i = 0; i < kLines; ++i) address << QStringLiteral("A1234567890");
  const TQIFResult r = ReadQIF(address);
  ASSERT_EQ(r.items.size(), 1);
  // Each line adds its 10 characters after the A, so 200,000 lines give an address of 2,000,000.
  EXPECT_EQ(r.item(0)->Address().size(), 10 * kLines);

  ResetProcessState();
  QStringList onlyCarets;
  for (int i = 0; i < kLines; ++i) onlyCarets << QStringLiteral("^");
  EXPECT_EQ(ReadQIF(onlyCarets).count, 0);
  EXPECT_TRUE(ParsedAccounts().isEmpty());
}

// ---------------------------------------------------------------------------
// Real files

TEST_F(QIFFileTest, EveryCorpusFileLoads) {
  const QString corpus = QString::fromUtf8(QUILLON_SHARED_DIR "/corpus");
  // The sample files are optional: without the folder the test is skipped, not failed.
  if (!QDir(corpus).exists()) GTEST_SKIP() << "no corpus at " << corpus.toStdString();
  int files = 0;
  int transactions = 0;
  QDirIterator it(corpus, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.endsWith(QStringLiteral(".qif"), Qt::CaseInsensitive)) continue;
    SCOPED_TRACE(path.toStdString());
    // Starts each file without the accounts and settings of the one before, so the account check
    // below concerns this file alone.
    ResetProcessState();
    QList<TParsedTransaction*> items;
    QList<TParsedTransaction*> memorized;
    std::vector<int> modes;
    const int32_t count = Parse(path, &items, &modes, &memorized);
    EXPECT_EQ(count, items.size() + memorized.size());
    // The callbacks stay silent when a file cannot be read, so an empty list here means that it
    // was never opened. Stopping at this point also keeps front() and back() off an empty vector.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), 0);
    EXPECT_EQ(modes.back(), 2);
    // Accounts without records are removed after reading, so this makes sure that no delivered
    // record still points to an account that is no longer listed.
    for (const TParsedTransaction* T : items + memorized) {
      ASSERT_NE(T->Account(), nullptr);
      EXPECT_TRUE(ParsedAccounts().contains(T->Account()));
    }
    ++files;
    transactions += count;
  }
  // A folder without any QIF file would pass the loop without checking a thing; these two lines
  // turn that into a failure.
  EXPECT_GT(files, 0);
  EXPECT_GT(transactions, 0);
}

}  // namespace
