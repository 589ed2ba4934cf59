/*
 * Drives the main window the way a user does, through its buttons, grid, menus, clipboard and
 * drops, and checks what the window then shows, stores or writes. A test opens a window on the
 * fixture's home folder, finds controls by object name with Child, and answers the file dialogs by
 * setting the window's override callbacks before the click that needs them. Messages the window
 * would show are read back from FMessages, and grid contents through the small helpers of the
 * fixture class. The row counts rest on the example files: five rows in the checking statement,
 * four in the visa one and three in the business one.
 */
#include <QAbstractItemModelTester>
#include <algorithm>
#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "MainWindow.h"
#include "identity/MyApp.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "support/Settings.h"
#include "support/Utils.h"
#include "writers/ParsedTransactionView.h"

namespace {

// The macro must expand to a string literal, because it is joined to "/" and wrapped by
// QStringLiteral at compile time; the name is added at run time and must be Latin-1.
QString Example(const char* name) { return QStringLiteral(QUILLON_EXAMPLES_DIR "/") + QLatin1String(name); }

// The window tests' shared fixture, with the grid's cells at hand.
class WindowTest : public TWindowTest {
 protected:
  // Row is the position in the grid's model as it is sorted now, not the order of loading, so the
  // same row number can give another transaction after a sort. The text is the display text, with
  // thousands separators in amounts.
  static QString Cell(TfmMain& w, int row, TViewCaption column) {
    auto* grid = Child<QTableView>(w, "lvImport");
    return grid->model()->index(row, static_cast<int>(column)).data().toString();
  }
  // Takes a copy of one column from top to bottom, so a test can keep it and compare the order
  // after later sorts or changes.
  static QStringList ColumnTexts(TfmMain& w, TViewCaption column) {
    QStringList texts;
    const int rows = Child<QTableView>(w, "lvImport")->model()->rowCount();
    for (int r = 0; r < rows; ++r) texts << Cell(w, r, column);
    return texts;
  }
  // The check mark belongs to column 0, whichever column a test is otherwise looking at.
  static bool Checked(TfmMain& w, int row) {
    auto* grid = Child<QTableView>(w, "lvImport");
    return grid->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  }
};

TEST_F(WindowTest, BrowseLoadsSeveralFilesInOrder) {
  auto w = Open();
  auto* grid = Child<QTableView>(*w, "lvImport");
  // The tester stays attached to the model through both loads and aborts the run as soon as the
  // model's signals, indexes or row counts contradict each other.
  QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The visa file gives rows 1 to 4 and the business file rows 5 to 7, which makes the seven rows
  // expected below.
  w->OpenDialogOverride = [] { return QStringList{Example("visa-2025-12.qfx"), Example("business-checking-2025-12.qif")}; };
  QTest::mouseClick(Child<QPushButton>(*w, "btReadFile"), Qt::LeftButton);

  ASSERT_EQ(grid->model()->rowCount(), 7);
  EXPECT_EQ(ColumnTexts(*w, TViewCaption::RowNumber), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
  for (int r = 0; r < 7; ++r) EXPECT_TRUE(Checked(*w, r)) << r;
  // The first file's rows come first; the raw view shows the last file.
  EXPECT_EQ(Cell(*w, 0, TViewCaption::Amount), QStringLiteral("-42.17"));
  Child<QTabWidget>(*w, "pcMain")->setCurrentWidget(Child<QWidget>(*w, "tsSource"));
  // The text edit gives back plain "\n" line ends whatever the file uses, so the expected start is
  // written with those.
  EXPECT_TRUE(Child<QPlainTextEdit>(*w, "meFileSource")->toPlainText().startsWith(u"!Type:Bank\nD12/02/2025\n"));
  Child<QTabWidget>(*w, "pcMain")->setCurrentWidget(Child<QWidget>(*w, "tsGrid"));
  EXPECT_EQ(Child<QLineEdit>(*w, "edFileName")->text(), Example("business-checking-2025-12.qif"));
  EXPECT_TRUE(FMessages.isEmpty());

  // Unchecked rows and a second Browse: the grid starts again.
  grid->model()->setData(grid->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  w->OpenDialogOverride = [] { return QStringList{Example("checking-2025-12.ofx")}; };
  QTest::mouseClick(Child<QPushButton>(*w, "btReadFile"), Qt::LeftButton);
  // Five, not twelve: the second Browse replaces the seven rows. The check below shows that the
  // mark taken off row 0 did not carry over to the new row 0.
  EXPECT_EQ(grid->model()->rowCount(), 5);
  EXPECT_TRUE(Checked(*w, 0));
}

// A statement that takes a while to read: the window keeps painting and
// says how far it got, whether the reader reports every tag (OFX) or every
// thousand rows (a table); and a close asked for meanwhile waits for the
// load to end.
TEST_F(WindowTest, ALoadShowsItsProgressAndKeepsThePainting) {
  // Well above the thousand rows between two reports for a table, so the CSV load has counts such
  // as 1000 or 4000 to show before it reaches the end.
  const int rows = 5000;
  QByteArray ofx =
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD"
      "<BANKACCTFROM><BANKID>021000021<ACCTID>4321<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>\r\n";
  QByteArray csv = "Date,Payee,Amount\r\n";
  // Counting from 1 keeps every amount different from zero and every FITID unique: the first row
  // is -1.00 with F1, the last -5000.00 with F5000. Both files thus hold the same number of rows.
  for (int i = 1; i <= rows; ++i) {
    const QByteArray n = QByteArray::number(i);
    ofx += "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260102<TRNAMT>-" + n + ".00<FITID>F" + n + "<NAME>STORE " + n +
           "</STMTTRN>\r\n";
    csv += "2026-01-02,Store " + n + ",-" + n + ".00\r\n";
  }
  ofx += "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
  // Each format gets its own window and its own flags, so what one load showed cannot satisfy the
  // checks for the other.
  for (const auto& [name, bytes] : {std::pair{"long.ofx", ofx}, std::pair{"long.csv", csv}}) {
    SCOPED_TRACE(name);
    const QString file = FHome.filePath(QLatin1String(name));
    ASSERT_TRUE(WriteBytes(file, bytes));
    auto w = Open();
    w->show();
    // With no minimum time between progress updates, the test does not depend on how slowly the
    // machine reads the file.
    w->LoadProgressIntervalMs = 0;
    // Runs only when the load lets events through.
    bool partSeen = false;  // some rows read, not yet all
    bool closeAsked = false;
    const QString prefix = QStringLiteral("Reading %1: ").arg(QLatin1String(name));
    // LoadFiles does not return until the load is over, so a zero-interval timer can fire during
    // it only when the load itself processes events. That makes each timeout proof that the window
    // had a chance to paint.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!w->IsLoading()) return;
      // Whenever the load lets events through, it shows itself busy, and
      // nothing that starts another load or changes the rows can be used.
      EXPECT_NE(QApplication::overrideCursor(), nullptr);
      for (const char* control : {"btSave", "btReadFile", "edFileName", "btPasteFromClipboard"})
        EXPECT_FALSE(Child<QWidget>(*w, control)->isEnabled()) << control;
      // The flag is set before close() is called, so that the close is asked for just once even if
      // events run inside it. The window must refuse for now, hence false.
      if (!closeAsked) {
        closeAsked = true;
        EXPECT_FALSE(w->close());
      }
      // (Once the file is read, the text says what it held.)
      const QString text = Child<QLabel>(*w, "laProgress")->text();
      if (!text.startsWith(prefix)) return;
      // For "Reading long.csv: 2000 ..." the part after the prefix starts with "2000", and 0 <
      // 2000 < 5000 sets partSeen. If no plain number stands there, toInt gives 0 and the text
      // does not count.
      const int read = text.mid(prefix.size()).section(u' ', 0, 0).toInt();
      // Once set, the flag stays set. The upper bound is strict because a text that shows all 5000
      // rows would not prove that progress was reported on the way.
      partSeen = partSeen || (read > 0 && read < rows);
    });
    watcher.start(0);
    w->LoadFiles({file});
    watcher.stop();
    EXPECT_TRUE(partSeen);
    EXPECT_TRUE(closeAsked);
    EXPECT_EQ(w->Session().RowCount(), rows);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Child<QWidget>(*w, "btSave")->isEnabled());
    // Still visible here, because the postponed close needs the event loop, which runs again only
    // in the wait below.
    EXPECT_TRUE(w->isVisible());
    // The close waited for the load to end, and comes now.
    const QDeadlineTimer until(kWindowDeadline);
    while (w->isVisible() && !until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w->isVisible());
  }
}

