#include "recognize/AmountHelper.h"

#include "support/FloatText.h"
#include "support/LocaleInfo.h"
#include "support/TextUtils.h"

namespace {

constexpr qsizetype MaxAmountTextLength = 120;

// Blanks and control characters, as a statement field's padding: only the
// C0 range, so a trailing U+0096 (a CP1252 dash read as Latin-1) survives to
// become a minus sign.
QString TrimPadding(const QString& s) { return TextUtils::TrimControls(s).toString(); }

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// 1-based position of the first occurrence of c, 0 when absent.
qsizetype Pos(const QString& s, QChar c) { return s.indexOf(c) + 1; }

bool EndsWith(const QString& s, const char16_t* tail) { return s.endsWith(QStringView(tail)); }

// The text without its padding when it is a plain number: an optional minus,
// digits with at most one dot, ending in a digit ("-1234.56", "12", ".5").
// Empty for anything else.
QStringView PlainNumber(QStringView s) {
  const QStringView t = TextUtils::TrimControls(s);
  qsizetype i = 0;
  if (i < t.size() && t[i] == u'-') ++i;
  bool dot = false;
  bool digit = false;
  for (; i < t.size(); ++i) {
    if (IsAsciiDigit(t[i])) {
      digit = true;
    } else if (t[i] == u'.' && !dot) {
      dot = true;
    } else {
      return {};
    }
  }
  if (!digit || !IsAsciiDigit(t.back())) return {};
  return t;
}

// The value of a plain number of at most 15 digits, worked out at once: its
// digits and the power of ten below them are exact doubles, so the one
// division rounds exactly as reading the text does. False for longer ones.
bool ShortPlainNumberValue(QStringView plain, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  qsizetype i = 0;
  const bool negative = plain[0] == u'-';
  if (negative) ++i;
  quint64 digits = 0;
  int count = 0;
  int decimals = -1;  // none until the dot
  for (; i < plain.size(); ++i) {
    const char16_t c = plain[i].unicode();
    if (c == u'.') {
      decimals = 0;
      continue;
    }
    if (++count > 15) return false;
    digits = digits * 10 + (c - u'0');
    if (decimals >= 0) ++decimals;
  }
  const double number = static_cast<double>(digits) / kPowersOfTen[decimals < 0 ? 0 : decimals];
  value = negative ? -number : number;
  return true;
}

}  // namespace

