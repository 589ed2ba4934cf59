#pragma once

#include <QString>
#include <QStringView>
#include <cstring>
#include <type_traits>
#include <vector>

// Which of a pool's places holds a text of n units: FNV-1a over eight
// bytes at a time (four UTF-16 characters, eight bytes of a file), the last
// few units one by one, folded. Cheap for these short texts, and spread well
// enough.
template <typename TUnit>
size_t TextPoolPlace(const TUnit* p, size_t n, size_t places) {
  static_assert(sizeof(TUnit) <= 8 && 8 % sizeof(TUnit) == 0);
  constexpr size_t kStep = 8 / sizeof(TUnit);
  quint64 h = 14695981039346656037ULL;
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    quint64 eight;
    std::memcpy(&eight, p + i, sizeof eight);
    h ^= eight;
    h *= 1099511628211ULL;
  }
  for (; i < n; ++i) {
    h ^= static_cast<std::make_unsigned_t<TUnit>>(p[i]);
    h *= 1099511628211ULL;
  }
  return static_cast<size_t>((h ^ (h >> 29) ^ (h >> 47)) % places);
}

// Hands out one shared copy of each short text it is given, for a reader.
// Values repeat through a statement (the same dates, categories and cleared
// marks record after record, the same payees month after month); its
// transactions then share one text instead of holding a copy each, which in
// a large file saves more memory than the pool takes. Each text has one
// place, where it replaces whatever text was there: the pool never grows,
// and no input can make a look-up cost more than one comparison.
class TTextPool {
 public:
  QString Get(QStringView text) {
    // Empty texts are left out: a null and an empty text compare equal, and
    // each must stay what it was.
    if (text.isEmpty() || text.size() > kLongest) return text.toString();
    if (FSlots.empty()) FSlots.resize(kSlots);
    QString& slot = FSlots[Place(text)];
    if (slot != text) slot = text.toString();
    return slot;
  }

 private:
  static constexpr qsizetype kLongest = 64;
  static constexpr size_t kSlots = 1024;

  static size_t Place(QStringView text) {
    return TextPoolPlace(text.utf16(), static_cast<size_t>(text.size()), kSlots);
  }

  std::vector<QString> FSlots;
};
