#include "JsonReport.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>
#include <cstring>

#include "cli/LargeRunHeap.h"
#include "session/ConverterSession.h"
#include "cli/QuietRun.h"

namespace {

QString Tr(const char* text) { return QString::fromUtf8(text); }
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }


QJsonValue JsonDate(TDateTime d) {
  if (d == 0 || !std::isfinite(d)) return QJsonValue(QJsonValue::Null);
  return InspectDateText(d);
}

// A statement of years holds a few thousand different dates, and each
// text Qt makes asks the C library for the zone's offset at that moment;
// so each date's text is made once.
class TJsonDates {
 public:
  QJsonValue Value(TDateTime d) {
    if (d == 0 || !std::isfinite(d)) return QJsonValue(QJsonValue::Null);
    auto it = FTexts.constFind(d);
    if (it == FTexts.cend()) {
      // Times of day make dates without end; the table only bounds the work.
      if (FTexts.size() >= kMostKept) FTexts.clear();
      it = FTexts.insert(d, InspectDateText(d));
    }
    return *it;
  }

 private:
  static constexpr qsizetype kMostKept = 1 << 16;
  QHash<TDateTime, QString> FTexts;
};

QJsonValue JsonNumber(double v) {
  if (!std::isfinite(v)) return QJsonValue(QJsonValue::Null);
  return v;
}

QJsonObject AccountJson(const TParsedAccount* A, int index) {
  QJsonObject o;
  o[u"index"] = index;
  o[u"label"] = A->AccountLabel();
  o[u"AccountID"] = A->GetAccountID();
  o[u"SubAccountID"] = A->SubAccountID();
  o[u"BankID"] = A->BankID();
  o[u"BranchID"] = A->BranchID();
  o[u"AccountName"] = A->AccountName();
  o[u"AccountRawType"] = A->AccountRawType();
  o[u"AccountType"] = A->AccountType();
  o[u"Currency"] = A->Currency();
  o[u"RawBalance"] = A->RawBalance();
  o[u"Balance"] = JsonNumber(A->Balance());
  o[u"IntuBID"] = A->IntuBID();
  o[u"FinancialOrganization"] = A->FinancialOrganization();
  o[u"FinancialOrganizationID"] = A->FinancialOrganizationID();
  o[u"FileName"] = A->FileName();
  o[u"MinDate"] = JsonDate(A->MinDate());
  o[u"MaxDate"] = JsonDate(A->MaxDate());
  return o;
}

// The members of T's row in the order Qt writes them (by key), handed to a
// visitor: TRowValues gathers their values for Qt to write, TRowLayout lays
// the row out around the texts Qt made of them.
template <typename TVisitor>
void VisitTransaction(const TParsedTransaction* T, int account, TVisitor& v) {
  v.Text("Address", T->Address());
  v.Number("Amount", T->Amount());
  v.Number("AmountIn", T->AmountIn());
  v.Number("AmountOut", T->AmountOut());
  v.Number("Balance", T->Balance());
  v.Text("CheckNum", T->CheckNum());
  v.Text("Cleared", T->Cleared());
  v.Number("Commission", T->Commission());
  v.Date("Date", T->Date());
  v.Number("Fees", T->Fees());
  v.Date("InitiatedDate", T->InitiatedDate());
  v.Text("InvestmentAction", T->InvestmentAction());
  v.Text("MappedPayee", T->MappedPayee());
  v.Number("Markup", T->Markup());
  v.Text("Memo", T->Memo());
  v.Text("OptionBuyType", T->OptionBuyType());
  v.Text("OptionSellType", T->OptionSellType());
  v.Text("Payee", T->Payee());
  v.Number("Price", T->Price());
  v.Number("Quantity", T->Quantity());
  v.Text("RawCategory", T->RawCategory());
  v.Text("RawDate", T->RawDate());
  v.Text("Reference", T->Reference());
  v.Text("Reference2", T->Reference2());
  v.Integer("Row", T->Row());
  v.Text("SecurityID", T->SecurityID());
  v.Text("SecurityName", T->SecurityName());
  v.Text("SecurityType", T->SecurityType());
  v.Date("SettleDate", T->SettleDate());
  v.BeginArray("Split");
  if (T->SplitParent()) {
    for (const TParsedTransaction* P : T->Split()) {
      if (!P) continue;
      v.BeginObject();
      v.Text("Memo", P->Memo());
      v.Text("RawCategory", P->RawCategory());
      v.Number("SplitAmount", P->SplitAmount());
      v.EndObject();
    }
  }
  v.EndArray();
  v.Bool("SplitParent", T->SplitParent());
  v.Text("Ticker", T->Ticker());
  v.Date("TradeDate", T->TradeDate());
  v.Text("TransType", T->TransType());
  v.Integer("account", account);
}

