/*
 * Checks the functions that tidy bank statement text: payee mapping, payee clean-up, check number
 * extraction and the field remap of a parsed transaction. Expected behaviour sits in tables that a
 * test walks row by row; EXPECT lets the loop go on after a failure and SCOPED_TRACE names the
 * row. The last two tests feed very long and random text, where returning at all is the main
 * check. The fixture fixes the clock first, because whether a word reads as a date decides if it
 * is dropped.
 */
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "recognize/DateHelper.h"
#include "recognize/ParserCommons.h"
#include "support/DateTime.h"

namespace {

// The clean-up asks the date recogniser about words, so the year is pinned.
class ParserCommonsTest : public QuillonTest {
 protected:
  // The base set-up runs first, so nothing it does to the clock can override the pinned date. The
  // date helper is reset only after SetNow, so that it starts over with 2017 in force.
  void SetUp() override {
    QuillonTest::SetUp();
    DateTime::SetNow(DateTime::EncodeDate(2017, 6, 15));
    TDateHelper::Reset();
  }
};

QString U(const char* s) { return QString::fromUtf8(s); }

struct MappingCase {
  const char* payee;
  const char* mapping;  // lines separated by "\n"
  const char* result;
};

// A star before the key stretches the replaced part to the start of the payee, a star behind it to
// the end. For POS STARBUCKS #123 the key STARBUCKS* covers "STARBUCKS #123" and leaves "POS " in
// front of the value. A key made of stars alone replaces the whole payee, even an empty one.
const MappingCase kMappingCases[] = {
    {"POS STARBUCKS #123", "STARBUCKS=Starbucks", "POS Starbucks #123"},
    {"POS STARBUCKS #123", "STARBUCKS*=Starbucks", "POS Starbucks"},
    {"POS STARBUCKS #123", "*STARBUCKS=Starbucks", "Starbucks #123"},
    {"POS STARBUCKS #123", "*STARBUCKS*=Starbucks", "Starbucks"},
    {"POS STARBUCKS #123", "*=Starbucks", "Starbucks"},
    {"POS STARBUCKS #123", "**=Starbucks", "Starbucks"},
    {"POS STARBUCKS #123", "WALMART=Walmart", "POS STARBUCKS #123"},
    {"STARBUCKS STORE 123 SEATTLE", "STARBUCKS*=Coffee", "Coffee"},
    {"AMZN MKTP US", "AMZN=Amazon", "Amazon MKTP US"},
    // Keys compare without regard to case and are trimmed; payee text keeps its case.
    {"Pos Starbucks #123", " starbucks* =Coffee", "Pos Coffee"},
    {"Pos Starbucks #123", "STARBUCKS=Coffee", "Pos Coffee #123"},
    // The first line that applies wins; blank keys and lines without "=" are skipped.
    {"POS STARBUCKS #123", "WALMART=W\nPOS=Point\nSTARBUCKS=S", "Point STARBUCKS #123"},
    {"POS STARBUCKS #123", "  =X\nno equals sign\nSTARBUCKS*=S", "POS S"},
    {"AMZN MKTP", "AMZN=A=B", "A=B MKTP"},  // the value is everything after the first "="
    {"AMZN MKTP", "AMZN=", " MKTP"},
    {"", "AMZN=Amazon", ""},
    {"", "*=Unknown", "Unknown"},
    {"AMZN", "", "AMZN"},
};

TEST_F(ParserCommonsTest, ApplyPayeeMappingCases) {
  for (const MappingCase& c : kMappingCases) {
    SCOPED_TRACE(QStringLiteral("%1 | %2").arg(U(c.payee), U(c.mapping)).toStdString());
    // SkipEmptyParts turns an empty mapping text into an empty list, not into a list with one
    // blank line; the last row relies on this to show that no mapping leaves the payee alone.
    const QStringList mapping = U(c.mapping).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(ApplyPayeeMapping(U(c.payee), mapping), U(c.result));
  }
}

struct TextCase {
  const char* text;
  const char* result;
};

// CleanPayeeText may return nothing at all, as for "BILL PAYMENT TO". Lead-in phrases match in
// either case while the rest keeps its spelling, and full dates go from the start as well as from
// the end.
const TextCase kCleanCases[] = {
    {"DIRECT DEBIT PAYMENT TO BRITISH GAS", "BRITISH GAS"},
    {"direct debit payment to British Gas", "British Gas"},
    {"12/31/2017 AMAZON MKTPLACE", "AMAZON MKTPLACE"},
    {"Debit Card Purchase at WALMART #123 12/31/2017", "WALMART  123"},  // the blank that replaced # stays doubled
    {"Card Payment to TESCO^^", "TESCO"},
    {"ACME 2017-12-31", "ACME"},
    {"12/31 AMAZON", "12/31 AMAZON"},  // too short to be taken for a date
    {"AMAZON 12/31", "AMAZON 12/31"},
    {"Online Bill Payment, CITY WATER", "CITY WATER"},
    {"BILL PAYMENT TO", ""},
    {"#", ""},
    {"", ""},
};

TEST_F(ParserCommonsTest, CleanPayeeTextCases) {
  for (const TextCase& c : kCleanCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CleanPayeeText(U(c.text)), U(c.result));
  }
}

