#include "readers/QIFParser.h"

#include <algorithm>
#include <QStringView>
#include <memory>

#include "readers/TextPool.h"
#include "recognize/AmountHelper.h"
#include "recognize/DateHelper.h"
#include "recognize/ParserCommons.h"
#include "support/DateTime.h"
#include "support/TextFile.h"
#include "support/TextUtils.h"

namespace {

// Blanks and control characters alike are dropped from the ends of a line:
// exports pad fields with spaces and some carry stray tabs or NULs.
bool IsTrimmable(QChar c) { return c.unicode() <= 0x20; }

QStringView TrimView(QStringView s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && IsTrimmable(s[begin])) ++begin;
  while (end > begin && IsTrimmable(s[end - 1])) --end;
  return s.sliced(begin, end - begin);
}

// Compares with an upper-case ASCII word, folding only ASCII letters, so a
// header of any length is tested without building an upper-cased copy.
bool IsWord(QStringView s, QLatin1StringView word) {
  if (s.size() != word.size()) return false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    char16_t c = s[i].unicode();
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    if (c != word[i].unicode()) return false;
  }
  return true;
}

// A field code as one number, so the reader's many code tests are plain
// integer compares: the first character in the high half, the second (K
// codes only) in the low half.
constexpr char32_t Code(char16_t first, char16_t second = 0) { return (char32_t(first) << 16) | second; }

// One line taken apart, as views into the line: only the values a record
// keeps are ever copied.
struct TLineParts {
  char32_t Code = 0;
  QStringView Tag;
  QStringView SubTag;
  QStringView Value;
  QStringView FullValue;
};

TLineParts SplitLineView(QStringView line) {
  TLineParts parts;
  QStringView s = TrimView(line);
  if (s.isEmpty()) return parts;
  // Some exporters quote whole lines; the quotes are not part of the field.
  if (s.front() == u'"') {
    const bool closed = s.size() >= 2 && s.back() == u'"';
    s = s.sliced(1);
    if (closed) s.chop(1);
  }
  if (s.isEmpty()) return parts;
  const qsizetype tagLength = (s.front() == u'K' && s.size() >= 2) ? 2 : 1;
  parts.Tag = s.first(tagLength);
  parts.Code = Code(s[0].unicode(), tagLength == 2 ? s[1].unicode() : char16_t(0));
  parts.FullValue = s.sliced(tagLength);
  parts.Value = parts.FullValue;
  if (parts.Code == Code(u'M') || parts.Code == Code(u'!')) {
    const qsizetype colon = parts.Value.indexOf(u':');
    if (colon >= 0) {
      parts.SubTag = TrimView(parts.Value.first(colon));
      parts.Value = TrimView(parts.Value.sliced(colon + 1));
    }
  }
  return parts;
}

// Whether a line's field code is "C", looking only at its start: this runs as
// a look-ahead on every blank line, so it must not scan the whole next line.
bool StartsWithClearedCode(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && IsTrimmable(line[i])) ++i;
  if (i < line.size() && line[i] == u'"') ++i;
  return i < line.size() && line[i] == u'C';
}

// Account kinds of the QIF type names; false leaves the kind as it was.
bool KindFromQIFType(QStringView type, uint8_t& kind) {
  if (IsWord(type, QLatin1StringView("BANK"))) kind = AccountKind::Bank;
  else if (IsWord(type, QLatin1StringView("CCARD"))) kind = AccountKind::CreditCard;
  else if (IsWord(type, QLatin1StringView("CASH"))) kind = AccountKind::Cash;
  else if (IsWord(type, QLatin1StringView("INVST"))) kind = AccountKind::Investment;
  else if (IsWord(type, QLatin1StringView("OTH A"))) kind = AccountKind::OtherAsset;
  else if (IsWord(type, QLatin1StringView("OTH L"))) kind = AccountKind::OtherLiability;
  else return false;
  return true;
}

