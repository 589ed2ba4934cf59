/*
 * Runs the tabular statement importer on in-memory text, ZIP and HTML samples and compares the
 * transactions, errors and notes that come out. The early tests call ParseDate, ParseAmount,
 * SplitTable and DetectSeparator directly, while the later ones mostly push whole files through
 * ReadBytes, which wraps LoadTabular and flattens its result into a TRead. Tables of cases drive
 * the repetitive checks, with SCOPED_TRACE naming the case that failed. The profile test also
 * needs its steps in order, since a profile has to be saved to a folder before later loads can
 * find it there. Spreadsheet input is built by hand as a minimal ZIP, so no sample files are
 * needed on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <zlib.h>

#include "TestSupport.h"
#include "readers/TabularReader.h"
#include "support/DateTime.h"

using namespace Tabular;

namespace {

class TabularTest : public QuillonTest {};

// Plain copies of what the tests compare, so nothing here refers to a transaction once ReadBytes
// has returned.
struct TRead {
  int count = 0;
  double sum = 0;
  QStringList dates;  // yyyy-MM-dd in file order
  QStringList payees;
  Tabular::TLoadOutcome outcome;
};

// Collects the transactions through the callback, copies out their amounts, dates and payees, then
// deletes the account reached through the first one. The copying has to come before that delete,
// because the transactions are not touched after it. When nothing was loaded there is no account
// to reach, and only the outcome is filled.
TRead ReadBytes(const QByteArray& bytes, const TLoadOptions& options = TLoadOptions(),
                const QString& name = QStringLiteral("statement.csv")) {
  TRead r;
  QList<TParsedTransaction*> got;
  r.outcome = LoadTabular(bytes, name, options, [&](TParsedTransaction* T) { got.append(T); }, TLoadCallback());
  for (TParsedTransaction* T : got) {
    ++r.count;
    r.sum += T->Amount();
    r.dates << DateTime::ToQDate(T->Date()).toString(Qt::ISODate);
    r.payees << T->Payee();
  }
  if (!got.isEmpty()) delete got.first()->Account();
  // Rounds to whole cents so that binary residue from adding values such as -9.99 and 100.00
  // doesn't upset the callers that compare sums exactly.
  r.sum = std::round(r.sum * 100) / 100;
  return r;
}

// QByteArray built from a char pointer stops at the first NUL, so this suits text literals; binary
// or UTF-16 input has to go to ReadBytes directly.
TRead Read(const char* text) { return ReadBytes(QByteArray(text)); }

// --- Dates -------------------------------------------------------------------

struct DateCase {
  const char* text;
  TDateOrder order;
  const char* iso;  // empty: refused
};

// The order matters only where the text is ambiguous: 05/03/2021 is listed twice and gives 3 May
// under MDY but 5 March under DMY. Year-first text and written month names give the same day
// whichever order is passed, so several of those rows pair them with an order that doesn't fit.
// Weekdays, times and a zone suffix are dropped, and short years land in this century, as 10-Nov-9
// becomes 2009.
const DateCase kDates[] = {
    {"12/31/2017", TDateOrder::MDY, "2017-12-31"},
    {"31.12.17", TDateOrder::DMY, "2017-12-31"},
    {"2017-12-31", TDateOrder::DMY, "2017-12-31"},
    {"20171231", TDateOrder::DMY, "2017-12-31"},
    {"20091224120000[0:GMT]", TDateOrder::DMY, "2009-12-24"},
    {"2012:03:01", TDateOrder::DMY, "2012-03-01"},
    {"2019.04.19.", TDateOrder::MDY, "2019-04-19"},
    {"10-Nov-9", TDateOrder::MDY, "2009-11-10"},
    {"Dec 31, 2017", TDateOrder::DMY, "2017-12-31"},
    {"31 décembre 2017", TDateOrder::MDY, "2017-12-31"},
    {"7. März 2021", TDateOrder::DMY, "2021-03-07"},
    {"3 października 2020", TDateOrder::DMY, "2020-10-03"},
    {"15 mei 2022", TDateOrder::DMY, "2022-05-15"},
    {"Wed 12/31/2014 10:30", TDateOrder::MDY, "2014-12-31"},
    {"2021-02-03 13:12", TDateOrder::MDY, "2021-02-03"},
    {"2021-02-03T13:12:00Z", TDateOrder::MDY, "2021-02-03"},
    {"05/03/2021", TDateOrder::MDY, "2021-05-03"},
    {"05/03/2021", TDateOrder::DMY, "2021-03-05"},
    {"6/12/15", TDateOrder::MDY, "2015-06-12"},
    {"31/02/2020", TDateOrder::DMY, ""},     // no such day
    {"Check 122", TDateOrder::DMY, ""},      // text, not a date
    {"136,13", TDateOrder::DMY, ""},         // an amount
    {"", TDateOrder::DMY, ""},
};

TEST_F(TabularTest, Dates) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.text);
    TDateTime d = 0;
    const bool ok = ParseDate(QString::fromUtf8(c.text), c.order, d);
    // An empty iso string starts with its terminating NUL, so this expects failure exactly for the
    // refused rows.
    EXPECT_EQ(ok, *c.iso != 0);
    if (ok) {
      EXPECT_EQ(DateTime::ToQDate(d).toString(Qt::ISODate), QString::fromLatin1(c.iso));
    }
  }
}

// --- Amounts -----------------------------------------------------------------

struct AmountCase {
  const char* text;
  char mark;  // 0: from the value
  double value;
  bool ok;
};

// The same text can mean different values: -1.450 is -1450 when the comma is the decimal mark and
// -1.45 when the dot is. Parentheses, a trailing minus and DR each make the value negative, while
// CR leaves it positive. With a comma mark, 1.234.56 is refused rather than guessed at, since its
// last dot group has two digits and not three.
const AmountCase kAmounts[] = {
    {"1.234,56", ',', 1234.56, true},
    {"1,234.56", '.', 1234.56, true},
    {"-1.450", ',', -1450, true},  // thousands in a comma-decimal column
    {"-1.450", '.', -1.45, true},
    {"11'373.94", '.', 11373.94, true},
    {"1 234,50", ',', 1234.5, true},
    {"(12.00)", '.', -12, true},
    {"12.00-", '.', -12, true},
    {"+ $73.01", '.', 73.01, true},
    {"-$76.00", '.', -76, true},
    {"£500.00", '.', 500, true},
    {"EUR 5,10", ',', 5.1, true},
    {"5,10 EUR", ',', 5.1, true},
    {"100.00 CR", '.', 100, true},
    {"100.00 DR", '.', -100, true},
    {"+120,00", ',', 120, true},
    {"1.234.56", ',', 0, false},
    {"Check 122", '.', 0, false},
    {"T1", '.', 0, false},
    {"", '.', 0, false},
};

TEST_F(TabularTest, Amounts) {
  for (const AmountCase& c : kAmounts) {
    SCOPED_TRACE(c.text);
    double v = 0;
    // A zero mark is turned into a null QChar, which stands for no mark given.
    const bool ok = ParseAmount(QString::fromUtf8(c.text), c.mark ? QChar(c.mark) : QChar(), v);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_NEAR(v, c.value, 1e-9);
    }
  }
}

// --- Splitting ---------------------------------------------------------------

TEST_F(TabularTest, SplitsQuotedFieldsAndEveryLineEnd) {
  // Each record ends differently: CRLF, CR CR LF, a lone CR, then LF. The second record also holds
  // a newline inside quotes, which must stay in the field, and the last has a quote in the middle
  // of an unquoted field, which must be kept as an ordinary character.
  const QString text = QStringLiteral(
      "a,\"b,c\",\"say \"\"hi\"\"\"\r\n"
      "\"two\nlines\",x,y\r\r\n"
      "p,q\rr,s\n"
      "broken\",field,z\n");
  const TTable t = SplitTable(text, u',');
  ASSERT_EQ(t.Rows.size(), 5);
  EXPECT_EQ(t.Rows[0], (QStringList{"a", "b,c", "say \"hi\""}));
  EXPECT_EQ(t.Rows[1], (QStringList{"two\nlines", "x", "y"}));
  EXPECT_EQ(t.Rows[2], (QStringList{"p", "q"}));
  EXPECT_EQ(t.Rows[3], (QStringList{"r", "s"}));
  EXPECT_EQ(t.Rows[4], (QStringList{"broken\"", "field", "z"}));
  EXPECT_EQ(t.Lines[2], 4);
}

TEST_F(TabularTest, UnclosedQuoteDoesNotSwallowTheFile) {
  QString text = QStringLiteral("date,payee,amount\n01/02/2020,\"Shop,1.00\n");
  for (int i = 0; i < 500; ++i) text += QStringLiteral("01/02/2020,Shop,1.00\n");
  const TTable t = SplitTable(text, u',');
  // Header, the row with the open quote and 500 good rows make 502, so the stray quote may not
  // absorb even the line after it.
  EXPECT_EQ(t.Rows.size(), 502);
}

struct SeparatorCase {
  const char* text;
  char separator;
};

// The samples contain rival characters on purpose. The headerless one has three semicolons and two
// decimal commas on both lines, so a steady count alone doesn't settle it, and the last one has
// commas inside quotes that must not count as separators.
const SeparatorCase kSeparators[] = {
    {"Date;Amount;Text\n01.02.2020;-3,50;a, b\n02.02.2020;4,00;c\n", ';'},
    {"Date\tAmount\n01.02.2020\t-3.50\n02.02.2020\t4.00\n", '\t'},
    {"Date|Amount|Memo\n2020-01-02|3.50|x\n2020-01-03|4.00|y\n", '|'},
    {"16-11-2012;Dankort;-48,00;26550,33\n26-10-2012;Cafe;-79,00;26054,54\n", ';'},
    {"Date,Amount\n2020-01-02,\"3,50\"\n2020-01-03,\"4,00\"\n", ','},
};

TEST_F(TabularTest, SeparatorByVote) {
  for (const SeparatorCase& c : kSeparators) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DetectSeparator(QString::fromUtf8(c.text)), QChar(c.separator));
  }
}

// --- Encodings -----------------------------------------------------------------

TEST_F(TabularTest, EncodingsAndByteOrderMarks) {
  const QString text = QStringLiteral("Datum;Empfänger;Betrag\n01.02.2020;Müller Straße;-3,50\n");
  QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
  // The same text as plain UTF-8, UTF-8 with a byte order mark, UTF-16LE with its mark, and
  // Latin-1. The last has no mark, but its single-byte ü (0xFC) can't occur in valid UTF-8, which
  // sets it apart.
  const QByteArray cases[] = {
      text.toUtf8(),
      "\xEF\xBB\xBF" + text.toUtf8(),
      QByteArray(utf16.encode(text)),
      text.toLatin1(),  // Windows-1252 / Latin-1
  };
  int index = 0;
  for (const QByteArray& bytes : cases) {
    SCOPED_TRACE(index++);
    const TRead r = ReadBytes(bytes);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.payees.value(0), QStringLiteral("Müller Straße"));
    EXPECT_DOUBLE_EQ(r.sum, -3.5);
  }
}

// --- Detection ------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  const char* text;
  int count;
  double sum;
  const char* first;  // first date in file order
};

// Expected sums carry the sign rules. Debit 4,50 and credit 100,00 give 95.5, and Af or D makes
// 9,99 negative, giving 90.01. In the card sample most amounts are positive charges, so 4.50 -
// 1.00 + 2.00 is flipped to -5.5. In the balance sample the balance falls from 90 to 70 as 20 is
// listed, so the amounts are negated to -35. One date such as 13/02 fixes the order for the whole
// column, turning 01/02 into 1 February.
const LayoutCase kLayouts[] = {
    {"account block above the header, totals below",
     "Account;123456\nStatement;January\n\nBuchungstag;Valuta;Verwendungszweck;Betrag;Saldo\n"
     "02.01.2020;02.01.2020;Miete;-1.450,00;2.000,00\n15.01.2020;15.01.2020;Gehalt;3.450,00;5.450,00\n"
     "\nSumme;;;2.000,00;\n",
     2, 2000, "2020-01-02"},
    {"French debit and credit", "Date;Libellé;Débit;Crédit\n03/01/2020;CB Café;4,50;\n04/01/2020;Virement;;100,00\n",
     2, 95.5, "2020-01-03"},
    {"Spanish", "Fecha;Concepto;Importe;Saldo\n13/01/2020;Compra;-12,30;100,00\n", 1, -12.3, "2020-01-13"},
    {"Italian", "Data contabile;Descrizione;Importo\n13/01/2020;Bonifico;250,00\n", 1, 250, "2020-01-13"},
    {"Polish", "Data operacji;Opis operacji;Kwota\n2020-01-13;Przelew;-99,99\n", 1, -99.99, "2020-01-13"},
    {"Czech", "Datum;Popis;Částka\n13.01.2020;Platba;-1 200,00\n", 1, -1200, "2020-01-13"},
    {"Danish", "Dato;Tekst;Beløb\n13-01-2020;Netto;-45,95\n", 1, -45.95, "2020-01-13"},
    {"Swedish", "Bokföringsdag;Text;Belopp\n2020-01-13;ICA;-145,00\n", 1, -145, "2020-01-13"},
    {"Hungarian", "Könyvelés dátuma;Közlemény;Összeg\n2020.01.13.;Bolt;-1 500\n", 1, -1500, "2020-01-13"},
    {"Lithuanian", "Data;Paskirtis;Suma\n2020-01-13;Maxima;-9,99\n", 1, -9.99, "2020-01-13"},
    {"Portuguese", "Data;Descrição;Valor\n13/01/2020;Compra;-9,99\n", 1, -9.99, "2020-01-13"},
    {"Dutch direction words", "Datum,Naam,Af Bij,Bedrag\n20200113,Shop,Af,\"9,99\"\n20200114,Loon,Bij,\"100,00\"\n",
     2, 90.01, "2020-01-13"},
    {"D/C column", "Date;Amount;D/C;Text\n13.01.2020;9.99;D;a\n14.01.2020;100.00;C;b\n", 2, 90.01, "2020-01-13"},
    {"no header, content alone", "13.01.2020;Shop;-9,99;90,01\n14.01.2020;Wage;100,00;190,01\n", 2, 90.01,
     "2020-01-13"},
    {"day over 12 settles the order", "Date,Payee,Amount\n01/02/2020,a,1.00\n13/02/2020,b,2.00\n", 2, 3,
     "2020-02-01"},
    {"month over 12 settles the other order", "Date,Payee,Amount\n01/02/2020,a,1.00\n02/13/2020,b,2.00\n", 2, 3,
     "2020-01-02"},
    {"masked card numbers: charges positive",
     "Date,Card,Merchant,Amount\n2020-01-13,**** 1234,Cafe,4.50\n2020-01-14,**** 1234,Refund,-1.00\n"
     "2020-01-15,**** 1234,Shop,2.00\n",
     3, -5.5,
     "2020-01-13"},
    {"balance shows money out written positive",
     "Date,Memo,Amount,Balance\n2020-01-01,a,10.00,90.00\n2020-01-02,b,20.00,70.00\n2020-01-03,c,5.00,65.00\n", 3,
     -35, "2020-01-01"},
    {"trailing separators", "Date;Amount;\n13.01.2020;-1,00;\n14.01.2020;2,00;\n", 2, 1, "2020-01-13"},
};

TEST_F(TabularTest, Layouts) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const TRead r = Read(c.text);
    // The reader's own error text is streamed in, so a failing layout shows why it was not
    // recognised.
    EXPECT_TRUE(r.outcome.Recognised) << r.outcome.Error.English().toStdString();
    EXPECT_EQ(r.count, c.count);
    EXPECT_NEAR(r.sum, c.sum, 0.001);
    EXPECT_EQ(r.dates.value(0), QString::fromLatin1(c.first));
  }
}

TEST_F(TabularTest, UnreadableDateIsReportedNeverDatedToday) {
  // The header is the first line of the text and the bad date sits on the third, which is the
  // number the issue must quote along with the offending text. The row is left out and reading
  // goes on to the one after it.
  const TRead r = Read("Date,Payee,Amount\n2020-01-13,a,1.00\nsoon,b,2.00\n2020-01-14,c,3.00\n");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.dates, (QStringList{"2020-01-13", "2020-01-14"}));
  ASSERT_EQ(r.outcome.Issues.size(), 1);
  EXPECT_TRUE(r.outcome.Issues.first().English().contains(QStringLiteral("Line 3")));
  EXPECT_TRUE(r.outcome.Issues.first().English().contains(QStringLiteral("soon")));
}

TEST_F(TabularTest, MissingColumnsAreNamed) {
  const TRead noAmount = Read("Date,Payee\n2020-01-13,a\n2020-01-14,b\n");
  EXPECT_FALSE(noAmount.outcome.Recognised);
  EXPECT_TRUE(noAmount.outcome.Error.English().contains(QStringLiteral("amount")));
  // Only the column that is absent may be named. The comparison is case sensitive, so it looks for
  // the lower-case word.
  EXPECT_FALSE(noAmount.outcome.Error.English().contains(QStringLiteral("date")));
  const TRead nothing = Read("Name,Town\nAnn,Oslo\nBob,Rome\n");
  EXPECT_TRUE(nothing.outcome.Error.English().contains(QStringLiteral("date")));
  EXPECT_TRUE(nothing.outcome.Error.English().contains(QStringLiteral("amount")));
}

// --- Hostile input -------------------------------------------------------------

TEST_F(TabularTest, BadInputEndsWithoutCrash) {
  QByteArray binary;
  // 7919 is odd, so each run of 256 bytes contains every byte value once, NUL and both quote and
  // line-end characters included. The largest product, 99999 * 7919, still fits in a 32-bit int.
  for (int i = 0; i < 100000; ++i) binary.append(static_cast<char>((i * 7919) & 0xFF));
  QByteArray enormous = "Date,Amount,Memo\n2020-01-13,1.00,";
  enormous.append(QByteArray(8 * 1024 * 1024, 'x'));
  // A header of 1,000,001 columns over a row with a single cell, so code that indexes a row by
  // header column meets a very short row.
  QByteArray wide = "Date";
  for (int i = 0; i < 1000000; ++i) wide.append(",x");
  wide.append("\n2020-01-13");
  const QByteArray cases[] = {binary, enormous, wide, "Date,Payee,Amount\n", "", "\n\n\n", "\"", "\xFF\xFE"};
  int index = 0;
  for (const QByteArray& bytes : cases) {
    SCOPED_TRACE(index++);
    const TRead r = ReadBytes(bytes);
    // The trace above has already advanced index, so 2 here means the second case, the 8 MiB memo.
    // That row has a valid date and amount and must load; the other inputs must yield nothing.
    EXPECT_EQ(r.count, index == 2 ? 1 : 0);
  }
}

// --- Profiles ------------------------------------------------------------------

TEST_F(TabularTest, ProfileAppliesToTheSameHeaderAndWarnsOfAChangedOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Column names no list knows; the user maps them, ignores the mark column
  // and says money out is written positive.
  const QByteArray first = "When;Who;How much;Kind\n13.01.2020;Shop;9,99;x\n14.01.2020;Boss;100,00;y\n";
  TLoadOptions options;
  options.ProfilesFolder = dir.path();
  // The preview supplies a mapping tied to this file's header, and the test then changes the parts
  // a user would change. Roles are listed in column order, one per column.
  TMapping m = PreviewTabular(first, QStringLiteral("a.csv"), options).Mapping;
  EXPECT_EQ(m.HeaderRow, 0);
  m.Roles = {TRole::Date, TRole::Payee, TRole::Amount, TRole::None};
  m.DecimalMark = u',';
  m.Negate = true;
  ASSERT_TRUE(SaveProfile(dir.path(), QStringLiteral("My bank"), m));
  EXPECT_EQ(ProfileNames(dir.path()), QStringList{QStringLiteral("My bank")});

  // No profile name is set in the options, so the saved one has to be found by its header. Its
  // comma mark reads 1.234,50 as 1234.5 and Negate turns that into -1234.5.
  const QByteArray second = "When;Who;How much;Kind\n15.01.2020;Cafe;1.234,50;z\n";
  const TRead r = ReadBytes(second, options);
  EXPECT_TRUE(r.outcome.Recognised);
  EXPECT_EQ(r.count, 1);
  EXPECT_DOUBLE_EQ(r.sum, -1234.5);
  EXPECT_EQ(r.outcome.Mapping.ProfileName, QStringLiteral("My bank"));

  // One added column is enough to stop the match: the profile is not applied, which leaves
  // ProfileName empty, but a note still mentions it.
  const QByteArray changed = "When;Who;How much;Kind;Extra\n15.01.2020;Cafe;1,00;in;x\n";
  const TRead c = ReadBytes(changed, options);
  EXPECT_TRUE(EnglishLines(c.outcome.Notes).join(u' ').contains(QStringLiteral("My bank")));
  EXPECT_TRUE(c.outcome.Mapping.ProfileName.isEmpty());

  // Naming the profile outright applies it to data with no header row at all, so 2,00 comes out as
  // -2 through the saved mark and sign.
  TLoadOptions named = options;
  named.ProfileName = QStringLiteral("My bank");
  EXPECT_EQ(ReadBytes("15.01.2020;Cafe;2,00;z\n", named).sum, -2);
}

// --- Spreadsheets --------------------------------------------------------------

void Put16(QByteArray& out, quint32 v) {
  char b[2];
  qToLittleEndian<quint16>(static_cast<quint16>(v), b);
  out.append(b, 2);
}
void Put32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian<quint32>(v, b);
  out.append(b, 4);
}

// A stored (uncompressed) ZIP of the given parts.
QByteArray StoredZip(const QList<std::pair<QByteArray, QByteArray>>& parts) {
  QByteArray out, central;
  for (const auto& [name, data] : parts) {
    const quint32 crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()),
                                                   static_cast<uInt>(data.size())));
    // Taken before the header is written, because the directory record must point at the start of
    // the local entry. A local header is 30 bytes, so after a first part with a 15-byte name the
    // second offset is 45 plus the first part's data size.
    const quint32 offset = static_cast<quint32>(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, crc);
    Put32(out, static_cast<quint32>(data.size()));
    Put32(out, static_cast<quint32>(data.size()));
    Put16(out, static_cast<quint32>(name.size()));
    Put16(out, 0);
    out.append(name);
    out.append(data);
    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, static_cast<quint32>(data.size()));
    Put32(central, static_cast<quint32>(data.size()));
    Put16(central, static_cast<quint32>(name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central.append(name);
  }
  // The directory starts where the local entries end, so this must be read before central is
  // appended.
  const quint32 at = static_cast<quint32>(out.size());
  out.append(central);
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  // The part count goes in twice, once for this disk and once for the whole archive, which are
  // equal in a single-volume ZIP.
  Put16(out, static_cast<quint32>(parts.size()));
  Put16(out, static_cast<quint32>(parts.size()));
  Put32(out, static_cast<quint32>(central.size()));
  Put32(out, at);
  Put16(out, 0);
  return out;
}

TEST_F(TabularTest, XlsxFirstSheetWithSharedStringsAndSerialDates) {
  const QByteArray workbook =
      "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
      "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
  // The relationships are listed in reverse and the first sheet's file isn't called sheet1, so the
  // reader has to follow rId1 to its target. Taking the first relationship or the first worksheet
  // in the archive would open the empty sheet2.xml.
  const QByteArray rels =
      "<Relationships><Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/>"
      "<Relationship Id=\"rId1\" Target=\"worksheets/first.xml\"/></Relationships>";
  // Cells refer to these by zero-based position. Entry 2 is split into two runs that must be
  // joined to give Amount, or the column would not be recognised.
  const QByteArray strings = "<sst><si><t>Date</t></si><si><t>Payee</t></si><si><r><t>Amo</t></r><r><t>unt</t></r></si>"
                             "<si><t>Caf&#233;</t></si></sst>";
  // A cell's s attribute indexes cellXfs, so s=1 selects the second entry, whose built-in number
  // format 14 is a date. That is what separates a serial date from an ordinary number.
  const QByteArray styles = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  // Serial 43843 is 2020-01-13, and 43844.5 is noon on the next day, whose time part must be
  // dropped. One payee is a shared string and the other is inline, and -4.5 + 10 gives the
  // expected 5.5.
  const QByteArray sheet =
      "<worksheet><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>43843</v></c><c r=\"B2\" t=\"s\"><v>3</v></c><c r=\"C2\"><v>-4.5</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>43844.5</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>Shop</t></is></c>"
      "<c r=\"C3\"><v>10</v></c></row>"
      "</sheetData></worksheet>";
  const QByteArray zip = StoredZip({{"xl/workbook.xml", workbook},
                                    {"xl/_rels/workbook.xml.rels", rels},
                                    {"xl/sharedStrings.xml", strings},
                                    {"xl/styles.xml", styles},
                                    {"xl/worksheets/sheet2.xml", "<worksheet/>"},
                                    {"xl/worksheets/first.xml", sheet}});
  const TRead r = ReadBytes(zip, TLoadOptions(), QStringLiteral("book.xlsx"));
  EXPECT_EQ(r.count, 2);
  EXPECT_DOUBLE_EQ(r.sum, 5.5);
  EXPECT_EQ(r.dates, (QStringList{"2020-01-13", "2020-01-14"}));
  EXPECT_EQ(r.payees, (QStringList{QStringLiteral("Café"), QStringLiteral("Shop")}));
  // The ZIP signature alone selects the spreadsheet path here, and the broken archive must end
  // with no transactions.
  EXPECT_EQ(ReadBytes("PK\x03\x04 not really").count, 0);
}

TEST_F(TabularTest, HtmlTableUnderASpreadsheetName) {
  // The content is HTML although the name ends in xls. The first data row has no closing tr, so
  // the next opening tr must end it; entities and nested tags inside cells have to be resolved as
  // well.
  const QByteArray html =
      "<html><body><p>Statement</p><table><tr><th>Date</th><th>Description</th><th>Amount</th></tr>"
      "<tr><td>13/01/2020</td><td>Caf&eacute; &amp; Bar</td><td>-4,50</td>\n"
      "<tr><td>14/01/2020</td><td><b>Wage</b></td><td>100,00</td></tr></table></body></html>";
  const TRead r = ReadBytes(html, TLoadOptions(), QStringLiteral("export.xls"));
  EXPECT_EQ(r.count, 2);
  EXPECT_DOUBLE_EQ(r.sum, 95.5);
  EXPECT_EQ(r.payees.value(1), QStringLiteral("Wage"));
}

TEST_F(TabularTest, OfxAndQifContentIsNotTabular) {
  // OFX is turned away in both its header and XML forms, and QIF by its type line, while a bare
  // ZIP signature is enough to be accepted.
  EXPECT_FALSE(LooksTabular("OFXHEADER:100\nDATA:OFXSGML\n"));
  EXPECT_FALSE(LooksTabular("<?xml version=\"1.0\"?><OFX>"));
  EXPECT_FALSE(LooksTabular("!Type:Bank\nD01/02/2020\n"));
  EXPECT_TRUE(LooksTabular("Date,Amount\n"));
  EXPECT_TRUE(LooksTabular("PK\x03\x04"));
}

}  // namespace
