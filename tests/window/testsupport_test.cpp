#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QTimer>

#include "WindowTestSupport.h"

namespace {

// A dialog the test did not expect stands where the awaited one should
// open: the wait fails by name when its deadline passes and closes the
// stray dialog, so the test goes on instead of hanging in its exec.
TEST(WindowTestSupport, AWindowThatNeverOpensFailsTheTestInsteadOfHangingIt) {
  EXPECT_NONFATAL_FAILURE(
      {
        WhenModal<QFileDialog>([](QFileDialog*) {}, std::chrono::milliseconds(200));
        QDialog stray;
        stray.exec();
      },
      "for a modal QFileDialog that never opened (a QDialog was open instead)");
  CancelPendingModalActions();
}

TEST(WindowTestSupport, TheAwaitedWindowIsAnswered) {
  bool answered = false;
  WhenModal<QDialog>([&](QDialog* dialog) {
    answered = true;
    dialog->accept();
  });
  QDialog dialog;
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(answered);
}

}  // namespace
