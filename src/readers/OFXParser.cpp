#include "readers/OFXParser.h"

#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "readers/TextPool.h"
#include "recognize/AmountHelper.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"
#include "support/TextUtils.h"

namespace {

// Aggregates that hold one investment transaction. A tag counts as such an
// aggregate when its name occurs anywhere in this text, so partial names
// ("<INCOME>" as well as "<BUYSTOCK>") are recognised the same way.
constexpr QStringView kInvestmentActions =
    u"BUYDEBT,BUYMF,BUYOPT,BUYOTHER,BUYSTOCK,CLOSUREOPT,INCOME,INVEXPENSE,JRNLFUND,JRNLSEC,MARGININTEREST,"
    u"REINVEST,RETOFCAP,SELLDEBT,SELLMF,SELLOPT,SELLOTHER,SELLSTOCK,SPLIT,TRANSFER";

// A tag longer than this can neither be a known tag nor have a name inside
// the action list, so it is not even upper-cased.
constexpr qsizetype kLongestUsefulTag = 256;

enum class ETag {
  Other,
  // Security list.
  SecList,
  SecListEnd,
  SecInfo,
  SecInfoEnd,
  UniqueId,
  UniqueIdType,
  SecName,
  Ticker,
  // Statement boundaries.
  CcStmtRs,
  StmtRs,
  InvStmtRs,
  BankTranList,
  CcStmtRsEnd,
  StmtRsEnd,
  InvStmtRsEnd,
  // Account data.
  AcctId,
  CcAcctTo,
  CcAcctToEnd,
  BankId,
  BranchId,
  IntuBid,
  Org,
  Fid,
  AcctType,
  DtStart,
  DtEnd,
  CurDef,
  LedgerBal,
  AvailBal,
  LedgerBalEnd,
  BalAmt,
  // Transactions.
  StmtTrn,
  StmtTrnEnd,
  TrnType,
  DtPosted,
  DtSettle,
  DtUser,
  DtTrade,
  TrnAmt,
  Total,
  FitId,
  Name,
  Memo,
  CheckNum,
  Units,
  UnitPrice,
  Markup,
  Commission,
  OptSellType,
  OptBuyType,
  Fees,
};

struct TTagName {
  const char16_t* text;
  ETag tag;
};

constexpr TTagName kTagNames[] = {
    {u"<SECLIST>", ETag::SecList},
    {u"</SECLIST>", ETag::SecListEnd},
    {u"<SECINFO>", ETag::SecInfo},
    {u"</SECINFO>", ETag::SecInfoEnd},
    {u"<UNIQUEID>", ETag::UniqueId},
    {u"<UNIQUEIDTYPE>", ETag::UniqueIdType},
    {u"<SECNAME>", ETag::SecName},
    {u"<TICKER>", ETag::Ticker},
    {u"<CCSTMTRS>", ETag::CcStmtRs},
    {u"<STMTRS>", ETag::StmtRs},
    {u"<INVSTMTRS>", ETag::InvStmtRs},
    {u"<BANKTRANLIST>", ETag::BankTranList},
    {u"</CCSTMTRS>", ETag::CcStmtRsEnd},
    {u"</STMTRS>", ETag::StmtRsEnd},
    {u"</INVSTMTRS>", ETag::InvStmtRsEnd},
    {u"<ACCTID>", ETag::AcctId},
    {u"<CCACCTTO>", ETag::CcAcctTo},
    {u"</CCACCTTO>", ETag::CcAcctToEnd},
    {u"<BANKID>", ETag::BankId},
    {u"<BRANCHID>", ETag::BranchId},
    {u"<INTU.BID>", ETag::IntuBid},
    {u"<ORG>", ETag::Org},
    {u"<FID>", ETag::Fid},
    {u"<ACCTTYPE>", ETag::AcctType},
    {u"<DTSTART>", ETag::DtStart},
    {u"<DTEND>", ETag::DtEnd},
    {u"<CURDEF>", ETag::CurDef},
    {u"<LEDGERBAL>", ETag::LedgerBal},
    {u"<AVAILBAL>", ETag::AvailBal},
    {u"</LEDGERBAL>", ETag::LedgerBalEnd},
    {u"<BALAMT>", ETag::BalAmt},
    {u"<STMTTRN>", ETag::StmtTrn},
    {u"</STMTTRN>", ETag::StmtTrnEnd},
    {u"<TRNTYPE>", ETag::TrnType},
    {u"<DTPOSTED>", ETag::DtPosted},
    {u"<DTSETTLE>", ETag::DtSettle},
    {u"<DTUSER>", ETag::DtUser},
    {u"<DTTRADE>", ETag::DtTrade},
    {u"<TRNAMT>", ETag::TrnAmt},
    {u"<TOTAL>", ETag::Total},
    {u"<FITID>", ETag::FitId},
    {u"<NAME>", ETag::Name},
    {u"<MEMO>", ETag::Memo},
    {u"<CHECKNUM>", ETag::CheckNum},
    {u"<UNITS>", ETag::Units},
    {u"<UNITPRICE>", ETag::UnitPrice},
    {u"<MARKUP>", ETag::Markup},
    {u"<COMMISSION>", ETag::Commission},
    {u"<OPTSELLTYPE>", ETag::OptSellType},
    {u"<OPTBUYTYPE>", ETag::OptBuyType},
    {u"<FEES>", ETag::Fees},
};

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The known tags grouped by length and by the first letter of their name: a
// tag is compared with the one or two of its group, which is cheaper than
// hashing every tag of the file. Compared ignoring the case of ASCII
// letters, so that a known tag needs no upper-cased copy.
constexpr qsizetype kLongestKnownTag = 16;

struct TKnownTags {
  struct TEntry {
    QStringView text;  // measured once, not on every comparison
    ETag tag;
  };
  static constexpr int kGroups = 27;  // A to Z, and anything else
  std::array<std::array<QVarLengthArray<TEntry, 2>, kGroups>, kLongestKnownTag + 1> groups;
  TKnownTags() {
    for (const TTagName& n : kTagNames) {
      const QStringView text(n.text);
      Q_ASSERT(text.size() <= kLongestKnownTag);
      groups[text.size()][Group(text)].append({text, n.tag});
    }
  }
  static int Group(QStringView tag) {
    if (tag.size() < 3) return kGroups - 1;
    const char16_t c = UpperAscii(tag[1] == u'/' ? tag[2].unicode() : tag[1].unicode());
    return c >= u'A' && c <= u'Z' ? c - u'A' : kGroups - 1;
  }
  ETag Find(QStringView tag) const {
    if (tag.size() > kLongestKnownTag) return ETag::Other;
    const char16_t* t = tag.utf16();
    for (const TEntry& n : groups[tag.size()][Group(tag)]) {
      const char16_t* e = n.text.utf16();
      qsizetype i = 0;
      // Tags are nearly always written in upper case already.
      while (i < tag.size() && (e[i] == t[i] || e[i] == UpperAscii(t[i]))) ++i;
      if (i == tag.size()) return n.tag;
    }
    return ETag::Other;
  }
};

const TKnownTags& KnownTags() {
  static const TKnownTags tags;
  return tags;
}

// One classified tag. It is classified as soon as it is found, because its
// text in the buffer does not outlive the next appended line.
struct TTagInfo {
  ETag id = ETag::Other;
  bool opensAction = false;
  bool closesAction = false;
  QString actionName;  // the upper-cased aggregate name, for openings only
};

// Which pairs of adjacent characters occur in the action list. A name in
// which some adjacent pair does not occur there cannot occur there either,
// which settles nearly every unknown tag (the closing tags of an XML
// statement above all) without searching the list.
struct TActionPairs {
  static constexpr int kAlphabet = 128;
  std::array<std::array<bool, kAlphabet>, kAlphabet> pairs{};
  std::array<bool, kAlphabet> singles{};
  TActionPairs() {
    for (qsizetype i = 0; i < kInvestmentActions.size(); ++i) {
      const char16_t c = kInvestmentActions[i].unicode();
      singles[c] = true;
      if (i + 1 < kInvestmentActions.size()) pairs[c][kInvestmentActions[i + 1].unicode()] = true;
    }
  }
  // False only when name certainly does not occur in the list.
  bool MightOccur(QStringView name) const {
    for (qsizetype i = 0; i < name.size(); ++i) {
      const char16_t c = name[i].unicode();
      if (c >= kAlphabet || !singles[c]) return false;
      if (i > 0 && !pairs[name[i - 1].unicode()][c]) return false;
    }
    return true;
  }
};

const TActionPairs& ActionPairs() {
  static const TActionPairs pairs;
  return pairs;
}

bool InActionList(QStringView name) {
  return ActionPairs().MightOccur(name) && kInvestmentActions.contains(name);
}

TTagInfo ClassifyTag(QStringView raw) {
  TTagInfo info;
  if (raw.size() > kLongestUsefulTag) return info;
  info.id = KnownTags().Find(raw);
  // No known tag's name occurs in the action list, so the test below would
  // answer no for all of them.
  if (info.id != ETag::Other) return info;
  QVarLengthArray<char16_t, kLongestUsefulTag> upper(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) upper[i] = UpperAscii(raw[i].unicode());
  const QStringView tag(upper.data(), upper.size());
  // An empty name must not match, although every text "contains" it.
  if (tag.size() >= 3) {
    const QStringView name = tag.sliced(1, tag.size() - 2);
    if (InActionList(name)) {
      info.opensAction = true;
      info.actionName = name.toString();
    }
  }
  if (tag.size() >= 4 && InActionList(tag.sliced(2, tag.size() - 3))) info.closesAction = true;
  return info;
}

using TextUtils::TrimControls;

// An optionally signed run of ASCII digits; anything else (also an empty
// text) is 0.
int DatePartToInt(QStringView s) {
  qsizetype i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  if (i == s.size()) return 0;
  int value = 0;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');  // at most four digits: no overflow
  }
  return negative ? -value : value;
}