// PayeeFromDescription removes more than CleanPayeeText does: the short date 12/31 goes along with
// the marker before it, and so do phone numbers, long digit runs and store numbers. Words behind a
// removed number stay, so "866-579-7172 CA" leaves CA.
const TextCase kPayeeCases[] = {
    {"POS PURCHASE 12/31 STARBUCKS #1234", "STARBUCKS"},
    {"ACH DEBIT NETFLIX.COM 866-579-7172 CA", "NETFLIX.COM CA"},
    {"PAYPAL TRANSFER 123456789", "PAYPAL TRANSFER"},
    // A time with its A/P suffix and the "AT" after it go with the marker.
    {"DEBIT CARD PURCHASE 12/30 10:15P AT WALMART SUPERCENTER #1234", "WALMART SUPERCENTER"},
    // A marker inside a word is followed by letters and stays.
    {"DECATHLON SPORTS", "DECATHLON SPORTS"},
    {"AMAZON - SEATTLE", "AMAZON SEATTLE"},
    {"AT HOME STORE", "HOME STORE"},
    {",ACME", "ACME"},
    {"-ACME", "ACME"},
    // Never empty: what the rules would remove entirely comes back.
    {"PAYMENT", "PAYMENT"},
    {"ACH DEBIT", "ACH DEBIT"},
    {"   ", "   "},
    {"", ""},
};

TEST_F(ParserCommonsTest, PayeeFromDescriptionCases) {
  for (const TextCase& c : kPayeeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PayeeFromDescription(U(c.text)), U(c.result));
  }
}

// The result is the digits as text, or empty when there is no number to trust to the keyword. A
// zero, a number with a star attached (77*) and a keyword that comes only after other words
// (DEPOSIT FOR CHECK 123) give nothing, while a lone T behind the number is accepted.
const TextCase kCheckCases[] = {
    {"CHECK # 1234", "1234"},
    {"CHEQUE NO. 5678", "5678"},
    {"Chk:42", "42"},
    {"CHECK NUMBER 1001", "1001"},
    {"check 000123", "000123"},  // leading zeros are part of the number
    {"CHK 12 T", "12"},
    {"CHECK ABC CHK 55", "55"},  // the next keyword is looked for after the first
    {"DEPOSIT FOR CHECK 123", ""},
    {"CHECK 0", ""},
    {"CHECK ABC", ""},
    {"CHQ 77*", ""},
    {"PAYMENT 1234", ""},
    {"CHECK", ""},
    {"", ""},
};

TEST_F(ParserCommonsTest, ExtractCheckNumberCases) {
  for (const TextCase& c : kCheckCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtractCheckNumber(U(c.text)), U(c.result));
  }
}

const TextCase kCleanCheckCases[] = {
    {" 12*34 ", "1234"}, {"1234 T", "1234"}, {"1234 t", "1234"}, {"^12|3^", "123"}, {"", ""},
};

TEST_F(ParserCommonsTest, CleanCheckNumberCases) {
  for (const TextCase& c : kCleanCheckCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CleanCheckNumber(U(c.text)), U(c.result));
  }
}

struct RemapCase {
  // Each selector names the source for its own field: 0 keeps it, 1 takes the check number, 2 the
  // memo, 3 the payee, 4 the category, and 5 empties it. All sources count as they were before the
  // call, which is why 2 and 3 together swap payee and memo.
  uint8_t payeeAs, memoAs, checkAs, categoryAs;
  const char* payee;
  const char* memo;
  const char* checkNum;
  const char* category;
};

// Starting from payee PAYEE, memo MEMO, check number 101 and category CAT.
const RemapCase kRemapCases[] = {
    {0, 0, 0, 0, "PAYEE", "MEMO", "101", "CAT"},
    {2, 3, 0, 0, "MEMO", "PAYEE", "101", "CAT"},  // swapped, not copied twice
    {1, 5, 3, 2, "101", "", "PAYEE", "MEMO"},
    {4, 4, 4, 1, "CAT", "CAT", "CAT", "101"},
    {6, 255, 9, 0, "PAYEE", "MEMO", "101", "CAT"},  // unknown selectors keep the field
};

