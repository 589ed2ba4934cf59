/*
 * Drives the shared bank lookup dialog through its real widgets: a generated bank list is written
 * to a temporary file, PopulateList or typed text fills the model, and model resets are counted to
 * tell how often the list was refilled. Typing goes through Timer1, whose delay merges keystrokes
 * into one refill, and a running refill gives way to newer text. SelectBankID and LookupINTUBID
 * block while the dialog is open, so what the user does there must be queued with a zero timer
 * before the call.
 */
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "window/FiDirModel.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "support/Settings.h"
#include "support/Utils.h"
#include "window/FiDir.h"

namespace {

// Runs action once, just before the watched timer delivers its timeout:
// what it queues then happens during the timer's handler.
class TBeforeTimer : public QObject {
 public:
  // A filter sees the timer event before the timer does, so the action comes ahead of the timeout
  // handler; a slot connected here would run after the ones connected earlier.
  TBeforeTimer(QObject* timer, std::function<void()> action) : FAction(std::move(action)) {
    timer->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && FAction) {
      // FAction is emptied before the call, so later timer events, or one that arrives while the
      // action runs, do not start it again. The event itself is passed on, and the timer still
      // fires.
      auto action = std::move(FAction);
      FAction = nullptr;
      action();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> FAction;
};

// A bank list of our own making: two headers, then banks named after their
// number, every tenth one a "Bank of", every seventh one inactive.
QByteArray MakeBankList(int banks) {
  // Bank i gets the ID 10000 + i, so bank 10 is 10010, Bank of Town 10. Banks 7, 14, 21 and so on
  // are inactive, and the lookup leaves them out.
  QByteArray text = "FIID\tCODE\tX\tY\tNAME\tA\tB\tSTATUS\r\nheader 2\r\n";
  for (int i = 1; i <= banks; ++i) {
    const QByteArray name = (i % 10 == 0 ? "Bank of Town " : "Savings ") + QByteArray::number(i);
    text += QByteArray::number(10000 + i) + "\t1\t2\t3\t" + name + "\t5\t6\t" +
            (i % 7 == 0 ? "INACTIVE" : "ACTIVE") + "\t&WEB-CONNECT\r\n";
  }
  return text;
}

int ActiveBanks(int banks) { return banks - banks / 7; }
// A bank that is both a tenth and a seventh one is a multiple of 70. For 3000 banks that gives 300
// - 42 = 258, and ActiveBanks gives 3000 - 428 = 2572.
int ActiveBanksOf(int banks) { return banks / 10 - banks / 70; }

class FiDirTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    FFile = FTemp.filePath(QStringLiteral("fidir.txt"));
    ASSERT_TRUE(WriteBytes(FFile, MakeBankList(kBanks)));
  }
  // The dialog is one shared instance and the file chooser is static, so both would carry over
  // into the next test.
  void TearDown() override {
    TfmFiDir::FreeInstance();
    TfmFiDir::SetFileChooser({});
    QuillonTest::TearDown();
  }

  static TfmFiDir* Dialog() { return TfmFiDir::Instance(); }
  static QLineEdit* Search() { return Dialog()->findChild<QLineEdit*>(QStringLiteral("edSearch")); }
  static QTreeView* List() { return Dialog()->findChild<QTreeView*>(QStringLiteral("ListView1")); }
  static QTimer* Timer() { return Dialog()->findChild<QTimer*>(QStringLiteral("Timer1")); }
  static QPushButton* Button(const char* name) {
    return Dialog()->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  static QStringList ShownIDs() {
    QStringList ids;
    for (int row = 0; row < Dialog()->Model()->rowCount(); ++row) ids << Dialog()->Model()->EntryAt(row)->BankID;
    return ids;
  }
  // True for an empty list as well, so callers check the row count too. Either the ID or the name
  // may hold the text, whatever its case.
  static bool AllShownContain(const QString& text) {
    for (int row = 0; row < Dialog()->Model()->rowCount(); ++row) {
      const TBankListEntry* e = Dialog()->Model()->EntryAt(row);
      if (!e->BankID.contains(text, Qt::CaseInsensitive) && !e->Description.contains(text, Qt::CaseInsensitive))
        return false;
    }
    return true;
  }
  void ShowWithList() {
    Dialog()->PopulateList(FFile, QString(), false);
    Dialog()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog()));
  }

  static constexpr int kBanks = 3000;
  QTemporaryDir FTemp;
  QString FFile;
};

