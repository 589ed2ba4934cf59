/*
 * Pins down, line by line, the text that TQIFWriter's static functions produce for transactions,
 * accounts and account lists. Most tests build a transaction on a shared account, send it through
 * Record, and compare either the whole list or just the lines that Lines picks by their leading
 * code letter. Many tests loop over a table of cases, with a trace label naming the failing row.
 * The writer's settings and the locale are process-wide, so a loop that varies them sets them
 * again for each row before writing.
 */
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "readers/QIFParser.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"
#include "writers/QIFWriter.h"

namespace {

// Supplies the builders and the two output helpers used by the tests below. FAccount starts as
// null and is filled by the first MakeTransaction, so tests that need accounts of their own call
// MakeAccount directly.
class QIFWriterTest : public QuillonTest {
 protected:
  static TParsedAccount* MakeAccount(const char* rawType = "CHECKING") {
    auto* A = new TParsedAccount(QStringLiteral("statement.qif"));
    // The raw type goes in first because the next line reads it back to derive the account type
    // from it.
    A->SetAccountRawType(QString::fromUtf8(rawType));
    A->SetAccountType(TParsedAccount::GetAccountType(A->AccountRawType()));
    return A;
  }

  // December 31 shows up a wrong field order at once, since 31 cannot be a month, and 2017 tells
  // two-digit from four-digit years. All transactions made within one test share the same account.
  TParsedTransaction* MakeTransaction(double amount) {
    if (!FAccount) FAccount = MakeAccount();
    auto* T = new TParsedTransaction(FAccount);
    T->SetDate(DateTime::EncodeDate(2017, 12, 31));
    T->SetAmount(amount);
    return T;
  }

  // Adds one part to T and changes T itself, marking it as a split parent. The amount goes into
  // the part's split amount, not its ordinary amount, and the part takes over the parent's
  // account. A part without a memo gets a null string, which yields no E line.
  static TParsedTransaction* AddPart(TParsedTransaction* T, double amount, const QString& category,
                                     const QString& memo = QString()) {
    auto* part = new TParsedTransaction(T->Account());
    part->SetSplitPart(true);
    part->SetSplitAmount(amount);
    part->SetRawCategory(category);
    part->SetMemo(memo);
    T->SetSplitParent(true);
    T->AddSplitTransaction(part);
    return part;
  }

  // The record as the hidden output group would ask for it by default.
  static QStringList Record(TParsedTransaction* T, uint8_t target = 4, bool cleared = false, bool comma = false,
                            int amountDecimals = 2, int sharesDecimals = 6) {
    // The seed line makes each call check that the writer replaces the list instead of appending
    // to it. Even a null transaction must clear it, because OrdinaryRecord expects an empty list
    // there.
    QStringList lines = {QStringLiteral("left over")};
    // The writer takes its arguments in another order than Record does: comma and the two decimal
    // counts come before cleared and target. Several of them convert silently into one another, so
    // a swap would still compile.
    TQIFWriter::TransactionToQIF(T, lines, comma, amountDecimals, sharesDecimals, cleared, target);
    return lines;
  }

  // The lines of record that begin with code.
  static QStringList Lines(const QStringList& record, QChar code) {
    // Matches the first character only, case-sensitively, and keeps the order of the record. One
    // letter can stand for two things: in an investment record N finds both the check number and
    // the action.
    QStringList found;
    for (const QString& line : record) {
      if (line.startsWith(code)) found << line;
    }
    return found;
  }

