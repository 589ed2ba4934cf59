#pragma once

#include <QString>
#include <QStringList>

// Small text helpers shared by the recognisers, readers and writers.
namespace TextUtils {

// Splits Delphi-style comma text: items separated by commas, each optionally
// in double quotes (a doubled quote inside stands for one quote).
QStringList SplitCommaText(QStringView text);

// Drops blanks and control characters (everything up to U+0020) at both
// ends, the way statement and settings lines are padded.
QStringView TrimControls(QStringView text);

// Upper-cases ASCII letters only, leaving every other character alone.
QString UpperAscii(QStringView text);
QString LowerAscii(QStringView text);

// Replaces every run of two or more blanks by one blank, in one pass.
QString CollapseBlanks(QStringView text);

// Removes every occurrence of each character of chars.
QString RemoveChars(QStringView text, QStringView chars);

}  // namespace TextUtils
