/*
 * Exercises the date recogniser: reading single dates and ranges out of text, finding month names
 * in several languages, and choosing between month-first, day-first and year-first layouts. The
 * recogniser keeps static state, namely the preferred layout, the confirmed layout, the current
 * year and the dot setting, so the fixture pins the clock and resets it before each test. A load
 * starts with the preferred layout; an unambiguous date may confirm another one, which asks for a
 * second reading. Most checks are tables run by one loop, with the expected layout or date beside
 * the text. Odd and random input at the end checks that nothing crashes or returns a strange
 * value.
 */
#include <QRandomGenerator>
#include <QString>
#include <cmath>

#include "TestSupport.h"
#include "recognize/DateHelper.h"
#include "support/DateTime.h"
#include "support/LocaleInfo.h"

namespace {

// The recogniser's behaviour depends on today's year (two-digit years, day
// and month without a year), so every case runs on 15 June 2017.
class DateHelperTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    // The clock must be set before Reset(), which takes the current year from it. In the other
    // order the two-digit year cases would depend on the day of the run.
    DateTime::SetNow(DateTime::EncodeDateTime(2017, 6, 15, 9, 0, 0));
    TDateHelper::Reset();
  }
};

// Recognised dates carry the time 13:00. A TDateTime counts in days, so that is 13/24 added to the
// day number.
TDateTime At13(int y, int m, int d) { return DateTime::EncodeDate(y, m, d) + 13.0 / 24.0; }

// Facts of a day-first locale. Several abbreviations end in a dot and others, such as "mai", equal
// the full name, so month lookup has to cope with both.
TLocaleInfo FrenchFacts() {
  TLocaleInfo info = TLocaleInfo::EnUS();
  info.DecimalSeparator = u',';
  info.ThousandSeparator = u' ';
  info.DateSeparator = u'/';
  info.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
  info.LongMonthNames = {QStringLiteral("janvier"), QStringLiteral("février"),  QStringLiteral("mars"),
                         QStringLiteral("avril"),   QStringLiteral("mai"),      QStringLiteral("juin"),
                         QStringLiteral("juillet"), QStringLiteral("août"),     QStringLiteral("septembre"),
                         QStringLiteral("octobre"), QStringLiteral("novembre"), QStringLiteral("décembre")};
  info.ShortMonthNames = {QStringLiteral("janv."), QStringLiteral("févr."), QStringLiteral("mars"),
                          QStringLiteral("avr."),  QStringLiteral("mai"),   QStringLiteral("juin"),
                          QStringLiteral("juil."), QStringLiteral("août"),  QStringLiteral("sept."),
                          QStringLiteral("oct."),  QStringLiteral("nov."),  QStringLiteral("déc.")};
  info.Country = QStringLiteral("fr");
  info.Language = QStringLiteral("fr");
  return info;
}

// One text with the settings it is read under. The last three members have defaults, so a row
// names them just when it departs from month first, the current year or dots as separators.
struct ConvertCase {
  const char* text;
  bool ok;
  int year, month, day;  // all 0: true with date 0
  const char* confirms;  // the confirmed layout afterwards; "none" when untouched
  const char* preferred = "m/d/y";
  int yearToUse = 0;
  bool dots = true;
};

