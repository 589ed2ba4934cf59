#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "support/DateTime.h"
#include "writers/OFXSink.h"

class TParsedAccount;
class TParsedTransaction;
class TSecurity;

// Everything that steers the Web Connect output. The members start at the
// values a fresh program run has; the window and the quiet conversion set
// them before each conversion.
struct TOFXWriterSettings {
  // Document.
  QString Encoding = QStringLiteral("Western");
  int OFXVersion = 0;
  int QFXVersion = -1;
  // Where each output target sits in the choice lists last filled. Until a
  // list is filled only "Regular OFX" has a place, so no other target's
  // rules can apply by accident.
  QHash<QString, int> OFXPositions{{QStringLiteral("Regular OFX"), 0}};
  QHash<QString, int> QFXPositions;
  QString DefaultAccountID = QStringLiteral("10000001");
  QString DefaultBankID = QStringLiteral("122000661");
  QString DefaultCurrency = QStringLiteral("USD");
  QString DefaultAccountType = QStringLiteral("CHECKING");
  QString BranchID;
  bool ForceCurrency = false;
  bool KeepAsInSource = false;
  bool CloseAllTags = false;
  double Balance = 0;
  bool BalanceSet = false;
  QString DefaultBankingINTUBID;
  QString DefaultCreditCardINTUBID;
  QString DefaultInvestmentINTUBID;

  // Transaction records.
  bool NonNumericChecks = true;
  bool PayeeMemoDuplicate = true;
  bool SwitchPayeeDescription = false;
  bool AddDescriptionToPayee = false;
  bool LimitMemoValue = true;  // stored for the caller; only the limit matters
  int LimitMemo = 155;
  bool GenerateUniqueReference = false;
  bool DeterministicReference = false;
  bool SplitTransactionsSeparate = true;
  // Numbers every time-stamp reference of the run, so two references made in
  // the same millisecond still differ.
  uint64_t ReferenceCounter = 0;

  bool operator==(const TOFXWriterSettings&) const = default;
};

// The writing half of TOFXParser: class-level settings and the operations
// that produce a Web Connect document (an OFX 1.02 SGML file). TOFXParser
// (readers/OFXParser.h) derives from it, so both halves are reached through
// one class name. Nothing here touches files: every operation writes its
// lines to the sink it is given (the file's bytes, or a list of lines that
// the caller joins with CR LF).
class TOFXWriter {
 public:
  TOFXWriter() = delete;

  // The output targets and encodings offered to the user.
  static void FillOFXVersions(QStringList& list);
  static void FillQFXVersions(QStringList& list);
  static void FillOFXEncoding(QStringList& list);

  // Document settings.
  static void SetEncoding(const QString& value);
  static void SetOFXVersion(int value);
  static void SetQFXVersion(int value);
  static void SetDefaultAccountID(const QString& value);
  static void SetDefaultBankID(const QString& value);
  static void SetDefaultCurrency(const QString& value);
  static void SetDefaultAccountType(const QString& value);
  static void SetBranchID(const QString& value);
  static void SetForceCurrency(bool Force, const QString& Currency);
  static void SetKeepAsInSource(bool value);
  static void SetCloseAllTags(bool value);
  static void SetBalance(double value);
  static void SetDefaultBankingINTUBID(const QString& value);
  static void SetDefaultCreditCardINTUBID(const QString& value);
  static void SetDefaultInvestmentINTUBID(const QString& value);
  static QString GetDefaultCurrency();
  static QString GetDefaultBankID();
  static QString GetDefaultAccountID();
  static QString GetDefaultAccountType();
  static QString GetDefaultBankingINTUBID();
  static QString GetDefaultCreditCardINTUBID();
  static QString GetDefaultInvestmentINTUBID();

  // Transaction settings.
  static void SetNonNumericChecks(bool value);
  static void SetPayeeMemoDuplicate(bool value);
  static void SetSwitchPayeeDescription(bool value);
  static void SetAddDescriptionToPayee(bool value);
  static void SetLimitMemo(bool value, int limit);
  static void SetGenerateUniqueReference(bool value);
  static void SetDeterministicReference(bool value);
  static void MakeSplitTransactionsSeparate(bool value);

