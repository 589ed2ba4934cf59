// The window's guard around a conversion: rows converted before are not
// written again without a question, remembered settings do not replace the
// user's values silently, and date limits never produce an empty file.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "MainWindow.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "identity/MyApp.h"
#include "support/Utils.h"

namespace {

QByteArray Statement(const QString& account, int firstDay, int lastDay) {
  QString s = QStringLiteral(
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0"
      "<SEVERITY>INFO</STATUS><DTSERVER>20260201<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS>"
      "<TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>021000021"
      "<ACCTID>%1<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n")
                  .arg(account);
  for (int d = firstDay; d <= lastDay; ++d)
    s += QStringLiteral("<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>202601%1<TRNAMT>-%2.00<FITID>F%2<NAME>STORE %2</STMTTRN>\r\n")
             .arg(d, 2, 10, QLatin1Char('0'))
             .arg(d);
  s += QStringLiteral("</BANKTRANLIST><LEDGERBAL><BALAMT>1.00<DTASOF>20260201</LEDGERBAL></STMTRS></STMTTRNRS>"
                      "</BANKMSGSRSV1></OFX>\r\n");
  return s.toLatin1();
}

class NothingLostWindowTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    SetDocumentOpener([this](const QString& target) { opened << target; });
  }
  void TearDown() override {
    SetDocumentOpener({});
    TWindowTest::TearDown();
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = HomeFile(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  // Clicks Convert; answers the save dialog with target when it is asked.
  bool Convert(TfmMain& w, const QString& target) {
    bool asked = false;
    w.SaveDialogOverride = [target, &asked](const QString&) {
      asked = true;
      return target;
    };
    QTest::mouseClick(Child<QPushButton>(w, "btSave"), Qt::LeftButton);
    w.SaveDialogOverride = [](const QString&) { return QString(); };
    return asked;
  }
  QStringList Issues(TfmMain& w) {
    const QAbstractItemModel* list = Child<QListView>(w, "lvIssues")->model();
    QStringList lines;
    for (int r = 0; r < list->rowCount(); ++r) lines << list->index(r, 0).data().toString();
    return lines;
  }

  QStringList opened;  // what was handed to the desktop to open
};

// Two Converts in a row: the second asks before writing the same rows
// again, and writes them only when the user agrees.
TEST_F(NothingLostWindowTest, ConvertingRowsASecondTimeAsksFirst) {
  const QString in = Write(QStringLiteral("jan.ofx"), Statement(QStringLiteral("4321"), 1, 5));
  auto w = Open({in});
  const QString out1 = HomeFile(QStringLiteral("one.qbo")), out2 = HomeFile(QStringLiteral("two.qbo"));
  ASSERT_TRUE(Convert(*w, out1));
  ASSERT_TRUE(QFileInfo::exists(out1));
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();

  FYesNoAnswer = IDNO;
  Convert(*w, out2);
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().contains(QStringLiteral("5 of the transactions"))) << FMessages.first().toStdString();
  EXPECT_TRUE(FMessages.first().contains(QStringLiteral("one.qbo"))) << FMessages.first().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out2));

  FYesNoAnswer = IDYES;
  ASSERT_TRUE(Convert(*w, out2));
  EXPECT_TRUE(QFileInfo::exists(out2));

  // A new window on the same statement, rows converted before put back by
  // hand: the same question.
  FMessages.clear();
  FYesNoAnswer = IDNO;
  auto again = Open({in});
  auto* selectAll = Child<QCheckBox>(*again, "ckSelectAll");
  if (selectAll->checkState() != Qt::Checked) selectAll->click();
  ASSERT_EQ(selectAll->checkState(), Qt::Checked);
  const QString out3 = HomeFile(QStringLiteral("three.qbo"));
  Convert(*again, out3);
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().contains(QStringLiteral("converted before"))) << FMessages.first().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out3));
}

