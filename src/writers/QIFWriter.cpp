/*
 * Turns parsed transactions and accounts into the text lines of a QIF file. TransactionToQIF
 * builds one record field by field; its fields go through TransactionItemToQIF, which drops empty
 * values and removes line breaks, and a "^" line closes the record. QIFAccountInfo gives the type
 * header that goes before an account's records, and QIFAccountListInfo puts an account list in
 * front of lines already gathered. A target number, a position in the list from QIFTargets, picks
 * date pattern, cleared mark and account block. The settings are shared by all calls and stay
 * until changed or reset.
 */
#include "writers/QIFWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/ParsedTransaction.h"
#include "recognize/AmountHelper.h"
#include "support/Formats.h"
#include "support/LocaleInfo.h"

namespace {

TQIFWriterSettings& State() {
  static TQIFWriterSettings settings;
  return settings;
}

// The first n characters, never ending between the halves of a surrogate
// pair.
QString LeftChars(const QString& s, qsizetype n) {
  if (n <= 0) return QString();
  if (s.size() <= n) return s;
  qsizetype len = n;
  // s is longer than n here, so reading at len is in range. With a two-unit character at positions
  // 2 and 3 and n of 3, the cut moves back to 2 and drops the character whole.
  if (s.at(len - 1).isHighSurrogate() && s.at(len).isLowSurrogate()) --len;
  return s.left(len);
}

// The pattern's separators quoted, so that a "/" stays a slash whatever the
// locale's date separator and a "'" is not taken for a quote.
QString LiteralSeparators(const QString& pattern) {
  QString out;
  out.reserve(pattern.size() * 2);
  for (const QChar c : pattern) {
    // Quotes already in the pattern are dropped first, so a separator that was quoted before does
    // not end up quoted twice: MM/DD'YYYY and its quoted form both give MM"/"DD"'"YYYY.
    if (c == u'"') continue;
    if (c == u'-' || c == u'.' || c == u'/' || c == u'\'') {
      out += u'"';
      out += c;
      out += u'"';
    } else {
      out += c;
    }
  }
  return out;
}

bool WritesCleared(uint8_t target) { return target != 5 && target != 6 && target != 10 && target != 11; }

// Quicken versions that create the account from the file need its block.
bool NeedsAccountBlock(uint8_t target, const QString& type) {
  // type is the QIF name from QIFAccountType, not the raw account type. The first group gets the
  // block for every account, the second for investment accounts only.
  switch (target) {
    case 1: case 3: case 9: case 13: return true;
    case 0: case 2: case 12: return type == QLatin1StringView("Invst");
    default: return false;
  }
}

QString AccountLabel(const TParsedAccount* A, const QString& DefaultAccountLabel) {
  if (A && !A->TargetAccountName().isEmpty()) return A->TargetAccountName();
  if (A && !A->AccountName().isEmpty()) return A->AccountName();
  return DefaultAccountLabel;
}

// The text after the first occurrence of marker, compared without regard to
// case; empty when it does not occur.
bool TextAfter(const QString& s, QLatin1StringView marker, QString& after) {
  const qsizetype p = s.indexOf(marker, 0, Qt::CaseInsensitive);
  // A miss leaves after untouched; a marker at the very end gives true with an empty rest.
  if (p < 0) return false;
  after = s.mid(p + marker.size());
  return true;
}

}  // namespace

const QStringList& TQIFWriter::QIFTargets() {
  // The order is the numbering: the switches on the target use these positions, so a new entry
  // belongs at the end.
  static const QStringList targets = {
      QStringLiteral("Quicken 2018 for PC"),    QStringLiteral("Quicken 2017 for PC"),
      QStringLiteral("Quicken 2015-16 for PC"), QStringLiteral("Quicken 2014 or earlier"),
      QStringLiteral("MS Money or other"),      QStringLiteral("NetSuite"),
      QStringLiteral("MYOB"),                   QStringLiteral("Reckon"),
      QStringLiteral("YNAB"),                   QStringLiteral("Quicken 2007 for Mac"),
      QStringLiteral("AccountEdge"),            QStringLiteral("old MS Money non US"),
      QStringLiteral("Quicken French 2015-16"), QStringLiteral("Quicken French before 2015-16"),
  };
  return targets;
}

