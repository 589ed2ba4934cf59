#include "support/TextUtils.h"

namespace TextUtils {

QStringList SplitCommaText(QStringView text) {
  QStringList items;
  qsizetype i = 0;
  const qsizetype n = text.size();
  if (n == 0) return items;
  while (true) {
    QString item;
    if (i < n && text[i] == u'"') {
      ++i;
      while (i < n) {
        if (text[i] == u'"') {
          if (i + 1 < n && text[i + 1] == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      // Anything between the closing quote and the next comma belongs to the item.
      while (i < n && text[i] != u',') item += text[i++];
    } else {
      const qsizetype start = i;
      while (i < n && text[i] != u',') ++i;
      item = text.sliced(start, i - start).toString();
    }
    items << item;
    if (i >= n) break;
    ++i;  // the comma
    if (i == n) {
      items << QString();
      break;
    }
  }
  return items;
}

QStringView TrimControls(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.sliced(begin, end - begin);
}

QString UpperAscii(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out) {
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  }
  return out;
}

QString LowerAscii(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  return out;
}

// Both helpers below run over every payee and memo of a statement, so they
// write into a buffer of the final size instead of appending character by
// character.

QString CollapseBlanks(QStringView text) {
  QString out(text.size(), Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  qsizetype n = 0;
  for (const QChar c : text) {
    if (c == u' ' && n > 0 && o[n - 1] == u' ') continue;
    o[n++] = c.unicode();
  }
  out.truncate(n);
  return out;
}

QString RemoveChars(QStringView text, QStringView chars) {
  // ASCII members are looked up in a bit set; only other characters need
  // the list.
  quint64 ascii[2] = {0, 0};
  bool other = false;
  for (const QChar c : chars) {
    const char16_t u = c.unicode();
    if (u < 128)
      ascii[u >> 6] |= quint64(1) << (u & 63);
    else
      other = true;
  }
  QString out(text.size(), Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  qsizetype n = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool drop = u < 128 ? ((ascii[u >> 6] >> (u & 63)) & 1) != 0 : other && chars.contains(c);
    if (!drop) o[n++] = u;
  }
  out.truncate(n);
  return out;
}

}  // namespace TextUtils
