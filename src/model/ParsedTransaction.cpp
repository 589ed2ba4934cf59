/*
 * Keeps the parsed statements in memory: transactions grouped under accounts, all accounts in one
 * process-wide list, and a registry of securities made on first use. A transaction and its account
 * point at each other, so joining, leaving and deleting go through the methods that keep the
 * account's list, its look-up index, its date range and the transaction's link in step. Deleting
 * an account deletes its transactions, takes the account off the process-wide list and then tells
 * its notifiers. Securities are registered first, and transactions then fill their missing names,
 * tickers or IDs from the registry.
 */
#include "model/ParsedTransaction.h"

#include <QSet>
#include <cmath>

#include "recognize/MatchHelper.h"
#include "support/LocaleInfo.h"
#include "support/TextUtils.h"

namespace {

// The model's process-wide state. A namespace-scope object rather than a
// function-local static, so that the accounts it still holds at exit can be
// destroyed from its destructor while the list itself is alive.
struct TModelState {
  // Owns the accounts through plain pointers: the constructor of TParsedAccount appends itself,
  // its destructor takes itself out, and FreeParsedAccounts deletes what is left.
  QList<TParsedAccount*> accounts;
  // Null until the first security is registered and again after FreeSecurityRegistry, so readers
  // can tell "no securities" without making one.
  std::unique_ptr<TSecurityRegistry> registry;
  // Read by the account destructor, which skips its notifiers once this is set.
  bool exiting = false;