// A layout is confirmed when the text rules out the others: 12/31/2017 cannot be day first, as
// there is no month 31, while 01/02/2017 fits two layouts and leaves "none". A short year weakens
// the proof: 12/31/46 reads as 2046 but confirms nothing. A yearToUse of 0 fills in the current
// year, -1 refuses dates without a year, and another value is used as the year, so 12/31 with 2015
// gives 2015-12-31.
const ConvertCase kConvertCases[] = {
    {"12/31/2017", true, 2017, 12, 31, "m/d/y"},
    {"31/12/2017", true, 2017, 12, 31, "d/m/y"},
    {"01/02/2017", true, 2017, 1, 2, "none"},
    {"01/02/2017", true, 2017, 2, 1, "none", "d/m/y"},
    {"2017-12-31", true, 2017, 12, 31, "y/m/d"},
    {"20171231", true, 2017, 12, 31, "y/m/d"},
    {"2017.12.31", true, 2017, 12, 31, "y/m/d"},
    {"12312017", true, 2017, 12, 31, "none"},  // a bare number proves nothing
    {"31122017", false, 0, 0, 0, "none"},      // read year first, month 20 fails
    {"311217", true, 2017, 12, 31, "none"},
    {"Jan 15, 2017", true, 2017, 1, 15, "m/d/y"},
    {"January 15, 2017", true, 2017, 1, 15, "m/d/y"},
    {"Dec 31 2017", true, 2017, 12, 31, "m/d/y"},
    {"15-Jan-2017", true, 2017, 1, 15, "d/m/y"},
    {"15JAN2017", true, 2017, 1, 15, "d/m/y"},
    {"15 janvier 2017", true, 2017, 1, 15, "d/m/y"},
    {"31 décembre 2017", true, 2017, 12, 31, "d/m/y"},
    {"15. März 2017", true, 2017, 3, 15, "d/m/y"},
    {"1st Dec 2017", true, 2017, 12, 1, "none"},
    {"December 2nd 2017", false, 0, 0, 0, "none"},
    {"Monday, January 15, 2017", false, 0, 0, 0, "none"},  // leading comma: empty first part
    {"15.01.2017", true, 2017, 1, 15, "d/m/y"},
    {"15.01.2017", false, 0, 0, 0, "none", "m/d/y", 0, false},
    {"01.15.2017", true, 2017, 1, 15, "m/d/y", "m/d/y", 0, false},
    // Two-digit years: accepted below 2047, centuries turn at 50.
    {"12/31/46", true, 2046, 12, 31, "none"},
    {"12/31/47", false, 0, 0, 0, "none"},
    {"12/31/70", true, 1970, 12, 31, "none"},
    {"12/31/17", true, 2017, 12, 31, "m/d/y"},  // this year's two digits do confirm
    {"12/31/1901", false, 0, 0, 0, "none"},
    {"12/31/1902", true, 1902, 12, 31, "m/d/y"},
    {"17/12/31", true, 2031, 12, 17, "none"},  // d/m/y is tried before y/m/d
    {"31 Dec 17", true, 2017, 12, 31, "none"},  // no separator and a short year
    {"31-Dec-17", true, 2017, 12, 31, "d/m/y"},
    // Three-digit years count from 1900, under the same window.
    {"12/31/117", true, 2017, 12, 31, "m/d/y"},
    {"12/31/146", true, 2046, 12, 31, "m/d/y"},
    {"12/31/147", false, 0, 0, 0, "none"},
    {"133Januar6", true, 2033, 1, 6, "none"},  // year first
    // Day and month only.
    {"12/31", true, 2017, 12, 31, "m/d/y"},
    {"12/31", false, 0, 0, 0, "none", "m/d/y", -1},
    {"12/31", true, 2015, 12, 31, "m/d/y", "m/d/y", 2015},
    {"JAN15-JAN16", true, 2017, 1, 15, "m/d/y"},
    {"3.15", true, 2017, 3, 15, "m/d/y"},  // a decimal number with small parts reads as a date
    {"12.50", false, 0, 0, 0, "none"},
    // 29 February of a year without one: true without a day number.
    {"29/02/2017", true, 0, 0, 0, "d/m/y"},
    {"2/29/2016", true, 2016, 2, 29, "m/d/y"},
    {"2/30/2016", false, 0, 0, 0, "none"},
    // Times, weekdays and zones around the date.
    {"12/31/2017 10:30", true, 2017, 12, 31, "m/d/y"},
    {"2017-12-31T10:30:00", true, 2017, 12, 31, "y/m/d"},
    {"Wed 12/31/2017", true, 2017, 12, 31, "m/d/y"},
    {"Wednesday 12/31/2017 10:30", true, 2017, 12, 31, "m/d/y"},
    {"12/31/2017 (UTC-05:00)", true, 2017, 12, 31, "m/d/y"},
    {"#12/31/2017#", true, 2017, 12, 31, "m/d/y"},
    {"9:30", false, 0, 0, 0, "none"},
    // Not dates.
    {"BALANCE 12/31/2017", false, 0, 0, 0, "none"},
    {"Opening balance 12/31/2017", false, 0, 0, 0, "none"},
    {"$12/31/2017", false, 0, 0, 0, "none"},
    {"+12/31/2017", false, 0, 0, 0, "none"},
    {"\u00A312/31/2017", false, 0, 0, 0, "none"},
    {"00/00/0000", false, 0, 0, 0, "none"},
    {"", false, 0, 0, 0, "none"},
    {"AMAZON", false, 0, 0, 0, "none"},
    {"1/2/3/4", false, 0, 0, 0, "none"},
};

