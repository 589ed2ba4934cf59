#include "recognize/DateHelper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "recognize/MatchHelper.h"
#include "support/LocaleInfo.h"
#include "support/TextUtils.h"

namespace RecognizeText {

int IntValue(QStringView x, int def) {
  qsizetype i = 0;
  const qsizetype n = x.size();
  while (i < n && x[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (x[i] == u'+' || x[i] == u'-')) {
    negative = x[i] == u'-';
    ++i;
  }
  if (i == n) return def;
  // One more than INT_MAX is allowed so that INT_MIN itself reads.
  const int64_t limit = int64_t(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
  int64_t value = 0;
  for (; i < n; ++i) {
    const char16_t c = x[i].unicode();
    if (c < u'0' || c > u'9') return def;
    value = value * 10 + (c - u'0');
    if (value > limit) return def;
  }
  return static_cast<int>(negative ? -value : value);
}

QStringView Trim(QStringView x) { return TextUtils::TrimControls(x); }

}  // namespace RecognizeText

namespace {

using RecognizeText::IntValue;
using RecognizeText::Trim;

const QString kMonthAbbreviations = QStringLiteral("JAN,FEB,MAR,APR,MAY,JUN,JUL,AUG,SEP,OCT,NOV,DEC");
// Statements in Spanish and Italian abbreviate December as DIC; a leading
// word that starts so is where a date begins.
const QString kMonthAbbreviationsWithDic = kMonthAbbreviations + QStringLiteral(",DIC");

const char16_t* const kWeekdays[7] = {u"MONDAY", u"TUESDAY", u"WEDNESDAY", u"THURSDAY",
                                       u"FRIDAY", u"SATURDAY", u"SUNDAY"};
const char16_t* const kWeekdayAbbreviations[7] = {u"MON", u"TUE", u"WED", u"THU", u"FRI", u"SAT", u"SUN"};

const char16_t* const kEnglishMonths[12] = {u"January", u"February", u"March",     u"April",
                                             u"May",     u"June",     u"July",      u"August",
                                             u"September", u"October", u"November", u"December"};
const char16_t* const kEnglishMonthAbbreviations[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

struct TMonthWord {
  const char16_t* find;
  const char16_t* replace;
};

// Foreign month names seen in statements, each replaced once by the English
// name. Full names come before the abbreviations that begin them, so that
// "février" becomes "February" rather than "Febrier".
const TMonthWord kForeignMonths[] = {
    // Afrikaans
    {u"Januarie", u"January"},
    {u"Februarie", u"February"},
    {u"Maart", u"March"},
    {u"Mei", u"May"},
    {u"Junie", u"June"},
    {u"Julie", u"July"},
    {u"Augustus", u"August"},
    {u"Desember", u"December"},
    // Portuguese
    {u"janeiro", u"January"},
    {u"fevereiro", u"February"},
    {u"mar\u00E7o", u"March"},
    {u"abril", u"April"},
    {u"maio", u"May"},
    {u"junho", u"June"},
    {u"julho", u"July"},
    {u"agosto", u"August"},
    {u"setembro", u"September"},
    {u"outubro", u"October"},
    {u"novembro", u"November"},
    {u"dezembro", u"December"},
    // Spanish
    {u"enero", u"January"},
    {u"febrero", u"February"},
    {u"marzo", u"March"},
    {u"abril", u"April"},
    {u"mayo", u"May"},
    {u"junio", u"June"},
    {u"julio", u"July"},
    {u"agosto", u"August"},
    {u"septiembre", u"September"},
    {u"octubre", u"October"},
    {u"noviembre", u"November"},
    {u"diciembre", u"December"},
    // French
    {u"janvier", u"January"},
    {u"f\u00E9vrier", u"February"},
    {u"mars", u"March"},
    {u"avril", u"April"},
    {u"mai", u"May"},
    {u"juin", u"June"},
    {u"juillet", u"July"},
    {u"ao\u00FBt", u"August"},
    {u"septembre", u"September"},
    {u"octobre", u"October"},
    {u"novembre", u"November"},
    {u"d\u00E9cembre", u"December"},
    // Abbreviations
    {u"f\u00E9v", u"Feb"},
    {u"avr", u"Apr"},
    {u"ao\u00FB", u"Aug"},
    {u"d\u00E9c", u"Dec"},
    {u"dic", u"Dec"},
    {u"juin", u"Jun"},
    {u"juil", u"Jul"},
};

// German; Januar and Februar are prefixes of the English names, so they are
// replaced only when the English name is not already there.
const TMonthWord kGermanMonths[] = {
    {u"M\u00E4rz", u"March"}, {u"MYE", u"May"},         {u"Juni", u"June"},
    {u"Juli", u"July"},       {u"Oktober", u"October"}, {u"Dezember", u"December"},
};

QString Folded(QStringView s) {
  QString out(s.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i) out[i] = s[i].toCaseFolded();
  return out;
}

struct TFoldedWord {
  QString Find;  // case-folded
  QString Replace;
  QString FoldedReplace;
};

struct TFoldedWords {
  std::vector<TFoldedWord> Foreign;
  TFoldedWord Januar;
  TFoldedWord Februar;
  std::vector<TFoldedWord> German;
};

TFoldedWord Fold(const TMonthWord& w) {
  const QString replace = QString::fromUtf16(w.replace);
  return TFoldedWord{Folded(QString::fromUtf16(w.find)), replace, Folded(replace)};
}

const TFoldedWords& FoldedMonthWords() {
  static const TFoldedWords words = [] {
    TFoldedWords list;
    for (const TMonthWord& w : kForeignMonths) list.Foreign.push_back(Fold(w));
    list.Januar = Fold({u"Januar", u"January"});
    list.Februar = Fold({u"Februar", u"February"});
    for (const TMonthWord& w : kGermanMonths) list.German.push_back(Fold(w));
    return list;
  }();
  return words;
}

struct TState {
  QString Preferred = QStringLiteral("M/D/Y");
  QString Confirmed = QStringLiteral("M/D/Y");
  int CurrentYear = DateTime::CurrentYear();
  int DefaultYearToUse = CurrentYear;
  bool DotConsideredAsSeparator = true;
  std::optional<QStringList> Formats;
  std::optional<QStringList> Separators;
};

TState& State() {
  static TState state;
  return state;
}

// A plain search. The texts and words here are a few characters long, where
// the standard library's simple loop is several times faster than QString's
// general search.
qsizetype Find(QStringView text, QStringView word) {
  const std::u16string_view t(text.utf16(), size_t(text.size()));
  const std::u16string_view w(word.utf16(), size_t(word.size()));
  const size_t at = t.find(w);
  return at == std::u16string_view::npos ? -1 : qsizetype(at);
}

bool ReplaceFirst(QString& s, QStringView find, QStringView replacement) {
  const qsizetype pos = Find(s, find);
  if (pos < 0) return false;
  s.replace(pos, find.size(), replacement.toString());
  return true;
}

QStringView From(const QString& s, qsizetype index) {
  if (index >= s.size()) return {};
  return QStringView(s).sliced(index);
}

bool HasLetter(QStringView s) {
  return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLetter(); });
}

// The subject normalised as TMatchHelper::Match does, compared with the list
// that is already in normal form; saves re-reading the list on every call.
bool NormalizedIsMonthAbbreviation(const QString& x, bool withDic, bool exact) {
  static const QStringList abbreviations = TextUtils::SplitCommaText(kMonthAbbreviations);
  static const QStringList withDicList = TextUtils::SplitCommaText(kMonthAbbreviationsWithDic);
  const QString subject = TMatchHelper::NormalizeSubject(x);
  for (const QString& item : withDic ? withDicList : abbreviations) {
    if (exact ? subject == item : subject.startsWith(item)) return true;
  }
  return false;
}

// Without a letter nothing can become a month abbreviation.
bool PassesMonthTest(const QString& x) {
  return HasLetter(x) && NormalizedIsMonthAbbreviation(TDateHelper::MonthToEnglish(x), false, true);
}

bool LooksLikeMonth(const QString& x) { return IntValue(x, 99) < 13 || PassesMonthTest(x); }

char16_t UpperAsciiChar(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// name, upper-cased in its ASCII letters, begins with t (already upper-cased).
bool NameBeginsWith(QStringView name, QStringView t) {
  if (name.size() < t.size()) return false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (UpperAsciiChar(name[i].unicode()) != t[i].unicode()) return false;
  }
  return true;
}

enum class TCharKind { Digit, Separator, Other };

TCharKind KindOf(QChar c) {
  if (c >= u'0' && c <= u'9') return TCharKind::Digit;
  switch (c.unicode()) {
    case u' ':
    case u',':
    case u'-':
    case u'.':
    case u'/':
      return TCharKind::Separator;
    default:
      return TCharKind::Other;
  }
}

// "15JAN2017" -> "15/JAN/2017": a month name glued to its numbers becomes a
// part of its own.
QString SeparateLettersFromDigits(const QString& s) {
  QString out;
  out.reserve(s.size() + 4);
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (i > 0) {
      const TCharKind a = KindOf(s[i - 1]);
      const TCharKind b = KindOf(s[i]);
      if ((a == TCharKind::Digit && b == TCharKind::Other) || (a == TCharKind::Other && b == TCharKind::Digit))
        out += u'/';
    }
    out += s[i];
  }
  return out;
}

// Reads the three parts in one layout. Sets aDate (possibly 0 for a 29
// February that does not exist) and the year as written on success.
using TDateParts = std::array<QStringView, 3>;

bool TryLayout(const TDateParts& parts, const QString& pattern, TDateTime& aDate, int& day, int64_t& writtenYear) {
  // The part that each letter heads in the pattern ("d/m/y": day first).
  int dayAt = -1, monthAt = -1, yearAt = -1;
  int part = 0;
  bool partStart = true;
  for (QChar c : pattern) {
    if (c == u'/') {
      ++part;
      partStart = true;
      continue;
    }
    if (partStart) {
      // No letter beyond ASCII lower-cases to d, m or y.
      switch (UpperAsciiChar(c.unicode())) {
        case u'D':
          dayAt = part;
          break;
        case u'M':
          monthAt = part;
          break;
        case u'Y':
          yearAt = part;
          break;
        default:
          break;
      }
    }
    partStart = false;
  }
  constexpr int kParts = int(std::tuple_size_v<TDateParts>);
  if (dayAt < 0 || monthAt < 0 || yearAt < 0 || dayAt >= kParts || monthAt >= kParts || yearAt >= kParts)
    return false;

  const QStringView dayPart = Trim(parts[dayAt]);
  if (dayPart.size() > 2) return false;
  day = IntValue(dayPart, 0);
  if (day <= 0) return false;

  const QStringView yearPart = Trim(parts[yearAt]);
  if (yearPart.isEmpty()) return false;
  const int64_t written = IntValue(yearPart, 0);
  const int64_t yearLimit = int64_t(TDateHelper::CurrentYear()) + 30;
  // Two-digit years: the window for accepting them and the turning point of
  // the century are not the same number.
  const bool accepted = written > 1901 || (written < 70 && 2000 + written < yearLimit) ||
                        (written >= 70 && written <= 1901 && 1900 + written < yearLimit);
  if (!accepted) return false;
  int64_t year = written;
  if (year < 100) {
    year = year < 50 ? 2000 + year : 1900 + year;
  } else if (year <= 1901) {
    // A three-digit year passed the window above as years since 1900, the
    // way some exporting programs write them (117 for 2017); taken as it
    // stands it would date the row in antiquity.
    year += 1900;
  }

  const QStringView monthPart = Trim(parts[monthAt]);
  if (monthPart.isEmpty()) return false;
  int month = IntValue(monthPart, 0);
  if (month == 0) month = TDateHelper::LocateMonth(monthPart.toString());
  if (month <= 0) return false;

  writtenYear = written;
  TDateTime d = 0;
  if (year >= 1 && year <= 9999 && DateTime::TryEncodeDate(int(year), month, day, d)) {
    aDate = d;
    return true;
  }
  // A 29 February in a year without one is still taken as a date, only
  // without a day number: the caller keeps the row and shows no date.
  if (day == 29 && month == 2) {
    aDate = 0;
    return true;
  }
  return false;
}

// The last step of ConvertDate: the three parts read in each layout, the
// given one first. A day above 12 proves the layout, but only in a text that
// is clearly a date: a bare number such as 311217 proves nothing, and a
// two-digit year must be this year's to count.
bool ReadInLayouts(const TDateParts& parts, const QString& format, const QString& original, bool bareNumber,
                   TDateTime& aDate) {
  const QStringList& formats = TDateHelper::GetDefaultDateFormats();
  const int count = int(formats.size());
  int first = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].compare(format, Qt::CaseInsensitive) == 0) {
      first = i;
      break;
    }
  }
  // Asked for only when a date might confirm its layout.
  int nowYear = 0;
  const auto thisYear = [&nowYear] {
    if (nowYear == 0) {
      int month, day;
      DateTime::DecodeDate(DateTime::Today(), nowYear, month, day);
    }
    return int64_t(nowYear);
  };
  TState& st = State();
  bool found = false;
  for (int k = 0; k < count && !found; ++k) {
    const QString& pattern = formats[(first + k) % count];
    int day = 0;
    int64_t written = 0;
    TDateTime d = 0;
    if (!TryLayout(parts, pattern, d, day, written)) continue;
    found = true;
    aDate = d;
    if (day >= 13 && day <= 31 && !bareNumber) {
      const bool writtenAsDate = original.contains(u'/') || original.contains(u'.') || original.contains(u'-') ||
                                 (written > 2000 && written < thisYear() + 100);
      if (writtenAsDate && (written > 100 || written == thisYear() % 100)) st.Confirmed = pattern;
    }
  }
  if (!found) return false;

  if (aDate > 0) aDate = std::trunc(aDate) + 780.0 / 1440.0;
  return true;
}

