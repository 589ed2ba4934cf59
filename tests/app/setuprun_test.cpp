#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>

#include "TempEnv.h"
#include "TestSupport.h"
#include "update/SelfUpdater.h"

namespace {

// The program's "setup TARGET" run, end to end: a copy of the built program
// (never the build output itself) is run with private folders and no
// display, against targets in a temporary folder.
class SetupTargetTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    // Where a download puts the new program: its own folder in the
    // temporary folder, named as the archive names it.
    FProgram = FTemp.filePath(QStringLiteral("tmp/quillon-update-e2e/Quillon"));
    PlaceProgram();
    for (const char* folder : {"home", "config", "data", "cache", "runtime", "install"})
      QDir().mkpath(FTemp.filePath(QString::fromLatin1(folder)));
    QFile::setPermissions(FTemp.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // The private folders, and no display unless offscreen.
  QProcessEnvironment Environment(bool offscreen = false) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    if (offscreen) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), FTemp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FTemp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FTemp.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FTemp.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FTemp.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), FTemp.filePath(QStringLiteral("tmp")));
    return env;
  }

  // Runs the copied program as "setup target"; the exit code, or -1 when it
  // did not end in time.
  int RunSetupOf(const QString& target, QString* error = nullptr, bool offscreen = false) {
    QProcess p;
    p.setProcessEnvironment(Environment(offscreen));
    // The copy a setup run starts shares its output; a window that lives on
    // after the run must not write into a pipe nobody reads any more.
    const QString errorFile = FTemp.filePath(QStringLiteral("setup-error.txt"));
    if (offscreen) {
      p.setStandardOutputFile(QProcess::nullDevice());
      p.setStandardErrorFile(errorFile);
    }
    p.start(FProgram, {QStringLiteral("setup"), target});
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished(5000);
      return -1;
    }
    if (error) *error = QString::fromUtf8(offscreen ? ReadBytes(errorFile) : p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  void PlaceProgram() {
    QDir().mkpath(QFileInfo(FProgram).absolutePath());
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_BINARY), FProgram));
    QFile(FProgram).setPermissions(QFile(FProgram).permissions() | QFileDevice::ExeOwner);
  }

  QString Install(const QString& name) const { return FTemp.filePath(QStringLiteral("install/") + name); }

  QTemporaryDir FTemp;
  QString FProgram;
};

const QByteArray kStatement =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD</CURDEF>\r\n";
// Starts as an ELF executable does; never run.
const QByteArray kOtherProgram = "\x7F" "ELF\x02\x01\x01 some other tool\n";

TEST_F(SetupTargetTest, AnythingButThisProgramIsRefusedAndLeftByteForByte) {
  const struct {
    const char* name;
    QByteArray content;  // null: a folder
  } kCases[] = {
      {"statement.ofx", kStatement},
      {"quillon", "#!/bin/sh\necho a script under the program's name\n"},  // right name, not a program of ours
      {"quillon", kStatement},
      {"other-tool", kOtherProgram},  // a program, but not this one
      {"quillon", QByteArray()},      // a folder
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.content.isNull() ? " (folder)" : ""));
    const QString target = Install(QString::fromLatin1(c.name));
    if (c.content.isNull()) {
      ASSERT_TRUE(QDir().mkpath(target));
    } else {
      ASSERT_TRUE(WriteBytes(target, c.content));
    }
    QString error;
    EXPECT_EQ(RunSetupOf(target, &error), 2);
    EXPECT_TRUE(error.contains(QStringLiteral("not a copy of this program"))) << error.toStdString();
    if (c.content.isNull()) {
      EXPECT_TRUE(QFileInfo(target).isDir());
      EXPECT_TRUE(QDir(target).isEmpty());
    } else {
      EXPECT_EQ(ReadBytes(target), c.content);
    }
    EXPECT_FALSE(QFileInfo::exists(TSelfUpdater::BackupName(target))) << "no backup of something not replaced";
    EXPECT_TRUE(QFileInfo::exists(FProgram)) << "a refused setup removes nothing";
    if (c.content.isNull()) {
      QDir(target).removeRecursively();
    } else {
      QFile::remove(target);
    }
  }
}

