/*
 * Checks the text that TOFXWriter produces: settings, elements and dates, the sign-on header,
 * statement blocks, transaction records, ASCII clean-up and edits to existing documents. The
 * writer is driven through static calls, so its settings, reference counter and target lists are
 * shared state, as are the clock, UTC offset, locale and parsed accounts. A typical test builds an
 * account with transactions, lets the writer append lines to a QStringList, then compares the
 * whole list or a single value. Table-driven tests reset the settings between rows where one row
 * could otherwise affect the next.
 */
#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "readers/OFXParser.h"
#include "support/Codecs.h"
#include "support/DateTime.h"
#include "support/Formats.h"
#include "support/LocaleInfo.h"
#include "writers/OFXWriter.h"

namespace {

// The pinned clock: 15 March 2024 10:20:30.456, five hours behind UTC.
const QString kNow = QStringLiteral("20240315102030.000[-5]");
// Midnight under the -300 minute offset that SetUp pins: the day, the time, a fixed .000 and the
// zone in whole hours, -300 / 60 = -5. These constants fit only the regular target at that offset;
// Domínio Contábil, for instance, writes the same day as 20240105000000[-5].
const QString kJan5 = QStringLiteral("20240105000000.000[-5]");
const QString kJan20 = QStringLiteral("20240120000000.000[-5]");

// Runs to the end of the longer list, so a missing or surplus line is reported as well as a
// differing one. Where one list has run out, the words (missing) or (none) take its place, which
// also keeps the index in range: with 3 actual and 5 expected lines, rounds 4 and 5 compare
// (missing) with the expected text. EXPECT lets the loop go on after a mismatch, and the trace
// counts lines from 1.
void ExpectLines(const QStringList& actual, const QStringList& expected) {
  for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(i < actual.size() ? actual[i] : QStringLiteral("(missing)"),
              i < expected.size() ? expected[i] : QStringLiteral("(none)"));
  }
}

// Picks a target by name because the writer takes only its place in the list; PeachTree becomes 7.
// Filling the list is also needed for the writer itself, which applies no special target's rules
// before that has happened. A failed ASSERT leaves only this helper, so after an unknown name the
// calling test carries on with the target it had.
void SelectOFXTarget(const QString& name) {
  QStringList list;
  TOFXWriter::FillOFXVersions(list);
  ASSERT_TRUE(list.contains(name));
  TOFXWriter::SetOFXVersion(static_cast<int>(list.indexOf(name)));
}

// The QFX list has its own places and its own setter. YNAB is at 4 here but at 2 in the OFX list,
// so an index taken from one list must not be handed to the other list's setter.
void SelectQFXTarget(const QString& name) {
  QStringList list;
  TOFXWriter::FillQFXVersions(list);
  ASSERT_TRUE(list.contains(name));
  TOFXWriter::SetQFXVersion(static_cast<int>(list.indexOf(name)));
}

class OFXWriterTest : public QuillonTest {
 protected:
  // The base class goes first, so the clock and offset given here are the ones in force when a
  // test body starts. The 456 milliseconds do not show in regular dates, which end in .000, but
  // they do show in generated references, which begin R20240315102030456.
  void SetUp() override {
    QuillonTest::SetUp();
    DateTime::SetNow(DateTime::EncodeDateTime(2024, 3, 15, 10, 20, 30, 456));
    DateTime::SetUtcOffsetMinutes(-300);
  }

  // An account owned by the process-wide list, freed between tests.
  static TParsedAccount* MakeAccount(uint8_t kind, const QString& number = QStringLiteral("1234-5678")) {
    // The default number carries a hyphen that the writer drops, so statements show it as
    // 12345678. With these values a plain bank statement has CURDEF USD and BALAMT 250.75, and a
    // test needs to change only what it examines.
    auto* A = new TParsedAccount(QStringLiteral("statement.ofx"));
    A->SetAccountType(kind);
    A->SetAccountID(number);
    A->SetCurrency(QStringLiteral("USD"));
    A->SetBalance(250.75);
    return A;
  }

  // Tying the transaction to A makes its date count for A's statement, where DTSTART, DTEND and
  // DTASOF come from the account's transactions even if they are not passed to AddTransaction. A
  // may be null, as in TransactionRecords, and then the caller has to own the result. No reference
  // is set, so writing the record as it stands makes the writer generate one and step its counter.
  static TParsedTransaction* MakeTransaction(TParsedAccount* A, TDateTime date, double amount) {
    auto* T = new TParsedTransaction(A);
    T->SetDate(date);
    T->SetAmount(amount);
    return T;
  }

  // The lines of one account's statement with no transactions in it.
  static QStringList Statement(const TParsedAccount* A) {
    // The calls nest: the two account calls sit inside the two type calls, and a record would go
    // between the account header and the account footer, as in BankStatementBlock. Swapping the
    // footers would close the outer block before the inner one.
    QStringList lines;
    TOFXWriter::AddAccountTypeHeader(lines, A);
    TOFXWriter::AddAccountHeader(lines, A);
    TOFXWriter::AddAccountFooter(lines, A);
    TOFXWriter::AddAccountTypeFooter(lines, A);
    return lines;
  }

  // The value of the first line starting with tag, or "(none)".
  static QString ValueOf(const QStringList& lines, const QString& tag) {
    // Matches at the start of the line and by exact case, so the tag has to be given with both
    // brackets. What follows it is returned untouched, including a closing tag if those are being
    // written. Later lines with the same tag are ignored, which suits output that holds one
    // statement or one record.
    for (const QString& line : lines) {
      if (line.startsWith(tag)) return line.mid(tag.size());
    }
    return QStringLiteral("(none)");
  }
};

// ---------------------------------------------------------------------------
// Settings

TEST_F(OFXWriterTest, StartValuesAndResetRestoreEverything) {
  const TOFXWriterSettings& s = TOFXWriter::Settings();
  EXPECT_EQ(s.Encoding, "Western");
  EXPECT_EQ(TOFXWriter::GetDefaultAccountID(), "10000001");
  EXPECT_EQ(TOFXWriter::GetDefaultBankID(), "122000661");
  EXPECT_EQ(TOFXWriter::GetDefaultCurrency(), "USD");
  EXPECT_EQ(TOFXWriter::GetDefaultAccountType(), "CHECKING");
  EXPECT_EQ(s.LimitMemo, 155);
  EXPECT_TRUE(s.NonNumericChecks);
  EXPECT_TRUE(s.PayeeMemoDuplicate);
  EXPECT_TRUE(s.SplitTransactionsSeparate);
  EXPECT_FALSE(s.BalanceSet);
  EXPECT_EQ(s.ReferenceCounter, 0u);

  QStringList list;
  TOFXWriter::FillOFXVersions(list);
  TOFXWriter::SetOFXVersion(7);
  TOFXWriter::SetEncoding(QStringLiteral("Hebrew"));
  TOFXWriter::SetDefaultAccountID(QStringLiteral("42"));
  TOFXWriter::SetForceCurrency(true, QStringLiteral("CAD"));
  TOFXWriter::SetBalance(10);
  TOFXWriter::SetCloseAllTags(true);
  TOFXWriter::SetLimitMemo(false, 20);
  TOFXWriter::MakeSplitTransactionsSeparate(false);
  TOFXWriter::SetDefaultInvestmentINTUBID(QStringLiteral("3000"));
  QStringList lines;
  // This transaction has no reference, so the writer makes one up and steps its counter to 1. That
  // part of the state is not reached by the setter calls above, yet the reset has to restore it as
  // well.
  TOFXWriter::AddTransaction(lines, MakeTransaction(MakeAccount(AccountKind::Bank), 0, -1));
  // If the calls above had left the settings at their start values, equality after the reset would
  // prove nothing. ASSERT ends the test here in that case.
  ASSERT_NE(TOFXWriter::Settings(), TOFXWriterSettings());

  TOFXWriter::ResetSettings();
  EXPECT_EQ(TOFXWriter::Settings(), TOFXWriterSettings());
  // The run-wide counter starts again too.
  lines.clear();
  TOFXWriter::AddTransaction(lines, MakeTransaction(MakeAccount(AccountKind::Bank), 0, -1));
  // R, then the pinned clock down to the millisecond, 20240315102030456, then the counter. The
  // final 1 shows that counting started over; without the reset this second generated reference
  // would end in 2.
  EXPECT_EQ(ValueOf(lines, "<FITID>"), "R202403151020304561");
}

