#include "TextFill.h"

#include <algorithm>

namespace TextUtils {

QString FillIn(QStringView format, const QStringList& values) {
  return FillIn(format, values.constData(), values.size());
}

QString FillIn(QStringView format, const QString* values, qsizetype count) {
  // Room for the text and every value once: a placeholder is two characters
  // that never come out, so the result fits. The pieces are copied straight
  // into it: a message can be filled thousands of times in a run (one per
  // repaired reference).
  qsizetype room = format.size();
  for (qsizetype i = 0; i < count; ++i) room += values[i].size();
  QString out(room, Qt::Uninitialized);
  QChar* const begin = out.data();
  QChar* to = begin;
  const auto put = [&to](QStringView piece) { to = std::copy(piece.cbegin(), piece.cend(), to); };
  qsizetype next = 0;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = format.indexOf(u'%', from);
    if (at < 0 || at + 1 >= format.size()) {
      put(format.sliced(from));
      break;
    }
    const QChar kind = format.at(at + 1);
    if (kind == u'%' || kind == u's' || kind == u'd') {
      put(format.sliced(from, at - from));
      if (kind == u'%') {
        *to++ = u'%';
      } else {
        // A translation with more placeholders than values leaves them empty.
        if (next < count) put(values[next]);
        ++next;
      }
      from = at + 2;
      continue;
    }
    // A percent sign that starts no placeholder is text like any other.
    put(format.sliced(from, at + 1 - from));
    from = at + 1;
  }
  out.truncate(to - begin);
  return out;
}

}  // namespace TextUtils