QString FileNameWithoutFolder(const QString& filename) {
  const qsizetype slash = std::max(filename.lastIndexOf(u'/'), filename.lastIndexOf(u'\\'));
  return filename.mid(slash + 1);
}

enum class TSection {
  Transactions,
  AccountBlock,
  AccountList,
  Ignored,
  Categories,
  Memorized,
  Securities,
  OtherList,
};

// The working state of one ParseStrings call.
class TQIFReadRun {
 public:
  TQIFReadRun(const QString& filename, const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback,
              const TImportCategoryItemCallback& ViewCategoryCallback,
              const TImportMemorizedItemCallback& ViewMemorizedCallback, const QString& aDateFormat,
              const QString& aCurrency)
      : FFileLabel(FileNameWithoutFolder(filename)),
        FLoadCallback(LoadCallback),
        FViewCallback(ViewCallback),
        FViewCategoryCallback(ViewCategoryCallback),
        FViewMemorizedCallback(ViewMemorizedCallback),
        FDateFormat(aDateFormat),
        FCurrency(aCurrency),
        FPayeeAs(TQIFParser::PayeeAs()),
        FMemoAs(TQIFParser::MemoAs()),
        FCheckAs(TQIFParser::CheckAs()),
        FCategoryAs(TQIFParser::CategoryAs()) {}

  int32_t Run(TextFile::TLineSource& lines) {
    Progress(0, 0);
    try {
      ReadLines(lines);
      DeliverCategory();
      Complete(true);
    } catch (...) {
      // A record that received nothing must not keep its account alive.
      if (FT && !FT->isTouched()) delete FT;
      FT = nullptr;
      FP = nullptr;
      FCategory.reset();
      Finish();
      throw;
    }
    Finish();
    return FCount;
  }

 private:
  bool Progress(int loadmode, int progress) { return !FLoadCallback || FLoadCallback(loadmode, progress); }

  void ReadLines(TextFile::TLineSource& lines) {
    // The text after a leading "^" is read as a line of its own. It stays a
    // view into the line it came from instead of being made a line of its
    // own: a line of many carets would copy its tail once per caret.
    QStringView carry;
    bool hasCarry = false;
    while (hasCarry || !lines.AtEnd()) {
      if (!Progress(1, FCount)) return;
      QStringView line;
      if (hasCarry) {
        line = carry;
        hasCarry = false;
      } else {
        line = lines.Next();
      }
      QStringView L = TrimView(line);
      if (L.size() > 1 && L.front() == u'^') {
        carry = L.sliced(1);
        hasCarry = true;
        L = L.first(1);
      } else if (L.isEmpty() && !lines.AtEnd() && FT && FT->isTouched() && StartsWithClearedCode(lines.Peek())) {
        // Files that separate records by blank lines and start each one
        // with its cleared flag never write "^".
        L = u"^";
      }
      ReadLine(SplitLineView(L));
    }
  }

  void ReadLine(const TLineParts& parts) {
    if (parts.Code == Code(u'!')) {
      if (IsWord(parts.SubTag, QLatin1StringView("OPTION")) && IsWord(parts.Value, QLatin1StringView("AUTOSWITCH"))) {
        FSection = TSection::AccountList;
        return;
      }
      if (IsWord(parts.SubTag, QLatin1StringView("CLEAR")) && IsWord(parts.Value, QLatin1StringView("AUTOSWITCH"))) {
        FSection = TSection::Ignored;
        return;
      }
      if (parts.SubTag.isEmpty() && IsWord(parts.Value, QLatin1StringView("ACCOUNT"))) {
        StartAccountBlock();
      } else if (IsWord(parts.SubTag, QLatin1StringView("TYPE"))) {
        StartTypedSection(parts.Value);
        return;
      }
    }

    if (FSection != TSection::Categories) DeliverCategory();

    switch (FSection) {
      case TSection::Categories:
        ReadCategoryField(parts);
        break;
      case TSection::Securities:
        ReadSecurityField(parts);
        break;
      case TSection::AccountBlock:
        ReadAccountField(parts);
        break;
      case TSection::Transactions:
      case TSection::Memorized:
        ReadTransactionField(parts);
        break;
      case TSection::AccountList:
      case TSection::Ignored:
      case TSection::OtherList:
        break;
    }
  }