// A date of digits and separators alone ("03/07/2024", "2024-03-07",
// "7/3'24"), as nearly every statement writes them. None of the clean-ups
// of ConvertDate changes such a text except to make each separator a "/",
// so it is cut into its three parts at once. False for anything else.
bool SplitPlainDate(QStringView s, TDateParts& parts) {
  // A locale whose date separator is a digit would have ConvertDate cut the
  // digits apart.
  const QChar localeSeparator = LocaleInfo().DateSeparator;
  if (localeSeparator >= u'0' && localeSeparator <= u'9') return false;
  size_t count = 0;
  qsizetype start = 0;
  bool nonZero = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c >= u'0' && c <= u'9') {
      nonZero = nonZero || c != u'0';
    } else if (c == u'/' || c == u'-' || c == u'\'') {
      if (count == 2) return false;
      parts[count++] = s.sliced(start, i - start);
      start = i + 1;
    } else {
      return false;
    }
  }
  if (count != 2 || !nonZero) return false;
  parts[2] = s.sliced(start);
  return true;
}

}  // namespace

bool TDateHelper::ConvertDate(const QString& s, TDateTime& aDate, const QString& aDateFormat, int YearToUse) {
  aDate = 0;
  // Nobody writes a date in hundreds of characters; refusing such text at
  // once keeps a damaged file's megabyte-long field from costing seconds.
  constexpr qsizetype kLongestDateText = 255;
  if (s.size() > kLongestDateText && QStringView(s).trimmed().size() > kLongestDateText) return false;
  const QString& original = s;
  TState& st = State();
  const QString format = aDateFormat.isEmpty() ? st.Preferred : aDateFormat;
  if (TDateParts parts; SplitPlainDate(s, parts)) return ReadInLayouts(parts, format, original, false, aDate);

  QString S = s.toUpper();
  // Balance lines carry a date but are not transactions.
  if (S.contains(QStringLiteral("BALANCE"))) return false;

  if (YearToUse == 0) YearToUse = st.DefaultYearToUse;

  // A time of day after the date ("12/31/2017 10:30", "2017-12-31T10:30:00").
  const qsizetype colon = S.indexOf(u':');
  if (colon >= 0) {
    qsizetype cut = -1;
    for (qsizetype i = colon - 1; i >= 0; --i) {
      if (S[i] == u' ' || S[i] == u'T') {
        cut = i;
        break;
      }
    }
    const qsizetype distance = colon - cut;
    if (distance >= 1 && distance <= 3) S.truncate(cut < 0 ? 0 : cut);
  }

  // A zone note such as "12/31/2017 (UTC+01:00)".
  {
    const qsizetype blank = S.indexOf(u' ');
    const qsizetype paren = S.indexOf(u'(');
    const qsizetype utc = S.indexOf(QStringLiteral("UTC"));
    if (blank >= 0 && paren >= 0 && utc >= 0 && blank < paren && paren < utc) S.truncate(blank);
  }

  // The words below are all letters, and the other changes made among
  // them bring none in: a date of digits alone (most of them) skips them.
  const bool letters = HasLetter(S);

  // S is upper-cased already, so a plain search finds the weekday names
  // wherever a case-insensitive one would.
  for (int i = 0; letters && i < 7; ++i) {
    ReplaceFirst(S, QStringView(kWeekdays[i]), u"");
    ReplaceFirst(S, QStringView(kWeekdayAbbreviations[i]), u"");
  }

  S = Trim(S).toString();

  // Ordinal endings, Spanish "de", apostrophe years and decoration.
  S.remove(u'#');
  ReplaceFirst(S, u" - ", u"/");
  ReplaceFirst(S, u"-", u"/");
  ReplaceFirst(S, u"/ ", u"/");
  if (letters) {
    ReplaceFirst(S, u"ST", u"");
    S.replace(QStringLiteral("DE C"), QStringLiteral("DEC"));
    ReplaceFirst(S, u"DE ", u"");
    ReplaceFirst(S, u"ND", u"");
    ReplaceFirst(S, u"RD", u"");
    ReplaceFirst(S, u"THURSDAY", u"");
    ReplaceFirst(S, u"THUR", u"");
    ReplaceFirst(S, u"THU", u"");
    ReplaceFirst(S, u"TH", u"");
  }
  ReplaceFirst(S, u"' ", u"/");
  ReplaceFirst(S, u"'", u"/");
  ReplaceFirst(S, u"'", u"/");
  S.remove(QChar(0x00C2));  // left over from UTF-8 read as Latin-1
  S.remove(QChar(0x00A0));
  S.remove(u'*');
  S.replace(QStringLiteral(", "), QStringLiteral(","));

  // "3.15" or "01.15.2017": a month before the dot makes the dots separators.
  {
    const qsizetype dot = S.indexOf(u'.');
    if (dot > 0 && !S.contains(u'/') && !S.contains(u',')) {
      if (LooksLikeMonth(S.left(dot)) && IntValue(Trim(From(S, dot + 2)), 0) < 32) S.replace(u'.', u'/');
    }
  }

  // Blanks between a month and numbers are separators.
  {
    const qsizetype blank = S.indexOf(u' ');
    if (blank > 0 && !S.contains(u'/') && !S.contains(u',')) {
      const QString rest = S.mid(blank + 1);
      if (LooksLikeMonth(rest) && (rest.indexOf(u' ', 1) >= 0 || IntValue(QStringView(S).left(blank), 99) < 32))
        S.replace(u' ', u'/');
    }
  }
  {
    const qsizetype blank = S.indexOf(u' ');
    if (blank > 0) {
      const QString first = S.left(blank);
      const QString second = S.mid(blank + 1);
      const qsizetype inner = second.indexOf(u' ');
      if (inner >= 0 && LooksLikeMonth(first) && IntValue(From(second, inner + 1), 0) > 0) S.replace(u' ', u'/');
    }
  }
  {
    const qsizetype blank = S.indexOf(u' ');
    if (blank > 0) {
      const QString first = S.left(blank);
      const QString second = S.mid(blank + 1);
      if ((LooksLikeMonth(first) && IntValue(second, 99) < 32) || (LooksLikeMonth(second) && IntValue(first, 99) < 32))
        S.replace(u' ', u'/');
    }
  }
  S.remove(u' ');

  // "JAN15-JAN16": a range within one month keeps its first day.
  {
    const qsizetype slash = S.indexOf(u'/');
    if (slash >= 4 && slash <= 6 && S.size() >= slash + 4) {
      const QString head = S.left(3);
      if (QStringView(S).sliced(slash + 1, 3) == head && PassesMonthTest(head)) S.truncate(slash);
    }
  }

  // Money is not a date, and neither is a text without a non-zero digit.
  {
    bool digitFound = false;
    for (QChar c : S) {
      if (c >= u'1' && c <= u'9') {
        digitFound = true;
        break;
      }
      switch (c.unicode()) {
        case u'$':
        case u'+':
        case 0x00A3:  // pound
        case 0x00A5:  // yen
        case 0x0080:  // euro in Windows-1252 read as Latin-1
        case 0x00A4:  // currency sign
          return false;
        default:
          break;
      }
    }
    if (!digitFound) return false;
  }

  S = MonthToEnglish(S);
  S = SeparateLettersFromDigits(S);

  {
    qsizetype dot = S.indexOf(u'.');
    if (dot >= 0) {
      if (!st.DotConsideredAsSeparator) return false;
      if (LocateMonth(S.left(dot)) > 0) S[dot] = u'/';
      dot = S.indexOf(u'.');
      if (dot == 2) S.replace(u'.', u'/');
    }
  }

  S.replace(QStringLiteral(", "), QStringLiteral("/"));
  S.replace(u',', u'/');
  for (const QString& separator : GetDateSeparators()) {
    if (separator != QStringLiteral("/")) S.replace(separator, QStringLiteral("/"));
  }

  // "20171231"
  if (!S.contains(u'/') && S.size() == 8 && IntValue(QStringView(S).left(4), -1) > 1900)
    S = S.left(4) + u'/' + S.mid(4, 2) + u'/' + S.mid(6, 2);

  QStringList parts = S.split(u'/', Qt::KeepEmptyParts);
  if (parts.size() == 2) {
    if (YearToUse < 1) return false;
    parts << QString::number(YearToUse);
  }
  if (parts.size() != 3) {
    // Undivided digits: "311217", "12312017", and "20171231" for year-first callers.
    if (S.size() == 6) {
      parts = QStringList{S.mid(0, 2), S.mid(2, 2), S.mid(4, 2)};
    } else if (S.size() == 8) {
      if (format.startsWith(u'Y'))
        parts = QStringList{S.mid(0, 4), S.mid(4, 2), S.mid(6, 2)};
      else
        parts = QStringList{S.mid(0, 2), S.mid(2, 2), S.mid(4, 4)};
    } else {
      return false;
    }
  }

  return ReadInLayouts({parts[0], parts[1], parts[2]}, format, original, IntValue(S, 0) != 0, aDate);
}

