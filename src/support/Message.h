#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

// The texts the program tells the user about a load or a conversion: what
// QuickBooks may refuse, repaired references, the history's warnings and the
// rows a table left out. Each is a key of the main window's language section
// ("%s" and "%d" take the values in order, as every translated text does);
// the English wording below is the one the command line prints and the
// window shows until a language file says otherwise.
enum class TText : quint16 {
  None = 0,  // not a text: a value shown as it is

  // Before writing: what QuickBooks refuses or changes.
  CheckIntuBidNotNumber = 10540,
  CheckZeroBankId = 10541,
  CheckBankIdDiffers = 10542,
  CheckNoAccountDigits = 10543,
  CheckAccountNumberTooLong = 10544,
  CheckLongPayees = 10545,
  CheckNoPayee = 10546,
  CheckNoDate = 10547,

  // Reference repairs.
  RepairSameMadeReference = 10550,
  RepairReusedReference = 10551,
  RepairMadeReferences = 10552,
  TransactionDescribed = 10553,  // date, amount, payee
  WordNoDate = 10554,
  WordNoAccount = 10555,
  WordUnnamedAccount = 10556,

  // Settings remembered for an account.
  RememberedChange = 10560,
  FieldAccountType = 10561,
  FieldAccountNumber = 10562,
  FieldBankId = 10563,
  FieldBranchId = 10564,
  FieldCurrency = 10565,

  // The conversion history.
  HistoryNoDriver = 10570,
  HistoryStopped = 10571,  // the file, then why (one of the Why texts)
  HistoryCannotOpen = 10572,
  HistoryCannotRead = 10573,
  WhyCannotBeWritten = 10574,
  WhyNewerVersion = 10575,
  WhyCannotBeWrittenBecause = 10576,
  HistoryDamagedKept = 10577,
  HistoryDamagedSetAside = 10578,
  HistoryNoNewOne = 10579,
  WhyDiskFull = 10580,  // what could not be done (one of the Step texts)
  WhyCouldNot = 10581,
  StepRead = 10582,
  StepRecord = 10583,
  StepRemember = 10584,

  // Loading tables.
  LoadFileIssue = 10590,  // the file, then the issue
  LoadLineNoDate = 10591,
  LoadLineBadDate = 10592,
  LoadLineNoAmount = 10593,
  LoadProfileUnreadable = 10594,
  LoadLayoutChanged = 10595,
  LoadReadWithProfile = 10596,
  LoadHeaderNoRows = 10597,

  // Writing.
  WritePartTooLarge = 10598,

  // Why a file cannot be read.
  WhyNoSuchFile = 10600,
  WhyFolderNotFile = 10601,
  WhyNotSpreadsheet = 10602,
  WhyNoReadableSheet = 10603,
  WhySheetUnreadable = 10604,  // then why
  WhyNoRows = 10605,
  WhyNoDateColumn = 10606,
  WhyNoAmountColumn = 10607,
  WhyNoDateNorAmountColumn = 10608,
  WhyNoDatedRow = 10609,

  // Why a file cannot be written.
  WhyFolderOfThatName = 10610,
  WhyNoSpaceLeft = 10611,
  WhyQuotaExceeded = 10612,
  WhyFileTooLarge = 10613,
};

// One such text with its values. A value is itself a message: mostly a
// plain one (a file name, a number) shown as it is, sometimes a text of its
// own ("no date" in place of a date), so that it is translated too.
class TMessage {
 public:
  TMessage() = default;
  // A value shown as it is.
  TMessage(const QString& value);  // NOLINT: values read best without a cast
  // Out of line, as every constructor here: the places that make messages
  // are busy code whose own inlining should not pay for them.
  TMessage(TText text, std::initializer_list<TMessage> values = {});
  TMessage(const TMessage& other);
  TMessage(TMessage&& other) noexcept;
  TMessage& operator=(const TMessage& other);
  TMessage& operator=(TMessage&& other) noexcept;
  ~TMessage();

  TText Text() const { return FText; }
  bool IsPlain() const { return FText == TText::None; }
  bool IsEmpty() const { return IsPlain() && FPlain.isEmpty(); }

  // In English, as the command line and the JSON report print it.
  QString English() const;
  // In the words given (key to text), English where they have none.
  QString Render(const QHash<quint16, QString>& wordings) const;

  // The English wording of a text (empty for None).
  static QString EnglishWording(TText text);
  // Every text above, in key order.
  static const QList<TText>& AllTexts();
  // Whether a main-window key is one of these texts.
  static bool IsMessageKey(quint16 key);

 private:
  TText FText = TText::None;
  QString FPlain;
  std::vector<TMessage> FValues;
};

using TMessages = QList<TMessage>;

// Each message in English.
QStringList EnglishLines(const TMessages& messages);
