// The field recognisers on any text: they answer, never fail, and keep the
// promises their callers build on.

#include <cmath>
#include <string>

#include "FuzzSupport.h"
#include "recognize/AmountHelper.h"
#include "recognize/DateHelper.h"
#include "recognize/ParserCommons.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"

namespace {

// Cut to 200 UTF-16 units so that a huge input cannot flood the failure message.
std::string Quote(const QString& s) { return '"' + s.left(200).toStdString() + '"'; }

// en-US first, then comma decimals with dotted day-first dates.
template <typename F>
void UnderBothLocales(F f) {
  SetLocaleInfo(TLocaleInfo::EnUS());
  // The reset follows the locale switch, so each run of f starts with a reset helper under its own
  // locale.
  TDateHelper::Reset();
  f("en-US");
  // German stays in force on return, so whatever a caller runs after this function still sees
  // comma decimals.
  SetLocaleInfo(Fuzz::GermanLocale());
  TDateHelper::Reset();
  f("de-DE");
}

// Starting value at kUntouched tells three outcomes apart: a number read, a refusal that cleared
// value to 0, and a refusal that never wrote it.
void CheckAmount(const QString& s, bool strict, const char* locale) {
  // A value the call cannot produce, to see whether it was left alone.
  constexpr double kUntouched = -7777.25;
  double value = kUntouched;
  const bool ok = TryStrToAmount(s, value, strict);
  const std::string where = std::string(locale) + (strict ? ", strict: " : ": ") + Quote(s);
  if (ok) {
    Fuzz::Check(std::isfinite(value) && value <= MaxAmount, "amount out of range " + std::to_string(value) + " for " + where);
  } else {
    Fuzz::Check(value == 0 || value == kUntouched, "a refused amount set the value for " + where);
  }
  // The length limit is held tighter than other refusals: value may not even be cleared. A text of
  // 120 characters may still be read, one of 121 must not.
  if (s.size() > 120) Fuzz::Check(!ok && value == kUntouched, "a text over 120 characters was read for " + where);
  if (!strict) {
    // StrToAmount has no success flag, so a refusal must come out as 0. After a refusal value may
    // still hold -7777.25, hence the comparison with 0.0 instead.
    const double plain = StrToAmount(s);
    Fuzz::Check(plain == (ok ? value : 0.0), "StrToAmount disagrees with TryStrToAmount for " + where);
  }
}

// A date the recogniser made: a real day at 13:00, in the years it accepts.
void CheckDate(bool ok, TDateTime d, const std::string& where) {
  // Unlike amounts, a refused date must be written as 0: the callers start d at -1, so a call that
  // left it alone fails here.
  if (!ok) {
    Fuzz::Check(d == 0, "a refused date set the date for " + where);
    return;
  }
  if (d == 0) return;  // 29 February of a year without it
  int year = 0, month = 0, day = 0;
  DateTime::DecodeDate(d, year, month, day);
  Fuzz::Check(year > 1901 && year <= 9999 && DateTime::IsValidDate(year, month, day),
              "date out of range (" + std::to_string(year) + ") for " + where);
  // The whole part of d is the day and the fraction the time, so 13:00 is 13/24, about 0.5417. The
  // tolerance of 1e-9 day is about 86 microseconds, room for floating-point rounding.
  Fuzz::Check(std::fabs((d - std::trunc(d)) - 13.0 / 24.0) < 1e-9, "a date without its 13:00 for " + where);
}

}  // namespace

