#include <QString>
#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "support/DateTime.h"
#include "support/Formats.h"
#include "support/LocaleInfo.h"

namespace {

class FormatsTest : public QuillonTest {};

// A locale that writes numbers the continental way, dates with dots and
// its own month and day names, so a test shows where each comes from.
TLocaleInfo CommaLocale() {
  TLocaleInfo info = TLocaleInfo::EnUS();
  info.DecimalSeparator = u',';
  info.ThousandSeparator = u'.';
  info.DateSeparator = u'.';
  info.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
  info.ShortMonthNames[0] = QStringLiteral("janv.");
  info.ShortMonthNames[11] = QStringLiteral("déc.");
  info.LongMonthNames[11] = QStringLiteral("décembre");
  info.ShortDayNames[0] = QStringLiteral("dim.");
  info.LongDayNames[0] = QStringLiteral("dimanche");
  return info;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(FormatsTest, Numbers) {
  struct Case {
    const char* format;
    double value;
    bool comma;  // the comma locale instead of en-US
    const char* expected;
  };
  const Case cases[] = {
      // The grid's and the files' amount patterns.
      {",0.00;-,0.00", 1234567.891, false, "1,234,567.89"},
      {",0.00;-,0.00", -12.5, false, "-12.50"},
      {",0.00;-,0.00", -1234.5, false, "-1,234.50"},
      {",0.00;-,0.00", 999.995, false, "1,000.00"},  // the carry reaches a new group
      {",0.00;-,0.00", 100, false, "100.00"},
      {",0.00;-,0.00", 1234567.891, true, "1.234.567,89"},
      {",0.00;-,0.00", -0.5, true, "-0,50"},
      {"0.00;-0.00", 1234567.891, false, "1234567.89"},
      {"0.00;-0.00", -12.5, true, "-12,50"},
      {",0.000000;-,0.000000", 1234.1234567, false, "1,234.123457"},
      // Rounding: halves away from zero, as the decimal text reads.
      {"0.00;-0.00", 1.005, false, "1.01"},
      {"0.00;-0.00", -2.675, false, "-2.68"},
      {"0.00;-0.00", 0.125, false, "0.13"},
      {"0.0", 0.05, false, "0.1"},
      {"0.0", 9.96, false, "10.0"},
      {"0.;-0.", 12.5, false, "13"},  // no decimal places: no separator either
      {"0.;-0.", -12.5, false, "-13"},
      {"0.0000000000000;-0.0000000000000", 0.1, false, "0.1000000000000"},
      // Sign and sections.
      {"0.00;-0.00", -0.001, false, "0.00"},  // nothing left after rounding: no sign
      {"0.00;-0.00", -0.0, false, "0.00"},
      {"0.00", -3, false, "-3.00"},            // one section: the minus sign is added
      {"0.00;", -3, false, "-3.00"},           // an empty negative section too
      {"0.00;(0.00)", -3, false, "(3.00)"},    // a negative section carries its own sign
      {"0.00;(0.00);nil", 0, false, "nil"},
      {"0.00;(0.00);nil", -0.001, false, "nil"},
      {"0.00;(0.00);nil;ignored", 2, false, "2.00"},
      // Placeholders, separators and text.
      {"#,##0.##", 1234.5, false, "1,234.5"},
      {"#,##0.##", 1234, false, "1,234"},
      {"#.##", 0.5, false, ".5"},
      {"#", 0, false, ""},
      {"0", 0.4, false, "0"},
      {"000", 7, false, "007"},
      {"00.00", 123.456, false, "123.46"},  // digits beyond the placeholders still show
      {".00", 12.5, false, "12.50"},
      {"#,##0", 1234567, false, "1,234,567"},
      {"0,000", 12, false, "0,012"},
      {"\"$\"#,##0.00", 1234.5, false, "$1,234.50"},
      {"0.00 'EUR'", 3, false, "3.00 EUR"},
      {"0.00 'a;b'", 3, false, "3.00 a;b"},  // a quoted ";" separates nothing
      {"\"0.#\" 0", 5, false, "0.# 5"},
      {"0.00\"", 5, false, "5.00"},  // a lone quote adds nothing
      // Very large and odd values.
      {"0.00;-0.00", 1e15, false, "1000000000000000.00"},
      {",0.00;-,0.00", -1e15, false, "-1,000,000,000,000,000.00"},
      {"0.00;-0.00", 1e-20, false, "0.00"},
      {"0.00;-0.00", kNaN, false, "0.00"},
      {"0.00;-0.00", kInf, false, "0.00"},
      {"0.00;-0.00", -kInf, false, "0.00"},
      // No pattern: the number as it is.
      {"", 1234.5, false, "1234.5"},
      {"", -0.25, true, "-0,25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value) + (c.comma ? " comma" : ""));
    const TLocaleInfo info = c.comma ? CommaLocale() : TLocaleInfo::EnUS();
    EXPECT_EQ(Formats::FormatFloat(QString::fromUtf8(c.format), c.value, info.DecimalSeparator,
                                   info.ThousandSeparator),
              QString::fromUtf8(c.expected));
  }
}

TEST_F(FormatsTest, NumbersFollowTheProcessLocale) {
  EXPECT_EQ(Formats::FormatFloat(u",0.00;-,0.00", -1234.5), "-1,234.50");
  SetLocaleInfo(CommaLocale());
  EXPECT_EQ(Formats::FormatFloat(u",0.00;-,0.00", -1234.5), "-1.234,50");
  {
    // What a writer does while it produces a file.
    TDecimalSeparatorGuard dot(u'.');
    EXPECT_EQ(Formats::FormatFloat(u"0.00;-0.00", -1234.5), "-1234.50");
  }
  EXPECT_EQ(Formats::FormatFloat(u"0.00;-0.00", -1234.5), "-1234,50");
}

TEST_F(FormatsTest, Dates) {
  const TDateTime dec31 = DateTime::EncodeDate(2017, 12, 31);  // a Sunday
  const TDateTime jan5 = DateTime::EncodeDate(2018, 1, 5);
  const TDateTime afternoon = DateTime::EncodeDateTime(2017, 12, 8, 13, 5, 9, 870);
  const TDateTime morning = DateTime::EncodeDateTime(2017, 12, 8, 0, 30, 0, 5);
  struct Case {
    const char* format;
    TDateTime value;
    bool comma;
    bool ok;
    const char* expected;
  };
  const Case cases[] = {
      // The grid's and the files' date patterns.
      {"YYYY\"-\"MMM\"-\"DD\"", dec31, false, true, "2017-Dec-31"},
      {"YYYY\"-\"MMM\"-\"DD\"", dec31, true, true, "2017-déc.-31"},
      {"YYYY\"-\"MMM\"-\"DD\"", 0, false, true, "1899-Dec-30"},  // day 0 is a date like any other
      {"MM\"/\"DD\"/\"YYYY", jan5, false, true, "01/05/2018"},
      {"MM\"/\"DD\"/\"YYYY", jan5, true, true, "01/05/2018"},  // quoted: a slash whatever the locale
      {"MM/DD/YYYY", jan5, true, true, "01.05.2018"},          // bare: the locale's separator
      {"m/dd/yyyy", jan5, false, true, "1/05/2018"},
      {"dd/mm/yyyy", jan5, false, true, "05/01/2018"},
      {"d/m/yy", jan5, false, true, "5/1/18"},
      {"DD\"/\"MM\"/\"YY", DateTime::EncodeDate(2005, 3, 9), false, true, "09/03/05"},
      {"MM\"/\"DD\"'\"YYYY", dec31, false, true, "12/31'2017"},
      {"yyyy", DateTime::EncodeDate(5, 1, 1), false, true, "0005"},
      {"y", dec31, false, true, "17"},
      {"yyy", dec31, false, true, "2017"},
      // Names.
      {"dddd, mmmm d", dec31, false, true, "Sunday, December 31"},
      {"ddd mmm", dec31, false, true, "Sun Dec"},
      {"dddd d mmmm", dec31, true, true, "dimanche 31 décembre"},
      {"ddddd", dec31, false, true, "12/31/2017"},  // the locale's short date
      {"ddddd", dec31, true, true, "31.12.2017"},
      // Time of day.
      {"yyyymmddhhnnss", afternoon, false, true, "20171208130509"},
      {"YYYYMMDDHHNNSS\".000\"", afternoon, false, true, "20171208130509.000"},
      {"hhnnsszzz", afternoon, false, true, "130509870"},
      {"hh:mm", afternoon, false, true, "13:05"},  // m after an hour means minutes
      {"hh:mm dd/mm", afternoon, false, true, "13:05 08/12"},
      {"h:nn am/pm", afternoon, false, true, "1:05 pm"},
      {"h:nn AM/PM", morning, false, true, "12:30 AM"},
      {"h a/p", afternoon, false, true, "1 p"},
      {"hh ampm", morning, false, true, "12 AM"},
      {"h:n:s.z", morning, false, true, "0:30:0.5"},
      {"hh:nn:ss.zzz", morning, false, true, "00:30:00.005"},
      // Text.
      {"'Date' yyyy", dec31, false, true, "Date 2017"},
      {"\"it's\" yyyy", dec31, false, true, "it's 2017"},
      {"yyyy\"-", dec31, false, true, "2017-"},  // an unclosed quote runs to the end
      {"yyyy x q", dec31, false, true, "2017 x q"},
      {"", dec31, false, true, ""},
      // No date at all.
      {"yyyy", kNaN, false, false, ""},
      {"yyyy", kInf, false, false, ""},
      {"yyyy", 1e9, false, false, ""},
      {"yyyy", DateTime::EncodeDate(1, 1, 1) - 1, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.comma ? " comma" : ""));
    QString out = QStringLiteral("untouched");
    const bool ok = Formats::TryFormatDateTime(QString::fromUtf8(c.format), c.value, out,
                                               c.comma ? CommaLocale() : TLocaleInfo::EnUS());
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.ok ? QString::fromUtf8(c.expected) : QStringLiteral("untouched"));
  }
}

TEST_F(FormatsTest, DatesFollowTheProcessLocale) {
  const TDateTime dec31 = DateTime::EncodeDate(2017, 12, 31);
  EXPECT_EQ(Formats::FormatDateTime(u"dd mmm yyyy", dec31), "31 Dec 2017");
  SetLocaleInfo(CommaLocale());
  EXPECT_EQ(Formats::FormatDateTime(u"dd mmm yyyy", dec31), "31 déc. 2017");
  EXPECT_EQ(Formats::FormatDateTime(u"dd mmm yyyy", kNaN), "");
}

// A locale without name lists (as a hand-made one may be) leaves the names
// out rather than failing.
TEST_F(FormatsTest, MissingNames) {
  TLocaleInfo bare;
  QString out;
  ASSERT_TRUE(Formats::TryFormatDateTime(u"[mmm][dddd] yyyy", DateTime::EncodeDate(2017, 12, 31), out, bare));
  EXPECT_EQ(out, "[][] 2017");
}

}  // namespace
