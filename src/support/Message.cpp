/*
 * Keeps the English wording of each text the program can tell the user and turns messages, a key
 * plus values, into finished sentences. A message carries no sentence of its own: only rendering
 * looks up the wording, first in the caller's translations, then in the table here, and fills in
 * the values. Values are messages too, so rendering recurses and a nested text comes out in the
 * same language as its parent. The table is constant and also feeds the list of texts, so what can
 * be rendered in English and what is listed stay in step.
 */
#include "Message.h"

#include <QVarLengthArray>

#include "support/TextFill.h"

namespace {

// Ties a key to its English pattern. The placeholders are filled in order, so the values given
// where a message is made must follow the order in which the pattern uses them. Entries stand in
// ascending key order, which AllTexts passes on unchanged.
struct TWording {
  TText Text;
  const char16_t* English;
};

// The English language file carries these same wordings under the same keys.
constexpr TWording kWordings[] = {
    {TText::CheckIntuBidNotNumber,
     u"The INTU.BID \"%s\" is not a number. QuickBooks then says it is \"unable to verify the Financial "
     u"Institution\" and refuses the file. Choose the INTU.BID of a bank that offers Web Connect downloads: "
     u"the bank-list lookup next to the box finds one."},
    {TText::CheckZeroBankId,
     u"The file carries the bank id (routing number) %s, which QuickBooks may refuse. Fill in the Bank ID box "
     u"with your bank's routing number."},
    {TText::CheckBankIdDiffers,
     u"Account %s: the statement's bank id is %s, the file carries %s (from the Bank ID box, or its stand-in "
     u"when the box is empty). QuickBooks matches the account by it."},
    {TText::CheckNoAccountDigits,
     u"Account %s has no digits in its account number; the file carries 000001. Fill in the account number "
     u"QuickBooks should match."},
    {TText::CheckAccountNumberTooLong,
     u"The account number %s has %d digits; QuickBooks takes at most %d. Enter a shorter account number "
     u"(often the last digits)."},
    {TText::CheckLongPayees,
     u"%d payee name(s) are longer than %d characters and are cut, for example \"%s\" becomes \"%s\". The "
     u"full text stays in the memo; a payee mapping can shorten them."},
    {TText::CheckNoPayee,
     u"%d transaction(s) have no payee, so their name element is left out and QuickBooks shows them without "
     u"a payee. Turn on copying between payee and memo, or map a payee."},
    {TText::CheckNoDate,
     u"%d transaction(s) have no date, so their date element is empty and QuickBooks refuses the file. Check "
     u"the date layout of the statement."},

    {TText::RepairSameMadeReference,
     u"Account %s: the transaction of %s would get the same reference as an earlier one; it is written with "
     u"\"%s\"."},
    {TText::RepairReusedReference,
     u"Account %s: reference \"%s\" is used by another transaction; the one of %s is written with \"%s\"."},
    {TText::RepairMadeReferences,
     u"Account %s: %d transaction(s) had no reference; each is written with one made from its date, amount "
     u"and payee, the same on every conversion."},
    {TText::TransactionDescribed, u"%s, %s, \"%s\""},
    {TText::WordNoDate, u"no date"},
    {TText::WordNoAccount, u"(no account)"},
    {TText::WordUnnamedAccount, u"(unnamed account)"},

    {TText::RememberedChange, u"%s: \"%s\" replaced by \"%s\", remembered for account %s"},
    {TText::FieldAccountType, u"Account Type"},
    {TText::FieldAccountNumber, u"Account #"},
    {TText::FieldBankId, u"Bank ID"},
    {TText::FieldBranchId, u"Branch ID"},
    {TText::FieldCurrency, u"Currency"},

    {TText::HistoryNoDriver, u"The conversion history cannot be kept: the SQLite driver of Qt is not installed."},
    {TText::HistoryStopped,
     u"The conversion history %s %s; this run records nothing in it, and the files written are complete."},
    {TText::HistoryCannotOpen,
     u"The conversion history %s cannot be opened (%s); nothing is remembered in this run."},
    {TText::HistoryCannotRead, u"The conversion history %s cannot be read (%s); nothing is remembered in this run."},
    {TText::WhyCannotBeWritten, u"cannot be written"},
    {TText::WhyNewerVersion, u"was written by a newer version of the program"},
    {TText::WhyCannotBeWrittenBecause, u"cannot be written (%s)"},
    {TText::HistoryDamagedKept,
     u"The conversion history %s is damaged%s and could not be set aside; nothing is remembered in this run."},
    {TText::HistoryDamagedSetAside,
     u"The conversion history %s is damaged%s; it was set aside as %s and a new one was started."},
    {TText::HistoryNoNewOne, u"A new conversion history could not be started either; nothing is remembered in this run."},
    {TText::WhyDiskFull, u"could not %s: the disk is full"},
    {TText::WhyCouldNot, u"could not %s (%s)"},
    {TText::StepRead, u"be read"},
    {TText::StepRecord, u"record this conversion"},
    {TText::StepRemember, u"remember the account's settings"},

    {TText::LoadFileIssue, u"%s: %s"},
    {TText::LoadLineNoDate, u"Line %d: no date; the row is left out."},
    {TText::LoadLineBadDate, u"Line %d: the date \"%s\" cannot be read; the row is left out."},
    {TText::LoadLineNoAmount, u"Line %d: no amount; the row is left out."},
    {TText::LoadProfileUnreadable, u"The mapping profile \"%s\" cannot be read; the columns were detected."},
    {TText::LoadLayoutChanged,
     u"The columns differ from the saved mapping \"%s\": the bank may have changed its export. The file was "
     u"read by detection; check it with Review Mapping."},
    {TText::LoadReadWithProfile, u"Read with the mapping profile \"%s\"."},
    {TText::LoadHeaderNoRows, u"The file holds a header but no rows."},

    {TText::WritePartTooLarge, u"%s is %d bytes, more than the %d asked for: a single transaction cannot be split."},

    {TText::WhyNoSuchFile, u"No such file"},
    {TText::WhyFolderNotFile, u"It is a folder, not a file"},
    {TText::WhyNotSpreadsheet, u"The file is not a readable spreadsheet."},
    {TText::WhyNoReadableSheet, u"The workbook has no sheet that can be read."},
    {TText::WhySheetUnreadable, u"The sheet cannot be read: %s"},
    {TText::WhyNoRows, u"The file holds no rows."},
    {TText::WhyNoDateColumn, u"The columns of this file could not be recognised: no date column was found."},
    {TText::WhyNoAmountColumn, u"The columns of this file could not be recognised: no amount column was found."},
    {TText::WhyNoDateNorAmountColumn,
     u"The columns of this file could not be recognised: no date and no amount column was found."},
    {TText::WhyNoDatedRow, u"The columns of this file could not be recognised: no row holds a date and an amount."},

    // The last three as the system says them in English.
    {TText::WhyFolderOfThatName, u"A folder of that name exists"},
    {TText::WhyNoSpaceLeft, u"No space left on device"},
    {TText::WhyQuotaExceeded, u"Disk quota exceeded"},
    {TText::WhyFileTooLarge, u"File too large"},
};

// Bounds, both inclusive, of the key block set aside for messages. A text numbered outside them
// would still render, but IsMessageKey would deny it.
constexpr quint16 kFirstKey = 10540;
constexpr quint16 kLastKey = 10619;

// Scans the table from the top, so the first entry wins if a key appears twice. None has no entry
// and gives nullptr, which callers must handle. The pointer refers to a literal and stays valid
// for the whole run.
const char16_t* Wording(TText text) {
  for (const TWording& w : kWordings)
    if (w.Text == text) return w.English;
  return nullptr;
}

}  // namespace

