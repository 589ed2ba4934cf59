// The writers' quick paths must write exactly what the general pattern
// routines write. Each test sets a quick path against the general routine on
// values chosen to sit on its edges, then on a seeded random sweep.

#include <QRandomGenerator>
#include <QString>
#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "support/DateTime.h"
#include "support/Formats.h"
#include "support/LocaleInfo.h"

namespace {

class WriterFastPathTest : public QuillonTest {};

// Builds a two-part pattern, the part after the semicolon serving negative values: 2 decimals give
// "0.00;-0.00". With 0 decimals the point stays, giving "0.;-0.".
QString FixedPattern(int decimals) {
  const QString section = QStringLiteral("0.") + QString(decimals, u'0');
  return section + QStringLiteral(";-") + section;
}

// The quick path appends, so it starts from a string that already holds text; cutting off the
// seven characters of "prefix " leaves just what was added.
QString Fixed(double value, int decimals, QChar separator) {
  QString out = QStringLiteral("prefix ");
  Formats::AppendFixed(out, value, decimals, separator);
  return out.sliced(7);
}

TEST_F(WriterFastPathTest, FixedAmountsAsThePatternWritesThem) {
  // Halves such as 1.005 have no exact binary form and lie slightly to one side, while 0.125 and
  // 0.375 are true ties at two decimals. 4503599627370495.5 is 2^52 - 0.5, about where a double
  // stops holding halves.
  const double kValues[] = {
      0, -0.0, 1, -1, 0.5, -0.5, 0.005, -0.005, 0.004999999, 0.0050001, 1.005, -1.005, 2.675, -2.675,
      1.015, 1.025, 1.045, 8.345, 0.125, 0.375, 10.075, 1234.565, 99.995, -99.995, 999.995, 9.999999,
      0.1 + 0.2, 1e-300, -1e-300, 5e-324, 123456.785, 1234567.891, 99999999.995, 99999999.994999,
      1e8, 1e9 - 0.005, 1e10, 1e12 + 0.125, 123456789012345.5, 1e15, 1e16 + 2, 1.7976931348623157e308,
      -1.7976931348623157e308, std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
      45.5, -45.5, 100, -20, 0.01, -0.01, 0.015, -0.015, 0.0149999999999, 4503599627370495.5,
  };
  for (const int decimals : {0, 1, 2, 3, 6, 9}) {
    const QString pattern = FixedPattern(decimals);
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
      for (const double v : kValues) {
        // 17 significant digits identify a double exactly, so a failure names the very value and
        // not a rounded neighbour.
        SCOPED_TRACE(QStringLiteral("%1 with %2 decimals").arg(v, 0, 'g', 17).arg(decimals).toStdString());
        EXPECT_EQ(Fixed(v, decimals, separator), Formats::FormatFloat(pattern, v, separator, u','));
      }
    }
  }
}

TEST_F(WriterFastPathTest, FixedAmountsOnARandomSweep) {
  // The fixed seed repeats the same values in each run, so a failure can be reproduced.
  QRandomGenerator random(20261214);
  const QString pattern = FixedPattern(2);
  const int kRounds = 200000;
  for (int i = 0; i < kRounds; ++i) {
    double v = 0;
    switch (i % 4) {
      case 0:  // cents as a bank writes them
        v = static_cast<double>(random.bounded(2000000000)) / 100.0;
        break;
      case 1:  // halves of a cent, where rounding has to decide
        // A draw of 267 gives 2.675, which binary can only approximate.
        v = (static_cast<double>(random.bounded(200000000)) + 0.5) / 100.0;
        break;
      case 2:  // any magnitude
        // The upper bound is exclusive, so the exponent runs from -6 to 16.
        v = random.generateDouble() * std::pow(10.0, random.bounded(-6, 17));
        break;
      default:  // sums and products of amounts, with their binary noise
        v = static_cast<double>(random.bounded(100000)) / 100.0 * (random.generateDouble() * 3) +
            static_cast<double>(random.bounded(1000)) / 100.0;
        break;
    }
    if (random.bounded(2)) v = -v;
    const QString fast = Fixed(v, 2, u'.');
    const QString general = Formats::FormatFloat(pattern, v, u'.', u',');
    // A plain comparison that stops at the first difference keeps a broken path from reporting up
    // to 200000 failures.
    if (fast != general) {
      ADD_FAILURE() << QString::number(v, 'g', 17).toStdString() << ": " << fast.toStdString()
                    << " instead of " << general.toStdString();
      break;
    }
  }
}

TEST_F(WriterFastPathTest, DigitDatesAsThePatternWritesThem) {
  struct Layout {
    Formats::TDigitsLayout layout;
    const char16_t* pattern;
  };
  const Layout kLayouts[] = {
      {Formats::TDigitsLayout::Date, u"yyyyMMDD"},
      {Formats::TDigitsLayout::DateTime, u"YYYYMMDDHHNNSS"},
      {Formats::TDigitsLayout::DateTimeZeroMillis, u"yyyyMMDDHHNNSS\".000\""},
      {Formats::TDigitsLayout::DateTimeMillis, u"YYYYMMDDHHNNSSZZZ"},
  };
  QList<TDateTime> values = {
      0,
      1,
      -1,
      -1.5,  // before 1899: the time still counts from the day's start
      0.5,
      0.999999999,  // rounds to the last millisecond of the day, not the next day
      DateTime::EncodeDateTime(2017, 12, 8, 0, 0, 0),
      DateTime::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
      DateTime::EncodeDateTime(1, 1, 1, 0, 0, 0),
      DateTime::EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
      DateTime::EncodeDate(9999, 12, 31) + 1,  // past the last year: both fail
      DateTime::EncodeDate(1, 1, 1) - 1,
      3.1e6,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
  };
  QRandomGenerator random(8122017);
  // Covers -1.5 million to 4.5 million days, beyond the year limits on both sides, so refusals are
  // compared as well as results.
  for (int i = 0; i < 20000; ++i) values << (random.generateDouble() * 2 - 0.5) * 3.0e6;
  // A whole day plus a whole number of milliseconds, which as a fraction of a day is seldom exact
  // in binary and so has to be rounded back to the right millisecond.
  for (int i = 0; i < 20000; ++i) values << 45000 + random.bounded(20000) + random.bounded(86400000) / 86400000.0;
  for (const Layout& l : kLayouts) {
    for (const TDateTime v : values) {
      // Both strings start as "kept" because the two routines report differently: the general one
      // replaces its string, the quick one appends. For 8 December 2017 the general result is
      // "20171208" and the quick one must be "kept20171208". When both fail, the two strings must
      // still be equal.
      QString general = QStringLiteral("kept");
      const bool generalOk = Formats::TryFormatDateTime(l.pattern, v, general, TLocaleInfo::EnUS());
      QString fast = QStringLiteral("kept");
      const bool fastOk = Formats::TryAppendDigits(fast, v, l.layout);
      if (fastOk != generalOk || fast != (generalOk ? QStringLiteral("kept") + general : general)) {
        ADD_FAILURE() << QString::number(v, 'g', 17).toStdString() << " in "
                      << QString::fromUtf16(l.pattern).toStdString() << ": " << fast.toStdString();
        // Leaves only the loop over values; the next layout is still tried.
        break;
      }
    }
  }
}

}  // namespace