TEST_F(DateHelperTest, ConvertDateCases) {
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(QStringLiteral("%1 (preferred %2, year %3, dots %4)")
                     .arg(QString::fromUtf8(c.text), QString::fromUtf8(c.preferred))
                     .arg(c.yearToUse)
                     .arg(c.dots)
                     .toStdString());
    // The settings are static and survive from row to row, so each row sets all of them, including
    // those it leaves at their defaults.
    TDateHelper::ConsiderDotAsSeparator(c.dots);
    TDateHelper::SetPreferredDateFormat(QString::fromUtf8(c.preferred));
    // Must follow SetPreferredDateFormat(), which also overwrites the confirmed layout. Starting
    // from "none" shows whether this one text confirmed anything.
    TDateHelper::SetConfirmedDateFormat(QStringLiteral("none"));
    // A value no case expects, so a call that fails to write the result is noticed; failure has to
    // store 0.
    TDateTime d = -1;
    EXPECT_EQ(TDateHelper::ConvertDate(QString::fromUtf8(c.text), d, QString(), c.yearToUse), c.ok);
    // A true result with year 0 is the 29 February case, which is accepted but yields no day
    // number.
    if (c.ok && c.year != 0) {
      EXPECT_DOUBLE_EQ(d, At13(c.year, c.month, c.day));
    } else {
      EXPECT_EQ(d, 0.0);
    }
    EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), QString::fromUtf8(c.confirms));
  }
}

TEST_F(DateHelperTest, LayoutNamedByTheCallerIsTriedFirst) {
  TDateTime d = 0;
  // The fixture prefers m/d/y, which would give 2 January; the named layout wins and gives 1
  // February. Its letters may be in either case.
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("01/02/2017"), d, QStringLiteral("D/M/Y"), 0));
  EXPECT_DOUBLE_EQ(d, At13(2017, 2, 1));
  // Year first makes this 3 February 2001; the preferred layout would have made it 2 January 2003.
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("01/02/03"), d, QStringLiteral("y/m/d"), 0));
  EXPECT_DOUBLE_EQ(d, At13(2001, 2, 3));
  // Eight undivided digits are split year first only for an upper-case Y.
  EXPECT_FALSE(TDateHelper::ConvertDate(QStringLiteral("00171231"), d, QStringLiteral("y/m/d"), 0));
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("00171231"), d, QStringLiteral("Y/M/D"), 0));
  // The first four digits, 0017, are the year, and 17 is then completed to 2017.
  EXPECT_DOUBLE_EQ(d, At13(2017, 12, 31));
}

TEST_F(DateHelperTest, SecondFormUsesThePreferredLayout) {
  TDateTime d = 0;
  // The layout counts for its order alone: it is written with dots, yet it governs a text with
  // slashes.
  TDateHelper::SetPreferredDateFormat(QStringLiteral("dd.MM.yyyy"));
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("01/02/2017"), d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2017, 2, 1));
  // A day and a month are enough here, with the year filled in.
  EXPECT_TRUE(TDateHelper::IsDate(QStringLiteral("21 MAR")));
  EXPECT_FALSE(TDateHelper::IsDate(QStringLiteral("hello world")));
}

TEST_F(DateHelperTest, CurrentYearMovesTheTwoDigitWindow) {
  TDateTime d = 0;
  // With 1990 as the current year, 05 is accepted as 2005 but 25 is refused. With 2017, as below,
  // 25 is within the window again.
  TDateHelper::SetCurrentYear(1990);
  EXPECT_EQ(TDateHelper::CurrentYear(), 1990);
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("12/31/05"), d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2005, 12, 31));
  EXPECT_FALSE(TDateHelper::ConvertDate(QStringLiteral("12/31/25"), d, 0));

  // Takes the year from the pinned clock again and so undoes SetCurrentYear().
  TDateHelper::InitCurrentYear();
  EXPECT_EQ(TDateHelper::CurrentYear(), 2017);
  EXPECT_TRUE(TDateHelper::ConvertDate(QStringLiteral("12/31/25"), d, 0));
}

