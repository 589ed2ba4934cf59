/*
 * Chooses the reference each transaction is written with and lends it to the transactions for a
 * limited time. PlanReferences changes no transaction: it returns a plan whose entries match the
 * given list by index, with messages for what it repaired. TReferenceScope then sets the planned
 * references, and its destructor puts the old ones back. Both must get the same list in the same
 * order, and the transactions must outlive the scope, which keeps raw pointers to them.
 */
#include "ReferenceRepair.h"

#include <QHash>
#include <QSet>
#include <cmath>

#include "model/ParsedTransaction.h"
#include "writers/OFXWriter.h"

namespace {

// The multiplication wraps modulo 2^32 by design. Made-up references are built from this value, so
// changing it would change them on the next conversion.
uint32_t Fnv1a32(const QByteArray& bytes) {
  uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// What tells two transactions apart, as far as a statement can.
QString ContentKey(const TParsedTransaction* T) {
  // The time of day is dropped and the amount becomes a whole number of ten-thousandths, so 12.5
  // gives 125000 and tiny rounding differences do not matter.
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(static_cast<qint64>(std::floor(T->Date())))
      .arg(std::llround(T->Amount() * 10000.0))
      .arg(T->Payee(), T->Memo(), T->CheckNum());
}

QString Hex8(uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

QString Describe(const TParsedTransaction* T) {
  return QStringLiteral("%1, %2, \"%3\"")
      .arg(T->Date() > 0 ? TOFXWriter::OFXDateToStrShort(T->Date()) : QStringLiteral("no date"))
      .arg(T->Amount(), 0, 'f', 2)
      .arg(T->Payee().isEmpty() ? T->Memo() : T->Payee());
}

}  // namespace

// The "id:" and "name:" prefixes keep an account number from matching another account's name.
// Transactions without an account share the empty key.
QString SourceAccountKey(const TParsedAccount* A) {
  if (!A) return QString();
  if (!A->AccountID().trimmed().isEmpty())
    return QStringLiteral("id:") + A->BankID().trimmed() + u'/' + A->AccountID().trimmed();
  return QStringLiteral("name:") + A->AccountName().trimmed();
}

QString SourceAccountLabel(const TParsedAccount* A) {
  if (!A) return QStringLiteral("(no account)");
  if (!A->AccountID().trimmed().isEmpty()) return A->AccountID().trimmed();
  return A->AccountName().trimmed().isEmpty() ? QStringLiteral("(unnamed account)") : A->AccountName().trimmed();
}

TReferencePlan PlanReferences(const QList<TParsedTransaction*>& transactions, bool repair) {
  TReferencePlan plan;
  const qsizetype n = transactions.size();
  plan.References.reserve(n);
  plan.Generated.assign(static_cast<size_t>(n), false);
  for (const TParsedTransaction* T : transactions) plan.References << T->Reference();
  if (!repair) {
    // Without repair an empty reference stays empty in the plan and is only flagged here.
    for (qsizetype i = 0; i < n; ++i) plan.Generated[static_cast<size_t>(i)] = transactions[i]->Reference().isEmpty();
    return plan;
  }

  // Per account: every reference the statements hold is taken first, so a
  // made-up one can never equal a real one.
  QHash<QString, QSet<QString>> used;
  QHash<QString, QString> label;
  for (const TParsedTransaction* T : transactions) {
    const QString key = SourceAccountKey(T->Account());
    if (!label.contains(key)) label.insert(key, SourceAccountLabel(T->Account()));
    if (!T->Reference().isEmpty()) used[key].insert(T->Reference());
  }
  // Tries the wanted text, then "-2", "-3" and so on, and records the result at once so that the
  // next call cannot hand it out again.
  const auto unique = [&used](const QString& key, const QString& wanted) {
    QSet<QString>& taken = used[key];
    QString candidate = wanted;
    for (int k = 2; taken.contains(candidate); ++k) candidate = wanted + u'-' + QString::number(k);
    taken.insert(candidate);
    return candidate;
  };

  // account + reference -> each content written under it and its reference
  QHash<QString, QHash<QString, QString>> seen;
  QHash<QString, int> withoutReference;
  for (qsizetype i = 0; i < n; ++i) {
    const TParsedTransaction* T = transactions[i];
    const QString key = SourceAccountKey(T->Account());
    const QString content = ContentKey(T);
    const uint32_t hash = Fnv1a32((key + u'|' + content).toUtf8());
    if (T->Reference().isEmpty()) {
      // Identical rows without a reference are not merged: the second gets the same hash and so
      // ends in "-2".
      plan.References[i] = unique(key, u'R' + Hex8(hash));
      plan.Generated[static_cast<size_t>(i)] = true;
      ++withoutReference[key];
      continue;
    }
    // Three rows under reference A1 with contents X, Y, X are written as A1, A1 plus six hex
    // digits, and A1.
    QHash<QString, QString>& contents = seen[key + u'\x1f' + T->Reference()];
    if (contents.isEmpty()) {
      contents.insert(content, T->Reference());
      continue;
    }
    // The same transaction again keeps what its first copy got.
    if (const auto twin = contents.constFind(content); twin != contents.cend()) {
      plan.References[i] = *twin;
      // A repeat of the first content keeps the real reference, so it does not count as generated.
      plan.Generated[static_cast<size_t>(i)] = *twin != T->Reference();
      continue;
    }
    plan.References[i] = unique(key, T->Reference() + u'-' + Hex8(hash).right(6));
    contents.insert(content, plan.References[i]);
    plan.Generated[static_cast<size_t>(i)] = true;
    plan.Repairs << QStringLiteral("Account %1: reference \"%2\" is used by another transaction; the one of %3 "
                                   "is written with \"%4\".")
                        .arg(label.value(key), T->Reference(), Describe(T), plan.References[i]);
  }
  for (auto it = withoutReference.cbegin(); it != withoutReference.cend(); ++it)
    plan.Repairs << QStringLiteral("Account %1: %2 transaction(s) had no reference; each is written with one made "
                                   "from its date, amount and payee, the same on every conversion.")
                        .arg(label.value(it.key()))
                        .arg(it.value());
  return plan;
}

TReferenceScope::TReferenceScope(const QList<TParsedTransaction*>& transactions, const TReferencePlan& plan) {
  const auto set = [this](TParsedTransaction* T, const QString& reference) {
    if (T->Reference() == reference) return;
    // The old state is saved before SetReference runs, because the destructor needs both the text
    // and the touched flag.
    FSaved.push_back({T, T->Reference(), T->isTouched()});
    T->SetReference(reference);
  };
  for (qsizetype i = 0; i < transactions.size() && i < plan.References.size(); ++i) {
    TParsedTransaction* T = transactions[i];
    set(T, plan.References[i]);
    if (!T->SplitParent()) continue;
    // Parts are records of their own: without a reference of their own
    // they take the row's with their place added, so they stay distinct.
    const QList<TParsedTransaction*> parts = T->Split();
    // Numbers follow the part's position, so if only the first and third lack a reference they end
    // in "-1" and "-3".
    for (qsizetype p = 0; p < parts.size(); ++p)
      if (parts[p] && parts[p]->Reference().isEmpty())
        set(parts[p], plan.References[i] + u'-' + QString::number(p + 1));
  }
}

TReferenceScope::~TReferenceScope() {
  // Undone in reverse, so a transaction changed twice ends with its earliest saved reference.
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    it->T->SetReference(it->Reference);
    if (!it->Touched) it->T->SetNotTouched();
  }
}
