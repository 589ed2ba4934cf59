#include <gtest/gtest.h>

#include <QApplication>

#include "TestSupport.h"

// The window tests run without a display unless one is asked for.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ResetProcessState();
  return RUN_ALL_TESTS();
}
