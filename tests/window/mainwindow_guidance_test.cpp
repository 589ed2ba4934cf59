/*
 * Opens the real main window and follows how it guides the user, from the first start to the about
 * box. Open() replaces the file dialog, and by default the notice, with recorders that append to
 * FEvents, then waits for the file dialog, so a test body begins after the startup steps. Boxes
 * that really appear are handled by a WhenModal callback, which has to be registered before the
 * call that opens the box. Callbacks copy what they see into locals, which are compared after the
 * box has closed.
 */
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "help/HintHelper.h"
#include "MainWindow.h"
#include "identity/MyApp.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "support/Translator.h"
#include "support/Utils.h"
#include "window/About.h"
#include "window/FiDir.h"
#include "window/FiDirModel.h"
#include "window/FirstNotice.h"

namespace {

// Expected English panel texts. The general one is also what a control without a hint of its own
// brings up.
const char* const kGeneralHint =
    "Hover your mouse over things that are not clear. Visit Help page to see a brief introduction about how the "
    "process works";
const char* const kAccountNumberHint =
    "Account ID(#,number) is important for multiple accounts. Use different number for different accounts.";
const char* const kINTUBIDHint =
    "INTU.BID defines bank label shown during import. Keep default value if your bank is not listed.";

// The main window's guidance: the help panel, the first-run notice, the
// bank lookup and the about box. Each test has its own settings, home and
// data folders, so no bank list of this machine is found.
class MainWindowGuidanceTest : public TWindowTest {
 protected:
  void TearDown() override {
    // Both are called on the class, not on a window: what they hold would otherwise carry over
    // into the next test of the same process.
    TfmFiDir::FreeInstance();
    THintHelper::ResetHints();
    TWindowTest::TearDown();
  }

  // A window whose first idle moment has passed; the notice and the file
  // dialog are recorded in the order they came.
  std::unique_ptr<TfmMain> Open(bool realNotice = false) {
    auto w = std::make_unique<TfmMain>();
    // Set before show(), because the window asks for files by itself once it is idle. The empty
    // list acts like a cancelled dialog, so nothing is loaded.
    w->OpenDialogOverride = [this] {
      FEvents << QStringLiteral("file dialog");
      return QStringList();
    };
    // With realNotice the true modal box comes up during the wait below, so the caller needs its
    // WhenModal callback in place before calling Open.
    if (!realNotice) w->FirstNoticeOverride = [this] { FEvents << QStringLiteral("notice"); };
    w->show();
    // Waits for the file dialog and not for the notice, since the dialog comes on every start and
    // comes last. A timeout is reported as a failure, yet the window is still returned.
    EXPECT_TRUE(QTest::qWaitFor([this] { return FEvents.contains(QStringLiteral("file dialog")); },
                                kWindowDeadline.count()));
    return w;
  }
  static void Hover(QWidget* control) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(control, &enter);
  }

  QStringList FEvents;
};

TEST_F(MainWindowGuidanceTest, FirstRunNoticeOnTheFirstStartOnlyAndBeforeTheFileDialog) {
  {
    // The real notice, over the window, closed with Ok.
    QSize noticeSize;
    QSize windowSize;
    // Registered before Open(true), which would otherwise wait behind a notice that nobody closes.
    WhenModal<TConverterFirstNotice>([&](TConverterFirstNotice* notice) {
      FEvents << QStringLiteral("notice");
      noticeSize = notice->size();
      windowSize = notice->parentWidget()->size();
      Child<QPushButton>(*notice, "btOk")->click();
    });
    auto first = Open(true);
    EXPECT_EQ(FEvents, (QStringList{QStringLiteral("notice"), QStringLiteral("file dialog")}));
    // Multiplied before dividing, in whole numbers that round down: a width of 765 gives 5355 / 10
    // = 535.
    EXPECT_EQ(noticeSize, QSize(windowSize.width() * 7 / 10, windowSize.height() * 8 / 10));
    // Closed here and destroyed at the brace, so the second window starts from the settings the
    // first one left behind.
    first->close();
  }
  // Without this the wait in the next Open would be met at once by the old "file dialog" entry.
  FEvents.clear();
  // Uses the recorder for the notice: had one been due, "notice" would stand in the list.
  auto second = Open();
  EXPECT_EQ(FEvents, QStringList{QStringLiteral("file dialog")});
}

