/*
 * Renders a parsed transaction as a list of texts, either for the 27 grid columns or for one of
 * four fixed export layouts. One shared state holds the captions, the column order and three sets
 * of formats: view, output and current. Row copies the view or output set into the current one and
 * then asks ColumnValue for each position, so a direct ColumnValue call uses whichever set was
 * chosen last. The export rows read the output set or fixed patterns and leave the current set
 * alone. A changed caption reaches the header lists when they are next refreshed.
 */
#include "writers/ParsedTransactionView.h"

#include <array>
#include <cmath>

#include "model/ParsedTransaction.h"
#include "support/Formats.h"

namespace {

constexpr int kCaptionCount = static_cast<int>(TViewCaption::Count);

// Ties a caption to its built-in text and to at most two translation keys; a caption with two keys
// takes its text from either one, as UniqueTransID does with 10053 and 10427.
struct TCaptionEntry {
  TViewCaption Caption;
  const char* Text;
  uint16_t Keys[2];  // 0: no key
};

// The built-in texts and the window's translation keys that replace them.
const TCaptionEntry kCaptions[] = {
    {TViewCaption::RowNumber, "Row #", {10017, 0}},
    {TViewCaption::Date, "Date", {10019, 0}},
    {TViewCaption::Amount, "Amount", {10022, 0}},
    {TViewCaption::Deposit, "Deposit", {10424, 0}},
    {TViewCaption::Withdrawal, "Withdrawal", {10425, 0}},
    {TViewCaption::Name, "Name", {10426, 0}},
    {TViewCaption::Memo, "Memo", {10073, 0}},
    {TViewCaption::DocNumber, "Doc #", {10062, 0}},
    {TViewCaption::Balance, "Balance", {10068, 0}},
    {TViewCaption::Reference, "Reference", {0, 0}},
    {TViewCaption::Currency, "Currency", {10069, 0}},
    {TViewCaption::BankID, "Bank ID", {10071, 0}},
    {TViewCaption::DebitCredit, "DEBIT/CREDIT", {10064, 0}},
    {TViewCaption::AccountType, "Account Type", {10070, 0}},
    {TViewCaption::AccountNumber, "Account #", {10067, 0}},
    {TViewCaption::Split1, "Split 1", {10428, 0}},
    {TViewCaption::SplitCategory1, "Split Category 1", {0, 0}},
    {TViewCaption::Split2, "Split 2", {10429, 0}},
    {TViewCaption::SplitCategory2, "Split Category 2", {0, 0}},
    {TViewCaption::Split3, "Split 3", {10430, 0}},
    {TViewCaption::SplitCategory3, "Split Category 3", {0, 0}},
    {TViewCaption::Split4, "Split 4", {10431, 0}},
    {TViewCaption::SplitCategory4, "Split Category 4", {0, 0}},
    {TViewCaption::Split5, "Split 5", {0, 0}},
    {TViewCaption::SplitCategory5, "Split Category 5", {0, 0}},
    {TViewCaption::Split6, "Split 6", {0, 0}},
    {TViewCaption::SplitCategory6, "Split Category 6", {0, 0}},
    {TViewCaption::AccountName, "Account Name", {10018, 0}},
    {TViewCaption::ParentAccountName, "Parent Acc. Name", {0, 0}},
    {TViewCaption::ParentAccountNumber, "Parent Acc. #", {0, 0}},
    {TViewCaption::SettleDate, "Settle Date", {0, 0}},
    {TViewCaption::TradeDate, "Trade Date", {0, 0}},
    {TViewCaption::SellType, "Sell Type", {0, 0}},
    {TViewCaption::BuyType, "Buy Type", {0, 0}},
    {TViewCaption::Initiated, "Initiated", {0, 0}},
    {TViewCaption::NameType, "Name Type", {0, 0}},
    {TViewCaption::Description, "Description", {0, 0}},
    {TViewCaption::OriginalDescription, "Original Description", {0, 0}},
    {TViewCaption::EntryNo, "Entry No.", {0, 0}},
    {TViewCaption::IsAdjustment, "Is adjustment?", {0, 0}},
    {TViewCaption::Billable, "Billable?", {0, 0}},
    {TViewCaption::In, "In", {10020, 0}},
    {TViewCaption::Out, "Out", {10021, 0}},
    {TViewCaption::Debit, "Debit", {0, 0}},
    {TViewCaption::Credit, "Credit", {0, 0}},
    {TViewCaption::Notes, "Notes", {10023, 0}},
    {TViewCaption::UniqueTransID, "Unique Trans. ID", {10053, 10427}},
    {TViewCaption::BranchID, "Branch ID", {0, 0}},
    {TViewCaption::FileName, "FileName", {10052, 0}},
    {TViewCaption::Cleared, "Cleared", {10074, 0}},
    {TViewCaption::Address, "Address", {10075, 0}},
    {TViewCaption::Category, "Category", {10076, 0}},
    {TViewCaption::Tags, "Tags", {0, 0}},
    {TViewCaption::Class, "Class", {0, 0}},
    {TViewCaption::ParentClass, "Parent Class", {0, 0}},
    {TViewCaption::TransType, "TransType", {0, 0}},
    {TViewCaption::Reimburse, "Reimburse", {10077, 0}},
    {TViewCaption::InvestmentAction, "Investment Action", {10078, 0}},
    {TViewCaption::SecurityName, "Security Name", {10079, 0}},
    {TViewCaption::Price, "Price", {10080, 0}},
    {TViewCaption::QuantityOfShares, "Quantity of Shares", {10081, 0}},
    {TViewCaption::Commission, "Commission", {10082, 0}},
    {TViewCaption::Transferred, "Transferred", {0, 0}},
    {TViewCaption::FIOrg, "FI_ORG", {0, 0}},
    {TViewCaption::FIID, "FI_ID", {0, 0}},
    {TViewCaption::IntuBID, "Intu_BID", {0, 0}},
    {TViewCaption::InvItem, "Inv.Item", {0, 0}},
    {TViewCaption::Ticker, "Ticker", {0, 0}},
    {TViewCaption::SecurityID, "Security ID", {0, 0}},
    {TViewCaption::Split, "Split", {0, 0}},
    {TViewCaption::SplitIn, "Split In", {0, 0}},
    {TViewCaption::SplitOut, "Split Out", {0, 0}},
};
// Only the number of entries is checked. Listing one caption twice and forgetting another would
// still compile, and the forgotten one would start with an empty text.
static_assert(std::size(kCaptions) == kCaptionCount, "one entry per caption");

// Right-aligned columns, named by caption so that the list follows the
// current texts.
const TViewCaption kRightCaptions[] = {
    TViewCaption::RowNumber,  TViewCaption::Debit,   TViewCaption::Credit,  TViewCaption::Amount,
    TViewCaption::Price,      TViewCaption::QuantityOfShares, TViewCaption::Commission,
    TViewCaption::Withdrawal, TViewCaption::Deposit, TViewCaption::Balance, TViewCaption::Split1,
    TViewCaption::Split2,     TViewCaption::Split3,  TViewCaption::Split4,  TViewCaption::Split5,
    TViewCaption::Split6,
};

// The view date pattern ends with a lone quote, which writes nothing.
const char* const kViewDateFormat = "YYYY\"-\"MMM\"-\"DD\"";
const char* const kOutputDateFormat = "MM\"/\"DD\"/\"YYYY";

TViewFormats BuiltInViewFormats() {
  return {QString::fromLatin1(kViewDateFormat), QStringLiteral(",0.00;-,0.00"), QStringLiteral(",0.000000;-,0.000000"),
          QStringLiteral(",0.000000;-,0.000000")};
}

TViewFormats BuiltInOutputFormats() {
  return {QString::fromLatin1(kOutputDateFormat), QStringLiteral("0.00;-0.00"), QStringLiteral("0.000000;-0.000000"),
          QStringLiteral("0.000000;-0.000000")};
}

// Everything the class keeps between calls. Current is initialised from View, so View has to stay
// declared before it: members are initialised in declaration order.
struct TViewState {
  std::array<QString, kCaptionCount> Captions;
  TViewFormats View = BuiltInViewFormats();
  TViewFormats Output = BuiltInOutputFormats();
  // A copy, not a link: changing View or Output later has no effect here until SetFormats or
  // ResetViewState copies again.
  TViewFormats Current = View;
  // Column position of each grid column kind, -1 until the set is built.
  std::array<int8_t, TParsedTransactionView::kColumnCount> Positions;
  // The kind at each position.
  std::array<int8_t, TParsedTransactionView::kColumnCount> KindAt;
  int ColumnCount = 0;
  QStringList Header;
  QStringList RightColumns;