bool TDateHelper::ConvertDate(const QString& s, TDateTime& aDate, int YearToUse) {
  return ConvertDate(s, aDate, GetCurrentDateFormat(), YearToUse);
}

bool TDateHelper::IsDate(const QString& s, bool ignorealphas) {
  Q_UNUSED(ignorealphas);
  TDateTime d = 0;
  return ConvertDate(s, d, 0);
}

int TDateHelper::LocateMonth(const QString& s) {
  const QString upper = TextUtils::UpperAscii(MonthToEnglish(s));
  const QStringView t = Trim(upper);
  if (t.size() < 3) return 0;
  const TLocaleInfo& locale = LocaleInfo();
  for (int n = 0; n < 12; ++n) {
    if (NameBeginsWith(QStringView(kEnglishMonthAbbreviations[n]), t)) return n + 1;
    if (NameBeginsWith(QStringView(kEnglishMonths[n]), t)) return n + 1;
    if (n < locale.ShortMonthNames.size() && NameBeginsWith(locale.ShortMonthNames[n], t)) return n + 1;
    if (n < locale.LongMonthNames.size() && NameBeginsWith(locale.LongMonthNames[n], t)) return n + 1;
  }
  return 0;
}

bool TDateHelper::HasMonth(const QString& s) {
  const int m = LocateMonth(s);
  return m >= 1 && m <= 12;
}

