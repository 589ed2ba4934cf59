#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/DateTime.h"

class TParsedAccount;
class TParsedTransaction;
class TParsedCategory;

// Account kinds stored in TParsedAccount::AccountType().
namespace AccountKind {
constexpr uint8_t Unknown = 0;
constexpr uint8_t Bank = 1;
constexpr uint8_t CreditCard = 2;
constexpr uint8_t Cash = 3;
constexpr uint8_t Investment = 4;
constexpr uint8_t OtherAsset = 5;
constexpr uint8_t OtherLiability = 6;
constexpr uint8_t CreditLine = 7;
constexpr uint8_t Savings = 8;
}  // namespace AccountKind

// Reader callbacks. Each is bound to the caller's object by the caller.
using TNotifyEvent = std::function<void(TParsedAccount* Sender)>;
using TImportItemCallback = std::function<void(TParsedTransaction* T)>;
using TImportCategoryItemCallback = std::function<void(TParsedCategory* C)>;
using TImportMemorizedItemCallback = std::function<void(TParsedTransaction* C)>;
// loadmode 0 at start, 1 while reading (false asks the reader to stop), 2 at the end.
using TLoadCallback = std::function<bool(int loadmode, int progress)>;
using TImportResetCallback = std::function<void()>;

// A text field that nearly every transaction leaves empty (class, tag,
// address, the investment and IIF details of a bank statement's rows). It is
// one pointer wide instead of a QString's three words, and the text is
// allocated only once set: a large statement holds a hundred thousand
// transactions, and these fields were a third of each. It reads as the
// QString last assigned, a null one until then.
class TRareString {
 public:
  TRareString() = default;
  TRareString(const TRareString& other) { *this = other.text(); }
  TRareString& operator=(const TRareString& other) { return *this = other.text(); }
  TRareString& operator=(const QString& v) {
    if (v.isNull()) FText.reset();
    else if (FText) *FText = v;
    else FText = std::make_unique<QString>(v);
    return *this;
  }

  const QString& text() const { return FText ? *FText : kNull; }
  operator const QString&() const { return text(); }
  bool isEmpty() const { return !FText || FText->isEmpty(); }
  void clear() { FText.reset(); }
  void append(QStringView v) {
    // Appending nothing to a null text leaves it null, as with a QString.
    if (!FText && v.isEmpty()) return;
    if (!FText) FText = std::make_unique<QString>();
    FText->append(v);
  }

 private:
  static inline const QString kNull;
  std::unique_ptr<QString> FText;
};

// The fields of a transaction that a bank statement's rows nearly always
// leave unset: class, tag, address, the investment and IIF details, and the
// figures that go with them. A transaction holds them in one block made when
// the first of them is set, so a large statement's hundred thousand
// transactions each carry one pointer for them instead of a fifth of a
// kilobyte.
struct TRareFields {
  QString FRawClass;
  QString FParentClass;
  QString FIIFType;
  QString FRawTag;
  QString FNameType;
  QString FReference2;
  QString FAddress;
  QString FReimbursed;
  QString FInvestmentAction;
  QString FRawInvestmentAction;
  QString FSecurityName;
  QString FSecurityID;
  QString FTicker;
  QString FSecurityType;
  QString FOptionSellType;
  QString FOptionBuyType;
  QString FEntry;
  QString FInvItem;
  double FPrice = 0;
  double FQuantity = 0;
  double FCommission = 0;
  double FAmountTransferred = 0;
  double FFees = 0;
  double FMarkup = 0;
};

// One transaction, or one split part of another. Owned by its account (if
// any); everyone else holds it without owning it.
class TParsedTransaction {
 public:
  TParsedTransaction();
  explicit TParsedTransaction(TParsedAccount* anAccount);
  TParsedTransaction(const QString& anAccountLabel, const QString& AFileName);
  virtual ~TParsedTransaction();
  TParsedTransaction(const TParsedTransaction&) = delete;
  TParsedTransaction& operator=(const TParsedTransaction&) = delete;

  // Forgets the account first, so its list is not touched, then deletes this.
  void DestroyButKeepAccount();

  TParsedAccount* AssignAccount(const QString& anAccountLabel, const QString& AFileName);
  TParsedAccount* SwitchAccount(TParsedAccount* A);
  int AddSplitTransaction(TParsedTransaction* T);
  double GetSplitAmounts(int part) const;
  QString GetSplitCategory(int part) const;
  int NeedReverse() const;
  void EnhanceMemo();
  void RegisterSecurityByName();
  void PopulateSecurityByName();
  void PopulateSecurityById();

