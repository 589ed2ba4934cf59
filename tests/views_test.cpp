/*
 * Checks how TParsedTransactionView turns a parsed transaction into text: the 27 grid cells, the
 * column captions and the fixed export layouts. The tests build transactions and compare the cells
 * from Row, ColumnValue or a layout method with literal strings. Formats and captions are static
 * state of the view: Row and SetFormats choose the formats that later ColumnValue calls use, and
 * TranslateCaption changes what Header and RightColumns return. Results therefore depend on the
 * order of calls within a test.
 */
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "TempEnv.h"
#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "writers/ParsedTransactionView.h"

namespace {

// Grid positions, as the window's columns stand.
enum Col {
  // Counting starts at 0 and must match kBuiltInHeader entry for entry, since the tests index rows
  // and headers alike with these names. kSplit1 is 15 and kSplitCat6 is 26, which makes 27
  // columns; a column inserted here shifts each later position.
  kRowNo, kDate, kAmount, kDeposit, kWithdrawal, kName, kMemo, kDoc, kBalance, kReference, kCurrency, kBankID,
  kDebitCredit, kAccountType, kAccountNo, kSplit1, kSplitCat1, kSplit2, kSplitCat2, kSplit3, kSplitCat3,
  kSplit4, kSplitCat4, kSplit5, kSplitCat5, kSplit6, kSplitCat6
};

const QStringList kBuiltInHeader = {
    "Row #",   "Date",          "Amount",           "Deposit",  "Withdrawal",       "Name",
    "Memo",    "Doc #",         "Balance",          "Reference", "Currency",        "Bank ID",
    "DEBIT/CREDIT", "Account Type", "Account #",    "Split 1",  "Split Category 1", "Split 2",
    "Split Category 2", "Split 3", "Split Category 3", "Split 4", "Split Category 4", "Split 5",
    "Split Category 5", "Split 6", "Split Category 6"};

// The helpers are static and keep no state of their own. A transaction made with an account is
// owned by that account, so the tests delete only the one made without.
class ViewsTest : public QuillonTest {
 protected:
  static TParsedAccount* MakeAccount() {
    auto* A = new TParsedAccount(QStringLiteral("statement.qif"));
    A->SetAccountName(QStringLiteral("Checking"));
    A->SetAccountID(QStringLiteral("12345678"));
    A->SetBankID(QStringLiteral("021000021"));
    A->SetAccountRawType(QStringLiteral("CHECKING"));
    A->SetCurrency(QStringLiteral("EUR"));
    return A;
  }

  static TParsedTransaction* MakeTransaction(TParsedAccount* A, double amount) {
    auto* T = new TParsedTransaction(A);
    T->SetRow(7);
    T->SetDate(DateTime::EncodeDate(2017, 12, 31));
    T->SetAmount(amount);
    return T;
  }