QString TDateHelper::MonthToEnglish(const QString& s) {
  // Every word is looked for without regard to case. Searching a case-folded
  // copy for folded words finds the same places as a case-insensitive search
  // (folding keeps positions) at a fraction of the cost; the copy follows
  // each replacement.
  // Every word is made of letters: a text without any (most date fields) is
  // left as it is without searching.
  if (!HasLetter(s)) return s;
  QString out = s;
  QString folded = Folded(s);
  const auto replaceFirst = [&out, &folded](const TFoldedWord& w) {
    const qsizetype at = Find(folded, w.Find);
    if (at < 0) return;
    out.replace(at, w.Find.size(), w.Replace);
    folded.replace(at, w.Find.size(), w.FoldedReplace);
  };
  const TFoldedWords& words = FoldedMonthWords();
  for (const TFoldedWord& w : words.Foreign) replaceFirst(w);
  if (Find(folded, u"january") < 0) replaceFirst(words.Januar);
  if (Find(folded, u"february") < 0) replaceFirst(words.Februar);
  for (const TFoldedWord& w : words.German) replaceFirst(w);
  return out;
}

const QStringList& TDateHelper::GetDefaultDateFormats() {
  TState& st = State();
  if (!st.Formats) st.Formats = TextUtils::SplitCommaText(u"m/d/y,d/m/y,y/m/d");
  return *st.Formats;
}

