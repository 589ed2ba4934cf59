#include "recognize/MatchHelper.h"

#include <algorithm>
#include <array>

#include "support/TextUtils.h"

namespace {

// Characters that never take part in a keyword comparison.
const QString& IgnoredChars() {
  static const QString chars = QStringLiteral("():/$\u20AC\u00A3\u00A5\u00C2\u2122\u00AE*&\\|.=#");
  return chars;
}

// A member of IgnoredChars().
bool IsIgnored(char16_t c) {
  switch (c) {
    case u'(': case u')': case u':': case u'/': case u'$': case u'*': case u'&': case u'\\': case u'|':
    case u'.': case u'=': case u'#': case u'\u00A3': case u'\u00A5': case u'\u00AE': case u'\u00C2':
    case u'\u20AC': case u'\u2122':
      return true;
    default:
      return false;
  }
}

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// NormalizeSubject for a subject of Latin-1 characters (and the ignored
// ones), in one pass without temporary strings. Among them only ASCII
// letters fold to the letters of "payment s", and every one but the sharp s
// upper-cases to one character. Statement payees nearly always are such
// text, and every transaction's payee and memo pass here. False when the
// subject holds any other character.
bool NormalizeLatin1Subject(QStringView s, QString& out) {
  static constexpr char16_t kPaymentS[] = u"payment s";
  constexpr qsizetype kPaymentSLength = 9;
  const char16_t* p = s.utf16();
  const qsizetype n = s.size();
  out = QString(n, Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  qsizetype m = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = p[i];
    if (IsIgnored(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (c > 0xFF || c == u'\u00DF') return false;
      o[m++] = static_cast<char16_t>(QChar::toUpper(char32_t(c)));
      ++i;
      continue;
    }
    if (LowerAscii(c) == u'p') {
      // "payment s" as it reads once the ignored characters are gone.
      qsizetype j = i;
      qsizetype k = 0;
      while (k < kPaymentSLength && j < n) {
        if (IsIgnored(p[j])) {
          ++j;
          continue;
        }
        if (LowerAscii(p[j]) != kPaymentS[k]) break;
        ++k;
        ++j;
      }
      if (k == kPaymentSLength) {
        for (const QChar x : QStringView(u"PAYMENT_S")) o[m++] = x.unicode();
        i = j;
        continue;
      }
    }
    ++i;
    if (c == u' ') continue;
    o[m++] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  }
  out.truncate(m);
  return true;
}

// The items of a pattern list, upper-cased, without blanks and dots. A few
// fixed lists (the generic payees for every transaction, the month names for
// every date) are passed again and again, so the last few parsed lists are
// kept; a list text passed once only takes a slot until it is pushed out.
// The list stays valid until the next call in the same thread.
struct TPatternEntry {
  bool used = false;
  QString text;
  QStringList items;
  // Which ASCII characters begin an item, and whether an item is empty
  // or begins beyond ASCII: most subjects are told from every item by
  // their first letter alone.
  std::array<bool, 128> firsts{};
  bool anyFirst = false;
};

const TPatternEntry& PatternEntry(const QString& MatchesAsString) {
  using TEntry = TPatternEntry;
  constexpr size_t kSlots = 16;
  thread_local std::array<TEntry, kSlots> cache;
  thread_local size_t nextSlot = 0;
  for (const TEntry& e : cache) {
    // A caller's own constant shares its text with the slot: no need to compare.
    if (e.used && e.text.size() == MatchesAsString.size() &&
        (e.text.constData() == MatchesAsString.constData() || e.text == MatchesAsString))
      return e;
  }
  QString patterns = MatchesAsString.toUpper();
  patterns.remove(u' ');
  patterns.remove(u'.');
  TEntry& slot = cache[nextSlot];
  nextSlot = (nextSlot + 1) % kSlots;
  slot.used = true;
  slot.text = MatchesAsString;
  slot.items = TextUtils::SplitCommaText(patterns);
  slot.firsts.fill(false);
  slot.anyFirst = false;
  for (const QString& item : std::as_const(slot.items)) {
    if (item.isEmpty() || item.front().unicode() >= 128)
      slot.anyFirst = true;
    else
      slot.firsts[item.front().unicode()] = true;
  }
  return slot;
}

const QStringList& PatternItems(const QString& MatchesAsString) { return PatternEntry(MatchesAsString).items; }

// Whether s begins with prefix, compared in place: the items are short and
// most differ from the subject in their first letter.
bool BeginsWith(QStringView s, QStringView prefix) {
  if (prefix.size() > s.size()) return false;
  const char16_t* a = s.utf16();
  const char16_t* b = prefix.utf16();
  for (qsizetype i = 0; i < prefix.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool MatchItems(const QString& subject, const QStringList& items, bool HasToBeExact, bool HastoStartWith) {
  for (const QString& item : items) {
    if (HasToBeExact) {
      if (item.size() == subject.size() && BeginsWith(subject, item)) return true;
      continue;
    }
    if (item.isEmpty()) continue;
    // The first occurrence starts the subject exactly when the subject
    // starts with the item.
    if (HastoStartWith ? BeginsWith(subject, item) : subject.contains(item)) return true;
  }
  return false;
}

}  // namespace

namespace {

QString NormalizeAnySubject(const QString& s) {
  if (QString quick; NormalizeLatin1Subject(s, quick)) return quick;
  QString t = TextUtils::RemoveChars(s, IgnoredChars());
  // "payment s" would otherwise fold into PAYMENTS and match PAYMENT lists
  // that are meant for the single word.
  t.replace(QStringLiteral("payment s"), QStringLiteral("payment_s"), Qt::CaseInsensitive);
  t.remove(u' ');
  return t.toUpper();
}

}  // namespace

QString TMatchHelper::NormalizeSubject(const QString& s) {
  // The readers hand out one shared text for each payee and memo that
  // repeats, so the same text arrives here again and again: its result is
  // kept, found by the address of the text's characters. A slot holds a
  // copy of its text, which keeps those characters alive and unchanged (a
  // change to a shared text makes a copy first), so the same address and
  // length mean the same text. Texts that do not own their characters, and
  // long ones, are not kept.
  constexpr qsizetype kLongest = 256;
  constexpr size_t kSlots = 256;
  if (s.isEmpty() || s.size() > kLongest || !s.data_ptr().isMutable())
    return NormalizeAnySubject(s);
  struct TSlot {
    QString Subject;
    QString Normalized;
  };
  thread_local std::array<TSlot, kSlots> cache;
  TSlot& slot = cache[(reinterpret_cast<quintptr>(s.constData()) >> 4) % kSlots];
  if (slot.Subject.constData() != s.constData() || slot.Subject.size() != s.size()) {
    slot.Normalized = NormalizeAnySubject(s);
    slot.Subject = s;
  }
  return slot.Normalized;
}

bool TMatchHelper::MightStartWithAny(const QString& s, const QString& MatchesAsString) {
  // The normalised text begins with the upper-cased ASCII characters of s
  // that come before its first "p" (where "payment s" may be rewritten)
  // and before anything beyond ASCII (which may upper-case to a letter),
  // the ignored characters and blanks left out. Those are known without
  // normalising; a few of them tell most items apart.
  constexpr qsizetype kKnown = 8;
  std::array<char16_t, kKnown> known{};
  qsizetype k = 0;
  const TPatternEntry& entry = PatternEntry(MatchesAsString);
  for (const QChar ch : s) {
    if (k == kKnown) break;
    const char16_t c = ch.unicode();
    if (IsIgnored(c) || c == u' ') continue;
    if (c >= 0x80 || LowerAscii(c) == u'p') break;
    known[static_cast<size_t>(k++)] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    // The known characters are ASCII; an item can only match if it begins
    // with the first of them (or is empty), which most subjects settle.
    if (k == 1 && !entry.anyFirst && !entry.firsts[known[0]]) return false;
  }
  for (const QString& item : entry.items) {
    const qsizetype m = std::min(k, item.size());
    if (BeginsWith(QStringView(known.data(), m), QStringView(item).first(m))) return true;
  }
  return false;
}

bool TMatchHelper::Match(const QString& s, const QString& MatchesAsString, bool HasToBeExact, bool HastoStartWith,
                         const QString& ExtraValue) {
  return MatchNormalized(NormalizeSubject(s), MatchesAsString, HasToBeExact, HastoStartWith, ExtraValue);
}

bool TMatchHelper::MatchNormalized(const QString& subject, const QString& MatchesAsString, bool HasToBeExact,
                                   bool HastoStartWith, const QString& ExtraValue) {
  const QStringList& listed = PatternItems(MatchesAsString);
  const QString extra = ExtraValue.isEmpty() ? QString() : ExtraValue.toUpper();
  if (!extra.isEmpty() && !listed.contains(extra, Qt::CaseInsensitive))
    return MatchItems(subject, listed + QStringList{extra}, HasToBeExact, HastoStartWith);
  return MatchItems(subject, listed, HasToBeExact, HastoStartWith);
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
