#pragma once

#include <QString>
#include <QStringView>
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

  // FNV-1a, folded: cheap for these short texts, and spread well enough.
  static size_t Place(QStringView text) {
    quint64 h = 14695981039346656037ULL;
    for (const QChar c : text) {
      h ^= c.unicode();
      h *= 1099511628211ULL;
    }
    return static_cast<size_t>((h ^ (h >> 32)) % kSlots);
  }

  std::vector<QString> FSlots;
};