TEST_F(OFXWriterTest, SettersTrimAndFallBack) {
  struct Case {
    const char* label;
    std::function<void()> set;
    std::function<QString()> get;
    const char* expected;
  };
  // Identifiers are trimmed, and a blank one brings back the built-in value, so two blanks give
  // 10000001. Currency and account type are stored exactly as given, blanks and case included.
  // SetForceCurrency stores its currency even when the flag is false; the flag matters later, when
  // StatementCurrency shows whether the account's own currency is overruled.
  const Case cases[] = {
      {"account id trimmed", [] { TOFXWriter::SetDefaultAccountID(" 42 "); }, TOFXWriter::GetDefaultAccountID, "42"},
      {"blank account id", [] { TOFXWriter::SetDefaultAccountID("  "); }, TOFXWriter::GetDefaultAccountID, "10000001"},
      {"bank id trimmed", [] { TOFXWriter::SetDefaultBankID(" 0711 "); }, TOFXWriter::GetDefaultBankID, "0711"},
      {"empty bank id", [] { TOFXWriter::SetDefaultBankID(""); }, TOFXWriter::GetDefaultBankID, "122000661"},
      {"currency unchanged", [] { TOFXWriter::SetDefaultCurrency(" eur"); }, TOFXWriter::GetDefaultCurrency, " eur"},
      {"forcing replaces the currency", [] { TOFXWriter::SetForceCurrency(false, "GBP"); },
       TOFXWriter::GetDefaultCurrency, "GBP"},
      {"account type unchanged", [] { TOFXWriter::SetDefaultAccountType("savings "); },
       TOFXWriter::GetDefaultAccountType, "savings "},
      {"branch trimmed", [] { TOFXWriter::SetBranchID(" 007 "); }, [] { return TOFXWriter::Settings().BranchID; },
       "007"},
      {"banking INTU.BID", [] { TOFXWriter::SetDefaultBankingINTUBID("3000"); },
       TOFXWriter::GetDefaultBankingINTUBID, "3000"},
      {"card INTU.BID", [] { TOFXWriter::SetDefaultCreditCardINTUBID("2"); },
       TOFXWriter::GetDefaultCreditCardINTUBID, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row begins from the start values, so a fallback row cannot pass or fail because of what
    // an earlier row stored.
    TOFXWriter::ResetSettings();
    c.set();
    EXPECT_EQ(c.get(), QString::fromUtf8(c.expected));
  }
}

TEST_F(OFXWriterTest, ChoiceListsAreFilledInOrder) {
  // The leftover entry shows that filling replaces the contents of the list and does not append to
  // them. The order matters as much as the names: SetOFXVersion and SetQFXVersion take a place in
  // these lists, so a name inserted in the middle would shift the number of each target after it.
  QStringList list{QStringLiteral("left over")};
  TOFXWriter::FillOFXVersions(list);
  EXPECT_EQ(list, QStringList({"Regular OFX", "QB Online", "YNAB", "iBank", "Ariett", "MS Money 99",
                               "GoDaddy Outright", "PeachTree", "Domínio Contábil", "Xero", "Simply Accounting"}));
  TOFXWriter::FillQFXVersions(list);
  EXPECT_EQ(list, QStringList({"Quicken 2018", "Quicken 2017", "Quicken 2016", "Quicken 2015", "YNAB",
                               "As regular QFX"}));
  TOFXWriter::FillOFXEncoding(list);
  EXPECT_EQ(list, QStringList({"Western", "UTF8", "Polish", "Hebrew", "Japanese"}));
}

TEST_F(OFXWriterTest, TargetRulesNeedTheListToBeFilled) {
  // PeachTree's place in the list is 7; before the list is filled no target
  // but the regular one has a place.
  TOFXWriter::SetOFXVersion(7);
  EXPECT_EQ(TOFXWriter::OFXDateToStr(DateTime::EncodeDate(2017, 12, 8)), "20171208000000.000[-5]");
  QStringList list;
  TOFXWriter::FillOFXVersions(list);
  // The choice of 7 was stored earlier; filling the list is enough to give it its meaning, with no
  // second SetOFXVersion call. The same date now takes PeachTree's form, the bare day without time
  // or zone.
  EXPECT_EQ(TOFXWriter::OFXDateToStr(DateTime::EncodeDate(2017, 12, 8)), "20171208");
  // The QFX choice starts on no target at all, even once its list is filled,
  // so its YNAB (at place 4) does not lengthen names.
  TOFXWriter::FillQFXVersions(list);
  // Back to the regular OFX target, so that only the QFX choice could lift the limit on names. The
  // 40-character payee comes out as 32, which shows that neither choice stands on a YNAB entry.
  TOFXWriter::SetOFXVersion(0);
  TParsedTransaction* T = MakeTransaction(MakeAccount(AccountKind::Bank), DateTime::EncodeDate(2024, 1, 5), -1);
  T->SetPayee(QString(40, u'x'));
  QStringList lines;
  TOFXWriter::AddTransaction(lines, T);
  EXPECT_EQ(ValueOf(lines, "<NAME>"), QString(32, u'x'));
}

// ---------------------------------------------------------------------------
// Elements and dates

TEST_F(OFXWriterTest, ElementLines) {
  struct Case {
    const char* value;
    bool close;
    bool closeAll;
    const char* expected;  // nullptr: no line
  };
  // A closing tag appears when either the call or the setting asks for it. The value is trimmed
  // first, and one with nothing left, such as blank, tab, blank, adds no line even with both flags
  // on.
  const Case cases[] = {
      {"0", false, false, "<CODE>0"},
      {"  0 \t", false, false, "<CODE>0"},
      {"0", true, false, "<CODE>0</CODE>"},
      {"0", false, true, "<CODE>0</CODE>"},
      {"", false, false, nullptr},
      {" \t ", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.close ? " close" : "") + (c.closeAll ? " close-all" : ""));
    TOFXWriter::SetCloseAllTags(c.closeAll);
    QStringList lines;
    TOFXWriter::AddOFXTag(lines, QStringLiteral("<CODE>"), QString::fromUtf8(c.value), c.close);
    EXPECT_EQ(lines, c.expected ? QStringList{QString::fromUtf8(c.expected)} : QStringList{});
  }
}

TEST_F(OFXWriterTest, TransactionItemsLoseAngleBrackets) {
  QStringList lines;
  // Only the brackets go; what they enclosed stays, so <b>ACME</b> becomes bACME/b, and the outer
  // blanks are trimmed. The second text consists of brackets alone, is empty once they are gone
  // and adds no line, which is why a single entry is expected.
  TOFXWriter::TransactionItemToOFX(lines, QStringLiteral("<NAME>"), QStringLiteral(" <b>ACME</b> "));
  TOFXWriter::TransactionItemToOFX(lines, QStringLiteral("<MEMO>"), QStringLiteral("<>"));
  EXPECT_EQ(lines, QStringList{"<NAME>bACME/b"});
}

// Brackets are looked for several characters at a time, so each is tried
// at every place of a text among characters that differ from it by a bit.
TEST_F(OFXWriterTest, AngleBracketsAreFoundAtEveryPlace) {
  // Neighbours that a search over several characters at once could mistake for a bracket. = is
  // 0x3D, one bit away from < at 0x3C, and ? is 0x3F, one bit away from > at 0x3E; | and ~ differ
  // from the two brackets only in bit 0x40. U+013C and U+013E hold a bracket's code in the low
  // byte, U+3C00 holds one in the high byte and U+3E3E in both.
  const QString lookAlikes = QString::fromUtf16(u"=?:;|~\u013C\u013E\u3C00\u3E3E=");
  for (const QChar bracket : {QChar(u'<'), QChar(u'>')}) {
    // Lengths 1 to 11 give 1 + 2 + ... + 11 = 66 pairs of length and place for each bracket, 132
    // texts in all. The bracket thus falls at the start, in the middle and at the end, in texts
    // both shorter and longer than eight characters.
    for (qsizetype length = 1; length <= 11; ++length) {
      for (qsizetype at = 0; at < length; ++at) {
        QString value;
        for (qsizetype k = 0; k < length; ++k) value += k == at ? bracket : lookAlikes.at(k % lookAlikes.size());
        SCOPED_TRACE(value.toStdString());
        QStringList lines;
        TOFXWriter::TransactionItemToOFX(lines, QStringLiteral("<NAME>"), value);
        QString expected = value;
        expected.remove(at, 1);
        // At length 1 nothing is left once the bracket is gone, so no line is expected. In longer
        // texts the look-alikes must survive in their order, with just the one character missing.
        EXPECT_EQ(lines, expected.trimmed().isEmpty() ? QStringList{} : QStringList{"<NAME>" + expected.trimmed()});
      }
    }
  }
  // Without a bracket the value stays whole.
  for (qsizetype length = 1; length <= 11; ++length) {
    // The same kinds of look-alikes in another order and with no real bracket among them, so a
    // lost character here would mean a false match.
    const QString value = QString::fromUtf16(u"=?\u013C\u3C00\u3E3E;?=\u013E~|").left(length);
    QStringList lines;
    TOFXWriter::TransactionItemToOFX(lines, QStringLiteral("<MEMO>"), value);
    EXPECT_EQ(lines, QStringList{"<MEMO>" + value});
  }
}

