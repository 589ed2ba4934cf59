/*
 * Cuts dated rows into parts that fit a byte limit, reads size texts, and builds the names of the
 * resulting files. The functions keep no state between calls; PartFileName relies on SafeNamePart
 * for the account, and UniqueName records its answers in the set the caller passes in.
 */
#include "OutputSplitter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <numeric>

namespace OutputSplitter {

std::vector<std::vector<int>> SplitBySize(const std::vector<TSizedRow>& rows, qint64 base,
                                          const std::vector<qint64>& accountOverhead, qint64 limit) {
  std::vector<int> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[a].Day < rows[b].Day; });

  std::vector<std::vector<int>> parts;
  size_t start = 0;
  while (start < order.size()) {
    // Every part starts again from base with no accounts, so an account present in two parts pays
    // its overhead in both.
    qint64 size = base;
    QSet<int> accounts;
    size_t end = start;       // one past the last row taken
    size_t dayStart = start;  // first row of the day being filled
    for (; end < order.size(); ++end) {
      const TSizedRow& r = rows[order[end]];
      if (end > start && r.Day != rows[order[end - 1]].Day) dayStart = end;
      qint64 cost = r.Bytes;
      if (!accounts.contains(r.Account)) cost += accountOverhead[static_cast<size_t>(r.Account)];
      // The first row is taken whatever its size, so start always advances. With base 10, overhead
      // 20, limit 100 and one account's 30-byte rows on days 1, 2 and 2, the sums run 60, 90, 120:
      // end falls back to 1, and the next part holds both day 2 rows at 90.
      if (size + cost > limit && end > start) {
        // A day is kept together when an earlier day can end this part.
        if (dayStart > start) end = dayStart;
        break;
      }
      size += cost;
      accounts.insert(r.Account);
    }
    parts.emplace_back(order.begin() + static_cast<qsizetype>(start), order.begin() + static_cast<qsizetype>(end));
    start = end;
  }
  return parts;
}

qint64 ParseSize(const QString& text) {
  QString t = text.trimmed().toUpper();
  if (t.endsWith(u'B')) t.chop(1);
  qint64 factor = 1;
  if (t.endsWith(u'K'))
    factor = 1000;
  else if (t.endsWith(u'M'))
    factor = 1000 * 1000;
  if (factor != 1) t.chop(1);
  bool ok = false;
  // Whole numbers only: "350 KB" gives 350000, but "1.5M" fails here and gives 0.
  const qint64 n = t.trimmed().toLongLong(&ok);
  // Below a few kilobytes not even one statement fits.
  if (!ok || n <= 0 || n > (qint64(1) << 40) / factor || n * factor < 2000) return 0;
  // The bound was divided by factor before this multiplication, so the product cannot overflow.
  return n * factor;
}

QString SafeNamePart(const QString& text) {
  QString out;
  for (const QChar c : text.trimmed()) {
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-' || c == u'_')
      out += c;
    else if (!out.endsWith(u'_'))
      out += u'_';
  }
  while (out.startsWith(u'_') || out.startsWith(u'-')) out.remove(0, 1);
  return out.left(40);
}

QString PartFileName(const QString& output, const QString& account, int part, int parts) {
  const QFileInfo info(output);
  QString base = info.fileName();
  const QString suffix = info.suffix();
  if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
  const QString safe = SafeNamePart(account);
  // An account without one usable character still marks the name, as "account".
  if (!account.isEmpty()) base += u'-' + (safe.isEmpty() ? QStringLiteral("account") : safe);
  if (parts > 1) base += u'-' + QString::number(part);
  if (!suffix.isEmpty()) base += u'.' + suffix;
  return info.path() == u"." && !output.startsWith(u'.') ? base : QDir(info.path()).filePath(base);
}

QString UniqueName(const QString& name, QSet<QString>& used) {
  QString candidate = name;
  const QFileInfo info(name);
  const QString suffix = info.suffix();
  QString stem = name;
  if (!suffix.isEmpty()) stem.chop(suffix.size() + 1);
  // Numbers go onto the original stem, so a third out.qbo becomes out_3.qbo, not out_2_3.qbo.
  for (int n = 2; used.contains(candidate.toLower()); ++n)
    candidate = stem + u'_' + QString::number(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
  used.insert(candidate.toLower());
  return candidate;
}

}  // namespace OutputSplitter