  bool HasCategory() const { return FHasCategory; }
  bool HasMemo() const { return FHasMemo; }
  bool HasAmount() const { return FHasAmount; }
  bool HasCategoryOrMemo() const { return FHasCategory || FHasMemo; }
  void SetTouched() { FTouched = true; }
  void SetNotTouched() { FTouched = false; }
  bool isTouched() const { return FTouched; }

  // Property readers.
  int Row() const { return FRow; }
  int Id() const { return FId; }
  const QString& RawDate() const { return FRawDate; }
  TDateTime Date() const { return FDate; }
  TDateTime SettleDate() const { return FSettleDate; }
  TDateTime TradeDate() const { return FTradeDate; }
  TDateTime InitiatedDate() const { return FInitiatedDate; }
  int TransactionType() const { return FTransactionType; }
  double AmountIn() const { return FAmountIn; }
  double AmountOut() const { return FAmountOut; }
  double Amount() const { return FAmountIn - FAmountOut; }
  int Category() const { return FCategory; }
  const QString& RawCategory() const { return FRawCategory; }
  const QString& RawClass() const { return Rare().FRawClass; }
  const QString& ParentClass() const { return Rare().FParentClass; }
  const QString& IIFType() const { return Rare().FIIFType; }
  const QString& RawJustCategory() const { return FRawJustCategory; }
  const QString& RawTag() const { return Rare().FRawTag; }
  const QString& Memo() const { return FMemo; }
  const QString& Payee() const { return FPayee; }
  const QString& NameType() const { return Rare().FNameType; }
  const QString& Reference() const { return FReference; }
  const QString& Reference2() const { return Rare().FReference2; }
  const QString& CheckNum() const { return FCheckNum; }
  const QString& TransType() const { return FTransType; }
  int AlreadyAdded() const { return FAlreadyAdded; }
  double Balance() const { return FBalance; }
  const QString& Address() const { return Rare().FAddress; }
  const QString& Cleared() const { return FCleared; }
  const QString& Reimbursed() const { return Rare().FReimbursed; }
  const QString& InvestmentAction() const { return Rare().FInvestmentAction; }
  const QString& RawInvestmentAction() const { return Rare().FRawInvestmentAction; }
  const QString& SecurityName() const { return Rare().FSecurityName; }
  const QString& SecurityID() const { return Rare().FSecurityID; }
  const QString& Ticker() const { return Rare().FTicker; }
  const QString& SecurityType() const { return Rare().FSecurityType; }
  double Price() const;  // derived when not stored
  double Quantity() const { return Rare().FQuantity; }
  double Commission() const { return Rare().FCommission; }
  double AmountTransferred() const { return Rare().FAmountTransferred; }
  bool SplitPart() const { return FSplitPart; }
  bool SplitParent() const { return FSplitParent; }
  double SplitAmount() const;
  double Fees() const { return Rare().FFees; }
  double Markup() const { return Rare().FMarkup; }
  const QString& OptionSellType() const { return Rare().FOptionSellType; }
  const QString& OptionBuyType() const { return Rare().FOptionBuyType; }
  bool IsAdjustment() const { return FIsAdjustment; }
  const QString& Entry() const { return Rare().FEntry; }
  bool Billable() const { return FBillable; }
  const QString& MappedPayee() const { return FMappedPayee; }
  const QString& InvItem() const { return Rare().FInvItem; }
  // The split parts; created on first use.
  QList<TParsedTransaction*>& Split();
  const QList<TParsedTransaction*>& Split() const;

  // Derived properties.
  QString Description() const { return FPayee.isEmpty() ? FMemo : FPayee; }
  QString DescriptionOriginal() const { return Description(); }
  QString Notes() const;
  QString NotesWithoutCategory() const;
  QString ClassTag() const { return RawClass().isEmpty() ? RawTag() : RawClass(); }
  TParsedAccount* Account() const { return FAccount; }
  QString AccountName() const;
  QString AccountID() const;  // the account's GetAccountID
  QString BankID() const;
  QString BranchID() const;
  QString AccountRawType() const;
  uint8_t AccountType() const;
  QString Currency() const;
  QString IntuBID() const;
  QString FinancialOrganization() const;
  QString FinancialOrganizationID() const;
  QString FileName() const;
  double AccountBalance() const;
  QString ParentAccountID() const;
  QString ParentAccountName() const;
  QString ParentAccountType() const;