TEST_F(ParserCommonsTest, RemapTransactionFieldsCases) {
  for (const RemapCase& c : kRemapCases) {
    // A uint8_t would be streamed as a character, so the selectors are widened to int to be
    // readable in the trace.
    SCOPED_TRACE(testing::Message() << int(c.payeeAs) << "," << int(c.memoAs) << "," << int(c.checkAs) << ","
                                    << int(c.categoryAs));
    TParsedTransaction t;
    t.SetPayee(QStringLiteral("PAYEE"));
    t.SetMemo(QStringLiteral("MEMO"));
    t.SetCheckNum(QStringLiteral("101"));
    t.SetRawCategory(QStringLiteral("CAT"));
    RemapTransactionFields(&t, c.payeeAs, c.memoAs, c.checkAs, c.categoryAs);
    EXPECT_EQ(t.Payee(), U(c.payee));
    EXPECT_EQ(t.Memo(), U(c.memo));
    EXPECT_EQ(t.CheckNum(), U(c.checkNum));
    EXPECT_EQ(t.RawCategory(), U(c.category));
  }
}

TEST_F(ParserCommonsTest, RemapGoesThroughTheSetters) {
  TParsedTransaction t;
  // The members are filled directly, without setters, so the flags checked below can only come
  // from the remap. Category selects itself and is still written through its setter; the memo is
  // merely kept, so HasMemo stays false although FMemo holds text.
  t.FMemo = QStringLiteral("COFFEE");
  t.FRawCategory = QStringLiteral("Food");
  RemapTransactionFields(&t, RemapField::Memo, RemapField::Keep, RemapField::Keep, RemapField::Category);
  EXPECT_EQ(t.Payee(), QStringLiteral("COFFEE"));
  EXPECT_EQ(t.MappedPayee(), QStringLiteral("COFFEE"));
  EXPECT_EQ(t.RawJustCategory(), QStringLiteral("Food"));
  EXPECT_TRUE(t.HasCategory());
  EXPECT_FALSE(t.HasMemo());
  EXPECT_TRUE(t.isTouched());

  // A null transaction must be ignored; getting past this call is the check.
  RemapTransactionFields(nullptr, 1, 2, 3, 4);
}

// Hostile and long text: every service answers without a crash or a hang.
TEST_F(ParserCommonsTest, SurvivesHostileText) {
  const QStringList hostile{
      QString(100000, u'1'),
      QStringLiteral("POS PURCHASE ").repeated(5000),
      QStringLiteral("1 - ").repeated(20000),
      QStringLiteral("CHECK ").repeated(20000),
      QStringLiteral("A ").repeated(50000) + QStringLiteral("12/31/2017"),
      QStringLiteral("**=="),
      QString(QChar(0)),
      QStringLiteral("\xD800 CHECK 1"),
  };
  const QStringList mapping{QStringLiteral("*=X"), QStringLiteral("A*=B"), QStringLiteral("=")};
  for (const QString& s : hostile) {
    SCOPED_TRACE(s.left(30).toStdString());
    ApplyPayeeMapping(s, mapping);
    // The text becomes its own key, so for entries without "=" a very long key is compared with an
    // equally long payee.
    ApplyPayeeMapping(s, QStringList{s + u'='});
    CleanPayeeText(s);
    EXPECT_FALSE(PayeeFromDescription(s).isEmpty());
    ExtractCheckNumber(s);
    CleanCheckNumber(s);
  }
}

TEST_F(ParserCommonsTest, SurvivesRandomText) {
  const QString alphabet = QStringLiteral("0123456789/-.,:#^*| APTapt ATCHECKNOPOSREF=\u00DF\u00E9");
  // A fixed seed gives the same 3000 strings on each run, so a failure can be repeated.
  QRandomGenerator random(1234);
  for (int i = 0; i < 3000; ++i) {
    QString s;
    const int length = int(random.bounded(30));
    for (int k = 0; k < length; ++k) s += alphabet.at(int(random.bounded(int(alphabet.size()))));
    const QString payee = PayeeFromDescription(s);
    // Lengths run from 0 to 29, and an empty string may come back empty.
    if (!s.isEmpty()) {
      EXPECT_FALSE(payee.isEmpty()) << s.toStdString();
    }
    CleanPayeeText(s);
    ExtractCheckNumber(s);
    // The keys are cut from the text itself, so that they often match; the second one also has an
    // empty value.
    ApplyPayeeMapping(s, QStringList{s.left(3) + QStringLiteral("*=x"), QStringLiteral("*") + s.right(2) + u'='});
  }
}

}  // namespace