// The load protocol: ambiguous dates are read in the preferred layout until
// an unambiguous one proves another; the caller then reads them again.
TEST_F(DateHelperTest, RescanAfterAnUnambiguousDate) {
  TDateHelper::SetPreferredDateFormat(QStringLiteral("d/m/y"));
  // Setting the preferred layout sets the confirmed one as well, so a load starts with the two
  // equal and no rescan pending.
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), QStringLiteral("d/m/y"));
  EXPECT_FALSE(TDateHelper::RescanNeeded());

  TDateTime first = 0, second = 0;
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("01/02/2017"), first, QString(), 0));
  EXPECT_DOUBLE_EQ(first, At13(2017, 2, 1));
  // Day first would need a month 31, so the text can be read month first alone. The value in
  // first, read before this was known, is now wrong: it says 1 February instead of 2 January.
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("12/31/2017"), second, QString(), 0));
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), QStringLiteral("m/d/y"));
  ASSERT_TRUE(TDateHelper::RescanNeeded());

  // Has to come before the second reading. Without it the ambiguous text would be read day first
  // again and the rescan would stay pending.
  TDateHelper::SetConfirmedAsPreferredDateFormat();
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), QStringLiteral("m/d/y"));
  EXPECT_FALSE(TDateHelper::RescanNeeded());
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("01/02/2017"), first, 0));
  EXPECT_DOUBLE_EQ(first, At13(2017, 1, 2));
}

TEST_F(DateHelperTest, RescanComparesLayoutsNotSpellings) {
  TDateHelper::SetPreferredDateFormat(QStringLiteral("m/d/y"));
  // Same order of day, month and year as the preferred layout, just spelled with more letters, so
  // there is nothing to read again.
  TDateHelper::SetConfirmedDateFormat(QStringLiteral("MM/dd/yyyy"));
  EXPECT_FALSE(TDateHelper::RescanNeeded());
  TDateHelper::SetConfirmedDateFormat(QStringLiteral("D/M/Y"));
  EXPECT_TRUE(TDateHelper::RescanNeeded());
}

// A locale's short date format and the layout the recogniser should start with.
struct StartupCase {
  const char* shortDateFormat;
  const char* preferred;
};

// Just the choice between day first and month first is taken from the locale. A year-first format
// starts as m/d/y, and so do an unreadable and an empty one.
const StartupCase kStartupCases[] = {
    {"M/d/yyyy", "m/d/y"},   {"dd.MM.yy", "d/m/y"}, {"d MMM yyyy", "d/m/y"},
    {"yyyy-MM-dd", "m/d/y"}, {"x", "m/d/y"},        {"", "m/d/y"},
};

TEST_F(DateHelperTest, StartUpTakesThePreferredLayoutFromTheLocale) {
  for (const StartupCase& c : kStartupCases) {
    SCOPED_TRACE(c.shortDateFormat);
    TLocaleInfo info = TLocaleInfo::EnUS();
    info.ShortDateFormat = QString::fromUtf8(c.shortDateFormat);
    // Must precede Reset(), which reads the locale facts when it is called.
    SetLocaleInfo(info);
    TDateHelper::Reset();
    EXPECT_EQ(TDateHelper::PreferredDateFormat(), QString::fromUtf8(c.preferred));
    EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), QString::fromUtf8(c.preferred));
    EXPECT_EQ(TDateHelper::CurrentYear(), 2017);
    EXPECT_EQ(TDateHelper::DefaultYearToUse(), 2017);
  }
}

TEST_F(DateHelperTest, DayFirstLocaleReadsAmbiguousDatesDayFirst) {
  SetLocaleInfo(FrenchFacts());
  // The fixture's Reset() ran before the French facts were set, so the locale has to be read again
  // here.
  TDateHelper::InitFromLocale();
  TDateTime d = 0;
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("01/02/2017"), d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2017, 2, 1));
  // The locale's own abbreviation is a month name.
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("3 janv 2017"), d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2017, 1, 3));
  // An unambiguous month-first date still reads, and says so.
  ASSERT_TRUE(TDateHelper::ConvertDate(QStringLiteral("12/31/2017"), d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2017, 12, 31));
  // The preferred layout is still day first while the confirmed one is now month first.
  EXPECT_TRUE(TDateHelper::RescanNeeded());
}