  void NewAccount(const QString& label) {
    FAccount = new TParsedAccount(label);
    FAccount->SetCurrency(FCurrency);
    FRunningBalance = 0;
  }

  void StartAccountBlock() {
    // A record left open (no "^" before the header) belongs to the account
    // being finished; kept open it would take the fields of the next
    // account's first record.
    Complete(false);
    if (FAccount) {
      if (FAccount->HasTransactions()) {
        FAccount->ApplyBalance(true, false);
      } else {
        delete FAccount;
      }
      FAccount = nullptr;
    }
    NewAccount(FFileLabel);
    FSection = TSection::AccountBlock;
  }

  void StartTypedSection(QStringView type) {
    static const struct {
      const char* name;
      TSection section;
    } kLists[] = {
        {"CAT", TSection::Categories},       {"MEMORIZED", TSection::Memorized}, {"CLASS", TSection::OtherList},
        {"TAG", TSection::OtherList},        {"PRICES", TSection::OtherList},    {"BUDGET", TSection::OtherList},
        {"INVITEM", TSection::OtherList},    {"TEMPLATE", TSection::OtherList},  {"SECURITY", TSection::Securities},
    };
    for (const auto& entry : kLists) {
      if (IsWord(type, QLatin1StringView(entry.name))) {
        FSection = entry.section;
        return;
      }
    }
    FSection = TSection::Transactions;
    if (!FAccount) NewAccount(FFileLabel);
    // An account block names and types the account; a bare type header only
    // fills in what nothing said before.
    if (FAccount->AccountType() == AccountKind::Unknown) {
      const QString rawType = type.toString();
      FAccount->SetAccountRawType(rawType);
      uint8_t kind = FAccount->AccountType();
      if (KindFromQIFType(type, kind)) FAccount->SetAccountType(kind);
      FAccount->SetAccountName(rawType);
    }
  }

  void DeliverCategory() {
    if (!FCategory) return;
    if (FViewCategoryCallback) {
      FViewCategoryCallback(FCategory.release());
    } else {
      FCategory.reset();
    }
  }

  void ReadCategoryField(const TLineParts& parts) {
    if (parts.Code == Code(u'^')) DeliverCategory();
    if (!FCategory) {
      FCategory = std::make_unique<TParsedCategory>();
      FCategory->SetRow(++FCategoryRows);
    }
    if (parts.Code == Code(u'N')) FCategory->SetName(parts.Value.toString());
    else if (parts.Code == Code(u'D')) FCategory->SetDescription(parts.Value.toString());
    else if (parts.Code == Code(u'I')) FCategory->SetCategoryType(QStringLiteral("I"));
    else if (parts.Code == Code(u'E')) FCategory->SetCategoryType(QStringLiteral("E"));
    else if (parts.Code == Code(u'B')) FCategory->SetBudget(ReadAmount(parts.Value));
    else if (parts.Code == Code(u'T')) FCategory->SetTax(true);
    else if (parts.Code == Code(u'R')) FCategory->SetTaxSchedule(parts.Value.toString());
  }

  void ReadSecurityField(const TLineParts& parts) {
    // The values carry over to the next record on purpose: a record that
    // repeats only some of them still registers.
    if (parts.Code == Code(u'^')) {
      if (!FSecurityName.isEmpty() && !FSecuritySymbol.isEmpty())
        RegisterNamedSecurity(FSecurityName, FSecuritySymbol, FSecurityType);
    } else if (parts.Code == Code(u'N')) {
      FSecurityName = parts.Value.toString();
    } else if (parts.Code == Code(u'S')) {
      FSecuritySymbol = parts.Value.toString();
    } else if (parts.Code == Code(u'T')) {
      FSecurityType = parts.Value.toString();
    }
  }