  // Setters: each assigns and raises Touched, with the additions noted.
  void SetRow(int v);
  void SetId(int v);
  void SetRawDate(const QString& v);
  void SetDate(TDateTime v);  // also InitiatedDate when unset; widens the account's range
  void SetSettleDate(TDateTime v);
  void SetTradeDate(TDateTime v);
  void SetInitiatedDate(TDateTime v);
  void SetTransactionType(int v);
  void SetAmount(double v);  // splits into the two halves
  void SetAmountIn(double v);
  void SetAmountOut(double v);
  void SetCategory(int v);
  void SetRawCategory(const QString& v);  // also RawJustCategory; raises HasCategory
  void SetRawClass(const QString& v);
  void SetParentClass(const QString& v);
  void SetIIFType(const QString& v);
  void SetInvItem(const QString& v);
  void SetMemo(const QString& v);   // raises HasMemo
  void SetPayee(const QString& v);  // also MappedPayee
  void SetMappedPayee(const QString& v);
  void SetNameType(const QString& v);
  void SetReference(const QString& v);
  void SetReference2(const QString& v);
  void SetAlreadyAdded(int v);
  void SetCheckNum(const QString& v);
  void SetTransType(const QString& v);
  void SetOptionSellType(const QString& v);
  void SetOptionBuyType(const QString& v);
  void SetEntry(const QString& v);
  void SetIsAdjustment(bool v);
  void SetBillable(bool v);
  void SetBalance(double v);
  void SetAddress(const QString& v);
  void SetCleared(const QString& v);
  void SetReimbursed(const QString& v);
  void SetInvestmentAction(const QString& v);
  void SetRawInvestmentAction(const QString& v);  // does not raise Touched
  void SetSecurityName(const QString& v);
  void SetSecurityID(const QString& v);
  void SetTicker(const QString& v);
  void SetSecurityType(const QString& v);
  void SetPrice(double v);
  void SetQuantity(double v);
  void SetCommission(double v);
  void SetAmountTransferred(double v);
  void SetSplitPart(bool v);
  void SetSplitParent(bool v);
  void SetSplitAmount(double v);
  void SetFees(double v);
  void SetMarkup(double v);
  void SetRawTag(const QString& v) { SetRare(&TRareFields::FRawTag, v); }
  // Appends to the address (a record may give it over several lines).
  void AppendAddress(QStringView v);

  // Fields. Public because a few rules (the payee clean-up, the securities
  // registry) write them without the setters' side effects. The numbers and
  // flags come first, packed; the texts and figures most transactions leave
  // unset live in TRareFields.
  int32_t FRow = 0;
  int32_t FId = 0;
  int32_t FTransactionType = 0;
  int32_t FCategory = 0;
  int32_t FAlreadyAdded = 0;
  bool FTouched = false;
  bool FSplitPart = false;
  bool FSplitParent = false;
  bool FIsAdjustment = false;
  bool FBillable = false;
  bool FHasCategory = false;
  bool FHasMemo = false;
  bool FHasAmount = false;
  TDateTime FDate = 0;
  TDateTime FSettleDate = 0;
  TDateTime FTradeDate = 0;
  TDateTime FInitiatedDate = 0;
  double FAmountIn = 0;
  double FAmountOut = 0;
  double FBalance = 0;
  double FSplitAmount = 0;  // every split part of a statement has one
  TParsedAccount* FAccount = nullptr;
  QString FRawDate;
  QString FRawCategory;
  QString FRawJustCategory;
  QString FMemo;
  QString FPayee;
  QString FReference;
  QString FCheckNum;
  QString FTransType;
  QString FCleared;
  QString FMappedPayee;
  std::unique_ptr<QList<TParsedTransaction*>> FSplit;  // not owning its parts

 private:
  friend void FreeTransactions(const QList<TParsedTransaction*>& list);

  const TRareFields& Rare() const { return FRare ? *FRare : kNoRareFields; }
  TRareFields& WritableRare() {
    if (!FRare) FRare = std::make_unique<TRareFields>();
    return *FRare;
  }
  // Setting a rare field to what it holds while unset (a null text, a zero)
  // allocates nothing.
  void SetRare(QString TRareFields::*field, const QString& v) {
    if (FRare || !v.isNull()) WritableRare().*field = v;
  }
  void SetRare(double TRareFields::*field, double v) {
    if (FRare || v != 0 || std::signbit(v)) WritableRare().*field = v;
  }