  TViewState() {
    ResetCaptions();
    Positions.fill(-1);
    KindAt.fill(-1);
  }
  // Each text is stored at the index of its enum value, so the order of the table does not matter.
  // The header and right-column lists are not touched here.
  void ResetCaptions() {
    for (const TCaptionEntry& e : kCaptions) Captions[static_cast<size_t>(e.Caption)] = QString::fromUtf8(e.Text);
  }
};

// Built on the first call, so code that runs during static initialisation elsewhere also finds the
// captions and formats filled in.
TViewState& State() {
  static TViewState state;
  return state;
}

// Indexes without a check: c must be below Count. Callers with an outside value go through
// Caption, which tests it first.
const QString& CaptionText(TViewCaption c) { return State().Captions[static_cast<size_t>(c)]; }

// Positions are handed out once, in caption order, and never move.
void BuildColumnSet() {
  TViewState& s = State();
  // A second call must not hand out positions again, or ColumnCount would grow past the 27 slots
  // of both arrays.
  if (s.ColumnCount > 0) return;
  // The kind is the numeric value of the caption, which is why the grid captions must stay the
  // first 27 of the enum: RowNumber is 0 and lands at position 0, SplitCategory6 is 26 and lands
  // at position 26.
  for (int kind = 0; kind < TParsedTransactionView::kColumnCount; ++kind) {
    s.Positions[static_cast<size_t>(kind)] = static_cast<int8_t>(s.ColumnCount);
    s.KindAt[static_cast<size_t>(s.ColumnCount)] = static_cast<int8_t>(kind);
    ++s.ColumnCount;
  }
}

// The captions of both lists from the current texts; lists keep their
// identity, so callers may hold them.
void RefreshLists() {
  BuildColumnSet();
  TViewState& s = State();
  // Resizing happens on the first run only; later runs overwrite the texts in place. A caller
  // holding the reference sees the new texts, one that copied the list keeps the old ones.
  if (s.Header.size() != s.ColumnCount) s.Header.resize(s.ColumnCount);
  for (int pos = 0; pos < s.ColumnCount; ++pos)
    s.Header[pos] = CaptionText(static_cast<TViewCaption>(s.KindAt[static_cast<size_t>(pos)]));
  const qsizetype rightCount = static_cast<qsizetype>(std::size(kRightCaptions));
  if (s.RightColumns.size() != rightCount) s.RightColumns.resize(rightCount);
  for (qsizetype i = 0; i < rightCount; ++i) s.RightColumns[i] = CaptionText(kRightCaptions[i]);
}

QString Amount(double v) { return Formats::FormatFloat(State().Current.Amount, v); }

// Money in or out: nothing at all rather than a zero.
QString AmountOrEmpty(double v) { return v == 0 ? QString() : Amount(v); }

// The payee a bookkeeping service should see: the mapped payee, else the
// memo, else the category.
QString PayeeText(const TParsedTransaction* T) {
  // Blanks count as empty for the payee and the memo: a payee of two spaces with the memo " Rent "
  // gives "Rent". The category is passed on untrimmed. T must not be null.
  QString p = T->MappedPayee().trimmed();
  if (p.isEmpty()) p = T->Memo().trimmed();
  if (p.isEmpty() && !T->RawCategory().isEmpty()) p = T->RawCategory();
  return p;
}

// These two read the output formats directly, so an export row does not depend on which formatting
// a previous Row call left current.
QString OutputDate(const TParsedTransaction* T) { return Formats::FormatDateTime(State().Output.Date, T->Date()); }
QString OutputAmount(double v) { return Formats::FormatFloat(State().Output.Amount, v); }

}  // namespace

