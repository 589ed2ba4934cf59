#include "ConverterSession.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <QSet>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <unordered_map>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "session/ConversionHistory.h"
#include "session/OutputSplitter.h"
#include "session/PreWriteCheck.h"
#include "session/ReferenceRepair.h"
#include "session/RowWalk.h"

#include "readers/OFXParser.h"
#include "readers/QIFParser.h"
#include "readers/ReaderDispatch.h"
#include "readers/TabularReader.h"
#include "recognize/DateHelper.h"
#include "recognize/ParserCommons.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/Settings.h"
#include "support/TextFile.h"
#include "writers/ParsedTransactionView.h"
#include "model/currencies.h"
#include "support/Cores.h"

namespace {



// Account kinds of the three statement groups, in the order they are written.
constexpr std::initializer_list<uint8_t> kBankingKinds = {AccountKind::Bank,       AccountKind::Savings,
                                                          AccountKind::CreditLine, AccountKind::Cash,
                                                          AccountKind::OtherAsset, AccountKind::OtherLiability};
constexpr std::initializer_list<uint8_t> kCreditCardKinds = {AccountKind::CreditCard};
constexpr std::initializer_list<uint8_t> kInvestmentKinds = {AccountKind::Investment};

bool Contains(std::initializer_list<uint8_t> kinds, uint8_t k) {
  for (uint8_t x : kinds)
    if (x == k) return true;
  return false;
}

// How a load reports a file that could not be read.
TConverterSession::TLoadStatus FailedStatus(TextFile::TReadResult read) {
  return read == TextFile::TReadResult::Missing ? TConverterSession::TLoadStatus::Missing
                                                : TConverterSession::TLoadStatus::Unreadable;
}

}  // namespace

QStringList OutputEncodings() {
  return {QStringLiteral("Western"), QStringLiteral("Unicode"), QStringLiteral("Hebrew"),
          QStringLiteral("Japanese")};
}

QStringList OutputAccountTypes() {
  return {QStringLiteral("CHECKING"), QStringLiteral("SAVINGS"), QStringLiteral("CREDIT CARD"),
          QStringLiteral("CREDITLINE"), QStringLiteral("INVESTMENT")};
}

// What a plan was made of, beside what it holds: it stands while every row
// is where it was in the load order and still has its account, date,
// amount, reference and split, each account is written under the same name,
// and the rows whose references (or whose history entries) come from their
// texts still have those texts. Holding the texts keeps them from being
// freed, so a text still at the same place is the same text.
struct TConverterSession::TPlan {
  QList<TParsedTransaction*> All;  // load order
  TReferencePlan References;
  bool Repair = false;
  bool Deterministic = false;
  bool WithHistory = false;
  // With a history: one entry per row of All, and their keys once asked.
  std::vector<TConversionHistory::TEntry> Entries;
  std::vector<TConversionHistory::TKey> Keys;
  struct TRow {
    const TParsedAccount* Account;
    TDateTime Date;
    double Amount;
    QString Reference;
    bool Split;
  };
  std::vector<TRow> Rows;
  struct TTexts {
    QString Payee, Memo, CheckNum;
  };
  std::vector<TTexts> Content;  // per place of References.ByContent
  struct TAccount {
    const TParsedAccount* A;
    QString Key, Label;
  };
  std::vector<TAccount> Accounts;
};

TConverterSession::TConverterSession() = default;

TConverterSession::~TConverterSession() {
  if (!KeepRowsAtDestruction) ClearListView();
}

void TConverterSession::ApplyUSPreset() {
  Settings.DefaultCurrency = QStringLiteral("USD");
  Settings.INTUBID = QStringLiteral("3000");
}

void TConverterSession::ApplyCanadaPreset() {
  Settings.DefaultCurrency = QStringLiteral("CAD");
  Settings.INTUBID = QStringLiteral("2");
}

void TConverterSession::ApplyCountryPreset(const QString& country) {
  if (country.compare(QStringLiteral("ca"), Qt::CaseInsensitive) == 0)
    ApplyCanadaPreset();
  else
    ApplyUSPreset();
}

bool TConverterSession::IsSupportedExtension(const QString& fileName) {
  // The window's own filter: the OFX-family reader would take .OFC and .ASO
  // too, but the window passes them over.
  const QString ext = QFileInfo(fileName).suffix().toUpper();
  return ext == u"QBO" || ext == u"QIF" || ext == u"OFX" || ext == u"QFX" || IsTabularExtension(fileName);
}

bool TConverterSession::IsTabularExtension(const QString& fileName) {
  const QString ext = QFileInfo(fileName).suffix().toUpper();
  return ext == u"CSV" || ext == u"TSV" || ext == u"TXT" || ext == u"XLSX" || ext == u"XLS";
}

TConverterSession::TLoadResult TConverterSession::LoadFileIfSupported(const QString& fileName) {
  TLoadResult result;
  const QFileInfo info(fileName);
  if (!info.exists()) {
    result.Status = TLoadStatus::Missing;
    result.Error = TText::WhyNoSuchFile;
    return result;
  }
  if (!IsSupportedExtension(fileName)) {
    result.Status = TLoadStatus::Skipped;
    return result;
  }
  result = LoadFile(fileName);
  UpdateTransactionsView();
  return result;
}

TConverterSession::TLoadResult TConverterSession::LoadTabularFile(const QString& aFileName) {
  TLoadResult result;
  // Read as any file is: a read that fails part way is a failure, not a
  // shorter table.
  QByteArray bytes;
  const TextFile::TReadResult read = TextFile::ReadBytes(aFileName, bytes, &result.Error);
  if (read != TextFile::TReadResult::Ok) {
    result.Status = FailedStatus(read);
    return result;
  }
  Tabular::TLoadOptions options;
  options.ProfilesFolder = TabularProfilesFolder;
  options.ProfileName = TabularProfile;
  options.Mapping = TabularMapping;
  options.Currency = Settings.DefaultCurrency;
  options.KeepTable = KeepRawText;
  const int before = static_cast<int>(transactions.size());
  FLastTabular = Tabular::LoadTabular(
      bytes, aFileName, options, [this](TParsedTransaction* T) { AddTransactionCallback(T); },
      [this](int mode, int progress) { return LoadingProgress(mode, progress); });
  SetRawText(KeepRawText && !bytes.startsWith("PK") ? Tabular::DecodeText(bytes, FLastTabular.Encoding) : QString());
  result.Notes = FLastTabular.Notes;
  result.Issues = FLastTabular.Issues;
  for (const TMessage& issue : std::as_const(result.Issues))
    FLoadIssues << TMessage(TText::LoadFileIssue, {QDir::toNativeSeparators(aFileName), issue});
  if (!FLastTabular.Recognised) {
    result.Status = TLoadStatus::NotRecognised;
    result.Error = FLastTabular.Error;
    return result;
  }
  result.Status = TLoadStatus::Loaded;
  result.Transactions = static_cast<int>(transactions.size()) - before;
  return result;
}

TConverterSession::TLoadResult TConverterSession::LoadFile(const QString& aFileName) {
  TLoadResult result;
  // A load may read the dates of every row again, even of none of its own.
  FRowsAsBuilt = false;
  if (IsTabularExtension(aFileName)) {
    // A tabular name may hide an OFX or QIF statement; the content decides.
    QFile probe(aFileName);
    QByteArray head;
    if (probe.open(QIODevice::ReadOnly)) head = probe.read(4096);
    if (!probe.exists() || Tabular::LooksTabular(head)) return LoadTabularFile(aFileName);
  }
  const int before = static_cast<int>(transactions.size());
  const auto add = [this](TParsedTransaction* T) { AddTransactionCallback(T); };
  const auto progress = [this](int mode, int step) { return LoadingProgress(mode, step); };
  const int codePage = Codecs::AnsiCodePage();
  // A large file is read from the system's cache of it where it can be;
  // should it change while it is read, what was read of it is dropped and
  // it is read again, as any file is.
  for (bool mayMap = true;; mayMap = false) {
    TextFile::TFileBytes file;
    const TextFile::TReadResult read = file.Read(aFileName, &result.Error, mayMap);
    if (read != TextFile::TReadResult::Ok) {
      result.Status = FailedStatus(read);
      return result;
    }
    const QByteArrayView bytes = file.View();
    Codecs::TByteDecoder decoder;
    qsizetype start = 0;
    if (!IsTabularExtension(aFileName) && ReadsAsOFX(aFileName) &&
        Codecs::TByteDecoder::For(bytes, codePage, decoder, start)) {
      // The reader scans the bytes themselves and decodes only the values
      // it keeps; the whole text is decoded only when it is shown. The
      // reader leaves the bytes as they are, so they are kept as read (half
      // the size of the text).
      SetRawText(QString());
      if (KeepRawText && !file.Mapped()) {
        FRawBytes = file.Bytes();
        FRawCodePage = codePage;
        FRawPending = true;
      }
      // Bytes kept from a mapped file are a copy of their own, made on a
      // thread beside the reading (its fresh memory is most of the cost).
      QByteArray kept;
      std::thread copying;
      if (KeepRawText && file.Mapped()) {
        try {
          copying = std::thread([&kept, bytes] { kept = bytes.toByteArray(); });
        } catch (const std::system_error&) {
          kept = bytes.toByteArray();
        }
      }
      const auto copied = qScopeGuard([&copying] {
        if (copying.joinable()) copying.join();
      });
      std::function<bool()> unchanged;
      if (file.Mapped()) {
        // Asked before anything is handed over: the copy too must hold the
        // bytes as they were read.
        unchanged = [&file, &copying] {
          if (copying.joinable()) copying.join();
          return !file.Changed();
        };
      }
      if (TOFXParser::ParseBytes(bytes, start, decoder, aFileName, progress, add, unchanged) < 0) continue;
      if (KeepRawText && file.Mapped()) {
        FRawBytes = kept;
        FRawCodePage = codePage;
        FRawPending = true;
      }
    } else {
      QString text = Codecs::DecodeFileBytes(bytes, codePage);
      if (file.Changed()) continue;
      // A large file need not be held twice while it is read.
      file.Release();
      // The readers walk this same text, so keeping it costs no copy.
      SetRawText(KeepRawText ? text : QString());
      TextFile::TLineSource lines(text);
      // A statement under a tabular name is read by what it holds.
      QString readAs = aFileName;
      if (IsTabularExtension(aFileName))
        readAs += text.left(4096).contains(QStringLiteral("OFX"), Qt::CaseInsensitive) ? QStringLiteral(".ofx")
                                                                                       : QStringLiteral(".qif");
      ParseTransactionLines(
          lines, readAs, QString(), QString(), [this] { ChangeDateFormat(); }, TImportMemorizedItemCallback(),
          TImportCategoryItemCallback(), add, progress);
    }
    break;
  }
  result.Status = TLoadStatus::Loaded;
  result.Transactions = static_cast<int>(transactions.size()) - before;

  // The file may have proved that its dates use another layout than the one
  // tried first; read every date again, earlier files' too.
  if (TDateHelper::RescanNeeded()) {
    TDateHelper::SetConfirmedAsPreferredDateFormat();
    QSet<TParsedAccount*> accounts;
    for (TParsedTransaction* T : std::as_const(transactions)) {
      TDateTime d = 0;
      if (TDateHelper::ConvertDate(T->RawDate(), d, 0)) T->SetDate(d);
      if (T->Account()) accounts.insert(T->Account());
    }
    // Setting a date only widens an account's range, so a range built from
    // the misread dates would survive into the statement's start and end.
    for (TParsedAccount* A : std::as_const(accounts)) A->RefreshMinMaxDate();
  }
  return result;
}