TEST_F(FiDirTest, ListsActiveBanksAndTheModelHoldsUp) {
  Dialog()->PopulateList(FFile, QString(), false);
  // The tester stays attached to the model, so the refills below are checked as well; it reports
  // through warnings in the log.
  QAbstractItemModelTester tester(Dialog()->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(Dialog()->Model()->rowCount(), ActiveBanks(kBanks));
  EXPECT_EQ(Dialog()->Model()->columnCount(), 3);
  EXPECT_EQ(Dialog()->Model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Supports"));
  EXPECT_EQ(Dialog()->Model()->index(0, 1).data().toString(), QStringLiteral("Savings 1"));
  EXPECT_EQ(Dialog()->Model()->index(0, 2).data().toString(), QStringLiteral("&WEB-CONNECT"));
  EXPECT_EQ(Dialog()->windowTitle(), QStringLiteral("Bank ID Lookup"));
  EXPECT_EQ(Search()->placeholderText(), QStringLiteral("Type here to search..."));

  Dialog()->PopulateList(FFile, QStringLiteral("bank of"), false);
  EXPECT_EQ(Dialog()->Model()->rowCount(), ActiveBanksOf(kBanks));
  EXPECT_TRUE(AllShownContain(QStringLiteral("BANK OF")));
  // The same file and filter again: the list already shows it.
  QSignalSpy resets(Dialog()->Model(), &QAbstractItemModel::modelReset);
  Dialog()->PopulateList(FFile, QStringLiteral("BANK OF"), false);
  EXPECT_EQ(resets.count(), 0);
  // The call above differed from the one before it only in case and counted as the same filter;
  // the last argument now forces a refill although nothing has changed.
  Dialog()->PopulateList(FFile, QStringLiteral("BANK OF"), true);
  EXPECT_EQ(resets.count(), 1);
}

TEST_F(FiDirTest, FastTypingRefillsOnceAfterTheLastKeystroke) {
  ShowWithList();
  QSignalSpy resets(Dialog()->Model(), &QAbstractItemModel::modelReset);
  QTest::keyClicks(Search(), QStringLiteral("bank of town 1"));
  // Every keystroke restarted the delay; nothing refilled yet.
  EXPECT_TRUE(Timer()->isActive());
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(Dialog()->Model()->rowCount(), ActiveBanks(kBanks));

  EXPECT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0; }, 5000));
  // A model reset marks a refill, and this extra wait gives a second, unwanted one time to show up
  // before the count is checked.
  QTest::qWait(100);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_FALSE(Timer()->isActive());
  EXPECT_GT(Dialog()->Model()->rowCount(), 0);
  EXPECT_TRUE(AllShownContain(QStringLiteral("bank of town 1")));
}

TEST_F(FiDirTest, ANewerRequestSupersedesARunningRefill) {
  ShowWithList();
  Dialog()->SetYieldInterval(0);  // every bank gives typing a chance
  QSignalSpy resets(Dialog()->Model(), &QAbstractItemModel::modelReset);

  // Typed while the delayed refill for "ba" runs: the refill stops and the
  // next one uses the newest text.
  TBeforeTimer typeDuringRefill(Timer(), [] {
    // The timer event queues this typing, then the handler starts filling for "ba" and, when it
    // yields, the typing runs in the middle of it. Together the two texts make "bank of town 2".
    QTimer::singleShot(0, [] { QTest::keyClicks(Search(), QStringLiteral("nk of town 2")); });
  });
  QTest::keyClicks(Search(), QStringLiteral("ba"));
  // A reset alone is not enough: the timer has to be idle too, or another refill might still be
  // due.
  ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0 && !Timer()->isActive(); }, 10000));
  QTest::qWait(50);
  EXPECT_EQ(resets.count(), 1);  // the "ba" list was never shown
  EXPECT_EQ(Search()->text(), QStringLiteral("bank of town 2"));
  EXPECT_GT(Dialog()->Model()->rowCount(), 0);
  EXPECT_TRUE(AllShownContain(QStringLiteral("bank of town 2")));
}