  // A part of T, owned by T's account like every transaction.
  static TParsedTransaction* AddPart(TParsedTransaction* T, double amount, const char* category) {
    // The part carries its amount in SetSplitAmount, not SetAmount, and both sides are flagged:
    // the part as a split part, T as a split parent.
    auto* part = new TParsedTransaction(T->Account());
    part->SetSplitPart(true);
    part->SetSplitAmount(amount);
    part->SetRawCategory(QString::fromUtf8(category));
    T->SetSplitParent(true);
    T->AddSplitTransaction(part);
    return part;
  }
};

TEST_F(ViewsTest, ColumnSet) {
  const QStringList& header = TParsedTransactionView::Header();
  EXPECT_EQ(header, kBuiltInHeader);
  EXPECT_EQ(TParsedTransactionView::ColumnCount(), 27);
  // The same lists on every call, so the window may hold them.
  EXPECT_EQ(&TParsedTransactionView::Header(), &header);
  // Not a subset of the grid: Debit, Credit, Price, Quantity of Shares and Commission are listed
  // although the grid has no such columns, so these are captions, not positions.
  const QStringList& right = TParsedTransactionView::RightColumns();
  EXPECT_EQ(&TParsedTransactionView::RightColumns(), &right);
  EXPECT_EQ(right, QStringList({"Row #", "Debit", "Credit", "Amount", "Price", "Quantity of Shares", "Commission",
                                "Withdrawal", "Deposit", "Balance", "Split 1", "Split 2", "Split 3", "Split 4",
                                "Split 5", "Split 6"}));
}

TEST_F(ViewsTest, DepositAndWithdrawalCells) {
  struct Case {
    const char* label;
    double amount;
    bool comma;
    const char* amountText;
    const char* deposit;
    const char* withdrawal;
  };
  // Deposit and Withdrawal split the signed amount: -12.5 leaves Deposit empty and shows 12.50
  // without a sign under Withdrawal, and 1234.5 does the reverse. Zero fills neither, though
  // Amount still shows 0.00. The large case rounds .891 to .89 and needs two thousands separators.
  const Case cases[] = {
      {"money out", -12.5, false, "-12.50", "", "12.50"},
      {"money in", 1234.5, false, "1,234.50", "1,234.50", ""},
      {"large money out", -1234567.891, false, "-1,234,567.89", "", "1,234,567.89"},
      {"nothing", 0, false, "0.00", "", ""},
      {"the user's separators", -1234.5, true, "-1.234,50", "", "1.234,50"},
  };
  TParsedAccount* A = MakeAccount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TLocaleInfo info = TLocaleInfo::EnUS();
    if (c.comma) {
      info.DecimalSeparator = u',';
      info.ThousandSeparator = u'.';
    }
    SetLocaleInfo(info);
    const QStringList row = TParsedTransactionView::Row(MakeTransaction(A, c.amount), false);
    ASSERT_EQ(row.size(), 27);
    EXPECT_EQ(row[kAmount], c.amountText);
    EXPECT_EQ(row[kDeposit], c.deposit);
    EXPECT_EQ(row[kWithdrawal], c.withdrawal);
  }
}

TEST_F(ViewsTest, EveryColumn) {
  TParsedAccount* A = MakeAccount();
  TParsedTransaction* T = MakeTransaction(A, -45.5);
  // Pairs of fields with different texts show which one a cell uses: Name takes the mapped payee
  // Acme and not the raw ACME STORE #12, and Reference takes REF-2 and not FIT-1.
  T->SetPayee(QStringLiteral("ACME STORE #12"));
  T->SetMappedPayee(QStringLiteral("Acme"));
  T->SetMemo(QStringLiteral("Groceries"));
  T->SetCheckNum(QStringLiteral("1001"));
  T->SetBalance(2500);
  T->SetReference(QStringLiteral("FIT-1"));
  T->SetReference2(QStringLiteral("REF-2"));
  T->SetTransType(QStringLiteral("DEBIT"));
  const QStringList row = TParsedTransactionView::Row(T, false);
  const QStringList expected = {"7",  "2017-Dec-31", "-45.50", "", "45.50", "Acme", "Groceries", "1001",
                                "2,500.00", "REF-2", "EUR", "021000021", "DEBIT", "CHECKING", A->GetAccountID(),
                                "0.00", "", "0.00", "", "0.00", "", "0.00", "", "0.00", "", "0.00", ""};
  EXPECT_EQ(row, expected);

  // Without an account the account columns are empty.
  auto* loose = new TParsedTransaction();
  loose->SetAmount(1);
  const QStringList looseRow = TParsedTransactionView::Row(loose, false);
  EXPECT_EQ(looseRow[kCurrency], "");
  EXPECT_EQ(looseRow[kBankID], "");
  EXPECT_EQ(looseRow[kAccountType], "");
  EXPECT_EQ(looseRow[kAccountNo], "");
  EXPECT_EQ(looseRow[kDate], "1899-Dec-30");  // no date renders as day 0
  delete loose;
}

TEST_F(ViewsTest, SplitColumns) {
  TParsedAccount* A = MakeAccount();
  TParsedTransaction* T = MakeTransaction(A, -100);
  AddPart(T, -60, "Food");
  AddPart(T, -1040, "Rent");
  const QStringList row = TParsedTransactionView::Row(T, false);
  // Parts fill the pairs in the order they were added, each with its own split amount. Nothing is
  // reconciled with the transaction: -60 and -1040 do not add up to its -100.
  EXPECT_EQ(row.mid(kSplit1, 12), QStringList({"-60.00", "Food", "-1,040.00", "Rent", "0.00", "", "0.00", "",
                                                "0.00", "", "0.00", ""}));
  // Seven parts: the seventh has no column.
  for (int i = 0; i < 5; ++i) AddPart(T, i + 1, "More");
  const QStringList full = TParsedTransactionView::Row(T, false);
  // The loop adds parts 3 to 7 with the amounts 1 to 5, so part 6 carries 4.00 and part 7, with 5,
  // is dropped from the row.
  EXPECT_EQ(full[kSplit6], "4.00");
  EXPECT_EQ(full.size(), 27);
}

