#pragma once

#include <QString>
#include <QStringView>
#include <cstring>
#include <vector>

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

  // FNV-1a over four characters at a time, folded: cheap for these short
  // texts, and spread well enough.
  static size_t Place(QStringView text) {
    quint64 h = 14695981039346656037ULL;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
      quint64 four;
      std::memcpy(&four, p + i, sizeof four);
      h ^= four;
      h *= 1099511628211ULL;
    }
    for (; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ULL;
    }
    return static_cast<size_t>((h ^ (h >> 29) ^ (h >> 47)) % kSlots);
  }

  std::vector<QString> FSlots;
};
