#include "recognize/ParserCommons.h"

#include "model/ParsedTransaction.h"
#include "recognize/DateHelper.h"
#include "support/TextUtils.h"

using RecognizeText::IntValue;
using RecognizeText::Trim;

namespace {

// Phrases in front of the payee in the memos of UK and US banks.
const char16_t* const kPaymentPhrases[] = {
    u"On-line Banking bill payment to",
    u"DIRECT DEBIT PAYMENT TO",
    u"BILL PAYMENT TO",
    u"TRANSFER REFERENCE",
    u"CARD PAYMENT TO",
    u"BILL PAYMENT VIA FASTER PAYMENT TO",
    u"Direct Debit to",
    u"Credit Payment to",
    u"Debit Card Purchase at",
    u"Debit Card Purchase,",
    u"Online Bill Payment,",
    u"^",
};

const char16_t* const kCheckKeywords[] = {u"CHECK", u"CHEQUE", u"CHQ", u"CHK"};

// Transaction-type phrases and codes that are followed by card numbers,
// dates, times or amounts; each is cut out together with what follows it.
const char16_t* const kMarkers[] = {
    u"REF NO",
    u"VISA DDA PUR AUT",
    u"VISA DDA REF AUT",
    u"VISA DDA PUR",
    u"VISA DDA REF",
    u"CASH WITHDRAWAL",
    u"DDA WITHDRAW AUT",
    u"DDA PURCHASE AUT",
    u"DEBIT CARD PURCHASE, AUT",
    u"DEBIT CARD PAYMENT, AUT",
    u"DEBIT CARD PURCHASE",
    u"PENDING DEBIT PIN PURCHASE",
    u"PENDING MOBILE WALLET AUTHORIZATION",
    u"PENDING MOBILE WALLET PURCHASE",
    u"MOBILE PURCHASE SIGN BASED",
    u"MOBILE PURCHASE",
    u"DEBIT POS, AUT",
    u"POS PURCHASE",
    u"CHECK CRD PURCHASE",
    u"RECURRING CARD PURCHASE",
    u"CARD PURCHASE RETURN",
    u"CARD PURCHASE",
    u"PAYPAL TRANSFER",
    u"ONLINE TRANSFER FROM",
    u"ONLINE TRANSFER TO",
    u"RECURRING TRANSFER FROM",
    u"RECURRING TRANSFER TO",
    u"ONLINE WIRE TRANSFER VIA",
    u"KARTU DEBIT",
    u"TRSF E-BANKING DB",
    u"REF. NO.",
    u"XXXXXX",
    u"DBT CRD",
    u"CARD NO",
    u"DEPOSIT",
    u"MACH ID",
    u"NO.",
    u"AUT",
    u"AT ",
    u"JAN",
    u"FEB",
    u"MAR",
    u"APR",
    u"MAY",
    u"JUN",
    u"JUL",
    u"AUG",
    u"SEP",
    u"OCT",
    u"NOV",
    u"DEC",
    u"EUR",
    u"MYR",
    u"GBP",
    u"KRW",
    u"USD",
    u"AUD",
    u"?MCC=",
    u"REF",
};

// Words that say what kind of transaction it was rather than who with.
const char16_t* const kRemovals[] = {
    u"VISA DDA REF AUT",
    u"VISA DDA PUR AUT",
    u"VISA DDA PUR",
    u"DDA PURCHASE AUT",
    u"DDA WITHDRAW AUT",
    u"DDA WITHDRAW",
    u"DDA PURCHASE",
    u"CCD DEBIT",
    u"WITHDRAWAL DEBIT CARD VISA CHECK",
    u"RECURRING WITHDRAWAL",
    u"CCD DEPOSIT",
    u"CCD DEBIT",
    u"ACH DEBIT",
    u"ACH CREDIT",
    u"POS DEBIT",
    u"ACH ELECTRONIC DEBIT",
    u"ACH ELECTRONIC CREDIT",
    u"Bill Payment",
    u"Incoming wire Transfer",
    u"Incoming Wire Transactions",
    u"Wire From",
    u"ELECTRONIC PMT-WEB",
    u"eTransfer Debit",
    u"Store Purchase",
    u"DEBIT CARD PURCHASE",
    u"CARD PURCHASE RETURN",
    u"CARD PURCHASE",
    u"DEBIT PIN PURCHASE",
    u"ACH PMT",
    u"Pending DEBIT PURCHASE",
    u"DIRECT DEBIT",
    u"PENDING AUTHORIZATION",
    u"PENDING DEBIT PIN PURCHASE",
    u"PENDING PIN PURCHASE",
    u"PENDING MOBILE WALLET AUTHORIZATION",
    u"ACB CREDIT",
    u"IBANK PAYMENT TO ABSA BANK",
    u"LOAN PAYMENT",
    u"CREDIT TRANSFER",
    u"PAYMENT RECEIVED",
    u"PAYMENT FROM",
    u"PAYMENT TO",
    u"CHECKCARD",
    u"CKCD",
    u"XXXX",
    u"DEBIT",
    u"CARD",
    u"PURCHASE",
    u"OUTWARD",
    u"INWARD",
    u"PAYMENT",
    u"RECEIVED",
    u"CHQ",
    u")))",
};

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Characters that may follow a marker as part of a number, date or time.
bool IsNumberChar(QChar c) {
  switch (c.unicode()) {
    case u' ':
    case u'#':
    case u',':
    case u'.':
    case u'/':
    case u':':
    case u';':
      return true;
    default:
      return IsDigit(c);
  }
}

bool IsTimeSuffix(QChar c) { return c == u'A' || c == u'P' || c == u'a' || c == u'p'; }

// Cuts the first occurrence of marker out of text together with the numbers,
// dates and times right after it ("POS PURCHASE 12/31 10:30A AT "). A marker
// followed by none of those stays: it may be part of the name.
void RemoveMarker(QString& text, QStringView marker) {
  const QString upper = TextUtils::UpperAscii(text);
  const qsizetype at = upper.indexOf(marker);
  if (at < 0) return;
  const qsizetype begin = at + marker.size();
  const qsizetype n = text.size();
  qsizetype i = begin;
  while (i < n) {
    const QChar c = text[i];
    if (IsNumberChar(c)) {
      ++i;
      continue;
    }
    if (i > begin) {
      const bool blankBefore = text[i - 1] == u' ';
      // The A or P of a time such as 10:30A.
      if (IsTimeSuffix(c) && !blankBefore && i + 1 < n && text[i + 1] == u' ') {
        ++i;
        continue;
      }
      // A letter that starts a reference, as in "1234 S5678".
      if (c.isLetter() && blankBefore && i + 1 < n && IsDigit(text[i + 1])) {
        ++i;
        continue;
      }
    }
    break;
  }
  if (i == begin) return;
  if (QStringView(upper).sliced(i).startsWith(u"AT ")) i += 3;
  text = text.left(at) + u' ' + text.mid(i);
}

// Deletes the numbers (phone numbers, store numbers, references) after the
// first word: from the first digit, "-" or "/" of a word to the last one.
QString RemoveNumbersAfterFirstWord(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool zone = false;
  qsizetype stretchStart = -1;
  qsizetype stretchLast = -1;
  const auto closeStretch = [&] {
    if (stretchStart >= 0) out.remove(stretchStart, stretchLast - stretchStart + 1);
    stretchStart = -1;
  };
  for (QChar c : text) {
    if (c == u' ' || c == u',') {
      closeStretch();
      zone = true;
    } else if (zone && (IsDigit(c) || c == u'-' || c == u'/')) {
      if (stretchStart < 0) stretchStart = out.size();
      stretchLast = out.size();
    }
    out += c;
  }
  closeStretch();
  return out;
}

}  // namespace

