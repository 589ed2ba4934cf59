#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The handful of regional facts the program reads: separators, the short-date
// pattern, month and day names and the user's country and language. Filled
// once from QLocale at start-up; tests replace it as a whole with
// TLocaleInfo::EnUS() so results never depend on the machine's locale.
struct TLocaleInfo {
  QChar DecimalSeparator = u'.';
  QChar ThousandSeparator = u',';
  QChar DateSeparator = u'/';
  QString ShortDateFormat = QStringLiteral("M/d/yyyy");  // Qt pattern letters
  QStringList LongMonthNames;   // 12 entries, January first
  QStringList ShortMonthNames;  // 12 entries
  QStringList LongDayNames;     // 7 entries, Sunday first
  QStringList ShortDayNames;    // 7 entries, Sunday first
  QString Country;              // lower-case ISO 3166, e.g. "us"; may be empty
  QString Language;             // lower-case ISO 639, e.g. "en"

  static TLocaleInfo FromLocale(const QLocale& locale);
  static TLocaleInfo EnUS();
};

// The process-wide locale facts. Mutable on purpose: writers switch the
// decimal separator to "." while they produce files and restore it after.
TLocaleInfo& LocaleInfo();
void SetLocaleInfo(const TLocaleInfo& info);
// Fills the process-wide facts from QLocale::system().
void InitLocaleInfoFromSystem();

// Sets the decimal separator for the lifetime of the guard.
class TDecimalSeparatorGuard {
 public:
  explicit TDecimalSeparatorGuard(QChar separator);
  ~TDecimalSeparatorGuard();
  TDecimalSeparatorGuard(const TDecimalSeparatorGuard&) = delete;
  TDecimalSeparatorGuard& operator=(const TDecimalSeparatorGuard&) = delete;

 private:
  QChar FSaved;
};