void TConverterSession::SetRawText(const QString& text) {
  FRawText = text;
  FRawBytes = QByteArray();
  FRawPending = false;
}

const QString& TConverterSession::RawText() const {
  if (FRawPending) {
    FRawText = Codecs::DecodeFileBytes(FRawBytes, FRawCodePage);
    FRawBytes = QByteArray();
    FRawPending = false;
  }
  return FRawText;
}

void TConverterSession::AddTransactionCallback(TParsedTransaction* T) {
  if (!T) return;
  transactions.append(T);
  FRowsAsBuilt = false;
}

bool TConverterSession::LoadingProgress(int mode, int progress) {
  if (!OnProgress) return true;
  if (mode == 1 && ++ProgressCalls < ProgressStride) return true;
  ProgressCalls = 0;
  return OnProgress(mode, progress);
}

void TConverterSession::ChangeDateFormat() { ClearListView(); }

void TConverterSession::UpdateTransactionsView() {
  // The rows numbered by the last rebuild go back to load order; the ones
  // loaded since follow them as they came. A sort the user made does not
  // survive a rebuild, just as the check marks do not.
  const qsizetype numbered = std::min<qsizetype>(FNumbered, transactions.size());
  std::stable_sort(transactions.begin(), transactions.begin() + numbered,
                   [](const TParsedTransaction* a, const TParsedTransaction* b) { return a->Row() < b->Row(); });
  FNumbered = transactions.size();
  FChecked.assign(static_cast<size_t>(transactions.size()), true);
  // Numbered and mapped in one walk, as RepopulateItems maps them, which
  // also finds what BuiltRows tells: the rows of a large load have long
  // left the cache, and each walk over them waits for their memory.
  FBuiltRows = {};
  // A statement's rows come account by account.
  QSet<const TParsedAccount*> seen;
  const TParsedAccount* last = nullptr;
  TDateTime first = 0, latest = 0;
  const qsizetype count = transactions.size();
  for (qsizetype i = 0; i < count; ++i) {
    TParsedTransaction* T = transactions[i];
    PrefetchRowAhead(transactions, i);
    T->SetRow(static_cast<int>(i + 1));
    T->SetMappedPayee(ApplyPayeeMapping(T->Payee(), Settings.PayeeMapping));
    const TParsedAccount* A = T->Account();
    if ((A != last || i == 0) && !seen.contains(A)) {
      seen.insert(A);
      FBuiltRows.Accounts.push_back(A);
    }
    last = A;
    const TDateTime d = T->Date();
    if (d <= 0) continue;
    if (first == 0 || d < first) first = d;
    if (d > latest) latest = d;
  }
  FBuiltRows.FirstDate = first;
  FBuiltRows.LastDate = latest;
  FRowsAsBuilt = true;
  MarkConvertedRows();
}

const TConverterSession::TBuiltRows* TConverterSession::BuiltRows() const {
  return FRowsAsBuilt ? &FBuiltRows : nullptr;
}

void TConverterSession::RepopulateItems() {
  for (TParsedTransaction* T : std::as_const(transactions))
    T->SetMappedPayee(ApplyPayeeMapping(T->Payee(), Settings.PayeeMapping));
}

void TConverterSession::ClearListView() {
  const QList<TParsedTransaction*> doomed = std::exchange(transactions, {});
  FChecked.clear();
  FConverted.clear();
  FConvertedCount = 0;
  FMarks.clear();
  FWrittenRows.clear();
  FWrittenFiles.clear();
  FWrittenSorted = true;
  FPlan.reset();
  FNumbered = 0;
  FRowsAsBuilt = true;
  FBuiltRows = {};
  // One pass per account: deleting rows one by one would recompute each
  // account's date range after every removal.
  FreeTransactions(doomed);
}

bool TConverterSession::IsChecked(int row) const {
  return row >= 0 && static_cast<size_t>(row) < FChecked.size() && FChecked[static_cast<size_t>(row)];
}

void TConverterSession::SetChecked(int row, bool checked) {
  if (row >= 0 && static_cast<size_t>(row) < FChecked.size()) FChecked[static_cast<size_t>(row)] = checked;
}

void TConverterSession::SetAllChecked(bool checked) { std::fill(FChecked.begin(), FChecked.end(), checked); }

int TConverterSession::CheckedCount() const {
  return static_cast<int>(std::count(FChecked.begin(), FChecked.end(), true));
}

void TConverterSession::SortRows(int column, bool ascending) {
  const auto kind = static_cast<TViewCaption>(column);
  if (column < 0 || column >= TParsedTransactionView::kColumnCount) return;

  // Amount columns other than the three named ones (balance, split parts)
  // are numbers as well; ordered as texts, -1,000.00 would sort between 1
  // and 2.
  std::function<double(const TParsedTransaction*)> value;
  switch (kind) {
    case TViewCaption::RowNumber: value = [](const TParsedTransaction* T) { return double(T->Row()); }; break;
    case TViewCaption::Date: value = [](const TParsedTransaction* T) { return T->Date(); }; break;
    case TViewCaption::Amount: value = [](const TParsedTransaction* T) { return T->Amount(); }; break;
    case TViewCaption::Deposit: value = [](const TParsedTransaction* T) { return T->AmountIn(); }; break;
    case TViewCaption::Withdrawal: value = [](const TParsedTransaction* T) { return T->AmountOut(); }; break;
    case TViewCaption::Balance: value = [](const TParsedTransaction* T) { return T->Balance(); }; break;
    case TViewCaption::Split1:
    case TViewCaption::Split2:
    case TViewCaption::Split3:
    case TViewCaption::Split4:
    case TViewCaption::Split5:
    case TViewCaption::Split6: {
      const int part = (column - int(TViewCaption::Split1)) / 2;
      value = [part](const TParsedTransaction* T) { return T->GetSplitAmounts(part); };
      break;
    }
    default: break;
  }

  // Every row gets a number to sort by: its value, or for a text column the
  // rank of its text among the column's distinct texts. A statement repeats
  // its payees and types, so only the distinct texts go through the user's
  // collation (where "école" sorts with the e's).
  const size_t n = static_cast<size_t>(transactions.size());
  std::vector<double> keys(n);
  if (value) {
    for (size_t i = 0; i < n; ++i) keys[i] = value(transactions[static_cast<qsizetype>(i)]);
  } else {
    TParsedTransactionView::SetFormats(false);
    QHash<QString, int> distinct;
    std::vector<int> textOf(n);
    for (size_t i = 0; i < n; ++i) {
      const QString text = TParsedTransactionView::ColumnValue(transactions[static_cast<qsizetype>(i)], column);
      auto it = distinct.constFind(text);
      if (it == distinct.constEnd()) it = distinct.insert(text, static_cast<int>(distinct.size()));
      textOf[i] = it.value();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> sortKeys;
    std::vector<QString> texts(static_cast<size_t>(distinct.size()));
    for (auto it = distinct.cbegin(); it != distinct.cend(); ++it) texts[static_cast<size_t>(it.value())] = it.key();
    sortKeys.reserve(texts.size());
    for (const QString& t : texts) sortKeys.push_back(collator.sortKey(t));
    std::vector<int> byText(texts.size());
    for (size_t k = 0; k < byText.size(); ++k) byText[k] = static_cast<int>(k);
    std::stable_sort(byText.begin(), byText.end(), [&](int a, int b) {
      return sortKeys[static_cast<size_t>(a)].compare(sortKeys[static_cast<size_t>(b)]) < 0;
    });
    // Texts the collation holds equal share a rank, so their rows keep
    // their order.
    std::vector<int> rank(texts.size());
    int r = 0;
    for (size_t k = 0; k < byText.size(); ++k) {
      if (k > 0 && sortKeys[static_cast<size_t>(byText[k - 1])].compare(sortKeys[static_cast<size_t>(byText[k])]) != 0)
        ++r;
      rank[static_cast<size_t>(byText[k])] = r;
    }
    for (size_t i = 0; i < n; ++i) keys[i] = rank[static_cast<size_t>(textOf[i])];
  }

  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  // Descending is the ascending order turned round for unequal rows only,
  // so rows that compare equal keep their relative order either way.
  if (ascending)
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  else
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[b] < keys[a]; });

  FRowsAsBuilt = false;
  const QList<TParsedTransaction*> before = transactions;
  const std::vector<bool> checked = FChecked;
  for (size_t i = 0; i < n; ++i) {
    transactions[static_cast<qsizetype>(i)] = before[static_cast<qsizetype>(order[i])];
    FChecked[i] = checked[order[i]];
  }
}

void TConverterSession::FlipSign(int row) {
  if (row < 0 || row >= transactions.size()) return;
  TParsedTransaction* T = transactions[row];
  T->SetAmount(-T->Amount());
  // The running balances after it count the new sign.
  if (T->Account()) T->Account()->ReapplyBalance();
}

void TConverterSession::ChangeAmountSign() {
  for (TParsedTransaction* T : std::as_const(transactions)) {
    const double in = T->AmountIn();
    T->SetAmountIn(T->AmountOut());
    T->SetAmountOut(in);
    for (TParsedTransaction* P : T->Split())
      if (P) P->SetSplitAmount(-P->SplitAmount());
  }
  QSet<TParsedAccount*> accounts;
  for (TParsedTransaction* T : std::as_const(transactions))
    if (T->Account()) accounts.insert(T->Account());
  for (TParsedAccount* A : std::as_const(accounts)) A->ReapplyBalance();
}