TEST_F(OFXWriterTest, DateTexts) {
  const TDateTime dec8 = DateTime::EncodeDate(2017, 12, 8);
  // Carries 870 milliseconds to tell two behaviours apart: the regular form writes a fixed .000,
  // while a custom format with zzz shows .870.
  const TDateTime afternoon = DateTime::EncodeDateTime(2017, 12, 8, 13, 5, 9, 870);
  struct Case {
    const char* label;
    const char* target;  // nullptr: the regular target
    int offsetMinutes;
    // Under the regular target 0 means no date and becomes the current time, but PeachTree and MS
    // Money 99 write it as day 0, 30 December 1899. NaN and values outside the range of years
    // become the current time. In that case the format passed in is dropped too, so YYYY with 1e9
    // still gives the full default text, and PeachTree writes the current day as 20240315.
    TDateTime date;
    const char* format;
    const char* expected;
  };
  // The zone is the offset in whole hours, cut toward zero: 330 minutes give 5 and -570 give -9.
  // It stops at 12, so 840 minutes, or 14 hours, give 12. The zone is also added after a custom
  // format, as in [1] for 60 minutes. A target's own form beats the format argument, so PeachTree
  // ignores HHNN, and PeachTree and MS Money 99 write no zone.
  const Case cases[] = {
      {"regular", nullptr, -300, dec8, "", "20171208000000.000[-5]"},
      {"time of day, milliseconds not written", nullptr, -300, afternoon, "", "20171208130509.000[-5]"},
      {"PeachTree", "PeachTree", -300, afternoon, "", "20171208"},
      {"MS Money", "MS Money 99", -300, afternoon, "", "20171208130509"},
      {"Dominio", "Domínio Contábil", -300, dec8, "", "20171208000000[-5]"},
      {"the target wins over the format", "PeachTree", -300, afternoon, "HHNN", "20171208"},
      {"custom format", nullptr, 60, afternoon, "dd\"/\"mm\"/\"yyyy hh:nn:ss.zzz", "08/12/2017 13:05:09.870[1]"},
      {"short form", nullptr, 0, afternoon, "YYYYMMDD", "20171208[0]"},
      {"half hours dropped east", nullptr, 330, dec8, "", "20171208000000.000[5]"},
      {"half hours dropped west", nullptr, -570, dec8, "", "20171208000000.000[-9]"},
      {"capped at twelve", nullptr, 840, dec8, "", "20171208000000.000[12]"},
      {"twelve west stays", nullptr, -720, dec8, "", "20171208000000.000[-12]"},
      {"no date: now", nullptr, -300, 0, "", "20240315102030.000[-5]"},
      {"no date under PeachTree stays day 0", "PeachTree", -300, 0, "", "18991230"},
      {"no date under MS Money stays day 0", "MS Money 99", -300, 0, "", "18991230000000"},
      {"not a number: now", nullptr, -300, std::numeric_limits<double>::quiet_NaN(), "", "20240315102030.000[-5]"},
      {"past year 9999: now, default format", nullptr, -300, 1e9, "YYYY", "20240315102030.000[-5]"},
      {"unformattable under PeachTree", "PeachTree", -300, -1e9, "", "20240315"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TOFXWriter::ResetSettings();
    if (c.target) SelectOFXTarget(QString::fromUtf8(c.target));
    DateTime::SetUtcOffsetMinutes(c.offsetMinutes);
    EXPECT_EQ(TOFXWriter::OFXDateToStr(c.date, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected));
  }
  // The loop ends with PeachTree selected, which would fix the form of the date. Back on the
  // regular target, the short form gives the day and the zone without a time.
  TOFXWriter::ResetSettings();
  DateTime::SetUtcOffsetMinutes(-300);
  EXPECT_EQ(TOFXWriter::OFXDateToStrShort(dec8), "20171208[-5]");
}

// A record writes its date and amount as bytes of its own making; they are
// the texts the date and amount routines give, for every target, zone and
// value, the awkward ones included.
TEST_F(OFXWriterTest, RecordDatesAndAmountsAreTheTextsOfTheRoutines) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Next to plain days stand values at the edges: NaN, numbers far too large for a date, the last
  // moment of a day, both ends of the range of years and one day beyond each. Rounding must not
  // carry a time into the next day on one path and leave it on the other.
  const TDateTime dates[] = {
      0,
      nan,
      1e9,
      -1e9,
      DateTime::EncodeDate(2017, 12, 8),
      DateTime::EncodeDateTime(2017, 12, 8, 13, 5, 9, 870),
      DateTime::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
      DateTime::EncodeDate(2024, 2, 29) + 0.9999999999,  // rounds up to the last millisecond of the day
      DateTime::EncodeDate(2024, 3, 1) - 1e-12,
      DateTime::EncodeDate(1, 1, 1),
      DateTime::EncodeDate(9999, 12, 31) + 0.5,
      DateTime::EncodeDate(1, 1, 1) - 1,  // the year 0
      -700.25,  // a day before 1900 with a time, counted back from day 0
      -0.75,
      2958466.0,  // past 9999
  };
  // Many of these lie on or near half a cent, where the binary value and its decimal text can fall
  // on different sides. Others lie on both sides of 1e8, are zero or round to it with either sign,
  // or have no finite value.
  const double amounts[] = {0,     -0.0,      0.004,     -0.004,      0.005,        -0.005,  0.015, 1.005,
                            2.675, -2.675,    123456.78, -99999999.995, 99999999.994, 1e8 + 0.125, 1e12, -1e12,
                            1e-9,  -1e-300,   nan,       inf,         -inf,         0.3 - 0.1};
  for (const char* target : {"", "PeachTree", "MS Money 99", "Domínio Contábil", "Xero"}) {
    for (const int offset : {-300, 0, 330, 840, -720}) {
      SCOPED_TRACE(std::string(target) + " " + std::to_string(offset));
      TOFXWriter::ResetSettings();
      if (*target) SelectOFXTarget(QString::fromUtf8(target));
      DateTime::SetUtcOffsetMinutes(offset);
      TParsedAccount* A = MakeAccount(AccountKind::Bank);
      // Goes on until the longer list is used up, 22 amounts against 15 dates, and the modulo
      // wraps the shorter one: at k = 15 the first date comes round again and meets the sixteenth
      // amount, -1e12. With 5 targets and 5 offsets that makes 550 records.
      for (size_t k = 0; k < std::size(dates) || k < std::size(amounts); ++k) {
        const TDateTime date = dates[k % std::size(dates)];
        const double amount = amounts[k % std::size(amounts)];
        SCOPED_TRACE(k);
        TParsedTransaction* T = MakeTransaction(A, date, amount);
        // A reference of its own keeps the writer from generating one, and a payee gives the
        // record a name, so only the date and the amount differ from round to round.
        T->SetReference(QStringLiteral("R1"));
        T->SetPayee(QStringLiteral("SHOP"));
        T->SetMappedPayee(QStringLiteral("SHOP"));
        QStringList lines;
        TOFXWriter::AddTransaction(lines, T);
        QString text;
        // What is tested here is agreement: the expected amount comes from the shared formatter
        // with two decimals and a dot, and the expected date from OFXDateToStr. Literal texts are
        // pinned elsewhere, dates in DateTexts and amounts in LedgerBalance and
        // TransactionRecords.
        Formats::AppendFixed(text, amount, 2, u'.');
        EXPECT_EQ(ValueOf(lines, QStringLiteral("<DTPOSTED>")), TOFXWriter::OFXDateToStr(date));
        EXPECT_EQ(ValueOf(lines, QStringLiteral("<TRNAMT>")), text);
      }
    }
  }
  DateTime::SetUtcOffsetMinutes(-300);
}

// ---------------------------------------------------------------------------
// Header

TEST_F(OFXWriterTest, HeaderAndSignOn) {
  // Pins the order of the whole opening: nine key lines, an empty line that sets them off from the
  // markup, then <OFX> and the sign-on block. <OFX> is opened by this call but not closed by it.
  // DTSERVER carries the pinned clock, and the blanks around 3000 are trimmed.
  QStringList lines;
  TOFXParser::AddOFXHeader(lines, QStringLiteral(" 3000 "));  // reached through the whole class too
  ExpectLines(lines, {"OFXHEADER:100", "DATA:OFXSGML", "VERSION:102", "SECURITY:NONE", "ENCODING:USASCII",
                      "CHARSET:1252", "COMPRESSION:NONE", "OLDFILEUID:NONE", "NEWFILEUID:NONE", "", "<OFX>",
                      "<SIGNONMSGSRSV1>", "<SONRS>", "<STATUS>", "<CODE>0", "<SEVERITY>INFO", "<MESSAGE>OK",
                      "</STATUS>", "<DTSERVER>" + kNow, "<LANGUAGE>ENG", "<INTU.BID>3000", "</SONRS>",
                      "</SIGNONMSGSRSV1>"});
}

TEST_F(OFXWriterTest, HeaderEncodingLines) {
  struct Case {
    const char* encoding;
    const char* encodingLine;
    const char* charsetLine;
  };
  // Unicode and UTF8 change both lines, while Japanese and Hebrew change only the charset. Polish
  // and the lower-case unicode get the same USASCII and 1252 pair as Western, so a misspelt name
  // does not stop the output but quietly changes what it declares.
  const Case cases[] = {
      {"Western", "ENCODING:USASCII", "CHARSET:1252"},   {"Unicode", "ENCODING:UTF-8", "CHARSET:CSUNICODE"},
      {"UTF8", "ENCODING:UTF-8", "CHARSET:CSUNICODE"},   {"Japanese", "ENCODING:USASCII", "CHARSET:932"},
      {"Hebrew", "ENCODING:USASCII", "CHARSET:1255"},    {"Polish", "ENCODING:USASCII", "CHARSET:1252"},
      {"unicode", "ENCODING:USASCII", "CHARSET:1252"},  // names are compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    TOFXWriter::SetEncoding(QString::fromUtf8(c.encoding));
    QStringList lines;
    TOFXWriter::AddOFXHeader(lines, QStringLiteral("3000"));
    // Stops the test before the indexing below could run past the end. ENCODING and CHARSET are
    // the fifth and sixth lines of the header.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[4], c.encodingLine);
    EXPECT_EQ(lines[5], c.charsetLine);
  }
}

