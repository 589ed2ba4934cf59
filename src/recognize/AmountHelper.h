#pragma once

#include <QString>
#include <cstdint>

// Turns the money texts of statement files (1,234.56 / 1.234,56 / 1 234,56 /
// 1'234.56, currency codes and signs, trailing minus, parentheses, DR/CR/D/C
// markers) into signed numbers. Plain functions without state; the decimal
// separator is read from the process-wide locale facts on every call, so a
// writer that switches it temporarily is honoured at once.

// The largest amount a statement may carry; anything above is taken for a
// misread field (an account number, a date run together) rather than money.
constexpr double MaxAmount = 999999999999.99;

// True when s is an amount, with Value set. Value is left untouched when s is
// longer than 120 characters or has two dot groups before its last three
// characters (1.234.56); every other refusal sets it to 0. StrictText keeps
// the text whole: no leading or trailing decoration is cut away.
bool TryStrToAmount(const QString& s, double& Value, bool StrictText = false);

// The amount in s, 0 for every text that is not an amount.
double StrToAmount(const QString& s);
double StrToAmount(QStringView s);

// True when s holds an E, reads as a floating-point number in the locale's
// notation and exceeds MaxAmount.
bool IsLargeExponentNumber(const QString& s);

// Number-format pattern with Decimals places (at most 13): "0.00;-0.00" for 2.
QString AmountFormatString(uint8_t Decimals);