const QStringList& TParsedTransactionView::Header() {
  RefreshLists();
  return State().Header;
}

const QStringList& TParsedTransactionView::RightColumns() {
  RefreshLists();
  return State().RightColumns;
}

int TParsedTransactionView::ColumnCount() {
  BuildColumnSet();
  return State().ColumnCount;
}

// A null T still yields a full row, 27 empty texts, because ColumnValue answers null with an empty
// string; the switch of formatting takes place even then.
QStringList& TParsedTransactionView::Row(const TParsedTransaction* T, bool output, QStringList& existingRow) {
  existingRow.clear();
  SetFormats(output);
  const int count = ColumnCount();
  existingRow.reserve(count);
  for (int n = 0; n < count; ++n) existingRow << ColumnValue(T, n);
  return existingRow;
}

QStringList TParsedTransactionView::Row(const TParsedTransaction* T, bool output) {
  QStringList row;
  Row(T, output, row);
  return row;
}

QString TParsedTransactionView::ColumnValue(const TParsedTransaction* T, int N) {
  // Without the build, ColumnCount would be 0 and the range test below would reject each position.
  BuildColumnSet();
  const TViewState& s = State();
  if (!T || N < 0 || N >= s.ColumnCount) return QString();
  const auto kind = static_cast<TViewCaption>(s.KindAt[static_cast<size_t>(N)]);
  switch (kind) {
    case TViewCaption::RowNumber: return QString::number(T->Row());
    case TViewCaption::Date: return Formats::FormatDateTime(s.Current.Date, T->Date());
    case TViewCaption::Amount: return Amount(T->Amount());
    // In and out amounts are blank at zero, while Amount, Balance and the splits print a zero.
    case TViewCaption::Deposit: return AmountOrEmpty(T->AmountIn());
    case TViewCaption::Withdrawal: return AmountOrEmpty(T->AmountOut());
    case TViewCaption::Name: return T->MappedPayee();
    case TViewCaption::Memo: return T->Memo();
    case TViewCaption::DocNumber: return T->CheckNum();
    case TViewCaption::Balance: return Amount(T->Balance());
    case TViewCaption::Reference: return T->Reference2();
    case TViewCaption::Currency: return T->Currency();
    case TViewCaption::BankID: return T->BankID();
    case TViewCaption::DebitCredit: return T->TransType();
    case TViewCaption::AccountType: return T->AccountRawType();
    case TViewCaption::AccountNumber: return T->AccountID();
    // Split captions count from 1, the transaction's splits from 0: Split1 reads index 0 and
    // Split6 reads index 5.
    case TViewCaption::Split1: return Amount(T->GetSplitAmounts(0));
    case TViewCaption::SplitCategory1: return T->GetSplitCategory(0);
    case TViewCaption::Split2: return Amount(T->GetSplitAmounts(1));
    case TViewCaption::SplitCategory2: return T->GetSplitCategory(1);
    case TViewCaption::Split3: return Amount(T->GetSplitAmounts(2));
    case TViewCaption::SplitCategory3: return T->GetSplitCategory(2);
    case TViewCaption::Split4: return Amount(T->GetSplitAmounts(3));
    case TViewCaption::SplitCategory4: return T->GetSplitCategory(3);
    case TViewCaption::Split5: return Amount(T->GetSplitAmounts(4));
    case TViewCaption::SplitCategory5: return T->GetSplitCategory(4);
    case TViewCaption::Split6: return Amount(T->GetSplitAmounts(5));
    case TViewCaption::SplitCategory6: return T->GetSplitCategory(5);
    default: return QString();
  }
}