QList<TParsedTransaction*> TConverterSession::PrepareTransactionList() const {
  QList<TParsedTransaction*> list;
  for (qsizetype i = 0; i < transactions.size(); ++i)
    if (IsChecked(static_cast<int>(i))) list.append(transactions[i]);
  return list;
}

void TConverterSession::ApplyWriterSettings() const {
  TOFXParser::SetLimitMemo(true, 155);
  TOFXParser::SetEncoding(Settings.Encoding);
  TOFXParser::SetBalance(Settings.Balance);
  TOFXParser::SetPayeeMemoDuplicate(Settings.PayeeMemoDuplicate);
  TOFXParser::SetDefaultCurrency(Settings.DefaultCurrency);
  TOFXParser::SetDefaultBankID(Settings.DefaultBankID);
  TOFXParser::SetDefaultAccountID(Settings.DefaultAccountNumber);
  TOFXParser::SetDefaultAccountType(Settings.DefaultAccountType);
  TOFXParser::SetNonNumericChecks(true);
  TOFXParser::SetBranchID(Settings.BranchNumber);
  TOFXParser::SetDeterministicReference(Settings.DeterministicReference);
  TOFXParser::SetDefaultBankingINTUBID(Settings.INTUBID);
  TOFXParser::SetDefaultCreditCardINTUBID(Settings.INTUBID);
  TOFXParser::MakeSplitTransactionsSeparate(true);
}

TConverterSession::TDocumentGroups TConverterSession::DocumentGroups(bool* splits) const {
  return DocumentGroups(FWriteMask, splits);
}

TConverterSession::TDocumentGroups TConverterSession::DocumentGroups(const std::vector<bool>* mask,
                                                                     bool* splits) const {
  const uint8_t defaultKind = TParsedAccount::GetAccountType(Settings.DefaultAccountType);
  TDocumentGroups groups;
  bool split = false;
  for (qsizetype i = 0; i < transactions.size(); ++i) {
    if (!IsWritten(i, mask)) continue;
    PrefetchRowAhead(transactions, i);
    TParsedTransaction* T = transactions[i];
    const TParsedAccount* A = T->Account();
    // A transaction always belongs to an account once a reader delivered it;
    // one without would have nowhere to be written.
    if (!A) continue;
    split = split || T->SplitParent();
    uint8_t k = A->AccountType();
    if (k == AccountKind::Unknown) k = defaultKind;
    // Rows whose kind is still unknown (an account type text the grouping
    // does not recognise, such as MONEYMRKT) go with the banking group: the
    // writer already writes that text as their account type.
    std::vector<TParsedTransaction*>* group = nullptr;
    if (k == AccountKind::Unknown || Contains(kBankingKinds, k))
      group = &groups[kBankingGroup];
    else if (Contains(kCreditCardKinds, k))
      group = &groups[kCardGroup];
    else if (Contains(kInvestmentKinds, k))
      group = &groups[kInvestmentGroup];
    if (!group) continue;
    // Most statements are of one kind: the first row of a group makes room
    // for every row after it, which costs only the room used.
    if (group->empty()) group->reserve(static_cast<size_t>(transactions.size() - i));
    group->push_back(T);
  }
  if (splits) *splits = split;
  return groups;
}

void TConverterSession::PrepareOFXAccountType(TOFXSink& OFXLines, const std::vector<TParsedTransaction*>& records,
                                              bool investment, const TRecordWritten& written, const TRecordPut& put,
                                              const TRecordFlush& flush) const {
  bool first = true;
  bool open = false;
  TParsedAccount* current = nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    // Of most records only the account is read here, their bytes being
    // made on other threads: it is asked for a few records ahead.
    if (i + kRowsAhead < records.size()) __builtin_prefetch(&records[i + kRowsAhead]->FAccount);
    TParsedTransaction* T = records[i];
    TParsedAccount* A = T->Account();
    if (first) {
      TOFXParser::AddAccountTypeHeader(OFXLines, A);
      first = false;
    }
    if (A != current) {
      if (flush) flush();
      if (open) TOFXParser::AddAccountFooter(OFXLines, current);
      current = A;
      TOFXParser::AddAccountHeader(OFXLines, A);
      open = true;
    }
    if (put)
      put(T);
    else
      TOFXParser::AddTransaction(OFXLines, T);
    if (written) written();
  }
  if (flush) flush();
  if (open) TOFXParser::AddAccountFooter(OFXLines, current);
  if (!first) {
    TOFXParser::AddAccountTypeFooter(OFXLines, current);
    if (investment) TOFXParser::OFXSecurities(OFXLines, {});
  }
}

QStringList TConverterSession::BuildOFXDocument() const {
  QStringList lines;
  TOFXLineList out(lines);
  BuildOFXDocument(out, DocumentGroups(), {});
  return lines;
}

void TConverterSession::BuildOFXDocument(TOFXSink& out, const TDocumentGroups& groups, const TRecordWritten& written,
                                         const TRecordPut& put, const TRecordFlush& flush) const {
  TOFXParser::AddOFXHeader(out, Settings.INTUBID);
  for (size_t g = 0; g < groups.size(); ++g)
    PrepareOFXAccountType(out, groups[g], g == kInvestmentGroup, written, put, flush);
  TOFXParser::AddOFXFooter(out);
}

namespace {

// The records of a large document, made a block at a time on helper
// threads and on this one, while the document takes them in turn. Most
// records' bytes depend only on their transaction and the writer's settings
// (TOFXWriter::WritableOnAnyThread), so they are the bytes writing them in
// turn would give. The few others are written by this thread when the
// document reaches them, in document order, as they always were: what they
// share (the run's reference count, the dates of an account with split
// transactions, the date reader's guesses) is touched by no helper. Only
// a few blocks are made ahead of the one the document takes, so the blocks
// held stay a few megabytes whatever the size of the statement.
class TRecordMakers {
 public:
  // About 170 KB of records: long enough that handing blocks out costs
  // nothing next to making them, short enough that the threads start at
  // once and finish together.
  static constexpr size_t kBlockRecords = 1024;

  // records: in document order, kept by the caller until the makers are
  // gone; splits: whether any of them is a split transaction.
  TRecordMakers(const std::vector<TParsedTransaction*>& records, bool splits, int codePage, int helpers)
      : FRecords(records),
        FBlockCount((FRecords.size() + kBlockRecords - 1) / kBlockRecords),
        FCodePage(codePage),
        FSlots(2 * static_cast<size_t>(helpers + 1)) {
    TOFXWriter::PrepareForThreads();
    // A split transaction written here may widen its parts' account's
    // dates, which the others then read as they date their parts: so one
    // such makes every split transaction this thread's, and where each
    // split transaction is written is settled before any record is. Any
    // other record's place depends on the record alone, and whoever makes
    // its block decides it, just before writing it.
    if (splits) {
      FSplitHere.assign(FRecords.size(), false);
      bool splitsHere = false;
      for (size_t i = 0; i < FRecords.size(); ++i) {
        const TParsedTransaction* T = FRecords[i];
        if (!T->SplitParent()) continue;
        FSplitHere[i] = !TOFXWriter::WritableOnAnyThread(T);
        splitsHere = splitsHere || FSplitHere[i];
      }
      if (splitsHere) {
        for (size_t i = 0; i < FRecords.size(); ++i)
          if (FRecords[i]->SplitParent()) FSplitHere[i] = true;
      }
    }
    for (int k = 0; k < helpers; ++k) {
      try {
        FHelpers.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; this thread makes what they leave
      }
    }
  }
  ~TRecordMakers() {
    {
      std::lock_guard lock(FLock);
      FStopping = true;
    }
    FChanged.notify_all();
    for (std::thread& helper : FHelpers) helper.join();
  }
  TRecordMakers(const TRecordMakers&) = delete;
  TRecordMakers& operator=(const TRecordMakers&) = delete;

  // How many helpers beside this thread make the records of a document,
  // given the number asked for (-1: as the cores allow); 0 when it is
  // better made on this thread alone.
  static int Helpers(const std::vector<TParsedTransaction*>& records, int asked) {
    // Below this a document takes a few milliseconds and threads would
    // cost more than they gain.
    constexpr size_t kLeastRecords = 8 * kBlockRecords;
    // More helpers than this gain nothing measurable: the document then
    // waits for the file's writer.
    constexpr int kMostHelpers = 6;
    if (records.size() < kLeastRecords) return 0;
    if (asked >= 0) return asked;
    // One core for this thread and one for the history's, which records
    // the rows while the file is written.
    const int helpers = std::min(kMostHelpers, UsableCores() - 2);
    return std::max(helpers, 0);
  }

  // Puts the record at document place index into out; the records are
  // asked for in document order. A run of records made together goes into
  // out at once, when Flush is called or a record comes that breaks it.
  void Put(TOFXBytes& out, size_t index) {
    const size_t block = index / kBlockRecords;
    TBlock& slot = FSlots[block % FSlots.size()];
    if (block != FCurrent) {
      // Before the block before may be made over.
      Flush(out);
      std::unique_lock lock(FLock);
      // Every block before this one is in the document: their slots may
      // take the blocks after.
      FConsumed = block;
      FChanged.notify_all();
      while (slot.Made != block) {
        if (Claimable()) {
          // Rather than wait, this thread makes the next block itself.
          const size_t mine = FNext++;
          lock.unlock();
          Make(mine);
          lock.lock();
          continue;
        }
        FChanged.wait(lock);
      }
      FCurrent = block;
    }
    const size_t k = index - block * kBlockRecords;
    if (slot.Here[k]) {
      Flush(out);
      TOFXParser::AddTransaction(out, FRecords[index]);
      return;
    }
    const qsizetype from = k == 0 ? 0 : slot.Ends[k - 1];
    if (from != FRunEnd) {
      Flush(out);
      FRunStart = from;
    }
    FRunEnd = slot.Ends[k];
  }
  // Puts the records Put took and has not put yet into out; called before
  // anything else goes into out.
  void Flush(TOFXBytes& out) {
    if (FRunEnd > FRunStart)
      out.PutEncoded(QByteArrayView(FSlots[FCurrent % FSlots.size()].Bytes).sliced(FRunStart, FRunEnd - FRunStart));
    FRunStart = FRunEnd = 0;
  }

 private:
  struct TBlock {
    QByteArray Bytes;
    std::vector<qsizetype> Ends;  // where each record's bytes end; none for this thread's
    std::vector<bool> Here;       // the records this thread writes
    size_t Made = std::numeric_limits<size_t>::max();  // the block they are
  };

  // Whether a block is left to make that has a free slot. Under FLock.
  bool Claimable() const { return FNext < FBlockCount && FNext < FConsumed + FSlots.size(); }

