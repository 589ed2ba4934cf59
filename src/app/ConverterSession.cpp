#include "ConverterSession.h"

#include <QCollator>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <QSet>

#include "readers/OFXParser.h"
#include "readers/ReaderDispatch.h"
#include "recognize/DateHelper.h"
#include "recognize/ParserCommons.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/Settings.h"
#include "support/TextFile.h"
#include "writers/ParsedTransactionView.h"
#include "model/currencies.h"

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

}  // namespace

QStringList OutputEncodings() {
  return {QStringLiteral("Western"), QStringLiteral("Unicode"), QStringLiteral("Hebrew"),
          QStringLiteral("Japanese")};
}

QStringList OutputAccountTypes() {
  return {QStringLiteral("CHECKING"), QStringLiteral("SAVINGS"), QStringLiteral("CREDIT CARD"),
          QStringLiteral("CREDITLINE"), QStringLiteral("INVESTMENT")};
}

TConverterSession::TConverterSession() = default;

TConverterSession::~TConverterSession() { ClearListView(); }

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
  return ext == u"QBO" || ext == u"QIF" || ext == u"OFX" || ext == u"QFX";
}

TConverterSession::TLoadResult TConverterSession::LoadFileIfSupported(const QString& fileName) {
  TLoadResult result;
  const QFileInfo info(fileName);
  if (!info.exists()) {
    result.Status = TLoadStatus::Missing;
    result.Error = QStringLiteral("No such file");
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

TConverterSession::TLoadResult TConverterSession::LoadFile(const QString& aFileName) {
  TLoadResult result;
  QString text;
  switch (TextFile::ReadText(aFileName, text, &result.Error)) {
    case TextFile::TReadResult::Missing:
      result.Status = TLoadStatus::Missing;
      return result;
    case TextFile::TReadResult::Unreadable:
      result.Status = TLoadStatus::Unreadable;
      return result;
    case TextFile::TReadResult::Ok:
      break;
  }
  // The readers walk this same text, so keeping it costs no copy.
  FRawText = KeepRawText ? text : QString();

  const int before = static_cast<int>(transactions.size());
  TextFile::TLineSource lines(text);
  ParseTransactionLines(
      lines, aFileName, QString(), QString(), [this] { ChangeDateFormat(); }, TImportMemorizedItemCallback(),
      TImportCategoryItemCallback(), [this](TParsedTransaction* T) { AddTransactionCallback(T); },
      [this](int mode, int progress) { return LoadingProgress(mode, progress); });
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

void TConverterSession::AddTransactionCallback(TParsedTransaction* T) {
  if (T) transactions.append(T);
}

bool TConverterSession::LoadingProgress(int mode, int progress) {
  return !OnProgress || OnProgress(mode, progress);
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
  for (qsizetype i = 0; i < transactions.size(); ++i) transactions[i]->SetRow(static_cast<int>(i + 1));
  RepopulateItems();
}

void TConverterSession::RepopulateItems() {
  for (TParsedTransaction* T : std::as_const(transactions))
    T->SetMappedPayee(ApplyPayeeMapping(T->Payee(), Settings.PayeeMapping));
}

void TConverterSession::ClearListView() {
  const QList<TParsedTransaction*> doomed = std::exchange(transactions, {});
  FChecked.clear();
  FNumbered = 0;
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
}

void TConverterSession::ChangeAmountSign() {
  for (TParsedTransaction* T : std::as_const(transactions)) {
    const double in = T->AmountIn();
    T->SetAmountIn(T->AmountOut());
    T->SetAmountOut(in);
    for (TParsedTransaction* P : T->Split())
      if (P) P->SetSplitAmount(-P->SplitAmount());
  }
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

void TConverterSession::PrepareOFXAccountType(QStringList& OFXLines, std::initializer_list<uint8_t> ATypes) const {
  PrepareOFXAccountType(OFXLines, ATypes, {});
}

void TConverterSession::PrepareOFXAccountType(QStringList& OFXLines, std::initializer_list<uint8_t> ATypes,
                                              const TLinesSink& sink) const {
  const uint8_t defaultKind = TParsedAccount::GetAccountType(Settings.DefaultAccountType);
  const bool investment = Contains(ATypes, AccountKind::Investment);
  bool first = true;
  bool open = false;
  TParsedAccount* current = nullptr;
  for (qsizetype i = 0; i < transactions.size(); ++i) {
    if (!IsChecked(static_cast<int>(i))) continue;
    TParsedTransaction* T = transactions[i];
    TParsedAccount* A = T->Account();
    // A transaction always belongs to an account once a reader delivered it;
    // one without would have nowhere to be written.
    if (!A) continue;
    uint8_t k = A->AccountType();
    if (k == AccountKind::Unknown) k = defaultKind;
    // Rows whose kind is still unknown (an account type text the grouping
    // does not recognise, such as MONEYMRKT) go with the banking group: the
    // writer already writes that text as their account type.
    if (k == AccountKind::Unknown && Contains(ATypes, AccountKind::Bank)) k = AccountKind::Bank;
    if (!Contains(ATypes, k)) continue;
    if (first) {
      TOFXParser::AddAccountTypeHeader(OFXLines, A);
      first = false;
    }
    if (A != current) {
      if (open) TOFXParser::AddAccountFooter(OFXLines, current);
      current = A;
      TOFXParser::AddAccountHeader(OFXLines, A);
      open = true;
    }
    TOFXParser::AddTransaction(OFXLines, T);
    if (sink) sink(OFXLines);
  }
  if (open) TOFXParser::AddAccountFooter(OFXLines, current);
  if (!first) {
    TOFXParser::AddAccountTypeFooter(OFXLines, current);
    if (investment) TOFXParser::OFXSecurities(OFXLines, {});
  }
}

QStringList TConverterSession::BuildOFXDocument() const {
  QStringList lines;
  BuildOFXDocument(lines, {});
  return lines;
}

void TConverterSession::BuildOFXDocument(QStringList& lines, const TLinesSink& sink) const {
  TOFXParser::AddOFXHeader(lines, Settings.INTUBID);
  PrepareOFXAccountType(lines, kBankingKinds, sink);
  PrepareOFXAccountType(lines, kCreditCardKinds, sink);
  PrepareOFXAccountType(lines, kInvestmentKinds, sink);
  TOFXParser::AddOFXFooter(lines);
}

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

bool TConverterSession::SaveOFXFile(const QString& aFileName, QString* error) const {
  // The document is encoded while it is built, a few thousand lines at a
  // time: a large statement then never exists as lines, as one text and as
  // bytes all at once.
  constexpr qsizetype kLinesPerPiece = 4096;
  QByteArray bytes;
  if (Settings.Encoding == u"Unicode") bytes = Codecs::BomBytes(Codecs::TBom::Utf8);
  QStringList lines;
  BuildOFXDocument(lines, [&](QStringList& built) {
    if (built.size() < kLinesPerPiece) return;
    AppendEncodedLines(bytes, built);
    built.clear();
  });
  AppendEncodedLines(bytes, lines);
  return TextFile::WriteAtomically(aFileName, bytes, error);
}

bool TConverterSession::Convert(const QString& aFileName, QString* error) const {
  ApplyWriterSettings();
  // Numbers in the file always use a dot, whatever the user's locale.
  const TDecimalSeparatorGuard dot(u'.');
  return SaveOFXFile(aFileName, error);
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
    // Mapping profiles steer an import this edition does not offer, so
    // none is ever selected.
    storage.DeleteValue(QStringLiteral("CurrentProfile"));
  }
  storage.WriteBoolean(QStringLiteral("nobodydetection"), s.NoBodyDetection);
  storage.WriteInteger(QStringLiteral("creditcardswitch"), s.CreditCardSwitch);
  storage.WriteStringList(QStringLiteral("payeemapping"), s.PayeeMapping);
}