  TParsedAccount* FAccount = nullptr;
};

TEST_F(QIFWriterTest, OrdinaryRecord) {
  TParsedTransaction* T = MakeTransaction(-45.5);
  T->SetCheckNum(QStringLiteral("1001"));
  T->SetAddress(QStringLiteral("1 Main St"));
  T->SetRawCategory(QStringLiteral("Groceries"));
  T->SetCleared(QStringLiteral("X"));
  T->SetReimbursed(QStringLiteral("1"));
  T->SetMemo(QStringLiteral("Weekly shop"));
  T->SetPayee(QStringLiteral("ACME"));
  // Comparing the complete list fixes the order of the lines as well as their text. The cleared
  // argument is false here, so the transaction's own mark X is what reaches the C line.
  EXPECT_EQ(Record(T, 0), QStringList({"D12/31'2017", "N1001", "T-45.50", "A1 Main St", "LGroceries", "CX", "F1",
                                       "MWeekly shop", "PACME", "^"}));
  // Empty values leave their lines out.
  EXPECT_EQ(Record(MakeTransaction(0)), QStringList({"D12/31'2017", "T0.00", "^"}));
  // Without a transaction nothing is left.
  EXPECT_EQ(Record(nullptr), QStringList());
}

// The pattern that belongs to the target is tried first, and the DateFormat setting counts only
// for targets without one, here 4, 8 and 200. So YYYY-MM-DD changes the date for target 4 but not
// for 0 or 10.
TEST_F(QIFWriterTest, DateByTarget) {
  struct Case {
    int target;
    const char* setting;  // nullptr: the start value
    bool dashLocale;      // the locale's date separator is "-"
    const char* expected;
  };
  const Case cases[] = {
      {6, nullptr, false, "D31/12/17"},
      {0, nullptr, false, "D12/31'2017"},
      {0, "YYYY-MM-DD", false, "D12/31'2017"},  // a fixed pattern wins over the setting
      {4, nullptr, false, "D12/31'2017"},
      {4, "YYYY-MM-DD", false, "D2017-12-31"},
      {8, "DD.MM.YYYY", false, "D31.12.2017"},
      {4, "MM/DD/YYYY", true, "D12/31/2017"},  // slashes stay slashes
      {4, "\"MM\"/DD/YYYY", false, "D12/31/2017"},  // quotes in the setting are dropped
      {5, nullptr, false, "D31/12/2017"},
      {7, nullptr, false, "D31/12/2017"},
      {10, "YYYY-MM-DD", false, "D31/12/2017"},
      {11, nullptr, false, "D31/12/2017"},
      {13, nullptr, false, "D12/31'2017"},
      {200, "YYYY-MM-DD", false, "D2017-12-31"},  // an unknown target has no pattern of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + (c.setting ? c.setting : "default"));
    // The date format would otherwise survive from row to row. The third row sets YYYY-MM-DD, and
    // the fourth, target 4 without a setting, would then write 2017-12-31 instead of 12/31'2017.
    TQIFWriter::ResetSettings();
    if (c.setting) TQIFWriter::SetDateFormat(QString::fromUtf8(c.setting));
    TLocaleInfo info = TLocaleInfo::EnUS();
    // With this separator the row expects 12/31/2017, so it fails if a slash in the pattern is
    // taken as a placeholder for the locale's separator, which would give 12-31-2017.
    if (c.dashLocale) info.DateSeparator = u'-';
    SetLocaleInfo(info);
    const QStringList record = Record(MakeTransaction(1), static_cast<uint8_t>(c.target));
    // Calling first() on an empty list is not allowed, so the test has to stop here if nothing was
    // written.
    ASSERT_FALSE(record.isEmpty());
    EXPECT_EQ(record.first(), c.expected);
  }
}

// The reference stands in for the check number only if passing is switched on and the check number
// is empty. Plus signs do not count: 12+3 is written as N123, and ++ leaves nothing, so no N line
// appears.
TEST_F(QIFWriterTest, CheckNumberAndReference) {
  struct Case {
    const char* label;
    const char* checkNum;
    const char* reference;
    bool pass;
    QStringList numberLines;
    // The transaction's own reference once the record has been written, not an output line. It
    // loses its plus signs even in the row where it is not passed on.
    const char* referenceAfter;
  };
  const Case cases[] = {
      {"reference passed as number", "", "12+3", true, {"N123"}, "123"},
      {"reference not passed", "", "12+3", false, {}, "123"},
      {"a check number wins", "55", "R1", true, {"N55"}, "R1"},
      {"nothing to pass", "", "", true, {}, ""},
      {"only plus signs", "", "++", true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TQIFWriter::SetPassTransactionID(c.pass);
    TParsedTransaction* T = MakeTransaction(-1);
    T->SetCheckNum(QString::fromUtf8(c.checkNum));
    T->SetReference(QString::fromUtf8(c.reference));
    EXPECT_EQ(Lines(Record(T), u'N'), c.numberLines);
    EXPECT_EQ(T->Reference(), c.referenceAfter);
  }
}

// A category of Transfer, in any case, is replaced by the account named after "transfer to" or
// "transfer from" in the payee. If no account is found the L line is dropped altogether, and tags
// are ignored for transfers. Other categories lose commas and dots but keep the colon, and the
// tags follow them.
TEST_F(QIFWriterTest, CategoryLine) {
  struct Case {
    const char* label;
    const char* category;
    // A comma-separated list. Each tag is trimmed and gets a slash unless it has one already, so
    // "a, b" becomes " /a /b" after the category.
    const char* tag;
    const char* payee;
    bool limit;
    QStringList expected;
  };
  // The 32 characters for tags include the leading blank but not the category: " /abcdefghij" and
  // " /klmnopqrst" take 12 each, which leaves 8 for " /uvwxyz". In the Straße row the capital form
  // has SS for ß and is one character longer, so a position found in it and applied to the
  // original payee would give "ank" instead of "Bank".
  const Case cases[] = {
      {"transfer to", "Transfer", "", "TRANSFER TO SAVINGS", false, {"LSAVINGS"}},
      {"transfer from, any case", "transfer", "", "Online Transfer from Checking", false, {"LChecking"}},
      {"transfer without an account", "Transfer", "", "BILL PAY", false, {}},
      {"transfer ignores tags", "TRANSFER", "a", "Transfer to Visa", false, {"LVisa"}},
      {"a payee whose capitals are longer", "Transfer", "", "Straße Transfer to Bank", false, {"LBank"}},
      {"tags", "Food", "a, b", "", false, {"LFood /a /b"}},
      {"tags without blanks", "Food", "a,b,c", "", false, {"LFood /a /b /c"}},
      {"a tag already marked", "Food", " /x ", "", false, {"LFood /x"}},
      {"a blank tag", "Food", "   ", "", false, {"LFood"}},
      {"tags only", "", "a", "", false, {"L /a"}},
      {"commas and dots removed", "Auto:Fuel, Inc.", "", "", false, {"LAuto:Fuel Inc"}},
      {"tags cut to 32", "Food", "abcdefghij,klmnopqrst,uvwxyz0123,456", "", false,
       {"LFood /abcdefghij /klmnopqrst /uvwxyz"}},
      {"long category", "0123456789012345678901234567890123456789", "", "", false,
       {"L0123456789012345678901234567890123456789"}},
      {"long category limited", "0123456789012345678901234567890123456789", "", "", true,
       {"L01234567890123456789012345678901"}},
      {"no category", "", "", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set in each row, so the one limited row does not affect the row after it. With the limit on,
    // the 40-digit category is cut to 32 characters; without it, all 40 stay.
    TQIFWriter::SetLimitCategory(c.limit);
    TParsedTransaction* T = MakeTransaction(-1);
    T->SetRawCategory(QString::fromUtf8(c.category));
    T->SetRawTag(QString::fromUtf8(c.tag));
    T->SetPayee(QString::fromUtf8(c.payee));
    EXPECT_EQ(Lines(Record(T), u'L'), c.expected);
  }
}

// Payee and memo are cleaned and then cut to 255 characters, or to 64 with the limit on, not
// counting the code letter. A line break must become blanks because a line holding only ^ ends a
// record: in "Acme\r\n^" the two break characters turn into two blanks and the ^ stays within the
// payee line.
TEST_F(QIFWriterTest, PayeeAndMemo) {
  struct Case {
    const char* label;
    QString payee;
    QString memo;
    bool limit;
    QStringList expected;  // the M and P lines
  };
  const QString longText(300, u'x');
  // The emoji row holds 63 letters plus a surrogate pair, 65 UTF-16 units in all. A plain cut at
  // 64 would keep the first half of the pair, so the text has to end after 63.
  const Case cases[] = {
      {"cleaned", "A*B!C'D", "1*2", false, {"M1-2", "PA-B.C D"}},
      {"cut to 255", longText, longText, false, {u'M' + longText.left(255), u'P' + longText.left(255)}},
      {"cut to 64", longText, longText, true, {u'M' + longText.left(64), u'P' + longText.left(64)}},
      {"line breaks cannot end the record", "Acme\r\n^", "two\nlines", false, {"Mtwo lines", "PAcme  ^"}},
      {"a surrogate pair is not cut in half", QString(63, u'x') + QString::fromUtf8("😀"), "", true,
       {u'P' + QString(63, u'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TQIFWriter::SetLimitMemo(c.limit);
    TParsedTransaction* T = MakeTransaction(-1);
    T->SetPayee(c.payee);
    T->SetMemo(c.memo);
    // The record is written twice from the same transaction, so the P line is checked on a second
    // pass. The expected list has M before P because of the order of these two calls.
    QStringList lines = Lines(Record(T), u'M');
    lines += Lines(Record(T), u'P');
    EXPECT_EQ(lines, c.expected);
  }
}

// A split is written out only when more than one part has an amount. Parts of -100 and 0 therefore
// give no S or $ lines, while -60, 0 and -40 give lines for all three, the zero part included.
TEST_F(QIFWriterTest, SplitLines) {
  TParsedTransaction* one = MakeTransaction(-100);
  AddPart(one, -100, QStringLiteral("Food"));
  AddPart(one, 0, QStringLiteral("Nothing"));
  QStringList record = Record(one);
  EXPECT_TRUE(Lines(record, u'S').isEmpty());
  EXPECT_TRUE(Lines(record, u'$').isEmpty());

  TParsedTransaction* two = MakeTransaction(-100);
  AddPart(two, -60, QStringLiteral("Food*Fresh"), QStringLiteral("Veg!"));
  AddPart(two, 0, QStringLiteral("Nothing"));
  AddPart(two, -40, QString(50, u'c'), QString(70, u'm'));
  record = Record(two);
  // Slicing from the first split line to the end checks the order E, S, $ within each part and
  // that ^ comes last. The memo of 70 is cut to 64 and the category of 50 to 40, although no limit
  // is switched on in this test.
  const qsizetype first = record.indexOf(QStringLiteral("EVeg."));
  // indexOf returns -1 if the line is missing, and a slice from there would only give a confusing
  // comparison.
  ASSERT_GE(first, 0);
  EXPECT_EQ(record.mid(first), QStringList({"EVeg.", "SFood-Fresh", "$-60.00", "SNothing", "$0.00",
                                             u'E' + QString(64, u'm'), u'S' + QString(40, u'c'), "$-40.00", "^"}));
}

TEST_F(QIFWriterTest, ClearedFlag) {
  for (int target = 0; target <= 13; ++target) {
    SCOPED_TRACE(target);
    // For these targets no C line is written, whatever the flag or the transaction says. Target 7
    // shares their day-first date but does write the line. For the rest, the flag gives C* in
    // place of the transaction's own R.
    const bool never = target == 5 || target == 6 || target == 10 || target == 11;
    TParsedTransaction* T = MakeTransaction(-1);
    T->SetCleared(QStringLiteral("R"));
    EXPECT_EQ(Lines(Record(T, static_cast<uint8_t>(target), true), u'C'),
              never ? QStringList() : QStringList({"C*"}));
    EXPECT_EQ(Lines(Record(T, static_cast<uint8_t>(target), false), u'C'),
              never ? QStringList() : QStringList({"CR"}));
  }
  EXPECT_TRUE(Lines(Record(MakeTransaction(-1), 0, false), u'C').isEmpty());  // nothing to say
}

TEST_F(QIFWriterTest, InvestmentRecords) {
  struct Case {
    const char* label;
    const char* action;
    double amount;
    double quantity;
    double commission;
    const char* memo;
    QStringList expected;
  };
  // A buy with shares loses the sign of its amount, -1000 becoming T1000.00, but a buy of zero
  // shares keeps T-20.00. The sale keeps Q-5.000000 for its quantity.
  const Case cases[] = {
      {"a buy of 10 shares", "buystock ", -1000, 10, 9.99, "Bought",
       {"D12/31'2017", "T1000.00", "YACME Corp", "NBUY", "I100.000000", "Q10.000000", "O9.990000", "MBought",
        "PBroker", "^"}},
      {"a sale keeps its sign and its action", "SELLX", 500, -5, 0, "Broker",
       {"D12/31'2017", "T500.00", "YACME Corp", "NSELLX", "I100.000000", "Q-5.000000", "PBroker", "^"}},
      {"a change in market value", "BUY", -20, 1, 0, "Change in Market Value",
       {"D12/31'2017", "T20.00", "YACME Corp", "NReinvDiv", "I100.000000", "Q1.000000",
        "MChange in Market Value", "PBroker", "^"}},
      {"interest", "Interest Income", 3, 0, 0, "",
       {"D12/31'2017", "N77", "T3.00", "YACME Corp", "NINTINC", "I100.000000", "Q0.000000", "PBroker", "^"}},
      {"a buy without shares is signed", "BUY", -20, 0, 0, "",
       {"D12/31'2017", "N77", "T-20.00", "YACME Corp", "NBUY", "I100.000000", "Q0.000000", "PBroker", "^"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TParsedTransaction* T = MakeTransaction(c.amount);
    // Every row has this check number, yet N77 appears only where the quantity is zero. The later
    // N line holds the action and is there in each row.
    T->SetCheckNum(QStringLiteral("77"));
    T->SetSecurityName(QStringLiteral("  ACME Corp "));
    T->SetInvestmentAction(QString::fromUtf8(c.action));
    T->SetQuantity(c.quantity);
    T->SetPrice(100);
    T->SetCommission(c.commission);
    T->SetMemo(QString::fromUtf8(c.memo));
    // The sale row has the same text as its memo, and there the M line is left out so that the
    // text is not written twice.
    T->SetPayee(QStringLiteral("Broker"));
    EXPECT_EQ(Record(T), c.expected);
  }
}

// A name of blanks counts as no security, so the quantity of 3 gives no Q line and does not
// suppress the check number. The action is still written, in capitals, as a second N line after
// the amount.
TEST_F(QIFWriterTest, OtherRecordsAndBlankSecurity) {
  TParsedTransaction* T = MakeTransaction(-5);
  T->SetCheckNum(QStringLiteral("12"));
  T->SetInvestmentAction(QStringLiteral("Reminder"));
  T->SetSecurityName(QStringLiteral("   "));  // no security: an ordinary record
  T->SetQuantity(3);
  T->SetMemo(QStringLiteral("Pay rent"));
  EXPECT_EQ(Record(T), QStringList({"D12/31'2017", "N12", "T-5.00", "NREMINDER", "MPay rent", "^"}));
}

// The decimal comma comes only from the argument, not from the locale. Negative decimal counts act
// as zero, and a request for 20 amount places is capped lower. Halves round away from zero:
// -1234.5 gives -1235 and 2.5 gives 3, where rounding to even would give -1234 and 2.
TEST_F(QIFWriterTest, NumberSettings) {
  struct Case {
    const char* label;
    bool commaLocale;
    bool decimalComma;
    int amountDecimals;
    int sharesDecimals;
    const char* amountLine;
    const char* quantityLine;
  };
  const Case cases[] = {
      {"two places", false, false, 2, 6, "T-1234.50", "Q2.500000"},
      {"decimal comma", false, true, 2, 6, "T-1234,50", "Q2,500000"},
      {"a comma locale still writes a dot", true, false, 2, 6, "T-1234.50", "Q2.500000"},
      {"no places", false, false, 0, 0, "T-1235", "Q3"},
      {"many places", false, false, 20, 10, "T-1234.5000000000000", "Q2.5000000000"},
      {"fewer than none", false, false, -3, -1, "T-1235", "Q3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TLocaleInfo info = TLocaleInfo::EnUS();
    if (c.commaLocale) {
      // Both separators are swapped so that they never end up as the same character.
      info.DecimalSeparator = u',';
      info.ThousandSeparator = u'.';
    }
    SetLocaleInfo(info);
    TParsedTransaction* T = MakeTransaction(-1234.5);
    T->SetSecurityName(QStringLiteral("Fund"));
    T->SetQuantity(2.5);
    // A sale keeps the minus sign of the amount. A buy with shares would drop it, and the expected
    // T lines would no longer match.
    T->SetInvestmentAction(QStringLiteral("SELL"));
    const QStringList record = Record(T, 4, false, c.decimalComma, c.amountDecimals, c.sharesDecimals);
    EXPECT_EQ(Lines(record, u'T'), QStringList({c.amountLine}));
    EXPECT_EQ(Lines(record, u'Q'), QStringList({c.quantityLine}));
    // The process-wide separator is back.
    EXPECT_EQ(LocaleInfo().DecimalSeparator, c.commaLocale ? u',' : u'.');
  }
}

// The type line replaces whatever was in lines, while the account block is appended to
// accountLines, and only for some targets. Targets 1, 3, 9 and 13 get a block here whatever the
// account type; 0 and 2 get one for an investment account; 4 and 5 get none.
TEST_F(QIFWriterTest, AccountInfo) {
  struct Case {
    const char* label;
    int target;
    const char* rawType;
    const char* targetName;
    const char* name;
    QStringList accountLines;
    const char* typeLine;
  };
  // The name is the target name if there is one, then the account name, then the default: Card
  // wins over Main, and with both empty Checking is used. An empty raw type falls back to the
  // default type, as in the target 9 row.
  const Case cases[] = {
      {"a Quicken target always", 1, "CHECKING", "", "Main", {"!ACCOUNT", "NMain", "TBank", "^"}, "!Type:Bank"},
      {"target 3", 3, "VISA", "Card", "Main", {"!ACCOUNT", "NCard", "TCCard", "^"}, "!Type:CCard"},
      {"target 9", 9, "", "", "", {"!ACCOUNT", "NChecking", "TCash", "^"}, "!Type:Cash"},
      {"target 13 writes no French word", 13, "INVESTMENT", "", "Main", {"!ACCOUNT", "NMain", "TInvst", "^"},
       "!Type:Invst"},
      {"target 0 only for investments", 0, "CHECKING", "", "Main", {}, "!Type:Bank"},
      {"target 0 investment", 0, "INVESTMENT", "", "Main", {"!ACCOUNT", "NMain", "TInvst", "^"}, "!Type:Invst"},
      {"target 2 investment", 2, "Invst", "", "Main", {"!ACCOUNT", "NMain", "TInvst", "^"}, "!Type:Invst"},
      {"target 12 card", 12, "CREDIT CARD", "", "Main", {}, "!Type:CCard"},
      {"other targets never", 4, "INVESTMENT", "", "Main", {}, "!Type:Invst"},
      {"NetSuite", 5, "CHECKING", "", "Main", {}, "!Type:Bank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TParsedAccount* A = MakeAccount(c.rawType);
    A->SetTargetAccountName(QString::fromUtf8(c.targetName));
    A->SetAccountName(QString::fromUtf8(c.name));
    QStringList lines = {QStringLiteral("old")};
    QStringList accountLines;
    TQIFWriter::QIFAccountInfo(A, lines, accountLines, QStringLiteral("Cash"), QStringLiteral("Checking"),
                               static_cast<uint8_t>(c.target));
    EXPECT_EQ(lines, QStringList({c.typeLine}));
    EXPECT_EQ(accountLines, c.accountLines);
  }
  // Blocks accumulate; the target type comes from the final type.
  TParsedAccount* A = MakeAccount("CHECKING");
  // This type outranks the account's own CHECKING. It also decides whether there is a block, since
  // target 0 writes none for a bank account.
  A->SetTargetAccountRawType(QStringLiteral("Investment"));
  QStringList lines, accountLines = {QStringLiteral("earlier")};
  TQIFWriter::QIFAccountInfo(A, lines, accountLines, QStringLiteral("Bank"), QStringLiteral("Checking"), 0);
  EXPECT_EQ(accountLines, QStringList({"earlier", "!ACCOUNT", "NChecking", "TInvst", "^"}));
  // No account: the defaults.
  TQIFWriter::QIFAccountInfo(nullptr, lines, accountLines, QStringLiteral("CCard"), QStringLiteral("Card"), 4);
  EXPECT_EQ(lines, QStringList({"!Type:CCard"}));
}

// The account list is put in front of the lines already present, which stay unchanged behind it.
// Null accounts are skipped, and each account falls back on its own to the default type or name:
// the card takes CCard, the unnamed one Checking.
TEST_F(QIFWriterTest, AccountListInfo) {
  TParsedAccount* savings = MakeAccount("SAVINGS");
  savings->SetAccountName(QStringLiteral("Savings"));
  TParsedAccount* card = MakeAccount("");
  card->SetTargetAccountName(QStringLiteral("Visa"));
  TParsedAccount* unnamed = MakeAccount("INVESTMENT");
  QStringList lines = {QStringLiteral("!Type:Bank"), QStringLiteral("D12/31'2017")};
  TQIFWriter::QIFAccountListInfo({savings, nullptr, card, unnamed}, lines, QStringLiteral("CCard"),
                                 QStringLiteral("Checking"));
  EXPECT_EQ(lines, QStringList({"!OPTION:AUTOSWITCH", "NSavings", "TBank", "^", "NVisa", "TCCard", "^", "NChecking",
                                "TInvst", "^", "!CLEAR:AUTOSWITCH", "!OPTION:AUTOSWITCH", "!Type:Bank",
                                "D12/31'2017"}));
  lines.clear();
  // With no accounts the switch lines are still written, all three of them.
  TQIFWriter::QIFAccountListInfo({}, lines, QString(), QString());
  EXPECT_EQ(lines, QStringList({"!OPTION:AUTOSWITCH", "!CLEAR:AUTOSWITCH", "!OPTION:AUTOSWITCH"}));
}

// The raw type decides if it is not empty, then the fallback, and Bank is the last resort.
// CREDITLINE comes out as Bank, although AccountInfo maps CREDIT CARD to CCard.
TEST_F(QIFWriterTest, AccountTypeWords) {
  struct Case {
    const char* raw;
    const char* fallback;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Bank", "Bank"},          {"", "CCard", "CCard"},        {"", "Invst", "Invst"},
      {"", "Cash", "Cash"},          {"VISA", "Bank", "CCard"},     {"Checking", "CCard", "Bank"},
      {"INVESTMENT", "", "Invst"},   {"SAVINGS", "", "Bank"},       {"CREDITLINE", "", "Bank"},
      {"Something", "Invst", "Bank"},  // a raw type, even unknown, wins over the fallback
      {"", "", "Bank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.raw) + "/" + c.fallback);
    EXPECT_EQ(TQIFWriter::QIFAccountType(QString::fromUtf8(c.raw), QString::fromUtf8(c.fallback)), c.expected);
  }
}

TEST_F(QIFWriterTest, SmallOperations) {
  struct ActionCase {
    const char* raw;
    const char* expected;
  };
  // Actions are trimmed and put in capitals, and anything starting with BUY or SELL is shortened
  // to that word. BUYX and SELLX are kept only on an exact match, so BUYXX becomes BUY; XBUY does
  // not start with BUY and stays.
  const ActionCase actions[] = {
      {"buystock", "BUY"}, {" BUYX ", "BUYX"},     {"BUYXX", "BUY"}, {"BuyMF", "BUY"},  {"SELLSTOCK", "SELL"},
      {"sellx", "SELLX"},  {"Sell", "SELL"},       {"Div", "DIV"},   {"  ", ""},        {"XBUY", "XBUY"},
  };
  for (const ActionCase& c : actions) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(TQIFWriter::GetInvestmentAction(QString::fromUtf8(c.raw)), c.expected);
  }

  EXPECT_EQ(TQIFWriter::Cleanup(QStringLiteral("*a!b'c*")), "-a.b c-");
  EXPECT_EQ(TQIFWriter::Cleanup(QString()), "");

  // Indexed by target number. An empty entry, at 4 and 8, means that the target has no pattern of
  // its own, which is where DateByTarget sees the setting take effect.
  const char* const patterns[] = {"MM/DD'YYYY", "MM/DD'YYYY", "MM/DD'YYYY", "MM/DD'YYYY", "",
                                  "DD/MM/YYYY", "DD/MM/YY",   "DD/MM/YYYY", "",           "MM/DD'YYYY",
                                  "DD/MM/YYYY", "DD/MM/YYYY", "MM/DD'YYYY", "MM/DD'YYYY"};
  for (int target = 0; target < 14; ++target) {
    SCOPED_TRACE(target);
    EXPECT_EQ(TQIFWriter::OutputDateFormatForTarget(static_cast<uint8_t>(target)), patterns[target]);
  }
  EXPECT_EQ(TQIFWriter::OutputDateFormatForTarget(255), "");

  const QStringList& targets = TQIFWriter::QIFTargets();
  // The position in this list is the target number, so the size is settled before entries are read
  // by index.
  ASSERT_EQ(targets.size(), 14);
  EXPECT_EQ(targets[0], "Quicken 2018 for PC");
  EXPECT_EQ(targets[6], "MYOB");
  EXPECT_EQ(targets[13], "Quicken French before 2015-16");

  QStringList lines;
  TQIFWriter::TransactionItemToQIF(lines, QStringLiteral("X"), QString());  // an empty value adds nothing
  // A single blank is not an empty value: the line is written and the blank is kept.
  TQIFWriter::TransactionItemToQIF(lines, QStringLiteral("X"), QStringLiteral(" "));
  EXPECT_EQ(lines, QStringList({"X "}));
}

TEST_F(QIFWriterTest, SettingsAndTheWholeClass) {
  // Expects the start values before any setter has run, so a setting still in force from an
  // earlier test would fail here.
  EXPECT_EQ(TQIFWriter::Settings(), TQIFWriterSettings());
  EXPECT_EQ(TQIFWriter::Settings().DateFormat, "MM/DD'YYYY");
  // The setters are called through TQIFParser and the result is read through TQIFWriter, which
  // works only while both names share one set of settings.
  TQIFParser::SetDateFormat(QStringLiteral("YYYY-MM-DD"));  // reached through the reader's name too
  TQIFParser::SetLimitMemo(true);
  TQIFParser::SetLimitCategory(true);
  TQIFParser::SetPassTransactionID(true);
  const TQIFWriterSettings& s = TQIFWriter::Settings();
  EXPECT_EQ(s.DateFormat, "YYYY-MM-DD");
  EXPECT_TRUE(s.LimitMemo && s.LimitCategory && s.PassTransactionID);
  TQIFWriter::ResetSettings();
  EXPECT_EQ(TQIFWriter::Settings(), TQIFWriterSettings());
}

}  // namespace