  // Makes one block into its slot, which no one reads meanwhile: the
  // document is done with the block that had it.
  void Make(size_t block) {
    TBlock& slot = FSlots[block % FSlots.size()];
    slot.Bytes.truncate(0);
    slot.Ends.clear();
    slot.Here.clear();
    {
      TOFXBytes out(slot.Bytes, FCodePage);
      out.Reserve(std::max<qsizetype>(slot.Bytes.capacity(), kBlockRecords * 192));
      const size_t end = std::min(FRecords.size(), (block + 1) * kBlockRecords);
      for (size_t i = block * kBlockRecords; i < end; ++i) {
        const TParsedTransaction* T = FRecords[i];
        const bool here = !FSplitHere.empty() && T->SplitParent() ? FSplitHere[i] : !TOFXWriter::WritableOnAnyThread(T);
        if (!here) TOFXParser::AddTransaction(out, FRecords[i]);
        slot.Ends.push_back(out.Size());
        slot.Here.push_back(here);
      }
    }
    {
      std::lock_guard lock(FLock);
      slot.Made = block;
    }
    FChanged.notify_all();
  }

  void Help() {
    std::unique_lock lock(FLock);
    for (;;) {
      FChanged.wait(lock, [this] { return FStopping || FNext >= FBlockCount || Claimable(); });
      if (FStopping || FNext >= FBlockCount) return;
      const size_t mine = FNext++;
      lock.unlock();
      Make(mine);
      lock.lock();
    }
  }

  const std::vector<TParsedTransaction*>& FRecords;
  // Per record, when some are split transactions: whether it is one that
  // the document's thread writes.
  std::vector<bool> FSplitHere;
  const size_t FBlockCount;
  const int FCodePage;
  std::vector<TBlock> FSlots;
  std::mutex FLock;
  std::condition_variable FChanged;
  size_t FNext = 0;      // the first block no one has taken to make
  size_t FConsumed = 0;  // the blocks the document is done with
  bool FStopping = false;
  size_t FCurrent = std::numeric_limits<size_t>::max();  // the block Put reads
  // The bytes of the block Put reads that it took and has not put yet.
  qsizetype FRunStart = 0;
  qsizetype FRunEnd = 0;
  std::vector<std::thread> FHelpers;
};

}  // namespace

int TConverterSession::DocumentCodePage() const {
  const QString& enc = Settings.Encoding;
  if (enc == u"Japanese") return Codecs::CP_JAPANESE;
  if (enc == u"Hebrew") return Codecs::CP_HEBREW;
  if (enc == u"Unicode") return Codecs::CP_UTF8;
  return Codecs::AnsiCodePage();
}

QByteArray TConverterSession::EncodeDocument(const QStringList& lines) const {
  QByteArray bytes;
  if (Settings.Encoding == u"Unicode") bytes = Codecs::BomBytes(Codecs::TBom::Utf8);
  AppendEncodedLines(bytes, lines);
  return bytes;
}

void TConverterSession::AppendEncodedLines(QByteArray& bytes, const QStringList& lines) const {
  // Lines end in CR LF, which every code page writes as those two bytes, so
  // encoding the document in pieces cut at line ends gives the bytes that
  // encoding it whole would.
  Codecs::EncodeLines(bytes, lines, QLatin1StringView("\r\n"), DocumentCodePage());
}

bool TConverterSession::IsWritten(qsizetype row, const std::vector<bool>* mask) const {
  if (mask) return static_cast<size_t>(row) < mask->size() && (*mask)[static_cast<size_t>(row)];
  return IsChecked(static_cast<int>(row));
}

QByteArray TConverterSession::BuildDocumentBytes() const {
  // The document is written straight into the file's bytes, in room made
  // for it up front: a large statement never exists as lines of text.
  QByteArray bytes;
  if (Settings.Encoding == u"Unicode") bytes = Codecs::BomBytes(Codecs::TBom::Utf8);
  const TDocumentGroups groups = DocumentGroups();
  qsizetype rows = 0;
  for (const auto& group : groups) rows += static_cast<qsizetype>(group.size());
  {
    // A plain record takes about 160 bytes, one with a long memo more; the
    // first records written tell how long this statement's are, and the
    // room is made good once. Room never written costs no memory.
    constexpr qsizetype kHeaderBytes = 2048, kRecordBytes = 192, kSampleRecords = 1024;
    TOFXBytes out(bytes, DocumentCodePage());
    out.Reserve(kHeaderBytes + rows * kRecordBytes);
    qsizetype done = 0;
    qsizetype sampleStart = -1;
    const auto written = [&] {
      if (sampleStart < 0) sampleStart = out.Size();
      ++done;
      if (done == kSampleRecords && rows > done) {
        const qsizetype perRecord = (out.Size() - sampleStart) / (done - 1);
        out.Reserve((rows - done) * (perRecord + perRecord / 8) + kHeaderBytes);
      }
      // The window keeps painting from here, about as often as a few
      // thousand lines are written.
      if (done % 512 == 0 && WriteProgress) WriteProgress();
    };
    BuildOFXDocument(out, groups, written);
  }
  return bytes;
}

bool TConverterSession::WriteDocument(const QString& aFileName, TMessage* error) const {
  // The document goes to the file piece by piece while it is made: the
  // system takes in each piece on the writer's thread as the next is
  // written here, and a large document is never held whole. Pieces of a
  // megabyte are few enough to cost little in hand-overs and small enough
  // that the writer starts early.
  constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
  TextFile::TAtomicWriter file(aFileName);
  QByteArray rest;
  {
    TOFXBytes out(
        [&file](QByteArray piece) {
          file.Write(std::move(piece));
          return file.Spare();
        },
        DocumentCodePage(), kPieceBytes);
    if (Settings.Encoding == u"Unicode") out.PutEncoded(Codecs::BomBytes(Codecs::TBom::Utf8));
    bool splits = false;
    TDocumentGroups groups;
    if (FGroupsAhead) {
      groups = std::move(FGroupsAhead->Groups);
      splits = FGroupsAhead->Splits;
      FGroupsAhead = nullptr;
    } else {
      groups = DocumentGroups(&splits);
    }
    // A large document's records are made on several threads, unless the
    // window shows the progress (it may paint the rows meanwhile).
    std::vector<TParsedTransaction*> joined;  // the groups' records, when more than one has any
    std::optional<TRecordMakers> makers;
    if (!WriteProgress) {
      const auto filled = [](const auto& group) { return !group.empty(); };
      const std::vector<TParsedTransaction*>* records = &groups[kBankingGroup];
      if (std::count_if(groups.cbegin(), groups.cend(), filled) > 1) {
        size_t count = 0;
        for (const auto& group : groups) count += group.size();
        joined.reserve(count);
        for (const auto& group : groups) joined.insert(joined.end(), group.begin(), group.end());
        records = &joined;
      } else if (const auto one = std::find_if(groups.cbegin(), groups.cend(), filled); one != groups.cend()) {
        records = &*one;
      }
      if (const int helpers = TRecordMakers::Helpers(*records, RecordHelpers); helpers > 0)
        makers.emplace(*records, splits, DocumentCodePage(), helpers);
    }
    size_t index = 0;
    TRecordPut put;
    TRecordFlush flush;
    if (makers) {
      put = [&](TParsedTransaction*) { makers->Put(out, index++); };
      flush = [&] { makers->Flush(out); };
    }
    qsizetype done = 0;
    // The window keeps painting from here, as often as BuildDocumentBytes
    // lets it.
    BuildOFXDocument(
        out, groups,
        [&] {
          if (++done % 512 == 0 && WriteProgress) WriteProgress();
        },
        put, flush);
    makers.reset();
    rest = out.TakeRest();
  }
  return file.Commit(rest, error);
}

bool TConverterSession::SaveOFXFile(const QString& aFileName, TMessage* error) const {
  return WriteDocument(aFileName, error);
}

namespace {

qint64 DayOf(TDateTime d) { return static_cast<qint64>(std::floor(d)); }

// What the history keeps of each row (every loaded row, in load order,
// planned as one), filled in as the planning walks the rows; Finish adds
// what only the whole plan tells.
class THistoryEntries final : public TPlanRowVisitor {
 public:
  explicit THistoryEntries(qsizetype rows) : FEntries(static_cast<size_t>(rows)) {}
  // Each row fills its own entry alone.
  bool RowsInAnyOrder() const override { return true; }
  // A large statement's keys are made by the threads that walk it, each
  // as its row fills the entry, the row's texts still at hand: the history
  // then records the keys as soon as the plan is made. Only a row with its
  // own reference is known by it; the rows planned by their content are
  // keyed once the plan tells their payee and place.
  void InPieces() override { FKeys.resize(FEntries.size()); }
  void Row(qsizetype k, const TParsedTransaction* T, const QString& accountKey) override {
    TConversionHistory::TEntry& e = FEntries[static_cast<size_t>(k)];
    e.Account = accountKey;
    e.Reference = T->Reference();
    e.Day = DayOf(T->Date());
    e.Amount = TConversionHistory::AmountKey(T->Amount());
    // Keyed while the row's texts are at hand.
    if (!FKeys.empty() && !e.Reference.isEmpty()) {
      thread_local TConversionHistory::TKeyMaker maker;
      FKeys[static_cast<size_t>(k)] = maker.Of(e);
    }
  }
  // keys (when given) takes the entries' keys, when the walk made every one
  // of them; it is left empty otherwise.
  std::vector<TConversionHistory::TEntry> Finish(const QList<TParsedTransaction*>& list, const TReferencePlan& plan,
                                                 std::vector<TConversionHistory::TKey>* keys = nullptr);