TEST_F(WindowTest, FilesThatCannotBeLoadedAreNamed) {
  // The path exists, so it gets past the check for a missing file and fails at reading instead.
  // That gives the second kind of message, "Cannot read", beside the "Cannot find" of gone.ofx.
  const QString folderNamedLikeAStatement = FHome.filePath(QStringLiteral("folder.ofx"));
  QDir().mkpath(folderNamedLikeAStatement);
  auto w = Open();
  w->LoadFiles({FHome.filePath(QStringLiteral("gone.ofx")), folderNamedLikeAStatement, Example("visa-2025-12.qfx")});
  // One message for each file that failed, in the order given; the readable third file adds none.
  // The assert also guards the indexing below.
  ASSERT_EQ(FMessages.size(), 2);
  EXPECT_TRUE(FMessages[0].startsWith(u"Cannot find ")) << FMessages[0].toStdString();
  EXPECT_TRUE(FMessages[0].contains(u"gone.ofx"));
  EXPECT_TRUE(FMessages[1].startsWith(u"Cannot read ")) << FMessages[1].toStdString();
  EXPECT_TRUE(FMessages[1].contains(u"folder.ofx: "));
  // What could be read is there, and the window is no longer busy.
  EXPECT_EQ(Child<QTableView>(*w, "lvImport")->model()->rowCount(), 4);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Child<QWidget>(*w, "btSave")->isEnabled());
}