const QStringList& TDateHelper::GetDateSeparators() {
  TState& st = State();
  if (!st.Separators) {
    QStringList list;
    const auto add = [&list](const QString& separator) {
      if (!separator.isEmpty() && !list.contains(separator)) list << separator;
    };
    const QChar localeSeparator = LocaleInfo().DateSeparator;
    if (!localeSeparator.isNull()) add(QString(localeSeparator));
    add(QStringLiteral("/"));
    add(QStringLiteral("-"));
    if (st.DotConsideredAsSeparator) add(QStringLiteral("."));
    add(QStringLiteral("'"));
    st.Separators = list;
  }
  return *st.Separators;
}

int TDateHelper::GetDateFormatIndex(const QString& aShortDateFormat) {
  const QString pattern = aShortDateFormat.isEmpty() ? Trim(State().Preferred).toString() : aShortDateFormat;
  if (pattern.isEmpty()) return -1;
  switch (pattern.at(0).unicode()) {
    case u'm':
    case u'M':
      return 0;
    case u'd':
    case u'D':
      return 1;
    case u'y':
    case u'Y':
      return 2;
    default:
      return -1;
  }
}

QString TDateHelper::GetDateFormatByIndex(int i, const QStringList* list) {
  const QStringList& items = list ? *list : GetDefaultDateFormats();
  if (i < 0) i = 0;
  if (i >= items.size()) return QString();
  return items.at(i);
}