void TQIFWriter::SetDateFormat(const QString& value) { State().DateFormat = value; }
void TQIFWriter::SetLimitMemo(bool value) { State().LimitMemo = value; }
void TQIFWriter::SetLimitCategory(bool value) { State().LimitCategory = value; }
void TQIFWriter::SetPassTransactionID(bool value) { State().PassTransactionID = value; }
const TQIFWriterSettings& TQIFWriter::Settings() { return State(); }
void TQIFWriter::ResetSettings() { State() = TQIFWriterSettings(); }

// T is not const because its reference may be rewritten on the way. The caller's list is cleared,
// so it holds one record afterwards, or nothing for a null T.
QStringList& TQIFWriter::TransactionToQIF(TParsedTransaction* T, QStringList& QIFLines, bool QIFDecimalComma,
                                          int AmountDecimals, int SharesDecimals, bool AlwaysMarkCleared,
                                          uint8_t QIFTarget) {
  QIFLines.clear();
  if (!T) return QIFLines;
  const TQIFWriterSettings& s = State();
  const TDecimalSeparatorGuard separator(QIFDecimalComma ? u',' : u'.');
  // Clamping comes before the cast: -1 would otherwise turn into 255. As it is, -1 gives 0
  // decimals and 20 gives 13.
  const QString amountPattern = AmountFormatString(static_cast<uint8_t>(std::clamp(AmountDecimals, 0, 13)));
  const QString sharesPattern = AmountFormatString(static_cast<uint8_t>(std::clamp(SharesDecimals, 0, 13)));
  const auto amount = [&](double v) { return Formats::FormatFloat(amountPattern, v); };
  const auto shares = [&](double v) { return Formats::FormatFloat(sharesPattern, v); };

  const QList<TParsedTransaction*>& parts = std::as_const(*T).Split();
  int partsWithAmount = 0;
  for (const TParsedTransaction* part : parts) {
    if (part && part->SplitAmount() != 0) ++partsWithAmount;
  }

  QString datePattern = OutputDateFormatForTarget(QIFTarget);
  if (datePattern.isEmpty()) datePattern = s.DateFormat;
  TransactionItemToQIF(QIFLines, QStringLiteral("D"),
                       Formats::FormatDateTime(LiteralSeparators(datePattern), T->Date()));

  QString num = T->CheckNum();
  QString action = GetInvestmentAction(T->InvestmentAction()).toUpper();
  // The cleaned reference is written back to T, so it outlasts this call, and this happens before
  // the reference may serve as the number.
  if (T->Reference().contains(u'+')) T->SetReference(QString(T->Reference()).remove(u'+'));
  if (num.isEmpty() && s.PassTransactionID && !T->Reference().isEmpty()) num = T->Reference();

  // A blank security name is no security: the record is then an ordinary
  // one, check number included.
  const QString securityName = T->SecurityName().trimmed();
  const bool investment = !securityName.isEmpty();
  if (!investment || T->Quantity() == 0) TransactionItemToQIF(QIFLines, QStringLiteral("N"), num);

  // A purchase's amount is what was paid; the action says which way it went.
  const bool unsignedBuy = investment && T->Quantity() != 0 && action == QLatin1StringView("BUY");
  // A buy of -250 is written as 250; a sale keeps its sign.
  TransactionItemToQIF(QIFLines, QStringLiteral("T"), amount(unsignedBuy ? std::fabs(T->Amount()) : T->Amount()));
  TransactionItemToQIF(QIFLines, QStringLiteral("A"), T->Address());

  const int textLimit = s.LimitMemo ? 64 : 255;
  const QString payee = LeftChars(Cleanup(T->MappedPayee()), textLimit);
  const QString memo = LeftChars(Cleanup(T->Memo()), textLimit);
  QString category = LeftChars(T->RawJustCategory(), s.LimitCategory ? 32 : 255);

  if (T->RawCategory().toUpper() == QLatin1StringView("TRANSFER")) {
    // The other account is named in the payee.
    QString other;
    // Payee "Transfer to Savings" gives the field "Savings". If neither phrase occurs, the record
    // has no L line.
    if (TextAfter(payee, QLatin1StringView("TRANSFER FROM "), other) ||
        TextAfter(payee, QLatin1StringView("TRANSFER TO "), other))
      TransactionItemToQIF(QIFLines, QStringLiteral("L"), other);
  } else {
    QString tagPart;
    QString tag = T->RawTag().trimmed();
    if (!tag.isEmpty()) {
      if (!tag.startsWith(u'/')) tag.prepend(u'/');
      // The longer form goes first: "food, trip" becomes "/food /trip", whereas replacing the bare
      // comma first would leave "/food / trip".
      tag.replace(QLatin1StringView(", "), QLatin1StringView(" /"));
      tag.replace(QLatin1StringView(","), QLatin1StringView(" /"));
      tagPart = u' ' + tag;
    }
    category.remove(u',').remove(u'.');
    TransactionItemToQIF(QIFLines, QStringLiteral("L"), category + LeftChars(tagPart, 32));
  }

  if (WritesCleared(QIFTarget))
    TransactionItemToQIF(QIFLines, QStringLiteral("C"), AlwaysMarkCleared ? QStringLiteral("*") : T->Cleared());
  TransactionItemToQIF(QIFLines, QStringLiteral("F"), T->Reimbursed());

  if (investment) {
    // The T line is already written at this point, so a buy with a quantity that is renamed here
    // has still been given its unsigned amount.
    if (action == QLatin1StringView("BUY") && T->Memo().toUpper() == QLatin1StringView("CHANGE IN MARKET VALUE"))
      action = QStringLiteral("ReinvDiv");
    else if (action == QLatin1StringView("INTEREST INCOME"))
      action = QStringLiteral("INTINC");
    TransactionItemToQIF(QIFLines, QStringLiteral("Y"), securityName);
    TransactionItemToQIF(QIFLines, QStringLiteral("N"), action);
    TransactionItemToQIF(QIFLines, QStringLiteral("I"), shares(T->Price()));
    TransactionItemToQIF(QIFLines, QStringLiteral("Q"), shares(T->Quantity()));
    // A formatted zero is not an empty text, so TransactionItemToQIF would not drop it; the test
    // here does.
    if (T->Commission() != 0) TransactionItemToQIF(QIFLines, QStringLiteral("O"), shares(T->Commission()));
    if (memo != payee) TransactionItemToQIF(QIFLines, QStringLiteral("M"), memo);
    TransactionItemToQIF(QIFLines, QStringLiteral("P"), payee);
  } else {
    if (action == QLatin1StringView("REMINDER")) TransactionItemToQIF(QIFLines, QStringLiteral("N"), action);
    TransactionItemToQIF(QIFLines, QStringLiteral("M"), memo);
    TransactionItemToQIF(QIFLines, QStringLiteral("P"), payee);
  }

  // A single part with an amount is the whole transaction again; the split
  // lines would only repeat it.
  if (partsWithAmount > 1) {
    for (const TParsedTransaction* part : parts) {
      if (!part) continue;
      TransactionItemToQIF(QIFLines, QStringLiteral("E"), Cleanup(LeftChars(part->Memo(), 64)));
      TransactionItemToQIF(QIFLines, QStringLiteral("S"), Cleanup(LeftChars(part->RawCategory(), 40)));
      TransactionItemToQIF(QIFLines, QStringLiteral("$"), amount(part->SplitAmount()));
    }
  }
  QIFLines << QStringLiteral("^");
  return QIFLines;
}