TEST_F(FiDirTest, ARefillCutShortByTheSameTextStillCompletes) {
  ShowWithList();
  QTest::keyClicks(Search(), QStringLiteral("bank of"));
  Dialog()->SetYieldInterval(0);
  QSignalSpy resets(Dialog()->Model(), &QAbstractItemModel::modelReset);
  // A keystroke and its undoing during a refill started outside the timer:
  // the text is the one being filled, yet the cut-short list must be filled
  // again.
  QTimer::singleShot(0, [] {
    QTest::keyClick(Search(), Qt::Key_X);
    QTest::keyClick(Search(), Qt::Key_Backspace);
  });
  // Called directly, not by the timer. It yields, the queued X and Backspace run, and it returns
  // without a reset; the delay those keys started then completes the list. Comparing texts alone
  // would miss this, since the box reads "bank of" again.
  Dialog()->PopulateList(FFile, QStringLiteral("bank of"), false);
  EXPECT_EQ(resets.count(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() > 0 && !Timer()->isActive(); }, 10000));
  EXPECT_EQ(Dialog()->Model()->rowCount(), ActiveBanksOf(kBanks));
  EXPECT_TRUE(AllShownContain(QStringLiteral("BANK OF")));
}

TEST_F(FiDirTest, SelectCloseAndDoubleClick) {
  // Rows count from 0 and the first inactive bank is number 7, so row 1 is bank 2 with the ID
  // 10002.
  const struct {
    const char* why;
    int row;                // -1: no row selected
    const char* action;     // "select", "close" or "double"
    const char* result;
  } cases[] = {
      {"Select with a row", 1, "select", "10002"},
      {"Select without a row", -1, "select", ""},
      {"Close with a row", 1, "close", ""},
      {"double-click on a row", 2, "double", "10003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Queued before SelectBankID blocks, so it runs inside the dialog's loop. Capturing c by
    // reference holds because SelectBankID returns only after the dialog has closed.
    QTimer::singleShot(0, [&c] {
      // The same dialog serves each case, so a row selected in the last one is cleared first.
      List()->clearSelection();
      if (c.row >= 0) List()->setCurrentIndex(Dialog()->Model()->index(c.row, 0));
      const QString action = QString::fromLatin1(c.action);
      if (action == QStringLiteral("select")) Button("btSelect")->click();
      if (action == QStringLiteral("close")) Button("btClose")->click();
      if (action == QStringLiteral("double")) {
        const QRect cell = List()->visualRect(Dialog()->Model()->index(c.row, 0));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
      }
      // Without this reject, a button that fails to close the dialog would leave SelectBankID
      // blocked for good.
      if (Dialog()->isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        Dialog()->reject();
      }
    });
    EXPECT_EQ(TfmFiDir::SelectBankID(FFile), QString::fromLatin1(c.result));
  }
}

// Points the home folder, the data folders and the settings file into the temporary folder and
// names no Wine prefix, so the search finds only what a test puts there and a remembered list does
// not reach the user's own settings.
class FiDirLookupTest : public FiDirTest {
 protected:
  void SetUp() override {
    FiDirTest::SetUp();
    FHome = std::make_unique<TScopedEnv>("HOME", FTemp.filePath(QStringLiteral("home")));
    FDataHome = std::make_unique<TScopedEnv>("XDG_DATA_HOME", FTemp.filePath(QStringLiteral("home/.local/share")));
    FDataDirs = std::make_unique<TScopedEnv>("XDG_DATA_DIRS", FTemp.filePath(QStringLiteral("system")));
    FPrefix = std::make_unique<TScopedEnv>("WINEPREFIX", QString());
    AppStorage().AssignFile(FTemp.filePath(QStringLiteral("Quillon.ini")));
  }
  void TearDown() override {
    // Some handlers refer to locals of the test that installed them, so they must not outlive it.
    SetMessageBoxHandler({});
    FPrefix.reset();
    FDataDirs.reset();
    FDataHome.reset();
    FHome.reset();
    FiDirTest::TearDown();
  }
  // Filters, waits for the refill, selects the first row and closes with
  // Select; posted to run inside the dialog's modal loop.
  static void ChooseFirstMatching(const QString& filter) {
    QTimer::singleShot(0, [filter] {
      // A null filter leaves the search box alone, while an empty one would clear it. After new
      // text the delay has to run out first, or row 0 would still belong to the old list.
      if (!filter.isNull()) Search()->setText(filter);
      EXPECT_TRUE(QTest::qWaitFor([] { return !Timer()->isActive(); }, 5000));
      List()->setCurrentIndex(Dialog()->Model()->index(0, 0));
      Button("btSelect")->click();
    });
  }

  std::unique_ptr<TScopedEnv> FHome, FDataHome, FDataDirs, FPrefix;
};

TEST_F(FiDirLookupTest, FindsTheListInTheWinePrefixAndKeepsTheSearchText) {
  const QString installed = FTemp.filePath(
      QStringLiteral("home/.wine/drive_c/ProgramData/Intuit/QuickBooks 2020/Components/OLB/branding/fidir.txt"));
  ASSERT_TRUE(WriteBytes(installed, MakeBankList(100)));
  SetMessageBoxHandler([](const QString& text, int, const QString&) {
    ADD_FAILURE() << "unexpected message: " << text.toStdString();
    return IDNO;
  });
  // Among 100 banks only Bank of Town 30 contains this text, so row 0 is 10030 and the second
  // lookup finds a single row.
  ChooseFirstMatching(QStringLiteral("bank of town 3"));
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QStringLiteral("10030"));

  // The second lookup shows the first one's search text and list.
  QTimer::singleShot(0, [] {
    EXPECT_EQ(Search()->text(), QStringLiteral("bank of town 3"));
    EXPECT_EQ(Dialog()->Model()->rowCount(), 1);
    Button("btClose")->click();
  });
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QString());
}

