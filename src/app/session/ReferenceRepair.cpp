#include "ReferenceRepair.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <utility>

#include "model/ParsedTransaction.h"
#include "writers/OFXWriter.h"

namespace {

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
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(static_cast<qint64>(std::floor(T->Date())))
      .arg(std::llround(T->Amount() * 10000.0))
      .arg(T->Payee(), T->Memo(), T->CheckNum());
}

QString Hex8(uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

TMessage Describe(const TParsedTransaction* T) {
  return TMessage(TText::TransactionDescribed,
                  {T->Date() > 0 ? TMessage(TOFXWriter::OFXDateToStrShort(T->Date())) : TMessage(TText::WordNoDate),
                   QStringLiteral("%1").arg(T->Amount(), 0, 'f', 2), T->Payee().isEmpty() ? T->Memo() : T->Payee()});
}

}  // namespace

QString SourceAccountKey(const TParsedAccount* A) {
  if (!A) return QString();
  if (!A->AccountID().trimmed().isEmpty())
    return QStringLiteral("id:") + A->BankID().trimmed() + u'/' + A->AccountID().trimmed();
  return QStringLiteral("name:") + A->AccountName().trimmed();
}

QString OutputAccountKey(const TParsedAccount* A) { return TOFXWriter::WrittenAccountKey(A); }

QString SourceAccountLabel(const TParsedAccount* A) {
  if (!A) return QStringLiteral("(no account)");
  if (!A->AccountID().trimmed().isEmpty()) return A->AccountID().trimmed();
  return A->AccountName().trimmed().isEmpty() ? QStringLiteral("(unnamed account)") : A->AccountName().trimmed();
}

TMessage SourceAccountLabelMessage(const TParsedAccount* A) {
  if (!A) return TMessage(TText::WordNoAccount);
  if (A->AccountID().trimmed().isEmpty() && A->AccountName().trimmed().isEmpty())
    return TMessage(TText::WordUnnamedAccount);
  return SourceAccountLabel(A);
}

