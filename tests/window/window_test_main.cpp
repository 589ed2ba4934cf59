#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "TestSupport.h"
#include "window/WindowTestSupport.h"

namespace {

// Watches every test for a modal window that nothing answers (a message box
// or dialog a test did not expect): after twice the window deadline it fails
// the test, naming the window, and closes it, so the test returns instead of
// waiting in that window's exec until ctest kills the whole program.
class TModalWatchdog : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    FTimer = new QTimer(qApp);
    FTimer->setInterval(100);
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { Check(); });
    FTimer->start();
    FModal = nullptr;
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    delete FTimer;
    FTimer = nullptr;
  }

 private:
  void Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != FModal) {
      FModal = modal;
      FOpenFor.start();
      return;
    }
    if (modal && FOpenFor.hasExpired(2 * kWindowDeadline.count())) {
      ADD_FAILURE() << "a modal " << modal->metaObject()->className() << " (\""
                    << modal->windowTitle().toStdString() << "\") stayed open with nothing to answer it";
      CloseModalWindows();
      FModal = nullptr;
    }
  }

  QTimer* FTimer = nullptr;
  QPointer<QWidget> FModal;
  QElapsedTimer FOpenFor;
};

}  // namespace

// The window tests run without a display unless one is asked for.
int main(int argc, char** argv) {
  UsePrivateFolders();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ResetProcessState();
  ::testing::UnitTest::GetInstance()->listeners().Append(new TModalWatchdog);
  return RUN_ALL_TESTS();
}