QString TDateHelper::GetCurrentDateFormat() { return GetDateFormatByIndex(GetDateFormatIndex(State().Preferred)); }

void TDateHelper::SetPreferredDateFormat(const QString& s) {
  TState& st = State();
  st.Preferred = GetDateFormatByIndex(GetDateFormatIndex(s));
  st.Confirmed = st.Preferred;
}

QString TDateHelper::PreferredDateFormat() { return State().Preferred; }

void TDateHelper::SetConfirmedDateFormat(const QString& s) { State().Confirmed = s; }

QString TDateHelper::ConfirmedDateFormat() { return State().Confirmed; }

bool TDateHelper::RescanNeeded() {
  return GetDateFormatIndex(State().Preferred) != GetDateFormatIndex(State().Confirmed);
}

void TDateHelper::SetConfirmedAsPreferredDateFormat() { State().Preferred = State().Confirmed; }

void TDateHelper::InitCurrentYear() {
  int y, m, d;
  DateTime::DecodeDate(DateTime::Today(), y, m, d);
  State().CurrentYear = y;
}

void TDateHelper::SetCurrentYear(int y) { State().CurrentYear = y; }

int TDateHelper::CurrentYear() { return State().CurrentYear; }

int TDateHelper::DefaultYearToUse() { return State().DefaultYearToUse; }

