/*
 * Expands placeholders in a single pass, so a percent sign inside an inserted value is not
 * interpreted again.
 */
#include "TextFill.h"

namespace TextUtils {

QString FillIn(QStringView format, const QStringList& values) {
  QString out;
  out.reserve(format.size() + 32);
  qsizetype next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c == u'%' && i + 1 < format.size()) {
      const QChar kind = format.at(i + 1);
      if (kind == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (kind == u's' || kind == u'd') {
        if (next < values.size()) out += values.at(next);
        ++next;
        ++i;
        continue;
      }
    }
    // A percent sign before any other character, as in "5% off", is kept as it stands.
    out += c;
  }
  return out;
}

}  // namespace TextUtils
