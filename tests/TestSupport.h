#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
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

// Gives the whole test program, and every program it starts, a home,
// settings, data, cache and runtime folder of its own, so no test reads or
// writes the developer's settings or conversion history, and no window a
// test opens hands its files to (or takes files from) a window the developer
// has open. It must be made before anything reads the environment, so the
// test mains make it first and register it with GoogleTest, which removes
// the folders when the run ends.
class TPrivateFolders : public ::testing::Environment {
 public:
  TPrivateFolders() : FRoot(QDir::tempPath() + QStringLiteral("/quillon-test-XXXXXX")) {
    if (!FRoot.isValid()) {
      // Running on the developer's folders is worse than not running.
      fprintf(stderr, "cannot make a private folder for the tests: %s\n", qPrintable(FRoot.errorString()));
      abort();
    }
    const struct {
      const char* variable;
      const char* folder;
    } kFolders[] = {
        {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"},   {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& f : kFolders) {
      const QString path = FRoot.filePath(QLatin1String(f.folder));
      QDir().mkpath(path);
      // Qt refuses a runtime folder that others may read.
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(f.variable, QFile::encodeName(path));
    }
    // A Wine prefix of the developer's would lead the bank list search into
    // a real installation.
    qunsetenv("WINEPREFIX");
  }
  void TearDown() override { FRoot.remove(); }
  QString Root() const { return FRoot.path(); }

 private:
  QTemporaryDir FRoot;
};

// Makes the private folders and hands them to GoogleTest; call first in main.
inline void UsePrivateFolders() { ::testing::AddGlobalTestEnvironment(new TPrivateFolders); }