TEST_F(DateHelperTest, ResetRestoresEveryFirstValue) {
  TDateHelper::SetPreferredDateFormat(QStringLiteral("d/m/y"));
  // Set after the preferred layout, which would otherwise overwrite it and leave nothing to
  // restore.
  TDateHelper::SetConfirmedDateFormat(QStringLiteral("y/m/d"));
  TDateHelper::SetCurrentYear(1999);
  TDateHelper::ConsiderDotAsSeparator(false);
  TDateHelper::Reset();
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), QStringLiteral("m/d/y"));
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), QStringLiteral("m/d/y"));
  EXPECT_EQ(TDateHelper::CurrentYear(), 2017);
  EXPECT_TRUE(TDateHelper::IsDotConsideredAsSeparator());
  // Four separators means that the dot, switched off above, is back in the list.
  EXPECT_EQ(TDateHelper::GetDateSeparators().size(), 4);
}

// A text and the month number expected under each set of locale facts; 0 stands for no month.
struct LocateCase {
  const char* text;
  int english;  // with the en-US facts
  int french;   // with French month names
};

// English and several foreign month names are known whatever the locale, such as "Dezember" for
// 12. The locale adds its own: "janv." is 1 with the French facts and 0 without. Two letters are
// too few, so "Ja" gives 0, and an extra letter spoils a full name, as in "Januaryx".
const LocateCase kLocateCases[] = {
    {"Sept", 9, 9},      {"JANU", 1, 1},     {"Ja", 0, 0},       {"january", 1, 1},    {"  mar  ", 3, 3},
    {"janv.", 0, 1},     {"oct.", 0, 10},    {"mars", 3, 3},     {"mai", 5, 5},        {"février", 2, 2},
    {"Januar", 1, 1},    {"Dezember", 12, 12}, {"März", 3, 3},   {"Januaryx", 0, 0},   {"", 0, 0},
    {"12", 0, 0},        {"xyz", 0, 0},
};

TEST_F(DateHelperTest, LocateMonthCases) {
  for (const LocateCase& c : kLocateCases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    // No Reset() follows, so LocateMonth() has to use the locale facts in force at the time of the
    // call.
    SetLocaleInfo(TLocaleInfo::EnUS());
    EXPECT_EQ(TDateHelper::LocateMonth(text), c.english);
    EXPECT_EQ(TDateHelper::HasMonth(text), c.english != 0);
    SetLocaleInfo(FrenchFacts());
    EXPECT_EQ(TDateHelper::LocateMonth(text), c.french);
  }
}

TEST_F(DateHelperTest, LocateMonthSurvivesShortLocaleLists) {
  TLocaleInfo info = TLocaleInfo::EnUS();
  // One short name and no long ones: the search must not count on twelve entries. The built-in
  // names still find December.
  info.ShortMonthNames = {QStringLiteral("x")};
  info.LongMonthNames.clear();
  SetLocaleInfo(info);
  EXPECT_EQ(TDateHelper::LocateMonth(QStringLiteral("dec")), 12);
  EXPECT_EQ(TDateHelper::LocateMonth(QStringLiteral("zzz")), 0);
}

// The expected string is the whole text after replacement, not just the month.
struct EnglishCase {
  const char* text;
  const char* english;
};

// Text around a month name stays as it was, and a dot after an abbreviation is kept. Names already
// in English must come through unchanged, even where a shorter foreign name such as "Januar" is
// part of them.
const EnglishCase kEnglishCases[] = {
    {"15 janvier 2017", "15 January 2017"},
    {"MAART", "March"},  // replacements are in mixed case whatever the input
    {"março", "March"},
    {"abril abril", "April April"},  // once as Portuguese, once as Spanish
    {"juin juin", "June Jun"},       // once as the name, once as the abbreviation
    {"fév.", "Feb."},
    {"dic", "Dec"},
    {"Januar 2017", "January 2017"},
    {"January 2017", "January 2017"},  // not "Januaryy"
    {"Februar", "February"},
    {"15. März", "15. March"},
    {"MYE", "May"},
    {"Desember", "December"},
    {"Coffee shop", "Coffee shop"},
    {"", ""},
};

TEST_F(DateHelperTest, MonthToEnglishCases) {
  for (const EnglishCase& c : kEnglishCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TDateHelper::MonthToEnglish(QString::fromUtf8(c.text)), QString::fromUtf8(c.english));
  }
}

