#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "MainWindow.h"
#include "ElidedComboBox.h"
#include "TransactionModel.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "help/HintHelper.h"
#include "identity/MyApp.h"
#include "support/Settings.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "writers/ParsedTransactionView.h"

// The window as a user first sees it: what fits on a laptop's screen, and
// what the user's language does to the room each control needs.

namespace {

// QUILLON_EXAMPLES_DIR must be a string literal, since it is joined with the slash at compile
// time.
QString Example(const char* name) { return QStringLiteral(QUILLON_EXAMPLES_DIR "/") + QLatin1String(name); }

// The tests that loop over this list build a new window for each code, so a code added here gets
// the side column and hint checks too.
const char* const kLanguages[] = {"en", "en-ca", "de", "es", "fr", "it", "pl", "pt", "ru", "uk"};

class WindowFitTest : public TWindowTest {
 protected:
  // Hints and captions are reached through static functions and outlast the window, so texts in
  // one test's language could otherwise turn up in the next test.
  void TearDown() override {
    THintHelper::ResetHints();
    TParsedTransactionView::ResetCaptions();
    TWindowTest::TearDown();
  }

  // A window as the program makes it, in language, at size (none: the
  // size the program picks for a laptop's 1366 x 768 screen), shown.
  std::unique_ptr<TfmMain> Open(const QString& language, QSize size = {}, const QStringList& files = {}) {
    // The language is set before the window is made, so its controls are created with these texts.
    // An empty code leaves the translator as it is.
    if (!language.isEmpty()) Translator().SetLanguage(language);
    auto w = std::make_unique<TfmMain>(files);
    // The overrides answer as a user who picks nothing would, so no real dialog can open and hold
    // up the test.
    w->OpenDialogOverride = [] { return QStringList(); };
    w->SaveDialogOverride = [](const QString&) { return QString(); };
    w->FirstNoticeOverride = [] {};
    // A default QSize is -1 x -1 and so not valid, which selects the size for the laptop screen.
    w->resize(size.isValid() ? size : TfmMain::DefaultSize(QRect(0, 0, 1366, 768)));
    w->show();
    // EXPECT, because this function returns a value and ASSERT could not be used.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 2000));
    // Layout changes are posted as events; running them now gives the tests settled sizes.
    QApplication::processEvents();
    return w;
  }

  // The settings column shows everything without scrolling sideways, and
  // every button and box in the side columns is as wide as its text.
  static void ExpectSideColumnsFit(TfmMain& w) {
    auto* output = Child<QScrollArea>(w, "sbOutput");
    auto* contents = Child<QWidget>(w, "sbOutputContents");
    EXPECT_LE(contents->minimumSizeHint().width(), output->viewport()->width());
    EXPECT_LE(contents->width(), output->viewport()->width());
    EXPECT_EQ(output->horizontalScrollBar()->maximum(), 0);
    for (const char* side : {"sbOutputContents", "sbLeftContents"}) {
      for (QAbstractButton* b : Child<QWidget>(w, side)->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(&w)) continue;
        EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->objectName().toStdString() << " "
                                                           << b->text().toStdString();
      }
    }
    // The currency box beside the longest label still shows a code and
    // the start of its name.
    auto* currency = Child<QComboBox>(w, "edOFXCurrency");
    EXPECT_GE(currency->width(), currency->fontMetrics().averageCharWidth() * 20);
    // The End balance box is wide enough to show its amount.
    auto* balance = Child<QDoubleSpinBox>(w, "edOFXBalance");
    EXPECT_GE(balance->width(), balance->fontMetrics().horizontalAdvance(QStringLiteral("-1,000,000.00")));
    for (const char* side : {"sbOutputContents", "sbLeftContents"}) {
      // Every label is whole: one that does not wrap is as wide as its text.
      for (QLabel* l : Child<QWidget>(w, side)->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(&w) || l->wordWrap() || l->text().isEmpty()) continue;
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString() << " " << l->text().toStdString();
      }
      // A drop-down shows its entry whole, or shortened with an ellipsis.
      for (QComboBox* box : Child<QWidget>(w, side)->findChildren<QComboBox*>()) {
        if (!box->isVisibleTo(&w) || box->isEditable()) continue;
        SCOPED_TRACE(box->objectName().toStdString());
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        option.currentText = box->currentText();
        const int room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
        auto* elided = qobject_cast<TElidedComboBox*>(box);
        const QString shown = elided ? elided->ShownText() : box->currentText();
        EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), room) << shown.toStdString();
        if (shown != box->currentText()) {
          EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
          EXPECT_TRUE(box->currentText().startsWith(shown.chopped(1))) << shown.toStdString();
          EXPECT_EQ(box->toolTip(), box->currentText());
        }
      }
    }
  }
};