void TQIFWriter::TransactionItemToQIF(QStringList& QIFLines, const QString& QIFType, const QString& QIFValue) {
  // A field letter without a value is not written, which lets callers pass optional fields
  // untested.
  if (QIFValue.isEmpty()) return;
  // A line break inside a value would start a new field, or end the record,
  // in the reader.
  QString value = QIFValue;
  for (QChar& c : value) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  QIFLines << QIFType + value;
}

QStringList& TQIFWriter::QIFAccountInfo(const TParsedAccount* A, QStringList& QIFLines, QStringList& AccountLines,
                                        const QString& DefaultAccountType, const QString& DefaultAccountLabel,
                                        uint8_t QIFTarget) {
  // QIFLines starts afresh, but AccountLines is only added to, so blocks of several accounts can
  // gather in it.
  QIFLines.clear();
  const QString label = AccountLabel(A, DefaultAccountLabel);
  const QString type = QIFAccountType(A ? A->FinalAccountType() : QString(), DefaultAccountType);
  if (NeedsAccountBlock(QIFTarget, type))
    AccountLines << QStringLiteral("!ACCOUNT") << u'N' + label << u'T' + type << QStringLiteral("^");
  QIFLines << QStringLiteral("!Type:") + type;
  return QIFLines;
}

QStringList& TQIFWriter::QIFAccountListInfo(const QList<TParsedAccount*>& AccList, QStringList& QIFLines,
                                            const QString& DefaultAccountType, const QString& DefaultAccountLabel) {
  // Builds the head apart and then appends the lines already in QIFLines, so call this after they
  // are complete. A second call would put a second head in front.
  QStringList head;
  head.reserve(AccList.size() * 3 + 3 + QIFLines.size());
  head << QStringLiteral("!OPTION:AUTOSWITCH");
  for (const TParsedAccount* A : AccList) {
    if (!A) continue;
    head << u'N' + AccountLabel(A, DefaultAccountLabel)
         << u'T' + QIFAccountType(A->FinalAccountType(), DefaultAccountType) << QStringLiteral("^");
  }
  head << QStringLiteral("!CLEAR:AUTOSWITCH") << QStringLiteral("!OPTION:AUTOSWITCH");
  head += QIFLines;
  QIFLines = std::move(head);
  return QIFLines;
}