TEST_F(ViewsTest, ColumnValueOutsideTheSet) {
  TParsedTransaction* T = MakeTransaction(MakeAccount(), -12.5);
  // 27 is the first position past kSplitCat6, which is 26; the negative ones cover the other end.
  // Outside the range the answer is an empty string, not a failure, and the same holds for a null
  // transaction.
  const int positions[] = {27, 28, 100, -1, -128};
  for (int n : positions) {
    SCOPED_TRACE(n);
    EXPECT_EQ(TParsedTransactionView::ColumnValue(T, n), "");
  }
  EXPECT_EQ(TParsedTransactionView::ColumnValue(T, kWithdrawal), "12.50");
  EXPECT_EQ(TParsedTransactionView::ColumnValue(nullptr, kWithdrawal), "");
}

TEST_F(ViewsTest, OutputAndViewFormatting) {
  TParsedTransaction* T = MakeTransaction(MakeAccount(), -1234.5);
  // Row with true picks the output formats before it fills the cells, and the choice outlasts the
  // call: the ColumnValue call below takes no such flag and still renders 12/31/2017.
  QStringList row = TParsedTransactionView::Row(T, true);
  EXPECT_EQ(row[kDate], "12/31/2017");
  EXPECT_EQ(row[kAmount], "-1234.50");  // files have no thousands separators
  EXPECT_EQ(row[kWithdrawal], "1234.50");
  // The output formatting stays current.
  EXPECT_EQ(TParsedTransactionView::CurrentFormats(), TParsedTransactionView::OutputFormats());
  EXPECT_EQ(TParsedTransactionView::ColumnValue(T, kDate), "12/31/2017");

  row = TParsedTransactionView::Row(T, false);
  EXPECT_EQ(row[kDate], "2017-Dec-31");
  EXPECT_EQ(row[kAmount], "-1,234.50");
  EXPECT_EQ(TParsedTransactionView::CurrentFormats(), TParsedTransactionView::ViewFormats());

  // The window sets the output date pattern before a conversion; the
  // current one changes only when the formatting is chosen again.
  TParsedTransactionView::SetOutputDateFormat(QStringLiteral("YYYY\"-\"MM\"-\"DD"));
  // The part after the semicolon is for negative amounts and replaces the minus sign, here by
  // parentheses: -1234.5 becomes (1234.5) once SetFormats(true) has made this pattern current.
  TParsedTransactionView::SetOutputAmountFormat(QStringLiteral("0.0;(0.0)"));
  EXPECT_EQ(TParsedTransactionView::ColumnValue(T, kDate), "2017-Dec-31");
  TParsedTransactionView::SetFormats(true);
  EXPECT_EQ(TParsedTransactionView::ColumnValue(T, kDate), "2017-12-31");
  EXPECT_EQ(TParsedTransactionView::ColumnValue(T, kAmount), "(1234.5)");

  TParsedTransactionView::SetViewDateFormat(QStringLiteral("dd mmmm yyyy"));
  TParsedTransactionView::SetViewAmountFormat(QStringLiteral("0"));
  // Row chooses the view formats again, so both new patterns apply without a SetFormats call.
  // Pattern 0 has no decimals, and the half is rounded away from zero: -1234.5 becomes -1235.
  row = TParsedTransactionView::Row(T, false);
  EXPECT_EQ(row[kDate], "31 December 2017");
  EXPECT_EQ(row[kAmount], "-1235");
}

