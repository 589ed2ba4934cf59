#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "support/ProcessState.h"

// Lets gtest print QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Fixture that resets process-wide state (with the real clock) before and
// after each test.
class QuillonTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }
};