void TDateHelper::ConsiderDotAsSeparator(bool value) {
  State().DotConsideredAsSeparator = value;
  State().Separators.reset();
}

bool TDateHelper::IsDotConsideredAsSeparator() { return State().DotConsideredAsSeparator; }

QString TDateHelper::NormalizeDateFormat(const QString& s) {
  QString out;
  out.reserve(s.size() * 2);
  for (QChar c : s) {
    switch (c.unicode()) {
      case u'"':
        break;
      case u'd':
      case u'D':
      case u'm':
      case u'M':
      case u'y':
      case u'Y':
        out += c;
        break;
      default:
        out += u'"';
        out += c;
        out += u'"';
        break;
    }
  }
  return out;
}

bool TDateHelper::FindDate(const QString& s, TDateTime& d1) {
  // Walk over the leading words by index rather than cutting them off the
  // front one by one.
  qsizetype start = 0;
  while (true) {
    const qsizetype blank = s.indexOf(u' ', start);
    if (blank < 0) break;
    const QStringView word = QStringView(s).sliced(start, blank - start);
    if (!word.isEmpty() && word[0] >= u'0' && word[0] <= u'9') break;
    if (NormalizedIsMonthAbbreviation(word.toString(), true, false)) break;
    start = blank + 1;
  }
  return ConvertDate(s.mid(start), d1, -1);
}