TEST_F(ViewsTest, BuiltInFormats) {
  const TViewFormats& view = TParsedTransactionView::ViewFormats();
  EXPECT_EQ(view.Date, "YYYY\"-\"MMM\"-\"DD\"");
  // YYYY, a quoted dash, MMM, another quoted dash, DD and one more quote make 4 + 3 + 3 + 3 + 2 +
  // 1 = 16 characters. The last quote has no text behind it and adds nothing to the rendered
  // 2017-Dec-31, but it belongs to the built-in value.
  EXPECT_EQ(view.Date.size(), 16);
  EXPECT_EQ(view.Amount, ",0.00;-,0.00");
  EXPECT_EQ(view.Price, ",0.000000;-,0.000000");
  EXPECT_EQ(view.Quantity, ",0.000000;-,0.000000");
  const TViewFormats& output = TParsedTransactionView::OutputFormats();
  EXPECT_EQ(output.Date, "MM\"/\"DD\"/\"YYYY");
  EXPECT_EQ(output.Date.size(), 14);
  EXPECT_EQ(output.Amount, "0.00;-0.00");
  EXPECT_EQ(output.Price, "0.000000;-0.000000");
  EXPECT_EQ(output.Quantity, "0.000000;-0.000000");
  EXPECT_EQ(TParsedTransactionView::CurrentFormats(), view);

  TParsedTransactionView::SetViewPriceFormat(QStringLiteral("0.0"));
  TParsedTransactionView::SetOutputQuantityFormat(QStringLiteral("0"));
  EXPECT_EQ(TParsedTransactionView::ViewFormats().Price, "0.0");
  EXPECT_EQ(TParsedTransactionView::OutputFormats().Quantity, "0");
  TParsedTransactionView::ResetViewState();
  EXPECT_EQ(TParsedTransactionView::ViewFormats().Price, ",0.000000;-,0.000000");
}

TEST_F(ViewsTest, ReusedRow) {
  TParsedTransaction* T = MakeTransaction(MakeAccount(), 5);
  QStringList row = {"left", "over"};
  // This overload fills the caller's list and returns a reference to it, so one list can serve
  // many rows. Old contents are replaced, not appended to: two leftovers go in and 27 cells come
  // out, not 29.
  QStringList& filled = TParsedTransactionView::Row(T, false, row);
  EXPECT_EQ(&filled, &row);
  ASSERT_EQ(row.size(), 27);
  EXPECT_EQ(row[kRowNo], "7");
  EXPECT_EQ(row[kDeposit], "5.00");
}

TEST_F(ViewsTest, CaptionsAfterALanguageChange) {
  TParsedTransaction* T = MakeTransaction(MakeAccount(), -12.5);
  const QStringList& header = TParsedTransactionView::Header();
  const QStringList& right = TParsedTransactionView::RightColumns();
  const QStringList before = TParsedTransactionView::Row(T, false);

  struct Key {
    uint16_t key;
    const char* text;
    bool known;
  };
  // TranslateCaption answers whether the key belongs to a caption, in the grid or not: 10080 sets
  // Price, which only RightColumns has, and 10427 sets UniqueTransID. The last three keys are
  // refused, among them both ends of the 16-bit range.
  const Key keys[] = {
      {10017, "Zeile", true},    {10019, "Datum", true},   {10022, "Betrag", true},
      {10424, "Einzahlung", true}, {10425, "Abhebung", true}, {10428, "Aufteilung 1", true},
      {10431, "Aufteilung 4", true}, {10080, "Kurs", true},  {10427, "Buchungs-ID", true},
      {10003, "Durchsuchen", false}, {0, "nichts", false},  {65535, "nichts", false},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(TParsedTransactionView::TranslateCaption(k.key, QString::fromUtf8(k.text)), k.known);
  }

  // Called for its effect, not its result: the references held since the start are read only after
  // this call. One call does for both lists, as right is compared below without a RightColumns
  // call of its own.
  TParsedTransactionView::Header();
  EXPECT_EQ(header[kRowNo], "Zeile");
  EXPECT_EQ(header[kDate], "Datum");
  EXPECT_EQ(header[kDeposit], "Einzahlung");
  EXPECT_EQ(header[kSplit4], "Aufteilung 4");
  EXPECT_EQ(header[kSplit5], "Split 5");        // no key: stays English
  EXPECT_EQ(header[kReference], "Reference");
  EXPECT_EQ(right, QStringList({"Zeile", "Debit", "Credit", "Betrag", "Kurs", "Quantity of Shares", "Commission",
                                "Abhebung", "Einzahlung", "Balance", "Aufteilung 1", "Split 2", "Split 3",
                                "Aufteilung 4", "Split 5", "Split 6"}));
  EXPECT_EQ(TParsedTransactionView::Caption(TViewCaption::UniqueTransID), "Buchungs-ID");
  EXPECT_EQ(TParsedTransactionView::Caption(TViewCaption::Price), "Kurs");
  // The positions stay: the same row under the new captions.
  EXPECT_EQ(TParsedTransactionView::Row(T, false), before);
  EXPECT_EQ(TParsedTransactionView::ColumnCount(), 27);

  // Back to the built-in texts, as a switch to "default" does.
  TParsedTransactionView::ResetCaptions();
  EXPECT_EQ(TParsedTransactionView::Header(), kBuiltInHeader);
  EXPECT_EQ(right[kRowNo], "Row #");
}