// FText keeps its default None, and that alone marks the message as plain.
TMessage::TMessage(const QString& value) : FPlain(value) {}
// The values are copied out of the initializer list, so the message owns them. With None as the
// text the message would count as plain and its values would never be shown.
TMessage::TMessage(TText text, std::initializer_list<TMessage> values) : FText(text), FValues(values) {}
// Copies the whole tree of nested values, so changing one message leaves the other as it was.
TMessage::TMessage(const TMessage& other) = default;
// Being noexcept lets a growing vector move its messages instead of copying their trees. The
// source keeps its key but loses its values, so it should be assigned anew before it is rendered.
TMessage::TMessage(TMessage&& other) noexcept = default;
TMessage& TMessage::operator=(const TMessage& other) = default;
TMessage& TMessage::operator=(TMessage&& other) noexcept = default;
TMessage::~TMessage() = default;

// Gives the raw pattern with its placeholders still in it, not a finished sentence.
QString TMessage::EnglishWording(TText text) {
  const char16_t* english = Wording(text);
  // The wordings are static: the text refers to them rather than copying.
  return english ? QString::fromRawData(reinterpret_cast<const QChar*>(english),
                                        static_cast<qsizetype>(std::char_traits<char16_t>::length(english)))
                 : QString();
}

const QList<TText>& TMessage::AllTexts() {
  // Built once, on the first call, and shared by all later ones, so the returned reference stays
  // valid.
  static const QList<TText> texts = [] {
    QList<TText> all;
    for (const TWording& w : kWordings) all << w.Text;
    return all;
  }();
  return texts;
}

// A plain range test, not a table lookup: unused numbers within the block, such as 10548 or 10614,
// also give true.
bool TMessage::IsMessageKey(quint16 key) { return key >= kFirstKey && key <= kLastKey; }

// With no translations each lookup misses, so nested values fall back to English as well.
QString TMessage::English() const { return Render({}); }

QString TMessage::Render(const QHash<quint16, QString>& wordings) const {
  if (IsPlain()) return FPlain;
  // A run can say thousands of these (one per repaired reference): the
  // values stay on the stack.
  QVarLengthArray<QString, 6> values;
  // Plain values are taken directly, which spares a recursive call for the common case. Up to six
  // values fit without a heap allocation; more still work.
  for (const TMessage& value : FValues) values.append(value.IsPlain() ? value.FPlain : value.Render(wordings));
  const auto translated = wordings.constFind(static_cast<quint16>(FText));
  // Being present in the hash is what counts: a translation that is an empty string is used too,
  // without falling back to English.
  if (translated != wordings.cend()) return TextUtils::FillIn(*translated, values.constData(), values.size());
  const char16_t* english = Wording(FText);
  // A key without a table entry is filled in from an empty pattern rather than a null pointer.
  return TextUtils::FillIn(english ? QStringView(english) : QStringView(), values.constData(), values.size());
}

// Keeps order and count: an empty message still yields an empty line, so line i belongs to message
// i.
QStringList EnglishLines(const TMessages& messages) {
  QStringList lines;
  lines.reserve(messages.size());
  for (const TMessage& m : messages) lines << m.English();
  return lines;
}