// Captions.

const QString& TParsedTransactionView::Caption(TViewCaption c) {
  // The function returns a reference, so the empty text for an out-of-range caption has to outlive
  // the call.
  static const QString kNone;
  return c < TViewCaption::Count ? CaptionText(c) : kNone;
}

void TParsedTransactionView::SetCaption(TViewCaption c, const QString& text) {
  if (c < TViewCaption::Count) State().Captions[static_cast<size_t>(c)] = text;
}

bool TParsedTransactionView::TranslateCaption(uint16_t iKey, const QString& value) {
  // Zero fills the unused key slots, so letting it through would overwrite almost every caption.
  if (iKey == 0) return false;
  bool known = false;
  // The search goes on after a hit, so a key listed for several captions would set them all. Key
  // 10427 matches in the second slot and sets UniqueTransID.
  for (const TCaptionEntry& e : kCaptions) {
    if (e.Keys[0] == iKey || e.Keys[1] == iKey) {
      SetCaption(e.Caption, value);
      known = true;
    }
  }
  return known;
}

void TParsedTransactionView::ResetCaptions() { State().ResetCaptions(); }

// Formats.

void TParsedTransactionView::SetViewDateFormat(const QString& s) { State().View.Date = s; }
void TParsedTransactionView::SetViewAmountFormat(const QString& s) { State().View.Amount = s; }
void TParsedTransactionView::SetViewPriceFormat(const QString& s) { State().View.Price = s; }
void TParsedTransactionView::SetViewQuantityFormat(const QString& s) { State().View.Quantity = s; }
// QBRow and XeroRow use this at their next call, with no SetFormats needed; MintRow and POSHRow
// have date patterns of their own.
void TParsedTransactionView::SetOutputDateFormat(const QString& s) { State().Output.Date = s; }
void TParsedTransactionView::SetOutputAmountFormat(const QString& s) { State().Output.Amount = s; }
void TParsedTransactionView::SetOutputPriceFormat(const QString& s) { State().Output.Price = s; }
void TParsedTransactionView::SetOutputQuantityFormat(const QString& s) { State().Output.Quantity = s; }