// The main window's section reaches the captions through the window, as the
// window passes every key on.
class TCaptionWindow : public ITranslatable {
 public:
  void Translate(quint16 iKey, const QString& value) override {
    TParsedTransactionView::TranslateCaption(iKey, value);
  }
  QString GetTranslateSectionName() override { return QStringLiteral("TfmMain"); }
  void PostTranslate() override {}
};

TEST_F(ViewsTest, CaptionsFromTheBuiltInLanguages) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // Both folders lie inside a fresh temporary directory and are not created here, so the texts
  // checked below do not come from language files installed on the machine.
  SetProgramFolder(temp.path() + QStringLiteral("/program/"));
  const TScopedEnv config("XDG_CONFIG_HOME", temp.path() + QStringLiteral("/config"));
  SetTranslatorAppName(QStringLiteral("Quillon"));

  TParsedTransaction* T = MakeTransaction(MakeAccount(), -12.5);
  const QStringList& header = TParsedTransactionView::Header();
  const QStringList before = TParsedTransactionView::Row(T, false);
  TCaptionWindow window;
  TMarvaneTranslator& translator = Translator();
  translator.Translate(&window);

  translator.SetLanguage(QStringLiteral("de"));
  TParsedTransactionView::Header();
  EXPECT_EQ(header[kRowNo], "Zeile");
  EXPECT_EQ(header[kDate], "Datum");
  EXPECT_EQ(header[kAmount], "Betrag");
  EXPECT_EQ(header[kDeposit], "Einzahlung");
  EXPECT_EQ(header[kSplit1], "Aufteilung 1");
  EXPECT_EQ(TParsedTransactionView::RightColumns()[0], "Zeile");

  translator.SetLanguage(QStringLiteral("fr"));
  TParsedTransactionView::Header();
  EXPECT_EQ(header[kDate], "Date");
  EXPECT_EQ(header[kDeposit], QString::fromUtf8("Crédit"));
  EXPECT_EQ(header.size(), 27);
  EXPECT_EQ(TParsedTransactionView::Row(T, false), before);  // same positions, same cells

  // The window is a local object and the translator is not, so it has to be taken out before the
  // test returns.
  translator.RemoveForm(&window);
}

TEST_F(ViewsTest, BothUniqueIdKeys) {
  // Keys 10053 and 10427 write one and the same caption, so the later text replaces the earlier.
  TParsedTransactionView::TranslateCaption(10053, QStringLiteral("first"));
  EXPECT_EQ(TParsedTransactionView::Caption(TViewCaption::UniqueTransID), "first");
  TParsedTransactionView::TranslateCaption(10427, QStringLiteral("second"));
  EXPECT_EQ(TParsedTransactionView::Caption(TViewCaption::UniqueTransID), "second");
  EXPECT_FALSE(TParsedTransactionView::Header().contains("second"));
  TParsedTransactionView::SetCaption(TViewCaption::Count, QStringLiteral("nowhere"));  // ignored
  EXPECT_EQ(TParsedTransactionView::Caption(TViewCaption::Count), "");
}

