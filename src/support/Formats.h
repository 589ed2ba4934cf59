#pragma once

#include <QString>
#include <QStringView>

#include "support/DateTime.h"
#include "support/LocaleInfo.h"

// The one date and number pattern language of the program, shared by the
// grid, the file writers and the tabular outputs.
//
// Number patterns: up to three sections separated by ";" (positive, negative,
// zero). "0" is a digit always shown, "#" a digit shown only when it carries
// something, the first "." places the decimal separator (written only when a
// decimal digit follows it), a "," anywhere before it asks for thousands
// separators, text in double or single quotes is copied as it stands, and any
// other character is copied too. Without a negative section a negative value
// gets a leading minus sign; a negative section carries its own sign. The
// section is chosen by the rounded value, so -0.001 in "0.00;-0.00" is
// "0.00". Exponent notation is not part of the language: "E" is plain text.
//
// Date patterns (letters in either case): yy or y two-digit year, yyy or
// longer four-digit year; m and mm the month number, mmm the locale's short
// month name, mmmm its long name; m or mm straight after an hour letter means
// minutes instead; d and dd the day, ddd and dddd the short and long day
// name, ddddd and more the locale's short date; h and hh hours (12-hour when
// am/pm, a/p or ampm follows), n and nn minutes, s and ss seconds, z
// milliseconds without and zz or zzz with leading zeros; "/" the locale's date
// separator and ":" the time separator ":"; text in double or single quotes
// is copied as it stands (an unclosed quote runs to the end); every other
// character is copied.
namespace Formats {

// The number in pattern with the given separators. Infinity and NaN have no
// place in a statement file and are written as 0 would be. An empty pattern
// writes the shortest exact text of the number.
QString FormatFloat(QStringView format, double value, QChar decimalSeparator, QChar thousandSeparator);
// The same with the separators of the process-wide locale facts.
QString FormatFloat(QStringView format, double value);

// What FormatFloat writes for the pattern "0.00;-0.00" with decimals zeros
// after the point (0 to 9), appended to out: the amounts of the statement
// files, made without reading a pattern or going through text.
void AppendFixed(QString& out, double value, int decimals, QChar decimalSeparator);

// Fails (out untouched) for a day number that is not a date of the years 1 to
// 9999.
bool TryFormatDateTime(QStringView format, TDateTime value, QString& out, const TLocaleInfo& info);
// The same with the process-wide locale facts; empty text when it fails.
QString FormatDateTime(QStringView format, TDateTime value);

// The digits-only layouts of the statement files, appended to out with the
// text TryFormatDateTime gives for their patterns; fails as it fails.
enum class TDigitsLayout {
  Date,                // yyyymmdd
  DateTime,            // yyyymmddhhnnss
  DateTimeZeroMillis,  // yyyymmddhhnnss".000"
  DateTimeMillis,      // yyyymmddhhnnsszzz
};
bool TryAppendDigits(QString& out, TDateTime value, TDigitsLayout layout);

}  // namespace Formats
