#include "support/Formats.h"

#include <QChar>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <utility>

#include "support/FloatText.h"

namespace Formats {

namespace {

bool IsQuote(QChar c) { return c == u'"' || c == u'\''; }

// The quoted text that opens at i: what it holds, and the index just past it
// (an unclosed quote runs to the end).
struct TQuoted {
  QStringView Inside;
  qsizetype Next;
};

TQuoted Quoted(QStringView text, qsizetype i) {
  const qsizetype close = text.indexOf(text[i], i + 1);
  if (close < 0) return {text.sliced(i + 1), text.size()};
  return {text.sliced(i + 1, close - i - 1), close + 1};
}

// ---------------------------------------------------------------------------
// Numbers

struct TNumberLayout {
  qsizetype PointAt = -1;  // index of the decimal point in the section
  int IntPlaceholders = 0;
  int MinIntDigits = 0;
  int FracPlaceholders = 0;
  int MinFracDigits = 0;
  bool Thousands = false;
};

TNumberLayout ScanSection(QStringView section) {
  TNumberLayout layout;
  int firstIntZero = -1;
  qsizetype i = 0;
  while (i < section.size()) {
    const QChar c = section[i];
    if (IsQuote(c)) {
      i = Quoted(section, i).Next;
      continue;
    }
    if (c == u'0' || c == u'#') {
      if (layout.PointAt < 0) {
        if (c == u'0' && firstIntZero < 0) firstIntZero = layout.IntPlaceholders;
        ++layout.IntPlaceholders;
      } else {
        ++layout.FracPlaceholders;
        if (c == u'0') layout.MinFracDigits = layout.FracPlaceholders;
      }
    } else if (c == u'.') {
      if (layout.PointAt < 0) layout.PointAt = i;
    } else if (c == u',') {
      if (layout.PointAt < 0) layout.Thousands = true;
    }
    ++i;
  }
  layout.MinIntDigits = firstIntZero < 0 ? 0 : layout.IntPlaceholders - firstIntZero;
  return layout;
}

using TDigits = QVarLengthArray<char16_t, 48>;

// The decimal digits of magnitude rounded to decimals places, without a
// point: the last decimals characters are the fraction, and there is always
// at least one digit before them. Below 1e15 the number is first read to 15
// significant digits, so 1.005 (stored as 1.00499999...) rounds the way its
// decimal text reads, halves away from zero.
void RoundedDigits(double magnitude, int decimals, TDigits& digits) {
  digits.clear();
  if (magnitude >= 1e15) {
    const QString fixed = QString::number(magnitude, 'f', decimals);
    for (const QChar c : fixed) {
      if (c != u'.') digits.append(c.unicode());
    }
  } else if (magnitude > 0) {
    // d.dddddddddddddde[+-]xx, in Qt's own notation whatever the C locale.
    const QString scientific = QString::number(magnitude, 'e', 14);
    char16_t significant[15];
    significant[0] = scientific.at(0).unicode();
    for (int k = 0; k < 14; ++k) significant[k + 1] = scientific.at(k + 2).unicode();
    const int exponent = QStringView(scientific).sliced(17).toInt();
    const qsizetype keep = static_cast<qsizetype>(exponent) + 1 + decimals;
    if (keep >= 0) {
      digits.reserve(keep + 1);
      for (qsizetype k = 0; k < keep; ++k) digits.append(k < 15 ? significant[k] : u'0');
      if (keep < 15 && significant[keep] >= u'5') {
        qsizetype k = digits.size() - 1;
        while (k >= 0 && digits[k] == u'9') digits[k--] = u'0';
        if (k >= 0)
          ++digits[k];
        else
          digits.insert(digits.begin(), u'1');
      }
    }
  }
  if (digits.size() < decimals + 1) digits.insert(digits.begin(), decimals + 1 - digits.size(), u'0');
}

qsizetype FindSemicolon(QStringView text) {
  for (qsizetype i = 0; i < text.size();) {
    if (IsQuote(text[i])) {
      i = Quoted(text, i).Next;
    } else if (text[i] == u';') {
      return i;
    } else {
      ++i;
    }
  }
  return -1;
}

bool AllZeros(QStringView digits) {
  for (const QChar c : digits) {
    if (c != u'0') return false;
  }
  return true;
}

QString RenderSection(QStringView section, const TNumberLayout& layout, QStringView digits, bool minus,
                      QChar decimalSeparator, QChar thousandSeparator) {
  const qsizetype fracCount = layout.FracPlaceholders;
  QStringView intDigits = digits.first(digits.size() - fracCount);
  while (!intDigits.isEmpty() && intDigits.front() == u'0') intDigits = intDigits.sliced(1);
  QStringView fraction = digits.last(fracCount);
  while (fraction.size() > layout.MinFracDigits && fraction.back() == u'0') fraction.chop(1);

  const qsizetype shown = std::max<qsizetype>(intDigits.size(), layout.MinIntDigits);
  const qsizetype padding = shown - intDigits.size();
  QString out;
  out.reserve(section.size() + shown + shown / 3 + fracCount + 2);
  if (minus) out += u'-';

  // Integer digits are counted from the right, 1 being the units.
  const auto emitDigit = [&](qsizetype pos) {
    const qsizetype index = shown - pos;
    out += index < padding ? QChar(u'0') : intDigits[index - padding];
    if (layout.Thousands && pos > 1 && (pos - 1) % 3 == 0) out += thousandSeparator;
  };
  // Digits beyond the integer placeholders go where the first one stands.
  bool leadingDone = false;
  const auto emitLeading = [&] {
    if (leadingDone) return;
    leadingDone = true;
    for (qsizetype pos = shown; pos > layout.IntPlaceholders; --pos) emitDigit(pos);
  };

  qsizetype intIndex = 0;
  qsizetype fracIndex = 0;
  qsizetype i = 0;
  while (i < section.size()) {
    const QChar c = section[i];
    if (IsQuote(c)) {
      const TQuoted q = Quoted(section, i);
      out += q.Inside;
      i = q.Next;
      continue;
    }
    const bool beforePoint = layout.PointAt < 0 || i < layout.PointAt;
    if (c == u'0' || c == u'#') {
      emitLeading();
      if (beforePoint) {
        const qsizetype pos = layout.IntPlaceholders - intIndex++;
        if (pos <= shown) emitDigit(pos);
      } else {
        if (fracIndex < fraction.size()) out += fraction[fracIndex];
        ++fracIndex;
      }
    } else if (c == u'.') {
      if (i == layout.PointAt) {
        emitLeading();
        if (!fraction.isEmpty()) out += decimalSeparator;
      }
    } else if (c != u',') {
      out += c;
    }
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Dates

struct TDateParts {
  int Year, Month, Day, Hour, Minute, Second, Msec, DayOfWeek;
};

// value (0 to 9999) with at least width digits.
void AppendNumber(QString& out, int value, int width) {
  char16_t digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 8);
  while (n < width && n < 8) digits[n++] = u'0';
  while (n > 0) out += QChar(digits[--n]);
}

// The upper-case ASCII letter c stands for, or 0 when it is none.
char16_t PatternLetter(QChar c) {
  const char16_t u = c.unicode() & ~char16_t(0x20);
  return c.unicode() < 128 && u >= u'A' && u <= u'Z' ? u : 0;
}

bool StartsWithCI(QStringView text, qsizetype i, QLatin1StringView token) {
  return text.sliced(i).startsWith(token, Qt::CaseInsensitive);
}

// Length of the am/pm marker at i, 0 when there is none.
qsizetype AmPmLength(QStringView f, qsizetype i) {
  if (StartsWithCI(f, i, QLatin1StringView("am/pm"))) return 5;
  if (StartsWithCI(f, i, QLatin1StringView("ampm"))) return 4;
  if (StartsWithCI(f, i, QLatin1StringView("a/p"))) return 3;
  return 0;
}

void AppendDate(QString& out, QStringView f, const TDateParts& p, const TLocaleInfo& info, bool nested) {
  // An hour is written on a 12-hour clock when an am/pm marker follows it
  // anywhere later in the pattern.
  qsizetype lastAmPm = -1;
  for (qsizetype i = 0; i < f.size();) {
    if (IsQuote(f[i])) {
      i = Quoted(f, i).Next;
    } else if (const qsizetype len = PatternLetter(f[i]) == u'A' ? AmPmLength(f, i) : 0) {
      lastAmPm = i;
      i += len;
    } else {
      ++i;
    }
  }

  char16_t lastToken = 0;
  qsizetype i = 0;
  while (i < f.size()) {
    const QChar c = f[i];
    if (IsQuote(c)) {
      const TQuoted q = Quoted(f, i);
      out += q.Inside;
      i = q.Next;
      continue;
    }
    if (c == u'/') {
      out += info.DateSeparator;
      ++i;
      continue;
    }
    char16_t token = PatternLetter(c);
    if (!token) {
      out += c;
      ++i;
      continue;
    }
    qsizetype count = 1;
    while (i + count < f.size() && PatternLetter(f[i + count]) == token) ++count;
    // m straight after an hour means minutes, as in hh:mm.
    if (token == u'M' && lastToken == u'H') token = u'N';
    lastToken = token;

    switch (token) {
      case u'Y':
        if (count <= 2)
          AppendNumber(out, p.Year % 100, 2);
        else
          AppendNumber(out, p.Year, 4);
        break;
      case u'M':
        if (count <= 2)
          AppendNumber(out, p.Month, static_cast<int>(count));
        else
          out += (count == 3 ? info.ShortMonthNames : info.LongMonthNames).value(p.Month - 1);
        break;
      case u'D':
        if (count <= 2)
          AppendNumber(out, p.Day, static_cast<int>(count));
        else if (count <= 4)
          out += (count == 3 ? info.ShortDayNames : info.LongDayNames).value(p.DayOfWeek - 1);
        else if (!nested)
          AppendDate(out, info.ShortDateFormat, p, info, true);
        break;
      case u'H': {
        int hour = p.Hour;
        if (lastAmPm > i) {
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        AppendNumber(out, hour, count >= 2 ? 2 : 1);
        break;
      }
      case u'N':
        AppendNumber(out, p.Minute, count >= 2 ? 2 : 1);
        break;
      case u'S':
        AppendNumber(out, p.Second, count >= 2 ? 2 : 1);
        break;
      case u'Z':
        AppendNumber(out, p.Msec, count >= 2 ? 3 : 1);
        break;
      case u'A':
        if (const qsizetype len = AmPmLength(f, i)) {
          const bool pm = p.Hour >= 12;
          if (len == 4)
            out += pm ? QLatin1StringView("PM") : QLatin1StringView("AM");
          else if (len == 5)
            out += f.sliced(pm ? i + 3 : i, 2);  // as the pattern writes it
          else
            out += f[pm ? i + 2 : i];
          i += len;
          continue;
        }
        out += f.sliced(i, count);
        break;
      default:
        out += f.sliced(i, count);
        break;
    }
    i += count;
  }
}

// The date of a day number (days since 30 December 1899) in the proleptic
// Gregorian calendar, as DateTime::DecodeDate gives it for the years 1 to
// 9999, by arithmetic alone: the calendar repeats every 400 years, and
// counted from 1 March each year's months have a fixed pattern of lengths.
void CivilDate(qint64 day, int& year, int& month, int& dayOfMonth) {
  const qint64 fromMarch0 = day + 693899;  // days since 1 March of the year 0
  const qint64 era = (fromMarch0 >= 0 ? fromMarch0 : fromMarch0 - 146096) / 146097;
  const qint64 dayOfEra = fromMarch0 - era * 146097;
  const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
  dayOfMonth = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

QString FormatFloat(QStringView format, double value, QChar decimalSeparator, QChar thousandSeparator) {
  if (!std::isfinite(value)) value = 0;
  if (format.isEmpty()) return FloatText::FloatToStr(value, decimalSeparator);

  // Up to three sections; whatever follows a third ";" is not used.
  QStringView sections[3];
  int count = 0;
  QStringView rest = format;
  while (count < 3) {
    const qsizetype semicolon = FindSemicolon(rest);
    if (semicolon < 0) {
      sections[count++] = rest;
      break;
    }
    sections[count++] = rest.first(semicolon);
    rest = rest.sliced(semicolon + 1);
  }

  int index = 0;
  bool minus = false;
  if (value < 0) {
    if (count >= 2 && !sections[1].isEmpty())
      index = 1;
    else
      minus = true;
  }
  TNumberLayout layout = ScanSection(sections[index]);
  TDigits digits;
  RoundedDigits(std::fabs(value), layout.FracPlaceholders, digits);
  if (AllZeros(QStringView(digits.data(), digits.size()))) {
    // Nothing left after rounding: the zero section, else the positive one,
    // and never a minus sign.
    const int zeroIndex = count >= 3 && !sections[2].isEmpty() ? 2 : 0;
    minus = false;
    if (zeroIndex != index) {
      index = zeroIndex;
      layout = ScanSection(sections[index]);
      RoundedDigits(0, layout.FracPlaceholders, digits);
    }
  }
  return RenderSection(sections[index], layout, QStringView(digits.data(), digits.size()), minus, decimalSeparator,
                       thousandSeparator);
}

void AppendFixed(QString& out, double value, int decimals, QChar decimalSeparator) {
  static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (!std::isfinite(value)) value = 0;
  decimals = std::clamp(decimals, 0, 9);
  // The value in units of the last decimal place. Below 1e10 units, reading
  // the number to 15 significant digits first (as FormatFloat does) moves it
  // by less than 1e-4 of a unit, and the product is exact to 1e-5 of one:
  // only a fraction this close to a half could round the other way, and
  // only there is the general routine needed.
  const double units = std::fabs(value) * kScale[decimals];
  const double whole = std::floor(units);
  const double fraction = units - whole;
  if (!(units < 1e10) || std::fabs(fraction - 0.5) <= 1e-3) {
    const QString section = decimals > 0 ? QLatin1StringView("0.") + QString(decimals, u'0') : QStringLiteral("0");
    out += FormatFloat(section + u';' + u'-' + section, value, decimalSeparator, u',');
    return;
  }
  quint64 rounded = static_cast<quint64>(whole) + (fraction > 0.5 ? 1 : 0);
  // A value that rounds to nothing takes the positive section: no sign.
  const bool minus = value < 0 && rounded != 0;
  char16_t digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + rounded % 10);
    rounded /= 10;
  } while (rounded > 0 || n <= decimals);
  out.reserve(out.size() + n + 2);
  if (minus) out += u'-';
  while (n > decimals) out += QChar(digits[--n]);
  if (decimals > 0) {
    out += decimalSeparator;
    while (n > 0) out += QChar(digits[--n]);
  }
}

QString FormatFloat(QStringView format, double value) {
  const TLocaleInfo& info = LocaleInfo();
  return FormatFloat(format, value, info.DecimalSeparator, info.ThousandSeparator);
}

bool TryFormatDateTime(QStringView format, TDateTime value, QString& out, const TLocaleInfo& info) {
  if (!std::isfinite(value)) return false;
  TDateParts p{};
  DateTime::DecodeDate(value, p.Year, p.Month, p.Day);
  if (p.Year < 1 || p.Year > 9999) return false;
  DateTime::DecodeTime(value, p.Hour, p.Minute, p.Second, p.Msec);
  // The day the date part names, also for a negative day number with a time.
  p.DayOfWeek = DateTime::DayOfWeek(std::trunc(value));
  QString text;
  text.reserve(format.size() + 8);
  AppendDate(text, format, p, info, false);
  out = std::move(text);
  return true;
}

bool TryAppendDigits(QString& out, TDateTime value, TDigitsLayout layout) {
  // The range DateTime::DecodeDate takes; beyond it lie no years 1 to 9999.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return false;
  TDateParts p{};
  CivilDate(static_cast<qint64>(std::trunc(value)), p.Year, p.Month, p.Day);
  if (p.Year < 1 || p.Year > 9999) return false;
  char16_t text[18];
  const auto put = [&text](int at, int number, int width) {
    for (int k = at + width - 1; k >= at; --k) {
      text[k] = static_cast<char16_t>(u'0' + number % 10);
      number /= 10;
    }
  };
  put(0, p.Year, 4);
  put(4, p.Month, 2);
  put(6, p.Day, 2);
  qsizetype size = 8;
  if (layout != TDigitsLayout::Date) {
    DateTime::DecodeTime(value, p.Hour, p.Minute, p.Second, p.Msec);
    put(8, p.Hour, 2);
    put(10, p.Minute, 2);
    put(12, p.Second, 2);
    size = 14;
    if (layout == TDigitsLayout::DateTimeMillis) {
      put(14, p.Msec, 3);
      size = 17;
    } else if (layout == TDigitsLayout::DateTimeZeroMillis) {
      text[14] = u'.';
      put(15, 0, 3);
      size = 18;
    }
  }
  out.append(reinterpret_cast<const QChar*>(text), size);
  return true;
}

QString FormatDateTime(QStringView format, TDateTime value) {
  QString out;
  TryFormatDateTime(format, value, out, LocaleInfo());
  return out;
}

}  // namespace Formats