TReferencePlan PlanReferences(const QList<TParsedTransaction*>& transactions, bool repair, bool deterministic) {
  TReferencePlan plan;
  const qsizetype n = transactions.size();
  plan.References.reserve(n);
  plan.Accounts.reserve(n);
  plan.Generated.assign(static_cast<size_t>(n), false);
  plan.WriterMade.assign(static_cast<size_t>(n), false);
  for (const TParsedTransaction* T : transactions) plan.References << T->Reference();

  // Accounts as the output names them: two files of the same account are
  // one account, and two statements written as one account are one too.
  QHash<const TParsedAccount*, int> accountOf;
  QHash<QString, int> accountByKey;
  QStringList keys;
  QList<const TParsedAccount*> labels;  // the first account of each key, named in messages
  std::vector<int> account(static_cast<size_t>(n));
  for (qsizetype i = 0; i < n; ++i) {
    const TParsedAccount* A = transactions[i]->Account();
    auto it = accountOf.constFind(A);
    if (it == accountOf.cend()) {
      const QString key = OutputAccountKey(A);
      auto byKey = accountByKey.constFind(key);
      if (byKey == accountByKey.cend()) {
        byKey = accountByKey.insert(key, static_cast<int>(keys.size()));
        keys << key;
        labels << A;
      }
      it = accountOf.insert(A, *byKey);
    }
    account[static_cast<size_t>(i)] = *it;
    plan.Accounts << keys[*it];
  }
  if (!repair) {
    for (qsizetype i = 0; i < n; ++i) {
      const bool none = transactions[i]->Reference().isEmpty();
      plan.Generated[static_cast<size_t>(i)] = none;
      plan.WriterMade[static_cast<size_t>(i)] = none;
    }
    return plan;
  }

  // The first row of each reference; a statement whose references are all
  // present and distinct, the usual case, needs nothing more.
  using TKey = std::pair<int, QString>;
  QHash<TKey, qsizetype> first;
  first.reserve(n);
  bool work = false;
  for (qsizetype i = 0; i < n; ++i) {
    const QString& reference = transactions[i]->Reference();
    if (reference.isEmpty()) {
      work = true;
      continue;
    }
    // One look into the table per row: it grows only for a reference not
    // seen before in the account.
    const qsizetype before = first.size();
    qsizetype& row = first[{account[static_cast<size_t>(i)], reference}];
    if (first.size() == before)
      work = true;
    else
      row = i;
  }
  if (!work) return plan;

  // Made-up references never equal a real one of the account.
  QSet<TKey> made;
  const auto unique = [&](int a, const QString& wanted) {
    QString candidate = wanted;
    for (int k = 2; first.contains({a, candidate}) || made.contains({a, candidate}); ++k)
      candidate = wanted + u'-' + QString::number(k);
    made.insert({a, candidate});
    return candidate;
  };

  // Per repeated reference: each different transaction under it and the
  // reference it got.
  QHash<TKey, QList<std::pair<QString, QString>>> twins;
  std::vector<int> withoutReference(static_cast<size_t>(keys.size()), 0);
  for (qsizetype i = 0; i < n; ++i) {
    const TParsedTransaction* T = transactions[i];
    const int a = account[static_cast<size_t>(i)];
    if (T->Reference().isEmpty()) {
      plan.Generated[static_cast<size_t>(i)] = true;
      if (deterministic) {
        // Exactly the reference the option promises; only a second
        // transaction that would get the very same one is told apart.
        const QString wanted = TOFXWriter::DeterministicReferenceFor(transactions[i]);
        plan.References[i] = unique(a, wanted);
        plan.WriterMade[static_cast<size_t>(i)] = plan.References[i] == wanted;
        if (!plan.WriterMade[static_cast<size_t>(i)])
          plan.Repairs << TMessage(TText::RepairSameMadeReference,
                                   {SourceAccountLabelMessage(labels[a]), Describe(T), plan.References[i]});
        continue;
      }
      const uint32_t hash = Fnv1a32((keys[a] + u'|' + ContentKey(T)).toUtf8());
      plan.References[i] = unique(a, u'R' + Hex8(hash));
      ++withoutReference[static_cast<size_t>(a)];
      continue;
    }
    const TKey key{a, T->Reference()};
    const qsizetype firstRow = first.value(key, i);
    if (firstRow == i) continue;
    QList<std::pair<QString, QString>>& seen = twins[key];
    if (seen.isEmpty()) seen.append({ContentKey(transactions[firstRow]), T->Reference()});
    const QString content = ContentKey(T);
    // The same transaction again keeps what its first copy got.
    const auto twin = std::find_if(seen.cbegin(), seen.cend(), [&](const auto& s) { return s.first == content; });
    if (twin != seen.cend()) {
      plan.References[i] = twin->second;
      plan.Generated[static_cast<size_t>(i)] = twin->second != T->Reference();
      continue;
    }
    const uint32_t hash = Fnv1a32((keys[a] + u'|' + content).toUtf8());
    plan.References[i] = unique(a, T->Reference() + u'-' + Hex8(hash).right(6));
    plan.Generated[static_cast<size_t>(i)] = true;
    seen.append({content, plan.References[i]});
    plan.Repairs << TMessage(TText::RepairReusedReference, {SourceAccountLabelMessage(labels[a]), T->Reference(),
                                                            Describe(T), plan.References[i]});
  }
  for (qsizetype a = 0; a < keys.size(); ++a)
    if (!deterministic && withoutReference[static_cast<size_t>(a)] > 0)
      plan.Repairs << TMessage(TText::RepairMadeReferences,
                               {SourceAccountLabelMessage(labels[a]),
                                QString::number(withoutReference[static_cast<size_t>(a)])});
  return plan;
}

TReferenceScope::TReferenceScope(const QList<TParsedTransaction*>& transactions, const TReferencePlan& plan) {
  const auto set = [this](TParsedTransaction* T, const QString& reference) {
    if (T->Reference() == reference) return;
    FSaved.push_back({T, T->Reference(), T->isTouched()});
    T->SetReference(reference);
  };
  for (qsizetype i = 0; i < transactions.size() && i < plan.References.size(); ++i) {
    // What the writer makes by itself it makes for the parts of a split
    // row as well.
    if (static_cast<size_t>(i) < plan.WriterMade.size() && plan.WriterMade[static_cast<size_t>(i)]) continue;
    TParsedTransaction* T = transactions[i];
    set(T, plan.References[i]);
    if (!T->SplitParent()) continue;
    // Parts are records of their own: without a reference of their own
    // they take the row's with their place added, so they stay distinct.
    const QList<TParsedTransaction*> parts = T->Split();
    for (qsizetype p = 0; p < parts.size(); ++p)
      if (parts[p] && parts[p]->Reference().isEmpty())
        set(parts[p], plan.References[i] + u'-' + QString::number(p + 1));
  }
}

TReferenceScope::~TReferenceScope() {
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    it->T->SetReference(it->Reference);
    if (!it->Touched) it->T->SetNotTouched();
  }
}