bool TDateHelper::FindDateRange(const QString& s, TDateTime& d1, TDateTime& d2) {
  QString t = TextUtils::UpperAscii(s);
  const qsizetype from = t.indexOf(QStringLiteral("FROM"));
  if (from >= 0) t = Trim(From(t, from + 4)).toString();
  d1 = 0;
  d2 = 0;
  static const char16_t* const kKeywords[] = {u"TO", u"THROUGH", u"THRU", u"-", u"AU"};
  for (const char16_t* keyword : kKeywords) {
    const QStringView k(keyword);
    const qsizetype at = t.indexOf(k);
    if (at < 1) continue;
    FindDate(t.left(at), d1);
    FindDate(From(t, at + k.size() + 1).toString(), d2);
    if (d1 > 0 || d2 > 0) break;
  }
  if (d1 == 0 && d2 > 0) d1 = d2;
  if (d2 == 0 && d1 > 0) d2 = d1;
  return d1 > 0 || d2 > 0;
}

bool TDateHelper::TwoDatesTogether(const QString& s, QString& d1, QString& d2) {
  d1.clear();
  d2.clear();
  const QStringList words = s.split(u' ', Qt::KeepEmptyParts);
  if (words.size() != 4) return false;
  if (IntValue(words[0], 0) < 1 || IntValue(words[2], 0) < 1) return false;
  const QString first = words[0] + u' ' + words[1];
  const QString second = words[2] + u' ' + words[3];
  if (!IsDate(first) || !IsDate(second)) return false;
  d1 = first;
  d2 = second;
  return true;
}

void TDateHelper::InitFromLocale() {
  TState& st = State();
  st.Formats.reset();
  st.Separators.reset();
  InitCurrentYear();
  st.DefaultYearToUse = st.CurrentYear;
  // Never prefer year first: dates written year first have a four-digit year
  // and are found whichever layout is tried first, while short dates such as
  // 01/02/17 would then read as 17 February 2001.
  const QString pattern = LocaleInfo().ShortDateFormat;
  if (!pattern.isEmpty() && pattern.at(0).toUpper() == u'Y')
    SetPreferredDateFormat(QStringLiteral("M/D/Y"));
  else
    SetPreferredDateFormat(pattern);
}

void TDateHelper::Reset() {
  State() = TState{};
  InitFromLocale();
}

void TDateHelper::Finalize() {
  TState& st = State();
  st.Formats.reset();
  st.Separators.reset();
  st.Preferred.clear();
  st.Confirmed.clear();
}