 private:
  std::vector<TConversionHistory::TEntry> FEntries;
  std::vector<TConversionHistory::TKey> FKeys;  // per entry, when walked in pieces
};

std::vector<TConversionHistory::TEntry> THistoryEntries::Finish(const QList<TParsedTransaction*>& list,
                                                                const TReferencePlan& plan,
                                                                std::vector<TConversionHistory::TKey>* keys) {
  std::vector<TConversionHistory::TEntry> entries = std::move(FEntries);
  // The keys made while walking are every key when no row is known by its
  // content.
  if (keys && !FKeys.empty() && !plan.AnyKnownByContent()) *keys = std::move(FKeys);
  FKeys = {};
  // Equal purchases of one day are told apart by their place among the
  // equal ones of the statement: of the same account, day, amount and
  // payee. Only rows without a reference of their own are known so.
  struct TSame {
    int Account;
    qint64 Day;
    qint64 Amount;
    QStringView Payee;
    bool operator==(const TSame& o) const {
      return Account == o.Account && Day == o.Day && Amount == o.Amount && Payee == o.Payee;
    }
  };
  // In a table of its own, without a node per row: a statement without
  // references has a hundred thousand of them.
  std::vector<TSame> groups;
  std::vector<int> counts;
  // At most a group per row, in room made once.
  groups.reserve(plan.ByContent.size());
  counts.reserve(plan.ByContent.size());
  size_t capacity = 64;
  while (capacity < 2 * plan.ByContent.size()) capacity <<= 1;
  std::vector<uint32_t> table;  // place in groups + 1; 0: free
  for (const qsizetype k : plan.ByContent) {
    if (!plan.Generated(k)) continue;
    TConversionHistory::TEntry& e = entries[static_cast<size_t>(k)];
    e.Generated = true;
    e.Payee = list[k]->Payee();
    if (table.empty()) table.assign(capacity, 0);
    const TSame same{plan.AccountOf[static_cast<size_t>(k)], e.Day, e.Amount, e.Payee};
    const uint64_t h = QuickTextHash(same.Payee, static_cast<uint64_t>(same.Account) * 0x2545F4914F6CDD1Dull ^
                                                   static_cast<uint64_t>(same.Day) * 0x9E3779B97F4A7C15ull ^
                                                   static_cast<uint64_t>(same.Amount));
    size_t at = h & (capacity - 1);
    while (table[at] != 0 && !(groups[table[at] - 1] == same)) at = (at + 1) & (capacity - 1);
    if (table[at] == 0) {
      groups.push_back(same);
      counts.push_back(0);
      table[at] = static_cast<uint32_t>(groups.size());
    }
    e.Occurrence = counts[table[at] - 1]++;
  }
  return entries;
}

// Narrows each account's date range to the rows of one file while it
// lives: a file cut by date then says which days it covers.
class TDateRangeScope {
 public:
  TDateRangeScope(const QList<TParsedTransaction*>& all, const std::vector<int>& rows) {
    QHash<TParsedAccount*, std::pair<TDateTime, TDateTime>> ranges;
    for (int r : rows) {
      const TParsedTransaction* T = all[r];
      TParsedAccount* A = T->Account();
      if (!A || T->Date() <= 0) continue;
      auto it = ranges.find(A);
      if (it == ranges.end())
        ranges.insert(A, {T->Date(), T->Date()});
      else
        *it = {std::min(it->first, T->Date()), std::max(it->second, T->Date())};
    }
    for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) {
      TParsedAccount* A = it.key();
      FSaved.push_back({A, A->FMinDate, A->FMaxDate});
      A->FMinDate = it->first;
      A->FMaxDate = it->second;
    }
  }
  ~TDateRangeScope() {
    for (const TSaved& s : FSaved) {
      s.A->FMinDate = s.Min;
      s.A->FMaxDate = s.Max;
    }
  }
  TDateRangeScope(const TDateRangeScope&) = delete;
  TDateRangeScope& operator=(const TDateRangeScope&) = delete;

 private:
  struct TSaved {
    TParsedAccount* A;
    TDateTime Min;
    TDateTime Max;
  };
  std::vector<TSaved> FSaved;
};

// The history's key of every row, when every row has a reference of its
// own, as the usual statement has: such a row is known by its account,
// reference and amount, unless another transaction of its account has the
// same reference, which only the plan finds. Empty when some row has no
// reference. A large statement is keyed in pieces on a few threads.
std::vector<TConversionHistory::TKey> ReferenceKeysOf(const QList<TParsedTransaction*>& rows) {
  struct TPiece {
    qsizetype From = 0, To = 0;
    bool Without = false;  // a row has no reference
  };
  std::vector<TPiece> pieces = PiecesOf<TPiece>(rows.size(), true);
  std::vector<TConversionHistory::TKey> keys(static_cast<size_t>(rows.size()));
  // Each account's key is worked out once, by the first piece that meets
  // it, one piece at a time.
  std::mutex lock;
  std::vector<std::pair<const TParsedAccount*, QString>> known;
  std::atomic<bool> without{false};
  OnPieces(pieces, [&](TPiece& piece) {
    TConversionHistory::TKeyMaker maker;
    // The piece's own copy of each key it uses, so that the pieces never
    // count references on one text together.
    std::deque<std::pair<const TParsedAccount*, QString>> mine;
    const TParsedAccount* last = nullptr;
    const QString* key = nullptr;
    for (qsizetype i = piece.From; i < piece.To; ++i) {
      PrefetchRowAhead(rows, i);
      PrefetchTextAhead(rows, i, [](const TParsedTransaction* R) -> const QString& { return R->Reference(); });
      const TParsedTransaction* T = rows[i];
      if (T->Reference().isEmpty() || ((i & 1023) == 0 && without.load(std::memory_order_relaxed))) {
        piece.Without = true;
        without = true;
        return;
      }
      const TParsedAccount* A = T->Account();
      if (A != last || !key) {
        auto it = std::find_if(mine.begin(), mine.end(), [A](const auto& k) { return k.first == A; });
        if (it == mine.end()) {
          std::lock_guard hold(lock);
          auto shared = std::find_if(known.cbegin(), known.cend(), [A](const auto& k) { return k.first == A; });
          if (shared == known.cend()) shared = known.insert(known.cend(), {A, OutputAccountKey(A)});
          mine.push_back({A, QString(shared->second.constData(), shared->second.size())});
          it = mine.end() - 1;
        }
        key = &it->second;
        last = A;
      }
      keys[static_cast<size_t>(i)] =
          maker.OfReference(*key, T->Reference(), TConversionHistory::AmountKey(T->Amount()));
    }
  });
  if (std::any_of(pieces.cbegin(), pieces.cend(), [](const TPiece& p) { return p.Without; })) return {};
  return keys;
}

}  // namespace

QList<TParsedTransaction*> TConverterSession::LoadOrder() const {
  const auto byRow = [](const TParsedTransaction* a, const TParsedTransaction* b) { return a->Row() < b->Row(); };
  // Unless the user sorted the grid, the rows are in load order already.
  if (std::is_sorted(transactions.cbegin(), transactions.cend(), byRow)) return transactions;
  QList<TParsedTransaction*> all = transactions;
  std::stable_sort(all.begin(), all.end(), byRow);
  return all;
}

TConverterSession::TPlan& TConverterSession::CurrentPlan(bool keep, bool entries) {
  const QList<TParsedTransaction*> all = LoadOrder();
  const bool repair = Settings.ReferenceRepair;
  const bool deterministic = Settings.DeterministicReference;
  const bool withHistory = FHistory != nullptr && entries;
  const auto holds = [&](const TPlan& p) {
    // The writer's own references come from every text of a record and
    // the writer's settings: such a plan is never kept.
    if (p.Deterministic || deterministic || p.Repair != repair || p.WithHistory != withHistory) return false;
    if (p.All.size() != all.size() || p.Rows.size() != static_cast<size_t>(all.size())) return false;
    if (p.All.constData() != all.constData() &&
        !std::equal(p.All.cbegin(), p.All.cend(), all.cbegin()))
      return false;
    const auto same = [](const QString& kept, const QString& now) {
      return (kept.constData() == now.constData() && kept.size() == now.size()) || kept == now;
    };
    for (qsizetype k = 0; k < all.size(); ++k) {
      PrefetchRowAhead(all, k);
      const TParsedTransaction* T = all[k];
      const TPlan::TRow& r = p.Rows[static_cast<size_t>(k)];
      if (r.Account != T->Account() || r.Date != T->Date() || r.Amount != T->Amount() ||
          r.Split != T->SplitParent() || !same(r.Reference, T->Reference()))
        return false;
    }
    for (size_t c = 0; c < p.References.ByContent.size(); ++c) {
      const TParsedTransaction* T = all[p.References.ByContent[c]];
      const TPlan::TTexts& t = p.Content[c];
      if (!same(t.Payee, T->Payee()) || !same(t.Memo, T->Memo()) || !same(t.CheckNum, T->CheckNum())) return false;
    }
    // The writer's settings name the accounts.
    for (const TPlan::TAccount& a : p.Accounts)
      if (OutputAccountKey(a.A) != a.Key || SourceAccountLabel(a.A) != a.Label) return false;
    return true;
  };
  if (FPlan && holds(*FPlan)) return *FPlan;

  auto plan = std::make_unique<TPlan>();
  plan->All = all;
  plan->Repair = repair;
  plan->Deterministic = deterministic;
  plan->WithHistory = withHistory;
  // What the history keeps of each row, and what the plan is made of, are
  // taken in the planning's own walk over the rows.
  struct TWalk final : TPlanRowVisitor {
    std::optional<THistoryEntries> Entries;
    TPlan* Kept = nullptr;
    const TParsedAccount* Last = nullptr;
    // The plan kept for a later call takes its rows in order.
    bool RowsInAnyOrder() const override { return !Kept; }
    void InPieces() override {
      if (Entries) Entries->InPieces();
    }
    void Row(qsizetype k, const TParsedTransaction* T, const QString& accountKey) override {
      if (Entries) Entries->Row(k, T, accountKey);
      if (!Kept) return;
      const TParsedAccount* A = T->Account();
      Kept->Rows.push_back({A, T->Date(), T->Amount(), T->Reference(), T->SplitParent()});
      if (A == Last) return;
      Last = A;
      if (std::none_of(Kept->Accounts.cbegin(), Kept->Accounts.cend(), [A](const auto& a) { return a.A == A; }))
        Kept->Accounts.push_back({A, accountKey, SourceAccountLabel(A)});
    }
  } walk;
  if (withHistory) walk.Entries.emplace(all.size());
  if (keep && !deterministic) {
    walk.Kept = plan.get();
    plan->Rows.reserve(static_cast<size_t>(all.size()));
  }
  plan->References = PlanReferences(all, repair, deterministic, &walk);
  if (withHistory) plan->Entries = walk.Entries->Finish(all, plan->References, &plan->Keys);
  if (keep && !deterministic) {
    plan->Content.reserve(plan->References.ByContent.size());
    for (const qsizetype k : plan->References.ByContent) {
      const TParsedTransaction* T = all[k];
      plan->Content.push_back({T->Payee(), T->Memo(), T->CheckNum()});
    }
  }
  FPlan = std::move(plan);
  return *FPlan;
}