  ~TModelState() {
    // Whoever registered a notifier (a window) is gone by now; calling it
    // would reach a dead object.
    exiting = true;
    // The body of a destructor runs before the members are destroyed, so each account can still
    // take itself out of the list here.
    FreeParsedAccounts();
  }
};

TModelState gModel;

// The type of a security that came without one, such as one known only by its name.
const QString kInternal = QStringLiteral("INTERNAL");

// Payee texts that say how a card was used rather than who was paid.
const QString kGenericPayees = QStringLiteral(
    "\"DEBIT PURCHASE\",\"DEBIT CARD PURCHASE\",\"Mobile Purchase Sign Based\",\"DEBIT PIN PURCHASE\","
    "\"POS PURCHASE\",\"BILL PAYMENT\",\"ACH ELECTRONIC CREDIT\",\"OTHER DECREASE\",\"INCOMING WIRE TRANSFER\"");

// Small everyday purchases: money in for one of these hints at reversed signs.
const QString kSmallPurchases = QStringLiteral("\"STARBUCKS\",\"DONALDS\",\"SHELL\",\"EXXO\"");
// A card payment: money out for this hints at reversed signs.
const QString kCardPayment = QStringLiteral("\"PAYMENTTHANK\"");

// Only the ten ASCII digits count. QChar::isDigit also accepts digits of other scripts, which the
// narrowing to char in TryTextToFloat would garble.
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Whether two blanks stand side by side. A plain loop: every payee and memo
// is tested, and a general substring search costs more to set up than these
// short texts take to walk.
bool HasDoubleBlank(QStringView s) {
  // The loop starts at 1 and looks back, so an empty or one-character text returns false without a
  // read through p.
  const char16_t* p = s.utf16();
  for (qsizetype i = 1; i < s.size(); ++i) {
    if (p[i] == u' ' && p[i - 1] == u' ') return true;
  }
  return false;
}

// A number in the process's number format: optional sign, digits with at
// most one decimal separator, optional exponent, blanks around. No group
// separators, as in the format's own text-to-number conversion.
bool TryTextToFloat(const QString& text, double& value) {
  const QString t = text.trimmed();
  const QChar separator = LocaleInfo().DecimalSeparator;
  QByteArray c;
  c.reserve(t.size());
  qsizetype i = 0;
  const qsizetype n = t.size();
  if (i < n && (t[i] == u'+' || t[i] == u'-')) c += static_cast<char>(t[i++].unicode());
  int digits = 0;
  while (i < n && IsAsciiDigit(t[i])) {
    c += static_cast<char>(t[i++].unicode());
    ++digits;
  }
  if (i < n && t[i] == separator) {
    c += '.';
    ++i;
    while (i < n && IsAsciiDigit(t[i])) {
      c += static_cast<char>(t[i++].unicode());
      ++digits;
    }
  }
  // Digits on either side of the separator are enough, so ",5" gets past this test, but a lone
  // sign, a lone separator or an empty text does not.
  if (digits == 0) return false;
  if (i < n && (t[i] == u'e' || t[i] == u'E')) {
    c += 'e';
    ++i;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) c += static_cast<char>(t[i++].unicode());
    int expDigits = 0;
    while (i < n && IsAsciiDigit(t[i])) {
      c += static_cast<char>(t[i++].unicode());
      ++expDigits;
    }
    // An exponent mark needs at least one digit after it: "1e5" passes, "1e" and "1e-" do not.
    if (expDigits == 0) return false;
  }
  // Anything left over, such as a currency sign or a group separator, makes the whole text no
  // number rather than cutting it short.
  if (i != n) return false;
  bool ok = false;
  const double v = c.toDouble(&ok);
  // An exponent can be well formed and still too large for a double; such a value must not get
  // into the balances.
  if (!ok || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The registry key of a security known by name: " Acme Fund " and "ACME FUND" share one entry.
QString SecurityNameKey(const QString& name) { return name.toUpper().trimmed(); }

// Compares exactly, case included, and the first match in creation order wins. The label is worked
// out from the account's present name, ID and type, so the same account is found under another
// label once one of these changes.
TParsedAccount* FindAccountByLabel(const QString& label) {
  for (TParsedAccount* a : std::as_const(gModel.accounts)) {
    if (a->AccountLabel() == label) return a;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TParsedTransaction

TParsedTransaction::TParsedTransaction() = default;

TParsedTransaction::TParsedTransaction(TParsedAccount* anAccount) {
  // AddTransaction makes the link; a transaction it sees without one is
  // new to every account.
  if (anAccount) anAccount->AddTransaction(this);
}

TParsedTransaction::TParsedTransaction(const QString& anAccountLabel, const QString& AFileName) {
  AssignAccount(anAccountLabel, AFileName);
}

// FSplit holds plain pointers, so resetting it frees the list and not the parts in it. The
// account's destructor and FreeTransactions clear FAccount beforehand, which spares the search in
// RemoveTransaction.
TParsedTransaction::~TParsedTransaction() {
  FSplit.reset();
  if (FAccount) FAccount->RemoveTransaction(this);
}

// Clearing the link keeps the destructor from calling RemoveTransaction. The account's list is not
// touched, so the caller has to take the pointer out of it, and the transaction must have been
// made with new.
void TParsedTransaction::DestroyButKeepAccount() {
  FAccount = nullptr;
  delete this;
}

// Moves the transaction to the account with this label, making one when none has it. A new account
// receives only the file name; the caller has to set its name or ID before a later look-up can
// find it by them.
TParsedAccount* TParsedTransaction::AssignAccount(const QString& anAccountLabel, const QString& AFileName) {
  TParsedAccount* account = FindAccountByLabel(anAccountLabel);
  if (!account) account = new TParsedAccount(AFileName);
  if (account != FAccount) {
    // Leaving comes first: AddTransaction overwrites FAccount but does not take the transaction
    // out of its former account's list. It also clears the link, so the add that follows takes the
    // quick way without a look-up.
    if (FAccount) FAccount->RemoveTransaction(this);
    account->AddTransaction(this);
  }
  FTouched = true;
  return account;
}

// A null account changes nothing and returns null, so the transaction stays where it was. Naming
// the account it is already in moves nothing but still marks it as touched.
TParsedAccount* TParsedTransaction::SwitchAccount(TParsedAccount* A) {
  if (!A) return nullptr;
  if (A != FAccount) {
    if (FAccount) FAccount->RemoveTransaction(this);
    A->AddTransaction(this);
  }
  FTouched = true;
  return A;
}

// Links T as a part without taking ownership and returns its position, the index that
// GetSplitAmounts and GetSplitCategory expect. A null part gives -1. From here on SplitAmount of
// this transaction is 0, as its parts carry the money.
int TParsedTransaction::AddSplitTransaction(TParsedTransaction* T) {
  if (!T) return -1;
  FSplitParent = true;
  T->FSplitPart = true;
  QList<TParsedTransaction*>& parts = Split();
  parts.append(T);
  return static_cast<int>(parts.size() - 1);
}

// The list is made on first use, so a transaction without parts carries only a null pointer.
QList<TParsedTransaction*>& TParsedTransaction::Split() {
  if (!FSplit) FSplit = std::make_unique<QList<TParsedTransaction*>>();
  return *FSplit;
}

// Reading makes no list: transactions without parts share one empty list.
const QList<TParsedTransaction*>& TParsedTransaction::Split() const {
  static const QList<TParsedTransaction*> kNone;
  return FSplit ? *FSplit : kNone;
}

// An index out of range or a null entry counts as 0, so a caller can add up parts without checking
// them.
double TParsedTransaction::GetSplitAmounts(int part) const {
  const QList<TParsedTransaction*>& parts = Split();
  if (part < 0 || part >= parts.size() || !parts.at(part)) return 0;
  return parts.at(part)->SplitAmount();
}

QString TParsedTransaction::GetSplitCategory(int part) const {
  const QList<TParsedTransaction*>& parts = Split();
  if (part < 0 || part >= parts.size() || !parts.at(part)) return {};
  return parts.at(part)->RawCategory();
}

// Votes on whether the statement's signs are reversed: 1 says they look reversed, -1 says they
// look right, 0 says this transaction tells nothing. Money in of 4.50 for "STARBUCKS" gives 1,
// money out of 4.50 gives -1, and 250 is too large for a small purchase and gives 0.
int TParsedTransaction::NeedReverse() const {
  const QString text = (FMemo + FPayee).toUpper();
  const double amount = Amount();
  int result = 0;
  if (amount != 0 && std::fabs(amount) < 200 && TMatchHelper::Match(text, kSmallPurchases, false, false)) {
    if (amount > 0) result = 1;
    else if (amount < 0) result = -1;
  }
  // Tested last, so a card payment overrules a small-purchase hit in the same text. The signs read
  // the other way round here: -300 gives 1 and 300 gives -1. A zero amount leaves the result as it
  // was.
  if (TMatchHelper::Match(text, kCardPayment, false, false)) {
    if (amount < 0) result = 1;
    else if (amount > 0) result = -1;
  }
  return result;
}

// Moves the useful text into the payee when the payee only says how the card was used, and
// otherwise puts a useful payee in front of a generic memo. It writes FPayee and FMemo directly,
// so unlike SetPayee and SetMemo it leaves FMappedPayee, FHasMemo and FTouched alone.
void TParsedTransaction::EnhanceMemo() {
  // Most payees and memos begin unlike every generic payee, and are told
  // so without normalising them. The payee is normalised once for both of
  // its tests.
  const bool payeeMight = TMatchHelper::MightStartWithAny(FPayee, kGenericPayees);
  const QString payee = payeeMight ? TMatchHelper::NormalizeSubject(FPayee) : QString();
  // The stricter test comes first: on its hit the old payee holds nothing worth keeping and is
  // dropped, while the looser test below keeps it at the end of the memo.
  if (payeeMight && TMatchHelper::MatchNormalized(payee, kGenericPayees, true, true)) {
    FPayee = FMemo;
  } else if (payeeMight && TMatchHelper::MatchNormalized(payee, kGenericPayees, false, true) &&
             !FMemo.isEmpty() && FPayee != FMemo) {
    // Kept aside because FPayee is overwritten before the memo is built. When the looser test hits
    // for payee "POS PURCHASE 1234" with memo "ACME", the payee becomes "ACME" and the memo "ACME
    // POS PURCHASE 1234".
    const QString oldPayee = FPayee;
    FPayee = FMemo;
    FMemo = FMemo + u' ' + oldPayee;
  } else if (FPayee != FMemo && TMatchHelper::MightStartWithAny(FMemo, kGenericPayees) &&
             TMatchHelper::Match(FMemo, kGenericPayees, false, true)) {
    // The payee stays as it is: "ACME" with memo "POS PURCHASE" gives the memo "ACME POS
    // PURCHASE".
    FMemo = FPayee + u' ' + FMemo;
  }
  // Most texts have no double blank and then keep sharing their text.
  if (HasDoubleBlank(FPayee)) FPayee = TextUtils::CollapseBlanks(FPayee);
  if (HasDoubleBlank(FMemo)) FMemo = TextUtils::CollapseBlanks(FMemo);
}

// Makes sure the security has a registry entry and takes over that entry's ID and type. The ticker
// flows both ways: one on the transaction is written to the entry, and a missing one is filled
// from it. A blank name registers nothing.
void TParsedTransaction::RegisterSecurityByName() {
  const QString key = SecurityNameKey(SecurityName());
  if (key.isEmpty()) return;
  TSecurityRegistry* registry = SecurityRegistry();
  TSecurity* security = registry->Find(key);
  if (!security) {
    security = registry->Add(key);
    // Count is read after Add, so the entry counts itself and the first one gets "1".
    security->ID = QString::number(registry->Count());
    security->TypeID = kInternal;
    security->Name = SecurityName();
    if (!Ticker().isEmpty()) security->Ticker = Ticker();
  } else if (!Ticker().isEmpty()) {
    security->Ticker = Ticker();
  } else {
    SetTicker(security->Ticker);
  }
  SetSecurityID(security->ID);
  SetSecurityType(security->TypeID);
}

// Only reads the registry, unlike RegisterSecurityByName: an unknown name adds no entry and leaves
// the fields as they are. An empty name clears the ID and type, which would otherwise describe a
// security no longer named.
void TParsedTransaction::PopulateSecurityByName() {
  const TSecurityRegistry* registry = SecurityRegistryIfAny();
  if (!registry) return;
  if (SecurityName().isEmpty()) {
    // Without rare fields there is nothing to clear, and none are made for it.
    if (FRare) {
      FRare->FSecurityID.clear();
      FRare->FSecurityType.clear();
    }
    return;
  }
  if (const TSecurity* security = registry->Find(SecurityNameKey(SecurityName()))) {
    SetRare(&TRareFields::FSecurityID, security->ID);
    SetRare(&TRareFields::FSecurityType, security->TypeID);
    SetRare(&TRareFields::FTicker, security->Ticker);
  }
}

// Fills in the name and ticker from the ID, the opposite direction of PopulateSecurityByName.
void TParsedTransaction::PopulateSecurityById() {
  const TSecurityRegistry* registry = SecurityRegistryIfAny();
  if (!registry || SecurityID().isEmpty()) return;
  // The same "TYPE:ID" form that RegisterListedSecurity builds its keys in, such as "CUSIP:123";
  // Find ignores case. The ID in the key is the listed one, not TSecurity::ID, which is a running
  // number.
  if (const TSecurity* security = registry->Find(SecurityType() + u':' + SecurityID())) {
    SetRare(&TRareFields::FSecurityName, security->Name);
    SetRare(&TRareFields::FTicker, security->Ticker);
  }
}

// A stored price of 0 means none was given, and the price is then worked out from the amount. An
// amount of -1009.95 with a commission of 9.95 and a quantity of 10 gives (1009.95 - 9.95) / 10 =
// 100. Without a quantity or an amount the result is 0, which also avoids dividing by zero.
double TParsedTransaction::Price() const {
  const TRareFields& rare = Rare();
  if (rare.FPrice != 0) return rare.FPrice;
  const double amount = Amount();
  if (rare.FQuantity == 0 || amount == 0) return 0;
  // Absolute values make a purchase and a sale give the same price, whatever signs the statement
  // uses. The return below rounds to four decimals, so 100 for 3 units gives 33.3333.
  const double price = (std::fabs(amount) - std::fabs(rare.FCommission)) / std::fabs(rare.FQuantity);
  // nearbyint rounds halves to the even neighbour under the default mode.
  return std::nearbyint(price * 10000.0) / 10000.0;
}

// A parent counts as 0 so that a sum over parents and parts does not count the money twice. That
// test comes first, so a part which has parts of its own is 0 too.
double TParsedTransaction::SplitAmount() const {
  if (FSplitParent) return 0;
  if (FSplitPart) return FSplitAmount;
  return Amount();
}

// The trim removes the joining blank when either text is empty.
QString TParsedTransaction::Notes() const { return (FMemo + u' ' + Reference2()).trimmed(); }

QString TParsedTransaction::NotesWithoutCategory() const {
  if (!FPayee.isEmpty() && !FMemo.isEmpty()) return FPayee + QStringLiteral(": ") + FMemo;
  return FPayee.isEmpty() ? FMemo : FPayee;
}

// The account's properties are read through the link at each call, so a change to the account
// shows in its transactions at once. A transaction without an account answers with an empty text,
// 0 or AccountKind::Unknown.
QString TParsedTransaction::AccountName() const { return FAccount ? FAccount->AccountName() : QString(); }
// Uses the combined ID, with the sub-account appended where there is one, whereas ParentAccountID
// asks the parent for its plain AccountID.
QString TParsedTransaction::AccountID() const { return FAccount ? FAccount->GetAccountID() : QString(); }
QString TParsedTransaction::BankID() const { return FAccount ? FAccount->BankID() : QString(); }
QString TParsedTransaction::BranchID() const { return FAccount ? FAccount->BranchID() : QString(); }
QString TParsedTransaction::AccountRawType() const { return FAccount ? FAccount->AccountRawType() : QString(); }
uint8_t TParsedTransaction::AccountType() const { return FAccount ? FAccount->AccountType() : AccountKind::Unknown; }
QString TParsedTransaction::Currency() const { return FAccount ? FAccount->Currency() : QString(); }
QString TParsedTransaction::IntuBID() const { return FAccount ? FAccount->IntuBID() : QString(); }
QString TParsedTransaction::FinancialOrganization() const {
  return FAccount ? FAccount->FinancialOrganization() : QString();
}
QString TParsedTransaction::FinancialOrganizationID() const {
  return FAccount ? FAccount->FinancialOrganizationID() : QString();
}
QString TParsedTransaction::FileName() const { return FAccount ? FAccount->FileName() : QString(); }
double TParsedTransaction::AccountBalance() const { return FAccount ? FAccount->Balance() : 0; }

QString TParsedTransaction::ParentAccountID() const {
  const TParsedAccount* parent = FAccount ? FAccount->ParentAccount() : nullptr;
  return parent ? parent->AccountID() : QString();
}
QString TParsedTransaction::ParentAccountName() const {
  const TParsedAccount* parent = FAccount ? FAccount->ParentAccount() : nullptr;
  return parent ? parent->AccountName() : QString();
}
QString TParsedTransaction::ParentAccountType() const {
  const TParsedAccount* parent = FAccount ? FAccount->ParentAccount() : nullptr;
  return parent ? parent->AccountRawType() : QString();
}

// An initiated date of 0 means not set, so the first date fills it in and later calls leave it
// alone. The account's range is only widened here; RefreshMinMaxDate is what works it out anew.
void TParsedTransaction::SetDate(TDateTime v) {
  FDate = v;
  if (FInitiatedDate == 0) FInitiatedDate = v;
  if (FAccount) FAccount->UpdateMinMaxDateForTransaction(this);
  FTouched = true;
}

void TParsedTransaction::SetAmount(double v) {
  FAmountIn = 0;
  FAmountOut = 0;
  if (v > 0) FAmountIn = v;
  else FAmountOut = -v;
  // -0.0 would otherwise show as "-0" in a grid.
  if (FAmountOut == 0) FAmountOut = 0;
  FHasAmount = true;
  FTouched = true;
}

// Changes the one side and leaves the other as it is, unlike SetAmount, so that in and out can be
// read from separate columns in either order.
void TParsedTransaction::SetAmountIn(double v) {
  FAmountIn = v;
  FHasAmount = true;
  FTouched = true;
}

void TParsedTransaction::SetAmountOut(double v) {
  FAmountOut = v;
  FHasAmount = true;
  FTouched = true;
}

void TParsedTransaction::SetRawCategory(const QString& v) {
  FRawCategory = v;
  FRawJustCategory = v;
  FHasCategory = true;
  FTouched = true;
}

void TParsedTransaction::SetMemo(const QString& v) {
  FMemo = v;
  FHasMemo = true;
  FTouched = true;
}

// Resets the mapped payee as well, so a mapping has to be set after the payee or it is lost.
void TParsedTransaction::SetPayee(const QString& v) {
  FPayee = v;
  FMappedPayee = v;
  FTouched = true;
}

void TParsedTransaction::AppendAddress(QStringView v) {
  // Appending nothing to a null address leaves it null, as with a text.
  if (!FRare && v.isEmpty()) return;
  WritableRare().FAddress.append(v);
}

void TParsedTransaction::SetRawInvestmentAction(const QString& v) { SetRare(&TRareFields::FRawInvestmentAction, v); }

// The plain setters store the value unchecked and set FTouched, even when the value is the same as
// before. Fields few transactions use go through SetRare with a pointer to the member.
void TParsedTransaction::SetRow(int v) { FRow = v; FTouched = true; }
void TParsedTransaction::SetId(int v) { FId = v; FTouched = true; }
void TParsedTransaction::SetRawDate(const QString& v) { FRawDate = v; FTouched = true; }
void TParsedTransaction::SetSettleDate(TDateTime v) { FSettleDate = v; FTouched = true; }
void TParsedTransaction::SetTradeDate(TDateTime v) { FTradeDate = v; FTouched = true; }
void TParsedTransaction::SetInitiatedDate(TDateTime v) { FInitiatedDate = v; FTouched = true; }
void TParsedTransaction::SetTransactionType(int v) { FTransactionType = v; FTouched = true; }
void TParsedTransaction::SetCategory(int v) { FCategory = v; FTouched = true; }
void TParsedTransaction::SetRawClass(const QString& v) { SetRare(&TRareFields::FRawClass, v); FTouched = true; }
void TParsedTransaction::SetParentClass(const QString& v) { SetRare(&TRareFields::FParentClass, v); FTouched = true; }
void TParsedTransaction::SetIIFType(const QString& v) { SetRare(&TRareFields::FIIFType, v); FTouched = true; }
void TParsedTransaction::SetInvItem(const QString& v) { SetRare(&TRareFields::FInvItem, v); FTouched = true; }
void TParsedTransaction::SetMappedPayee(const QString& v) { FMappedPayee = v; FTouched = true; }
void TParsedTransaction::SetNameType(const QString& v) { SetRare(&TRareFields::FNameType, v); FTouched = true; }
void TParsedTransaction::SetReference(const QString& v) { FReference = v; FTouched = true; }
void TParsedTransaction::SetReference2(const QString& v) { SetRare(&TRareFields::FReference2, v); FTouched = true; }
void TParsedTransaction::SetAlreadyAdded(int v) { FAlreadyAdded = v; FTouched = true; }
void TParsedTransaction::SetCheckNum(const QString& v) { FCheckNum = v; FTouched = true; }
void TParsedTransaction::SetTransType(const QString& v) { FTransType = v; FTouched = true; }
void TParsedTransaction::SetOptionSellType(const QString& v) { SetRare(&TRareFields::FOptionSellType, v); FTouched = true; }
void TParsedTransaction::SetOptionBuyType(const QString& v) { SetRare(&TRareFields::FOptionBuyType, v); FTouched = true; }
void TParsedTransaction::SetEntry(const QString& v) { SetRare(&TRareFields::FEntry, v); FTouched = true; }
void TParsedTransaction::SetIsAdjustment(bool v) { FIsAdjustment = v; FTouched = true; }
void TParsedTransaction::SetBillable(bool v) { FBillable = v; FTouched = true; }
void TParsedTransaction::SetBalance(double v) { FBalance = v; FTouched = true; }
void TParsedTransaction::SetAddress(const QString& v) { SetRare(&TRareFields::FAddress, v); FTouched = true; }
void TParsedTransaction::SetCleared(const QString& v) { FCleared = v; FTouched = true; }
void TParsedTransaction::SetReimbursed(const QString& v) { SetRare(&TRareFields::FReimbursed, v); FTouched = true; }
void TParsedTransaction::SetInvestmentAction(const QString& v) { SetRare(&TRareFields::FInvestmentAction, v); FTouched = true; }
void TParsedTransaction::SetSecurityName(const QString& v) { SetRare(&TRareFields::FSecurityName, v); FTouched = true; }
void TParsedTransaction::SetSecurityID(const QString& v) { SetRare(&TRareFields::FSecurityID, v); FTouched = true; }
void TParsedTransaction::SetTicker(const QString& v) { SetRare(&TRareFields::FTicker, v); FTouched = true; }
void TParsedTransaction::SetSecurityType(const QString& v) { SetRare(&TRareFields::FSecurityType, v); FTouched = true; }
// Setting 0 gives up a stored price, and Price works it out from amount and quantity again.
void TParsedTransaction::SetPrice(double v) { SetRare(&TRareFields::FPrice, v); FTouched = true; }
void TParsedTransaction::SetQuantity(double v) { SetRare(&TRareFields::FQuantity, v); FTouched = true; }
void TParsedTransaction::SetCommission(double v) { SetRare(&TRareFields::FCommission, v); FTouched = true; }
void TParsedTransaction::SetAmountTransferred(double v) {
  SetRare(&TRareFields::FAmountTransferred, v);
  FTouched = true;
}
void TParsedTransaction::SetSplitPart(bool v) { FSplitPart = v; FTouched = true; }
void TParsedTransaction::SetSplitParent(bool v) { FSplitParent = v; FTouched = true; }
// Takes effect in SplitAmount only while the transaction is marked as a split part and is not a
// parent itself.
void TParsedTransaction::SetSplitAmount(double v) { FSplitAmount = v; FTouched = true; }
void TParsedTransaction::SetFees(double v) { SetRare(&TRareFields::FFees, v); FTouched = true; }
void TParsedTransaction::SetMarkup(double v) { SetRare(&TRareFields::FMarkup, v); FTouched = true; }

// ---------------------------------------------------------------------------
// TParsedAccount

TParsedAccount::TParsedAccount(const QString& AFileName) : FFileName(AFileName) {
  // The list takes the new account over: FreeParsedAccounts deletes it, so accounts have to be
  // made with new.
  gModel.accounts.append(this);
  // The list's size alone could repeat after an account has been deleted, so the tick count is
  // added. The third account in the list gets an ID such as "A3-5000" at tick 5000.
  FListID = QStringLiteral("A") + QString::number(gModel.accounts.size()) + u'-' +
            QString::number(DateTime::TickCount());
}

TParsedAccount::~TParsedAccount() {
  // Last first, each popped before it is deleted: the transaction then has
  // no account to take itself out of, which keeps this linear.
  while (!FTransactions.isEmpty()) {
    TParsedTransaction* T = FTransactions.takeLast();
    if (!T) continue;
    // Only a link to this account is cleared. A transaction linked to another account keeps that
    // link, and its destructor takes it out there.
    if (T->FAccount == this) T->FAccount = nullptr;
    delete T;
  }
  FIndex.clear();
  FIndexedCount = 0;

  // Searched from the end because FreeParsedAccounts deletes the last account first and then finds
  // it at once.
  const qsizetype at = gModel.accounts.lastIndexOf(this);
  if (at >= 0) gModel.accounts.removeAt(at);

  // A child must not keep pointing at its destroyed parent.
  if (FNamedAsParent) {
    // FNamedAsParent is set by AssignParentAccount and spares the other accounts this walk over
    // the whole list.
    for (TParsedAccount* a : std::as_const(gModel.accounts)) {
      if (a->FParentAccount == this) a->FParentAccount = nullptr;
    }
  }

  if (gModel.exiting) return;
  // Moved into a local first, so a notifier that registers another one does not change the vector
  // being walked.
  const std::vector<TNotifyEvent> notifiers = std::move(FNotifiers);
  for (const TNotifyEvent& notify : notifiers) {
    if (!notify) continue;
    try {
      // By now the account is empty and off the process-wide list, so a notifier that reads
      // ParsedAccounts() sees the state without it.
      notify(this);
    } catch (...) {
      // A failing observer must not stop the others nor escape a destructor.
    }
  }
}

// Counts how often each pointer is in the list: [a, b, a] gives a = 2 and b = 1, with
// FIndexedCount = 3. The index is current as long as FIndexedCount equals the list's size.
void TParsedAccount::RebuildIndex() {
  FIndex.clear();
  FIndex.reserve(FTransactions.size());
  for (const TParsedTransaction* T : std::as_const(FTransactions)) ++FIndex[T];
  FIndexedCount = FTransactions.size();
}

// A differing size is the only sign of an outdated index. Code that swaps entries for others
// without changing the size has to call RebuildIndex itself.
bool TParsedAccount::Holds(const TParsedTransaction* T) {
  if (FIndexedCount != FTransactions.size()) RebuildIndex();
  return FIndex.contains(T);
}

// Takes off one occurrence and goes with exactly one removal from the list, so that FIndexedCount
// and the list's size stay equal.
void TParsedAccount::Unindex(const TParsedTransaction* T) {
  auto it = FIndex.find(T);
  if (it == FIndex.end()) return;
  if (--it.value() == 0) FIndex.erase(it);
  --FIndexedCount;
}

void TParsedAccount::AddTransaction(TParsedTransaction* T) {
  if (!T) return;
  // A transaction that belongs to no account is in none (every way out of
  // an account clears the link), so a reader adding the fresh transactions
  // of a statement needs no look-up. The index is then behind the list and
  // is rebuilt, once, when it is next asked.
  if (!T->FAccount) {
    FTransactions.append(T);
    T->FAccount = this;
    UpdateMinMaxDateForTransaction(T);
    return;
  }
  // The quick way above appends without indexing, so the index may lack transactions that are
  // held; looking up now without a rebuild could add one twice.
  if (FIndexedCount != FTransactions.size()) RebuildIndex();
  // One look-up both tells whether T is held and makes its entry.
  int& held = FIndex[T];
  if (held > 0) return;
  held = 1;
  FTransactions.append(T);
  ++FIndexedCount;
  T->FAccount = this;
  UpdateMinMaxDateForTransaction(T);
}

// Takes T out of the list without deleting it; the caller owns it afterwards. A null or foreign
// transaction removes nothing.
void TParsedAccount::RemoveTransaction(TParsedTransaction* T) {
  if (T && Holds(T)) {
    // Search from both ends at once: a grid emptied in either order finds
    // each transaction at once.
    const TParsedTransaction* const* items = FTransactions.constData();
    // With five items and T at position 3, the first step looks at 0 and 4, the second at 1 and 3
    // and finds it. The ends meet in the middle, so each position is looked at before the loop
    // gives up.
    qsizetype lo = 0;
    qsizetype hi = FTransactions.size() - 1;
    qsizetype at = -1;
    while (lo <= hi) {
      if (items[lo] == T) {
        at = lo;
        break;
      }
      if (items[hi] == T) {
        at = hi;
        break;
      }
      ++lo;
      --hi;
    }
    if (at >= 0) {
      // The list and the index change together. Holds has just made the index current, so it stays
      // so and the next removal needs no rebuild.
      FTransactions.removeAt(at);
      Unindex(T);
    }
  }
  // Once out of the list, the transaction must not point here: this account
  // may be destroyed before it.
  if (T && T->FAccount == this && !Holds(T)) T->FAccount = nullptr;
  // The removed date may have been an end of the range, which only a walk over the rest can tell.
  // That costs a full pass for each removal; FreeTransactions does it once per account. When the
  // last transaction goes, the range keeps its last values.
  if (!FTransactions.isEmpty()) RefreshMinMaxDate();
}

// 0 stands for no known date and is what the update below starts from, so an account with only
// undated transactions ends with 0 in both.
void TParsedAccount::RefreshMinMaxDate() {
  FMinDate = 0;
  FMaxDate = 0;
  for (const TParsedTransaction* T : std::as_const(FTransactions)) {
    if (T) UpdateMinMaxDateForTransaction(T);
  }
}

void TParsedAccount::UpdateMinMaxDateForTransaction(const TParsedTransaction* T) {
  const TDateTime date = T->FDate;
  // An undated transaction says nothing about the range; counting it would
  // set MinDate back to "unknown" whenever it is added after a dated one.
  if (date == 0) return;
  // The first dated transaction sets both ends; a later one moves an end only when it lies
  // outside. The extra test for 0 is needed because no later date would be below it.
  if (FMinDate > date || FMinDate == 0) FMinDate = date;
  if (date > FMaxDate) FMaxDate = date;
}

// The label identifies an account in AssignAccount and AssignParentAccount, so changing its form
// changes which statements share an account. Name "Savings" with ID "123" gives "Savings:123";
// otherwise the ID, the name and the raw type are tried in this order.
QString TParsedAccount::GetAccountLabel(const QString& AName, const QString& AId, const QString& ARawType) {
  if (!AName.isEmpty() && !AId.isEmpty()) return AName + u':' + AId;
  if (!AId.isEmpty()) return AId;
  if (!AName.isEmpty()) return AName;
  if (!ARawType.isEmpty()) return ARawType;
  return QStringLiteral("Default");
}

QString TParsedAccount::AccountLabel() const {
  const QString label = GetAccountLabel(FAccountName, FAccountID, FAccountRawType);
  if (label.isEmpty() && FAccountType == AccountKind::Unknown) return QStringLiteral("Default");
  return label;
}

// ID "123" with sub-account "45" gives "123-45". A sub-account equal to the ID is not repeated,
// and one without an ID stands alone.
QString TParsedAccount::GetAccountID() const {
  if (FAccountID.isEmpty()) return FSubAccountID;
  if (!FSubAccountID.isEmpty() && FSubAccountID != FAccountID) return FAccountID + u'-' + FSubAccountID;
  return FAccountID;
}

QString TParsedAccount::QBJAccountName() const {
  if (!FAccountName.isEmpty() && !FAccountID.isEmpty()) return (FAccountName + u'#' + FAccountID).toUpper();
  return (FAccountName.isEmpty() ? FAccountID : FAccountName).toUpper();
}

// A type chosen as the target wins over the one read from the statement.
QString TParsedAccount::FinalAccountType() const {
  return FTargetAccountRawType.isEmpty() ? FAccountRawType : FTargetAccountRawType;
}

// Gives each transaction a running balance from the one balance the statement states.
// FromBeginning says at which end of the list that balance belongs, Backwards that the list runs
// from newest to oldest. The arguments are remembered for ReapplyBalance.
void TParsedAccount::ApplyBalance(bool FromBeginning, bool Backwards) {
  FBalanceApplied = true;
  FBalanceFromBeginning = FromBeginning;
  FBalanceBackwards = Backwards;
  double raw = 0;
  // The statement's own text wins when it reads as a number; otherwise FBalance keeps the value it
  // has.
  if (TryTextToFloat(FRawBalance, raw)) FBalance = raw;
  double v = FBalance;
  // Moving past a transaction adds it when walking with time, subtracts it
  // when walking against time.
  const bool adds = FromBeginning != Backwards;
  const qsizetype n = FTransactions.size();
  for (qsizetype k = 0; k < n; ++k) {
    TParsedTransaction* T = FTransactions.at(FromBeginning ? k : n - 1 - k);
    if (!T) continue;
    // The balance is stored before the step past T. From the beginning of a list in time order, a
    // balance of 100 with +50 and then -20 stores 100 and 150. From the end, 130 stores 130 on the
    // last and 150 on the first.
    T->SetBalance(v);
    if (adds) v = v + T->FAmountIn - T->FAmountOut;
    else v = v - T->FAmountIn + T->FAmountOut;
  }
}

// Repeats the last ApplyBalance with the same arguments, for when the order or the amounts have
// changed. Before the first ApplyBalance it does nothing, so it cannot overwrite balances read
// from the statement.
void TParsedAccount::ReapplyBalance() {
  if (FBalanceApplied) ApplyBalance(FBalanceFromBeginning, FBalanceBackwards);
}

void TParsedAccount::PopulateSecurities() {
  if (!SecurityRegistryIfAny()) return;
  for (TParsedTransaction* T : std::as_const(FTransactions)) {
    if (T) T->PopulateSecurityById();
  }
}

TParsedAccount* TParsedAccount::AssignParentAccount(const QString& anAccountLabel, const QString& AFileName) {
  TParsedAccount* parent = FindAccountByLabel(anAccountLabel);
  if (!parent) parent = new TParsedAccount(AFileName);
  // Has to be set along with the pointer: without it the parent's destructor skips its walk and
  // this account would keep pointing at a destroyed parent.
  parent->FNamedAsParent = true;
  FParentAccount = parent;
  return parent;
}

// Sorts a free account type text into a kind by the first rule with a word anywhere in it.
// "Savings Bank" is a bank account because the bank words are tried before the savings ones, and
// "MasterCard" is a credit card through "MASTER". A text without any of the words gives Unknown.
uint8_t TParsedAccount::GetAccountType(const QString& s) {
  struct TRule {
    const char16_t* const* words;
    qsizetype count;
    uint8_t kind;
  };
  static const char16_t* const kBank[] = {u"DEBIT", u"BANK", u"CREDITUNION"};
  static const char16_t* const kChecking[] = {u"CHECKING", u"CHEQUING"};
  static const char16_t* const kCash[] = {u"CASH"};
  static const char16_t* const kCreditLine[] = {u"CREDITLINE"};
  static const char16_t* const kSavings[] = {u"SAVING"};
  static const char16_t* const kInvestment[] = {u"INVESTMENT", u"INVST"};
  static const char16_t* const kCard[] = {u"VISA",       u"MASTER",      u"AMERICAN EXPRESS",
                                          u"CREDITCARD", u"CREDIT CARD", u"CCARD"};
  // The order matters: "DEBIT CARD" and "BANKCARD" are bank accounts.
  static const TRule kRules[] = {
      {kBank, std::size(kBank), AccountKind::Bank},
      {kChecking, std::size(kChecking), AccountKind::Bank},
      {kCash, std::size(kCash), AccountKind::Cash},
      {kCreditLine, std::size(kCreditLine), AccountKind::CreditLine},
      {kSavings, std::size(kSavings), AccountKind::Savings},
      {kInvestment, std::size(kInvestment), AccountKind::Investment},
      {kCard, std::size(kCard), AccountKind::CreditCard},
  };
  const QString text = s.toUpper();
  for (const TRule& rule : kRules) {
    for (qsizetype i = 0; i < rule.count; ++i) {
      if (text.contains(QStringView(rule.words[i]))) return rule.kind;
    }
  }
  return AccountKind::Unknown;
}

// Notifiers are kept in the order they were added and are called once, from the destructor. They
// have to stay callable until then or until the process exits.
void TParsedAccount::AddViewNotify(TNotifyEvent NotifyProc) { FNotifiers.push_back(std::move(NotifyProc)); }

// ---------------------------------------------------------------------------
// Process-wide lists

QList<TParsedAccount*>& ParsedAccounts() { return gModel.accounts; }

void FreeParsedAccounts() {
  FreeSecurityRegistry();
  // Each account takes itself out of the list; a notifier may destroy
  // others, so always take whatever is last now.
  while (!gModel.accounts.isEmpty()) {
    TParsedAccount* account = gModel.accounts.last();
    if (!account) {
      // A null entry has no destructor to take it out, and the loop would not end without this.
      gModel.accounts.removeLast();
      continue;
    }
    // The loop moves on because the destructor removes the account from the list.
    delete account;
  }
}

// Deletes many transactions in three passes: mark each one, take the marked ones out of their
// accounts, then delete them. Each account's list, index and date range are thus brought up to
// date once and not once per transaction. Null entries are skipped.
void FreeTransactions(const QList<TParsedTransaction*>& list) {
  // Each transaction to go is marked in itself rather than kept in a set:
  // hashing a large statement's hundred thousand addresses in and out cost
  // more than deleting the transactions. The marks also find a transaction
  // listed twice before anything is deleted.
  std::vector<TParsedTransaction*> doomed;
  doomed.reserve(static_cast<size_t>(list.size()));
  QList<TParsedAccount*> accounts;
  QSet<const TParsedAccount*> seenAccounts;
  TParsedAccount* lastAccount = nullptr;
  for (TParsedTransaction* T : list) {
    if (!T || T->FDoomed) continue;
    T->FDoomed = true;
    doomed.push_back(T);
    // A statement's transactions come account by account.
    if (T->FAccount && T->FAccount != lastAccount) {
      // Remembering the last account spares a set look-up for each transaction in a run; the set
      // still catches an account that comes up again after another.
      lastAccount = T->FAccount;
      if (!seenAccounts.contains(lastAccount)) {
        seenAccounts.insert(lastAccount);
        accounts.append(lastAccount);
      }
    }
  }
  for (TParsedAccount* account : std::as_const(accounts)) {
    // Has to come before the deletions, since the test reads the mark in the transaction itself.
    account->FTransactions.removeIf([](const TParsedTransaction* T) { return T->FDoomed; });
    account->RebuildIndex();
    if (!account->FTransactions.isEmpty()) account->RefreshMinMaxDate();
  }
  for (TParsedTransaction* T : doomed) {
    // The list no longer holds T, so the destructor has nothing to remove and is kept from
    // searching for it.
    T->FAccount = nullptr;
    delete T;
  }
}

// ---------------------------------------------------------------------------
// Securities registry

int TSecurityRegistry::IndexOf(const QString& key) const { return FIndex.value(key.toUpper(), -1); }

// Returns null for an unknown key. The pointer stays good while the registry grows, as each
// security is allocated on its own, and ends with FreeSecurityRegistry.
TSecurity* TSecurityRegistry::Find(const QString& key) const {
  const int i = IndexOf(key);
  return i < 0 ? nullptr : At(i);
}

// Does not look for an existing entry, so callers try Find first. The key is kept as given and
// indexed in upper case; should it already be there, the index stays with the earlier entry.
TSecurity* TSecurityRegistry::Add(const QString& key) {
  const int position = Count();
  FItems.emplace_back(key, std::make_unique<TSecurity>());
  const QString upper = key.toUpper();
  if (!FIndex.contains(upper)) FIndex.insert(upper, position);
  return FItems.back().second.get();
}

// For code about to register something. Readers use SecurityRegistryIfAny, which makes nothing and
// may return null.
TSecurityRegistry* SecurityRegistry() {
  if (!gModel.registry) gModel.registry = std::make_unique<TSecurityRegistry>();
  return gModel.registry.get();
}

TSecurityRegistry* SecurityRegistryIfAny() { return gModel.registry.get(); }

void FreeSecurityRegistry() { gModel.registry.reset(); }

// Registers a security from a statement's own list, keyed by type and ID, where
// PopulateSecurityById looks for it. A missing type becomes the internal one, so its key starts
// with "INTERNAL:". Listing it again keeps its number and overwrites both name and ticker, even
// with an empty text.
void RegisterListedSecurity(const QString& ID, const QString& TypeID, const QString& Name, const QString& Ticker) {
  const QString type = TypeID.isEmpty() ? kInternal : TypeID;
  const QString key = type.toUpper() + u':' + ID;
  TSecurityRegistry* registry = SecurityRegistry();
  TSecurity* security = registry->Find(key);
  if (!security) {
    // Listed securities are numbered from 0, named ones from 1.
    security = registry->Add(key);
    security->ID = QString::number(registry->Count() - 1);
    security->TypeID = type;
  }
  security->Name = Name;
  security->Ticker = Ticker;
}

// Registers a security under its name, the key that PopulateSecurityByName and
// RegisterSecurityByName use. A repeated name keeps its number but takes the new spelling and
// type.
void RegisterNamedSecurity(const QString& Name, const QString& Ticker, const QString& TypeID) {
  const QString key = SecurityNameKey(Name);
  TSecurityRegistry* registry = SecurityRegistry();
  TSecurity* security = registry->Find(key);
  if (!security) {
    security = registry->Add(key);
    security->ID = QString::number(registry->Count());
    security->TypeID = kInternal;
  }
  security->Name = Name;
  // An empty ticker does not erase a known one, unlike in RegisterListedSecurity.
  if (!Ticker.isEmpty()) security->Ticker = Ticker;
  security->TypeID = TypeID;
}
