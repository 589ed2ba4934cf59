#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "MainWindow.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "identity/MyApp.h"
#include "support/Utils.h"

// How long a test waits for a window it expects: far beyond what a loaded
// two-core machine needs, far below ctest's timeout, so a window that never
// comes fails the test by name instead of hanging the suite.
inline constexpr std::chrono::milliseconds kWindowDeadline = std::chrono::seconds(60);

// Which test's scripted actions may still run: a test that ends before its
// modal window opened must not leave its action to act on the next test's.
inline int& ModalActionGeneration() {
  static int generation = 0;
  return generation;
}
// Drops every action still waiting for its window; fixtures call it when a
// test ends.
inline void CancelPendingModalActions() { ++ModalActionGeneration(); }

// Closes every modal window that is open, so a test blocked in one's exec
// returns. A bounded loop: a window that refuses to close must not turn
// this into the very hang it prevents.
inline void CloseModalWindows() {
  for (int i = 0; i < 10; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
}

// Runs action on the next modal window of type T once it is open (the test
// itself is then blocked in that window's exec). When none has opened by the
// deadline the test fails, naming what it waited for, and whatever modal
// window is open instead is closed, so the test ends instead of hanging.
template <typename T>
void WhenModal(std::function<void(T*)> action, std::chrono::milliseconds deadline = kWindowDeadline) {
  const int generation = ModalActionGeneration();
  const QDeadlineTimer until(deadline);
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action), generation, until, deadline] {
    if (generation != ModalActionGeneration()) {
      poll->deleteLater();
      return;
    }
    if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      action(widget);
      return;
    }
    if (until.hasExpired()) {
      poll->stop();
      poll->deleteLater();
      QWidget* other = QApplication::activeModalWidget();
      ADD_FAILURE() << "waited " << deadline.count() << " ms for a modal " << T::staticMetaObject.className()
                    << " that never opened"
                    << (other ? std::string(" (a ") + other->metaObject()->className() + " was open instead)"
                              : std::string());
      CloseModalWindows();
    }
  });
  poll->start();
}

// Runs this thread's event loop until work done on another thread is ready
// (the other side of a local socket, say). Work not ready by the deadline
// fails the test, naming what was awaited; the caller's get() then waits only
// as long as the work's own time limits.
template <typename T>
bool AwaitWhileServing(std::future<T>& result, const char* what,
                       std::chrono::milliseconds deadline = kWindowDeadline) {
  const QDeadlineTimer until(deadline);
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (until.hasExpired()) {
      ADD_FAILURE() << "waited " << deadline.count() << " ms for " << what;
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Each window test: a home, settings, data and cache folder of its own (no
// bank list or Wine prefix of the machine is found), the identity the
// program fills at start, and every message box recorded instead of shown.
class TWindowTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FHome.isValid());
    InitMyApp();
    SetMessageBoxHandler([this](const QString& text, int flags, const QString&) {
      FMessages << text;
      FMessageFlags << flags;
      return (flags & MB_TYPEMASK) == MB_YESNO ? FYesNoAnswer : IDOK;
    });
  }
  void TearDown() override {
    CancelPendingModalActions();
    SetMessageBoxHandler({});
    ResetMyApp();
    QuillonTest::TearDown();
  }

  // A window as the program makes it; the file dialogs answer "cancel"
  // unless a test says otherwise, and the first-run notice is passed over.
  std::unique_ptr<TfmMain> Open(const QStringList& files = {}) {
    auto w = std::make_unique<TfmMain>(files);
    w->OpenDialogOverride = [] { return QStringList(); };
    w->SaveDialogOverride = [](const QString&) { return QString(); };
    w->FirstNoticeOverride = [] {};
    return w;
  }

  template <typename T>
  static T* Child(QObject& parent, const char* name) {
    T* c = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  QString HomeFile(const QString& name) const { return FHome.filePath(name); }

  QTemporaryDir FHome;
  TScopedEnv FHomeEnv{"HOME", FHome.path()};
  TScopedEnv FConfig{"XDG_CONFIG_HOME", FHome.filePath(QStringLiteral("config"))};
  TScopedEnv FData{"XDG_DATA_HOME", FHome.filePath(QStringLiteral("data"))};
  TScopedEnv FCache{"XDG_CACHE_HOME", FHome.filePath(QStringLiteral("cache"))};
  TScopedEnv FDataDirs{"XDG_DATA_DIRS", FHome.filePath(QStringLiteral("system"))};
  TScopedEnv FPrefix{"WINEPREFIX", QString()};
  // The texts and flags of the message boxes shown, in order.
  QStringList FMessages;
  QList<int> FMessageFlags;
  // What a yes/no question is answered.
  int FYesNoAnswer = IDNO;
};