// A statement too large to keep as text beside its rows is read again for
// the raw view; either way the view shows the file. A table is always kept
// (the mapping dialog reads it).
TEST_F(NothingLostWindowTest, RawViewShowsTheFileWhetherItsTextWasKeptOrNot) {
  const QByteArray ofx = Statement(QStringLiteral("4321"), 1, 3);
  const QByteArray csv = "Date,Payee,Amount\r\n2026-01-02,Store,-4.00\r\n2026-01-03,Shop,-5.50\r\n";
  struct TCase {
    QString Name;
    QByteArray Bytes;
    qint64 Limit;
    bool Kept;
  };
  const TCase cases[] = {
      {QStringLiteral("small.ofx"), ofx, 1024 * 1024, true},
      {QStringLiteral("large.ofx"), ofx, 16, false},
      {QStringLiteral("table.csv"), csv, 16, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    const QString in = Write(c.Name, c.Bytes);
    auto w = Open();
    w->KeptSourceBytes = c.Limit;
    w->LoadFiles({in});
    ASSERT_GT(w->Session().RowCount(), 0);
    EXPECT_EQ(w->Session().RawText().isEmpty(), !c.Kept);
    Child<QTabWidget>(*w, "pcMain")->setCurrentWidget(Child<QWidget>(*w, "tsSource"));
    EXPECT_EQ(Child<QPlainTextEdit>(*w, "meFileSource")->toPlainText(),
              QString::fromLatin1(c.Bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
}

// A load that applies an account's remembered settings says what it
// replaced, in the status line and in the Issues tab.
TEST_F(NothingLostWindowTest, RememberedSettingsAreAnnounced) {
  const QString in = Write(QStringLiteral("jan.ofx"), Statement(QStringLiteral("4321"), 1, 3));
  {
    auto w = Open({in});
    Child<QComboBox>(*w, "edINTUBID")->setCurrentText(QStringLiteral("10898"));
    ASSERT_TRUE(Convert(*w, HomeFile(QStringLiteral("first.qbo"))));
  }
  auto w = Open();
  // The user's own choice, as a Look-up would make it.
  Child<QComboBox>(*w, "edINTUBID")->setCurrentText(QStringLiteral("4444"));
  w->LoadFiles({in});
  EXPECT_EQ(Child<QComboBox>(*w, "edINTUBID")->currentText(), QStringLiteral("10898"));
  const QString status = Child<QLabel>(*w, "laProgress")->text();
  EXPECT_TRUE(status.contains(QStringLiteral("INTU.BID")) && status.contains(QStringLiteral("4444")) &&
              status.contains(QStringLiteral("10898")))
      << status.toStdString();
  auto* tabs = Child<QTabWidget>(*w, "pcMain");
  EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(Child<QWidget>(*w, "tsIssues"))));
  EXPECT_TRUE(Issues(*w).join(u'\n').contains(QStringLiteral("4444"))) << Issues(*w).join(u'\n').toStdString();
}

// The date boxes start at the rows' first and last dates, keep a typed
// year, refuse years no statement has, and limits that leave nothing
// write nothing (and open nothing).
TEST_F(NothingLostWindowTest, DateLimitsFollowTheRowsAndNeverWriteAnEmptyFile) {
  const QString in = Write(QStringLiteral("jan.ofx"), Statement(QStringLiteral("4321"), 3, 17));
  auto w = Open({in});
  auto* since = Child<QDateEdit>(*w, "edSince");
  auto* until = Child<QDateEdit>(*w, "edUntil");
  EXPECT_EQ(since->date(), QDate(2026, 1, 3));
  EXPECT_EQ(until->date(), QDate(2026, 1, 17));

  auto* ckSince = Child<QCheckBox>(*w, "ckSince");
  ckSince->setChecked(true);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));
  QApplication::setActiveWindow(w.get());
  since->setFocus();
  // Typed over the whole text, and typed from the year on.
  since->findChild<QLineEdit*>()->selectAll();
  QTest::keyClicks(since, QStringLiteral("2025-12-01"));
  QTest::keyClick(since, Qt::Key_Tab);
  EXPECT_EQ(since->date(), QDate(2025, 12, 1));
  since->setFocus();
  since->setSelectedSection(QDateTimeEdit::YearSection);
  QTest::keyClicks(since, QStringLiteral("2024-11-02"));
  EXPECT_EQ(since->date(), QDate(2024, 11, 2));

  since->setDate(QDate(1850, 6, 1));
  EXPECT_GE(since->date().year(), 1900);
  since->setDate(QDate(2150, 6, 1));
  EXPECT_LE(since->date().year(), 2100);

  since->setDate(QDate(2026, 2, 1));
  Child<QCheckBox>(*w, "ckOpenAfterSave")->setChecked(true);
  const QString out = HomeFile(QStringLiteral("none.qbo"));
  Convert(*w, out);
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().contains(QStringLiteral("within the dates"))) << FMessages.first().toStdString();
}

// A conversion that takes a while says so and keeps the window painting,
// and what it writes is whole.
TEST_F(NothingLostWindowTest, ALongConversionShowsItsProgress) {
  // Thousands of rows: the document is written in many pieces.
  QByteArray ofx = Statement(QStringLiteral("8765"), 1, 1);
  QByteArray rows;
  for (int i = 0; i < 6000; ++i)
    rows += QStringLiteral(
                "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>202601%1<TRNAMT>-%2.25<FITID>N%2<NAME>SHOP %2</STMTTRN>\r\n")
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .arg(i)
                .toLatin1();
  const qsizetype at = ofx.indexOf("<STMTTRN>");
  ofx.replace(at, ofx.indexOf("</BANKTRANLIST>") - at, rows);
  auto w = Open({Write(QStringLiteral("many.ofx"), ofx)});
  ASSERT_EQ(w->Session().RowCount(), 6000);
  w->show();
  w->ConvertProgressDelayMs = 0;  // at once, however fast the machine
  // Seen as it is shown, whatever the timers do meanwhile.
  struct TShowWatch : QObject {
    QString Shown;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (auto* progress = qobject_cast<QProgressDialog*>(o); progress && e->type() == QEvent::Show)
        Shown = progress->labelText();
      return false;
    }
  } watch;
  qApp->installEventFilter(&watch);
  const QString out = HomeFile(QStringLiteral("many.qbo"));
  const bool asked = Convert(*w, out);
  qApp->removeEventFilter(&watch);
  ASSERT_TRUE(asked);
  EXPECT_EQ(watch.Shown, QStringLiteral("Converting..."));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress window has gone";
  EXPECT_EQ(ReadBytes(out).count("<STMTTRN>"), 6000);
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
}

}  // namespace
