#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class TParsedTransaction;

// One QIF line taken apart.
struct TagValue {
  QString Tag;        // the field code: one character, two for the K codes
  QString SubTag;     // for "M" and "!" lines with a ":", the trimmed text before it
  QString Value;      // the text after the code (after the ":" for those lines)
  QString FullValue;  // the text after the code, never split
};

// Rewrites a payee by the first line of Mapping ("Key=Value") whose key it
// contains. A key may start and/or end with "*": STARBUCKS*=Coffee turns
// "POS STARBUCKS #123" into "POS Coffee", *STARBUCKS*=Coffee into "Coffee".
QString ApplyPayeeMapping(const QString& Payee, const QStringList& Mapping);

// A payee made from a memo: payment phrases dropped, and a date at the start
// or the end cut off.
QString CleanPayeeText(const QString& s);

// The other party's name cut out of a full bank description; never empty for
// a non-empty description.
QString PayeeFromDescription(const QString& s);

// The check number a description names ("CHECK # 1234"), or empty text.
QString ExtractCheckNumber(const QString& s);
// A check number without stars, carets, bars and " T" decoration.
QString CleanCheckNumber(const QString& s);

// Field selectors of RemapTransactionFields: where each field takes its value from.
namespace RemapField {
constexpr uint8_t Keep = 0;
constexpr uint8_t CheckNumber = 1;
constexpr uint8_t Memo = 2;
constexpr uint8_t Payee = 3;
constexpr uint8_t Category = 4;
constexpr uint8_t Empty = 5;
}  // namespace RemapField

// Sets payee, memo, check number and raw category of T from a snapshot of the
// four taken before any changes, as the selectors say; other selector values
// keep the field. Goes through the setters, so their side effects apply.
void RemapTransactionFields(TParsedTransaction* T, uint8_t PayeeAs, uint8_t MemoAs, uint8_t CheckAs,
                            uint8_t CategoryAs);
