#pragma once

#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/ParsedTransaction.h"

// The walks over every row that plan and check a conversion do little with
// each row, and a large statement's rows lie spread over more memory than
// the caches hold: each walk asks for the rows a few turns ahead, so their
// memory arrives while the rows before them are looked at.
constexpr qsizetype kRowsAhead = 24;

// The walks look at a row's figures and account, at the head of the row,
// and at its reference and payee texts; the rest of the row is left where
// it is, so that asking does not crowd out what is asked for.
inline void PrefetchRow(const TParsedTransaction* T) {
  const char* p = reinterpret_cast<const char*>(T);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 64);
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
