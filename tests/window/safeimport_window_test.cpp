/*
 * Drives the main window through whole conversions of generated bank statements and judges them by
 * the reference ids in the files it writes. A test writes a statement into the temporary home,
 * opens a window on it, presses the convert button with the save dialog answered in advance, then
 * reads the output back. What links two windows is what the first conversion left behind, so the
 * first file has to be converted before the second statement is opened.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "MainWindow.h"
#include "identity/MyApp.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "TransactionModel.h"
#include "WindowTestSupport.h"
#include "support/Utils.h"

namespace {

// One purchase a day of January 2026 for days first..last, references
// from the day.
QByteArray Statement(int first, int last) {
  QString s = QStringLiteral(
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0"
      "<SEVERITY>INFO</STATUS><DTSERVER>20260201<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS>"
      "<TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>021000021"
      "<ACCTID>4321<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n");
  // Day 11 becomes DTPOSTED 20260111, amount -11.00, FITID F11 and name STORE 11; day 3 is padded
  // to 03 in the date alone. The range is inclusive, so 11 to 30 gives 20 rows, and overlapping
  // ranges repeat the same ids for the shared days.
  for (int d = first; d <= last; ++d)
    s += QStringLiteral("<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>202601%1<TRNAMT>-%2.00<FITID>F%3<NAME>STORE %3</STMTTRN>\r\n")
             .arg(d, 2, 10, QLatin1Char('0'))
             .arg(d)
             .arg(d);
  s += QStringLiteral("</BANKTRANLIST><LEDGERBAL><BALAMT>1.00<DTASOF>20260201</LEDGERBAL></STMTRS></STMTTRNRS>"
                      "</BANKMSGSRSV1></OFX>\r\n");
  return s.toLatin1();
}

// A value ends at a line break or at the next tag, so closed and unclosed FITID tags both match.
// Repeats are kept in file order, which lets a caller tell a duplicate from a missing row.
QStringList Fitids(const QByteArray& bytes) {
  QStringList ids;
  static const QRegularExpression re(QStringLiteral("<FITID>([^\\r\\n<]*)"));
  for (const auto& m : re.globalMatch(QString::fromLatin1(bytes))) ids << m.captured(1);
  return ids;
}

class SafeImportWindowTest : public TWindowTest {
 protected:
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = FHome.filePath(name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return path;
  }
  void Convert(TfmMain& w, const QString& target) {
    // The target is captured by value because the override stays installed on the window after
    // this returns.
    w.SaveDialogOverride = [target](const QString&) { return target; };
    QTest::mouseClick(Child<QPushButton>(w, "btSave"), Qt::LeftButton);
  }

};

// With the window's defaults the rows of the shared days arrive marked,
// tinted and unchecked, so the second file holds only the new days.
TEST_F(SafeImportWindowTest, OverlappingDownloadsConvertedInTurn) {
  const QString first = Write(QStringLiteral("first.ofx"), Statement(1, 20));
  const QString second = Write(QStringLiteral("second.ofx"), Statement(11, 30));
  const QString out1 = FHome.filePath(QStringLiteral("first.qbo")), out2 = FHome.filePath(QStringLiteral("second.qbo"));
  {
    // This window is gone before the second one opens, so what the second knows about first.qbo
    // must come from outside the window.
    auto w = Open({first});
    Convert(*w, out1);
    EXPECT_EQ(w->LastOutputFiles(), QStringList{out1});
  }
  auto w = Open({second});
  auto* grid = Child<QTableView>(*w, "lvImport");
  QAbstractItemModel* model = grid->model();
  ASSERT_EQ(model->rowCount(), 20);
  const int column = TTransactionModel::ConvertedColumn();
  ASSERT_LT(column, model->columnCount());
  // Row 0 is day 11, so rows 0 to 9 are already in first.qbo and rows 10 to 19 are the new days 21
  // to 30.
  for (int r = 0; r < 20; ++r) {
    SCOPED_TRACE(r);
    const bool shared = r < 10;  // days 11..20
    EXPECT_EQ(model->index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
              shared ? Qt::Unchecked : Qt::Checked);
    const QString mark = model->index(r, column).data().toString();
    EXPECT_EQ(mark.contains(QStringLiteral("into first.qbo")), shared) << mark.toStdString();
    EXPECT_EQ(model->index(r, 1).data(Qt::BackgroundRole).isValid(), shared);
  }
  Convert(*w, out2);
  const QStringList ids1 = Fitids(ReadBytes(out1)), ids2 = Fitids(ReadBytes(out2));
  EXPECT_EQ(ids1.size(), 20);
  EXPECT_EQ(ids2.size(), 10);
  // 20 ids and 10 ids give a union of 30 just when the files share none; one repeated row would
  // leave 29.
  EXPECT_EQ((QSet<QString>(ids1.begin(), ids1.end()) + QSet<QString>(ids2.begin(), ids2.end())).size(), 30);

  // Turning the setting off puts the rows back.
  QTest::mouseClick(Child<QCheckBox>(*w, "ckSkipConverted"), Qt::LeftButton);
  for (int r = 0; r < 20; ++r) EXPECT_EQ(model->index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
}

// Splitting from the output panel: the names written are shown, and the
// Issues tab appears with what the check found.
TEST_F(SafeImportWindowTest, OutputPanelSplitsAndShowsIssues) {
  const QString in = Write(QStringLiteral("big.ofx"), Statement(1, 31));
  auto w = Open({in});
  auto* tabs = Child<QTabWidget>(*w, "pcMain");
  auto* issues = Child<QWidget>(*w, "tsIssues");
  EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(issues)));
  Child<QComboBox>(*w, "edINTUBID")->setCurrentText(QStringLiteral("MYBANK"));
  QTest::mouseClick(Child<QCheckBox>(*w, "ckMaxSize"), Qt::LeftButton);
  auto* size = Child<QSpinBox>(*w, "edMaxSize");
  EXPECT_TRUE(size->isEnabled());
  // The box counts in units of 1000 bytes: 2 is checked below as at most 2000 bytes a file.
  size->setValue(2);
  Convert(*w, FHome.filePath(QStringLiteral("parts.qbo")));
  const QStringList files = w->LastOutputFiles();
  ASSERT_GT(files.size(), 2);
  QStringList ids;
  for (const QString& f : files) {
    EXPECT_LE(QFileInfo(f).size(), 2000);
    ids += Fitids(ReadBytes(f));
  }
  // The total and the distinct count are both needed: one row lost and another written twice would
  // still total 31, but with 30 distinct ids.
  EXPECT_EQ(ids.size(), 31);
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 31);
  EXPECT_TRUE(Child<QLabel>(*w, "laOutputFiles")->text().contains(QStringLiteral("parts-2.qbo")));
  EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(issues)));
  const QAbstractItemModel* list = Child<QListView>(*w, "lvIssues")->model();
  QStringList lines;
  for (int r = 0; r < list->rowCount(); ++r) lines << list->index(r, 0).data().toString();
  EXPECT_TRUE(lines.join(u' ').contains(QStringLiteral("unable to verify the Financial Institution")))
      << lines.join(u'\n').toStdString();
}

}  // namespace