TEST_F(DateHelperTest, LayoutLists) {
  EXPECT_EQ(TDateHelper::GetDefaultDateFormats(),
            (QStringList{QStringLiteral("m/d/y"), QStringLiteral("d/m/y"), QStringLiteral("y/m/d")}));

  // The index is the position in the default list above. Case, separators and repeated letters do
  // not matter, and "MM/dd" is enough to mean month first.
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(QStringLiteral("D/M/Y")), 1);
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(QStringLiteral("yyyy-mm-dd")), 2);
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(QStringLiteral("MM/dd")), 0);
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(QStringLiteral("x")), -1);
  // An empty layout stands for the preferred one, so the answer changes from 0 to 1 once d/m/y is
  // preferred.
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(QString()), 0);
  TDateHelper::SetPreferredDateFormat(QStringLiteral("d/m/y"));
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(QString()), 1);

  // A negative index gives the first default, not the preferred layout, which is d/m/y at this
  // point. An index past the end gives an empty string.
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(-1), QStringLiteral("m/d/y"));
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(2), QStringLiteral("y/m/d"));
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(3), QString());
  const QStringList own{QStringLiteral("a"), QStringLiteral("b")};
  // A list passed in takes the place of the default one.
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(1, &own), QStringLiteral("b"));

  // An unreadable layout does not leave the old value, d/m/y, in place: it falls back to m/d/y.
  TDateHelper::SetPreferredDateFormat(QStringLiteral("x"));
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), QStringLiteral("m/d/y"));
  EXPECT_EQ(TDateHelper::GetCurrentDateFormat(), QStringLiteral("m/d/y"));
  // Taking over the confirmed layout keeps its spelling, even this bare "Y".
  // GetCurrentDateFormat() turns it into the full default layout that starts with the year.
  TDateHelper::SetConfirmedDateFormat(QStringLiteral("Y"));
  TDateHelper::SetConfirmedAsPreferredDateFormat();
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), QStringLiteral("Y"));
  EXPECT_EQ(TDateHelper::GetCurrentDateFormat(), QStringLiteral("y/m/d"));
}

TEST_F(DateHelperTest, SeparatorListFollowsLocaleAndDotSetting) {
  const QStringList us{QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("."), QStringLiteral("'")};
  EXPECT_EQ(TDateHelper::GetDateSeparators(), us);

  TDateHelper::ConsiderDotAsSeparator(false);
  EXPECT_FALSE(TDateHelper::IsDotConsideredAsSeparator());
  EXPECT_EQ(TDateHelper::GetDateSeparators(), (QStringList{QStringLiteral("/"), QStringLiteral("-"),
                                                           QStringLiteral("'")}));
  // The dot returns to its old place in the order, not to the end of the list.
  TDateHelper::ConsiderDotAsSeparator(true);
  EXPECT_EQ(TDateHelper::GetDateSeparators(), us);

  TLocaleInfo german = TLocaleInfo::EnUS();
  // The locale's own separator moves to the front and is not listed a second time.
  german.DateSeparator = u'.';
  german.ShortDateFormat = QStringLiteral("dd.MM.yy");
  SetLocaleInfo(german);
  TDateHelper::InitFromLocale();
  EXPECT_EQ(TDateHelper::GetDateSeparators(),
            (QStringList{QStringLiteral("."), QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("'")}));
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), QStringLiteral("d/m/y"));
}

TEST_F(DateHelperTest, NormalizeDateFormatQuotesEverythingButDateLetters) {
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(QStringLiteral("MM/DD/YYYY")), QStringLiteral("MM\"/\"DD\"/\"YYYY"));
  // The dot that was already quoted does not get a second pair of quotes; the bare one gets its
  // first.
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(QStringLiteral("dd\".\"mm.yy")),
            QStringLiteral("dd\".\"mm\".\"yy"));
  // Each character outside the date letters is quoted by itself, so the blank and the two h at the
  // end become three quoted pieces in a row.
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(QStringLiteral("yyyy-mm-dd hh")),
            QStringLiteral("yyyy\"-\"mm\"-\"dd\" \"\"h\"\"h\""));
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(QString()), QString());
}

// A text to search for one date, and the date expected; the numbers are unused when ok is false.
struct FindCase {
  const char* text;
  bool ok;
  int year, month, day;
};

const FindCase kFindCases[] = {
    {"PERIOD ENDING 12/31/2017", true, 2017, 12, 31},
    {"STATEMENT DATE DEC 31 2017", true, 2017, 12, 31},
    {"ESTADO DIC 31 2017", true, 2017, 12, 31},
    {"12/31/2017", true, 2017, 12, 31},
    {"ENDING 12/31", false, 0, 0, 0},  // a day and month alone is no date here
    {"NO DATE HERE", false, 0, 0, 0},
    {"", false, 0, 0, 0},
};

