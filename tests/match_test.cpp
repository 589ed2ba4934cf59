/*
 * Checks how TMatchHelper compares a text with a list of quoted patterns. Tables drive Match, for
 * one text, and MatchList, which picks an index from several texts. MightStartWithAny has no table
 * of expected answers: it is held against what Match says for the same subject. The last test
 * makes its calls in a fixed order, because each one depends on the exclusion list the earlier
 * ones filled.
 */
#include <QStringList>

#include "TestSupport.h"
#include "recognize/MatchHelper.h"

namespace {

// Patterns travel as one string of quoted items with commas between them. Against this list "Jan."
// is an exact match for JAN, while "January" matches only as a start.
const char kMonths[] = "\"JAN\",\"FEB\",\"MAR\",\"APR\",\"MAY\",\"JUN\",\"JUL\",\"AUG\",\"SEP\",\"OCT\",\"NOV\",\"DEC\"";

TEST(MatchHelper, Match) {
  struct Case {
    const char* s;
    const char* patterns;
    bool exact, start;
    const char* extra;
    bool result;
  };
  // With exact and start both false, a pattern may sit anywhere in the text. Subject and pattern
  // are reduced alike before they are compared: "PO Box 12" becomes POBOX12 and "P.O. BOX" becomes
  // POBOX, so the start matches. The SHOP row shows that a single item also works without quotes.
  const Case kCases[] = {
      {"Jan.", kMonths, true, false, "", true},  // punctuation and case fall away
      {" jan ", kMonths, true, false, "", true},
      {"January", kMonths, true, false, "", false},
      {"January", kMonths, false, true, "", true},
      {"Payment Thank You", "\"PAYMENT\"", false, true, "", true},
      {"Thank you payment", "\"PAYMENT\"", false, true, "", false},
      {"Thank you payment", "\"PAYMENT\"", false, false, "", true},
      {"ABAB", "\"B\"", false, true, "", false},  // the first occurrence decides
      {"A&B Co.", "\"ABCO\"", true, false, "", true},
      {"Price: $12 (net) #3 = 4/5 * x | y \\ z", "\"PRICE12NET345XYZ\"", true, false, "", true},
      {"\u00A3 \u20AC \u00A5 \u2122 \u00AE Shop", "SHOP", true, false, "", true},
      {"PO Box 12", "\"P.O. BOX\"", false, true, "", true},  // dots and blanks leave the patterns too
      {"A,B", "\"A,B\",\"C\"", true, false, "", true},           // a quoted item may hold a comma
      {"Caf\u00E9", "\"CAF\u00C9\"", true, false, "", true},     // upper case beyond ASCII
      // "payment s" is kept apart so it does not read as PAYMENTS.
      {"Payment s", "\"PAYMENTS\"", false, false, "", false},
      {"Payment s", "\"PAYMENT\"", false, true, "", true},
      {"Payments", "\"PAYMENTS\"", true, false, "", true},
      {"Foo", "\"BAR\"", true, false, "foo", true},  // the extra value joins the list
      {"Foo", "\"BAR\"", true, false, "", false},
      {"Foo", "", false, false, "", false},  // an empty list matches nothing
      {"Foo", "\"\",\"BAR\"", false, false, "", false},  // nor does an empty item
      {"", kMonths, false, false, "", false},
  };
  for (const Case& c : kCases) {
    // The two-argument form of arg fills both places in one pass, so a "%2" inside a subject would
    // not be replaced.
    SCOPED_TRACE(QStringLiteral("%1 in %2").arg(QString::fromUtf8(c.s), QString::fromUtf8(c.patterns)).toStdString());
    EXPECT_EQ(TMatchHelper::Match(QString::fromUtf8(c.s), QString::fromUtf8(c.patterns), c.exact, c.start,
                                  QString::fromUtf8(c.extra)),
              c.result);
  }
}

// The quick look at a subject's first characters may answer "might" for
// a subject that does not match, but never "no" for one that does.
TEST(MatchHelper, MightStartWithAnyNeverMissesAStartOrExactMatch) {
  const char kItems[] = "\"DEBIT PURCHASE\",\"POS PURCHASE\",\"BILL PAYMENT\",\"A*B\",\"\u0130STANBUL\",\"X\"";
  const char* const kSubjects[] = {
      "DEBIT PURCHASE",  "debit purchase 1234", "De.bit: Purchase", "(DEBIT) PURCHASE", "POS PURCHASE",
      "Pos purchase",    "p.o.s. purchase",     "BILL PAYMENT",     "Bill Payment s",   "bill payments",
      "AB",              "A*B",                 "X",                "x-ray",            " x",
      "\u0131stanbul",   "\u0130STANBUL",       "ISTANBUL",         "Amazon",           "",
      "    ",            "**",                  "Debit",            "DEBIT PURCHASE AT SHOP",
  };
  const QString items = QString::fromUtf8(kItems);
  for (const char* subject : kSubjects) {
    const QString s = QString::fromUtf8(subject);
    SCOPED_TRACE(s.toStdString());
    // Both modes are tried because a hit in either one obliges the quick look to say yes. A yes
    // without a match is allowed and not reported.
    const bool matches = TMatchHelper::Match(s, items, false, true) || TMatchHelper::Match(s, items, true, true);
    if (matches) {
      EXPECT_TRUE(TMatchHelper::MightStartWithAny(s, items));
    }
  }
  // It does tell subjects apart by their first letters.
  EXPECT_FALSE(TMatchHelper::MightStartWithAny(QStringLiteral("Amazon"), items));
  // "Debit card" shares its first five letters with DEBIT PURCHASE, so the quick look has to reach
  // the sixth, C against P, to say no.
  EXPECT_FALSE(TMatchHelper::MightStartWithAny(QStringLiteral("Debit card"), items));
}

TEST(MatchHelper, MatchList) {
  struct Case {
    const char* name;
    QStringList list;
    const char* patterns;
    bool exact;
    const char* negative;
    int result;
  };
  // The result is an index into the list, or -1. For AMOUNT, "Amount USD" beats "Amount" by length
  // and gives 1. In the negative row it comes first but contains USD, so it is passed over and the
  // shorter text at index 1 wins.
  const Case kCases[] = {
      {"longest wins", {"Amount", "Amount USD", "Date"}, "\"AMOUNT\"", false, "", 1},
      {"first of equal length", {"Debit", "DEBIT", "Credit"}, "\"DEBIT\"", false, "", 0},
      {"negative match skips", {"Amount USD", "Amount"}, "\"AMOUNT\"", false, "\"USD\"", 1},
      {"exact", {"Amount USD", "Amount"}, "\"AMOUNT\"", true, "", 1},
      {"none", {"Date", "Payee"}, "\"AMOUNT\"", false, "", -1},
      {"empty list", {}, "\"AMOUNT\"", false, "", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TMatchHelper::MatchList(c.list, QString::fromUtf8(c.patterns), c.exact, false, QString(), nullptr,
                                      QString::fromUtf8(c.negative), false, false),
              c.result);
  }
}

TEST(MatchHelper, MatchListExcludesWhatItFound) {
  const QStringList headers{QStringLiteral("Amount"), QStringLiteral("Amount USD")};
  const QString patterns = QStringLiteral("\"AMOUNT\"");
  QStringList exclude;

  // The last argument asks for a dry run: the index is found as usual, but nothing is added to
  // exclude.
  EXPECT_EQ(TMatchHelper::MatchList(headers, patterns, false, false, QString(), &exclude, QString(), false, true), 1);
  EXPECT_TRUE(exclude.isEmpty());  // a dry run leaves the list alone

  EXPECT_EQ(TMatchHelper::MatchList(headers, patterns, false, false, QString(), &exclude, QString(), false, false), 1);
  // The found text is stored whole and in upper case, with its blank kept, not in the header's own
  // spelling.
  EXPECT_EQ(exclude, QStringList{QStringLiteral("AMOUNT USD")});
  // With the longer header excluded, "Amount" is the best one left. Its index still counts from
  // the full list, so the result is 0. That call excludes it too, which leaves the next one with
  // -1.
  EXPECT_EQ(TMatchHelper::MatchList(headers, patterns, false, false, QString(), &exclude, QString(), false, false), 0);
  EXPECT_EQ(TMatchHelper::MatchList(headers, patterns, false, false, QString(), &exclude, QString(), false, false), -1);
}

}  // namespace
