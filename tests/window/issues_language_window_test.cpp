#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "MainWindow.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "help/HintHelper.h"
#include "support/Translator.h"
#include "writers/ParsedTransactionView.h"

// The Issues tab speaks the user's language: the rows a table left out,
// what the check before writing found and what the reference repair did are
// the session's messages, said in the words of the language chosen, and
// said again when it changes.

namespace {

// Three purchases of an account: two share the reference F1, the third has
// none.
QByteArray Statement(const QString& account) {
  return QStringLiteral(
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0"
      "<SEVERITY>INFO</STATUS><DTSERVER>20260201<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS>"
      "<TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>021000021"
      "<ACCTID>%1<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n"
      "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260105<TRNAMT>-5.00<FITID>F1<NAME>BAKERY</STMTTRN>\r\n"
      "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260106<TRNAMT>-7.50<FITID>F1<NAME>GROCER</STMTTRN>\r\n"
      "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260107<TRNAMT>-9.00<NAME>CINEMA</STMTTRN>\r\n"
      "</BANKTRANLIST><LEDGERBAL><BALAMT>1.00<DTASOF>20260201</LEDGERBAL></STMTRS></STMTTRNRS>"
      "</BANKMSGSRSV1></OFX>\r\n")
      .arg(account)
      .toLatin1();
}

class IssuesLanguageWindowTest : public TWindowTest {
 protected:
  void TearDown() override {
    THintHelper::ResetHints();
    TParsedTransactionView::ResetCaptions();
    TWindowTest::TearDown();
  }

  static QStringList Issues(TfmMain& w) {
    const QAbstractItemModel* list = Child<QListView>(w, "lvIssues")->model();
    QStringList lines;
    for (int r = 0; r < list->rowCount(); ++r) lines << list->index(r, 0).data().toString();
    return lines;
  }
};

TEST_F(IssuesLanguageWindowTest, CheckAndRepairsSpeakTheChosenLanguage) {
  struct Case {
    const char* language;
    const char* notNumber;   // the check before writing: the INTU.BID typed
    const char* reused;      // the repair of the second F1 (%1: the account)
    const char* described;   // the second F1 in the repair's words
    const char* made;        // the repair of the row without a reference
    const char* badDate;     // a table's row left out on loading
  };
  const Case cases[] = {
      {"de", "Die INTU.BID „MYBANK“ ist keine Zahl.",
       "Konto %1: Die Referenz „F1“ gehört schon einer anderen Buchung; die Buchung (",
       ", -7.50, „GROCER“) wird mit „F1-", "Konto %1: Bei 1 Buchung(en) fehlte die Referenz;",
       "table.csv: Zeile 3: Das Datum „soon“ ist nicht lesbar; die Zeile wird ausgelassen."},
      {"ru", "INTU.BID «MYBANK» — не число.",
       "Счёт %1: идентификатор «F1» уже занят другой операцией; операция (",
       ", -7.50, «GROCER») записывается с идентификатором «F1-", "Счёт %1: операций без идентификатора: 1;",
       "table.csv: Строка 3: дату «soon» не удаётся прочитать; строка пропущена."},
      {"en", "The INTU.BID \"MYBANK\" is not a number.",
       "Account %1: reference \"F1\" is used by another transaction; the one of ",
       ", -7.50, \"GROCER\" is written with \"F1-", "Account %1: 1 transaction(s) had no reference;",
       "table.csv: Line 3: the date \"soon\" cannot be read; the row is left out."},
  };
  const QString table = HomeFile(QStringLiteral("table.csv"));
  ASSERT_TRUE(WriteBytes(table, "Date,Payee,Amount\n2026-01-02,Shop,-5.00\nsoon,Bad,-1.00\n"));
  int account = 4320;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // An account of its own each time: the rows converted before would
    // start unchecked.
    const QString number = QString::number(++account);
    const QString in = HomeFile(QStringLiteral("twice-%1.ofx").arg(number));
    ASSERT_TRUE(WriteBytes(in, Statement(number)));
    Translator().SetLanguage(QString::fromLatin1(c.language));
    auto w = Open({table, in});
    auto* tabs = Child<QTabWidget>(*w, "pcMain");
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(Child<QWidget>(*w, "tsIssues"))));
    const QString loaded = Issues(*w).join(u'\n');
    EXPECT_TRUE(loaded.contains(QString::fromUtf8(c.badDate))) << loaded.toStdString();
    Child<QComboBox>(*w, "edINTUBID")->setCurrentText(QStringLiteral("MYBANK"));
    const QString out = HomeFile(QStringLiteral("twice-%1.qbo").arg(QLatin1String(c.language)));
    w->SaveDialogOverride = [out](const QString&) { return out; };
    QTest::mouseClick(Child<QPushButton>(*w, "btSave"), Qt::LeftButton);
    ASSERT_EQ(w->LastOutputFiles(), QStringList{out});

    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(Child<QWidget>(*w, "tsIssues"))));
    const QString shown = Issues(*w).join(u'\n');
    SCOPED_TRACE(shown.toStdString());
    for (const char* expected : {c.notNumber, c.reused, c.described, c.made})
      EXPECT_TRUE(shown.contains(QString::fromUtf8(expected).replace(QStringLiteral("%1"), number))) << expected;
    if (QByteArrayView(c.language) != "en") {
      // Not a word of the English wording is left.
      for (const char* english : {"QuickBooks then says", "Account ", "is used by another", "had no reference"})
        EXPECT_FALSE(shown.contains(QLatin1String(english))) << english;
      // Another language chosen says the same issues again in its words.
      Translator().SetLanguage(QStringLiteral("en"));
      const QStringList english = Issues(*w);
      EXPECT_EQ(english.size(), shown.count(u'\n') + 1);
      EXPECT_TRUE(english.join(u'\n').contains(QString::fromUtf8(cases[2].reused).replace(QStringLiteral("%1"), number)))
          << english.join(u'\n').toStdString();
    }
  }
}