// The seconds fraction (".500") read under the process's number format.
double FractionToNumber(QStringView s) {
  const QChar sep = LocaleInfo().DecimalSeparator;
  // Banks nearly always write ".000"; nothing but zeros reads as 0 below too.
  if (sep == u'.') {
    qsizetype dots = 0;
    bool zeros = true;
    for (const QChar c : s) {
      if (c == u'.') {
        ++dots;
      } else if (c != u'0') {
        zeros = false;
        break;
      }
    }
    if (zeros && dots <= 1) return 0;
  }
  QString text = s.toString();
  if (sep != u'.') {
    if (text.contains(u'.')) return 0;
    text.replace(sep, u'.');
  }
  text = TrimControls(text).toString();
  // Only digits, one separator, a sign and an exponent make a number here;
  // QString::toDouble would also take "inf" and "nan".
  for (const QChar c : text) {
    if (!(c.isDigit() || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E')) return 0;
  }
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

// The value with each "&amp;" read as "&"; a value without any comes from
// the pool.
QString DecodeAmp(QStringView value, TTextPool& pool) {
  if (!value.contains(u'&')) return pool.Get(value);
  QString s = value.toString();
  s.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
  return s;
}

// The transaction fields captured between a transaction's opening and
// closing tags, one text per tag.
enum EField {
  FldTrnType,
  FldDtPosted,
  FldDtSettle,
  FldDtUser,
  FldDtTrade,
  FldAmount,
  FldFitId,
  FldName,
  FldMemo,
  FldCheckNum,
  FldSecId,
  FldSecIdType,
  FldUnits,
  FldUnitPrice,
  FldMarkup,
  FldCommission,
  FldOptSellType,
  FldOptBuyType,
  FldFees,
  FldCount
};

int CapturedField(ETag tag) {
  switch (tag) {
    case ETag::TrnType: return FldTrnType;
    case ETag::DtPosted: return FldDtPosted;
    case ETag::DtSettle: return FldDtSettle;
    case ETag::DtUser: return FldDtUser;
    case ETag::DtTrade: return FldDtTrade;
    case ETag::TrnAmt:
    case ETag::Total: return FldAmount;
    case ETag::FitId: return FldFitId;
    case ETag::Name: return FldName;
    case ETag::Memo: return FldMemo;
    case ETag::CheckNum: return FldCheckNum;
    case ETag::UniqueId: return FldSecId;
    case ETag::UniqueIdType: return FldSecIdType;
    case ETag::Units: return FldUnits;
    case ETag::UnitPrice: return FldUnitPrice;
    case ETag::Markup: return FldMarkup;
    case ETag::Commission: return FldCommission;
    case ETag::OptSellType: return FldOptSellType;
    case ETag::OptBuyType: return FldOptBuyType;
    case ETag::Fees: return FldFees;
    default: return -1;
  }
}

// The working state of one ParseStrings call.
class TOFXReader {
 public:
  TOFXReader(TextFile::TLineSource& lines, const QString& filename, const TLoadCallback& load,
             const TImportItemCallback& view)
      : FLines(lines), FLoad(load), FView(view), FFileLabel(FileLabel(filename)) {}

  int32_t Run();

 private:
  static QString FileLabel(const QString& filename) {
    const qsizetype slash = std::max(filename.lastIndexOf(u'/'), filename.lastIndexOf(u'\\'));
    return filename.mid(slash + 1);
  }

  bool Load(int mode, int progress) { return FLoad ? FLoad(mode, progress) : true; }
  bool LinesRemain() const { return !FLines.AtEnd(); }
  bool BufferEmpty() const { return FPos >= FBuffer.size(); }

  void TakeLines();
  void Append(QStringView text);
  void Scan();
  qsizetype FindInBuffer(char16_t c, qsizetype& hint);
  void Handle();
  void HandleInStatement();
  TParsedAccount* NewAccount(uint8_t kind, const QString& rawType);
  TParsedAccount* CurrentAccount();
  void DestroyAccount(TParsedAccount* account);
  void DropCurrentIfEmpty();
  void RegisterSecurity();
  void CompleteTransaction();
  void ClearFields();
  void FinishAfterFailure();
  void HandOver();

  TextFile::TLineSource& FLines;
  const TLoadCallback& FLoad;
  const TImportItemCallback& FView;
  const QString FFileLabel;

  // Line intake and scanner. The buffer holds the joined text; everything
  // before FPos has been scanned. The hints remember how far a search for
  // "<" or ">" already found nothing, so a long value arriving line by line
  // is not searched again from its start.
  QString FBuffer;
  qsizetype FPos = 0;
  qsizetype FLtHint = 0;
  qsizetype FGtHint = 0;
  bool FDocumentFound = false;
  bool FNeedLine = true;
  TTagInfo FTag;
  QStringView FValue;
  QString FHeldValue;  // owns the value while a tag waits to be handled again
  bool FTagReady = false;
  bool FValueReady = false;
  bool FHandleAgain = false;

  bool FInStatement = false;
  bool FInTransaction = false;
  bool FInLedgerBalance = false;
  bool FInCardToBlock = false;
  bool FInSecurityList = false;
  std::array<QString, FldCount> FFields;
  QString FAction;
  QString FTransType;  // of the last transaction
  TTextPool FNames;
  TTextPool FMemos;
  QString FSecId, FSecIdType, FSecName, FTicker;

  TParsedAccount* FAccount = nullptr;
  QList<TParsedAccount*> FAccounts;  // created by this call, not owned
  int32_t FCount = 0;
};

int32_t TOFXReader::Run() {
  Load(0, 0);
  try {
    // A tag still waiting when the text ends is handled too (with an empty
    // value): a file cut right after "</STMTTRN>" keeps that transaction.
    while (LinesRemain() || !BufferEmpty() || FTagReady) {
      if (!Load(1, FCount)) break;
      FHandleAgain = false;
      TakeLines();
      if (!(FTagReady && FValueReady)) Scan();
      if (FTagReady && FValueReady) {
        Handle();
        if (FHandleAgain) {
          if (FValue.data() != FHeldValue.constData()) {
            FHeldValue = FValue.toString();
            FValue = FHeldValue;
          }
        } else {
          FTagReady = false;
          FValueReady = false;
          FValue = {};
        }
      }
    }
  } catch (...) {
    FinishAfterFailure();
    throw;
  }
  try {
    HandOver();
  } catch (...) {
    Load(2, 0);
    throw;
  }
  Load(2, 0);
  return FCount;
}

void TOFXReader::TakeLines() {
  while (FNeedLine && LinesRemain()) {
    const QStringView line = FLines.Next();
    if (!FDocumentFound) {
      // Everything before the document tag (file headers, an XML
      // declaration, a processing instruction) is ignored.
      qsizetype p = line.indexOf(u"<OFX>");
      if (p < 0) p = line.indexOf(u"<OFC>");
      if (p >= 0) {
        FDocumentFound = true;
        Append(line.sliced(p + 5));
      }
    } else {
      FNeedLine = false;
      // Joined without a separator: a value split over lines reads whole.
      Append(TrimControls(line));
    }
  }
}

void TOFXReader::Append(QStringView text) {
  // Drop the scanned front only once it outweighs the rest, so each
  // character is moved a bounded number of times.
  if (FPos > 0 && FPos >= FBuffer.size() - FPos && (FPos >= 4096 || FPos == FBuffer.size())) {
    FBuffer.remove(0, FPos);
    FLtHint = std::max<qsizetype>(0, FLtHint - FPos);
    FGtHint = std::max<qsizetype>(0, FGtHint - FPos);
    FPos = 0;
  }
  FBuffer.append(text);
}

qsizetype TOFXReader::FindInBuffer(char16_t c, qsizetype& hint) {
  // A plain loop: tags and values are short, so the character is usually a
  // few places away and a library search would cost more in its setup.
  const char16_t* text = reinterpret_cast<const char16_t*>(FBuffer.constData());
  const qsizetype n = FBuffer.size();
  qsizetype found = std::max(FPos, hint);
  while (found < n && text[found] != c) ++found;
  if (found >= n) {
    hint = n;
    return -1;
  }
  hint = found;
  return found;
}

void TOFXReader::Scan() {
  if (BufferEmpty()) {
    FNeedLine = true;
    if (FTagReady && !LinesRemain()) {
      FValue = {};
      FValueReady = true;
    }
    return;
  }
  const qsizetype end = FBuffer.size();
  qsizetype lt = FindInBuffer(u'<', FLtHint);
  if (lt < 0) {
    if (LinesRemain()) {
      FNeedLine = true;
      return;
    }
    lt = end;  // the text ends as if a tag followed
  }
  if (FTagReady) {
    FValue = TrimControls(QStringView(FBuffer).sliced(FPos, lt - FPos));
    FValueReady = true;
    FPos = lt;
    return;
  }
  qsizetype gt = FindInBuffer(u'>', FGtHint);
  if (gt < 0) {
    if (LinesRemain()) {
      FNeedLine = true;
      return;
    }
    // A tag cut off by the end of the text is no tag.
    FPos = end;
    return;
  }
  if (gt > lt) {
    FTag = ClassifyTag(QStringView(FBuffer).sliced(lt, gt + 1 - lt));
    FTagReady = true;
  }
  // Also when the ">" comes first: the stray text up to it is dropped.
  FPos = gt + 1;
}

TParsedAccount* TOFXReader::NewAccount(uint8_t kind, const QString& rawType) {
  auto* account = new TParsedAccount(FFileLabel);
  FAccounts.append(account);
  account->SetAccountType(kind);
  if (!rawType.isEmpty()) account->SetAccountRawType(rawType);
  return account;
}

// Account data after a stray statement-closing tag has nowhere to go; it is
// kept in an account of unknown kind rather than lost (an account left
// without transactions is destroyed at the end anyway).
TParsedAccount* TOFXReader::CurrentAccount() {
  if (!FAccount) FAccount = NewAccount(AccountKind::Unknown, QString());
  return FAccount;
}

void TOFXReader::DestroyAccount(TParsedAccount* account) {
  FAccounts.removeAll(account);
  if (FAccount == account) FAccount = nullptr;
  delete account;
}

void TOFXReader::DropCurrentIfEmpty() {
  if (FAccount && !FAccount->HasTransactions()) DestroyAccount(FAccount);
}

void TOFXReader::RegisterSecurity() {
  if (!FSecId.isEmpty()) RegisterListedSecurity(FSecId, FSecIdType, FSecName, FTicker);
  FSecId.clear();
  FSecIdType.clear();
  FSecName.clear();
  FTicker.clear();
}

// Fields read only while their transaction is completed (dates and
// numbers) never reach a transaction: each keeps one buffer for the whole
// statement instead of a fresh text per record.
bool IsScratchField(int field) {
  switch (field) {
    case FldDtPosted:
    case FldDtSettle:
    case FldDtUser:
    case FldDtTrade:
    case FldAmount:
    case FldUnits:
    case FldUnitPrice:
    case FldMarkup:
    case FldCommission:
    case FldFees: return true;
    default: return false;
  }
}

void TOFXReader::ClearFields() {
  for (int field = 0; field < FldCount; ++field) {
    QString& f = FFields[field];
    if (f.isEmpty()) continue;  // as good as cleared, and nothing to keep
    if (IsScratchField(field))
      f.resize(0);
    else
      f.clear();
  }
  FAction.clear();
}

void TOFXReader::Handle() {
  const ETag id = FTag.id;

  switch (id) {
    case ETag::SecList:
      FInSecurityList = true;
      FSecId.clear();
      FSecIdType.clear();
      FSecName.clear();
      FTicker.clear();
      break;
    case ETag::SecInfoEnd: RegisterSecurity(); break;
    case ETag::SecListEnd:
      FInSecurityList = false;
      RegisterSecurity();
      break;
    case ETag::UniqueId:
      if (FInSecurityList) FSecId = FValue.toString();
      break;
    case ETag::UniqueIdType:
      if (FInSecurityList) FSecIdType = FValue.toString();
      break;
    case ETag::SecName:
      if (FInSecurityList) FSecName = FValue.toString();
      break;
    case ETag::Ticker:
      if (FInSecurityList) FTicker = FValue.toString();
      break;
    default: break;
  }

  const bool opensStatement = id == ETag::CcStmtRs || id == ETag::StmtRs || id == ETag::InvStmtRs ||
                              (id == ETag::BankTranList && !FInStatement);
  if (opensStatement) {
    if (FInStatement) {
      // A statement opened before the last one closed: close that one first
      // and let the same tag open the new one in the next step.
      if (FInTransaction) CompleteTransaction();
      FInTransaction = false;
      FInStatement = false;
      FInCardToBlock = false;
      FHandleAgain = true;
    } else {
      FInStatement = true;
      if (id == ETag::CcStmtRs)
        FAccount = NewAccount(AccountKind::CreditCard, QStringLiteral("Credit Card"));
      else if (id == ETag::InvStmtRs)
        FAccount = NewAccount(AccountKind::Investment, QStringLiteral("Investment"));
      else
        FAccount = NewAccount(AccountKind::Bank, QStringLiteral("Bank"));
    }
    FInLedgerBalance = false;
  }

  if (id == ETag::CcStmtRsEnd || id == ETag::StmtRsEnd || id == ETag::InvStmtRsEnd) {
    if (FInStatement) {
      // A transaction still open here (its closing tag missing) belongs to
      // this statement, not to whichever statement comes next.
      if (FInTransaction) CompleteTransaction();
      FInTransaction = false;
      FInStatement = false;
    } else {
      FInStatement = true;
    }
    FInCardToBlock = false;
    FInLedgerBalance = false;
  }

  if (FInStatement)
    HandleInStatement();
  else
    DropCurrentIfEmpty();
}

void TOFXReader::HandleInStatement() {
  const ETag id = FTag.id;
  bool accountTag = true;
  switch (id) {
    case ETag::AcctId:
      if (!FInCardToBlock) {
        // Taken wherever it stands, also inside a transaction's detail.
        CurrentAccount()->SetAccountID(FValue.toString());
      } else {
        TParsedAccount* account = CurrentAccount();
        const QString card = FValue.toString();
        if (account->SubAccountID().isEmpty()) {
          account->SetSubAccountID(card);
        } else if (account->SubAccountID() != card) {
          // Each change of card number starts an account of its own that
          // shares the statement's account data.
          TParsedAccount* sub = NewAccount(account->AccountType(), account->AccountRawType());
          sub->SetAccountID(account->AccountID());
          sub->SetAccountName(account->AccountName());
          sub->SetAccountRawType(account->AccountRawType());
          sub->SetCurrency(account->Currency());
          sub->SetBankID(account->BankID());
          sub->SetBranchID(account->BranchID());
          sub->SetIntuBID(account->IntuBID());
          sub->SetSubAccountID(card);
          FAccount = sub;
        }
      }
      break;
    case ETag::CcAcctTo: FInCardToBlock = true; break;
    case ETag::CcAcctToEnd: FInCardToBlock = false; break;
    case ETag::BankId: CurrentAccount()->SetBankID(FValue.toString()); break;
    case ETag::BranchId: CurrentAccount()->SetBranchID(FValue.toString()); break;
    case ETag::IntuBid: CurrentAccount()->SetIntuBID(FValue.toString()); break;
    case ETag::Org: CurrentAccount()->SetFinancialOrganization(FValue.toString()); break;
    case ETag::Fid: CurrentAccount()->SetFinancialOrganizationID(FValue.toString()); break;
    case ETag::AcctType: {
      TParsedAccount* account = CurrentAccount();
      const QString type = FValue.toString();
      account->SetAccountName(type);
      account->SetAccountRawType(type);
      account->SetAccountType(TParsedAccount::GetAccountType(type));
      break;
    }
    case ETag::DtStart:
    case ETag::DtEnd: break;
    case ETag::CurDef: CurrentAccount()->SetCurrency(FValue.toString()); break;
    case ETag::LedgerBal: FInLedgerBalance = true; break;
    case ETag::AvailBal:
    case ETag::LedgerBalEnd: FInLedgerBalance = false; break;
    case ETag::BalAmt:
      if (FInLedgerBalance) {
        QString raw = FValue.toString();
        const QChar sep = LocaleInfo().DecimalSeparator;
        if (sep != u'.') {
          const qsizetype dot = raw.indexOf(u'.');
          if (dot >= 0) raw[dot] = sep;
        }
        CurrentAccount()->SetRawBalance(raw);
      } else {
        accountTag = false;
      }
      break;
    default: accountTag = false; break;
  }

  if (!accountTag) {
    if (id == ETag::StmtTrn || FTag.opensAction) {
      if (FInTransaction) {
        // The previous transaction was never closed: finish it, then let
        // this tag open the next one in the next step.
        CompleteTransaction();
        FInTransaction = false;
        FHandleAgain = true;
      } else {
        FInTransaction = true;
        ClearFields();
        FAction = FTag.actionName;
      }
    } else if (id == ETag::StmtTrnEnd || FTag.closesAction) {
      if (FInTransaction) {
        CompleteTransaction();
        FInTransaction = false;
      }
    }
  }

  if (FInTransaction) {
    const int field = CapturedField(id);
    if (field == FldName) {
      FFields[field] = DecodeAmp(FValue, FNames);
    } else if (field == FldMemo) {
      FFields[field] = DecodeAmp(FValue, FMemos);
    } else if (field == FldTrnType && FValue == FTransType) {
      FFields[field] = FTransType;
    } else if (IsScratchField(field)) {
      FFields[field].resize(0);
      FFields[field].append(FValue);
    } else if (field >= 0) {
      FFields[field] = FValue.toString();
    }
  }
}

void TOFXReader::CompleteTransaction() {
  bool any = !FAction.isEmpty();
  for (const QString& f : FFields) any = any || !f.isEmpty();
  if (!any) return;

  auto t = std::make_unique<TParsedTransaction>();
  const QString& dateText = !FFields[FldDtPosted].isEmpty() ? FFields[FldDtPosted]
                            : !FFields[FldDtUser].isEmpty() ? FFields[FldDtUser]
                            : !FFields[FldDtSettle].isEmpty() ? FFields[FldDtSettle]
                                                             : FFields[FldDtTrade];
  const TDateTime date = dateText.isEmpty() ? 0 : TOFXParser::OFXStrToDate(dateText);
  if (!dateText.isEmpty()) t->SetDate(date);
  auto dateOr = [date](const QString& text) { return text.isEmpty() ? date : TOFXParser::OFXStrToDate(text); };
  t->SetInitiatedDate(dateOr(FFields[FldDtUser]));
  t->SetSettleDate(dateOr(FFields[FldDtSettle]));
  t->SetTradeDate(dateOr(FFields[FldDtTrade]));
  if (!FFields[FldOptSellType].isEmpty()) t->SetOptionSellType(FFields[FldOptSellType]);
  if (!FFields[FldOptBuyType].isEmpty()) t->SetOptionBuyType(FFields[FldOptBuyType]);
  if (!FFields[FldAmount].isEmpty()) {
    const double amount = StrToAmount(FFields[FldAmount]);
    if (amount > 0)
      t->SetAmountIn(amount);
    else
      t->SetAmountOut(amount == 0 ? 0.0 : -amount);
  }
  if (!FFields[FldMemo].isEmpty()) t->SetMemo(FFields[FldMemo]);
  if (!FFields[FldName].isEmpty()) t->SetPayee(FFields[FldName]);
  if (!FFields[FldCheckNum].isEmpty()) t->SetCheckNum(FFields[FldCheckNum]);
  if (!FFields[FldFitId].isEmpty()) t->SetReference(FFields[FldFitId]);
  if (!FAction.isEmpty()) t->SetInvestmentAction(FAction);
  if (!FFields[FldTrnType].isEmpty()) {
    // A statement repeats a handful of types: its transactions share one
    // text per type instead of holding a copy each.
    if (FFields[FldTrnType] != FTransType) FTransType = FFields[FldTrnType];
    t->SetTransType(FTransType);
  }
  if (!FFields[FldSecId].isEmpty()) {
    t->SetSecurityID(FFields[FldSecId]);
    t->SetSecurityType(FFields[FldSecIdType]);
  }
  if (!FFields[FldUnitPrice].isEmpty()) t->SetPrice(StrToAmount(FFields[FldUnitPrice]));
  if (!FFields[FldCommission].isEmpty()) t->SetCommission(StrToAmount(FFields[FldCommission]));
  if (!FFields[FldUnits].isEmpty()) t->SetQuantity(StrToAmount(FFields[FldUnits]));
  if (!FFields[FldFees].isEmpty()) t->SetFees(StrToAmount(FFields[FldFees]));
  if (!FFields[FldMarkup].isEmpty()) t->SetMarkup(StrToAmount(FFields[FldMarkup]));

  // The action is forgotten with the fields: left behind, it would make a
  // later statement's first step build an empty transaction carrying it.
  ClearFields();
  TParsedAccount* account = CurrentAccount();
  ++FCount;
  t->SetRow(FCount);
  account->AddTransaction(t.release());
}

void TOFXReader::FinishAfterFailure() {
  if (FAccount) {
    if (FAccount->HasTransactions()) {
      const auto& list = FAccount->Transactions();
      const bool descending = list.size() >= 2 && list.first()->Date() > list.last()->Date();
      FAccount->ApplyBalance(descending, descending);
      FAccount->PopulateSecurities();
    } else {
      DestroyAccount(FAccount);
    }
  }
  Load(2, 0);
}

// How many transactions ahead HandOver asks for the next one's texts.
constexpr qsizetype kPrefetchAhead = 8;

void TOFXReader::HandOver() {
  const QList<TParsedAccount*> accounts = FAccounts;
  for (TParsedAccount* account : accounts) {
    // Balances count back from the closing balance, from whichever end of
    // the list holds the newest transaction.
    const QList<TParsedTransaction*> list = account->Transactions();
    if (list.size() < 2) {
      account->ApplyBalance(false, false);
    } else {
      const bool descending = list.first()->Date() > list.last()->Date();
      account->ApplyBalance(descending, descending);
    }
    account->PopulateSecurities();
    for (qsizetype i = 0; i < list.size(); ++i) {
      TParsedTransaction* t = list.at(i);
#if defined(__GNUC__)
      // A large statement's transactions have long left the cache by now,
      // and waiting for each one's payee and memo was most of this walk:
      // ask for a later one ahead of its turn.
      if (i + kPrefetchAhead < list.size()) __builtin_prefetch(&list.at(i + kPrefetchAhead)->FPayee);
#endif
      t->EnhanceMemo();
      if (FView) FView(t);
      if (!Load(1, static_cast<int>(i))) break;
    }
  }
  // Not only the last account can end up empty: a card block that changes
  // the card number before any transaction leaves its predecessor empty.
  for (TParsedAccount* account : accounts) {
    if (!account->HasTransactions()) DestroyAccount(account);
  }
}

}  // namespace

int32_t TOFXParser::ParseStrings(const QStringList& list, const QString& filename, const TLoadCallback& LoadCallback,
                                 const TImportItemCallback& ViewCallback) {
  TextFile::TLineSource lines(list);
  return ParseLines(lines, filename, LoadCallback, ViewCallback);
}

int32_t TOFXParser::ParseLines(TextFile::TLineSource& lines, const QString& filename,
                               const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback) {
  TOFXReader reader(lines, filename, LoadCallback, ViewCallback);
  return reader.Run();
}

int32_t TOFXParser::ParseFile(const QString& filename, const TLoadCallback& LoadCallback,
                              const TImportItemCallback& ViewCallback) {
  QString text;
  QString error;
  if (TextFile::ReadText(filename, text, &error) != TextFile::TReadResult::Ok)
    throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2").arg(filename, error).toStdString());
  TextFile::TLineSource lines(text);
  return ParseLines(lines, filename, LoadCallback, ViewCallback);
}

TDateTime TOFXParser::OFXStrToDate(const QString& s) {
  // One pass finds the zone's bracket, where the date ends, and the dot of
  // the seconds fraction before it.
  QStringView part(s);
  qsizetype dot = -1;
  for (qsizetype i = 0; i < part.size(); ++i) {
    const QChar c = part[i];
    if (c == u'[') {
      part = part.first(i);
      break;
    }
    if (c == u'.' && dot < 0) dot = i;
  }

  double msec = 0;
  if (dot >= 0) {
    msec = std::trunc(FractionToNumber(part.sliced(dot)) * 1000.0);
    part = part.first(dot);
  }
  // Any millisecond count outside one second cannot form a valid time.
  if (!(msec >= 0 && msec <= 999)) return 0;

  auto field = [part](qsizetype from, qsizetype length) {
    if (from >= part.size()) return 0;
    return DatePartToInt(part.sliced(from, std::min(length, part.size() - from)));
  };
  TDateTime date = 0;
  TDateTime time = 0;
  if (!DateTime::TryEncodeDate(field(0, 4), field(4, 2), field(6, 2), date)) return 0;
  if (!DateTime::TryEncodeTime(field(8, 2), field(10, 2), field(12, 2), static_cast<int>(msec), time)) return 0;
  // Before the day-number epoch the time of day counts away from zero.
  return date < 0 ? date - time : date + time;
}

QString TOFXParser::GetInvestmentAction(const QString& RawAction) {
  const QString action = TextUtils::UpperAscii(TrimControls(RawAction));
  if (action.startsWith(u"BUY")) return QStringLiteral("BUY");
  if (action.startsWith(u"SELL")) return QStringLiteral("SELL");
  return action;
}
