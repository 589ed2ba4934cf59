/*
 * Builds a set of regional facts, either from a QLocale or from fixed en-US literals, and keeps
 * one set for the whole process. That set starts as en-US on first use, so code that reads it
 * before the system locale is loaded gets en-US. Replacing it assigns into the same object, so
 * references from LocaleInfo() stay valid and show the new values. The separator guard edits this
 * shared object too, which makes its change visible to all readers while it lives.
 */
#include "support/LocaleInfo.h"

namespace {

TLocaleInfo& Storage() {
  static TLocaleInfo info = TLocaleInfo::EnUS();
  return info;
}

// Windows-style day order: Sunday first. Qt numbers days Monday = 1 .. Sunday = 7.
QStringList DayNames(const QLocale& locale, QLocale::FormatType format) {
  QStringList names;
  // Day 7 goes first, so a Qt day number modulo 7 is the list index: Wednesday is 3 and Sunday, 7,
  // is 0.
  names << locale.dayName(7, format);
  for (int d = 1; d <= 6; ++d) names << locale.dayName(d, format);
  return names;
}

QStringList MonthNames(const QLocale& locale, QLocale::FormatType format) {
  QStringList names;
  for (int m = 1; m <= 12; ++m) names << locale.monthName(m, format);
  return names;
}

// The date separator is the first character of the short pattern that is not
// a pattern letter.
QChar SeparatorOf(const QString& pattern) {
  for (QChar c : pattern) {
    // Quotes are skipped along with letters, so quoted text does not end the search: "dd.MM.yyyy"
    // gives "." and "yyyy-MM-dd" gives "-".
    if (!c.isLetter() && c != u'\'') return c;
  }
  // Reached for an empty pattern or one of letters and quotes alone.
  return u'/';
}

}  // namespace

TLocaleInfo TLocaleInfo::FromLocale(const QLocale& locale) {
  TLocaleInfo info;
  const QString decimal = locale.decimalPoint();
  // QLocale returns strings, which may be empty or longer than one character; the first character
  // is kept.
  info.DecimalSeparator = decimal.isEmpty() ? QChar(u'.') : decimal.at(0);
  const QString group = locale.groupSeparator();
  info.ThousandSeparator = group.isEmpty() ? QChar(u',') : group.at(0);
  info.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
  // Needs ShortDateFormat, so it must stay after the line that sets it.
  info.DateSeparator = SeparatorOf(info.ShortDateFormat);
  info.LongMonthNames = MonthNames(locale, QLocale::LongFormat);
  info.ShortMonthNames = MonthNames(locale, QLocale::ShortFormat);
  info.LongDayNames = DayNames(locale, QLocale::LongFormat);
  info.ShortDayNames = DayNames(locale, QLocale::ShortFormat);
  // Without a specific territory, or for the C locale, Country stays empty.
  if (locale.territory() != QLocale::AnyTerritory && locale.language() != QLocale::C) {
    info.Country = QLocale::territoryToCode(locale.territory()).toLower();
  }
  // The C locale has no real language and counts as English. Languages lacking a two-letter code
  // give an empty string.
  info.Language = locale.language() == QLocale::C
                      ? QStringLiteral("en")
                      : QLocale::languageToCode(locale.language(), QLocale::ISO639Part1).toLower();
  return info;
}

TLocaleInfo TLocaleInfo::EnUS() {
  TLocaleInfo info;
  info.DecimalSeparator = u'.';
  info.ThousandSeparator = u',';
  info.DateSeparator = u'/';
  info.ShortDateFormat = QStringLiteral("M/d/yyyy");
  info.LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                         QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                         QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                         QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
  info.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                          QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                          QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
  info.LongDayNames = {QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                       QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                       QStringLiteral("Saturday")};
  info.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                        QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                        QStringLiteral("Sat")};
  info.Country = QStringLiteral("us");
  info.Language = QStringLiteral("en");
  return info;
}

TLocaleInfo& LocaleInfo() { return Storage(); }

void SetLocaleInfo(const TLocaleInfo& info) { Storage() = info; }

void InitLocaleInfoFromSystem() { Storage() = TLocaleInfo::FromLocale(QLocale::system()); }

// FSaved takes the old separator before the body overwrites it. Nested guards therefore unwind
// correctly, innermost first.
TDecimalSeparatorGuard::TDecimalSeparatorGuard(QChar separator) : FSaved(LocaleInfo().DecimalSeparator) {
  LocaleInfo().DecimalSeparator = separator;
}

// Puts back the separator alone. If the whole set is replaced while a guard lives, the new set
// ends up with the separator saved earlier.
TDecimalSeparatorGuard::~TDecimalSeparatorGuard() { LocaleInfo().DecimalSeparator = FSaved; }