TEST_F(ViewsTest, TabularLayouts) {
  TParsedAccount* A = MakeAccount();
  TParsedTransaction* T = MakeTransaction(A, -1234.5);
  // 5 January shows both the order of day and month and the padding: MintRow gives 1/05/2018,
  // QBRow 01/05/2018 and POSHRow, day first, 05/01/2018.
  T->SetDate(DateTime::EncodeDate(2018, 1, 5));
  T->SetMappedPayee(QStringLiteral("  Acme  "));
  T->SetMemo(QStringLiteral("Groceries"));
  T->SetReference2(QStringLiteral("R2"));
  T->SetCheckNum(QStringLiteral("1001"));
  T->SetRawCategory(QStringLiteral("Food"));
  T->SetRawClass(QStringLiteral("Home"));

  EXPECT_EQ(TParsedTransactionView::MintHeader(),
            QStringList({"Date", "Description", "Original Description", "Amount", "Transaction Type", "Category",
                         "Account Name", "Labels", "Notes"}));
  // This layout trims the payee, uses it for both descriptions, moves the sign into the word
  // debit, and joins memo and second reference with a space. XeroRow below keeps the payee's
  // spaces and the sign, and gives memo and reference a column each.
  EXPECT_EQ(TParsedTransactionView::MintRow(T), QStringList({"1/05/2018", "Acme", "Acme", "1234.50", "debit", "Food",
                                                              "Checking", "Home", "Groceries R2"}));
  EXPECT_EQ(TParsedTransactionView::QBHeader(), QStringList({"Date", "Description", "Amount"}));
  EXPECT_EQ(TParsedTransactionView::QBRow(T), QStringList({"01/05/2018", "Groceries R2", "-1234.50"}));
  EXPECT_EQ(TParsedTransactionView::POSHHeader(), QStringList({"tran_date", "tran_amount", "description"}));
  EXPECT_EQ(TParsedTransactionView::POSHRow(T), QStringList({"05/01/2018", "-1234.50", "Groceries R2"}));
  EXPECT_EQ(TParsedTransactionView::XeroHeader(),
            QStringList({"Date", "Amount", "Payee", "Description", "Reference", "Check Number"}));
  EXPECT_EQ(TParsedTransactionView::XeroRow(T),
            QStringList({"01/05/2018", "-1234.50", "  Acme  ", "Groceries", "R2", "1001"}));

  // The layouts use the output formats whatever formatting is current.
  TParsedTransactionView::SetOutputDateFormat(QStringLiteral("YYYY\"-\"MM\"-\"DD"));
  // Makes the view formats current on purpose; QBRow must still show the output pattern set one
  // line earlier.
  TParsedTransactionView::SetFormats(false);
  EXPECT_EQ(TParsedTransactionView::QBRow(T)[0], "2018-01-05");
  EXPECT_EQ(TParsedTransactionView::MintRow(T)[0], "1/05/2018");  // a fixed pattern
  EXPECT_TRUE(TParsedTransactionView::MintRow(nullptr).isEmpty());
}

TEST_F(ViewsTest, MintPayeeAndType) {
  struct Case {
    const char* label;
    const char* payee;
    const char* memo;
    const char* category;
    double amount;
    const char* description;
    const char* type;
  };
  // The description is the first of payee, memo and category that is not blank after trimming: two
  // spaces as payee fall through to the memo, whose own spaces are cut as well. With all three
  // empty it stays empty. Only an amount above zero counts as credit, so 0 is a debit.
  const Case cases[] = {
      {"the payee", " Acme ", "Memo", "Food", 5, "Acme", "credit"},
      {"the memo when no payee", "  ", " Memo ", "Food", -5, "Memo", "debit"},
      {"the category when neither", "", "", "Food", 0, "Food", "debit"},
      {"nothing at all", "", "", "", -5, "", "debit"},
  };
  TParsedAccount* A = MakeAccount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TParsedTransaction* T = MakeTransaction(A, c.amount);
    T->SetMappedPayee(QString::fromUtf8(c.payee));
    T->SetMemo(QString::fromUtf8(c.memo));
    T->SetRawCategory(QString::fromUtf8(c.category));
    const QStringList row = TParsedTransactionView::MintRow(T);
    ASSERT_EQ(row.size(), 9);
    EXPECT_EQ(row[1], c.description);
    EXPECT_EQ(row[2], c.description);
    EXPECT_EQ(row[4], c.type);
  }
}

}  // namespace
