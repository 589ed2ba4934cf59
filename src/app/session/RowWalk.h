#pragma once

#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "model/ParsedTransaction.h"
#include "support/Cores.h"

// The walks over every row that plan and check a conversion do little with
// each row, and a large statement's rows lie spread over more memory than
// the caches hold: each walk asks for the rows a few turns ahead, so their
// memory arrives while the rows before them are looked at.
constexpr qsizetype kRowsAhead = 24;

// The walks look at a row's figures and account, at the head of the row,
// and at its reference and payee texts; the rest of the row is left where
// it is, so that asking does not crowd out what is asked for.
inline void PrefetchRowHead(const TParsedTransaction* T) {
  const char* p = reinterpret_cast<const char*>(T);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
}

inline void PrefetchRow(const TParsedTransaction* T) {
  PrefetchRowHead(T);
  __builtin_prefetch(&T->Reference());
  __builtin_prefetch(&T->MappedPayee());
}

template <class TList>
inline void PrefetchRowAhead(const TList& rows, qsizetype i) {
  if (i + kRowsAhead < rows.size()) PrefetchRow(rows[i + kRowsAhead]);
}

// The characters of a text of a row half as many turns ahead, whose row is
// in the cache by then.
template <class TList, class TText>
inline void PrefetchTextAhead(const TList& rows, qsizetype i, TText text) {
  if (i + kRowsAhead / 2 < rows.size()) __builtin_prefetch(text(rows[i + kRowsAhead / 2]).constData());
}

// A hash of a short text for the tables of these walks (never stored): a
// few multiplications per eight bytes, where Qt's string hash costs more
// than the rest of the work on a row.
inline uint64_t QuickTextHash(QStringView text, uint64_t seed) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.utf16());
  size_t n = 2 * static_cast<size_t>(text.size());
  uint64_t h = (seed + 1) * 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t m;
    std::memcpy(&m, p, 8);
    h = (h ^ m) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t m = 0;
  if (n > 0) std::memcpy(&m, p, n);
  h = (h ^ m) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

// The pieces a walk over n rows is cut into: one, unless the rows are many
// and may be walked in any order.
template <class TPiece>
std::vector<TPiece> PiecesOf(qsizetype n, bool anyOrder) {
  constexpr qsizetype kLeastRows = 16384;
  constexpr qsizetype kMostPieces = 8;
  const qsizetype count =
      anyOrder && n >= kLeastRows ? std::clamp<qsizetype>(UsableCores(), 1, kMostPieces) : 1;
  std::vector<TPiece> pieces(static_cast<size_t>(count));
  const qsizetype per = (n + count - 1) / count;
  for (qsizetype k = 0; k < count; ++k) {
    pieces[static_cast<size_t>(k)].From = std::min(n, k * per);
    pieces[static_cast<size_t>(k)].To = std::min(n, (k + 1) * per);
  }
  return pieces;
}

// Runs work on every piece, the first on this thread and the others each
// on a thread of its own; a thread that cannot be started leaves its piece
// to this one.
template <class TPiece, class TWork>
void OnPieces(std::vector<TPiece>& pieces, const TWork& work) {
  std::vector<std::thread> helpers;
  std::vector<TPiece*> left;
  for (size_t k = 1; k < pieces.size(); ++k) {
    try {
      helpers.emplace_back([&work, piece = &pieces[k]] { work(*piece); });
    } catch (const std::system_error&) {
      left.push_back(&pieces[k]);
    }
  }
  if (!pieces.empty()) work(pieces.front());
  for (TPiece* piece : left) work(*piece);
  for (std::thread& helper : helpers) helper.join();
}

// Every account the rows name (null for rows without one), in the order
// the rows first name it. A large statement's rows are looked through in a
// few pieces at once, each piece's accounts in its order, joined in the
// order of the pieces: the order one walk finds.
template <class TList>
std::vector<const TParsedAccount*> AccountsInOrder(const TList& rows) {
  struct TPiece {
    qsizetype From = 0, To = 0;
    std::vector<const TParsedAccount*> Accounts;
  };
  std::vector<TPiece> pieces = PiecesOf<TPiece>(rows.size(), true);
  OnPieces(pieces, [&rows](TPiece& piece) {
    for (qsizetype i = piece.From; i < piece.To; ++i) {
      // Only the head of a row is looked at; an account's rows mostly come
      // together.
      if (i + kRowsAhead < piece.To) PrefetchRowHead(rows[i + kRowsAhead]);
      const TParsedAccount* A = rows[i]->Account();
      if ((!piece.Accounts.empty() && piece.Accounts.back() == A) ||
          std::find(piece.Accounts.cbegin(), piece.Accounts.cend(), A) != piece.Accounts.cend())
        continue;
      piece.Accounts.push_back(A);
    }
  });
  std::vector<const TParsedAccount*> accounts;
  for (const TPiece& piece : pieces)
    for (const TParsedAccount* A : piece.Accounts)
      if (std::find(accounts.cbegin(), accounts.cend(), A) == accounts.cend()) accounts.push_back(A);
  return accounts;
}