TEST_F(DateHelperTest, FindDateCases) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(c.text);
    TDateTime d = -1;
    EXPECT_EQ(TDateHelper::FindDate(QString::fromUtf8(c.text), d), c.ok);
    // At13() is evaluated for successful rows alone, so the zeros of the others are never encoded
    // as a date.
    EXPECT_DOUBLE_EQ(d, c.ok ? At13(c.year, c.month, c.day) : 0.0);
  }
}

// A text with the first and last day expected from it. The preferred layout matters because a day
// such as 01/12 can be read two ways.
struct RangeCase {
  const char* text;
  bool ok;
  int y1, m1, d1;
  int y2, m2, d2;
  const char* preferred = "m/d/y";
};

// Words between the two dates, in English or French, or a plain hyphen mark the range. With d/m/y,
// "DU 01/12/2017 AU 31/12/2017" runs from 1 to 31 December. A single readable end is used for
// both.
const RangeCase kRangeCases[] = {
    {"FROM 01/01/2017 TO 01/31/2017", true, 2017, 1, 1, 2017, 1, 31},
    {"Statement period 01/01/2017 through 01/31/2017", true, 2017, 1, 1, 2017, 1, 31},
    {"12/01/2017 thru 12/31/2017", true, 2017, 12, 1, 2017, 12, 31},
    {"12/01/2017 - 12/31/2017", true, 2017, 12, 1, 2017, 12, 31},
    {"DU 01/12/2017 AU 31/12/2017", true, 2017, 12, 1, 2017, 12, 31, "d/m/y"},
    {"FROM 12/01/2017 TO NOW", true, 2017, 12, 1, 2017, 12, 1},  // one end fills the other
    {"FROM SOMETIME TO 12/31/2017", true, 2017, 12, 31, 2017, 12, 31},
    {"TO 12/31/2017", false, 0, 0, 0, 0, 0, 0},  // a keyword at the very start does not count
    {"AS OF 12/31/2017", false, 0, 0, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0, 0, 0},
};

TEST_F(DateHelperTest, FindDateRangeCases) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.text);
    // Set for each row, because the day-first row would otherwise change how the rows after it are
    // read.
    TDateHelper::SetPreferredDateFormat(QString::fromUtf8(c.preferred));
    TDateTime d1 = -1, d2 = -1;
    EXPECT_EQ(TDateHelper::FindDateRange(QString::fromUtf8(c.text), d1, d2), c.ok);
    EXPECT_DOUBLE_EQ(d1, c.ok ? At13(c.y1, c.m1, c.d1) : 0.0);
    EXPECT_DOUBLE_EQ(d2, c.ok ? At13(c.y2, c.m2, c.d2) : 0.0);
  }
}

// Two dates run together as a statement column may print them, and the two pieces expected.
struct TogetherCase {
  const char* text;
  bool ok;
  const char* first;
  const char* second;
};

// The pattern is number, month, number, month, split at single blanks. "21 MAR 22" lacks the
// fourth word and fails as a whole instead of giving half a result.
const TogetherCase kTogetherCases[] = {
    {"21 MAR 22 MAR", true, "21 MAR", "22 MAR"},
    {"30 DEC 2 JAN", true, "30 DEC", "2 JAN"},
    {"21 MAR 22", false, "", ""},
    {"MAR 21 MAR 22", false, "", ""},  // the numbers must come first
    {"21 XYZ 22 MAR", false, "", ""},
    {"21  MAR 22", false, "", ""},  // a double blank makes an empty word
    {"", false, "", ""},
};

TEST_F(DateHelperTest, TwoDatesTogetherCases) {
  for (const TogetherCase& c : kTogetherCases) {
    SCOPED_TRACE(c.text);
    // Filled beforehand to prove that a failed call empties both strings and leaves no old text
    // behind.
    QString first = QStringLiteral("stale"), second = QStringLiteral("stale");
    EXPECT_EQ(TDateHelper::TwoDatesTogether(QString::fromUtf8(c.text), first, second), c.ok);
    EXPECT_EQ(first, QString::fromUtf8(c.first));
    EXPECT_EQ(second, QString::fromUtf8(c.second));
  }
}

