/*
 * Switches to private folders before creating the Qt application, then runs every test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"

int main(int argc, char** argv) {
  UsePrivateFolders();
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  ResetProcessState();
  return RUN_ALL_TESTS();
}