// Gathers the values of rows, in the order they are visited.
class TRowValues {
 public:
  TRowValues(QJsonArray& values, TJsonDates& dates) : FValues(values), FDates(dates) {}
  void Text(const char*, const QString& value) {
    if (!value.isEmpty()) FValues.append(value);
  }
  void Number(const char*, double value) { FValues.append(JsonNumber(value)); }
  void Integer(const char*, int value) { FValues.append(value); }
  void Bool(const char*, bool value) { FValues.append(value); }
  // A row's dates are mostly one and the same: Qt writes such a date once
  // per row, and TRowLayout repeats its text.
  void Date(const char*, TDateTime value) {
    if (FHasDate && value == FLastDate) return;
    FValues.append(FDates.Value(value));
    FHasDate = true;
    FLastDate = value;
  }
  void BeginArray(const char*) {}
  void EndArray() {}
  void BeginObject() {}
  void EndObject() {}

 private:
  QJsonArray& FValues;
  TJsonDates& FDates;
  bool FHasDate = false;
  TDateTime FLastDate = 0;
};

// Writes a row as Qt writes an object at that depth of the report: four
// blanks per level, members as "key": value separated by a comma and a line
// break, an empty array as its brackets on two lines. The keys are plain
// ASCII names that need no escaping; every value is the text Qt wrote for
// it, except that an empty text, which has nothing to escape, is written as
// its two quotes without asking Qt (most texts of a row are empty).
class TRowLayout {
 public:
  TRowLayout(QByteArray& out, const QList<QByteArrayView>& values, qsizetype& next)
      : FOut(out), FValues(values), FNext(next) {}

  // The row itself, an element of the report's "transactions" array.
  void BeginRow() {
    FDepth = 2;
    FOut += "{\n";
    Open();
  }
  void EndRow() { Close('}'); }

  void Text(const char* key, const QString& value) {
    if (value.isEmpty())
      Key(key, "\"\"");
    else
      Member(key);
  }
  void Number(const char* key, double) { Member(key); }
  void Integer(const char* key, int) { Member(key); }
  void Bool(const char* key, bool) { Member(key); }
  void Date(const char* key, TDateTime value) {
    if (!FHasDate || value != FLastDate) {
      FHasDate = true;
      FLastDate = value;
      FLastDateText = FValues.at(FNext++);
    }
    Key(key, FLastDateText);
  }
  void BeginArray(const char* key) {
    Key(key, "[\n");
    Open();
  }
  void EndArray() { Close(']'); }
  void BeginObject() {
    Separate();
    Indent();
    FOut += "{\n";
    Open();
  }
  void EndObject() { Close('}'); }

 private:
  void Indent() { FOut.append(4 * FDepth, ' '); }
  void Separate() {
    if (!FFirst[FDepth]) FOut += ",\n";
    FFirst[FDepth] = false;
  }
  // The separator, the indentation, the key and then what follows it, put
  // together first: a row has some forty members.
  void Key(const char* key, QByteArrayView after = {}) {
    char text[128];
    qsizetype n = 0;
    if (!FFirst[FDepth]) {
      text[n++] = ',';
      text[n++] = '\n';
    }
    FFirst[FDepth] = false;
    const qsizetype keySize = qsizetype(std::strlen(key));
    const qsizetype indent = 4 * FDepth;
    if (indent + keySize + after.size() + 6 > qsizetype(sizeof text)) {
      FOut.append(text, n);
      Indent();
      FOut += '"';
      FOut += key;
      FOut += "\": ";
      FOut += after;
      return;
    }
    std::memset(text + n, ' ', size_t(indent));
    n += indent;
    text[n++] = '"';
    std::memcpy(text + n, key, size_t(keySize));
    n += keySize;
    std::memcpy(text + n, "\": ", 3);
    n += 3;
    if (!after.isEmpty()) std::memcpy(text + n, after.data(), size_t(after.size()));
    FOut.append(text, n + after.size());
  }
  void Member(const char* key) { Key(key, FValues.at(FNext++)); }
  void Open() {
    ++FDepth;
    FFirst[FDepth] = true;
  }
  void Close(char bracket) {
    if (!FFirst[FDepth]) FOut += '\n';
    --FDepth;
    Indent();
    FOut += bracket;
  }

