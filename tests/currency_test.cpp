/*
 * Checks the currency table and the comma-separated code list that fills the currency box. Lookups
 * by code, the table's order and the box text are compared with fixed expectations, and the two
 * lists are checked against each other. The table is static and can be changed through
 * AddCurrency(), so a change lasts until Reset() brings back the original lines.
 */
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "TestSupport.h"
#include "model/currencies.h"

namespace {

class CurrencyTest : public QuillonTest {};

// The currency box is filled from exactly this text.
const char kCodes[] =
    "USD,GBP,EUR,AUD,CAD,NZD,BRL,AED,AFN,ALL,AMD,ANG,AOA,ARS,AUD,AWG,AZN,BAM,BBD,BDT,BGN,BHD,BIF,BMD,BND,BOB,BRL,"
    "BSD,BTN,BWP,BYR,BZD,CAD,CDF,CHF,CLP,CNY,COP,CRC,CUC,CUP,CVE,CZK,DJF,DKK,DOP,DZD,EGP,ERN,ETB,EUR,FJD,FKP,GBP,"
    "GEL,GGP,GHS,GIP,GMD,GNF,GTQ,GYD,HKD,HNL,HRK,HTG,HUF,IDR,ILS,IMP,INR,IQD,IRR,ISK,JEP,JMD,JOD,JPY,KES,KGS,KHR,"
    "KMF,KPW,KRW,KWD,KYD,KZT,LAK,LBP,LKR,LRD,LSL,LTL,LVL,LYD,MAD,MDL,MGA,MKD,MMK,MNT,MOP,MRO,MUR,MVR,MWK,MXN,MXP,"
    "MYR,MZN,NAD,NGN,NIO,NOK,NPR,NZD,OMR,PAB,PEN,PGK,PHP,PKR,PLN,PLZ,PYG,QAR,RON,RSD,RUB,RWF,SAR,SBD,SCR,SDG,SEK,"
    "SGD,SHP,SLL,SOS,SPL,SRD,STD,SVC,SYP,SZL,THB,TJS,TMT,TND,TOP,TRY,TTD,TVD,TWD,TZS,UAH,UGX,USD,UYU,UZS,VEF,VND,"
    "VUV,WST,XAF,XCD,XDR,XOF,XPF,YER,ZAR,ZMK,ZWD";

TEST_F(CurrencyTest, Descriptions) {
  struct Case {
    const char* code;
    const char16_t* description;
  };
  // Lookup ignores case but needs the whole code. "US" and "USD=" must find nothing, although the
  // table line for the dollar starts with both.
  const Case kCases[] = {
      {"usd", u"United States Dollar"},
      {"GBP", u"United Kingdom Pound"},
      {"Eur", u"Euro Member Countries"},
      {"BRL", u"Brazil Real"},
      {"ALL", u"Albania Lek"},
      {"JPY", u"Japan Yen"},
      {"ANG", u"Netherlands Antilles Guilder"},
      {"MXP", u"Mexico Peso (old)"},
      {"PLZ", u"Poland Zloty (old)"},
      {"SPL", u"Seborga Luigino"},
      {"STD", u"S\u00E3o Principe and Tome Dobra"},
      {"TOP", u"Tonga Pa'anga"},
      {"XAF", u"Communaut\u00E9 Financi\u00E8re Africaine (BEAC) CFA Franc\u00A0BEAC"},
      {"XDR", u"International Monetary Fund (IMF) Special Drawing Rights"},
      {"XPF", u"Comptoirs Fran\u00E7ais du Pacifique (CFP) Franc"},
      {"XYZ", u""},
      {"", u""},
      {"US", u""},
      {"USD=", u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TCurrencyList::GetDescription(QString::fromUtf8(c.code)), QString::fromUtf16(c.description));
  }
}

TEST_F(CurrencyTest, TableHoldsEachCodeOnceInOrderOfFirstAppearance) {
  const QStringList& lines = TCurrencyList::GetList();
  // The box text has 173 entries, and its seven leading codes, USD to BRL, come again in the
  // alphabetical part: 173 - 7 = 166 lines.
  ASSERT_EQ(lines.size(), 166);
  EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("USD=")));
  EXPECT_EQ(lines.at(3), QStringLiteral("AUD=Australia Dollar"));
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^AUD="))).size(), 1);
  EXPECT_TRUE(lines.at(7).startsWith(QStringLiteral("AED=")));  // the alphabetical part follows the head
  EXPECT_TRUE(lines.last().startsWith(QStringLiteral("ZWD=")));

  // Every code the box offers has a line with a description.
  const QRegularExpression shape(QStringLiteral("^[A-Z]{3}=\\S.*\\S$"));
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_TRUE(shape.match(line).hasMatch());
  }
  QSet<QString> listed;
  for (const QString& line : lines) listed.insert(line.left(3));
  for (const QString& code : TCurrencyList::CodeListText().split(u',')) {
    SCOPED_TRACE(code.toStdString());
    EXPECT_TRUE(listed.contains(code));
  }
}

TEST_F(CurrencyTest, CodeListTextIsTheBoxContent) {
  EXPECT_EQ(TCurrencyList::CodeListText(), QString::fromLatin1(kCodes));
  const QStringList entries = TCurrencyList::CodeListText().split(u',');
  EXPECT_EQ(entries.size(), 173);
  // Selecting by code picks the first of two equal entries: USD at the top.
  EXPECT_EQ(entries.indexOf(QStringLiteral("USD")), 0);
  // Fifteen codes, UYU to ZWD, follow the second USD, which puts it at 172 - 15 = 157.
  EXPECT_EQ(entries.lastIndexOf(QStringLiteral("USD")), 157);
}

TEST_F(CurrencyTest, AddCurrencyReplacesOrAppendsAndResetRestores) {
  TCurrencyList::AddCurrency(QStringLiteral("usd"), QStringLiteral("Dollar"));
  EXPECT_EQ(TCurrencyList::GetDescription(QStringLiteral("USD")), QStringLiteral("Dollar"));
  EXPECT_EQ(TCurrencyList::GetList().size(), 166);

  TCurrencyList::AddCurrency(QStringLiteral("XBT"), QStringLiteral("Bitcoin"));
  EXPECT_EQ(TCurrencyList::GetList().size(), 167);
  EXPECT_EQ(TCurrencyList::GetList().last(), QStringLiteral("XBT=Bitcoin"));

  // Both kinds of change must go: the replaced text returns and the added line disappears.
  TCurrencyList::Reset();
  EXPECT_EQ(TCurrencyList::GetDescription(QStringLiteral("USD")), QStringLiteral("United States Dollar"));
  EXPECT_EQ(TCurrencyList::GetDescription(QStringLiteral("XBT")), QString());
}

}  // namespace