void TParsedTransactionView::SetFormats(bool output) {
  TViewState& s = State();
  s.Current = output ? s.Output : s.View;
}

const TViewFormats& TParsedTransactionView::ViewFormats() { return State().View; }
const TViewFormats& TParsedTransactionView::OutputFormats() { return State().Output; }
const TViewFormats& TParsedTransactionView::CurrentFormats() { return State().Current; }

void TParsedTransactionView::ResetViewState() {
  TViewState& s = State();
  s.ResetCaptions();
  s.View = BuiltInViewFormats();
  s.Output = BuiltInOutputFormats();
  // Has to follow the reset of View, or the replaced patterns would stay current.
  s.Current = s.View;
  // The column set and the two lists stay: their positions never change and
  // callers may still hold the lists.
  if (s.ColumnCount > 0) RefreshLists();
}

// Tabular exports.

QStringList TParsedTransactionView::MintHeader() {
  return {QStringLiteral("Date"),     QStringLiteral("Description"),  QStringLiteral("Original Description"),
          QStringLiteral("Amount"),   QStringLiteral("Transaction Type"), QStringLiteral("Category"),
          QStringLiteral("Account Name"), QStringLiteral("Labels"),   QStringLiteral("Notes")};
}

QStringList TParsedTransactionView::MintRow(const TParsedTransaction* T) {
  // No transaction gives an empty list, not a row of blank cells as Row does.
  if (!T) return {};
  const QString payee = PayeeText(T);
  // The amount loses its sign and the type cell carries the direction: -12.5 becomes 12.50 with
  // "debit" under the built-in pattern. Zero counts as a debit. The same payee text fills both
  // description cells, and SetOutputDateFormat does not reach the date.
  return {Formats::FormatDateTime(u"m/dd/yyyy", T->Date()),
          payee,
          payee,
          OutputAmount(std::fabs(T->Amount())),
          T->Amount() > 0 ? QStringLiteral("credit") : QStringLiteral("debit"),
          T->RawJustCategory(),
          T->AccountName(),
          T->RawClass(),
          T->Notes()};
}

QStringList TParsedTransactionView::QBHeader() {
  return {QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Amount")};
}

// Here the amount keeps its sign, and the description is taken from the notes without the fallback
// of PayeeText.
QStringList TParsedTransactionView::QBRow(const TParsedTransaction* T) {
  if (!T) return {};
  return {OutputDate(T), T->Notes(), OutputAmount(T->Amount())};
}

QStringList TParsedTransactionView::POSHHeader() {
  return {QStringLiteral("tran_date"), QStringLiteral("tran_amount"), QStringLiteral("description")};
}

QStringList TParsedTransactionView::POSHRow(const TParsedTransaction* T) {
  if (!T) return {};
  // Both patterns are fixed, so the output format setters have no influence on this row.
  return {Formats::FormatDateTime(u"dd/mm/yyyy", T->Date()), Formats::FormatFloat(u"0.00;-0.00", T->Amount()),
          T->Notes()};
}

QStringList TParsedTransactionView::XeroHeader() {
  return {QStringLiteral("Date"),        QStringLiteral("Amount"),    QStringLiteral("Payee"),
          QStringLiteral("Description"), QStringLiteral("Reference"), QStringLiteral("Check Number")};
}

QStringList TParsedTransactionView::XeroRow(const TParsedTransaction* T) {
  if (!T) return {};
  // Payee and memo go to separate cells, so an empty payee stays empty instead of borrowing the
  // memo.
  return {OutputDate(T), OutputAmount(T->Amount()), T->MappedPayee(), T->Memo(), T->Reference2(), T->CheckNum()};
}