  QByteArray& FOut;
  const QList<QByteArrayView>& FValues;
  qsizetype& FNext;
  int FDepth = 0;
  // Per level: nothing written in it yet. A row goes five levels deep.
  std::array<bool, 8> FFirst{};
  bool FHasDate = false;
  TDateTime FLastDate = 0;
  QByteArrayView FLastDateText;
};

// The texts Qt wrote for the elements of a flat array in compact form
// ("[" elements separated by "," "]"), in order. A text element runs from
// its quote to the next quote that no backslash escapes.
QList<QByteArrayView> ElementTexts(QByteArrayView json) {
  QList<QByteArrayView> texts;
  const qsizetype end = json.lastIndexOf(']');
  qsizetype i = 1;
  while (i < end) {
    qsizetype j = i;
    if (json[j] == '"') {
      ++j;
      while (j < end && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
      ++j;
    } else {
      while (j < end && json[j] != ',') ++j;
    }
    texts.append(json.sliced(i, j - i));
    i = j + 1;
  }
  return texts;
}

// The rows of the top-level "transactions" array, a batch at a time: Qt
// writes the values of the whole batch as one array, and each row is laid
// out around them as Qt lays out the whole report, so the text is the
// report Qt would write whole without the report ever being whole.
class TTransactionRows {
 public:
  static constexpr qsizetype kRowsPerBatch = 256;

  explicit TTransactionRows(QTextStream& out) : FOut(out) {}

  void Append(const TParsedTransaction* T, int account) {
    TRowValues values(FValues, FDates);
    VisitTransaction(T, account, values);
    FRows.append({T, account});
    if (FRows.size() >= kRowsPerBatch) Flush();
  }

  void Flush() {
    if (FRows.isEmpty()) return;
    const QByteArray json = QJsonDocument(std::exchange(FValues, {})).toJson(QJsonDocument::Compact);
    const QList<QByteArrayView> values = ElementTexts(json);
    QByteArray text;
    text.reserve(json.size() * 2);
    qsizetype next = 0;
    for (const TRow& row : std::as_const(FRows)) {
      if (FWritten) text += ",\n";
      FWritten = true;
      text.append(8, ' ');
      TRowLayout layout(text, values, next);
      layout.BeginRow();
      VisitTransaction(row.T, row.Account, layout);
      layout.EndRow();
    }
    Q_ASSERT(next == values.size());
    FRows.clear();
    WriteUtf8(text);
  }

  // Text that is already UTF-8 goes to the stream's device as it is, after
  // whatever the stream still holds.
  void WriteUtf8(QByteArrayView bytes) {
    FOut.flush();
    if (QIODevice* device = FOut.device())
      device->write(bytes.data(), bytes.size());
    else
      FOut << QString::fromUtf8(bytes);
  }

 private:
  struct TRow {
    const TParsedTransaction* T;
    int Account;
  };
  QTextStream& FOut;
  QJsonArray FValues;  // of the rows waiting in FRows
  QList<TRow> FRows;
  TJsonDates FDates;
  bool FWritten = false;
};

QString StatusText(TConverterSession::TLoadStatus status) {
  switch (status) {
    case TConverterSession::TLoadStatus::Loaded: return QStringLiteral("loaded");
    case TConverterSession::TLoadStatus::Skipped: return QStringLiteral("skipped");
    case TConverterSession::TLoadStatus::Missing: return QStringLiteral("missing");
    case TConverterSession::TLoadStatus::Unreadable: return QStringLiteral("unreadable");
    case TConverterSession::TLoadStatus::NotRecognised: return QStringLiteral("unrecognised");
  }
  return {};
}

}  // namespace