  void ReadAccountField(const TLineParts& parts) {
    if (parts.Code == Code(u'^')) {
      FSection = TSection::Ignored;
      return;
    }
    if (!FAccount) return;
    if (parts.Code == Code(u'N')) {
      FAccount->SetAccountName(parts.Value.toString());
    } else if (parts.Code == Code(u'T')) {
      FAccount->SetAccountRawType(parts.Value.toString());
      uint8_t kind = FAccount->AccountType();
      if (KindFromQIFType(parts.Value, kind)) FAccount->SetAccountType(kind);
    }
  }

  static bool IsTransactionCode(char32_t code) {
    switch (code) {
      case Code(u'D'): case Code(u'M'): case Code(u'P'): case Code(u'N'): case Code(u'T'): case Code(u'U'):
      case Code(u'A'): case Code(u'L'): case Code(u'C'): case Code(u'F'): case Code(u'Y'): case Code(u'I'):
      case Code(u'Q'): case Code(u'O'): case Code(u'S'): case Code(u'E'): case Code(u'$'):
      case Code(u'K', u'C'): case Code(u'K', u'D'): case Code(u'K', u'P'): case Code(u'K', u'I'):
      case Code(u'K', u'E'):
        return true;
      default:
        return false;
    }
  }

  void StartSplitPart() {
    if (!FT->SplitPart()) FT->SetSplitParent(true);
    auto* part = new TParsedTransaction(FT->Account());
    part->SetDate(FT->Date());
    part->SetRawDate(FT->RawDate());
    part->SetPayee(FT->Payee());
    part->SetSplitPart(true);
    FT->Split().append(part);
    FP = part;
  }

  static void SetSignedAmount(TParsedTransaction* T, double a) {
    // 0.0 - a rather than -a, so an amount of 0 never becomes -0.
    if (a > 0) {
      T->SetAmountIn(a);
      T->SetAmountOut(0);
    } else {
      T->SetAmountOut(0.0 - a);
      T->SetAmountIn(0);
    }
  }

