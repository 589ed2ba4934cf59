#include <QRandomGenerator>
#include <QString>
#include <cmath>

#include "TestSupport.h"
#include "recognize/AmountHelper.h"
#include "support/LocaleInfo.h"

namespace {

// Value a refusal that must leave Value alone can be told from the 0 that
// every other refusal writes.
constexpr double kUntouched = 77.25;

enum class Outcome { Amount, Refused, RefusedUntouched };

struct AmountCase {
  const char16_t* text;
  Outcome outcome;
  double value;  // for Amount only
  bool strict = false;
};

void CheckCases(const AmountCase* begin, const AmountCase* end) {
  for (const AmountCase* c = begin; c != end; ++c) {
    const QString text = QString::fromUtf16(c->text);
    SCOPED_TRACE(text.toStdString() + (c->strict ? " (strict)" : ""));
    double value = kUntouched;
    const bool ok = TryStrToAmount(text, value, c->strict);
    switch (c->outcome) {
      case Outcome::Amount:
        EXPECT_TRUE(ok);
        EXPECT_DOUBLE_EQ(value, c->value);
        break;
      case Outcome::Refused:
        EXPECT_FALSE(ok);
        EXPECT_EQ(value, 0.0);
        break;
      case Outcome::RefusedUntouched:
        EXPECT_FALSE(ok);
        EXPECT_EQ(value, kUntouched);
        break;
    }
    if (!c->strict) {
      EXPECT_DOUBLE_EQ(StrToAmount(text), ok ? value : 0.0);
    }
  }
}

class AmountTest : public QuillonTest {};

constexpr auto A = Outcome::Amount;
constexpr auto R = Outcome::Refused;
constexpr auto U = Outcome::RefusedUntouched;

TEST_F(AmountTest, DotLocale) {
  static const AmountCase kCases[] = {
      // National digit groupings.
      {u"1,234.56", A, 1234.56},
      {u"1.234,56", A, 1234.56},
      {u"1 234,56", A, 1234.56},
      {u"1'234.56", A, 1234.56},
      {u"1 234.56", A, 1234.56},
      {u"1\u00A0234,56", A, 1234.56},  // no-break space thousands
      {u"1 234 567,89", A, 1234567.89},
      {u"12 345,6", A, 12345.6},       // blank thousands, one decimal
      {u"1.234.567,89", A, 1234567.89},
      {u"12.345.678,90", A, 12345678.90},
      {u"1,234", A, 1234},
      {u"12,345,678", A, 12345678},
      {u"1,5", A, 1.5},
      {u"1,2345", A, 1.2345},
      {u"1.000", A, 1},
      {u".5", A, 0.5},
      {u"5.", A, 5},
      // Currency decoration, either side.
      {u"EUR 1.234,56", A, 1234.56},
      {u"2,50 EUR", A, 2.5},
      {u"$100.00", A, 100},
      {u"US$100.00", A, 100},
      {u"usd 100.00", A, 100},
      {u"100.00 USD", A, 100},
      {u"GBP 7.5", A, 7.5},
      {u"\u00A312.00", A, 12},
      {u"\u20AC 1.234,56", A, 1234.56},
      {u"\u00E2\u201A\u00AC5.00", A, 5},  // UTF-8 euro read as CP1252
      {u"\u00C2\u00A35.00", A, 5},         // UTF-8 pound read as CP1252
      {u"\u00A5300", A, 300},
      {u"POS 12.50", A, 12.5},
      {u"100.00 kr", A, 100},
      // Signs.
      {u"(1,234.56)", A, -1234.56},
      {u"1,234.56-", A, -1234.56},
      {u"-1,234.56", A, -1234.56},
      {u"-(100)", A, -100},  // parentheses do not turn a minus back
      {u"(-100)", A, -100},
      {u"--100", A, 100},
      {u"+100", A, 100},
      {u"100.00\u0096", A, -100},  // CP1252 dash read as Latin-1
      {u"\u0096100.00", A, -100},
      {u"\t 100.00\r\n", A, 100},
      // Debit and credit markers.
      {u"100.00 DR", A, -100},
      {u"100.00 dr", A, -100},
      {u"100.00 CR", A, -100},
      {u"100.00CR", A, -100},
      {u"CR 100.00", A, -100},
      {u"100.00D", A, -100},
      {u"100.00 D", A, -100},
      {u"100.00OD", A, -100},
      {u"100.00DB", A, -100},
      {u"1,234.56 DR", A, -1234.56},
      {u"100.00C", A, 100},
      {u"100 KT", A, 100},
      {u"100.00DR", A, 100},  // no blank before DR: not a marker
      // Text around the number.
      {u"Balance 100.00", A, 100},
      {u"Balance 100.00", R, 0, true},
      {u"100.00", A, 100, true},
      {u"100.00 Balance", R, 0},  // its trailing E stops the trimming
      // Range.
      {u"999999999999.99", A, 999999999999.99},
      {u"-5000000000000", A, -5000000000000.0},  // no lower bound
      {u"1000000000000", R, 0},
      {u"111111111111111111111111111111111111111111111111111111111111", R, 0},
      // Not amounts.
      {u"1.000.000", R, 0},
      {u"1.2.3", R, 0},
      {u"12-34", R, 0},
      {u"1.5E3", R, 0},
      {u"ABC", R, 0},
      {u"", R, 0},
      {u"   ", R, 0},
      {u"-", R, 0},
      {u".", R, 0},
      {u"()", R, 0},
      {u"CR", R, 0},
      {u"D", R, 0},
      {u"0X10", R, 0},
      {u"\u0661\u0662\u0663", R, 0},  // only ASCII digits count
      {u"1.234.56", U, 0},
      {u"12.345.67 EUR", R, 0},  // the blank EUR leaves behind hides the dots from that check
  };
  CheckCases(std::begin(kCases), std::end(kCases));
}

// The rules that depend on the locale's decimal separator, under a comma.
TEST_F(AmountTest, CommaLocale) {
  LocaleInfo().DecimalSeparator = u',';
  static const AmountCase kCases[] = {
      {u"1,234", A, 1.234},  // three places stay decimals under a comma locale
      {u"1,234.56", A, 1234.56},
      {u"1.234,56", A, 1234.56},
      {u"1 234,56", A, 1234.56},
      {u"1,5", A, 1.5},
      {u"100.00", A, 100},
      {u"1.000", A, 1},
      {u"Balance 100,00", A, 100},
      {u"(2,50) EUR", A, -2.5},
      {u"12,345,678", R, 0},  // two commas cannot both be decimal
      {u"1.000.000", R, 0},
      {u"100,00 Balance", R, 0},
      {u",", R, 0},
      {u"1.234.56", U, 0},
  };
  CheckCases(std::begin(kCases), std::end(kCases));
}

// The separator is read on every call, so a writer that switches it for a
// moment changes the reading at once.
TEST_F(AmountTest, SeparatorReadOnEveryCall) {
  EXPECT_DOUBLE_EQ(StrToAmount(QStringLiteral("1,234")), 1234);
  {
    TDecimalSeparatorGuard comma(u',');
    EXPECT_DOUBLE_EQ(StrToAmount(QStringLiteral("1,234")), 1.234);
  }
  EXPECT_DOUBLE_EQ(StrToAmount(QStringLiteral("1,234")), 1234);
}

TEST_F(AmountTest, LengthLimit) {
  const QString digits120(120, u'1');
  double value = kUntouched;
  EXPECT_FALSE(TryStrToAmount(digits120, value));  // read, but far too large
  EXPECT_EQ(value, 0.0);

  const QString padded = QStringLiteral("100.00") + QString(115, u' ');  // 121 characters
  value = kUntouched;
  EXPECT_FALSE(TryStrToAmount(padded, value));
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(StrToAmount(padded), 0.0);

  const QString fits = QStringLiteral("100.00") + QString(114, u' ');  // 120 characters
  EXPECT_DOUBLE_EQ(StrToAmount(fits), 100);

  // 119 characters still move a trailing minus to the front.
  const QString minus119 = QString(112, u' ') + QStringLiteral("100.00-");
  EXPECT_DOUBLE_EQ(StrToAmount(minus119), -100);
}

// Whatever the text, the recogniser answers and the answer is a finite
// number within range.
TEST_F(AmountTest, SurvivesArbitraryText) {
  static const char16_t kAlphabet[] = u"0123456789.,.,-+() $'ERCDOBKTPSU\u00A0\u0096\u20AC\u00C2\u00A3\u0000\t\xFFFF\xD800";
  const qsizetype alphabetSize = std::size(kAlphabet) - 1;
  QRandomGenerator random(20240611);
  for (int round = 0; round < 5000; ++round) {
    QString text;
    const int length = random.bounded(0, 130);
    for (int i = 0; i < length; ++i) text += QChar(kAlphabet[random.bounded(alphabetSize)]);
    for (const QChar separator : {QChar(u'.'), QChar(u','), QChar(u' ')}) {
      LocaleInfo().DecimalSeparator = separator;
      for (const bool strict : {false, true}) {
        double value = 0;
        if (TryStrToAmount(text, value, strict)) {
          ASSERT_TRUE(std::isfinite(value)) << text.toStdString();
          ASSERT_LE(value, MaxAmount) << text.toStdString();
        } else {
          ASSERT_EQ(value, 0.0) << text.toStdString();
        }
      }
      (void)IsLargeExponentNumber(text);
    }
  }
}

TEST_F(AmountTest, LargeExponentNumber) {
  struct Case {
    const char* text;
    QChar separator;
    bool large;
  };
  static const Case kCases[] = {
      {"1E12", u'.', true},  // 1000000000000 is one cent past the limit
      {"1e13", u'.', true},
      {"1.23457E+15", u'.', true},
      {" 2E20 ", u'.', true},
      {"1,5E13", u',', true},
      {"9.99E11", u'.', false},
      {"1.5E3", u'.', false},
      {"-1E13", u'.', false},
      {"1E-999", u'.', false},
      {"1E999", u'.', false},  // beyond a double: does not read as a number
      {"1,5E13", u'.', false},  // not the locale's notation
      {"1000000000000", u'.', false},  // no E
      {"E13", u'.', false},
      {"1E", u'.', false},
      {"1E13X", u'.', false},
      {"ABCDEF", u'.', false},
      {"", u'.', false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LocaleInfo().DecimalSeparator = c.separator;
    EXPECT_EQ(IsLargeExponentNumber(QString::fromLatin1(c.text)), c.large);
  }
}

TEST_F(AmountTest, FormatString) {
  EXPECT_EQ(AmountFormatString(0), QStringLiteral("0.;-0."));
  EXPECT_EQ(AmountFormatString(2), QStringLiteral("0.00;-0.00"));
  EXPECT_EQ(AmountFormatString(4), QStringLiteral("0.0000;-0.0000"));
  EXPECT_EQ(AmountFormatString(13), QStringLiteral("0.0000000000000;-0.0000000000000"));
  EXPECT_EQ(AmountFormatString(20), AmountFormatString(13));
  EXPECT_EQ(AmountFormatString(255), AmountFormatString(13));
}

}  // namespace
