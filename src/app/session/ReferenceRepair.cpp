#include "ReferenceRepair.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "model/ParsedTransaction.h"
#include "session/RowWalk.h"
#include "writers/OFXWriter.h"
#include "support/Cores.h"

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

// Eight upper-case hexadecimal digits, after prefix when one is given.
QString Hex8(uint32_t v, QChar prefix = QChar()) {
  const qsizetype at = prefix.isNull() ? 0 : 1;
  QString s(at + 8, Qt::Uninitialized);
  QChar* out = s.data();
  if (at) out[0] = prefix;
  for (int k = 7; k >= 0; --k, v >>= 4) out[at + k] = QLatin1Char("0123456789ABCDEF"[v & 0xF]);
  return s;
}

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

QString TReferencePlan::Reference(qsizetype i, const TParsedTransaction* T) const {
  const auto it = std::lower_bound(Changed.cbegin(), Changed.cend(), i,
                                   [](const std::pair<qsizetype, QString>& c, qsizetype row) { return c.first < row; });
  return it != Changed.cend() && it->first == i ? it->second : T->Reference();
}

namespace {

// References by account, without a node or a copied text per row: each
// slot holds part of the hash and the place of its entry; an entry points
// at a text that outlives the index (a row's own reference, or one kept by
// the caller).
class TReferenceIndex {
 public:
  explicit TReferenceIndex(qsizetype expected) {
    size_t capacity = 64;
    while (capacity < 2 * static_cast<size_t>(std::max<qsizetype>(expected, 0))) capacity <<= 1;
    FSlots.assign(capacity, TSlot{});
    FMask = capacity - 1;
    FEntries.reserve(static_cast<size_t>(std::max<qsizetype>(expected, 0)));
  }

  // The row of the entry of (account, text), or -1 when there is none; a
  // new entry takes row (-1: none was given).
  qsizetype FindOrAdd(int account, const QString& text, qsizetype row, bool add) {
    return FindOrAdd(account, text, row, add, Hash(account, text));
  }
  // The same, with h = Hash(account, text) worked out before. The text is
  // looked at only when another entry's hash is much like it.
  qsizetype FindOrAdd(int account, const QString& text, qsizetype row, bool add, size_t h) {
    const uint32_t tag = static_cast<uint32_t>(h >> 32) | 1u;
    for (size_t at = h & FMask;; at = (at + 1) & FMask) {
      TSlot& slot = FSlots[at];
      if (slot.Tag == 0) {
        if (add) {
          if (2 * (FEntries.size() + 1) > FSlots.size()) {
            Grow();
            return FindOrAdd(account, text, row, add, h);
          }
          slot = {tag, static_cast<uint32_t>(FEntries.size())};
          FEntries.push_back({&text, account, static_cast<int32_t>(row)});
        }
        return -1;
      }
      if (slot.Tag != tag) continue;
      const TEntry& e = FEntries[slot.Entry];
      if (e.Account == account && *e.Text == text) return e.Row < 0 ? std::numeric_limits<qsizetype>::max() : e.Row;
    }
  }
  bool Contains(int account, const QString& text) { return FindOrAdd(account, text, -1, false) != -1; }
  // Asks the memory for the slot a hash starts at, some rows ahead of its
  // turn: a large statement's table is out of the cache.
  void Prefetch(size_t h) const { __builtin_prefetch(&FSlots[h & FMask]); }
  static size_t Hash(int account, QStringView text) {
    return static_cast<size_t>(QuickTextHash(text, static_cast<uint64_t>(account)));
  }

