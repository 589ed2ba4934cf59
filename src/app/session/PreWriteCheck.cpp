#include "PreWriteCheck.h"

#include <QSet>

#include "session/ConverterSession.h"
#include "session/ReferenceRepair.h"
#include "session/RowWalk.h"
#include "model/ParsedTransaction.h"
#include "writers/OFXWriter.h"

namespace {

constexpr int kNameLimit = 32;
constexpr int kAccountNumberLimit = 22;

// Only ASCII 0 to 9 count, and an empty text is not a number, so an empty INTU.BID is reported as
// well.
bool AllDigits(const QString& s) {
  return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The number the writer puts into the account element.
QString WrittenAccountNumber(const TParsedAccount* A, const TSessionSettings& s) {
  // The target number wins, then the statement's own, then the default from the settings. Cleaning
  // comes last, so the result can be empty even when one of them had text.
  QString number = A->TargetAccountID().trimmed();
  if (number.isEmpty()) number = (!A->AccountID().isEmpty() ? A->AccountID() : s.DefaultAccountNumber).trimmed();
  return TOFXWriter::CleanAccountID(number);
}

// A text quoted in a message: a statement can carry a payee or an account
// number of megabytes, which would bury the message (and a log) under it.
QString Quoted(const QString& text, int limit = 80) {
  // A cut text is one character longer than limit, because the ellipsis comes on top.
  return text.size() <= limit ? text : text.left(limit) + QChar(0x2026);
}

}  // namespace

TMessages PreWriteCheck(const QList<TParsedTransaction*>& transactions, const TSessionSettings& s) {
  TMessages issues;
  const QString intubid = s.INTUBID.trimmed();
  if (!AllDigits(intubid))
    issues << TMessage(TText::CheckIntuBidNotNumber, {Quoted(intubid)});

  // Accounts in the order their rows come, so the list reads like the grid.
  QList<const TParsedAccount*> ordered;
  QSet<const TParsedAccount*> listed;
  int longNames = 0;
  QString longExample;
  int emptyNames = 0;
  int undated = 0;
  const TParsedAccount* last = nullptr;
  for (qsizetype i = 0; i < transactions.size(); ++i) {
    PrefetchRowAhead(transactions, i);
    PrefetchTextAhead(transactions, i, [](const TParsedTransaction* R) -> const QString& { return R->MappedPayee(); });
    const TParsedTransaction* T = transactions[i];
    // An account's rows mostly come together.
    if (T->Account() && T->Account() != last) {
      last = T->Account();
      if (!listed.contains(last)) {
        listed.insert(last);
        ordered << last;
      }
    }
    if (T->Date() <= 0) ++undated;
    // Looked at in place: a copy per row would cost more than the looking.
    const QStringView name = QStringView(T->MappedPayee()).trimmed();
    if (name.size() > kNameLimit) {
      if (longNames++ == 0) longExample = name.toString();
    }
    if (name.isEmpty() && !s.PayeeMemoDuplicate) ++emptyNames;
  }

  // What the bank id says is told from what the writer puts into the file,
  // not from the box: an empty box writes a stand-in number.
  bool zeroBankId = false;
  for (const TParsedAccount* A : std::as_const(ordered)) {
    const QString written = TOFXWriter::WrittenBankID(A);
    const QString own = A->BankID().trimmed();
    if (!written.isEmpty() && std::all_of(written.cbegin(), written.cend(), [](QChar c) { return c == u'0'; })) {
      if (!zeroBankId)
        issues << TMessage(TText::CheckZeroBankId, {written});
      zeroBankId = true;
    } else if (!written.isEmpty() && !own.isEmpty() && own.rightJustified(9, u'0') != written) {
      issues << TMessage(TText::CheckBankIdDiffers, {SourceAccountLabelMessage(A), own, written});
    }
    const QString number = WrittenAccountNumber(A, s);
    if (number.isEmpty())
      issues << TMessage(TText::CheckNoAccountDigits, {SourceAccountLabelMessage(A)});
    else if (number.size() > kAccountNumberLimit)
      issues << TMessage(TText::CheckAccountNumberTooLong,
                         {Quoted(number), QString::number(number.size()), QString::number(kAccountNumberLimit)});
  }
  if (longNames > 0)
    issues << TMessage(TText::CheckLongPayees, {QString::number(longNames), QString::number(kNameLimit),
                                                Quoted(longExample), longExample.left(kNameLimit).trimmed()});
  if (emptyNames > 0)
    issues << TMessage(TText::CheckNoPayee, {QString::number(emptyNames)});
  if (undated > 0)
    issues << TMessage(TText::CheckNoDate, {QString::number(undated)});
  return issues;
}
