#pragma once

#include <cstddef>

#include "model/ParsedTransaction.h"

// The walks over every row that plan and check a conversion do little with
// each row, and a large statement's rows lie spread over more memory than
// the caches hold: each walk asks for the rows a few turns ahead, so their
// memory arrives while the rows before them are looked at.
constexpr qsizetype kRowsAhead = 12;

inline void PrefetchRow(const TParsedTransaction* T) {
  const char* p = reinterpret_cast<const char*>(T);
  for (size_t at = 0; at < sizeof(TParsedTransaction); at += 64) __builtin_prefetch(p + at);
}

template <class TList>
inline void PrefetchRowAhead(const TList& rows, qsizetype i) {
  if (i + kRowsAhead < rows.size()) PrefetchRow(rows[i + kRowsAhead]);
}
