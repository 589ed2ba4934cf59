/*
 * Converts between doubles and text with a decimal separator the caller chooses. Reading is one
 * left-to-right scan that copies accepted characters into an ASCII buffer, with a point as
 * separator, and leaves the conversion to std::from_chars. Writing takes Qt's 15-digit text and
 * rewrites its exponent and separator. No state is kept between calls.
 */
#include "support/FloatText.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace FloatText {

namespace {

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool TryStrToFloat(QStringView s, QChar decimalSeparator, double& value) {
  std::string ascii;
  ascii.reserve(static_cast<size_t>(s.size()) + 1);
  qsizetype i = 0;
  const qsizetype n = s.size();
  bool negative = false;
  // The sign stays out of the buffer and is applied at the end, because from_chars rejects a
  // leading plus.
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  int mantissaDigits = 0;
  while (i < n && IsAsciiDigit(s[i])) {
    ascii += static_cast<char>(s[i++].unicode());
    ++mantissaDigits;
  }
  if (i < n && s[i] == decimalSeparator) {
    ascii += '.';
    ++i;
    while (i < n && IsAsciiDigit(s[i])) {
      ascii += static_cast<char>(s[i++].unicode());
      ++mantissaDigits;
    }
  }
  // Digits on either side of the separator count, so a lone separator or "E5" stops here.
  if (mantissaDigits == 0) return false;
  bool negativeExponent = false;
  if (i < n && (s[i] == u'E' || s[i] == u'e')) {
    ascii += 'e';
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
      negativeExponent = s[i] == u'-';
      ascii += static_cast<char>(s[i++].unicode());
    }
    int exponentDigits = 0;
    while (i < n && IsAsciiDigit(s[i])) {
      ascii += static_cast<char>(s[i++].unicode());
      ++exponentDigits;
    }
    if (exponentDigits == 0) return false;
  }
  if (i != n) return false;
  // from_chars wants a digit first: "5." and ".5" are both numbers here.
  if (ascii.front() == '.') ascii.insert(ascii.begin(), '0');
  double number = 0;
  const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), number);
  // from_chars gives overflow and underflow the same code and leaves number alone, so the
  // exponent's sign tells them apart: "1E400" fails, "1E-400" gives 0.
  if (result.ec == std::errc::result_out_of_range) {
    if (!negativeExponent) return false;
    number = 0;
  } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
    return false;
  }
  value = negative ? -number : number;
  return true;
}

QString FloatToStr(double value, QChar decimalSeparator) {
  // TryStrToFloat refuses these words, since they hold no digits.
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // 'g' switches to an exponent below 1E-4 and from 1E15 on, and writes it
  // as e+15 / e-05; the files have always held 1E15 / 1E-5.
  QString text = QString::number(value, 'g', 15);
  const qsizetype e = text.indexOf(u'e');
  if (e >= 0) {
    // Cut down to bare digits, "-05" becomes "5"; only a minus is put back.
    QString exponent = text.mid(e + 1);
    const bool negative = exponent.startsWith(u'-');
    if (exponent.startsWith(u'+') || negative) exponent.remove(0, 1);
    while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
    text = text.left(e) + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
  }
  if (decimalSeparator != u'.') text.replace(u'.', decimalSeparator);
  return text;
}

}  // namespace FloatText