  // All settings at once, for the caller and for tests; ResetSettings
  // returns every one (the reference counter too) to its start value.
  static const TOFXWriterSettings& Settings();
  static void ResetSettings();
  // Works out now what the writer derives from its settings, so that
  // records may then be written on several threads at once. No setting may
  // change until they are written.
  static void PrepareForThreads();
  // Whether T's records may be written on a thread beside others, once
  // PrepareForThreads was called: their bytes then depend on T and the
  // settings alone, and writing them changes T and its split parts only.
  // Not so for a record numbered from the run's count (one without a
  // reference of its own), for a record whose name might be made from its
  // memo (cleaning that asks the date reader, which learns as it reads), and
  // for a split transaction whose date would widen the dates of a part's
  // account when the part is dated with it. Asked before any record is
  // written on another thread.
  static bool WritableOnAnyThread(const TParsedTransaction* T);

  // The document, in the order a caller writes it.
  static void AddOFXHeader(TOFXSink& OFXLines, const QString& INTUBID);
  static void AddAccountTypeHeader(TOFXSink& OFXLines, const TParsedAccount* A);
  static void AddAccountHeader(TOFXSink& OFXLines, const TParsedAccount* A);
  // Writes T's record, or the records of its split parts. Stores the cleaned
  // check number back into T and gives split parts a date, a mapped payee
  // and possibly a memo.
  static void AddTransaction(TOFXSink& OFXLines, TParsedTransaction* T);
  static void AddAccountFooter(TOFXSink& OFXLines, const TParsedAccount* A);
  static void AddAccountTypeFooter(TOFXSink& OFXLines, const TParsedAccount* A);
  static void OFXSecurities(TOFXSink& OFXLines, const QList<TSecurity*>& LSecurities);
  static void AddOFXFooter(TOFXSink& OFXLines);
  // The same, appending to a list of lines.
  static void AddOFXHeader(QStringList& OFXLines, const QString& INTUBID);
  static void AddAccountTypeHeader(QStringList& OFXLines, const TParsedAccount* A);
  static void AddAccountHeader(QStringList& OFXLines, const TParsedAccount* A);
  static void AddTransaction(QStringList& OFXLines, TParsedTransaction* T);
  static void AddAccountFooter(QStringList& OFXLines, const TParsedAccount* A);
  static void AddAccountTypeFooter(QStringList& OFXLines, const TParsedAccount* A);
  static void OFXSecurities(QStringList& OFXLines, const QList<TSecurity*>& LSecurities);
  static void AddOFXFooter(QStringList& OFXLines);

  // The reference the deterministic-reference setting makes for T under
  // the current settings, whether or not T has one of its own.
  static QString DeterministicReferenceFor(TParsedTransaction* T);
  // The bank id the account's statement carries in the document; empty for
  // card and investment statements, which have none.
  static QString WrittenBankID(const TParsedAccount* A);
  // The account as the document names it (statement kind, bank id, number,
  // type): what an importer matches the references of its records against.
  static QString WrittenAccountKey(const TParsedAccount* A);

  // One element line: the tag and the trimmed value, closed when asked or
  // when every tag is to be closed. An empty value writes nothing.
  static void AddOFXTag(TOFXSink& OFXLines, const QString& OFXTag, const QString& value, bool CloseThisTag = false);
  static void AddOFXTag(QStringList& OFXLines, const QString& OFXTag, const QString& value, bool CloseThisTag = false);
  // An element of a transaction record: "<" and ">" never reach the value.
  static void TransactionItemToOFX(TOFXSink& OFXLines, const QString& OFXType, const QString& OFXValue);
  static void TransactionItemToOFX(QStringList& OFXLines, const QString& OFXType, const QString& OFXValue);

  // Date text with the local zone in brackets. An empty format means
  // yyyyMMDDHHNNSS".000"; the output target may impose its own.
  static QString OFXDateToStr(TDateTime d, const QString& ADateFormat = QString());
  static QString OFXDateToStrShort(TDateTime d);

  static QString CleanAccountID(const QString& s);
  // Under the "Western" encoding: the text in plain ASCII, accents dropped,
  // control characters as blanks. Any other encoding keeps it as it is.
  static QString NormalizeASCII(const QString& s);

  // Puts INTU_BID into the sign-on block of an existing document (and
  // optionally forces its currency). Returns whether a sign-on was found.
  static bool InjectIntuitID(QStringList& list, const QString& INTU_BID, bool ForceCurrency, const QString& Currency);
};