TEST_F(WindowTest, SortingAndSignChanges) {
  auto w = Open({Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx")});
  auto* grid = Child<QTableView>(*w, "lvImport");
  ASSERT_EQ(grid->model()->rowCount(), 9);
  // The order of loading, kept as the reference for the sorts and sign changes that follow; each
  // of those steps has to bring the grid back to it.
  const QStringList loaded = ColumnTexts(*w, TViewCaption::Amount);

  grid->sortByColumn(static_cast<int>(TViewCaption::Amount), Qt::AscendingOrder);
  QStringList amounts = ColumnTexts(*w, TViewCaption::Amount);
  // Compares each amount with the one above it. The English locale is named because the texts
  // carry comma separators, which the C locale's conversion would not accept.
  for (int r = 1; r < amounts.size(); ++r)
    EXPECT_LE(QLocale(QLocale::English).toDouble(amounts[r - 1]), QLocale(QLocale::English).toDouble(amounts[r]))
        << amounts.join(u' ').toStdString();  // by value: "-1,200.00" before "-45.00"
  grid->sortByColumn(static_cast<int>(TViewCaption::Date), Qt::DescendingOrder);
  const QStringList dates = ColumnTexts(*w, TViewCaption::Date);
  EXPECT_EQ(dates.first(), QStringLiteral("2025-Dec-31"));
  EXPECT_EQ(dates.last(), QStringLiteral("2025-Dec-01"));
  // The row number keeps the place a row had when it was loaded, so sorting by it undoes the other
  // sorts.
  grid->sortByColumn(static_cast<int>(TViewCaption::RowNumber), Qt::AscendingOrder);
  EXPECT_EQ(ColumnTexts(*w, TViewCaption::Amount), loaded);
  // Rows already in one order by number, then the other, then back.
  QStringList reversed = loaded;
  std::reverse(reversed.begin(), reversed.end());
  grid->sortByColumn(static_cast<int>(TViewCaption::RowNumber), Qt::DescendingOrder);
  EXPECT_EQ(ColumnTexts(*w, TViewCaption::Amount), reversed);
  // Asking for the order the rows already have must change nothing; turning them round again
  // without looking at the present direction would give the loaded order here.
  grid->sortByColumn(static_cast<int>(TViewCaption::RowNumber), Qt::DescendingOrder);
  EXPECT_EQ(ColumnTexts(*w, TViewCaption::Amount), reversed);
  grid->sortByColumn(static_cast<int>(TViewCaption::RowNumber), Qt::AscendingOrder);
  EXPECT_EQ(ColumnTexts(*w, TViewCaption::Amount), loaded);

  // Double-click turns a deposit into a withdrawal of the same size.
  ASSERT_EQ(Cell(*w, 0, TViewCaption::Deposit), QStringLiteral("2,450.00"));
  w->show();
  // The window has to be on screen and laid out first, since the mouse events below are aimed at
  // the rectangle the grid reports for the cell.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // The rectangle is in the viewport's coordinates, so the clicks go to the viewport and not to
  // the grid. The Date column is used because column 0 holds the check mark.
  const QRect cell = grid->visualRect(grid->model()->index(0, static_cast<int>(TViewCaption::Date)));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());  // the row is selected first
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Cell(*w, 0, TViewCaption::Amount), QStringLiteral("-2,450.00"));
  EXPECT_EQ(Cell(*w, 0, TViewCaption::Withdrawal), QStringLiteral("2,450.00"));
  EXPECT_EQ(Cell(*w, 0, TViewCaption::Deposit), QString());
  // Turns -2,450.00 back into 2,450.00, so that the amounts match the loaded ones again for the
  // checks below.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());

  // "Change + / -" twice gives back every amount; an unchecked row stays so.
  grid->model()->setData(grid->model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
  auto* change = Child<QPushButton>(*w, "btChangeAmountSign");
  QTest::mouseClick(change, Qt::LeftButton);
  // Row 1 is not the row selected above, so the button reaches further than the selection.
  EXPECT_EQ(Cell(*w, 1, TViewCaption::Amount), QStringLiteral("1,200.00"));
  QTest::mouseClick(change, Qt::LeftButton);
  EXPECT_EQ(ColumnTexts(*w, TViewCaption::Amount), loaded);
  EXPECT_FALSE(Checked(*w, 2));

  // "Select All" sets every mark to its state; with a row left out it is
  // partly checked, and a click checks every row.
  auto* all = Child<QCheckBox>(*w, "ckSelectAll");
  // Eight of nine rows are checked. The clicks then go from partly checked to checked, to
  // unchecked and to checked again; a click never leads to the partly checked state.
  EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
  QTest::mouseClick(all, Qt::LeftButton);
  for (int r = 0; r < 9; ++r) EXPECT_TRUE(Checked(*w, r));
  QTest::mouseClick(all, Qt::LeftButton);
  for (int r = 0; r < 9; ++r) EXPECT_FALSE(Checked(*w, r));
  QTest::mouseClick(all, Qt::LeftButton);
  for (int r = 0; r < 9; ++r) EXPECT_TRUE(Checked(*w, r));
}

// The window hands its settings to the same session as the quiet run: the
// same files and settings give the same bytes.
TEST_F(WindowTest, ConvertWritesWhatTheQuietRunWrites) {
  const QStringList inputs = {Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx"),
                              Example("business-checking-2025-12.qif")};
  auto w = Open(inputs);
  // Matches the --deterministic-reference option of the quiet run below; the bytes can be compared
  // only if both sides use the same setting.
  Child<QCheckBox>(*w, "ckDeterministicReference")->setChecked(true);
  const QString fromWindow = FHome.filePath(QStringLiteral("window.txt"));
  QString suggested;
  w->SaveDialogOverride = [&](const QString& s) {
    suggested = s;
    return fromWindow;
  };
  QTest::mouseClick(Child<QPushButton>(*w, "btSave"), Qt::LeftButton);
  // The suggestion comes from the last file loaded, with .qif replaced by .qbo.
  EXPECT_EQ(suggested, QStringLiteral("business-checking-2025-12.qbo"));
  // The chosen name's extension becomes .qbo.
  const QByteArray window = ReadBytes(FHome.filePath(QStringLiteral("window.qbo")));
  ASSERT_FALSE(window.isEmpty());
  EXPECT_FALSE(QFile::exists(fromWindow));

  const QString fromQuiet = FHome.filePath(QStringLiteral("quiet.qbo"));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Gives the quiet run a settings folder of its own, so that nothing the window stored can
  // influence its result.
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("quiet-config")));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
  p.setProcessEnvironment(env);
  // The output file comes last, after the option and the inputs, and the inputs keep the window's
  // order because that decides the order of the transactions.
  p.start(QStringLiteral(QUILLON_BINARY), QStringList{QStringLiteral("--deterministic-reference")} + inputs +
                                              QStringList{fromQuiet});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // The server time is the moment of writing, so it differs between the runs. The lambda works on
  // its own copy and cuts from the tag up to the line end, which stays; it expects the tag to be
  // present in both documents.
  const auto withoutServerTime = [](QByteArray bytes) {
    const qsizetype at = bytes.indexOf("<DTSERVER>");
    return bytes.remove(at, bytes.indexOf("\r\n", at) - at);
  };
  EXPECT_EQ(withoutServerTime(window), withoutServerTime(ReadBytes(fromQuiet)));

  // Nothing checked: no dialog, no file.
  bool asked = false;
  w->SaveDialogOverride = [&](const QString&) {
    asked = true;
    return FHome.filePath(QStringLiteral("none.qbo"));
  };
  // Every row is checked at this point, so a single click takes off every mark.
  QTest::mouseClick(Child<QCheckBox>(*w, "ckSelectAll"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(*w, "btSave"), Qt::LeftButton);
  EXPECT_FALSE(asked);
}