  static inline const TRareFields kNoRareFields{};
  std::unique_ptr<TRareFields> FRare;
  // Marks a transaction FreeTransactions is about to delete.
  bool FDoomed = false;
};

// One statement account. Owns its transactions; registers itself in
// ParsedAccounts() for its whole life.
class TParsedAccount {
 public:
  explicit TParsedAccount(const QString& AFileName);
  virtual ~TParsedAccount();
  TParsedAccount(const TParsedAccount&) = delete;
  TParsedAccount& operator=(const TParsedAccount&) = delete;

  void AddTransaction(TParsedTransaction* T);
  void RemoveTransaction(TParsedTransaction* T);
  void RefreshMinMaxDate();
  void UpdateMinMaxDateForTransaction(const TParsedTransaction* T);
  bool HasTransactions() const { return !FTransactions.isEmpty(); }
  QString AccountLabel() const;
  static QString GetAccountLabel(const QString& AName, const QString& AId, const QString& ARawType);
  QString GetAccountID() const;
  QString QBJAccountName() const;
  QString FinalAccountType() const;
  void ApplyBalance(bool FromBeginning, bool Backwards);
  // The running balances again, walked as the reader last walked them,
  // after amounts changed (a sign flipped in review). An account whose
  // reader gave it no running balances keeps its figures.
  void ReapplyBalance();
  void PopulateSecurities();
  TParsedAccount* AssignParentAccount(const QString& anAccountLabel, const QString& AFileName);
  static uint8_t GetAccountType(const QString& s);
  void AddViewNotify(TNotifyEvent NotifyProc);

  // Properties.
  TDateTime MinDate() const { return FMinDate; }
  TDateTime MaxDate() const { return FMaxDate; }
  const QString& AccountName() const { return FAccountName; }
  void SetAccountName(const QString& v) { FAccountName = v; }
  const QString& BankID() const { return FBankID; }
  void SetBankID(const QString& v) { FBankID = v; }
  const QString& BranchID() const { return FBranchID; }
  void SetBranchID(const QString& v) { FBranchID = v; }
  const QString& AccountID() const { return FAccountID; }
  void SetAccountID(const QString& v) { FAccountID = v; }
  const QString& SubAccountID() const { return FSubAccountID; }
  void SetSubAccountID(const QString& v) { FSubAccountID = v; }
  const QString& AccountRawType() const { return FAccountRawType; }
  void SetAccountRawType(const QString& v) { FAccountRawType = v; }
  uint8_t AccountType() const { return FAccountType; }
  void SetAccountType(uint8_t v) { FAccountType = v; }
  const QString& Currency() const { return FCurrency; }
  void SetCurrency(const QString& v) { FCurrency = v; }
  const QString& RawBalance() const { return FRawBalance; }
  void SetRawBalance(const QString& v) { FRawBalance = v; }
  double Balance() const { return FBalance; }
  void SetBalance(double v) { FBalance = v; }
  const QList<TParsedTransaction*>& Transactions() const { return FTransactions; }
  const QString& FileName() const { return FFileName; }
  void SetFileName(const QString& v) { FFileName = v; }
  const QString& IntuBID() const { return FIntuBID; }
  void SetIntuBID(const QString& v) { FIntuBID = v; }
  const QString& FinancialOrganization() const { return FFinancialOrganization; }
  void SetFinancialOrganization(const QString& v) { FFinancialOrganization = v; }
  const QString& FinancialOrganizationID() const { return FFinancialOrganizationID; }
  void SetFinancialOrganizationID(const QString& v) { FFinancialOrganizationID = v; }
  const QString& TargetAccountName() const { return FTargetAccountName; }
  void SetTargetAccountName(const QString& v) { FTargetAccountName = v; }
  const QString& TargetAccountID() const { return FTargetAccountID; }
  void SetTargetAccountID(const QString& v) { FTargetAccountID = v; }
  const QString& TargetAccountRawType() const { return FTargetAccountRawType; }
  void SetTargetAccountRawType(const QString& v) { FTargetAccountRawType = v; }
  const QString& ListID() const { return FListID; }
  TParsedAccount* ParentAccount() const { return FParentAccount; }