QString TQIFWriter::QIFAccountType(const QString& RawAccountType, const QString& DefaultAccountType) {
  // An empty raw type falls back to the default; a kind not listed below becomes Bank.
  const QString& raw = RawAccountType.isEmpty() ? DefaultAccountType : RawAccountType;
  switch (TParsedAccount::GetAccountType(raw)) {
    case AccountKind::CreditCard: return QStringLiteral("CCard");
    case AccountKind::Cash: return QStringLiteral("Cash");
    case AccountKind::Investment: return QStringLiteral("Invst");
    case AccountKind::OtherAsset: return QStringLiteral("Oth A");
    case AccountKind::OtherLiability: return QStringLiteral("Oth L");
    default: return QStringLiteral("Bank");
  }
}

QString TQIFWriter::OutputDateFormatForTarget(uint8_t QIFTarget) {
  // The apostrophe and slashes are plain here; TransactionToQIF quotes them before formatting. An
  // empty result hands the choice to the DateFormat setting.
  switch (QIFTarget) {
    case 0: case 1: case 2: case 3: case 9: case 12: case 13: return QStringLiteral("MM/DD'YYYY");
    case 5: case 7: case 10: case 11: return QStringLiteral("DD/MM/YYYY");
    case 6: return QStringLiteral("DD/MM/YY");
    default: return QString();
  }
}

QString TQIFWriter::GetInvestmentAction(const QString& RawAction) {
  const QString action = RawAction.toUpper().trimmed();
  // Any other text starting with BUY is reduced to BUY, for example "BuyToCover", but BUYX keeps
  // its own name. SELL and SELLX work alike. Other actions come back trimmed and in capitals.
  if (action.startsWith(QLatin1StringView("BUY")) && action != QLatin1StringView("BUYX")) return QStringLiteral("BUY");
  if (action.startsWith(QLatin1StringView("SELL")) && action != QLatin1StringView("SELLX"))
    return QStringLiteral("SELL");
  return action;
}

QString TQIFWriter::Cleanup(const QString& s) {
  QString out = s;
  // One character replaces one, so the length stays the same and TransactionToQIF may cut the text
  // before or after cleaning.
  for (QChar& c : out) {
    if (c == u'*')
      c = u'-';
    else if (c == u'!')
      c = u'.';
    else if (c == u'\'')
      c = u' ';
  }
  return out;
}