 private:
  struct TSlot {
    uint32_t Tag = 0;  // never 0 for a used slot
    uint32_t Entry = 0;
  };
  // Sixteen bytes: a large statement's entries are megabytes, each of which
  // the system hands over at a cost the first time it is written.
  struct TEntry {
    const QString* Text;
    int Account;
    int32_t Row;  // a statement's rows are numbered well within it
  };
  void Grow() {
    std::vector<TSlot> old(FSlots.size() * 2);
    FSlots.swap(old);
    FMask = FSlots.size() - 1;
    for (const TSlot& s : old) {
      if (s.Tag == 0) continue;
      const TEntry& e = FEntries[s.Entry];
      const size_t h = Hash(e.Account, *e.Text);
      size_t at = h & FMask;
      while (FSlots[at].Tag != 0) at = (at + 1) & FMask;
      FSlots[at] = s;
    }
  }
  std::vector<TSlot> FSlots;
  std::vector<TEntry> FEntries;
  size_t FMask = 0;
};

// FNV-1a over bytes, fed in pieces.
struct TFnv1a32 {
  uint32_t H = 2166136261u;
  void Byte(uint8_t c) {
    H ^= c;
    H *= 16777619u;
  }
  void Bytes(const char* p, qsizetype n) {
    for (qsizetype k = 0; k < n; ++k) Byte(static_cast<uint8_t>(p[k]));
  }
  void Number(qint64 v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    Bytes(digits, end - digits);
  }
  // The text's UTF-8; false (having fed part of it) for a text with a
  // surrogate that has no partner, whose bytes the caller leaves to Qt.
  bool Utf8(QStringView text) {
    const qsizetype n = text.size();
    const char16_t* u = text.utf16();
    for (qsizetype k = 0; k < n; ++k) {
      const char32_t c = u[k];
      if (c < 0x80) {
        Byte(static_cast<uint8_t>(c));
      } else if (c < 0x800) {
        Byte(static_cast<uint8_t>(0xC0 | (c >> 6)));
        Byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      } else if (c < 0xD800 || c > 0xDFFF) {
        Byte(static_cast<uint8_t>(0xE0 | (c >> 12)));
        Byte(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        Byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      } else if (c < 0xDC00 && k + 1 < n && u[k + 1] >= 0xDC00 && u[k + 1] <= 0xDFFF) {
        const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (u[++k] - 0xDC00);
        Byte(static_cast<uint8_t>(0xF0 | (full >> 18)));
        Byte(static_cast<uint8_t>(0x80 | ((full >> 12) & 0x3F)));
        Byte(static_cast<uint8_t>(0x80 | ((full >> 6) & 0x3F)));
        Byte(static_cast<uint8_t>(0x80 | (full & 0x3F)));
      } else {
        return false;
      }
    }
    return true;
  }
};

// Fnv1a32 of the UTF-8 of account + '|' + ContentKey(T), made without the
// text in between.
// The part of the hash an account's rows share: its key and the bar after
// it; whole is false when Qt is to make the key's bytes.
struct TAccountHash {
  TFnv1a32 After;
  bool Whole = false;
  explicit TAccountHash(const QString& account) : Whole(After.Utf8(account)) { After.Byte('|'); }
};

uint32_t ContentHash(const QString& account, const TAccountHash& start, const TParsedTransaction* T) {
  TFnv1a32 f = start.After;
  bool whole = start.Whole;
  f.Number(static_cast<qint64>(std::floor(T->Date())));
  f.Byte('|');
  f.Number(std::llround(T->Amount() * 10000.0));
  for (const QString* text : {&T->Payee(), &T->Memo(), &T->CheckNum()}) {
    if (!whole) break;
    f.Byte('|');
    whole = f.Utf8(*text);
  }
  if (whole) return f.H;
  return Fnv1a32((account + u'|' + ContentKey(T)).toUtf8());
}

// The content hash of each row without a reference (the others' stay 0),
// worked out on a few threads beside this one: each depends on its row and
// account alone, and a statement without references has one made for every
// row, by far the largest part of its plan. Empty for a statement too small
// to be worth the threads. starts: every account's, made already.
std::vector<uint32_t> ContentHashesBeside(const QList<TParsedTransaction*>& transactions, const TReferencePlan& plan,
                                          const std::vector<std::optional<TAccountHash>>& starts, size_t without) {
  constexpr size_t kLeastRows = 8192;
  constexpr unsigned kMostThreads = 4;
  const size_t n = static_cast<size_t>(transactions.size());
  const auto cores = static_cast<unsigned>(UsableCores());
  if (without < kLeastRows || cores < 2) return {};
  const unsigned threads = std::min(kMostThreads, cores);
  std::vector<uint32_t> hashes(n, 0);
  const auto work = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      PrefetchRowAhead(transactions, static_cast<qsizetype>(i));
      if (!plan.Generated(static_cast<qsizetype>(i))) continue;
      const int a = plan.AccountOf[i];
      hashes[i] = ContentHash(plan.AccountKeys[a], *starts[static_cast<size_t>(a)], transactions[static_cast<qsizetype>(i)]);
    }
  };
  std::vector<std::thread> helpers;
  size_t done = 0;  // rows before this are a helper's
  const size_t share = (n + threads - 1) / threads;
  for (unsigned k = 1; k < threads; ++k) {
    const size_t from = done, to = std::min(n, done + share);
    try {
      helpers.emplace_back(work, from, to);
    } catch (const std::system_error&) {
      break;  // this thread takes what is left
    }
    done = to;
  }
  work(done, n);
  for (std::thread& helper : helpers) helper.join();
  return hashes;
}

}  // namespace

