/*
 * Checks the support layer: code page conversion, dates held as day numbers, the replaceable
 * clock, locale facts and small text helpers. Conversions are compared with known values and,
 * where both directions exist, sent there and back. Dates count days from 30 December 1899 as day
 * 0 with the time of day as the fraction, which the expected numbers in the date tests build on.
 * The clock and the decimal separator are shared state that some tests change on purpose.
 */
#include <QLocale>

#include "TestSupport.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"
#include "support/TextUtils.h"

namespace {

class PlatformTest : public QuillonTest {};

// --- Code pages -------------------------------------------------------------

TEST_F(PlatformTest, CodePageRoundTrips) {
  struct Case {
    const char* name;
    const char16_t* text;
    int codePage;
    QByteArray bytes;
  };
  // Some literals are cut in two because a hex escape swallows every hex digit after it: "\xE4"
  // followed directly by "ckerei" would be read as one longer number. The UTF-16 rows pass their
  // length, since QByteArray would otherwise stop at the first zero byte.
  const Case kCases[] = {
      {"western", u"Caf\u00E9 B\u00E4ckerei \u00F1 \u20AC5", Codecs::CP_WESTERN,
       QByteArray("Caf\xE9 B\xE4" "ckerei \xF1 \x80" "5")},
      {"hebrew", u"\u05E9\u05DC\u05D5\u05DD 12", Codecs::CP_HEBREW, QByteArray("\xF9\xEC\xE5\xED 12")},
      {"japanese", u"\u65E5\u672C \uFF76\uFF85", Codecs::CP_JAPANESE, QByteArray("\x93\xFA\x96\x7B \xB6\xC5")},
      {"utf-8", u"\u65E5 \u00E9", Codecs::CP_UTF8, QByteArray("\xE6\x97\xA5 \xC3\xA9")},
      {"utf-16le", u"A\u00E9", Codecs::CP_UTF16LE, QByteArray("A\0\xE9\0", 4)},
      {"utf-16be", u"A\u00E9", Codecs::CP_UTF16BE, QByteArray("\0A\0\xE9", 4)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf16(c.text);
    // Encode adds no byte order mark: the UTF-16 rows expect just the four bytes of two
    // characters.
    const QByteArray encoded = Codecs::Encode(text, c.codePage);
    EXPECT_EQ(encoded, c.bytes);
    EXPECT_EQ(Codecs::Decode(encoded, c.codePage), text);
  }
}

TEST_F(PlatformTest, UnrepresentableCharactersBecomeQuestionMarks) {
  struct Case {
    const char* name;
    const char16_t* text;
    int codePage;
    QByteArray bytes;
  };
  // The mark stands for a character, not for a UTF-16 unit: U+1F600 takes two units in the text
  // and still gives a single "?".
  const Case kCases[] = {
      {"hebrew in western", u"a\u05E9b", Codecs::CP_WESTERN, QByteArray("a?b")},
      {"japanese in hebrew", u"\u65E5x", Codecs::CP_HEBREW, QByteArray("?x")},
      {"one mark for a surrogate pair", u"a\U0001F600b\u00E9", Codecs::CP_WESTERN, QByteArray("a?b\xE9")},
      {"several", u"\u05E9\u05E9", Codecs::CP_WESTERN, QByteArray("??")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codecs::Encode(QString::fromUtf16(c.text), c.codePage), c.bytes);
  }
}

TEST_F(PlatformTest, UndefinedBytesDecodeToReplacementAndReadingGoesOn) {
  EXPECT_EQ(Codecs::Decode(QByteArray("a\x81" "b"), Codecs::CP_WESTERN), QStringLiteral("a\uFFFDb"));
  // 0x93 opens a two-byte character here and the text ends before the second byte. What the cut
  // byte turns into is left open; only the x before it is fixed.
  EXPECT_EQ(Codecs::Decode(QByteArray("x\x93"), Codecs::CP_JAPANESE).left(1), QStringLiteral("x"));
  EXPECT_EQ(Codecs::Decode(QByteArray(), Codecs::CP_HEBREW), QString());
  // A letter held back for a possible point must survive the bad byte after it.
  EXPECT_EQ(Codecs::Decode(QByteArray("\xF9\xFF\xEC"), Codecs::CP_HEBREW), QStringLiteral("\u05E9\uFFFD\u05DC"));
}

TEST_F(PlatformTest, DecodeFileBytes) {
  struct Case {
    const char* name;
    QByteArray bytes;
    int fallback;
    const char16_t* text;
  };
  // A byte order mark decides first and overrules the fallback. Without one, bytes that form valid
  // UTF-8 are read as such, and only the rest goes to the fallback code page. One bad sequence
  // moves the whole text there: "ab\xC3" becomes three western characters, and the overlong C0 AF
  // becomes two.
  const Case kCases[] = {
      {"utf-8 with mark", QByteArray("\xEF\xBB\xBF" "Caf\xC3\xA9"), Codecs::CP_WESTERN, u"Caf\u00E9"},
      {"utf-8 without mark", QByteArray("Caf\xC3\xA9"), Codecs::CP_WESTERN, u"Caf\u00E9"},
      {"mark alone", QByteArray("\xEF\xBB\xBF"), Codecs::CP_WESTERN, u""},
      {"not utf-8: fallback", QByteArray("Caf\xE9"), Codecs::CP_WESTERN, u"Caf\u00E9"},
      {"hebrew fallback", QByteArray("\xF9\xEC\xE5\xED"), Codecs::CP_HEBREW, u"\u05E9\u05DC\u05D5\u05DD"},
      {"japanese fallback", QByteArray("\x93\xFA\x96\x7B"), Codecs::CP_JAPANESE, u"\u65E5\u672C"},
      {"utf-16le mark", QByteArray("\xFF\xFE" "A\0\xE9\0", 6), Codecs::CP_WESTERN, u"A\u00E9"},
      {"utf-16be mark", QByteArray("\xFE\xFF\0A\0\xE9", 6), Codecs::CP_WESTERN, u"A\u00E9"},
      {"cut utf-8 sequence", QByteArray("ab\xC3"), Codecs::CP_WESTERN, u"ab\u00C3"},
      {"overlong utf-8", QByteArray("\xC0\xAF"), Codecs::CP_WESTERN, u"\u00C0\u00AF"},
      {"empty", QByteArray(), Codecs::CP_WESTERN, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codecs::DecodeFileBytes(c.bytes, c.fallback), QString::fromUtf16(c.text));
  }
}

TEST_F(PlatformTest, ByteOrderMarks) {
  // Starting from -1 shows that the length is written in both outcomes, 3 for a mark and 0 for
  // none. Two of the three UTF-8 mark bytes are no mark.
  int length = -1;
  EXPECT_EQ(Codecs::DetectBom(QByteArray("\xEF\xBB\xBFx"), &length), Codecs::TBom::Utf8);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(Codecs::DetectBom(QByteArray("\xEF\xBB"), &length), Codecs::TBom::None);
  EXPECT_EQ(length, 0);
  for (Codecs::TBom bom : {Codecs::TBom::Utf8, Codecs::TBom::Utf16LE, Codecs::TBom::Utf16BE}) {
    EXPECT_EQ(Codecs::DetectBom(Codecs::BomBytes(bom)), bom);
  }
  EXPECT_TRUE(Codecs::BomBytes(Codecs::TBom::None).isEmpty());
}

// --- Day numbers ------------------------------------------------------------

TEST_F(PlatformTest, KnownDayNumbers) {
  struct Case {
    int y, m, d;
    TDateTime day;
    int dayOfWeek;  // 1 = Sunday
  };
  // 1 January 1900 is day 2, and the 59 days of January and February bring 1 March to 61, because
  // 1900 had no leap day. Negative numbers are valid days before the start.
  const Case kCases[] = {
      {1899, 12, 30, 0, 7},  {1899, 12, 29, -1, 6}, {1900, 1, 1, 2, 2},       {1900, 3, 1, 61, 5},
      {1970, 1, 1, 25569, 5}, {2000, 1, 1, 36526, 7}, {2000, 2, 29, 36585, 3}, {2024, 2, 29, 45351, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(QStringLiteral("%1-%2-%3").arg(c.y).arg(c.m).arg(c.d).toStdString());
    EXPECT_EQ(DateTime::EncodeDate(c.y, c.m, c.d), c.day);
    int y = 0, m = 0, d = 0;
    // The time of day does not move the date; before day 0 the fraction
    // counts away from zero (-1.75 is 29 Dec 1899, 18:00).
    DateTime::DecodeDate(c.day < 0 ? c.day - 0.75 : c.day + 0.75, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(DateTime::DayOfWeek(c.day), c.dayOfWeek);
  }
}

TEST_F(PlatformTest, ImpossibleDatesAndTimesAreRefused) {
  struct Case {
    int y, m, d;
  };
  // 1900 divides by 100 but not by 400, so it has no 29 February; year 0 is refused as well.
  const Case kCases[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31}, {0, 1, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(QStringLiteral("%1-%2-%3").arg(c.y).arg(c.m).arg(c.d).toStdString());
    // A refused date must leave the caller's variable alone, hence the odd start value. EncodeDate
    // has no such signal: its 0 is also the number of 30 December 1899, so callers who need to
    // tell the two apart must use TryEncodeDate.
    TDateTime result = 123;
    EXPECT_FALSE(DateTime::TryEncodeDate(c.y, c.m, c.d, result));
    EXPECT_EQ(result, 123);
    EXPECT_EQ(DateTime::EncodeDate(c.y, c.m, c.d), 0);
  }
  TDateTime t = 5;
  EXPECT_FALSE(DateTime::TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(DateTime::TryEncodeTime(12, 60, 0, 0, t));
  EXPECT_EQ(t, 5);
  // The time 13:00 is valid, yet the impossible date voids the whole value instead of leaving a
  // bare fraction.
  EXPECT_EQ(DateTime::EncodeDateTime(2023, 2, 29, 13, 0, 0), 0);
}

TEST_F(PlatformTest, DatesRoundTripOverCenturies) {
  // Every day from 1800 to 2200: catches any drift in the day arithmetic.
  const TDateTime first = DateTime::EncodeDate(1800, 1, 1);
  const TDateTime last = DateTime::EncodeDate(2200, 12, 31);
  // Mismatches are counted and checked once, so a systematic error does not print a message for
  // each of more than 146,000 days.
  int mismatches = 0;
  int y = 0, m = 0, d = 0;
  for (TDateTime day = first; day <= last; ++day) {
    DateTime::DecodeDate(day, y, m, d);
    if (DateTime::EncodeDate(y, m, d) != day) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(PlatformTest, TimesRoundTrip) {
  struct Case {
    int h, n, s, ms;
  };
  // The time is a fraction added to a day number above 44,000, so decoding has to round to the
  // nearest millisecond. Plain cutting could turn 15.500 seconds into 15.499, and rounding must
  // not push 23:59:59.999 into the next day.
  const Case kCases[] = {{0, 0, 0, 0}, {13, 0, 0, 0}, {23, 59, 59, 999}, {6, 30, 15, 500}, {12, 0, 0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(QStringLiteral("%1:%2:%3.%4").arg(c.h).arg(c.n).arg(c.s).arg(c.ms).toStdString());
    const TDateTime value = DateTime::EncodeDateTime(2021, 6, 15, c.h, c.n, c.s, c.ms);
    int h = -1, n = -1, s = -1, ms = -1;
    DateTime::DecodeTime(value, h, n, s, ms);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(ms, c.ms);
  }
  EXPECT_DOUBLE_EQ(DateTime::EncodeTime(13, 0, 0), 13.0 / 24.0);
}

TEST_F(PlatformTest, QDateConversions) {
  EXPECT_EQ(DateTime::FromQDate(QDate(2000, 1, 1)), 36526);
  // An invalid QDate gives day 0 rather than a day far in the past.
  EXPECT_EQ(DateTime::FromQDate(QDate()), 0);
  EXPECT_EQ(DateTime::ToQDate(36526.5), QDate(2000, 1, 1));
  EXPECT_EQ(DateTime::ToQDateTime(36526.5), QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
  EXPECT_DOUBLE_EQ(DateTime::FromQDateTime(QDateTime(QDate(2000, 1, 1), QTime(18, 0))), 36526.75);
}

TEST_F(PlatformTest, PinnedClockAndTicks) {
  DateTime::SetNow(DateTime::EncodeDateTime(2019, 7, 4, 9, 30, 0));
  EXPECT_EQ(DateTime::Today(), DateTime::EncodeDate(2019, 7, 4));
  EXPECT_EQ(DateTime::CurrentYear(), 2019);
  DateTime::SetTickCount(42);
  EXPECT_EQ(DateTime::TickCount(), 42u);
  // From here the real clock answers again. The year is only a lower bound, so the check keeps
  // holding as time passes.
  DateTime::ResetClock();
  EXPECT_GE(DateTime::CurrentYear(), 2024);
}

// --- Locale facts -----------------------------------------------------------

TEST_F(PlatformTest, LocaleFacts) {
  struct Case {
    const char* locale;
    QChar decimal, thousand, dateSeparator;
    const char* shortDate;
    const char* firstShortMonth;
    const char* firstLongDay;  // Sunday
    const char* country;
    const char* language;
  };
  // The expected texts come from the locale data that Qt carries, so a different Qt version may
  // need other values here. Country codes are lower case, and the C locale has no country but
  // still reports English.
  const Case kCases[] = {
      {"de_DE", u',', u'.', u'.', "dd.MM.yy", "Jan.", "Sonntag", "de", "de"},
      {"en_US", u'.', u',', u'/', "M/d/yy", "Jan", "Sunday", "us", "en"},
      {"en_CA", u'.', u',', u'-', "yyyy-MM-dd", "Jan", "Sunday", "ca", "en"},
      {"fr_FR", u',', u'\u202F', u'/', "dd/MM/yyyy", "janv.", "dimanche", "fr", "fr"},
      {"C", u'.', u',', u' ', "d MMM yyyy", "Jan", "Sunday", "", "en"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    const TLocaleInfo info = TLocaleInfo::FromLocale(QLocale(QString::fromUtf8(c.locale)));
    EXPECT_EQ(info.DecimalSeparator, c.decimal);
    EXPECT_EQ(info.ThousandSeparator, c.thousand);
    EXPECT_EQ(info.DateSeparator, c.dateSeparator);
    EXPECT_EQ(info.ShortDateFormat, QString::fromUtf8(c.shortDate));
    // These are ASSERTs because first() must not be called on an empty list.
    ASSERT_EQ(info.ShortMonthNames.size(), 12);
    ASSERT_EQ(info.LongDayNames.size(), 7);
    EXPECT_EQ(info.ShortMonthNames.first(), QString::fromUtf8(c.firstShortMonth));
    EXPECT_EQ(info.LongDayNames.first(), QString::fromUtf8(c.firstLongDay));
    EXPECT_EQ(info.Country, QString::fromUtf8(c.country));
    EXPECT_EQ(info.Language, QString::fromUtf8(c.language));
  }
}

TEST_F(PlatformTest, DecimalSeparatorGuardRestores) {
  {
    // The inner block ends the guard's life, and its destructor has to bring back the separator
    // that was in force before.
    TDecimalSeparatorGuard dot(u',');
    EXPECT_EQ(LocaleInfo().DecimalSeparator, u',');
  }
  EXPECT_EQ(LocaleInfo().DecimalSeparator, u'.');
}

// --- Text helpers -----------------------------------------------------------

TEST_F(PlatformTest, SplitCommaText) {
  struct Case {
    const char* text;
    QStringList items;
  };
  // Empty text has no items, but a single comma separates two empty ones. Inside quotes a comma is
  // plain text and a doubled quote stands for one.
  const Case kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"\"open", {"open"}},  // an unclosed quote ends with the text
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextUtils::SplitCommaText(QString::fromUtf8(c.text)), c.items);
  }
}

TEST_F(PlatformTest, CollapseBlanksInOnePass) {
  struct Case {
    const char* text;
    const char* collapsed;
  };
  // Five blanks must shrink to one in a single call; replacing each pair once would leave three.
  // Tabs are not touched, and blanks at the ends are reduced but not trimmed.
  const Case kCases[] = {{"a  b", "a b"}, {"a     b  c", "a b c"}, {"  a  ", " a "}, {"a\t\tb", "a\t\tb"}, {"", ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextUtils::CollapseBlanks(QString::fromUtf8(c.text)), QString::fromUtf8(c.collapsed));
  }
}

}  // namespace
