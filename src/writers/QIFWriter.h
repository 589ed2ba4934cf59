#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TParsedAccount;
class TParsedTransaction;

// Settings of the QIF output; the members start at the values a fresh
// program run has.
struct TQIFWriterSettings {
  // Date pattern for targets that have no fixed one.
  QString DateFormat = QStringLiteral("MM/DD'YYYY");
  // Payee and memo cut to 64 characters instead of 255.
  bool LimitMemo = false;
  // Category cut to 32 characters instead of 255.
  bool LimitCategory = false;
  // A transaction without check number gets its reference as number.
  bool PassTransactionID = false;

  bool operator==(const TQIFWriterSettings&) const = default;
};

// The writing half of TQIFParser: QIF records of transactions and the
// headers of accounts, shaped for the program that will import them (the
// QIF target). TQIFParser (readers/QIFParser.h) derives from it, so both
// halves are reached through one class name. Nothing here touches files.
class TQIFWriter {
 public:
  TQIFWriter() = delete;

  // The QIF targets in their fixed order; a target is its position here.
  static const QStringList& QIFTargets();

  static void SetDateFormat(const QString& value);
  static void SetLimitMemo(bool value);
  static void SetLimitCategory(bool value);
  static void SetPassTransactionID(bool value);
  static const TQIFWriterSettings& Settings();
  static void ResetSettings();

  // Empties QIFLines and fills it with T's record. Amounts are written with
  // AmountDecimals places, prices, quantities and commissions with
  // SharesDecimals, and the decimal separator is "," when QIFDecimalComma,
  // else "." (the process-wide one is restored afterwards). T's reference
  // loses every "+".
  static QStringList& TransactionToQIF(TParsedTransaction* T, QStringList& QIFLines, bool QIFDecimalComma,
                                       int AmountDecimals, int SharesDecimals, bool AlwaysMarkCleared,
                                       uint8_t QIFTarget);
  // Appends QIFType followed by QIFValue, unless the value is empty.
  static void TransactionItemToQIF(QStringList& QIFLines, const QString& QIFType, const QString& QIFValue);
  // Empties QIFLines and gives it the account's type header; for targets
  // that want one, appends the account block to AccountLines.
  static QStringList& QIFAccountInfo(const TParsedAccount* A, QStringList& QIFLines, QStringList& AccountLines,
                                     const QString& DefaultAccountType, const QString& DefaultAccountLabel,
                                     uint8_t QIFTarget);
  // Puts the account list header in front of the lines of QIFLines. Null
  // entries of AccList are passed over.
  static QStringList& QIFAccountListInfo(const QList<TParsedAccount*>& AccList, QStringList& QIFLines,
                                         const QString& DefaultAccountType, const QString& DefaultAccountLabel);
  // "Bank", "CCard", "Cash", "Invst", "Oth A" or "Oth L".
  static QString QIFAccountType(const QString& RawAccountType, const QString& DefaultAccountType);
  // The target's own date pattern, empty when it has none.
  static QString OutputDateFormatForTarget(uint8_t QIFTarget);
  static QString GetInvestmentAction(const QString& RawAction);
  // Takes out the characters that mean something to QIF readers at the
  // start of a field.
  static QString Cleanup(const QString& s);
};