TEST(RecognizeTextTest, IntValueCases) {
  struct Case {
    const char* text;
    int value;
  };
  // Blanks are accepted before the number but not after it, and a value outside the int range
  // gives the fallback, here -1. The lowest int is written as a subtraction because 2147483648
  // does not fit in an int before the minus is applied.
  const Case cases[] = {
      {"42", 42},       {"  42", 42},          {"-7", -7},           {"+7", 7},
      {"42 ", -1},      {"4 2", -1},           {"", -1},             {"-", -1},
      {"x1", -1},       {"2147483647", 2147483647}, {"2147483648", -1}, {"-2147483648", -2147483647 - 1},
      {"99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RecognizeText::IntValue(QString::fromUtf8(c.text), -1), c.value);
  }
  // Tabs, blanks and control characters are all removed, at both ends.
  EXPECT_EQ(RecognizeText::Trim(u"\t x \x01"), QStringLiteral("x"));
}

// Hostile text: every operation answers, without a crash or a hang.
TEST_F(DateHelperTest, SurvivesHostileText) {
  // Separators without numbers, numbers too large for an int, a null character, a surrogate pair
  // and texts of up to 100000 characters.
  const QString hostile[] = {
      QStringLiteral(":"),
      QStringLiteral("::::::"),
      QStringLiteral("/////"),
      QStringLiteral("...."),
      QStringLiteral("'''"),
      QStringLiteral("T:"),
      QStringLiteral(" ( UTC"),
      QStringLiteral("JAN/"),
      QStringLiteral("JANX/JAN"),
      QStringLiteral("99999999999999/1/1"),
      QStringLiteral("12/31/99999999999"),
      QStringLiteral("12/31/-2147483648"),
      QStringLiteral("1/1/-2147483647"),
      QString(QChar(0)) + QStringLiteral("12/31/2017"),
      QStringLiteral("\xD800\xDC00 12/31"),
      QString(100000, u'1'),
      QString(100000, u' ') + QStringLiteral("12/31/2017"),
      QStringLiteral("JAN ").repeated(20000),
      QStringLiteral("1.").repeated(20000),
  };
  // Most results are ignored: getting through the calls is the check. The one value tested is the
  // date, which must not be infinite or NaN.
  for (const QString& s : hostile) {
    SCOPED_TRACE(s.left(40).toStdString());
    TDateTime d = 0, d2 = 0;
    QString t1, t2;
    TDateHelper::ConvertDate(s, d, 0);
    EXPECT_TRUE(std::isfinite(d));
    TDateHelper::LocateMonth(s);
    TDateHelper::MonthToEnglish(s);
    TDateHelper::FindDate(s, d);
    TDateHelper::FindDateRange(s, d, d2);
    TDateHelper::TwoDatesTogether(s, t1, t2);
    TDateHelper::NormalizeDateFormat(s);
  }
  TDateTime d = 0;
  // Long padding must not merely be survived: the date behind it is still found.
  EXPECT_TRUE(TDateHelper::ConvertDate(QString(100000, u' ') + QStringLiteral("12/31/2017"), d, 0));
  EXPECT_DOUBLE_EQ(d, At13(2017, 12, 31));
}

TEST_F(DateHelperTest, SurvivesRandomText) {
  // Digits, separators and letters from month names, so that many strings come close to being
  // dates and reach deep into the parser.
  const QString alphabet = QStringLiteral("0123456789/-.,:' TJANDECMARFEBSTNDRDHU()$#*\u00A0\u00C2\u00E9\u00E4");
  // A fixed seed gives the same 3000 strings on each run, so a failure can be repeated.
  QRandomGenerator random(20171231);
  for (int i = 0; i < 3000; ++i) {
    QString s;
    // bounded(24) gives 0 to 23, so the empty string is covered too.
    const int length = int(random.bounded(24));
    for (int k = 0; k < length; ++k) s += alphabet.at(int(random.bounded(int(alphabet.size()))));
    TDateTime d = 0, d2 = 0;
    QString t1, t2;
    const bool ok = TDateHelper::ConvertDate(s, d, 0);
    // Any answer must be a plain date at 13:00, or no date.
    if (ok && d > 0) {
      EXPECT_NEAR(d - std::trunc(d), 13.0 / 24.0, 1e-9) << s.toStdString();
    } else if (!ok) {
      EXPECT_EQ(d, 0.0) << s.toStdString();
    }
    TDateHelper::FindDateRange(s, d, d2);
    TDateHelper::TwoDatesTogether(s, t1, t2);
  }
}

}  // namespace