TEST_F(FiDirLookupTest, WithoutAListTheUserMayChooseOneWhichIsRemembered) {
  QStringList messages;
  int answer = IDNO;
  SetMessageBoxHandler([&](const QString& text, int, const QString&) {
    messages << text;
    return answer;
  });
  int chooserCalls = 0;
  TfmFiDir::SetFileChooser([&] {
    ++chooserCalls;
    return FFile;
  });

  // Declined: nothing chosen, nothing asked.
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QString());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(
      QStringLiteral("Cannot find Bank ID directory. Quickbooks must be installed to do this lookup.")));
  EXPECT_EQ(chooserCalls, 0);

  // The message handler holds answer by reference, so from here on it says yes.
  answer = IDYES;
  ChooseFirstMatching(QString());
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QStringLiteral("10001"));
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(AppStorage().ReadString(TfmFiDir::BankListFileKey(), QString()), FFile);

  // Next time the chosen file is looked at first: no message, no dialog.
  messages.clear();
  ChooseFirstMatching(QString());
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QStringLiteral("10001"));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(chooserCalls, 1);
}

TEST_F(FiDirLookupTest, TheRememberedListCanBeSwappedOrForgotten) {
  const QString other = FTemp.filePath(QStringLiteral("other/fidir.txt"));
  ASSERT_TRUE(WriteBytes(other, MakeBankList(5)));
  AppStorage().WriteString(TfmFiDir::BankListFileKey(), FFile);
  QStringList messages;
  SetMessageBoxHandler([&](const QString& text, int, const QString&) {
    messages << text;
    return IDNO;
  });
  TfmFiDir::SetFileChooser([&] { return other; });

  QTimer::singleShot(0, [&] {
    auto* shown = Dialog()->findChild<QLabel*>(QStringLiteral("laBankList"));
    EXPECT_EQ(shown->text(), FFile);
    EXPECT_TRUE(Button("btForgetList")->isEnabled());
    // Another list: shown, and remembered for the next lookup.
    Button("btChooseList")->click();
    EXPECT_EQ(shown->text(), other);
    // Five banks include no multiple of 7, so none is left out as inactive.
    EXPECT_EQ(Dialog()->Model()->rowCount(), 5);
    EXPECT_EQ(AppStorage().ReadString(TfmFiDir::BankListFileKey(), QString()), other);
    // Forgotten: the next lookup searches again.
    Button("btForgetList")->click();
    EXPECT_EQ(AppStorage().ReadString(TfmFiDir::BankListFileKey(), QString()), QString());
    EXPECT_FALSE(Button("btForgetList")->isEnabled());
    Button("btClose")->click();
  });
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QString());
  EXPECT_TRUE(messages.isEmpty());
  // Nothing remembered and nothing installed: the user is asked.
  EXPECT_EQ(TfmFiDir::LookupINTUBID(), QString());
  // The one message comes from the second lookup; the first had a remembered list to open and
  // asked nothing.
  EXPECT_EQ(messages.size(), 1);
}

}  // namespace