QString ApplyPayeeMapping(const QString& Payee, const QStringList& Mapping) {
  // Most users keep no mapping; every row of every load passes here.
  if (Mapping.isEmpty()) return Payee;
  const QString upper = Payee.toUpper();
  for (const QString& line : Mapping) {
    // A line without "=" has no key.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    QString key = Trim(QStringView(line).left(eq).toString().toUpper()).toString();
    if (key.isEmpty()) continue;
    const QString value = line.mid(eq + 1);
    const bool leadingStar = key.startsWith(u'*');
    const bool trailingStar = key.endsWith(u'*');
    if (leadingStar) key.remove(0, 1);
    if (trailingStar && !key.isEmpty()) key.chop(1);
    // "*" alone maps every payee.
    if (key.isEmpty()) return value;

    const qsizetype at = upper.indexOf(key);
    if (at < 0) continue;
    if (leadingStar && trailingStar) return value;
    if (leadingStar) return value + Payee.mid(at + key.size());
    if (trailingStar) return Payee.left(at) + value;
    QString result = Payee;
    const qsizetype own = result.indexOf(key, 0, Qt::CaseInsensitive);
    if (own >= 0) result.replace(own, key.size(), value);
    return result;
  }
  return Payee;
}

QString CleanPayeeText(const QString& s) {
  QString t = s;
  for (const char16_t* phrase : kPaymentPhrases) t.remove(QString::fromUtf16(phrase), Qt::CaseInsensitive);
  t.replace(u'#', u' ');
  t = Trim(t).toString();

  // A date in front ("12/31/2017 AMAZON MKTPLACE"): only a word of eight or
  // more characters is taken for one, so "12/31 AMAZON" keeps its numbers.
  const qsizetype blank = t.indexOf(u' ');
  if (blank >= 8 && TDateHelper::IsDate(t.left(blank))) t = t.mid(blank + 1);

  // A full date at the end ("WALMART 123 12/31/2017").
  if (s.size() >= 12 && t.size() >= 11 && t.at(t.size() - 11) == u' ' && TDateHelper::IsDate(t.right(10)))
    t.chop(11);

  return Trim(t).toString();
}