TEST_F(WindowFitTest, DefaultSizeComesFromTheScreen) {
  struct Case {
    QRect available;
    int minWidth, minHeight;
  };
  // The available size is the upper bound and the minimum the lower one. For 1366 x 768 the width
  // must land between 1300 and 1366 and the height between 700 and 768. On 3840 x 2160 a window of
  // 1600 x 1000 is enough; it need not fill the screen.
  const Case cases[] = {
      {QRect(0, 0, 1366, 768), 1300, 700},
      {QRect(0, 0, 1366, 728), 1300, 660},  // a panel takes 40 pixels
      {QRect(0, 0, 1024, 768), 980, 700},
      {QRect(0, 0, 3840, 2160), 1600, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available.width());
    const QSize size = TfmMain::DefaultSize(c.available);
    EXPECT_LE(size.width(), c.available.width());
    EXPECT_LE(size.height(), c.available.height());
    EXPECT_GE(size.width(), c.minWidth);
    EXPECT_GE(size.height(), c.minHeight);
  }
}

TEST_F(WindowFitTest, PayeeColumnIsInViewOnALaptopScreen) {
  // The settings column is widest in the languages with the longest texts.
  for (const char* code : {"en", "de", "ru", "pl", "fr"}) {
    SCOPED_TRACE(code);
    auto w = Open(QString::fromLatin1(code), {},
                  {Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx"), Example("business-checking-2025-12.qif")});
    QApplication::processEvents();
    auto* grid = Child<QTableView>(*w, "lvImport");
    ASSERT_GT(grid->model()->rowCount(), 0);
    const QHeaderView* header = grid->horizontalHeader();
    const int viewport = grid->viewport()->width();
    const QStringList& captions = TParsedTransactionView::Header();
    for (TViewCaption c : {TViewCaption::RowNumber, TViewCaption::Date, TViewCaption::Amount, TViewCaption::Name}) {
      const int column = static_cast<int>(captions.indexOf(TParsedTransactionView::Caption(c)));
      ASSERT_GE(column, 0);
      SCOPED_TRACE(captions.at(column).toStdString());
      EXPECT_GE(header->sectionViewportPosition(column), 0);
      EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), viewport);
    }
    // The memo starts in view too.
    const int memo = static_cast<int>(captions.indexOf(TParsedTransactionView::Caption(TViewCaption::Memo)));
    EXPECT_LT(header->sectionViewportPosition(memo) + 40, viewport);
    // The help panel takes no more than it needs: the grid's column keeps
    // most of the height.
    auto* right = Child<QSplitter>(*w, "spRight");
    EXPECT_GT(right->sizes().at(0), right->sizes().at(1) * 2);
  }
}

TEST_F(WindowFitTest, SettingsColumnFitsInEveryLanguage) {
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    auto w = Open(QString::fromLatin1(code));
    ExpectSideColumnsFit(*w);
    // The payee mapping's first title is whole too (the last column
    // stretches to the table's width).
    const QHeaderView* mapping = Child<QTableView>(*w, "PayeeMapping")->horizontalHeader();
    EXPECT_GE(mapping->sectionSize(0), mapping->sectionSizeHint(0));
  }
}

