#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

// Lets gtest print QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Restores every process-wide setting to the state tests expect: en-US
// locale facts, the 1252 ANSI code page, a real clock, no accounts.
void ResetProcessState();

// Fixture that resets process-wide state before and after each test.
class QuillonTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }
};