TEST_F(OFXWriterTest, SignOnVariants) {
  struct Case {
    const char* label;
    std::function<void()> set;
    const char* intuBid;
    QStringList signOn;  // the lines from <SONRS> on
  };
  // A blank INTU.BID is an empty element and so leaves no line. Domínio Contábil drops MESSAGE,
  // declares the language POR and writes DTSERVER in its own date form, without .000. With
  // close-all on, lines that carry a value get a closing tag, while lines that only open or close
  // a block, such as <STATUS>, stay as they are.
  const Case cases[] = {
      {"blank INTU.BID left out", nullptr, "  ",
       {"<SONRS>", "<STATUS>", "<CODE>0", "<SEVERITY>INFO", "<MESSAGE>OK", "</STATUS>", "<DTSERVER>" + kNow,
        "<LANGUAGE>ENG", "</SONRS>", "</SIGNONMSGSRSV1>"}},
      {"Dominio: no message, Portuguese", [] { SelectOFXTarget(QStringLiteral("Domínio Contábil")); }, "3000",
       {"<SONRS>", "<STATUS>", "<CODE>0", "<SEVERITY>INFO", "</STATUS>", "<DTSERVER>20240315102030[-5]",
        "<LANGUAGE>POR", "<INTU.BID>3000", "</SONRS>", "</SIGNONMSGSRSV1>"}},
      {"close all tags closes elements only", [] { TOFXWriter::SetCloseAllTags(true); }, "3000",
       {"<SONRS>", "<STATUS>", "<CODE>0</CODE>", "<SEVERITY>INFO</SEVERITY>", "<MESSAGE>OK</MESSAGE>",
        "</STATUS>", "<DTSERVER>" + kNow + "</DTSERVER>", "<LANGUAGE>ENG</LANGUAGE>",
        "<INTU.BID>3000</INTU.BID>", "</SONRS>", "</SIGNONMSGSRSV1>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TOFXWriter::ResetSettings();
    // A row given nullptr holds an empty std::function, and calling one throws, so it has to be
    // tested first.
    if (c.set) c.set();
    QStringList lines;
    TOFXWriter::AddOFXHeader(lines, QString::fromUtf8(c.intuBid));
    // The key lines before the sign-on block are cut off here because the two preceding tests
    // cover them.
    ExpectLines(lines.mid(lines.indexOf("<SONRS>")), c.signOn);
  }
}

// ---------------------------------------------------------------------------
// Statement blocks

TEST_F(OFXWriterTest, BankStatementBlock) {
  TParsedAccount* A = MakeAccount(AccountKind::Bank);
  TParsedTransaction* T = MakeTransaction(A, DateTime::EncodeDate(2024, 1, 20), -45.5);
  // Made second but dated earlier, so DTSTART must come from comparing dates and not from the
  // order of creation. It is not written as a record, yet it moves DTSTART to 5 January, while
  // DTEND and DTASOF follow the later date, 20 January.
  MakeTransaction(A, DateTime::EncodeDate(2024, 1, 5), 100);
  T->SetPayee(QStringLiteral("ACME"));
  T->SetMemo(QStringLiteral("Card purchase"));
  T->SetReference(QStringLiteral("2024012001"));

  QStringList lines;
  TOFXWriter::AddAccountTypeHeader(lines, A);
  TOFXWriter::AddAccountHeader(lines, A);
  TOFXWriter::AddTransaction(lines, T);  // only one of the two is written
  TOFXWriter::AddAccountFooter(lines, A);
  TOFXWriter::AddAccountTypeFooter(lines, A);
  ExpectLines(lines, {"<BANKMSGSRSV1>",
                      "<STMTTRNRS>",
                      "<TRNUID>0",
                      "<STATUS>",
                      "<CODE>0",
                      "<SEVERITY>INFO",
                      "<MESSAGE>OK",
                      "</STATUS>",
                      "<STMTRS>",
                      "<CURDEF>USD",
                      "<BANKACCTFROM>",
                      "<BANKID>122000661",
                      "<ACCTID>12345678",
                      "<ACCTTYPE>CHECKING",
                      "</BANKACCTFROM>",
                      "<BANKTRANLIST>",
                      "<DTSTART>" + kJan5,  // the range of every transaction of the account
                      "<DTEND>" + kJan20,
                      "<STMTTRN>",
                      "<TRNTYPE>DEBIT",
                      "<DTPOSTED>" + kJan20,
                      "<TRNAMT>-45.50",
                      "<FITID>2024012001",
                      "<NAME>ACME",
                      "<MEMO>Card purchase",
                      "</STMTTRN>",
                      "</BANKTRANLIST>",
                      "<LEDGERBAL>",
                      "<BALAMT>250.75",
                      "<DTASOF>" + kJan20,
                      "</LEDGERBAL>",
                      "</STMTRS>",
                      "</STMTTRNRS>",
                      "</BANKMSGSRSV1>"});
}

TEST_F(OFXWriterTest, CreditCardStatementBlock) {
  TParsedAccount* A = MakeAccount(AccountKind::CreditCard, QStringLiteral("4111 1111 1111 1111"));
  // A bank id that is to be kept and a branch would both show in a bank block. Their absence below
  // shows that a card block identifies the account by ACCTID alone, with no BANKID, BRANCHID or
  // ACCTTYPE. The one transaction supplies DTSTART, DTEND and DTASOF alike.
  A->SetBankID(QStringLiteral("987654321"));
  TOFXWriter::SetKeepAsInSource(true);
  TOFXWriter::SetBranchID(QStringLiteral("12"));
  MakeTransaction(A, DateTime::EncodeDate(2024, 1, 5), -10);
  ExpectLines(Statement(A), {"<CREDITCARDMSGSRSV1>", "<CCSTMTTRNRS>", "<TRNUID>0", "<STATUS>", "<CODE>0",
                             "<SEVERITY>INFO", "<MESSAGE>OK", "</STATUS>", "<CCSTMTRS>", "<CURDEF>USD",
                             "<CCACCTFROM>", "<ACCTID>4111111111111111", "</CCACCTFROM>", "<BANKTRANLIST>",
                             "<DTSTART>" + kJan5, "<DTEND>" + kJan5, "</BANKTRANLIST>", "<LEDGERBAL>",
                             "<BALAMT>250.75", "<DTASOF>" + kJan5, "</LEDGERBAL>", "</CCSTMTRS>", "</CCSTMTTRNRS>",
                             "</CREDITCARDMSGSRSV1>"});
}

TEST_F(OFXWriterTest, InvestmentStatementBlockAndSecurities) {
  TParsedAccount* A = MakeAccount(AccountKind::Investment, QStringLiteral("X-77"));
  MakeTransaction(A, DateTime::EncodeDate(2024, 1, 20), -10);
  // More than the tag names differ from a bank block: DTASOF comes before CURDEF, a BROKERID
  // stands where the bank id would be, and there is no ACCTTYPE and no LEDGERBAL. The number X-77
  // keeps its digits and is padded to 000077.
  QStringList lines = Statement(A);
  // With no securities the two enclosing blocks are still written, one inside the other with
  // nothing between them.
  TOFXWriter::OFXSecurities(lines, {});
  ExpectLines(lines, {"<INVSTMTMSGSRSV1>", "<INVSTMTTRNRS>", "<TRNUID>0", "<STATUS>", "<CODE>0", "<SEVERITY>INFO",
                      "<MESSAGE>OK", "</STATUS>", "<INVSTMTRS>", "<DTASOF>" + kJan20, "<CURDEF>USD",
                      "<INVACCTFROM>", "<BROKERID>1", "<ACCTID>000077", "</INVACCTFROM>", "<INVTRANLIST>",
                      "<DTSTART>" + kJan20, "<DTEND>" + kJan20, "</INVTRANLIST>", "</INVSTMTRS>",
                      "</INVSTMTTRNRS>", "</INVSTMTMSGSRSV1>", "<SECLISTMSGSRSV1>", "<SECLIST>", "</SECLIST>",
                      "</SECLISTMSGSRSV1>"});
}

TEST_F(OFXWriterTest, AccountKindDecidesTheBlock) {
  struct Case {
    uint8_t kind;
    const char* defaultType;
    const char* messageSet;
    const char* accountType;  // "(none)" when the line is absent
  };
  // A known kind settles the block by itself, and only Unknown leaves the choice to the default
  // type. CREDIT CARD and INVESTMENT as defaults change the whole message set, not just ACCTTYPE,
  // and those blocks have no such line. Cash, other assets and other liabilities are written as
  // CHECKING.
  const Case cases[] = {
      {AccountKind::Bank, "SAVINGS", "<BANKMSGSRSV1>", "CHECKING"},  // the account's own kind wins
      {AccountKind::Cash, "CHECKING", "<BANKMSGSRSV1>", "CHECKING"},
      {AccountKind::OtherAsset, "CHECKING", "<BANKMSGSRSV1>", "CHECKING"},
      {AccountKind::OtherLiability, "CHECKING", "<BANKMSGSRSV1>", "CHECKING"},
      {AccountKind::CreditLine, "CHECKING", "<BANKMSGSRSV1>", "CREDITLINE"},
      {AccountKind::Savings, "CHECKING", "<BANKMSGSRSV1>", "SAVINGS"},
      {AccountKind::Unknown, "CHECKING", "<BANKMSGSRSV1>", "CHECKING"},
      {AccountKind::Unknown, "SAVINGS", "<BANKMSGSRSV1>", "SAVINGS"},
      {AccountKind::Unknown, "MONEYMRKT", "<BANKMSGSRSV1>", "MONEYMRKT"},  // unrecognised: written as it is
      {AccountKind::Unknown, "CREDITLINE", "<BANKMSGSRSV1>", "CREDITLINE"},
      {AccountKind::Unknown, "CREDIT CARD", "<CREDITCARDMSGSRSV1>", "(none)"},
      {AccountKind::Unknown, "INVESTMENT", "<INVSTMTMSGSRSV1>", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.defaultType);
    TOFXWriter::SetDefaultAccountType(QString::fromUtf8(c.defaultType));
    const QStringList lines = Statement(MakeAccount(c.kind));
    EXPECT_EQ(lines.first(), c.messageSet);
    EXPECT_EQ(ValueOf(lines, "<ACCTTYPE>"), c.accountType);
  }
}

TEST_F(OFXWriterTest, BankIdentifier) {
  struct Case {
    const char* own;
    bool keep;
    const char* defaultId;
    const char* expected;
  };
  // The account's own id counts only when it is to be kept and is not blank; otherwise the default
  // is used. The chosen id is trimmed and filled with zeros on the left to nine characters, so
  // 4321 becomes 000004321. A longer one is not cut: 1234567890 keeps its ten digits.
  const Case cases[] = {
      {"", false, "122000661", "122000661"},
      {"", false, "12200066", "012200066"},
      {"", false, "1234", "000001234"},
      {"", false, "1234567890", "1234567890"},
      {"021000021", false, "122000661", "122000661"},  // the source's id needs keep as in source
      {"021000021", true, "122000661", "021000021"},
      {" 4321 ", true, "122000661", "000004321"},
      {"", true, "122000661", "122000661"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + (c.keep ? " kept, " : ", ") + c.defaultId);
    TOFXWriter::SetKeepAsInSource(c.keep);
    TOFXWriter::SetDefaultBankID(QString::fromUtf8(c.defaultId));
    TParsedAccount* A = MakeAccount(AccountKind::Bank);
    A->SetBankID(QString::fromUtf8(c.own));
    EXPECT_EQ(ValueOf(Statement(A), "<BANKID>"), c.expected);
  }
}

TEST_F(OFXWriterTest, BranchLineOnlyWhenSet) {
  EXPECT_EQ(ValueOf(Statement(MakeAccount(AccountKind::Bank)), "<BRANCHID>"), "(none)");
  TOFXWriter::SetBranchID(QStringLiteral(" 0042 "));
  const QStringList lines = Statement(MakeAccount(AccountKind::Bank));
  // The branch has to follow the bank id directly, trimmed but with its leading zeros. The
  // comparison also fails if a line is absent, since indexOf then gives -1: with both missing, -1
  // would be compared with 0.
  EXPECT_EQ(lines.indexOf("<BRANCHID>0042"), lines.indexOf("<BANKID>122000661") + 1);
}

TEST_F(OFXWriterTest, AccountNumber) {
  struct Case {
    const char* target;
    const char* own;
    const char* defaultId;
    const char* expected;
  };
  // The first number that is not blank is taken, in the order target, own, default, and only then
  // reduced to digits and filled with zeros on the left to six. That order explains AB CD: it is
  // chosen because it is not blank, loses all its characters, and comes out as 000001 without
  // falling back to the default. Longer numbers are not cut, so the IBAN keeps its 20 digits.
  const Case cases[] = {
      {"", "1234-5678", "10000001", "12345678"},
      {" 99-1 ", "1234-5678", "10000001", "000991"},  // the number chosen for the output wins
      {"   ", "1234-5678", "10000001", "12345678"},
      {"", "", "10000001", "10000001"},
      {"", "", " 55 ", "000055"},
      {"", "12345", "10000001", "012345"},
      {"", "123456", "10000001", "123456"},
      {"", "AB CD", "10000001", "000001"},  // no digit at all
      {"", "DE89 3704 0044 0532 0130 00", "10000001", "89370400440532013000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + "|" + c.own + "|" + c.defaultId);
    TOFXWriter::SetDefaultAccountID(QString::fromUtf8(c.defaultId));
    TParsedAccount* A = MakeAccount(AccountKind::Bank, QString::fromUtf8(c.own));
    A->SetTargetAccountID(QString::fromUtf8(c.target));
    EXPECT_EQ(ValueOf(Statement(A), "<ACCTID>"), c.expected);
  }
  // Called directly, the clean-up returns just the three digits, so the padding to six is a
  // separate step.
  EXPECT_EQ(TOFXWriter::CleanAccountID(QStringLiteral("１2-3x4")), "234");  // full-width digits are not digits
}

TEST_F(OFXWriterTest, StatementCurrency) {
  struct Case {
    const char* own;
    std::function<void()> set;
    const char* expected;
  };
  // The code is upper-cased when it is written, whichever source it comes from. A forced currency
  // beats the account's own; with the flag false the same call only changes the default, so EUR
  // stays, and the default is used when the account has none.
  const Case cases[] = {
      {"eur", nullptr, "EUR"},
      {"", nullptr, "USD"},
      {"", [] { TOFXWriter::SetDefaultCurrency("cad"); }, "CAD"},
      {"EUR", [] { TOFXWriter::SetForceCurrency(true, "gbp"); }, "GBP"},
      {"EUR", [] { TOFXWriter::SetForceCurrency(false, "GBP"); }, "EUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    TOFXWriter::ResetSettings();
    if (c.set) c.set();
    TParsedAccount* A = MakeAccount(AccountKind::Bank);
    A->SetCurrency(QString::fromUtf8(c.own));
    EXPECT_EQ(ValueOf(Statement(A), "<CURDEF>"), c.expected);
  }
}

TEST_F(OFXWriterTest, LedgerBalance) {
  struct Case {
    const char* label;
    std::function<void()> set;
    double own;
    const char* expected;
  };
  // An override of 0 counts as no override, so a balance of exactly zero cannot be forced this
  // way. The nearest double to 1.005 lies slightly below it, yet the result is 1.01, because
  // rounding goes by the decimal text; -2.675 becomes -2.68 in the same manner. An amount that
  // rounds to zero loses its minus sign.
  const Case cases[] = {
      {"own balance", nullptr, 250.75, "250.75"},
      {"override 0 keeps the own balance", [] { TOFXWriter::SetBalance(0); }, 250.75, "250.75"},
      {"override", [] { TOFXWriter::SetBalance(1500); }, 250.75, "1500.00"},
      {"negative override", [] { TOFXWriter::SetBalance(-12.5); }, 3, "-12.50"},
      {"no thousands separator", nullptr, 1234567.891, "1234567.89"},
      {"half a cent rounds as its text reads", nullptr, 1.005, "1.01"},
      {"negative half a cent", nullptr, -2.675, "-2.68"},
      {"nothing left after rounding has no sign", nullptr, -0.001, "0.00"},
      {"negative zero", nullptr, -0.0, "0.00"},
      {"a comma locale still writes a dot", [] { LocaleInfo().DecimalSeparator = u','; }, -1234.5, "-1234.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TOFXWriter::ResetSettings();
    // Resetting the writer's settings does not cover the locale, which the comma row changes
    // directly, so it is set anew for each row.
    SetLocaleInfo(TLocaleInfo::EnUS());
    if (c.set) c.set();
    TParsedAccount* A = MakeAccount(AccountKind::Bank);
    A->SetBalance(c.own);
    EXPECT_EQ(ValueOf(Statement(A), "<BALAMT>"), c.expected);
  }
  // One override serves every account of the document.
  TOFXWriter::SetBalance(1500);
  EXPECT_EQ(ValueOf(Statement(MakeAccount(AccountKind::CreditCard)), "<BALAMT>"), "1500.00");
  EXPECT_EQ(ValueOf(Statement(MakeAccount(AccountKind::Savings)), "<BALAMT>"), "1500.00");
}

TEST_F(OFXWriterTest, CloseAllTagsInAStatement) {
  TOFXWriter::SetCloseAllTags(true);
  // Lines are compared whole, so <STATUS> found as it stands means that a block tag gained
  // nothing, while the value lines must end with their closing tag.
  const QStringList lines = Statement(MakeAccount(AccountKind::Bank));
  EXPECT_TRUE(lines.contains("<CODE>0</CODE>"));
  EXPECT_TRUE(lines.contains("<ACCTID>12345678</ACCTID>"));
  EXPECT_TRUE(lines.contains("<BALAMT>250.75</BALAMT>"));
  EXPECT_TRUE(lines.contains("<STATUS>"));
  EXPECT_TRUE(lines.contains("<BANKACCTFROM>"));
  EXPECT_TRUE(lines.contains("<LEDGERBAL>"));
}

TEST_F(OFXWriterTest, SecurityList) {
  // One security with markup characters in its name, one with an overlong name and no ticker, and
  // one with nothing filled in. Names are escaped here, & to &amp; and < to &lt;, whereas
  // transaction names lose those characters.
  TSecurity fund{QStringLiteral("0"), QStringLiteral("CUSIP"), QStringLiteral("Bonds & <Notes>"), QStringLiteral("BND")};
  TSecurity plain{QStringLiteral("1"), QStringLiteral("INTERNAL"), QString(8, u'N') + QString(300, u'&'), QString()};
  TSecurity empty;
  QStringList lines;
  TOFXWriter::SetCloseAllTags(true);  // these lines are written as they stand
  // The null entry is skipped without leaving an empty block. The default-built security is not
  // skipped: its UNIQUEID, UNIQUEIDTYPE and SECNAME lines are written without a value, though a
  // missing ticker leaves out its line.
  TOFXWriter::OFXSecurities(lines, {&fund, nullptr, &plain, &empty});
  // The raw name has 8 + 300 = 308 characters and is cut to 255 before escaping, which leaves 8
  // letters and 247 ampersands. Each of those grows to five characters, so the written name has 8
  // + 247 * 5 = 1243. Cutting after escaping would give a shorter name and could split an entity.
  const QString longName = QString(8, u'N') + QStringLiteral("&amp;").repeated(247);
  ExpectLines(lines, {"<SECLISTMSGSRSV1>", "<SECLIST>",
                      "<MFINFO>", "<SECINFO>", "<SECID>", "<UNIQUEID>0", "<UNIQUEIDTYPE>CUSIP", "</SECID>",
                      "<SECNAME>Bonds &amp; &lt;Notes&gt;", "<TICKER>BND", "</SECINFO>", "<MFTYPE>OTHER", "</MFINFO>",
                      "<MFINFO>", "<SECINFO>", "<SECID>", "<UNIQUEID>1", "<UNIQUEIDTYPE>INTERNAL", "</SECID>",
                      "<SECNAME>" + longName, "</SECINFO>", "<MFTYPE>OTHER", "</MFINFO>",
                      "<MFINFO>", "<SECINFO>", "<SECID>", "<UNIQUEID>", "<UNIQUEIDTYPE>", "</SECID>",
                      "<SECNAME>", "</SECINFO>", "<MFTYPE>OTHER", "</MFINFO>",
                      "</SECLIST>", "</SECLISTMSGSRSV1>"});
}

// ---------------------------------------------------------------------------
// Transaction records

struct RecordCase {
  const char* label;
  std::function<void()> set;                    // writer settings; may be empty
  // Unknown has a special meaning in this table: the loop then makes the transaction with no
  // account at all.
  uint8_t kind;                                 // of the account
  // Runs after the date, amount and reference have been set, so a row may add to them or replace
  // them. The writer sees the transaction only once this has returned.
  std::function<void(TParsedTransaction*)> fill;  // beyond date 5 Jan 2024 and reference F1
  double amount;
  QStringList expected;  // the lines between <STMTTRN> and </STMTTRN>
};

// Sets the three texts together, so a row that leaves out the check number gets an empty one. The
// conversion from UTF-8 matters for the rows with accented names.
void Fields(TParsedTransaction* T, const char* payee, const char* memo, const char* check = "") {
  T->SetPayee(QString::fromUtf8(payee));
  T->SetMemo(QString::fromUtf8(memo));
  T->SetCheckNum(QString::fromUtf8(check));
}

// Built from kJan5 and therefore defined after it: objects in one source file are initialised in
// the order of their definitions.
const QString kPosted = "<DTPOSTED>" + kJan5;

TEST_F(OFXWriterTest, TransactionRecords) {
  // 40 characters, longer than the regular limit of 32 but well within what YNAB is given, so the
  // same payee shows both the cut and the whole name.
  const QString name40 = QStringLiteral("0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ");
  // The change of letter after 150 places makes the cut visible: the first 155 characters are 150
  // m and 5 x, and the second reference is added after the cut, beyond the limit.
  const QString memo200 = QString(150, u'm') + QString(50, u'x');
  // Type rules first: an amount above zero is CREDIT, zero or less is DEBIT, and a check number
  // turns a DEBIT into CHECK except on a card or for Xero. Texts next: <BR> disappears whole while
  // other tags lose only their brackets, so <br>10<0>1 becomes 1001. YNAB names are still cut at
  // 255: 254 letters, a blank and 45 more letters end as the 254 letters, the trailing blank being
  // trimmed. Last come the rules by which an empty payee or memo is filled from the other.
  const RecordCase cases[] = {
      {"payment", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "ACME", "Groceries"); }, -45.5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-45.50", "<FITID>F1", "<NAME>ACME", "<MEMO>Groceries"}},
      {"deposit", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "Employer", "Salary"); }, 100,
       {"<TRNTYPE>CREDIT", kPosted, "<TRNAMT>100.00", "<FITID>F1", "<NAME>Employer", "<MEMO>Salary"}},
      {"zero amount", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "Fee", "Waived"); }, 0,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>0.00", "<FITID>F1", "<NAME>Fee", "<MEMO>Waived"}},
      {"check", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "Landlord", "Rent", "1001"); }, -20,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>1001", "<NAME>Landlord",
        "<MEMO>Rent"}},
      {"check deposit is a credit", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "Refund", "Back", "7"); },
       20, {"<TRNTYPE>CREDIT", kPosted, "<TRNAMT>20.00", "<FITID>F1", "<CHECKNUM>7", "<NAME>Refund", "<MEMO>Back"}},
      {"check without account", nullptr, AccountKind::Unknown, [](auto* T) { Fields(T, "", "", "1001"); }, -20,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>1001", "<NAME>CHECK 1001"}},
      {"no checks on a card", nullptr, AccountKind::CreditCard, [](auto* T) { Fields(T, "Shop", "Card", "1001"); },
       -20, {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<NAME>Shop", "<MEMO>Card"}},
      {"Xero never gets CHECK", [] { SelectOFXTarget(QStringLiteral("Xero")); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "Landlord", "Rent", "1001"); }, -20,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>1001", "<NAME>Landlord",
        "<MEMO>Rent"}},
      {"check number cut to 12", nullptr, AccountKind::Bank,
       [](auto* T) { Fields(T, "Landlord", "Rent", "123456789012345"); }, -20,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>123456789012", "<NAME>Landlord",
        "<MEMO>Rent"}},
      {"non-numeric check allowed", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "", "", "12A"); }, -20,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>12A", "<NAME>CHECK 12A"}},
      {"non-numeric check refused", [] { TOFXWriter::SetNonNumericChecks(false); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "", "", "12A"); }, -20,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<NAME>No Payee"}},
      {"check number 0 is no check when numbers are required", [] { TOFXWriter::SetNonNumericChecks(false); },
       AccountKind::Bank, [](auto* T) { Fields(T, "", "", "0"); }, -20,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<NAME>No Payee"}},
      {"numeric check when numbers are required", [] { TOFXWriter::SetNonNumericChecks(false); },
       AccountKind::Bank, [](auto* T) { Fields(T, "", "", "1001"); }, -20,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>1001", "<NAME>CHECK 1001"}},
      {"markup removed, also from the check number", nullptr, AccountKind::Bank,
       [](auto* T) { Fields(T, "<b>ACME</b>", "line<BR>break > here", "<br>10<0>1"); }, -20,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-20.00", "<FITID>F1", "<CHECKNUM>1001", "<NAME>bACME/b",
        "<MEMO>linebreak  here"}},
      {"ampersand becomes a blank", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "A&B", "Fish & Chips"); },
       -5, {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>A B", "<MEMO>Fish   Chips"}},
      {"name cut to 32", nullptr, AccountKind::Bank, [name40](auto* T) { T->SetPayee(name40); T->SetMemo("m"); },
       -5, {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>" + name40.left(32), "<MEMO>m"}},
      {"name whole for YNAB", [] { SelectOFXTarget(QStringLiteral("YNAB")); }, AccountKind::Bank,
       [name40](auto* T) { T->SetPayee(name40); T->SetMemo("m"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>" + name40, "<MEMO>m"}},
      {"name whole for YNAB of the QFX list", [] { SelectQFXTarget(QStringLiteral("YNAB")); }, AccountKind::Bank,
       [name40](auto* T) { T->SetPayee(name40); T->SetMemo("m"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>" + name40, "<MEMO>m"}},
      {"memo cut to 155, then the second reference", nullptr, AccountKind::Bank,
       [memo200](auto* T) { T->SetPayee("P"); T->SetMemo(memo200); T->SetReference2("REF9"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>P",
        "<MEMO>" + memo200.left(155) + " REF9"}},
      {"memo limit setting", [] { TOFXWriter::SetLimitMemo(true, 4); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "P", "abcdefgh"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>P", "<MEMO>abcd"}},
      {"a memo cut at a blank keeps it before the second reference", [] { TOFXWriter::SetLimitMemo(true, 4); },
       AccountKind::Bank, [](auto* T) { Fields(T, "P", "abc defg"); T->SetReference2("R9"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>P", "<MEMO>abc  R9"}},
      {"a long name cut at a blank loses it", [] { SelectOFXTarget(QStringLiteral("YNAB")); }, AccountKind::Bank,
       [](auto* T) { T->SetPayee(QString(254, u'A') + u' ' + QString(45, u'B')); T->SetMemo("m"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>" + QString(254, u'A'), "<MEMO>m"}},
      {"accents under Western", nullptr, AccountKind::Bank,
       [](auto* T) { Fields(T, "Café Bäckerei", "Señor Müller\tpaid"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>Cafe Backerei",
        "<MEMO>Senor Muller paid"}},
      {"accents under Unicode", [] { TOFXWriter::SetEncoding("Unicode"); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "Café Bäckerei", "Señor Müller"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>Café Bäckerei", "<MEMO>Señor Müller"}},
      {"no payee", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "", ""); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>No Payee"}},
      {"no duplication: neither line", [] { TOFXWriter::SetPayeeMemoDuplicate(false); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "", ""); }, -5, {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1"}},
      {"no duplication: a lone payee stays alone", [] { TOFXWriter::SetPayeeMemoDuplicate(false); },
       AccountKind::Bank, [](auto* T) { Fields(T, "ACME", ""); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>ACME"}},
      {"memo filled from the name", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "ACME", ""); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>ACME", "<MEMO>ACME"}},
      {"a check's memo is not filled", nullptr, AccountKind::Bank, [](auto* T) { Fields(T, "ACME", "", "5"); }, -5,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<CHECKNUM>5", "<NAME>ACME"}},
      {"name made from the memo", nullptr, AccountKind::Bank,
       [](auto* T) { Fields(T, "", "DIRECT DEBIT PAYMENT TO BRITISH GAS 12/31/2017"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>BRITISH GAS",
        "<MEMO>DIRECT DEBIT PAYMENT TO BRITISH GAS 12/31/2017"}},
      {"a check's name is not made from the memo", nullptr, AccountKind::Bank,
       [](auto* T) { Fields(T, "", "DIRECT DEBIT PAYMENT TO BRITISH GAS", "12"); }, -5,
       {"<TRNTYPE>CHECK", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<CHECKNUM>12",
        "<MEMO>DIRECT DEBIT PAYMENT TO BRITISH GAS"}},
      {"switch payee and description", [] { TOFXWriter::SetSwitchPayeeDescription(true); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "ACME", "Groceries"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>Groceries", "<MEMO>ACME"}},
      {"description added to the payee", [] { TOFXWriter::SetAddDescriptionToPayee(true); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "ACME", "Groceries"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>ACME Groceries", "<MEMO>Groceries"}},
      {"the mapped payee is written", nullptr, AccountKind::Bank,
       [](auto* T) { Fields(T, "ACME 0042 SEATTLE", "Groceries"); T->SetMappedPayee("ACME"); }, -5,
       {"<TRNTYPE>DEBIT", kPosted, "<TRNAMT>-5.00", "<FITID>F1", "<NAME>ACME", "<MEMO>Groceries"}},
      {"Dominio: check number from date and row, name left out when the memo begins with it",
       [] { SelectOFXTarget(QStringLiteral("Domínio Contábil")); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "ACME", "ACME store 12"); T->SetRow(17); }, -5,
       {"<TRNTYPE>DEBIT", "<DTPOSTED>20240105000000[-5]", "<TRNAMT>-5.00", "<FITID>F1", "<CHECKNUM>2024010517",
        "<MEMO>ACME store 12"}},
      {"Dominio: name kept when the memo begins otherwise", [] { SelectOFXTarget(QStringLiteral("Domínio Contábil")); },
       AccountKind::Bank, [](auto* T) { Fields(T, "ACME", "acme store"); T->SetRow(3); }, -5,
       {"<TRNTYPE>DEBIT", "<DTPOSTED>20240105000000[-5]", "<TRNAMT>-5.00", "<FITID>F1", "<CHECKNUM>202401053",
        "<NAME>ACME", "<MEMO>acme store"}},
      {"close all tags reaches the record", [] { TOFXWriter::SetCloseAllTags(true); }, AccountKind::Bank,
       [](auto* T) { Fields(T, "ACME", "Groceries"); }, -5,
       {"<TRNTYPE>DEBIT</TRNTYPE>", kPosted + "</DTPOSTED>", "<TRNAMT>-5.00</TRNAMT>", "<FITID>F1</FITID>",
        "<NAME>ACME</NAME>", "<MEMO>Groceries</MEMO>"}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.label);
    TOFXWriter::ResetSettings();
    // Frees the accounts of the row before, so each row works with just its own account and
    // transaction.
    FreeParsedAccounts();
    if (c.set) c.set();
    TParsedAccount* A = c.kind == AccountKind::Unknown ? nullptr : MakeAccount(c.kind);
    // Owns the transaction only when there is no account to do so. Holding one that belongs to an
    // account here as well would delete it twice.
    std::unique_ptr<TParsedTransaction> loose;
    TParsedTransaction* T = MakeTransaction(A, DateTime::EncodeDate(2024, 1, 5), c.amount);
    if (!A) loose.reset(T);
    // A fixed reference keeps generated ones, which depend on the clock and the counter, out of
    // the expected lines.
    T->SetReference(QStringLiteral("F1"));
    c.fill(T);
    QStringList lines;
    TOFXWriter::AddTransaction(lines, T);
    QStringList expected = c.expected;
    // The frame is the same for each row, so the table leaves it out and it is added here.
    // Comparing the complete record also catches extra lines, such as a CHECKNUM that should not
    // be there.
    expected.prepend(QStringLiteral("<STMTTRN>"));
    expected.append(QStringLiteral("</STMTTRN>"));
    ExpectLines(lines, expected);
  }
}

TEST_F(OFXWriterTest, CleanedCheckNumberIsStoredBack) {
  TParsedTransaction* T = MakeTransaction(MakeAccount(AccountKind::Bank), DateTime::EncodeDate(2024, 1, 5), -1);
  T->SetCheckNum(QStringLiteral("<b>77</B>"));
  QStringList lines;
  TOFXWriter::AddTransaction(lines, T);
  // Writing changes the transaction itself: the check number is replaced by its cleaned form, so a
  // caller that reads it afterwards no longer gets the source's text. As elsewhere, only the
  // brackets are removed, and the letters of the tag keep their case.
  EXPECT_EQ(T->CheckNum(), "b77/B");
}

TEST_F(OFXWriterTest, References) {
  TParsedAccount* A = MakeAccount(AccountKind::Bank);
  // Writes a fresh transaction on each call and returns its FITID, so whether two results are
  // equal depends on the inputs and the writer's state and not on a reused object. An empty own
  // reference, the default, is what makes the writer create one.
  const auto reference = [A](const char* payee, double amount, TDateTime date, const char* own = "") {
    TParsedTransaction* T = MakeTransaction(A, date, amount);
    T->SetPayee(QString::fromUtf8(payee));
    T->SetReference(QString::fromUtf8(own));
    QStringList lines;
    TOFXWriter::AddTransaction(lines, T);
    return ValueOf(lines, "<FITID>");
  };
  const TDateTime jan5 = DateTime::EncodeDate(2024, 1, 5);

  // The source's identifier stays unless a new one is asked for.
  EXPECT_EQ(reference("ACME", -5, jan5, "FIT-123"), "FIT-123");
  // Time stamps: the counter keeps two in the same millisecond apart.
  EXPECT_EQ(reference("ACME", -5, jan5), "R202403151020304561");
  EXPECT_EQ(reference("ACME", -5, jan5), "R202403151020304562");
  TOFXWriter::SetGenerateUniqueReference(true);
  // With unique references asked for, the source's FIT-123 is replaced and the counter moves on to
  // 3. The clock stands still, so the counter alone tells these references apart.
  EXPECT_EQ(reference("ACME", -5, jan5, "FIT-123"), "R202403151020304563");

  TOFXWriter::SetDeterministicReference(true);
  // FNV-1a of "20240105000000.000[-5]-5.00ACME": date text, amount, name upper-cased.
  const QString made = reference("Acme", -5, jan5, "FIT-123");
  // The source's identifier plays no part in the hash: this call passes FIT-123 and the next one
  // passes nothing, and both give the same reference. The checks after that change amount, date
  // and name in turn, and each change must give a different one.
  EXPECT_EQ(made, "R3286392533");
  EXPECT_EQ(reference("Acme", -5, jan5), made);  // same transaction, same reference
  EXPECT_NE(reference("Acme", -5.01, jan5), made);
  EXPECT_NE(reference("Acme", -5, jan5 + 1), made);
  EXPECT_NE(reference("Acmf", -5, jan5), made);
  // Both names share their first 30 characters, A to Z and 0123, and differ only after the hyphen.
  // Transactions that differ only that far into the name therefore get the same reference.
  const char* long1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123-first";
  const char* long2 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123-other";
  EXPECT_EQ(reference(long1, -5, jan5), reference(long2, -5, jan5));  // only 30 characters count
  // The counter stayed at 3 through the hashed references. If they stepped it, a repeated export
  // would leave different state behind.
  EXPECT_EQ(TOFXWriter::Settings().ReferenceCounter, 3u);
  // Unaffected by the user's locale.
  LocaleInfo().DecimalSeparator = u',';
  // The amount goes into the hash as text, so a decimal comma in it would change the reference.
  // The same result as before shows that the dot is used whatever the locale says.
  EXPECT_EQ(reference("Acme", -5, jan5), made);
}

TEST_F(OFXWriterTest, SplitParts) {
  TParsedAccount* A = MakeAccount(AccountKind::Bank);
  TParsedTransaction* parent = MakeTransaction(A, DateTime::EncodeDate(2024, 1, 20), -42.5);
  parent->SetPayee(QStringLiteral("SUPERMARKET"));
  parent->SetMemo(QStringLiteral("Weekly shop"));
  parent->SetReference(QStringLiteral("P1"));
  struct Part {
    const char* category;
    const char* memo;
    double amount;
  };
  // The amounts add up to -47.5 while the parent has -42.5; each part is written with its own
  // amount and the parent's total is not used. The second part has amount 0 and gives no record.
  const Part parts[] = {
      {"Groceries", "", -30},
      {"Household", "", 0},  // nothing to write
      {"", "own memo", -12.5},
      {"Very long category name for a split", "", -5},
  };
  // The test owns the parts, since they are made without an account and the parent is handed plain
  // pointers. Both stay valid through the two AddTransaction calls below.
  std::vector<std::unique_ptr<TParsedTransaction>> owned;
  for (const Part& p : parts) {
    owned.push_back(std::make_unique<TParsedTransaction>());
    TParsedTransaction* part = owned.back().get();
    if (*p.category) part->SetRawCategory(QString::fromUtf8(p.category));
    if (*p.memo) part->SetMemo(QString::fromUtf8(p.memo));
    // The size is read after the part was added, so the references run from S1 to S4. The skipped
    // second part keeps S2, which is why the output goes from S1 to S3.
    part->SetReference(QStringLiteral("S") + QString::number(owned.size()));
    parent->AddSplitTransaction(part);
    part->SetSplitAmount(p.amount);
  }

  QStringList lines;
  // One call writes a record for each part with an amount and none for the parent. A part takes
  // the parent's date, and its name is the category, a hyphen and the parent's payee, cut to 32
  // characters, so the longest category ends at "sp". Without a memo of its own it gets the
  // category joined to the parent's memo; the third part keeps its own memo.
  TOFXWriter::AddTransaction(lines, parent);
  ExpectLines(lines, {"<STMTTRN>", "<TRNTYPE>DEBIT", "<DTPOSTED>" + kJan20, "<TRNAMT>-30.00", "<FITID>S1",
                      "<NAME>Groceries- SUPERMARKET", "<MEMO>Groceries - Weekly shop", "</STMTTRN>",
                      "<STMTTRN>", "<TRNTYPE>DEBIT", "<DTPOSTED>" + kJan20, "<TRNAMT>-12.50", "<FITID>S3",
                      "<NAME>- SUPERMARKET", "<MEMO>own memo", "</STMTTRN>",
                      "<STMTTRN>", "<TRNTYPE>DEBIT", "<DTPOSTED>" + kJan20, "<TRNAMT>-5.00", "<FITID>S4",
                      "<NAME>Very long category name for a sp", "<MEMO>Very long category name for a split - Weekly shop",
                      "</STMTTRN>"});
  // The parts keep what the writer gave them.
  EXPECT_EQ(owned[1]->Date(), parent->Date());
  // This is the part with amount 0. It was given its date and mapped payee although no record came
  // of it, so the parts are prepared before the amount is looked at.
  EXPECT_EQ(owned[1]->MappedPayee(), "Household- SUPERMARKET");
  EXPECT_EQ(owned[2]->Memo(), "own memo");

  // Written whole when parts are not to be separate.
  TOFXWriter::MakeSplitTransactionsSeparate(false);
  // The same parent is written a second time, after its parts were filled in by the first call. It
  // comes out with its own amount, reference, payee and memo, so the earlier pass left those as
  // they were.
  lines.clear();
  TOFXWriter::AddTransaction(lines, parent);
  ExpectLines(lines, {"<STMTTRN>", "<TRNTYPE>DEBIT", "<DTPOSTED>" + kJan20, "<TRNAMT>-42.50", "<FITID>P1",
                      "<NAME>SUPERMARKET", "<MEMO>Weekly shop", "</STMTTRN>"});
}

// ---------------------------------------------------------------------------
// ASCII clean-up

TEST_F(OFXWriterTest, NormalizeASCII) {
  struct Case {
    const char* encoding;
    int codePage;
    const char* text;
    const char* expected;
  };
  // Under Western a text first has to fit the ANSI code page, and a character it lacks becomes a
  // question mark: 1252 has no Ł, while 1250 has it and gives L. Accented letters then lose their
  // accent, and other characters beyond ASCII become question marks, even € and ß, which 1252 does
  // have. A character outside the basic plane gives one mark, not two. Tabs and line ends turn
  // into blanks. Under Unicode and Polish the text is returned unchanged, tabs included.
  const Case cases[] = {
      {"Western", Codecs::CP_WESTERN, "Café Bäckerei ñ", "Cafe Backerei n"},
      {"Western", Codecs::CP_WESTERN, "ÀÉÎÕÜÇ åø Ø", "AEIOUC ao O"},
      {"Western", Codecs::CP_WESTERN, "€5 ß ½", "?5 ? ?"},
      {"Western", Codecs::CP_WESTERN, "Łódź", "?od?"},  // the code page has no Ł nor ź
      {"Western", 1250, "Łódź", "Lodz"},
      {"Western", Codecs::CP_WESTERN, "שלום 日本", "???? ??"},
      {"Western", Codecs::CP_JAPANESE, "日本 é", "?? ?"},
      {"Western", Codecs::CP_UTF8, "😀 é ≠", "? e ?"},  // one mark per character; ≠ is no letter
      {"Western", Codecs::CP_UTF8, "a😀😀b é", "a??b e"},
      {"Western", Codecs::CP_WESTERN, "tab\there\r\nend\x7f", "tab here  end\x7f"},
      {"Western", Codecs::CP_WESTERN, "", ""},
      {"Unicode", Codecs::CP_WESTERN, "Café\tß", "Café\tß"},
      {"Polish", Codecs::CP_WESTERN, "Łódź", "Łódź"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.codePage) + " " + c.text);
    TOFXWriter::SetEncoding(QString::fromUtf8(c.encoding));
    // The encoding setting and the ANSI code page are separate inputs, so each row sets both: the
    // first decides whether to clean at all, the second which characters survive the conversion.
    Codecs::SetAnsiCodePage(c.codePage);
    EXPECT_EQ(TOFXWriter::NormalizeASCII(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
  }
}

// ---------------------------------------------------------------------------
// Existing documents

TEST_F(OFXWriterTest, InjectIntuitID) {
  struct Case {
    const char* label;
    QStringList lines;
    bool forceCurrency;
    bool found;
    QStringList expected;
  };
  // The search starts at <OFX>, and tags are matched without regard to case. An INTU.BID inside
  // the sign-on block has its value replaced up to the next tag; if there is none, the element
  // goes directly behind <SONRS> on the same line, so no line is added. Forcing the currency
  // replaces each CURDEF value after <OFX>, several on one line included, and does so even when no
  // sign-on is found.
  const Case cases[] = {
      {"inserted after the sign-on tag",
       {"OFXHEADER:100", "<OFX>", "<SIGNONMSGSRSV1>", "<SONRS>", "<STATUS>", "</SONRS>", "<CURDEF>usd"},
       false,
       true,
       {"OFXHEADER:100", "<OFX>", "<SIGNONMSGSRSV1>", "<SONRS><INTU.BID>3000", "<STATUS>", "</SONRS>",
        "<CURDEF>usd"}},
      {"existing value replaced, case of the line kept",
       {"<OFX>", "<sonrs>", "<intu.bid>1234</intu.bid>", "</sonrs>"},
       false,
       true,
       {"<OFX>", "<sonrs>", "<intu.bid>3000</intu.bid>", "</sonrs>"}},
      {"nothing before <OFX> counts",
       {"<SONRS>", "<INTU.BID>1", "NEWFILEUID:NONE"},
       true,
       false,
       {"<SONRS>", "<INTU.BID>1", "NEWFILEUID:NONE"}},
      {"an INTU.BID after the sign-on block is not seen",
       {"<OFX>", "<SONRS>", "</SONRS>", "<INTU.BID>1"},
       false,
       true,
       {"<OFX>", "<SONRS><INTU.BID>3000", "</SONRS>", "<INTU.BID>1"}},
      {"no sign-on",
       {"<OFX>", "<BANKMSGSRSV1>", "<CURDEF>EUR"},
       true,
       false,
       {"<OFX>", "<BANKMSGSRSV1>", "<CURDEF>CAD"}},
      {"currency forced from the sign-on on",
       {"<CURDEF>X", "<OFX>", "<SONRS>", "<INTU.BID>9", "</SONRS>", "<CURDEF>usd", "<Name>Joe", "<curdef>eur</curdef>"},
       true,
       true,
       {"<CURDEF>X", "<OFX>", "<SONRS>", "<INTU.BID>3000", "</SONRS>", "<CURDEF>CAD", "<Name>Joe",
        "<curdef>CAD</curdef>"}},
      {"a document on one line",
       {"OFXHEADER:100 <OFX><SONRS><STATUS></SONRS><STMTRS><CURDEF>usd<BANKACCTFROM><Name>Joe<STMTRS><CURDEF>eur"},
       true,
       true,
       {"OFXHEADER:100 <OFX><SONRS><INTU.BID>3000<STATUS></SONRS><STMTRS><CURDEF>CAD<BANKACCTFROM><Name>Joe"
        "<STMTRS><CURDEF>CAD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The function edits the list in place and the table is const, so each row works on a copy.
    QStringList lines = c.lines;
    // The result says whether a sign-on block was found, not whether something changed: in the row
    // without one it is false although the currency was replaced.
    EXPECT_EQ(TOFXWriter::InjectIntuitID(lines, QStringLiteral("3000"), c.forceCurrency, QStringLiteral("CAD")),
              c.found);
    ExpectLines(lines, c.expected);
  }
}

}  // namespace