// A load of several tables lists the rows each of them left out, under a
// heading of its own; a conversion's issues then replace them under the
// conversion's heading.
TEST_F(IssuesLanguageWindowTest, EveryFileOfALoadIsHeardUnderTheLoadsHeading) {
  const QString first = HomeFile(QStringLiteral("first.csv"));
  const QString second = HomeFile(QStringLiteral("second.csv"));
  ASSERT_TRUE(WriteBytes(first, "Date,Payee,Amount\n2026-01-02,Shop,-5.00\nsoon,Bad,-1.00\n"));
  ASSERT_TRUE(WriteBytes(second, "Date,Payee,Amount\n2026-01-03,Cafe,-2.00\nlater,Bad,-3.00\n"));
  Translator().SetLanguage(QStringLiteral("de"));
  auto w = Open({first, second});
  const auto* heading = Child<QLabel>(*w, "laIssues");
  EXPECT_EQ(heading->text(), QString::fromUtf8("Was das letzte Laden ergeben hat:"));
  const QString loaded = Issues(*w).join(u'\n');
  EXPECT_TRUE(loaded.contains(QString::fromUtf8("first.csv: Zeile 3: Das Datum „soon“"))) << loaded.toStdString();
  EXPECT_TRUE(loaded.contains(QString::fromUtf8("second.csv: Zeile 3: Das Datum „later“"))) << loaded.toStdString();
  // Said again in another language, heading and all.
  Translator().SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(heading->text(), QStringLiteral("What the last load found:"));

  Child<QComboBox>(*w, "edINTUBID")->setCurrentText(QStringLiteral("MYBANK"));
  const QString out = HomeFile(QStringLiteral("tables.qbo"));
  w->SaveDialogOverride = [out](const QString&) { return out; };
  QTest::mouseClick(Child<QPushButton>(*w, "btSave"), Qt::LeftButton);
  ASSERT_EQ(w->LastOutputFiles(), QStringList{out});
  EXPECT_EQ(heading->text(),
            QStringLiteral("What the last conversion repaired, and what QuickBooks may refuse or change:"));
  EXPECT_TRUE(Issues(*w).join(u'\n').contains(QStringLiteral("MYBANK")));
  EXPECT_FALSE(Issues(*w).join(u'\n').contains(QStringLiteral("soon")));
}

// Why a file could not be read is said in the chosen language too, not
// only the sentence around it.
TEST_F(IssuesLanguageWindowTest, WhyAFileCannotBeReadSpeaksTheChosenLanguage) {
  const QString folder = HomeFile(QStringLiteral("statement.ofx"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    const char* language;
    const char* why;
  } cases[] = {
      {"de", "Das ist ein Ordner, keine Datei"},
      {"ru", "Это папка, а не файл"},
      {"en", "It is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Translator().SetLanguage(QString::fromLatin1(c.language));
    auto w = Open();
    FMessages.clear();
    w->LoadFiles({folder});
    const QString said = FMessages.join(u'\n');
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.why))) << said.toStdString();
    if (QByteArrayView(c.language) != "en") {
      EXPECT_FALSE(said.contains(QLatin1String("folder"))) << said.toStdString();
    }
  }
}

// And why a file could not be saved.
TEST_F(IssuesLanguageWindowTest, WhyAFileCannotBeSavedSpeaksTheChosenLanguage) {
  const QString in = HomeFile(QStringLiteral("saved.ofx"));
  ASSERT_TRUE(WriteBytes(in, Statement(QStringLiteral("4400"))));
  const QString folder = HomeFile(QStringLiteral("converted.qbo"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    const char* language;
    const char* why;
  } cases[] = {
      {"de", "Es gibt schon einen Ordner dieses Namens"},
      {"ru", "Папка с таким именем уже есть"},
      {"en", "A folder of that name exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Translator().SetLanguage(QString::fromLatin1(c.language));
    auto w = Open({in});
    w->SaveDialogOverride = [folder](const QString&) { return folder; };
    FMessages.clear();
    QTest::mouseClick(Child<QPushButton>(*w, "btSave"), Qt::LeftButton);
    const QString said = FMessages.join(u'\n');
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.why))) << said.toStdString();
    EXPECT_TRUE(w->LastOutputFiles().isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
  }
}

}  // namespace