TEST_F(WindowTest, AFailedSaveSaysWhyAndKeepsTheGrid) {
  auto w = Open({Example("visa-2025-12.qfx")});
  auto* grid = Child<QTableView>(*w, "lvImport");
  // A mark to recognize the grid by: a reload would check row 1 again, so finding it unchecked
  // after the failure shows that the rows were left alone.
  grid->model()->setData(grid->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  const QString folder = FHome.filePath(QStringLiteral("taken.qbo"));  // a folder where the file should go
  QDir().mkpath(folder);
  // The name already ends in .qbo, so the change of extension leaves it as it is and the save
  // really meets the folder.
  w->SaveDialogOverride = [&](const QString&) { return folder; };
  QTest::mouseClick(Child<QPushButton>(*w, "btSave"), Qt::LeftButton);
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages[0].startsWith(u"Cannot save to this file")) << FMessages[0].toStdString();
  EXPECT_TRUE(FMessages[0].contains(QDir::toNativeSeparators(folder)));
  EXPECT_EQ(grid->model()->rowCount(), 4);
  EXPECT_FALSE(Checked(*w, 1));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The first window lives in an inner block, so it is closed and destroyed before the settings file
// is read and the second window opens.
TEST_F(WindowTest, SettingsSurviveARestart) {
  {
    auto w = Open({Example("visa-2025-12.qfx")});
    EXPECT_TRUE(w->FirstTimeRun());
    Child<QComboBox>(*w, "edOFXAccountNumber")->setCurrentText(QStringLiteral("55501234"));
    Child<QComboBox>(*w, "cbOFXEncoding")->setCurrentText(QStringLiteral("Unicode"));
    QTest::mouseClick(Child<QPushButton>(*w, "btSetCanadaINTUBID"), Qt::LeftButton);
    Child<QCheckBox>(*w, "ckOpenAfterSave")->setChecked(true);
    // Values typed into the INTU.BID box are kept in its drop-down.
    QLineEdit* intuBid = Child<QComboBox>(*w, "edINTUBID")->lineEdit();
    // setText does not send editingFinished as typing and leaving the box would, so the test sends
    // it. The last value, "2", is the one the next run should show.
    for (const char* typed : {"1234", "2"}) {
      intuBid->setText(QLatin1String(typed));
      emit intuBid->editingFinished();
    }
    auto* mapping = Child<QTableView>(*w, "PayeeMapping");
    // Column 0 holds the pattern and column 1 the replacement; the session keeps the pair as one
    // line, "HARBOR*=Harbor Hardware".
    mapping->model()->setData(mapping->model()->index(0, 0), QStringLiteral("HARBOR*"));
    mapping->model()->setData(mapping->model()->index(0, 1), QStringLiteral("Harbor Hardware"));
    w->resize(760, 520);
    w->close();
  }
  const QString ini = AppStorage().FileName();
  const QString stored = QString::fromUtf8(ReadBytes(ini));
  EXPECT_TRUE(stored.contains(u"formwidth")) << stored.toStdString();
  EXPECT_TRUE(stored.contains(u"installed"));
  EXPECT_TRUE(stored.contains(u"INTUBIDList"));

  // Opened without a file, so the values checked below come from the stored settings and not from
  // a statement or its account.
  auto w = Open();
  EXPECT_FALSE(w->FirstTimeRun());
  EXPECT_EQ(Child<QComboBox>(*w, "edOFXAccountNumber")->currentText(), QStringLiteral("55501234"));
  EXPECT_EQ(Child<QComboBox>(*w, "cbOFXEncoding")->currentText(), QStringLiteral("Unicode"));
  // The currency was never set directly; it follows from the Canada button. The item's data is
  // compared rather than the text shown to the user.
  EXPECT_EQ(Child<QComboBox>(*w, "edOFXCurrency")->currentData().toString(), QStringLiteral("CAD"));
  EXPECT_EQ(Child<QComboBox>(*w, "edINTUBID")->currentText(), QStringLiteral("2"));
  EXPECT_TRUE(Child<QCheckBox>(*w, "ckOpenAfterSave")->isChecked());
  EXPECT_EQ(w->Session().Settings.PayeeMapping, QStringList{QStringLiteral("HARBOR*=Harbor Hardware")});
  EXPECT_EQ(w->size(), QSize(760, 520));
  EXPECT_EQ(Child<QComboBox>(*w, "edINTUBID")->count(), 0);  // the drop-down lasts one run
  EXPECT_EQ(Child<QDoubleSpinBox>(*w, "edOFXBalance")->text(), QStringLiteral("0.00"));
}

TEST_F(WindowTest, PayeeMappingReachesTheGridWhenTheEditorIsLeft) {
  auto w = Open({Example("visa-2025-12.qfx")});
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // Keyboard focus exists only in the active window; without this, focusWidget() below could
  // return null.
  QApplication::setActiveWindow(w.get());
  auto* pages = Child<QTabWidget>(*w, "pcMain");
  pages->setCurrentWidget(Child<QWidget>(*w, "tsPayeeMapping"));
  auto* mapping = Child<QTableView>(*w, "PayeeMapping");
  const QString before = Cell(*w, 0, TViewCaption::Name);
  ASSERT_TRUE(before.startsWith(u"GREENLEAF"));

  // The two cells are filled in separate passes. In the second pass the pattern is already in
  // place without a replacement, and the name must still be unchanged: half an entry renames
  // nothing.
  for (const auto& [column, text] : {std::pair{0, QStringLiteral("GREENLEAF*")}, std::pair{1, QStringLiteral("Greenleaf")}}) {
    const QModelIndex cell = mapping->model()->index(0, column);
    mapping->setCurrentIndex(cell);
    mapping->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // An item view places its cell editor inside its viewport, so the table is the editor's
    // grandparent. This makes sure the focus is in this table's editor and not in some other line
    // edit.
    ASSERT_EQ(editor->parent()->parent(), mapping) << editor->objectName().toStdString();
    editor->setText(text);
    EXPECT_EQ(Cell(*w, 0, TViewCaption::Name), before);  // not while typing
    Child<QLineEdit>(*w, "edFileName")->setFocus();       // leaving the editor
    // Lets the events caused by the change of focus finish before the next cell is opened or the
    // grid is read.
    QApplication::processEvents();
  }
  EXPECT_EQ(Cell(*w, 0, TViewCaption::Name), QStringLiteral("Greenleaf"));
  EXPECT_EQ(mapping->model()->rowCount(), 2);  // a new empty row to add the next entry
}

// The Language menu lists the languages, marks the current one, and
// switches the window at once, grid captions included; the choice is kept.
TEST_F(WindowTest, LanguageMenuSwitchesTheWindow) {
  auto w = Open({Example("visa-2025-12.qfx")});
  auto* menu = Child<QMenu>(*w, "mnLanguage");
  // Stands in for opening the menu, which would wait for the user; the window brings the entries
  // up to date on this signal.
  emit menu->aboutToShow();
  QAction* german = nullptr;
  int languages = 0;
  for (QAction* a : menu->actions()) {
    // Entries without a language code are other commands or separators and do not count as
    // languages.
    if (!a->property("languageCode").isValid()) continue;
    ++languages;
    if (a->property("languageCode").toString() == u"de") german = a;
  }
  EXPECT_GE(languages, 10);
  ASSERT_NE(german, nullptr);
  german->trigger();

  EXPECT_EQ(Child<QPushButton>(*w, "btReadFile")->text(), QStringLiteral("Durchsuchen"));
  EXPECT_EQ(Child<QPushButton>(*w, "btSave")->text(), QStringLiteral("Konvertieren"));
  auto* grid = Child<QTableView>(*w, "lvImport");
  EXPECT_EQ(grid->model()->headerData(static_cast<int>(TViewCaption::Date), Qt::Horizontal).toString(),
            TParsedTransactionView::Caption(TViewCaption::Date));
  // Without this check the comparison above would also pass if both the header and the caption had
  // stayed English.
  EXPECT_NE(TParsedTransactionView::Caption(TViewCaption::Date), QStringLiteral("Date"));
  EXPECT_EQ(AppStorage().ReadString(QStringLiteral("language"), QString()), QStringLiteral("de"));

  // The marks are read after a new aboutToShow, and the actions are fetched again rather than kept
  // from the first time.
  emit menu->aboutToShow();
  int marked = 0;
  for (QAction* a : menu->actions())
    if (a->isChecked()) {
      ++marked;
      EXPECT_EQ(a->property("languageCode").toString(), QStringLiteral("de"));
    }
  EXPECT_EQ(marked, 1);
}

// Screen readers and test tools find every control by a name.
TEST_F(WindowTest, EveryControlHasAnAccessibleName) {
  auto w = Open();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // The search goes through the whole tree, so controls on pages not shown at the moment are
  // checked too.
  for (QWidget* c : w->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                         qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                         qobject_cast<QAbstractItemView*>(c) || qobject_cast<QTabWidget*>(c) ||
                         qobject_cast<QPlainTextEdit*>(c);
    // The line edits inside boxes speak for their box.
    if (!control || c->objectName().isEmpty() || c->objectName().startsWith(u"qt_")) continue;
    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
    ASSERT_NE(a, nullptr) << c->objectName().toStdString();
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << c->objectName().toStdString();
  }
}

// Files copied in a file manager and files dropped on the window load as a
// Browse loads them; Paste is offered only while the clipboard names files.
TEST_F(WindowTest, PasteAndDropLoadFiles) {
  auto w = Open();
  auto* paste = Child<QPushButton>(*w, "btPasteFromClipboard");
  QApplication::clipboard()->setText(QStringLiteral("not a file"));
  EXPECT_FALSE(paste->isEnabled());

  // Made with new because the clipboard takes ownership of it. The data for the drop further down
  // is a local object instead, since the events merely point to it; it has to outlive both of
  // them.
  auto* copied = new QMimeData;
  copied->setUrls({QUrl::fromLocalFile(Example("visa-2025-12.qfx")), QUrl::fromLocalFile(Example("checking-2025-12.ofx"))});
  QApplication::clipboard()->setMimeData(copied);
  ASSERT_TRUE(paste->isEnabled());
  QTest::mouseClick(paste, Qt::LeftButton);
  EXPECT_EQ(Child<QTableView>(*w, "lvImport")->model()->rowCount(), 9);

  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(Example("business-checking-2025-12.qif"))});
  // Qt delivers a drop to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.get(), &drop);
  (void)QTest::qWaitFor([&] { return Child<QTableView>(*w, "lvImport")->model()->rowCount() == 3; }, 5000);
  // The wait's result is ignored because this check reports the actual count if time runs out.
  // Three rows instead of twelve also show that a drop replaces the nine pasted ones.
  EXPECT_EQ(Child<QTableView>(*w, "lvImport")->model()->rowCount(), 3);
  // The clipboard outlives the window, so it is emptied to keep these file names out of later
  // tests.
  QApplication::clipboard()->clear();
}

}  // namespace