std::vector<int> TConverterSession::PlanPlaces(const TPlan& plan) const {
  std::vector<int> place(static_cast<size_t>(transactions.size()));
  if (plan.All.constData() == transactions.constData()) {
    for (size_t i = 0; i < place.size(); ++i) place[i] = static_cast<int>(i);
    return place;
  }
  // Rows are numbered 1..n in load order by the last rebuild; rows loaded
  // since (not numbered yet) are found by a search.
  QHash<const TParsedTransaction*, int> rest;
  for (qsizetype k = 0; k < plan.All.size(); ++k) {
    const TParsedTransaction* T = plan.All[k];
    if (T->Row() != k + 1) rest.insert(T, static_cast<int>(k));
  }
  for (qsizetype i = 0; i < transactions.size(); ++i) {
    const TParsedTransaction* T = transactions[i];
    const qsizetype k = T->Row() - 1;
    place[static_cast<size_t>(i)] =
        k >= 0 && k < plan.All.size() && plan.All[k] == T ? static_cast<int>(k) : rest.value(T, -1);
  }
  return place;
}

void TConverterSession::SortWrittenRows() const {
  if (FWrittenSorted) return;
  // Stable: of a row written twice, the later file comes last, and is the
  // one kept.
  std::stable_sort(FWrittenRows.begin(), FWrittenRows.end(),
                   [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  size_t kept = 0;
  for (size_t i = 0; i < FWrittenRows.size(); ++i) {
    if (i + 1 < FWrittenRows.size() && FWrittenRows[i + 1].first == FWrittenRows[i].first) continue;
    FWrittenRows[kept++] = FWrittenRows[i];
  }
  FWrittenRows.resize(kept);
  FWrittenSorted = true;
}

const QString* TConverterSession::WrittenInto(const TParsedTransaction* T) const {
  SortWrittenRows();
  auto it = std::upper_bound(FWrittenRows.cbegin(), FWrittenRows.cend(), T,
                             [](const TParsedTransaction* t, const auto& w) { return std::less<>()(t, w.first); });
  if (it == FWrittenRows.cbegin() || (--it)->first != T) return nullptr;
  return &FWrittenFiles[it->second];
}

std::vector<int> TConverterSession::RowsToWrite(int* outsideDates) const {
  const qint64 since = Settings.Since > 0 ? DayOf(Settings.Since) : std::numeric_limits<qint64>::min();
  const qint64 until = Settings.Until > 0 ? DayOf(Settings.Until) : std::numeric_limits<qint64>::max();
  std::vector<int> rows;
  rows.reserve(FChecked.size());
  int outside = 0;
  // Without limits no row's date needs looking at.
  const bool limited = Settings.Since > 0 || Settings.Until > 0;
  const size_t n = std::min(FChecked.size(), static_cast<size_t>(transactions.size()));
  if (!limited) {
    for (size_t i = 0; i < n; ++i)
      if (FChecked[i]) rows.push_back(static_cast<int>(i));
    if (outsideDates) *outsideDates = 0;
    return rows;
  }
  for (qsizetype i = 0; i < transactions.size(); ++i) {
    if (!IsChecked(static_cast<int>(i))) continue;
    const qint64 day = DayOf(transactions[i]->Date());
    if (day < since || day > until) {
      ++outside;
      continue;
    }
    rows.push_back(static_cast<int>(i));
  }
  if (outsideDates) *outsideDates = outside;
  return rows;
}

TConverterSession::TConvertedBefore TConverterSession::ConvertedBefore() {
  TConvertedBefore result;
  const std::vector<int> rows = RowsToWrite();
  if (rows.empty()) return result;
  std::vector<TConversionHistory::TMatch> matches;
  std::vector<int> place;
  if (FHistory) {
    ApplyWriterSettings();
    const TDecimalSeparatorGuard dot(u'.');
    TPlan& plan = CurrentPlan(true);
    if (plan.Keys.empty()) plan.Keys = TConversionHistory::KeysOf(plan.Entries);
    matches = FHistory->Lookup(plan.Entries, &plan.Keys);
    place = PlanPlaces(plan);
  }
  for (int r : rows) {
    const TParsedTransaction* T = transactions[r];
    const int k = place.empty() ? -1 : place[static_cast<size_t>(r)];
    if (k >= 0 && matches[static_cast<size_t>(k)].Found) {
      ++result.Count;
      if (result.Example.isEmpty()) result.Example = matches[static_cast<size_t>(k)].OutputFile;
    } else if (const QString* file = WrittenInto(T)) {
      ++result.Count;
      if (result.Example.isEmpty()) result.Example = *file;
    }
  }
  return result;
}

bool TConverterSession::Convert(const QString& aFileName, TMessage* error) {
  FReport = {};
  ApplyWriterSettings();
  // Numbers in the file always use a dot, whatever the user's locale.
  const TDecimalSeparatorGuard dot(u'.');

  const std::vector<int> rows = RowsToWrite(&FReport.OutsideDates);
  if (rows.empty() && FReport.OutsideDates > 0) {
    FReport.NothingInDates = true;
    // A file without the transactions asked for would be imported as if
    // it were the statement.
    if (error)
      *error = QStringLiteral("No checked transaction lies within the dates asked for (%1 outside them); "
                              "nothing was written.")
                   .arg(FReport.OutsideDates);
    return false;
  }
  // Every row, the usual case, is the session's own list, shared.
  QList<TParsedTransaction*> list;
  if (rows.size() == static_cast<size_t>(transactions.size())) {
    list = transactions;
  } else {
    list.resize(static_cast<qsizetype>(rows.size()));
    TParsedTransaction** to = list.data();
    for (int r : rows) *to++ = transactions[r];
  }

  // The check before writing only reads the rows, their accounts and the
  // settings, and so does the planning below: a large statement is checked
  // on a thread beside it. (The writer's own references clean a row's
  // check number as they are planned, so with them it waits its turn.)
  constexpr qsizetype kCheckBesideRows = 8192;
  TMessages issues;
  struct TJoined {
    std::thread Thread;
    ~TJoined() {
      if (Thread.joinable()) Thread.join();
    }
  } checking;
  // One file of every row to write, the usual case, takes its rows by
  // statement group as the document will: they are grouped beside the
  // planning as well, which reads only the rows and their accounts too.
  const bool onePart = !Settings.SplitAccounts && Settings.MaxSize <= 0;
  std::optional<TGroupsAhead> groupsAhead;
  TJoined grouping;
  if (list.size() >= kCheckBesideRows && !Settings.DeterministicReference) {
    // What the writer derives from its settings is worked out here, before
    // both threads ask for it.
    TOFXWriter::PrepareForThreads();
    try {
      checking.Thread = std::thread([&issues, &list, this] { issues = PreWriteCheck(list, Settings); });
    } catch (const std::system_error&) {
      // checked in turn below
    }
    if (onePart) {
      groupsAhead.emplace();
      try {
        grouping.Thread = std::thread([&groupsAhead, &rows, this] {
          // The rows the document will be narrowed to, as ForPart marks them.
          std::vector<bool> mask(static_cast<size_t>(transactions.size()), false);
          for (int r : rows) mask[static_cast<size_t>(r)] = true;
          groupsAhead->Groups = DocumentGroups(&mask, &groupsAhead->Splits);
        });
      } catch (const std::system_error&) {
        groupsAhead.reset();  // grouped as the document is written
      }
    }
  }

  // Taken before the repaired references go into the rows: the history
  // knows a transaction by the statement's own reference.
  const QDateTime now = QDateTime::currentDateTime();
  std::unique_ptr<TConversionHistory::TPendingRecord> ahead;
  QString aheadName;  // the file the rows recorded ahead belong to
  // One file of every row of a large statement in which every row has a
  // reference of its own, the usual case: the history begins recording
  // the rows by their references at once, beside the planning, and the
  // plan keeps nothing for it. Should the plan find a reference repeated
  // within an account, whose rows it then knows by their content, what
  // was begun is dropped and the rows are recorded as the plan says.
  bool recordedAhead = false;
  if (FHistory && FHistory->IsWritable() && onePart && !FPlan && !Settings.DeterministicReference &&
      list.size() >= kCheckBesideRows && rows.size() == static_cast<size_t>(transactions.size())) {
    std::vector<TConversionHistory::TKey> early = ReferenceKeysOf(transactions);
    if (!early.empty()) {
      aheadName = OutputSplitter::PartFileName(aFileName, QString(), 1, 1);
      ahead = FHistory->RecordAhead(std::move(early), aheadName, now);
      recordedAhead = true;
    }
  }
  // References are planned once over every loaded row, in load order,
  // whatever is left out: a row's reference must not change with the rows
  // written beside it, or a new transaction could be written with the
  // reference an earlier file gave another one. The plan of the lookup
  // before is this one unless something changed since.
  TPlan* planned = &CurrentPlan(false, !recordedAhead);
  if (recordedAhead && planned->References.AnyKnownByContent()) {
    ahead.reset();
    aheadName.clear();
    recordedAhead = false;
    FPlan.reset();
    planned = &CurrentPlan(false);
  }
  TPlan& current = *planned;
  bool spent = false;  // the plan gave its entries away
  const QList<TParsedTransaction*> all = current.All;
  const TReferencePlan& plan = current.References;
  // Every row, in load order: the plan's own list is the one wanted.
  const bool everyRow = rows.size() == static_cast<size_t>(all.size()) && all.constData() == transactions.constData();
  // The rows' places in the plan, wanted only when the history takes some
  // rows or several files: one file of every row in load order takes the
  // plan's own list as it is.
  std::vector<int> place;
  if (FHistory && !(everyRow && onePart)) place = PlanPlaces(current);
  FReport.Repairs = plan.Repairs;
  std::vector<TConversionHistory::TKey> keys;
  if (FHistory && !recordedAhead) {
    if (onePart) {
      // One file takes every row: its rows go into the history while the
      // file is built and written, and stay there once it is on disk. Keys
      // a lookup made already are handed over; else the history's thread
      // makes them.
      aheadName = OutputSplitter::PartFileName(aFileName, QString(), 1, 1);
      if (everyRow && !current.Keys.empty() && current.Rows.empty()) {
        // A plan made for this conversion alone: its entries are freed
        // beside the recording.
        spent = true;
        ahead = FHistory->RecordAhead(std::move(current.Keys), std::move(current.Entries), aheadName, now);
      } else if (everyRow && !current.Keys.empty()) {
        ahead = FHistory->RecordAhead(current.Keys, aheadName, now);
      } else if (everyRow) {
        spent = true;
        ahead = FHistory->RecordAhead(std::move(current.Entries), aheadName, now);
      } else if (!current.Keys.empty()) {
        std::vector<TConversionHistory::TKey> written;
        written.reserve(rows.size());
        for (int r : rows) written.push_back(current.Keys[static_cast<size_t>(place[static_cast<size_t>(r)])]);
        ahead = FHistory->RecordAhead(std::move(written), aheadName, now);
      } else {
        std::vector<TConversionHistory::TEntry> written;
        written.reserve(rows.size());
        for (int r : rows)
          written.push_back(std::move(current.Entries[static_cast<size_t>(place[static_cast<size_t>(r)])]));
        spent = true;
        ahead = FHistory->RecordAhead(std::move(written), aheadName, now);
      }
    } else {
      // Only the keys are kept, once for every part.
      if (current.Keys.empty()) current.Keys = TConversionHistory::KeysOf(current.Entries);
      keys = current.Keys;
    }
  }
  if (checking.Thread.joinable())
    checking.Thread.join();
  else
    issues = PreWriteCheck(list, Settings);
  FReport.Issues = std::move(issues);

  if (grouping.Thread.joinable()) grouping.Thread.join();
  const TReferenceScope references(all, plan);
  const std::vector<TPart> parts = PlanParts(aFileName, rows);
  if (groupsAhead && parts.size() == 1) FGroupsAhead = &*groupsAhead;
  bool ok = true;
  size_t failed = parts.size();  // the part that could not be written
  for (const TPart& part : parts) {
    if (!WritePart(part, error)) {
      ok = false;
      failed = static_cast<size_t>(&part - parts.data());
      break;
    }
    FReport.Files << part.FileName;
    FReport.Written += static_cast<int>(part.Rows.size());
    FWrittenRows.reserve(FWrittenRows.size() + part.Rows.size());
    for (int r : part.Rows) FWrittenRows.push_back({transactions[r], static_cast<int>(FWrittenFiles.size())});
    FWrittenFiles << part.FileName;
    FWrittenSorted = FWrittenSorted && part.Rows.empty();
    // A window converting again and again keeps one entry per row.
    if (FWrittenRows.size() > 2 * static_cast<size_t>(transactions.size())) SortWrittenRows();
    // Only what is on disk is history.
    if (ahead) {
      // The one file is the one named ahead (PlanParts names a single part
      // so); were it ever another, its rows would only go unremembered.
      if (parts.size() == 1 && part.FileName == aheadName)
        ahead->Keep();
      ahead.reset();
    } else if (FHistory) {
      std::vector<TConversionHistory::TKey> written;
      written.reserve(part.Rows.size());
      for (int r : part.Rows) written.push_back(keys[static_cast<size_t>(place[static_cast<size_t>(r)])]);
      FHistory->Record(written, part.FileName, now);
    }
  }
  FGroupsAhead = nullptr;
  // The parts after a failed one are still made, as they were before any
  // was written when every part was made up front: the rows they change
  // (cleaned check numbers, dated split parts) end up the same either way.
  for (size_t k = failed + 1; k < parts.size(); ++k)
    if (!parts[k].Made) BuildPart(parts[k].Rows);
  // A file that did not get to the disk takes its rows back out.
  ahead.reset();
  if (ok && FHistory && RememberAccounts) RememberAccountSettings(list);
  FReport.Warnings += TakeWarnings();
  // A plan no later call can use goes now rather than with the next one.
  if (FPlan && (spent || FPlan->Rows.empty())) FPlan.reset();
  return ok;
}

void TConverterSession::ForPart(const std::vector<int>& rows, const std::function<void()>& work) {
  std::vector<bool> mask(static_cast<size_t>(transactions.size()), false);
  for (int r : rows) mask[static_cast<size_t>(r)] = true;
  FWriteMask = &mask;
  std::optional<TDateRangeScope> range;
  if (Settings.Since > 0 || Settings.Until > 0 || Settings.MaxSize > 0) range.emplace(transactions, rows);
  work();
  range.reset();
  FWriteMask = nullptr;
}

QByteArray TConverterSession::BuildPart(const std::vector<int>& rows) {
  QByteArray bytes;
  ForPart(rows, [&] { bytes = BuildDocumentBytes(); });
  return bytes;
}

bool TConverterSession::WritePart(const TPart& part, TMessage* error) {
  if (part.Made) return TextFile::WriteAtomically(part.FileName, part.Bytes, error);
  bool ok = false;
  ForPart(part.Rows, [&] { ok = WriteDocument(part.FileName, error); });
  return ok;
}

std::vector<TConverterSession::TPart> TConverterSession::PlanParts(const QString& aFileName,
                                                                   const std::vector<int>& rows) {
  // Groups of rows that go to separate files: one per source account, or
  // all of them.
  struct TGroup {
    QString Label;
    std::vector<int> Rows;
  };
  std::vector<TGroup> groups;
  if (Settings.SplitAccounts) {
    QHash<QString, size_t> byKey;
    QHash<QString, int> labels;
    for (int r : rows) {
      const TParsedAccount* A = transactions[r]->Account();
      const QString key = SourceAccountKey(A);
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        // Two accounts whose numbers read alike in a file name still get
        // a file each.
        QString label = OutputSplitter::SafeNamePart(SourceAccountLabel(A));
        if (label.isEmpty()) label = QStringLiteral("account");
        const int seen = labels[label.toLower()]++;
        if (seen > 0) label += u'_' + QString::number(seen + 1);
        it = byKey.insert(key, groups.size());
        groups.push_back({label, {}});
      }
      groups[*it].Rows.push_back(r);
    }
  }
  if (groups.empty()) groups.push_back({QString(), rows});

  std::vector<TPart> parts;
  QSet<QString> used;
  for (const TGroup& group : groups) {
    std::vector<std::vector<int>> pieces{group.Rows};
    const qint64 max = Settings.MaxSize;
    // Without a size to keep to, a part is made as it is written.
    std::vector<QByteArray> built;
    if (max > 0) built.push_back(BuildPart(group.Rows));
    if (max > 0 && built.front().size() > max && group.Rows.size() > 1) {
      // Each record's size and each account's frame, measured as written.
      const qint64 base = BuildPart({}).size();
      std::vector<OutputSplitter::TSizedRow> sized;
      std::vector<qint64> overhead;
      QHash<const TParsedAccount*, int> accountIndex;
      QStringList lines;
      QByteArray bytes;
      for (int r : group.Rows) {
        TParsedTransaction* T = transactions[r];
        lines.clear();
        bytes.clear();
        TOFXParser::AddTransaction(lines, T);
        AppendEncodedLines(bytes, lines);
        int a = accountIndex.value(T->Account(), -1);
        if (a < 0) {
          a = static_cast<int>(overhead.size());
          accountIndex.insert(T->Account(), a);
          overhead.push_back(std::max<qint64>(0, BuildPart({r}).size() - base - bytes.size()));
        }
        sized.push_back({DayOf(T->Date()), a, bytes.size()});
      }
      // The measure is exact but for what varies between runs (generated
      // references, the server time); a part that still comes out too large
      // makes every part a little smaller.
      qint64 limit = max;
      for (int attempt = 0; attempt < 8; ++attempt) {
        pieces.clear();
        built.clear();
        qint64 worst = 0;
        for (const std::vector<int>& cut : OutputSplitter::SplitBySize(sized, base, overhead, limit)) {
          std::vector<int> pieceRows;
          pieceRows.reserve(cut.size());
          for (int k : cut) pieceRows.push_back(group.Rows[static_cast<size_t>(k)]);
          std::sort(pieceRows.begin(), pieceRows.end());
          built.push_back(BuildPart(pieceRows));
          if (pieceRows.size() > 1) worst = std::max(worst, built.back().size() - max);
          pieces.push_back(std::move(pieceRows));
        }
        if (worst <= 0) break;
        limit -= worst + limit / 100;
      }
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      // Account 1234's second part and account 1234-2 would both be
      // out-1234-2.qbo: a run never writes one file twice, or the second
      // write would take the first one's transactions with it.
      const QString name = OutputSplitter::UniqueName(
          OutputSplitter::PartFileName(aFileName, group.Label, static_cast<int>(k + 1),
                                       static_cast<int>(pieces.size())),
          used);
      if (max > 0 && built[k].size() > max)
        FReport.Warnings << TMessage(TText::WritePartTooLarge, {QDir::toNativeSeparators(name),
                                                                QString::number(built[k].size()), QString::number(max)});
      if (max > 0)
        parts.push_back({std::move(pieces[k]), name, std::move(built[k]), true});
      else
        parts.push_back({std::move(pieces[k]), name, QByteArray(), false});
    }
  }
  return parts;
}

int TConverterSession::MarkConvertedRows() {
  FConverted.clear();
  FConvertedByRow = true;
  FConvertedCount = 0;
  FMarks.clear();
  if (!FHistory || !MarkConverted || transactions.isEmpty()) return 0;
  // The history knows accounts as the output names them, so the writer's
  // settings decide which account a row belongs to.
  ApplyWriterSettings();
  const TDecimalSeparatorGuard dot(u'.');
  TPlan& plan = CurrentPlan(true);
  if (plan.Keys.empty()) plan.Keys = TConversionHistory::KeysOf(plan.Entries);
  const std::vector<TConversionHistory::TMatch> matches = FHistory->Lookup(plan.Entries, &plan.Keys);
  const std::vector<int> place = PlanPlaces(plan);
  // The matches of one earlier file share its name's text, which tells
  // them apart from another file's at a glance.
  QHash<const QChar*, int> markOf;
  for (qsizetype i = 0; i < transactions.size(); ++i) {
    const int k = place[static_cast<size_t>(i)];
    if (k < 0) continue;
    const TConversionHistory::TMatch& m = matches[static_cast<size_t>(k)];
    if (!m.Found) continue;
    const auto it = markOf.constFind(m.OutputFile.constData());
    int mark;
    if (it != markOf.cend() && FMarks[static_cast<size_t>(*it)].OutputFile == m.OutputFile &&
        FMarks[static_cast<size_t>(*it)].When == m.When) {
      mark = *it;
    } else {
      mark = static_cast<int>(FMarks.size());
      FMarks.push_back({m.OutputFile, m.When});
      markOf.insert(m.OutputFile.constData(), mark);
    }
    const TParsedTransaction* T = transactions[i];
    const qsizetype r = T->Row() - 1;
    if (FConvertedByRow && FConverted.empty()) FConverted.assign(static_cast<size_t>(transactions.size()), {});
    if (FConvertedByRow && r >= 0 && r < transactions.size() && !FConverted[static_cast<size_t>(r)].first) {
      FConverted[static_cast<size_t>(r)] = {T, mark};
    } else {
      if (FConvertedByRow) {
        FConvertedByRow = false;
        std::erase_if(FConverted, [](const auto& c) { return c.first == nullptr; });
      }
      FConverted.push_back({T, mark});
    }
    ++FConvertedCount;
    if (Settings.SkipConverted) FChecked[static_cast<size_t>(i)] = false;
  }
  if (!FConvertedByRow)
    std::sort(FConverted.begin(), FConverted.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  return FConvertedCount;
}

const TConverterSession::TConvertedMark* TConverterSession::ConvertedMark(const TParsedTransaction* T) const {
  if (FConvertedByRow) {
    const qsizetype r = T ? T->Row() - 1 : -1;
    if (r < 0 || static_cast<size_t>(r) >= FConverted.size() || FConverted[static_cast<size_t>(r)].first != T)
      return nullptr;
    return &FMarks[static_cast<size_t>(FConverted[static_cast<size_t>(r)].second)];
  }
  const auto it = std::lower_bound(FConverted.cbegin(), FConverted.cend(), T,
                                   [](const auto& c, const TParsedTransaction* t) { return std::less<>()(c.first, t); });
  return it == FConverted.cend() || it->first != T ? nullptr : &FMarks[static_cast<size_t>(it->second)];
}

TMessages TConverterSession::TakeWarnings() {
  TMessages warnings = std::exchange(FWarnings, {});
  if (FHistory) warnings += FHistory->TakeWarnings();
  return warnings;
}

bool TConverterSession::ApplyAccountMemory(TMessages* changes) {
  if (!FHistory) return false;
  // A statement's rows share a handful of accounts: each is keyed once, in
  // the order the rows first name them. Rows as the rebuild left them were
  // walked for this already, for the window's date limits as well.
  std::vector<const TParsedAccount*> walked;
  const TBuiltRows* built = BuiltRows();
  if (!built) walked = AccountsInOrder(transactions);
  const std::vector<const TParsedAccount*>& accounts = built ? built->Accounts : walked;
  QSet<QString> asked;
  for (const TParsedAccount* A : accounts) {
    const QString key = SourceAccountKey(A);
    if (asked.contains(key)) continue;
    asked.insert(key);
    const std::optional<TConversionHistory::TAccountMemory> m = FHistory->Recall(key);
    if (!m) continue;
    // The box's name as the user reads it; INTU.BID is the same in every language.
    const struct {
      TText Name;
      QString* Value;
      const QString& Remembered;
    } fields[] = {
        {TText::None, &Settings.INTUBID, m->INTUBID},
        {TText::FieldAccountType, &Settings.DefaultAccountType, m->AccountType},
        {TText::FieldAccountNumber, &Settings.DefaultAccountNumber, m->AccountNumber},
        {TText::FieldBankId, &Settings.DefaultBankID, m->BankID},
        {TText::FieldBranchId, &Settings.BranchNumber, m->BranchID},
        {TText::FieldCurrency, &Settings.DefaultCurrency, m->Currency},
    };
    for (const auto& f : fields) {
      if (*f.Value == f.Remembered) continue;
      if (changes)
        *changes << TMessage(TText::RememberedChange,
                             {f.Name == TText::None ? TMessage(QStringLiteral("INTU.BID")) : TMessage(f.Name),
                              *f.Value, f.Remembered, SourceAccountLabelMessage(A)});
      *f.Value = f.Remembered;
    }
    return true;
  }
  return false;
}

void TConverterSession::RememberAccountSettings(const QList<TParsedTransaction*>& rows) {
  if (!FHistory) return;
  const TConversionHistory::TAccountMemory m{Settings.INTUBID,       Settings.DefaultAccountType,
                                             Settings.DefaultAccountNumber, Settings.DefaultBankID,
                                             Settings.BranchNumber,  Settings.DefaultCurrency};
  QSet<QString> done;
  // Each account is keyed once.
  QSet<const TParsedAccount*> seen;
  const TParsedAccount* last = nullptr;
  for (const TParsedTransaction* T : rows) {
    if ((T->Account() == last && !seen.isEmpty()) || seen.contains(T->Account())) continue;
    last = T->Account();
    seen.insert(last);
    const QString key = SourceAccountKey(T->Account());
    if (done.contains(key)) continue;
    done.insert(key);
    FHistory->Remember(key, m);
  }
}


void TConverterSession::ReadSettings(TStorage& storage) {
  TSessionSettings& s = Settings;
  s.LoadPath = storage.ReadString(QStringLiteral("loadpath"), s.LoadPath);
  s.SavePath = storage.ReadString(QStringLiteral("savepath"), s.SavePath);
  storage.ReadStringList(QStringLiteral("payeemapping"), s.PayeeMapping);
  s.NoBodyDetection = storage.ReadBoolean(QStringLiteral("nobodydetection"), s.NoBodyDetection);
  s.CreditCardSwitch = storage.ReadInteger(QStringLiteral("creditcardswitch"), s.CreditCardSwitch);
  s.InputDateFormat = storage.ReadString(QStringLiteral("inputdateformat"), s.InputDateFormat);

  // Fixed lists take the stored text only when it is one of their items.
  const QString encoding = storage.ReadString(QStringLiteral("encoding"), s.Encoding);
  s.Encoding = OutputEncodings().contains(encoding) ? encoding : OutputEncodings().first();

  s.DefaultAccountType = storage.ReadString(QStringLiteral("DefaultAccountType"), s.DefaultAccountType);
  s.DefaultBankID = storage.ReadString(QStringLiteral("DefaultBankID"), s.DefaultBankID);
  s.DefaultAccountNumber = storage.ReadString(QStringLiteral("DefaultAccountNumber"), s.DefaultAccountNumber);
  s.BranchNumber = storage.ReadString(QStringLiteral("BranchNumber"), s.BranchNumber);
  s.PayeeMemoDuplicate = storage.ReadBoolean(QStringLiteral("payeememoduplicate"), s.PayeeMemoDuplicate);

  const QString currency = storage.ReadString(QStringLiteral("DefaultCurrency"), s.DefaultCurrency);
  const QStringList codes = TCurrencyList::CodeListText().split(u',');
  s.DefaultCurrency = codes.contains(currency) ? currency : codes.first();

  s.DeterministicReference =
      storage.ReadBoolean(QStringLiteral("deterministicreference"), s.DeterministicReference);
  s.INTUBID = storage.ReadString(QStringLiteral("INTUBID"), s.INTUBID);
  s.ReferenceRepair = storage.ReadBoolean(QStringLiteral("referencerepair"), s.ReferenceRepair);
  s.SkipConverted = storage.ReadBoolean(QStringLiteral("skipconverted"), s.SkipConverted);
  s.SplitAccounts = storage.ReadBoolean(QStringLiteral("splitaccounts"), s.SplitAccounts);
  s.MaxSize = std::max(0, storage.ReadInteger(QStringLiteral("maxsize"), static_cast<int>(s.MaxSize)));
  s.OpenAfterSave = storage.ReadBoolean(QStringLiteral("OpenAfterSave"), false);

  s.Placement.Top = storage.ReadInteger(QStringLiteral("formtop"), s.Placement.Top);
  s.Placement.Left = storage.ReadInteger(QStringLiteral("formleft"), s.Placement.Left);
  s.Placement.Width = storage.ReadInteger(QStringLiteral("formwidth"), s.Placement.Width);
  s.Placement.Height = storage.ReadInteger(QStringLiteral("formheight"), s.Placement.Height);
  s.Placement.Maximized = storage.ReadBoolean(QStringLiteral("Maximized"), s.Placement.Maximized);
}

void TConverterSession::WriteSettings(TStorage& storage) const {
  const TSessionSettings& s = Settings;
  storage.WriteString(QStringLiteral("inputdateformat"), s.InputDateFormat);
  if (!s.LoadPath.isEmpty()) storage.WriteString(QStringLiteral("loadpath"), s.LoadPath);
  if (!s.SavePath.isEmpty()) storage.WriteString(QStringLiteral("savepath"), s.SavePath);
  storage.WriteBoolean(QStringLiteral("OpenAfterSave"), s.OpenAfterSave);
  storage.WriteBoolean(QStringLiteral("deterministicreference"), s.DeterministicReference);
  storage.WriteString(QStringLiteral("DefaultCurrency"), s.DefaultCurrency);
  storage.WriteString(QStringLiteral("DefaultBankID"), s.DefaultBankID);
  storage.WriteString(QStringLiteral("DefaultAccountNumber"), s.DefaultAccountNumber);
  if (s.WindowKeys) {
    storage.WriteStringList(QStringLiteral("BankIDList"), s.BankIDList);
    storage.WriteStringList(QStringLiteral("AccountNumberList"), s.AccountNumberList);
  }
  storage.WriteBoolean(QStringLiteral("payeememoduplicate"), s.PayeeMemoDuplicate);
  storage.WriteString(QStringLiteral("DefaultAccountType"), s.DefaultAccountType);
  storage.WriteString(QStringLiteral("BranchNumber"), s.BranchNumber);
  storage.WriteString(QStringLiteral("encoding"), s.Encoding);
  storage.WriteString(QStringLiteral("INTUBID"), s.INTUBID);
  if (s.WindowKeys) {
    storage.WriteStringList(QStringLiteral("INTUBIDList"), s.INTUBIDList);
    storage.WriteString(QStringLiteral("inputdateformat"), s.InputDateFormat);
    storage.WriteInteger(QStringLiteral("formtop"), s.Placement.Top);
    storage.WriteInteger(QStringLiteral("formleft"), s.Placement.Left);
    storage.WriteInteger(QStringLiteral("formwidth"), s.Placement.Width);
    storage.WriteInteger(QStringLiteral("formheight"), s.Placement.Height);
    storage.WriteBoolean(QStringLiteral("Maximized"), s.Placement.Maximized);
    storage.WriteBoolean(QStringLiteral("referencerepair"), s.ReferenceRepair);
    storage.WriteBoolean(QStringLiteral("skipconverted"), s.SkipConverted);
    storage.WriteBoolean(QStringLiteral("splitaccounts"), s.SplitAccounts);
    storage.WriteInteger(QStringLiteral("maxsize"), static_cast<int>(s.MaxSize));
    // Mapping profiles steer an import this edition does not offer, so
    // none is ever selected.
    storage.DeleteValue(QStringLiteral("CurrentProfile"));
  }
  storage.WriteBoolean(QStringLiteral("nobodydetection"), s.NoBodyDetection);
  storage.WriteInteger(QStringLiteral("creditcardswitch"), s.CreditCardSwitch);
  storage.WriteStringList(QStringLiteral("payeemapping"), s.PayeeMapping);
}
