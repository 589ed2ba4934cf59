#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include "support/DateTime.h"

// Small readings of statement text shared by the recognisers.
namespace RecognizeText {

// x read as a whole decimal integer with an optional sign and optional
// leading blanks; def when x is empty, is not such a number or does not fit.
int IntValue(QStringView x, int def);

// Drops blanks and control characters (everything up to U+0020) at both ends.
QStringView Trim(QStringView x);

}  // namespace RecognizeText

// Turns the free text of a statement's date field into a day number.
//
// Three layouts exist: "m/d/y", "d/m/y" and "y/m/d". A text is tried in all
// three, starting with the preferred one; a date that can only be read one
// way (its day is 13 or more) confirms its layout, so that a caller can read
// the ambiguous dates of a whole file again once the file has proved which
// layout it uses. All state is process-wide: there are no instances.
class TDateHelper {
 public:
  TDateHelper() = delete;

  // Reads s as a date into aDate (0 when it is not one). An empty aDateFormat
  // means the preferred layout; YearToUse 0 means DefaultYearToUse, and a
  // value below 1 makes a text with only day and month no date. The one case
  // that answers true with aDate 0 is 29 February of a year without that day.
  static bool ConvertDate(const QString& s, TDateTime& aDate, const QString& aDateFormat, int YearToUse);
  // The same with the layout of GetCurrentDateFormat.
  static bool ConvertDate(const QString& s, TDateTime& aDate, int YearToUse);
  static bool IsDate(const QString& s, bool ignorealphas = false);

  // The month (1..12) that s names or begins, in English, in the locale's
  // language or in one of the languages MonthToEnglish knows; 0 if none.
  static int LocateMonth(const QString& s);
  static bool HasMonth(const QString& s);
  // s with the first occurrence of each known foreign month name replaced by
  // its English name.
  static QString MonthToEnglish(const QString& s);

  static const QStringList& GetDefaultDateFormats();
  static const QStringList& GetDateSeparators();
  // 0 for m/d/y, 1 for d/m/y, 2 for y/m/d (by the pattern's first letter);
  // -1 for anything else. An empty pattern means the preferred one.
  static int GetDateFormatIndex(const QString& aShortDateFormat);
  // Item i of list (the default layout list when list is null); a negative i
  // counts as 0, an i beyond the list gives empty text.
  static QString GetDateFormatByIndex(int i, const QStringList* list = nullptr);
  static QString GetCurrentDateFormat();

  static void SetPreferredDateFormat(const QString& s);
  static QString PreferredDateFormat();
  static void SetConfirmedDateFormat(const QString& s);
  static QString ConfirmedDateFormat();
  // The dates read so far proved a layout other than the preferred one.
  static bool RescanNeeded();
  static void SetConfirmedAsPreferredDateFormat();

  static void InitCurrentYear();
  static void SetCurrentYear(int y);
  static int CurrentYear();
  static int DefaultYearToUse();

  static void ConsiderDotAsSeparator(bool value);
  static bool IsDotConsideredAsSeparator();

  // An output date pattern whose characters other than D, M and Y are quoted,
  // so a formatter writes them literally instead of the locale's separator.
  static QString NormalizeDateFormat(const QString& s);

  // The date that follows leading words, as in "PERIOD ENDING 12/31/2017".
  static bool FindDate(const QString& s, TDateTime& d1);
  // A period such as "FROM 01/01/2017 TO 01/31/2017"; a single date found
  // fills both ends.
  static bool FindDateRange(const QString& s, TDateTime& d1, TDateTime& d2);
  // Splits "21 MAR 22 MAR" into "21 MAR" and "22 MAR".
  static bool TwoDatesTogether(const QString& s, QString& d1, QString& d2);

  // Start-up: the reference years from today's date and the preferred layout
  // from the locale's short-date pattern (LocaleInfo()).
  static void InitFromLocale();
  // Every setting back to its first value, then InitFromLocale; for tests.
  static void Reset();
  // Shutdown: releases the cached lists and clears both patterns.
  static void Finalize();
};