  void ReadTransactionField(const TLineParts& parts) {
    if (!FAccount) {
      NewAccount(FSection == TSection::Memorized ? QStringLiteral("Memorized(Internal)") : FFileLabel);
    }
    if (parts.Code == Code(u'^')) {
      Complete(false);
      return;
    }
    // A record starts with its first field. Lines without one (blank lines,
    // unknown codes) leave it unstarted: an empty record would only be
    // destroyed again at its "^", and could keep an empty account alive.
    if (!IsTransactionCode(parts.Code)) return;
    if (!FT) {
      FT = new TParsedTransaction(FAccount);
      FP = nullptr;
    }
    TParsedTransaction* T = FT;
    switch (parts.Code) {
      case Code(u'K', u'C'):
        T->SetTransType(QStringLiteral("Check transaction"));
        break;
      case Code(u'K', u'D'):
        T->SetTransType(QStringLiteral("Deposit transaction"));
        break;
      case Code(u'K', u'P'):
        T->SetTransType(QStringLiteral("Payment transaction"));
        break;
      case Code(u'K', u'I'):
        T->SetTransType(QStringLiteral("Investment transaction"));
        break;
      case Code(u'K', u'E'):
        T->SetTransType(QStringLiteral("Electronic payee transaction"));
        break;
      case Code(u'D'): {
        const QString raw = FDates.Get(parts.Value);
        T->SetRawDate(raw);
        // Exports pad dates with blanks ("D 1/ 5'98"); the raw text keeps them.
        const QString compact = raw.contains(u' ') ? TextUtils::RemoveChars(raw, u" ") : raw;
        TDateTime date = 0;
        if (TDateHelper::ConvertDate(compact, date, FDateFormat, 0)) {
          T->SetDate(date);
        } else {
          T->SetDate(DateTime::Today());
        }
        break;
      }
      case Code(u'M'):
        // Memos often hold "REF:123"-like text; the colon is not a sub-code here.
        T->SetMemo(FMemos.Get(parts.FullValue));
        break;
      case Code(u'P'):
        T->SetPayee(FPayees.Get(parts.Value));
        break;
      case Code(u'N'):
        if (FAccount->AccountType() == AccountKind::Investment) {
          const QString action = parts.Value.toString();
          T->SetInvestmentAction(action);
          T->SetRawInvestmentAction(action);
        } else {
          T->SetCheckNum(parts.Value.toString());
        }
        break;
      case Code(u'U'):
        // U repeats T in newer exports; it only counts when T was missing.
        if (T->Amount() != 0) break;
        [[fallthrough]];
      case Code(u'T'):
        SetSignedAmount(T, ReadAmount(parts.Value));
        break;
      case Code(u'A'):
        // Address lines are joined without a separator; appending in place
        // keeps a record of many address lines linear.
        T->AppendAddress(parts.Value);
        T->SetTouched();
        break;
      case Code(u'L'):
        T->SetRawCategory(FCategories.Get(parts.Value));
        break;
      case Code(u'C'):
        T->SetCleared(FCategories.Get(parts.Value));
        break;
      case Code(u'F'):
        T->SetReimbursed(parts.Value.toString());
        break;
      case Code(u'Y'):
        T->SetSecurityName(parts.Value.toString());
        break;
      case Code(u'I'):
        T->SetPrice(ReadAmount(parts.Value));
        break;
      case Code(u'Q'):
        T->SetQuantity(ReadAmount(parts.Value));
        break;
      case Code(u'O'):
        T->SetCommission(ReadAmount(parts.Value));
        break;
      case Code(u'S'):
        if (!FP || FP->HasCategory()) StartSplitPart();
        FP->SetRawCategory(FCategories.Get(parts.Value));
        T->SetTouched();
        break;
      case Code(u'E'):
        if (!FP || FP->HasMemo()) StartSplitPart();
        FP->SetMemo(FMemos.Get(parts.Value));
        break;
      case Code(u'$'): {
        const double a = ReadAmount(parts.Value);
        if (FP) {
          FP->SetSplitAmount(a);
        } else if (T->Amount() == 0) {
          T->SetAmount(a);
        } else {
          T->SetAmountTransferred(a);
        }
        break;
      }
      default:
        break;
    }
  }

  // Ends the current record: an untouched one is dropped, a touched one is
  // counted, balanced and handed over.
  void Complete(bool atEndOfInput) {
    TParsedTransaction* T = FT;
    if (!T || !T->isTouched()) {
      delete T;
      FT = nullptr;
      FP = nullptr;
      return;
    }
    if (atEndOfInput) T->PopulateSecurityByName();
    T->SetRow(++FCount);
    if (T->SplitParent()) {
      bool anyAmount = false;
      for (const TParsedTransaction* part : T->Split()) {
        if (part->SplitAmount() != 0) {
          anyAmount = true;
          break;
        }
      }
      // Category lines alone do not make a split worth keeping.
      if (!anyAmount) {
        T->SetSplitParent(false);
        T->Split().clear();
      }
    }
    if (!T->SplitPart()) {
      FRunningBalance += T->AmountIn() - T->AmountOut();
      T->SetBalance(FRunningBalance);
    }
    RemapTransactionFields(T, FPayeeAs, FMemoAs, FCheckAs, FCategoryAs);
    // Forgotten before it is handed over, so a failing callback cannot leave
    // a delivered record open to further fields.
    FT = nullptr;
    FP = nullptr;
    if (FSection == TSection::Memorized) {
      if (FViewMemorizedCallback) FViewMemorizedCallback(T);
    } else if (FViewCallback) {
      FViewCallback(T);
    }
  }

  void Finish() {
    if (FAccount && !FAccount->HasTransactions()) delete FAccount;
    FAccount = nullptr;
    Progress(2, 0);
  }

