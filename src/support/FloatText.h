#pragma once

#include <QString>

// Floating-point numbers as text in a given decimal separator, the way the
// settings files and amount texts have always held them. Independent of the
// C library's locale, which QCoreApplication sets from the environment.
namespace FloatText {

// Reads [sign] digits [separator digits] [E [sign] digits] with at least one
// digit before the exponent and nothing else: no blanks, no thousands
// separators, only ASCII digits. A number beyond a double is refused; one too
// small for it reads as 0.
bool TryStrToFloat(QStringView s, QChar decimalSeparator, double& value);

// At most 15 significant digits, an exponent only for very large or small
// numbers ("1234.5", "1E15", "1E-5"), the given decimal separator.
QString FloatToStr(double value, QChar decimalSeparator);

}  // namespace FloatText
