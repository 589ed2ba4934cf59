#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class TParsedTransaction;

// Every caption of the transaction vocabulary. The first 27 are the grid's
// columns, in their order; the rest name fields that other outputs and the
// delimited-text column recognition speak of.
enum class TViewCaption : uint8_t {
  RowNumber,
  Date,
  Amount,
  Deposit,
  Withdrawal,
  Name,
  Memo,
  DocNumber,
  Balance,
  Reference,
  Currency,
  BankID,
  DebitCredit,
  AccountType,
  AccountNumber,
  Split1,
  SplitCategory1,
  Split2,
  SplitCategory2,
  Split3,
  SplitCategory3,
  Split4,
  SplitCategory4,
  Split5,
  SplitCategory5,
  Split6,
  SplitCategory6,
  // Not shown by the grid.
  AccountName,
  ParentAccountName,
  ParentAccountNumber,
  SettleDate,
  TradeDate,
  SellType,
  BuyType,
  Initiated,
  NameType,
  Description,
  OriginalDescription,
  EntryNo,
  IsAdjustment,
  Billable,
  In,
  Out,
  Debit,
  Credit,
  Notes,
  UniqueTransID,
  BranchID,
  FileName,
  Cleared,
  Address,
  Category,
  Tags,
  Class,
  ParentClass,
  TransType,
  Reimburse,
  InvestmentAction,
  SecurityName,
  Price,
  QuantityOfShares,
  Commission,
  Transferred,
  FIOrg,
  FIID,
  IntuBID,
  InvItem,
  Ticker,
  SecurityID,
  Split,
  SplitIn,
  SplitOut,
  Count
};

// The four patterns of one formatting: date, amount, price, quantity.
struct TViewFormats {
  QString Date;
  QString Amount;
  QString Price;
  QString Quantity;

  bool operator==(const TViewFormats&) const = default;
};

// Turns transactions into rows of texts: the main window's grid columns
// (which exist, their order, captions and alignment) and the fixed layouts
// of tabular exports. Class-level state only: the column set, the captions
// and the formats.
class TParsedTransactionView {
 public:
  TParsedTransactionView() = delete;

  // Number of grid columns.
  static constexpr int kColumnCount = 27;

  // The grid captions in column order, and the captions of right-aligned
  // columns. Both lists live as long as the program; every call hands out
  // the same list with its captions refreshed from the current texts, so a
  // language change shows when the grid rebuilds its columns.
  static const QStringList& Header();
  static const QStringList& RightColumns();
  static int ColumnCount();

  // One text per column, rendered in the output formatting when output is
  // set, else in the view formatting; that formatting stays current after.
  // The first form fills existingRow (cleared first) and returns it.
  static QStringList& Row(const TParsedTransaction* T, bool output, QStringList& existingRow);
  static QStringList Row(const TParsedTransaction* T, bool output);
  // The text of column N for T in the current formatting; empty for a
  // position no column holds.
  static QString ColumnValue(const TParsedTransaction* T, int N);

  // Captions: built-in English texts that the window's translation replaces
  // under its numeric keys. TranslateCaption answers whether the key names a
  // caption (one key may serve the window's own controls as well).
  static const QString& Caption(TViewCaption c);
  static void SetCaption(TViewCaption c, const QString& text);
  static bool TranslateCaption(uint16_t iKey, const QString& value);
  static void ResetCaptions();

  // Formats.
  static void SetViewDateFormat(const QString& s);
  static void SetViewAmountFormat(const QString& s);
  static void SetViewPriceFormat(const QString& s);
  static void SetViewQuantityFormat(const QString& s);
  static void SetOutputDateFormat(const QString& s);
  static void SetOutputAmountFormat(const QString& s);
  static void SetOutputPriceFormat(const QString& s);
  static void SetOutputQuantityFormat(const QString& s);
  // The current formats become the output formats when output is set, else
  // the view formats.
  static void SetFormats(bool output);
  static const TViewFormats& ViewFormats();
  static const TViewFormats& OutputFormats();
  static const TViewFormats& CurrentFormats();

  // Built-in captions and formats again, the view formatting current.
  static void ResetViewState();

  // Tabular exports for other bookkeeping services.
  static QStringList MintHeader();
  static QStringList MintRow(const TParsedTransaction* T);
  static QStringList QBHeader();
  static QStringList QBRow(const TParsedTransaction* T);
  static QStringList POSHHeader();
  static QStringList POSHRow(const TParsedTransaction* T);
  static QStringList XeroHeader();
  static QStringList XeroRow(const TParsedTransaction* T);
};