  const QString FFileLabel;
  const TLoadCallback& FLoadCallback;
  const TImportItemCallback& FViewCallback;
  const TImportCategoryItemCallback& FViewCategoryCallback;
  const TImportMemorizedItemCallback& FViewMemorizedCallback;
  const QString& FDateFormat;
  const QString& FCurrency;
  const uint8_t FPayeeAs;
  const uint8_t FMemoAs;
  const uint8_t FCheckAs;
  const uint8_t FCategoryAs;

  TSection FSection = TSection::Transactions;
  TParsedAccount* FAccount = nullptr;
  TParsedTransaction* FT = nullptr;  // the open record
  TParsedTransaction* FP = nullptr;  // its split part being filled
  std::unique_ptr<TParsedCategory> FCategory;
  int32_t FCount = 0;
  int32_t FCategoryRows = 0;
  double FRunningBalance = 0;
  QString FSecurityName;
  QString FSecuritySymbol;
  QString FSecurityType;
  // Kept apart so that a kind of value that never repeats (memos of one
  // file) cannot fill the pool of one that does.
  TTextPool FDates;
  TTextPool FPayees;
  TTextPool FMemos;
  TTextPool FCategories;  // also the cleared marks
  // Amounts are read in place rather than from a fresh text per field.
  double ReadAmount(QStringView value) { return StrToAmount(value); }
};

}  // namespace

void SplitQIFLine(const QString& line, TagValue& tv) {
  const TLineParts parts = SplitLineView(line);
  tv.Tag = parts.Tag.toString();
  tv.SubTag = parts.SubTag.toString();
  tv.Value = parts.Value.toString();
  tv.FullValue = parts.FullValue.toString();
}

int32_t TQIFParser::ParseStrings(const QStringList& list, const QString& filename, const TLoadCallback& LoadCallback,
                                 const TImportItemCallback& ViewCallback,
                                 const TImportCategoryItemCallback& ViewCategoryCallback,
                                 const TImportMemorizedItemCallback& ViewMemorizedCallback,
                                 const TImportResetCallback& ResetCallback, const QString& aDateFormat,
                                 const QString& aCurrency) {
  TextFile::TLineSource lines(list);
  return ParseLines(lines, filename, LoadCallback, ViewCallback, ViewCategoryCallback, ViewMemorizedCallback,
                    ResetCallback, aDateFormat, aCurrency);
}

int32_t TQIFParser::ParseLines(TextFile::TLineSource& lines, const QString& filename,
                               const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback,
                               const TImportCategoryItemCallback& ViewCategoryCallback,
                               const TImportMemorizedItemCallback& ViewMemorizedCallback,
                               const TImportResetCallback& /*ResetCallback*/, const QString& aDateFormat,
                               const QString& aCurrency) {
  TQIFReadRun run(filename, LoadCallback, ViewCallback, ViewCategoryCallback, ViewMemorizedCallback, aDateFormat,
                  aCurrency);
  return run.Run(lines);
}

int32_t TQIFParser::ParseFile(const QString& filename, const TLoadCallback& LoadCallback,
                              const TImportItemCallback& ViewCallback,
                              const TImportCategoryItemCallback& ViewCategoryCallback,
                              const TImportMemorizedItemCallback& ViewMemorizedCallback,
                              const TImportResetCallback& ResetCallback, const QString& aDateFormat,
                              const QString& aCurrency) {
  try {
    QString text;
    if (TextFile::ReadText(filename, text) != TextFile::TReadResult::Ok) return 0;
    TextFile::TLineSource lines(text);
    return ParseLines(lines, filename, LoadCallback, ViewCallback, ViewCategoryCallback, ViewMemorizedCallback,
                        ResetCallback, aDateFormat, aCurrency);
  } catch (...) {
    return 0;
  }
}

void TQIFParser::SetRemap(uint8_t PayeeAs, uint8_t MemoAs, uint8_t CheckAs, uint8_t CategoryAs) {
  FPayeeAs = PayeeAs;
  FMemoAs = MemoAs;
  FCheckAs = CheckAs;
  FCategoryAs = CategoryAs;
}