TEST_F(MainWindowGuidanceTest, HelpPanelExplainsTheControlUnderThePointer) {
  auto w = Open();
  auto* panel = Child<QLabel>(*w, "laHelpHint");
  EXPECT_EQ(panel->text(), QString::fromUtf8(kGeneralHint));
  EXPECT_FALSE(Child<QPushButton>(*w, "btHint")->isVisible());

  // The order matters: lvImport follows two controls that have hints, which shows that the general
  // text returns and the last hint does not linger. edINTUBID and its look-up button share one
  // hint.
  const struct {
    const char* control;
    const char* hint;
  } cases[] = {
      {"edOFXAccountNumber", kAccountNumberHint},
      {"btLookUpINTUBID", kINTUBIDHint},
      {"lvImport", kGeneralHint},
      {"edINTUBID", kINTUBIDHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    Hover(Child<QWidget>(*w, c.control));
    EXPECT_EQ(panel->text(), QString::fromUtf8(c.hint));
    EXPECT_FALSE(Child<QPushButton>(*w, "btHint")->isVisible());
  }

  // Another language: the panel speaks it at once, and so do later hints.
  Hover(Child<QWidget>(*w, "edOFXAccountNumber"));
  // Switched while a control's own hint is up, so the German text shows that the current hint is
  // translated and not replaced by the general one.
  Translator().SetLanguage(QStringLiteral("de"));
  EXPECT_TRUE(panel->text().startsWith(QStringLiteral("Die Kontonummer"))) << panel->text().toStdString();
  Hover(Child<QWidget>(*w, "lvImport"));
  EXPECT_TRUE(panel->text().startsWith(QStringLiteral("Fahren Sie mit der Maus"))) << panel->text().toStdString();

  // A load result is shown as it is and stays through a translation.
  w->SetHint(QStringLiteral("5 transactions loaded"), true);
  // The panel last held a translated hint; had the window kept that as current, this switch would
  // bring its English text back over the load result.
  Translator().SetLanguage(QStringLiteral("en"));
  EXPECT_EQ(panel->text(), QStringLiteral("5 transactions loaded"));
}

TEST_F(MainWindowGuidanceTest, LookUpFillsTheINTUBIDFromTheWinePrefixBankList) {
  const QString bankList = FHome.filePath(
      QStringLiteral(".wine/drive_c/ProgramData/Intuit/QuickBooks 2021/Components/OLB/branding/filist/fidir.txt"));
  // Two heading lines, then four entries split by tabs. Counted from 0, the id is in column 0, the
  // name in column 4 and the status in column 7. Entry 2432 is INACTIVE and is the one missing
  // from the list expected below.
  ASSERT_TRUE(WriteBytes(bankList, Bytes("FIID\tX\tX\tX\tNAME\tX\tX\tSTATUS\r\nheader\r\n"
                                         "2430\t\t\t\tFirst Bank of Springfield\t\t\tACTIVE\t&WEB-CONNECT\r\n"
                                         "2431\t\t\t\tShelbyville Savings\t\t\tACTIVE\r\n"
                                         "2432\t\t\t\tBank of Capital City\t\t\tINACTIVE\r\n"
                                         "2433\t\t\t\tOgdenville Credit Union\t\t\tACTIVE\r\n")));
  auto w = Open();
  auto* box = Child<QComboBox>(*w, "edINTUBID");
  auto* lookUp = Child<QPushButton>(*w, "btLookUpINTUBID");
  ASSERT_TRUE(lookUp->isEnabled());
  // A value that no entry has, so a change and the lack of one can both be seen.
  box->setCurrentText(QStringLiteral("3000"));

  QStringList listed;
  WhenModal<TfmFiDir>([&](TfmFiDir* dialog) {
    // Read before the search text is set, while the model still holds the full list.
    for (int row = 0; row < dialog->Model()->rowCount(); ++row) listed << dialog->Model()->EntryAt(row)->BankID;
    Child<QLineEdit>(*dialog, "edSearch")->setText(QStringLiteral("bank of"));
    // Three rows shrink to one: case is ignored, so "First Bank of Springfield" matches, while
    // "Bank of Capital City" would match too but was never listed. The wait allows the filter to
    // be applied a little after the typing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Model()->rowCount() == 1; }, 5000));
    auto* list = Child<QTreeView>(*dialog, "ListView1");
    list->setCurrentIndex(dialog->Model()->index(0, 0));
    Child<QPushButton>(*dialog, "btSelect")->click();
  });
  lookUp->click();
  EXPECT_EQ(listed, (QStringList{"2430", "2431", "2433"}));
  EXPECT_EQ(box->currentText(), QStringLiteral("2430"));

  // Select with no row, and Close, leave the box alone.
  for (const char* button : {"btSelect", "btClose"}) {
    SCOPED_TRACE(button);
    // Put back on each pass; the look-up above left 2430, and the first pass must not influence
    // the second.
    box->setCurrentText(QStringLiteral("3000"));
    WhenModal<TfmFiDir>([button](TfmFiDir* dialog) {
      // Drops any row the dialog may have selected, so btSelect has nothing to hand back.
      Child<QTreeView>(*dialog, "ListView1")->clearSelection();
      Child<QPushButton>(*dialog, button)->click();
    });
    lookUp->click();
    EXPECT_EQ(box->currentText(), QStringLiteral("3000"));
  }
  EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(MainWindowGuidanceTest, LookUpWithoutABankListSaysSoAndLeavesTheBox) {
  auto w = Open();
  auto* box = Child<QComboBox>(*w, "edINTUBID");
  box->setCurrentText(QStringLiteral("3000"));
  Child<QPushButton>(*w, "btLookUpINTUBID")->click();  // the message is answered No
  // One message and no more; only its opening words are compared.
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages[0].startsWith(QStringLiteral("Cannot find Bank ID directory.")));
  EXPECT_EQ(box->currentText(), QStringLiteral("3000"));
}

TEST_F(MainWindowGuidanceTest, AboutFromTheHelpMenu) {
  auto w = Open();
  auto* about = w->findChild<QAction*>(QStringLiteral("mnAbout"));
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_TRUE(about->isEnabled());
  QStringList shown;
  WhenModal<TfmAbout>([&](TfmAbout* box) {
    shown << Child<QLabel>(*box, "laProductName")->text() << Child<QLabel>(*box, "laVersion")->text()
          << Child<QPushButton>(*box, "www")->text();
    Child<QPushButton>(*box, "OKButton")->click();
  });
  about->trigger();
  // The version is taken from the program itself, so a new release needs no change here.
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Quillon"), QStringLiteral("Version ") + GetAppVersionString(),
                                QStringLiteral("https://www.ledgerly.example/quillon/")}));
}

}  // namespace