TEST_F(SetupTargetTest, TheKeptCopyIsNeverOverwrittenBySomethingElse) {
  // A statement run twice: the second run once destroyed the first's copy.
  const QString statement = Install(QStringLiteral("statement.ofx"));
  const QString kept = TSelfUpdater::BackupName(statement);
  ASSERT_TRUE(WriteBytes(statement, kStatement));
  ASSERT_TRUE(WriteBytes(kept, "the user's own file\n"));
  EXPECT_EQ(RunSetupOf(statement), 2);
  EXPECT_EQ(RunSetupOf(statement), 2);
  EXPECT_EQ(ReadBytes(statement), kStatement);
  EXPECT_EQ(ReadBytes(kept), "the user's own file\n");

  // The real thing: an installed copy of ours is replaced and kept, but a
  // file under the backup name that is no program of ours stays.
  const QString installed = Install(QStringLiteral("quillon"));
  const QString backup = TSelfUpdater::BackupName(installed);
  ASSERT_TRUE(WriteBytes(installed, kOtherProgram));
  ASSERT_TRUE(WriteBytes(backup, kStatement));
  const QByteArray program = ReadBytes(FProgram);
  QString error;
  EXPECT_EQ(RunSetupOf(installed, &error), 0) << error.toStdString();
  EXPECT_EQ(ReadBytes(installed), program);
  EXPECT_EQ(ReadBytes(backup), kStatement);
  // The installed copy runs; the download folder has served and is gone.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(FProgram).absolutePath()));
  EXPECT_TRUE(QFileInfo(FTemp.filePath(QStringLiteral("tmp"))).isDir());

  // With the name free, or held by an earlier copy of ours, the replaced
  // program is kept there.
  QFile::remove(backup);
  ASSERT_TRUE(QFile::remove(installed));
  ASSERT_TRUE(WriteBytes(installed, kOtherProgram));
  PlaceProgram();
  EXPECT_EQ(RunSetupOf(installed, &error), 0) << error.toStdString();
  EXPECT_EQ(ReadBytes(backup), kOtherProgram);
  EXPECT_EQ(ReadBytes(installed), program);
}

// The process ids of the running programs whose file is program.
QList<qint64> ProcessesOf(const QString& program) {
  QList<qint64> found;
  const QString file = QFileInfo(program).canonicalFilePath();
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (number && QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget() == file)
      found << pid;
  }
  return found;
}

// An update installs one file, and that file opens the window by itself:
// the copy the setup run started comes up as a window that takes the files
// of a second start.
TEST_F(SetupTargetTest, TheInstalledCopyOpensItsWindow) {
  const QString installed = Install(QStringLiteral("quillon"));
  ASSERT_TRUE(WriteBytes(installed, kOtherProgram));
  QString error;
  ASSERT_EQ(RunSetupOf(installed, &error, true), 0) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(FProgram).absolutePath()));
  const QString socket = FTemp.filePath(QStringLiteral("runtime/quillon-poffscreen.socket"));
  const QDeadlineTimer deadline(std::chrono::seconds(60));
  while (!QFileInfo::exists(socket) && !deadline.hasExpired()) QThread::msleep(50);
  EXPECT_TRUE(QFileInfo::exists(socket)) << "the installed copy opened no window";
  QProcess second;
  second.setProcessEnvironment(Environment(true));
  second.start(installed, {QStringLiteral(QUILLON_EXAMPLES_DIR "/checking-2025-12.ofx")});
  const bool ended = second.waitForFinished(60000);
  EXPECT_TRUE(ended);
  if (!ended) second.kill();
  EXPECT_EQ(second.exitCode(), 0) << "the file was handed to the window: "
                                  << second.readAllStandardError().toStdString();
  // The window was started by the setup run, not by this test: it is found
  // by its file, which only this test's folder holds.
  const QList<qint64> windows = ProcessesOf(installed);
  EXPECT_EQ(windows.size(), 1);
  for (const qint64 pid : windows) kill(static_cast<pid_t>(pid), SIGTERM);
  while (!ProcessesOf(installed).isEmpty() && !deadline.hasExpired()) QThread::msleep(50);
}

TEST(SetupTarget, WhatCountsAsThisProgram) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString self = temp.filePath(QStringLiteral("download/Quillon"));
  ASSERT_TRUE(WriteBytes(self, kOtherProgram));
  ASSERT_TRUE(WriteBytes(temp.filePath(QStringLiteral("a/quillon")), kOtherProgram));
  ASSERT_TRUE(WriteBytes(temp.filePath(QStringLiteral("b/quillon")), kStatement));
  ASSERT_TRUE(WriteBytes(temp.filePath(QStringLiteral("c/tool")), kOtherProgram));
  ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("nowhere")), temp.filePath(QStringLiteral("d/quillon"))) ||
              (QDir().mkpath(temp.filePath(QStringLiteral("d"))) &&
               QFile::link(temp.filePath(QStringLiteral("nowhere")), temp.filePath(QStringLiteral("d/quillon")))));
  const struct {
    const char* target;
    bool replaceable;
  } kCases[] = {
      {"a/quillon", true},   // letter case aside, the same name, and ELF
      {"e/quillon", true},   // missing: created, nothing lost
      {"b/quillon", false},  // the name, but not a program
      {"c/tool", false},     // a program under another name
      {"d/quillon", false},  // a link to nothing
      {"a", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(TSelfUpdater::IsProgramToReplace(self, temp.filePath(QString::fromLatin1(c.target))), c.replaceable);
  }
  EXPECT_FALSE(TSelfUpdater::IsProgramToReplace(self, QString()));
}

}  // namespace