QString PayeeFromDescription(const QString& s) {
  const QString clean = CleanPayeeText(s);
  if (clean.isEmpty()) return s;
  // Loan payments are named by their number, which the rules below remove.
  QString fallback = s.toUpper().startsWith(QStringLiteral("LOAN PAYMENT NO")) ? s : clean;

  QString text = clean;
  for (const char16_t* marker : kMarkers) RemoveMarker(text, QStringView(marker));
  text = Trim(text).toString();
  if (text.isEmpty()) text = fallback;
  fallback = text;

  for (const char16_t* phrase : kRemovals) text.remove(QString::fromUtf16(phrase), Qt::CaseInsensitive);
  text = Trim(text).toString();
  if (text.isEmpty()) text = fallback;
  fallback = text;

  if (text.startsWith(QStringLiteral("AT "))) text.remove(0, 3);
  if (text.startsWith(u',')) text.remove(0, 1);

  text = RemoveNumbersAfterFirstWord(text);

  text.replace(u',', u' ');
  QStringView view = Trim(text);
  while (view.startsWith(u'-')) view = view.sliced(1);
  text = Trim(TextUtils::CollapseBlanks(view)).toString();
  if (text.isEmpty()) text = fallback;
  return text;
}

QString ExtractCheckNumber(const QString& s) {
  QString upper = TextUtils::UpperAscii(s);
  // "DEPOSIT FOR CHECK 123" names someone else's check.
  if (upper.contains(QStringLiteral(" FOR CHE"))) return QString();
  for (const char16_t* noise : {u"NUMBER", u"NBR", u"NUM", u"NO", u".", u",", u"#", u":", u"-", u"/"})
    upper.replace(QString::fromUtf16(noise), QStringLiteral(" "));

  QStringView rest = upper;
  QString result;
  for (const char16_t* keyword : kCheckKeywords) {
    const QStringView k(keyword);
    const qsizetype at = rest.indexOf(k);
    if (at < 0) continue;
    rest = Trim(rest.sliced(at + k.size()));
    const qsizetype blank = rest.indexOf(u' ');
    const QStringView candidate = blank < 0 ? rest : rest.left(blank);
    if (IntValue(candidate, 0) != 0) {
      result = candidate.toString();
      break;
    }
  }
  return CleanCheckNumber(result);
}

QString CleanCheckNumber(const QString& s) {
  QString t = Trim(s).toString();
  t.remove(u'*');
  t.remove(QStringLiteral(" T"), Qt::CaseInsensitive);
  t.remove(u'^');
  t.remove(u'|');
  return Trim(t).toString();
}

void RemapTransactionFields(TParsedTransaction* T, uint8_t PayeeAs, uint8_t MemoAs, uint8_t CheckAs,
                            uint8_t CategoryAs) {
  if (!T) return;
  // Every field takes its value from the fields as they were before any of
  // them changed, so a swap of payee and memo works.
  const QString checkNum = T->CheckNum();
  const QString memo = T->Memo();
  const QString payee = T->Payee();
  const QString category = T->RawCategory();
  const auto pick = [&](uint8_t selector, QString& value) {
    switch (selector) {
      case RemapField::CheckNumber:
        value = checkNum;
        return true;
      case RemapField::Memo:
        value = memo;
        return true;
      case RemapField::Payee:
        value = payee;
        return true;
      case RemapField::Category:
        value = category;
        return true;
      case RemapField::Empty:
        value.clear();
        return true;
      default:
        return false;
    }
  };
  QString value;
  if (pick(PayeeAs, value)) T->SetPayee(value);
  if (pick(MemoAs, value)) T->SetMemo(value);
  if (pick(CheckAs, value)) T->SetCheckNum(value);
  if (pick(CategoryAs, value)) T->SetRawCategory(value);
}