// The currency box keeps to its width whatever currency is chosen: the
// longest names end in an ellipsis, and the drop-down shows them whole.
TEST_F(WindowFitTest, CurrencyBoxShortensLongNames) {
  auto w = Open(QStringLiteral("de"));
  auto* box = Child<TElidedComboBox>(*w, "edOFXCurrency");
  ASSERT_NE(box, nullptr);
  const int width = box->width();
  for (const char* code : {"USD", "EUR", "XDR", "BAM", "CAD"}) {
    SCOPED_TRACE(code);
    box->setCurrentIndex(box->findData(QString::fromLatin1(code)));
    QApplication::processEvents();
    ExpectSideColumnsFit(*w);
    EXPECT_EQ(box->width(), width);
    EXPECT_TRUE(box->ShownText().startsWith(QString::fromLatin1(code))) << box->ShownText().toStdString();
    EXPECT_EQ(box->toolTip(), box->currentText());
  }
  EXPECT_GE(box->view()->minimumWidth(), box->width() * 2);
}

TEST_F(WindowFitTest, SettingsColumnFitsAfterChoosingAnotherLanguage) {
  // One window lives through all the switches here, unlike the test above, and it is smaller than
  // the default. Ending with English also checks the way back.
  auto w = Open(QStringLiteral("en"), QSize(1000, 620));
  for (const char* code : {"de", "ru", "pl", "en"}) {
    SCOPED_TRACE(code);
    Translator().SetLanguage(QString::fromLatin1(code));
    // New texts change the size hints, and the layout follows only when its events have run.
    QApplication::processEvents();
    ExpectSideColumnsFit(*w);
  }
}

