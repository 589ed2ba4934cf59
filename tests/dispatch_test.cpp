#include <memory>
#include <vector>

#include "TestSupport.h"
#include "model/ParsedTransaction.h"
#include "readers/ReaderDispatch.h"
#include "support/DateTime.h"

namespace {

// One bank statement with one transaction, in OFX 1.02 SGML. No header
// lines: "DATA:..." or "OFXHEADER:..." would read as QIF date and commission
// fields, and every line here must mean nothing to the QIF reader.
const char kOFX[] =
    "<OFX>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<STMTRS>\n<CURDEF>USD\n"
    "<BANKACCTFROM>\n<BANKID>123456789\n<ACCTID>1001\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n"
    "<BANKTRANLIST>\n<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20170102\n<TRNAMT>-12.50\n<FITID>A1\n"
    "<NAME>Bakery\n</STMTTRN>\n</BANKTRANLIST>\n"
    "<LEDGERBAL>\n<BALAMT>100.00\n<DTASOF>20170131\n</LEDGERBAL>\n"
    "</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";

// The same kind of statement as QIF, which the OFX reader finds nothing in.
const char kQIF[] = "!Type:Bank\nD01/02/2017\nT-12.50\nPBakery\n^\n";

struct TDispatchResult {
  int32_t count = 0;
  int callbacks = 0;
  int items = 0;
};

TDispatchResult Dispatch(const char* content, const QString& filename) {
  TDispatchResult r;
  QStringList lines = QString::fromUtf8(content).split(u'\n');
  TLoadCallback load = [&](int, int) {
    ++r.callbacks;
    return true;
  };
  TImportItemCallback view = [&](TParsedTransaction*) {
    ++r.callbacks;
    ++r.items;
  };
  TImportResetCallback reset = [&] { ++r.callbacks; };
  TImportMemorizedItemCallback memorized = [&](TParsedTransaction*) { ++r.callbacks; };
  TImportCategoryItemCallback category = [&](TParsedCategory* C) {
    delete C;
    ++r.callbacks;
  };
  r.count = ParseTransactionFile(lines, filename, QString(), QString(), reset, memorized, category, view, load);
  return r;
}

class DispatchTest : public QuillonTest {};

TEST_F(DispatchTest, ExtensionChoosesTheReader) {
  enum Reader { OFX, QIF, None };
  struct Case {
    const char16_t* filename;
    Reader reader;
  };
  const Case kCases[] = {
      {u"statement.ofx", OFX},
      {u"statement.QFX", OFX},
      {u"statement.Qbo", OFX},  // upper-cased before the test
      {u"statement.ofc", OFX},
      {u"statement.aso", OFX},
      // The test is an occurrence in "OFX,QFX,OFC,QBO,ASO,": no extension
      // and tails of listed ones land with the OFX reader as well.
      {u"statement", OFX},
      {u"statement.", OFX},
      {u"statement.fx", OFX},
      {u"/home/user/my.bank/statement", OFX},  // a dot in a folder is no extension
      {u"C:\\My.Bank\\statement", OFX},
      {u"statement.qif", QIF},
      {u"statement.QIF", QIF},
      {u"statement.qmtf", QIF},
      {u"/home/user/Downloads/March.Qmtf", QIF},
      {u"statement.csv", None},
      {u"statement.CSV", None},
      {u"statement.qif.txt", None},
      {u"statement.q", None},
      {u"statement.ofx2", None},
  };
  for (const Case& c : kCases) {
    const QString filename = QString::fromUtf16(c.filename);
    SCOPED_TRACE(filename.toStdString());
    ResetProcessState();
    const TDispatchResult ofx = Dispatch(kOFX, filename);
    ResetProcessState();
    const TDispatchResult qif = Dispatch(kQIF, filename);
    switch (c.reader) {
      case OFX:
        EXPECT_EQ(ofx.count, 1);
        EXPECT_EQ(ofx.items, 1);
        EXPECT_EQ(qif.count, 0);
        EXPECT_EQ(qif.items, 0);
        break;
      case QIF:
        EXPECT_EQ(ofx.count, 0);
        EXPECT_EQ(qif.count, 1);
        EXPECT_EQ(qif.items, 1);
        break;
      case None:
        EXPECT_EQ(ofx.count, 0);
        EXPECT_EQ(qif.count, 0);
        // Nothing at all is called, not even the progress callback.
        EXPECT_EQ(ofx.callbacks, 0);
        EXPECT_EQ(qif.callbacks, 0);
        EXPECT_TRUE(ParsedAccounts().isEmpty());
        break;
    }
  }
}

TEST_F(DispatchTest, QIFReaderGetsEveryArgument) {
  QStringList lines = QString::fromUtf8(
                          "!Type:Cat\nNFood\n^\n"
                          "!Type:Memorized\nT-1\nPRent\n^\n"
                          "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD02/03/2017\nT-12.50\n^")
                          .split(u'\n');
  std::vector<std::unique_ptr<TParsedCategory>> categories;
  QList<TParsedTransaction*> memorized;
  QList<TParsedTransaction*> items;
  int resets = 0;
  const int32_t count = ParseTransactionFile(
      lines, QStringLiteral("statement.qif"), QStringLiteral("d/m/y"), QStringLiteral("CAD"), [&] { ++resets; },
      [&](TParsedTransaction* T) { memorized.append(T); },
      [&](TParsedCategory* C) { categories.emplace_back(C); }, [&](TParsedTransaction* T) { items.append(T); },
      [](int, int) { return true; });
  EXPECT_EQ(count, 2);
  EXPECT_EQ(resets, 0);
  ASSERT_GE(categories.size(), 1u);
  EXPECT_EQ(categories.front()->Name(), QStringLiteral("Food"));
  ASSERT_EQ(memorized.size(), 1);
  EXPECT_EQ(memorized[0]->Payee(), QStringLiteral("Rent"));
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->Currency(), QStringLiteral("CAD"));
  EXPECT_EQ(DateTime::ToQDate(items[0]->Date()), QDate(2017, 3, 2));  // read day first
}

}  // namespace