TReferencePlan PlanReferences(const QList<TParsedTransaction*>& transactions, bool repair, bool deterministic,
                              TPlanRowVisitor* each) {
  TReferencePlan plan;
  const qsizetype n = transactions.size();
  plan.AccountOf.resize(static_cast<size_t>(n));
  plan.Flags.assign(static_cast<size_t>(n), 0);

  // Accounts as the output names them: two files of the same account are
  // one account, and two statements written as one account are one too.
  std::vector<std::pair<const TParsedAccount*, int>> accountOf;
  QHash<QString, int> accountByKey;
  QList<const TParsedAccount*> labels;  // the first account of each key, named in messages
  const auto indexOf = [&](const TParsedAccount* A) {
    const auto known = std::find_if(accountOf.cbegin(), accountOf.cend(), [A](const auto& p) { return p.first == A; });
    if (known != accountOf.cend()) return known->second;
    const QString key = OutputAccountKey(A);
    auto byKey = accountByKey.constFind(key);
    if (byKey == accountByKey.cend()) {
      byKey = accountByKey.insert(key, static_cast<int>(plan.AccountKeys.size()));
      plan.AccountKeys << key;
      labels << A;
    }
    accountOf.push_back({A, *byKey});
    return *byKey;
  };
  // With repair, each reference's hash, worked out while the row is at
  // hand, so that each slot of the index is asked for a few rows before it
  // is needed.
  std::vector<size_t> hashes(repair ? static_cast<size_t>(n) : 0);
  // The rows from From to To, walked by one thread: what the plan takes of
  // each row goes to the row's own place, the lists of places into the
  // piece's, joined in order afterwards.
  struct TPiece {
    qsizetype From = 0, To = 0;
    // Each account's key as handed to each: a piece's own copy, so that
    // threads counting references on the texts they copy never count on
    // one text together.
    QStringList Keys;
    std::vector<qsizetype> ByContent, SplitRows;
    bool Work = false;  // some reference is empty
  };
  // discover: this thread alone walks, and finds the accounts as it goes;
  // otherwise every account is known already.
  const auto walk = [&](TPiece& piece, bool discover) {
    // An account's rows mostly come together, so the last one is asked first.
    const TParsedAccount* lastAccount = nullptr;
    int lastIndex = -1;
    for (qsizetype i = piece.From; i < piece.To; ++i) {
      PrefetchRowAhead(transactions, i);
      if (repair)
        PrefetchTextAhead(transactions, i, [](const TParsedTransaction* R) -> const QString& { return R->Reference(); });
      const TParsedTransaction* T = transactions[i];
      const TParsedAccount* A = T->Account();
      if (A != lastAccount || lastIndex < 0) {
        if (discover) {
          lastIndex = indexOf(A);
        } else {
          const auto known =
              std::find_if(accountOf.cbegin(), accountOf.cend(), [A](const auto& p) { return p.first == A; });
          lastIndex = known->second;
        }
        lastAccount = A;
      }
      plan.AccountOf[static_cast<size_t>(i)] = lastIndex;
      if (each) each->Row(i, T, discover ? plan.AccountKeys[lastIndex] : piece.Keys[lastIndex]);
      if (repair) hashes[static_cast<size_t>(i)] = TReferenceIndex::Hash(lastIndex, T->Reference());
      if (T->Reference().isEmpty()) {
        piece.Work = true;
        piece.ByContent.push_back(i);
        plan.Flags[static_cast<size_t>(i)] = TReferencePlan::kGenerated | (repair ? 0 : TReferencePlan::kWriterMade);
      }
      if (T->SplitParent()) piece.SplitRows.push_back(i);
    }
  };
  std::vector<TPiece> pieces = PiecesOf<TPiece>(n, each == nullptr || each->RowsInAnyOrder());
  if (pieces.size() == 1) {
    walk(pieces.front(), true);
  } else {
    // A large statement is walked by a few threads, each over a piece of
    // its rows; every row's part of the walk depends on the row and its
    // account alone. The accounts are found first, in the order of the
    // rows, so that they are numbered as one walk would number them.
    for (const TParsedAccount* A : AccountsInOrder(transactions)) indexOf(A);
    for (TPiece& piece : pieces)
      for (const QString& key : std::as_const(plan.AccountKeys)) piece.Keys << QString(key.constData(), key.size());
    if (each) each->InPieces();
    OnPieces(pieces, [&](TPiece& piece) { walk(piece, false); });
  }
  bool work = false;  // some reference is empty or repeated
  for (TPiece& piece : pieces) {
    work = work || piece.Work;
    if (plan.ByContent.empty())
      plan.ByContent = std::move(piece.ByContent);
    else
      plan.ByContent.insert(plan.ByContent.end(), piece.ByContent.cbegin(), piece.ByContent.cend());
    if (plan.SplitRows.empty())
      plan.SplitRows = std::move(piece.SplitRows);
    else
      plan.SplitRows.insert(plan.SplitRows.end(), piece.SplitRows.cbegin(), piece.SplitRows.cend());
  }
  if (!repair) return plan;

  // The first row of each reference; a statement whose references are all
  // present and distinct, the usual case, needs nothing more.
  TReferenceIndex first(n);
  constexpr qsizetype kAhead = 16;
  for (qsizetype i = 0; i < n; ++i) {
    if (i + kAhead < n) first.Prefetch(hashes[static_cast<size_t>(i + kAhead)]);
    if (plan.Generated(i)) continue;  // no reference
    const QString& reference = transactions[i]->Reference();
    const qsizetype earlier = first.FindOrAdd(plan.AccountOf[static_cast<size_t>(i)], reference, i, true,
                                              hashes[static_cast<size_t>(i)]);
    if (earlier >= 0) {
      work = true;
      plan.ByContent.push_back(earlier);
      plan.ByContent.push_back(i);
    }
  }
  if (!work) return plan;
  // Rows without a reference come in order already, and in a statement
  // without references they are every row.
  if (!std::is_sorted(plan.ByContent.begin(), plan.ByContent.end()))
    std::sort(plan.ByContent.begin(), plan.ByContent.end());
  plan.ByContent.erase(std::unique(plan.ByContent.begin(), plan.ByContent.end()), plan.ByContent.end());

  // Made-up references never equal a real one of the account; the index
  // points into made, whose texts stay where they are.
  std::deque<QString> made;
  const auto unique = [&](int a, const QString& wanted) {
    QString candidate = wanted;
    for (int k = 2; first.Contains(a, candidate); ++k) candidate = wanted + u'-' + QString::number(k);
    made.push_back(candidate);
    first.FindOrAdd(a, made.back(), -1, true);
    return candidate;
  };

  // Per repeated reference: each different transaction under it and the
  // reference it got.
  using TKey = std::pair<int, QString>;
  QHash<TKey, QList<std::pair<QString, QString>>> twins;
  std::vector<int> withoutReference(static_cast<size_t>(plan.AccountKeys.size()), 0);
  std::vector<std::optional<TAccountHash>> accountHash(static_cast<size_t>(plan.AccountKeys.size()));
  std::vector<uint32_t> contentHashes;
  if (!deterministic) {
    size_t without = 0;
    for (const qsizetype i : plan.ByContent) without += plan.Generated(i) ? 1 : 0;
    for (qsizetype a = 0; a < plan.AccountKeys.size(); ++a) accountHash[static_cast<size_t>(a)].emplace(plan.AccountKeys[a]);
    contentHashes = ContentHashesBeside(transactions, plan, accountHash, without);
  }
  const auto change = [&plan](qsizetype i, const QString& reference) { plan.Changed.push_back({i, reference}); };
  // Room for a change per row planned by content, made once: growing a
  // hundred thousand of them step by step costs more than the rest.
  plan.Changed.reserve(plan.ByContent.size());
  for (qsizetype i = 0; i < n; ++i) {
    TParsedTransaction* T = transactions[i];
    const int a = plan.AccountOf[static_cast<size_t>(i)];
    uint8_t& flags = plan.Flags[static_cast<size_t>(i)];
    if (T->Reference().isEmpty()) {
      if (deterministic) {
        // Exactly the reference the option promises; only a second
        // transaction that would get the very same one is told apart.
        const QString wanted = TOFXWriter::DeterministicReferenceFor(T);
        const QString reference = unique(a, wanted);
        change(i, reference);
        if (reference == wanted) {
          flags |= TReferencePlan::kWriterMade;
        } else {
          plan.Repairs << TMessage(TText::RepairSameMadeReference,
                                   {SourceAccountLabelMessage(labels[a]), Describe(T), reference});
        }
        continue;
      }
      auto& start = accountHash[static_cast<size_t>(a)];
      if (!start) start.emplace(plan.AccountKeys[a]);
      const uint32_t hash =
          contentHashes.empty() ? ContentHash(plan.AccountKeys[a], *start, T) : contentHashes[static_cast<size_t>(i)];
      change(i, unique(a, Hex8(hash, u'R')));
      ++withoutReference[static_cast<size_t>(a)];
      continue;
    }
    const qsizetype firstRow = first.FindOrAdd(a, T->Reference(), i, false);
    if (firstRow == i) continue;
    const TKey key{a, T->Reference()};
    QList<std::pair<QString, QString>>& seen = twins[key];
    if (seen.isEmpty()) seen.append({ContentKey(transactions[firstRow]), T->Reference()});
    const QString content = ContentKey(T);
    // The same transaction again keeps what its first copy got.
    const auto twin = std::find_if(seen.cbegin(), seen.cend(), [&](const auto& s) { return s.first == content; });
    if (twin != seen.cend()) {
      if (twin->second != T->Reference()) {
        change(i, twin->second);
        flags |= TReferencePlan::kGenerated;
      }
      continue;
    }
    const uint32_t hash = Fnv1a32((plan.AccountKeys[a] + u'|' + content).toUtf8());
    const QString reference = unique(a, T->Reference() + u'-' + Hex8(hash).right(6));
    change(i, reference);
    flags |= TReferencePlan::kGenerated;
    seen.append({content, reference});
    plan.Repairs << TMessage(TText::RepairReusedReference,
                             {SourceAccountLabelMessage(labels[a]), T->Reference(), Describe(T), reference});
  }
  for (qsizetype a = 0; a < plan.AccountKeys.size(); ++a)
    if (!deterministic && withoutReference[static_cast<size_t>(a)] > 0)
      plan.Repairs << TMessage(TText::RepairMadeReferences,
                               {SourceAccountLabelMessage(labels[a]),
                                QString::number(withoutReference[static_cast<size_t>(a)])});
  return plan;
}