bool TryStrToAmount(const QString& s, double& Value, bool StrictText) {
  if (s.size() > MaxAmountTextLength) return false;
  const QChar decimal = LocaleInfo().DecimalSeparator;

  // Nearly every amount of a statement is a plain number such as -1234.56.
  // None of the rules below changes such a text except to put the locale's
  // separator for its dot, which the conversion reads back as the dot, so it
  // is converted at once.
  if (decimal == u'.' || decimal == u',') {
    if (const QStringView plain = PlainNumber(s); !plain.isEmpty()) {
      double number = 0;
      Value = 0;
      if (!ShortPlainNumberValue(plain, number) && !FloatText::TryStrToFloat(plain, u'.', number)) return false;
      if (number > MaxAmount) return false;
      Value = number;
      return true;
    }
  }

  QString S = TrimPadding(s);
  for (QChar& c : S) {
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  }
  const bool parenthesised = S.contains(u'(') && S.contains(u')');

  S.replace(QChar(0x0096), u'-');
  // "â‚¬", "Â", "¨" and "¤" are the euro and pound signs of UTF-8 or CP1252
  // files read under the wrong code page.
  static const QString kDecorations[] = {
      QStringLiteral("--"), QStringLiteral("+"), QStringLiteral("("), QStringLiteral(")"),
      QStringLiteral("US$"), QStringLiteral("USD"), QStringLiteral("GBP"), QStringLiteral("EUR"),
      QStringLiteral("\u00E2\u201A\u00AC"), QStringLiteral("$"), QStringLiteral("\u20AC"), QStringLiteral("\u00A3"),
      QStringLiteral("\u00A5"), QStringLiteral("\u00C2"), QStringLiteral("\u00A8"), QStringLiteral("\u00A4"),
      QStringLiteral("POS")};
  for (const QString& d : kDecorations) S.remove(d);

  // Debit and credit markers, each tested on what the previous one left.
  if (EndsWith(S, u" DR")) S.replace(QStringLiteral(" DR"), QStringLiteral("-"));
  if (EndsWith(S, u"OD")) S.replace(QStringLiteral("OD"), QStringLiteral("-"));
  if (EndsWith(S, u" D")) S.replace(QStringLiteral(" D"), QStringLiteral("-"));
  if (EndsWith(S, u"D")) {
    S.chop(1);
    S.prepend(u'-');
  }
  if (EndsWith(S, u"C")) S.chop(1);
  if (const qsizetype at = S.indexOf(QStringLiteral(" CR")); at >= 0) S.replace(at, 3, u'-');
  if (const qsizetype at = S.indexOf(QStringLiteral("CR ")); at >= 0) S.replace(at, 3, u'-');
  if (EndsWith(S, u"CR")) S.replace(S.indexOf(QStringLiteral("CR")), 2, u'-');
  if (EndsWith(S, u"DB")) S.replace(S.indexOf(QStringLiteral("DB")), 2, u'-');

  // What is left of DR without a blank, the Scandinavian "kr" and "KT", and
  // the Swiss apostrophe thousands.
  S.remove(u'R');
  S.remove(QStringLiteral("KT"));
  S.remove(QChar(0x00A0));
  S.remove(u'\'');

  // A comma two places from the end is a decimal comma after dot thousands.
  qsizetype L = S.size();
  if (L >= 3 && S[L - 3] == u',') {
    S.remove(u'.');
    L = S.size();
    if (L >= 3) S[L - 3] = u'.';
  }

  // 1.234.56: a dot two places from the end after another dot is no
  // amount anyone writes; refuse it rather than guess.
  L = S.size();
  if (L >= 3 && S[L - 3] == u'.') {
    const qsizetype firstComma = Pos(S, u',');
    const qsizetype firstDot = Pos(S, u'.');
    if (firstComma < L - 2 && firstDot < L - 2) return false;
  }

  if (L >= 1 && L < MaxAmountTextLength && S.endsWith(u'-')) {
    S.chop(1);
    S.prepend(u'-');
  }

  if (!StrictText) {
    qsizetype first = 0;
    while (first < S.size()) {
      const QChar c = S[first];
      if (c == u'+' || c == u',' || c == u'-' || c == u'.' || IsAsciiDigit(c)) break;
      ++first;
    }
    S.remove(0, first);
  }
  S = TrimPadding(S);

  // Which of comma and dot separates the decimals, from their order.
  const qsizetype firstComma = Pos(S, u',');
  const qsizetype firstDot = Pos(S, u'.');
  const qsizetype firstBlank = Pos(S, u' ');
  L = S.size();
  if (firstDot > 0 && firstComma > 0 && firstDot > firstComma) {
    S.remove(u',');
  } else if (firstDot > 0 && firstComma > 0 && firstComma > firstDot) {
    S.remove(u'.');
    S.replace(u',', u'.');
  } else if (firstBlank > 0 && firstComma > 0 && firstComma > firstBlank) {
    S.remove(u' ');
    S.replace(u',', u'.');
  } else if (firstComma > 0 && firstDot == 0) {
    // One, two or four places after the comma are decimals; three are
    // thousands and stay for the locale to decide.
    if (firstComma + 1 == L || firstComma + 2 == L || firstComma + 4 == L) S.replace(u',', u'.');
  }

  if (decimal != u' ') S.remove(u' ');
  if (decimal != u',') S.remove(u',');
  if (decimal != u'.') {
    if (const qsizetype at = S.indexOf(u'.'); at >= 0) S[at] = decimal;
  }

  if (!StrictText) {
    qsizetype end = S.size();
    while (end > 0) {
      const QChar c = S[end - 1];
      if (c == u'-' || IsAsciiDigit(c) || c == u'E' || c == u'e' || c == decimal) break;
      --end;
    }
    S.truncate(end);
  }

  Value = 0;
  if (S.isEmpty() || (S.size() == 1 && S[0] == decimal) || S.contains(u'E')) return false;

  double number = 0;
  if (!FloatText::TryStrToFloat(S, decimal, number) || number > MaxAmount) return false;
  Value = (parenthesised && number > 0) ? -number : number;
  return true;
}

double StrToAmount(const QString& s) {
  double value = 0;
  if (!TryStrToAmount(s, value)) return 0;
  return value;
}

double StrToAmount(QStringView s) {
  // TryStrToAmount's first step, read in place: nearly every amount takes
  // it, and the rest are copied for the steps after.
  const QChar decimal = LocaleInfo().DecimalSeparator;
  if (s.size() <= MaxAmountTextLength && (decimal == u'.' || decimal == u',')) {
    if (const QStringView plain = PlainNumber(s); !plain.isEmpty()) {
      double number = 0;
      if (!ShortPlainNumberValue(plain, number) && !FloatText::TryStrToFloat(plain, u'.', number)) return 0;
      if (number > MaxAmount) return 0;
      return number;
    }
  }
  return StrToAmount(s.toString());
}

bool IsLargeExponentNumber(const QString& s) {
  if (!s.contains(u'E', Qt::CaseInsensitive)) return false;
  double number = 0;
  if (!FloatText::TryStrToFloat(TrimPadding(s), LocaleInfo().DecimalSeparator, number)) return false;
  return number > MaxAmount;
}

QString AmountFormatString(uint8_t Decimals) {
  const QString part = QStringLiteral("0.") + QString(qMin<int>(Decimals, 13), u'0');
  return part + QStringLiteral(";-") + part;
}
