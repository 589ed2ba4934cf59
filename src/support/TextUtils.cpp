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

QString CollapseBlanks(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u' ' && !out.isEmpty() && out.back() == u' ') continue;
    out += text[i];
  }
  return out;
}

QString RemoveChars(QStringView text, QStringView chars) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (!chars.contains(c)) out += c;
  }
  return out;
}

}  // namespace TextUtils