  TDateTime FMinDate = 0;
  TDateTime FMaxDate = 0;
  QString FAccountName;
  QString FBankID;
  QString FBranchID;
  QString FAccountID;
  QString FSubAccountID;
  QString FAccountRawType;
  uint8_t FAccountType = AccountKind::Unknown;
  QString FCurrency;
  QString FRawBalance;
  double FBalance = 0;
  bool FBalanceApplied = false;
  bool FBalanceFromBeginning = false;
  bool FBalanceBackwards = false;
  QList<TParsedTransaction*> FTransactions;  // owned: deleted with the account
  QString FFileName;
  QString FIntuBID;
  QString FFinancialOrganization;
  QString FFinancialOrganizationID;
  QString FTargetAccountName;
  QString FTargetAccountID;
  QString FTargetAccountRawType;
  std::vector<TNotifyEvent> FNotifiers;
  QString FListID;
  TParsedAccount* FParentAccount = nullptr;

 private:
  friend void FreeTransactions(const QList<TParsedTransaction*>& list);

  // Membership index over FTransactions, so adding to and removing from a
  // large account stays cheap. FTransactions is public and callers may edit
  // it directly; a count mismatch tells that the index must be rebuilt.
  bool Holds(const TParsedTransaction* T);
  void Unindex(const TParsedTransaction* T);
  void RebuildIndex();
  QHash<const TParsedTransaction*, int> FIndex;
  qsizetype FIndexedCount = 0;
  // Set once another account names this one as its parent, so that only
  // such accounts look for children to unlink when destroyed.
  bool FNamedAsParent = false;
};

class TParsedCategory {
 public:
  const QString& Name() const { return FName; }
  void SetName(const QString& v) { FName = v; }
  const QString& Description() const { return FDescription; }
  void SetDescription(const QString& v) { FDescription = v; }
  const QString& CategoryType() const { return FCategoryType; }
  void SetCategoryType(const QString& v) { FCategoryType = v; }
  bool Tax() const { return FTax; }
  void SetTax(bool v) { FTax = v; }
  double Budget() const { return FBudget; }
  void SetBudget(double v) { FBudget = v; }
  const QString& TaxSchedule() const { return FTaxSchedule; }
  void SetTaxSchedule(const QString& v) { FTaxSchedule = v; }
  int Row() const { return FRow; }
  void SetRow(int v) { FRow = v; }

 private:
  QString FName;
  QString FDescription;
  QString FCategoryType = QStringLiteral("E");
  bool FTax = false;
  double FBudget = 0;
  QString FTaxSchedule;
  int32_t FRow = 0;
};

class TSecurity {
 public:
  QString ID;
  QString TypeID;
  QString Name;
  QString Ticker;
};

// Every live account, in creation order.
QList<TParsedAccount*>& ParsedAccounts();
// Destroys the securities registry, then every account (last first), as the
// program does at exit; tests call it between cases. The list stays usable.
void FreeParsedAccounts();

// Deletes every transaction of list (each once, nulls skipped), taking them
// out of their accounts in one pass per account. Deleting them one by one
// would recompute an account's date range after every removal; here each
// account that keeps transactions recomputes it once, and one left empty
// keeps its range. For emptying a grid of a large statement.
void FreeTransactions(const QList<TParsedTransaction*>& list);

// The securities registry: keys compared without regard to case, insertion
// order kept, securities owned. Created by the first SecurityRegistry() call.
class TSecurityRegistry {
 public:
  int IndexOf(const QString& key) const;  // -1 when absent
  TSecurity* Find(const QString& key) const;
  TSecurity* Add(const QString& key);  // appends a new security under key
  int Count() const { return static_cast<int>(FItems.size()); }
  TSecurity* At(int i) const { return FItems[static_cast<size_t>(i)].second.get(); }
  const QString& KeyAt(int i) const { return FItems[static_cast<size_t>(i)].first; }

 private:
  std::vector<std::pair<QString, std::unique_ptr<TSecurity>>> FItems;
  // Upper-cased key to the position of its first entry.
  QHash<QString, int> FIndex;
};

TSecurityRegistry* SecurityRegistry();      // creates on first call
TSecurityRegistry* SecurityRegistryIfAny();  // nullptr until created
void FreeSecurityRegistry();

void RegisterListedSecurity(const QString& ID, const QString& TypeID, const QString& Name, const QString& Ticker);
void RegisterNamedSecurity(const QString& Name, const QString& Ticker, const QString& TypeID);