int RunInspect(const TCommandLine& cmd, QTextStream& out, QTextStream& err) {
  TConverterSession session;
  session.KeepRowsAtDestruction = LeaveMemoryToProcessEnd();
  session.KeepRawText = false;
  PrepareSession(session, false);
  if (!cmd.PayeeMapFile.isEmpty() && !ReadPayeeMap(cmd.PayeeMapFile, session.Settings.PayeeMapping, err))
    return ExitCode::Usage;

  int exitCode = 0;
  QJsonArray files;
  qsizetype first = 0;
  if (!PrepareTabular(session, cmd, first, err)) return ExitCode::Usage;
  for (const QString& name : cmd.Arguments.mid(first)) {
    const auto result = session.LoadFileIfSupported(name);
    ReportLoad(name, result, err);
    QJsonObject f;
    f[u"file"] = name;
    f[u"status"] = StatusText(result.Status);
    f[u"transactions"] = result.Transactions;
    if (!result.Issues.isEmpty()) f[u"issues"] = QJsonArray::fromStringList(EnglishLines(result.Issues));
    if (!result.Error.IsEmpty()) f[u"error"] = result.Error.English();
    files.append(f);
    if (result.Status == TConverterSession::TLoadStatus::Missing ||
        result.Status == TConverterSession::TLoadStatus::Unreadable ||
        result.Status == TConverterSession::TLoadStatus::NotRecognised) {
      err << Tr("Cannot read \"%1\": %2.").arg(Native(name), result.Error.English()) << '\n';
      exitCode = 1;
    }
  }

  // The accounts in the order their first rows come.
  QHash<const TParsedAccount*, int> accountIndex;
  QJsonArray accounts;
  for (const TParsedTransaction* T : session.Transactions()) {
    const TParsedAccount* A = T->Account();
    if (A && !accountIndex.contains(A)) {
      const int index = static_cast<int>(accountIndex.size());
      accountIndex.insert(A, index);
      accounts.append(AccountJson(A, index));
    }
  }

  // Qt lays out the frame of the report; the rows follow it a batch at a time.
  QJsonObject root;
  root[u"files"] = files;
  root[u"accounts"] = accounts;
  root[u"transactions"] = QJsonArray();
  QByteArray head = QJsonDocument(root).toJson(QJsonDocument::Indented);
  // "transactions" sorts last, so the document ends with its empty array.
  const QByteArray emptyTail = "    \"transactions\": [\n    ]\n}\n";
  if (session.Transactions().isEmpty()) {
    out << QString::fromUtf8(head);
    out.flush();
    return exitCode;
  }
  Q_ASSERT(head.endsWith(emptyTail));
  head.chop(emptyTail.size() - QByteArrayView("    \"transactions\": [\n").size());
  TTransactionRows rows(out);
  rows.WriteUtf8(head);
  for (const TParsedTransaction* T : session.Transactions())
    rows.Append(T, T->Account() ? accountIndex.value(T->Account(), -1) : -1);
  rows.Flush();
  rows.WriteUtf8("\n    ]\n}\n");
  out.flush();
  return exitCode;
}

QString InspectDateText(TDateTime d) {
  // Made by Qt, so that a local time the clock skips is shown as Qt moves it.
  const QDateTime t = DateTime::ToQDateTime(d);
  const QDate date = t.date();
  const QTime time = t.time();
  if (!t.isValid() || date.year() < 1 || date.year() > 9999)
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
  // Qt's layout "yyyy-MM-ddTHH:mm:ss.zzz", without reading a pattern.
  char16_t text[23];
  const auto put = [&text](int at, int number, int width) {
    for (int k = at + width - 1; k >= at; --k) {
      text[k] = static_cast<char16_t>(u'0' + number % 10);
      number /= 10;
    }
  };
  put(0, date.year(), 4);
  text[4] = u'-';
  put(5, date.month(), 2);
  text[7] = u'-';
  put(8, date.day(), 2);
  text[10] = u'T';
  put(11, time.hour(), 2);
  text[13] = u':';
  put(14, time.minute(), 2);
  text[16] = u':';
  put(17, time.second(), 2);
  text[19] = u'.';
  put(20, time.msec(), 3);
  return QString(reinterpret_cast<const QChar*>(text), 23);
}

