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

bool AllDigits(const QString& s) {
  return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The number the writer puts into the account element.
QString WrittenAccountNumber(const TParsedAccount* A, const TSessionSettings& s) {
  QString number = A->TargetAccountID().trimmed();
  if (number.isEmpty()) number = (!A->AccountID().isEmpty() ? A->AccountID() : s.DefaultAccountNumber).trimmed();
  return TOFXWriter::CleanAccountID(number);
}

// A text quoted in a message: a statement can carry a payee or an account
// number of megabytes, which would bury the message (and a log) under it.
QString Quoted(const QString& text, int limit = 80) {
  return text.size() <= limit ? text : text.left(limit) + QChar(0x2026);
}

}  // namespace

QStringList PreWriteCheck(const QList<TParsedTransaction*>& transactions, const TSessionSettings& s) {
  QStringList issues;
  const QString intubid = s.INTUBID.trimmed();
  if (!AllDigits(intubid))
    issues << QStringLiteral(
                  "The INTU.BID \"%1\" is not a number. QuickBooks then says it is \"unable to verify "
                  "the Financial Institution\" and refuses the file. Choose the INTU.BID of a bank that "
                  "offers Web Connect downloads: the bank-list lookup next to the box finds one.")
                  .arg(Quoted(intubid));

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
        issues << QStringLiteral(
                      "The file carries the bank id (routing number) %1, which QuickBooks may refuse. Fill in "
                      "the Bank ID box with your bank's routing number.")
                      .arg(written);
      zeroBankId = true;
    } else if (!written.isEmpty() && !own.isEmpty() && own.rightJustified(9, u'0') != written) {
      issues << QStringLiteral(
                    "Account %1: the statement's bank id is %2, the file carries %3 (from the Bank ID box, or "
                    "its stand-in when the box is empty). QuickBooks matches the account by it.")
                    .arg(SourceAccountLabel(A), own, written);
    }
    const QString number = WrittenAccountNumber(A, s);
    if (number.isEmpty())
      issues << QStringLiteral(
                    "Account %1 has no digits in its account number; the file carries 000001. Fill in "
                    "the account number QuickBooks should match.")
                    .arg(SourceAccountLabel(A));
    else if (number.size() > kAccountNumberLimit)
      issues << QStringLiteral(
                    "The account number %1 has %2 digits; QuickBooks takes at most %3. Enter a shorter "
                    "account number (often the last digits).")
                    .arg(Quoted(number))
                    .arg(number.size())
                    .arg(kAccountNumberLimit);
  }
  if (longNames > 0)
    issues << QStringLiteral(
                  "%1 payee name(s) are longer than %2 characters and are cut, for example \"%3\" "
                  "becomes \"%4\". The full text stays in the memo; a payee mapping can shorten them.")
                  .arg(longNames)
                  .arg(kNameLimit)
                  .arg(Quoted(longExample), longExample.left(kNameLimit).trimmed());
  if (emptyNames > 0)
    issues << QStringLiteral(
                  "%1 transaction(s) have no payee, so their name element is left out and QuickBooks "
                  "shows them without a payee. Turn on copying between payee and memo, or map a payee.")
                  .arg(emptyNames);
  if (undated > 0)
    issues << QStringLiteral(
                  "%1 transaction(s) have no date, so their date element is empty and QuickBooks "
                  "refuses the file. Check the date layout of the statement.")
                  .arg(undated);
  return issues;
}