namespace FuzzTargets {

void Amount(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString s = Fuzz::InputText(data, size);
  UnderBothLocales([&](const char* locale) {
    CheckAmount(s, false, locale);
    CheckAmount(s, true, locale);
    IsLargeExponentNumber(s);
  });
  // The first byte picks the format; an empty input uses 0, since data[0] must not be read then.
  // Comma decimals are still in force here, yet the format has to start with a point.
  const QString format = AmountFormatString(size > 0 ? data[0] : 0);
  Fuzz::Check(format.startsWith(QLatin1StringView("0.")), "odd amount format " + Quote(format));
}

void Date(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString s = Fuzz::InputText(data, size);
  UnderBothLocales([&](const char* locale) {
    for (const char* format : {"", "m/d/y", "D/M/Y", "yyyy-mm-dd", "x"}) {
      // Five layouts by three years make 15 conversions per locale, 30 per input.
      for (int year : {0, -1, 2017}) {
        TDateTime d = -1;
        const bool ok = TDateHelper::ConvertDate(s, d, QString::fromLatin1(format), year);
        CheckDate(ok, d, std::string(locale) + " layout " + format + " year " + std::to_string(year) + ": " + Quote(s));
      }
    }
    TDateTime d = -1;
    const bool ok = TDateHelper::ConvertDate(s, d, 0);
    CheckDate(ok, d, std::string(locale) + " current layout: " + Quote(s));
    TDateHelper::IsDate(s);
    const int month = TDateHelper::LocateMonth(s);
    // 0 is accepted besides the twelve months, so a text without a month name is no failure.
    Fuzz::Check(month >= 0 && month <= 12, "month " + std::to_string(month) + " for " + Quote(s));
    TDateHelper::MonthToEnglish(s);
    TDateHelper::NormalizeDateFormat(s);
    // A layout index outside 0..2 would make the date trial start nowhere.
    const int index = TDateHelper::GetDateFormatIndex(s);
    Fuzz::Check(index >= -1 && index <= 2, "layout index " + std::to_string(index) + " for " + Quote(s));
  });
  // Dots no longer separate date parts.
  TDateHelper::ConsiderDotAsSeparator(false);
  // Tried after both locale passes, so that the switch cannot change how they read dotted dates.
  // The German locale still applies.
  TDateTime d = -1;
  const bool ok = TDateHelper::ConvertDate(s, d, QString(), 0);
  CheckDate(ok, d, "dots not separators: " + Quote(s));
}

void DateRange(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString s = Fuzz::InputText(data, size);
  UnderBothLocales([&](const char* locale) {
    TDateTime d1 = -1, d2 = -1;
    const bool ok = TDateHelper::FindDateRange(s, d1, d2);
    const std::string where = std::string(locale) + ": " + Quote(s);
    // A single date found fills both ends; nothing found leaves both 0.
    Fuzz::Check(ok == (d1 > 0) && ok == (d2 > 0), "a range with one end only for " + where);
    // Both ends are judged as successful dates, so each must be a real day at 13:00. Their order
    // is not checked.
    if (ok) {
      CheckDate(true, d1, "range start, " + where);
      CheckDate(true, d2, "range end, " + where);
    }
    TDateTime d = -1;
    const bool found = TDateHelper::FindDate(s, d);
    CheckDate(found, d, "FindDate, " + where);
    QString first, second;
    // The two strings count only when the call returns true; each must then pass IsDate on its
    // own.
    if (TDateHelper::TwoDatesTogether(s, first, second))
      Fuzz::Check(TDateHelper::IsDate(first) && TDateHelper::IsDate(second), "two dates that are not dates, " + where);
  });
}

void Payee(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QString s = Fuzz::InputText(data, size);
  UnderBothLocales([&](const char* locale) {
    const std::string where = std::string(locale) + ": " + Quote(s);
    const QString cleaned = CleanPayeeText(s);
    Fuzz::Check(cleaned.size() <= s.size(), "CleanPayeeText made the text longer, " + where);
    const QString payee = PayeeFromDescription(s);
    // Only an empty input may give an empty payee; a text of nothing but blanks must still give
    // something.
    Fuzz::Check(s.isEmpty() || !payee.isEmpty(), "PayeeFromDescription gave nothing, " + where);
    const QString check = ExtractCheckNumber(s);
    // No check number is fine, but one that was extracted must read as a nonzero integer, so a
    // result of "0" fails too.
    Fuzz::Check(check.isEmpty() || RecognizeText::IntValue(check, 0) != 0,
                "check number " + Quote(check) + " that is no number, " + where);
    CleanCheckNumber(s);
    // The input's first line as a payee, the others as mapping lines.
    QStringList mapping = s.split(u'\n');
    // split returns at least one element even for an empty text, so takeFirst has something to
    // take. For "a", "b", "c" on three lines, first is "a" and mapping keeps "b" and "c".
    const QString first = mapping.takeFirst();
    ApplyPayeeMapping(first, mapping);
    // The roles turned round: the whole text, line breaks included, is the payee and its first
    // line the only mapping line.
    ApplyPayeeMapping(s, {first});
  });
}

}  // namespace FuzzTargets
