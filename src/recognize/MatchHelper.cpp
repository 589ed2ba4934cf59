#include "recognize/MatchHelper.h"

#include "support/TextUtils.h"

namespace {

// Characters that never take part in a keyword comparison.
const QString& IgnoredChars() {
  static const QString chars = QStringLiteral("():/$\u20AC\u00A3\u00A5\u00C2\u2122\u00AE*&\\|.=#");
  return chars;
}

}  // namespace

QString TMatchHelper::NormalizeSubject(const QString& s) {
  QString t = TextUtils::RemoveChars(s, IgnoredChars());
  // "payment s" would otherwise fold into PAYMENTS and match PAYMENT lists
  // that are meant for the single word.
  t.replace(QStringLiteral("payment s"), QStringLiteral("payment_s"), Qt::CaseInsensitive);
  t.remove(u' ');
  return t.toUpper();
}

bool TMatchHelper::Match(const QString& s, const QString& MatchesAsString, bool HasToBeExact, bool HastoStartWith,
                         const QString& ExtraValue) {
  const QString subject = NormalizeSubject(s);

  QString patterns = MatchesAsString.toUpper();
  patterns.remove(u' ');
  patterns.remove(u'.');
  QStringList items = TextUtils::SplitCommaText(patterns);

  const QString extra = ExtraValue.toUpper();
  if (!extra.isEmpty() && !items.contains(extra, Qt::CaseInsensitive)) items << extra;

  for (const QString& item : items) {
    if (HasToBeExact) {
      if (item == subject) return true;
      continue;
    }
    if (item.isEmpty()) continue;
    const qsizetype pos = subject.indexOf(item);
    if (pos < 0) continue;
    if (HastoStartWith && pos != 0) continue;
    return true;
  }
  return false;
}

int TMatchHelper::MatchList(const QStringList& list, const QString& MatchesAsString, bool HasToBeExact,
                            bool HastoStartWith, const QString& ExtraValue, QStringList* ExcludeList,
                            const QString& NegativeMatch, bool NegativeMatchStart, bool dry) {
  int result = -1;
  QString best;
  for (int i = 0; i < list.size(); ++i) {
    const QString entry = list.at(i).toUpper();
    if (ExcludeList && ExcludeList->contains(entry)) continue;
    if (!NegativeMatch.isEmpty() && Match(entry, NegativeMatch, false, NegativeMatchStart)) continue;
    if ((result == -1 || entry.size() > best.size()) &&
        Match(entry, MatchesAsString, HasToBeExact, HastoStartWith, ExtraValue)) {
      result = i;
      best = entry;
    }
  }
  if (result != -1 && ExcludeList && !best.isEmpty() && !dry) ExcludeList->append(best);
  return result;
}