TEST_F(WindowFitTest, TextsSpeakTheUsersLanguage) {
  auto w = Open(QStringLiteral("de"), {}, {Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx")});
  QApplication::processEvents();
  auto* pages = Child<QTabWidget>(*w, "pcMain");
  EXPECT_EQ(pages->tabText(pages->indexOf(Child<QWidget>(*w, "tsIssues"))), QStringLiteral("Probleme"));
  EXPECT_EQ(Child<QGroupBox>(*w, "paSafeImport")->title(), QStringLiteral("Sicherer Import"));
  EXPECT_EQ(Child<QCheckBox>(*w, "ckSince")->accessibleName(), QStringLiteral("Nur ab"));
  auto* grid = Child<QTableView>(*w, "lvImport");
  const int converted = grid->model()->columnCount() - 1;
  EXPECT_EQ(grid->model()->headerData(converted, Qt::Horizontal).toString(), QStringLiteral("Bereits konvertiert"));
  const QAbstractItemModel* mapping = Child<QTableView>(*w, "PayeeMapping")->model();
  EXPECT_EQ(mapping->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Original"));
  EXPECT_EQ(mapping->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Neuer Wert"));
  const int rows = grid->model()->rowCount();
  EXPECT_EQ(Child<QLabel>(*w, "laProgress")->text(), QStringLiteral("%1 Buchungen aus 2 Dateien").arg(rows));

  // A message of the window, too.
  w->LoadFiles({HomeFile(QStringLiteral("gone.ofx"))});
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages[0].endsWith(QStringLiteral("gone.ofx wurde nicht gefunden"))) << FMessages[0].toStdString();
}

TEST_F(WindowFitTest, HintsNameTheirControls) {
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    auto w = Open(QString::fromLatin1(code));
    auto* panel = Child<QLabel>(*w, "laHelpHint");
    // The hint for no control in particular. It is fetched after the window is made, so it is in
    // the same language, and a panel text that differs from it must belong to the control.
    const QString general = THintHelper::GetHint(QString()).Hint;
    // Each safe-import control explains itself.
    for (const char* name : {"paSafeImport", "ckReferenceRepair", "ckSkipConverted", "ckSplitAccounts", "ckMaxSize",
                             "edMaxSize", "ckSince", "edSince", "ckUntil", "edUntil"}) {
      QWidget* control = Child<QWidget>(*w, name);
      // Sending the event directly needs no real pointer, and the panel has been updated by the
      // time sendEvent returns.
      QEvent enter(QEvent::Enter);
      QApplication::sendEvent(control, &enter);
      EXPECT_NE(panel->text(), general) << name;
    }
    // The End balance box shows its hint, also once the pointer is over
    // the edit field inside it.
    auto* balance = Child<QDoubleSpinBox>(*w, "edOFXBalance");
    // sendEvent does not take ownership, so this one event on the stack can serve several
    // controls.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(balance, &enter);
    const QString balanceHint = panel->text();
    EXPECT_NE(balanceHint, general);
    QApplication::sendEvent(balance->findChild<QLineEdit*>(), &enter);
    EXPECT_EQ(panel->text(), balanceHint);
    // The hint of "Open after conversion" names the box as it is labelled.
    auto* open = Child<QCheckBox>(*w, "ckOpenAfterSave");
    QApplication::sendEvent(open, &enter);
    EXPECT_TRUE(panel->text().contains(open->accessibleName())) << panel->text().toStdString();
  }
}

TEST_F(WindowFitTest, ConvertedBeforeStandsNextToThePayee) {
  auto w = Open(QStringLiteral("en"));
  auto* grid = Child<QTableView>(*w, "lvImport");
  const QStringList& captions = TParsedTransactionView::Header();
  const int payee = static_cast<int>(captions.indexOf(TParsedTransactionView::Caption(TViewCaption::Name)));
  const int converted = grid->model()->columnCount() - 1;
  // The visual index is the place on screen, the logical index the place in the model. If the
  // payee is shown at place 3, this column must be at 4, though it stays last in the model.
  EXPECT_EQ(grid->horizontalHeader()->visualIndex(converted), grid->horizontalHeader()->visualIndex(payee) + 1);
  // Without rows converted before, the column takes no room.
  w->LoadFiles({Example("checking-2025-12.ofx")});
  EXPECT_TRUE(grid->isColumnHidden(converted));
}

TEST_F(WindowFitTest, SelectAllShowsWhenSomeRowsAreLeftOut) {
  auto w = Open(QStringLiteral("en"), {}, {Example("checking-2025-12.ofx")});
  auto* all = Child<QCheckBox>(*w, "ckSelectAll");
  auto* grid = Child<QTableView>(*w, "lvImport");
  // Rows start out checked after a load, so the box starts fully checked.
  EXPECT_EQ(all->checkState(), Qt::Checked);
  // Column 0 carries the check mark. Clearing the second row leaves the others checked, which is
  // the partly checked state.
  grid->model()->setData(grid->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
  // A click on a partly checked box checks every row.
  QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(4, all->height() / 2));
  // The box can show three states, but a click must lead only to all or none: from partly checked
  // to checked, then to unchecked. The session's count is compared too, so the rows must follow
  // the box and not just its picture.
  EXPECT_EQ(all->checkState(), Qt::Checked);
  EXPECT_EQ(w->Session().CheckedCount(), grid->model()->rowCount());
  QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(4, all->height() / 2));
  EXPECT_EQ(all->checkState(), Qt::Unchecked);
  EXPECT_EQ(w->Session().CheckedCount(), 0);
}

TEST_F(WindowFitTest, RelativePathsBecomeAbsolute) {
  // The current folder belongs to the whole process and is put back below, before the stored path
  // is checked.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QStringLiteral(QUILLON_EXAMPLES_DIR)));
  {
    auto w = Open(QStringLiteral("en"));
    w->LoadFiles({QStringLiteral("checking-2025-12.ofx")});
    EXPECT_EQ(Child<QLineEdit>(*w, "edFileName")->text(), Example("checking-2025-12.ofx"));
    w->close();
  }
  QDir::setCurrent(before);
  // Read after the window has closed and the folder has changed back: the next start may run from
  // another folder, where a relative path would lead nowhere.
  EXPECT_EQ(AppStorage().ReadString(QStringLiteral("loadpath"), QString()), Example("checking-2025-12.ofx"));
}

TEST_F(WindowFitTest, StatusCountsOnlyTheFilesThatLoaded) {
  auto w = Open(QStringLiteral("en"));
  // One of the three paths does not exist, so the label must say 2 files, not 3.
  w->LoadFiles({HomeFile(QStringLiteral("gone.ofx")), Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx")});
  const int rows = w->Session().RowCount();
  EXPECT_EQ(Child<QLabel>(*w, "laProgress")->text(), QStringLiteral("%1 transactions from 2 files").arg(rows));
}

TEST_F(WindowFitTest, AFileThatCannotBeReadIsNamedOverTheWindow) {
  // A folder exists under this name but cannot be read as a file, so the load gets past the
  // missing-file case and ends in the "Cannot read" message.
  const QString folderNamedLikeAStatement = HomeFile(QStringLiteral("folder.ofx"));
  QDir().mkpath(folderNamedLikeAStatement);
  // Built by hand because Open shows the window and runs events, after which it would be too late
  // to check that nothing was said before.
  auto w = std::make_unique<TfmMain>(QStringList{folderNamedLikeAStatement});
  w->OpenDialogOverride = [] { return QStringList(); };
  w->FirstNoticeOverride = [] {};
  // Not while the window is being made...
  EXPECT_TRUE(FMessages.isEmpty());
  w->show();
  // ...but once it is there.
  QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 1, 2000);
  EXPECT_TRUE(FMessages[0].startsWith(u"Cannot read ")) << FMessages[0].toStdString();
}

TEST_F(WindowFitTest, AMissingFileNamedAtTheStartIsNamedOverTheWindow) {
  const QString gone = HomeFile(QStringLiteral("gone.ofx"));
  // The missing file comes first, so the one after it also shows that the failure does not stop
  // the rest of the list.
  auto w = std::make_unique<TfmMain>(QStringList{gone, Example("checking-2025-12.ofx")});
  w->OpenDialogOverride = [] { return QStringList(); };
  w->FirstNoticeOverride = [] {};
  EXPECT_TRUE(FMessages.isEmpty());
  w->show();
  QTRY_COMPARE_WITH_TIMEOUT(FMessages.size(), 1, 2000);
  // The whole text is compared, so the path must appear with the platform's own separators.
  EXPECT_EQ(FMessages[0], QStringLiteral("Cannot find ") + QDir::toNativeSeparators(gone));
  EXPECT_GT(w->Session().RowCount(), 0) << "the file that is there still loads";
}

TEST_F(WindowFitTest, SortWithAScreenReaderKeepsSelectionAndCurrentRow) {
  auto w = Open(QStringLiteral("en"), {},
                {Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx"), Example("business-checking-2025-12.qif")});
  auto* grid = Child<QTableView>(*w, "lvImport");
  auto* model = qobject_cast<TTransactionModel*>(grid->model());
  ASSERT_NE(model, nullptr);
  const int rows = model->rowCount();
  // Here the enum values serve directly as model columns.
  const int rowNumber = static_cast<int>(TViewCaption::RowNumber);
  const int amount = static_cast<int>(TViewCaption::Amount);
  // Rows 3 and 4 (load order) selected, row 4 current.
  grid->selectionModel()->setCurrentIndex(model->index(3, amount), QItemSelectionModel::NoUpdate);
  // The range spans all columns, because selectedRows reports only rows selected across their full
  // width. Indices 2 and 3 are the rows numbered 3 and 4.
  grid->selectionModel()->select(QItemSelection(model->index(2, 0), model->index(3, model->columnCount() - 1)),
                                 QItemSelectionModel::Select);
  // A screen reader that was told about every cell; the limit is lowered
  // so this small statement takes the way a large one takes.
  model->SetMovedIndexLimit(10);
  QAccessible::setActive(true);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  ASSERT_TRUE(table && table->tableInterface());
  // In Qt each cell object handed out here keeps a persistent index. The sort therefore has to
  // move rows times columns of them, well past the limit of 10.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < model->columnCount(); ++c) table->tableInterface()->cellAt(r, c);

  grid->sortByColumn(amount, Qt::DescendingOrder);
  QApplication::processEvents();
  QStringList selectedRows;
  // The row number travels with its transaction, so it identifies the row after the sort. The list
  // is sorted because the new order depends on the amounts.
  for (const QModelIndex& i : grid->selectionModel()->selectedRows(rowNumber)) selectedRows << i.data().toString();
  selectedRows.sort();
  EXPECT_EQ(selectedRows, (QStringList{"3", "4"}));
  // The current cell must stay on the same transaction and in the same column, not at the same
  // place on screen.
  EXPECT_EQ(grid->selectionModel()->currentIndex().siblingAtColumn(rowNumber).data().toString(), QStringLiteral("4"));
  EXPECT_EQ(grid->selectionModel()->currentIndex().column(), amount);
  // The reader can still walk the grid.
  EXPECT_NE(table->tableInterface()->cellAt(0, rowNumber), nullptr);
  // Accessibility is a process-wide switch, so it is turned off again for the tests that follow.
  QAccessible::setActive(false);
}

}  // namespace
