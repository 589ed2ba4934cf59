// Saving writes the document straight into the file's bytes, each text
// encoded on its own, piece by piece and with a large document's records
// made on several threads; the file must hold exactly the bytes of the
// whole document's lines encoded at once.

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "session/ConverterSession.h"
#include "TestSupport.h"

namespace {

class SessionStreamTest : public QuillonTest {
 protected:
  void TearDown() override {
    session.ClearListView();
    QuillonTest::TearDown();
  }

  // Split parts belong to no list of the session.
  std::vector<std::unique_ptr<TParsedTransaction>> parts;
  TConverterSession session;
};

TEST_F(SessionStreamTest, SavedBytesEqualTheWholeDocumentEncoded) {
  DateTime::SetNow(DateTime::EncodeDateTime(2025, 6, 30, 9, 15, 0, 0));
  DateTime::SetUtcOffsetMinutes(-300);
  // Without split transactions, whoever makes a block of records decides
  // which of them stay with the document's thread; with them, that is
  // settled before any is made.
  const auto load = [&](bool withSplits) {
    auto* bank = new TParsedAccount(QStringLiteral("stream.ofx"));
    bank->SetAccountType(AccountKind::Bank);
    bank->SetAccountID(QStringLiteral("123456789"));
    auto* card = new TParsedAccount(QStringLiteral("stream.ofx"));
    card->SetAccountType(AccountKind::CreditCard);
    card->SetAccountID(QStringLiteral("4111111111111111"));
    // Enough rows for several pieces and for records made on other threads,
    // with payees beyond ASCII now and then so that pieces of both kinds
    // occur (some starting so, after a blank beyond ASCII), and both
    // statement groups.
    const QString payees[] = {QStringLiteral("Plain Payee"), QStringLiteral("Caf\u00E9 Ol\u00E9 & Co"),
                              QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u65E5\u672C"),
                              QStringLiteral("\u00A0\u00D6lfabrik K\u00F6ln")};
    for (int i = 0; i < 9000; ++i) {
      auto* T = new TParsedTransaction(i % 7 == 0 ? card : bank);
      T->SetDate(DateTime::EncodeDate(2025, 1 + i % 12, 1 + i % 28));
      T->SetAmount((i % 3 == 0 ? 1 : -1) * (1 + i % 500) / 4.0);
      T->SetPayee(payees[i % 97 == 0 ? 1 + i % 4 : 0]);
      T->SetMemo(i % 2 ? QStringLiteral("memo %1").arg(i) : QString());
      T->SetReference(QStringLiteral("FIT%1").arg(i));
      // Now and then texts that no code page but UTF-8 holds in full, which
      // the Western encoding keeps as they are in a reference: a check mark,
      // a pair of surrogates, a lone half of one, accents and C1 controls.
      if (i % 89 == 5) {
        T->SetReference(QStringLiteral("FIT\u2713\u00E9\u0081%1\U0001F600").arg(i) + QChar(0xD800));
        T->SetMemo(QStringLiteral("\u20AC \u05E9 \u65E5 \u00FF \U0001F600 end") + QChar(0xDC00));
        T->SetCheckNum(QStringLiteral("\u00BD%1").arg(i));
      }
      if (i % 11 == 0) T->SetCheckNum(QString::number(1000 + i));
      // Records whose name is made from the memo, which only the document's
      // own thread writes, in turn; and split transactions, whose parts are
      // dated and named as they are written, some of them in their account
      // as a reader puts them.
      if (i % 13 == 3) {
        T->SetPayee(i % 2 ? QStringLiteral(" <br> ") : QString());
        T->SetMemo(QStringLiteral("12/31/2024 SHOP %1 #5").arg(i));
      }
      if (withSplits && i % 101 == 7) {
        for (int k = 0; k < 2; ++k) {
          parts.push_back(std::make_unique<TParsedTransaction>(k == 0 ? T->Account() : nullptr));
          TParsedTransaction* part = parts.back().get();
          part->SetRawCategory(QStringLiteral("Part %1").arg(k));
          part->SetReference(QStringLiteral("FIT%1-%2").arg(i).arg(k));
          T->AddSplitTransaction(part);
          part->SetSplitAmount(k == 0 ? -1.25 : 0.5);
        }
      }
      session.AddTransactionCallback(T);
    }
    session.UpdateTransactionsView();

  };

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const bool withSplits : {false, true}) {
    load(withSplits);
    for (const QString& encoding : OutputEncodings()) {
      for (const int helpers : {0, 3}) {
        SCOPED_TRACE(encoding.toStdString() + " helpers " + std::to_string(helpers) +
                     (withSplits ? " with splits" : ""));
        session.Settings.Encoding = encoding;
        session.RecordHelpers = helpers;
        const QString target = dir.filePath(encoding + QStringLiteral(".qbo"));
        ASSERT_TRUE(session.Convert(target));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        const QStringList lines = session.BuildOFXDocument();
        ASSERT_GT(lines.size(), 8 * 9000);
        EXPECT_TRUE(saved == session.EncodeDocument(lines));
      }
    }
    // The parts leave their accounts while these still exist.
    session.ClearListView();
    parts.clear();
  }
}

// The window keeps a statement's text for its Source tab, read or (a large
// file) mapped and copied beside the reading; a quiet run keeps none.
TEST_F(SessionStreamTest, RawTextIsKeptOnlyWhenAsked) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray qif = "!Type:Bank\r\nD01/02/2025\r\nT-12.50\r\nPShop\r\n^\r\n";
  QByteArray ofx = "OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD"
                   "<BANKACCTFROM><BANKID>1<ACCTID>2<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n";
  QByteArray largeQif = "!Type:Bank\r\n";
  for (int i = 0; i < 10000; ++i) {
    ofx += "<STMTTRN>\r\n  <TRNTYPE>DEBIT\r\n  <DTPOSTED>20250102\r\n  <TRNAMT>-" + QByteArray::number(i) +
           ".25\r\n  <FITID>" + QByteArray::number(i) + "\r\n  <NAME>Caf\xC3\xA9 " + QByteArray::number(i % 13) +
           "\r\n</STMTTRN>\r\n";
    largeQif += "D01/02/2025\r\nT-" + QByteArray::number(i) + ".25\r\nPShop " + QByteArray::number(i % 13) +
                " with a longer name to fill the file\r\nMa memo of some length, number " + QByteArray::number(i) + "\r\n^\r\n";
  }
  ofx += "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
  ASSERT_GT(ofx.size(), 1 << 20);
  ASSERT_GT(largeQif.size(), 1 << 20);
  struct TCase {
    const char* name;
    QByteArray bytes;
    int transactions;
  };
  const TCase kCases[] = {
      {"raw.qif", qif, 1},
      {"large.ofx", ofx, 10000},
      {"large.qif", largeQif, 10000},
  };
  for (const TCase& c : kCases) {
    const QString name = dir.filePath(QString::fromUtf8(c.name));
    {
      QFile file(name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write(c.bytes), c.bytes.size());
    }
    QString digest;
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : ""));
      session.KeepRawText = keep;
      const auto result = session.LoadFile(name);
      EXPECT_EQ(result.Transactions, c.transactions);
      EXPECT_EQ(session.RawText(), keep ? QString::fromUtf8(c.bytes) : QString());
      QString read;
      for (const TParsedTransaction* T : session.Transactions())
        read += T->Payee() + u'|' + QString::number(T->AmountOut()) + u'|' + T->Reference() + u'\n';
      if (keep)
        digest = read;
      else
        EXPECT_EQ(read, digest);
      session.ClearListView();
    }
  }
}

}  // namespace