TReferenceScope::TReferenceScope(const QList<TParsedTransaction*>& transactions, const TReferencePlan& plan) {
  const auto set = [this](TParsedTransaction* T, const QString& reference) {
    if (T->Reference() == reference) return;
    // The row's own text moves aside rather than being copied: every row of
    // a statement without references comes here, and goes back below.
    FSaved.push_back({T, std::move(T->FReference), T->isTouched()});
    T->SetReference(reference);
  };
  const qsizetype n = std::min(transactions.size(), plan.Size());
  size_t parts = 0;
  for (const qsizetype i : plan.SplitRows)
    if (i < n) parts += static_cast<size_t>(std::as_const(*transactions[i]).Split().size());
  FSaved.reserve(plan.Changed.size() + parts);
  // What the writer makes by itself it makes for the parts of a split row
  // as well.
  for (const auto& [i, reference] : plan.Changed)
    if (i < n && !plan.WriterMade(i)) set(transactions[i], reference);
  for (const qsizetype i : plan.SplitRows) {
    if (i >= n || plan.WriterMade(i)) continue;
    TParsedTransaction* T = transactions[i];
    // Parts are records of their own: without a reference of their own
    // they take the row's with their place added, so they stay distinct.
    // The row holds its planned reference by now.
    const QList<TParsedTransaction*> parts = T->Split();
    for (qsizetype p = 0; p < parts.size(); ++p)
      if (parts[p] && parts[p]->Reference().isEmpty())
        set(parts[p], T->Reference() + u'-' + QString::number(p + 1));
  }
}

TReferenceScope::~TReferenceScope() {
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    it->T->FReference = std::move(it->Reference);
    it->T->FTouched = it->Touched;
  }
}
