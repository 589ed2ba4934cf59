#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>

#include "TempEnv.h"
#include "TestSupport.h"

// Runs the real program as a user with a home of its own: its settings,
// history, profiles and runtime folder are all below home, so nothing of the
// machine's user is read or written and no run sees another test's files.
// Numbers are formatted as in the United States unless a run says
// otherwise, and there is no display: a quiet run must never need one.
class TProgramRunTest : public QuillonTest {
 protected:
  struct TRun {
    int ExitCode = -1;  // -1 when the program crashed or never ended
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QByteArray Out;
    QString Err;
  };

  // Below the ctest timeout, so a program that never ends fails its test
  // with a message instead of taking the whole test program down.
  static constexpr std::chrono::milliseconds kRunDeadline{240000};

  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(home.isValid());
    for (const char* d : {"config", "data", "cache", "runtime"}) QDir().mkpath(home.filePath(QLatin1StringView(d)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  QProcessEnvironment Environment(const QString& locale = QStringLiteral("en_US.UTF-8")) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
  }

  void Start(QProcess& p, const QStringList& args, const QString& program = QStringLiteral(QUILLON_BINARY),
             const QString& locale = QStringLiteral("en_US.UTF-8")) const {
    p.setProcessEnvironment(Environment(locale));
    p.start(program, args);
  }

  // Waits for a started run, at most the deadline; one that overruns is
  // ended and fails the test.
  static TRun Finish(QProcess& p, std::chrono::milliseconds deadline = kRunDeadline) {
    const bool finished = p.state() == QProcess::NotRunning || p.waitForFinished(static_cast<int>(deadline.count()));
    EXPECT_TRUE(finished) << p.program().toStdString() << " did not end within " << deadline.count() << " ms";
    if (!finished) {
      p.kill();
      p.waitForFinished(5000);
    }
    TRun r;
    r.Status = finished ? p.exitStatus() : QProcess::CrashExit;
    r.ExitCode = r.Status == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  TRun Run(const QStringList& args, const QString& locale = QStringLiteral("en_US.UTF-8")) {
    return RunProgram(QStringLiteral(QUILLON_BINARY), args, locale);
  }
  // Another program (prlimit, a shell) that starts this one.
  TRun RunProgram(const QString& program, const QStringList& args,
                  const QString& locale = QStringLiteral("en_US.UTF-8")) {
    QProcess p;
    Start(p, args, program, locale);
    return Finish(p);
  }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = home.filePath(name);
    EXPECT_TRUE(WriteBytes(path, bytes)) << path.toStdString();
    return path;
  }
  QString Write(const char* name, const QByteArray& bytes) { return Write(QString::fromUtf8(name), bytes); }
  QString Temp(const QString& name) const { return home.filePath(name); }
  QString Temp(const char* name) const { return home.filePath(QString::fromUtf8(name)); }
  static QString Example(const char* name = "checking-2025-12.ofx") {
    return QStringLiteral(QUILLON_EXAMPLES_DIR "/") + QString::fromUtf8(name);
  }

  // The history the runs share, once a run has made it.
  QString HistoryFile() const {
    QDirIterator it(home.filePath(QStringLiteral("data")), {QStringLiteral("history.sqlite")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
  }

  static bool HaveValidator() { return QFileInfo::exists(QStringLiteral(QUILLON_SHARED_DIR "/tools/validate-qbo")); }
  // validate-qbo's verdict: empty when the file holds count records and
  // every reader agrees, or when the tool is not there.
  static QString Validate(const QString& file, int count) {
    if (!HaveValidator()) return QString();
    QProcess p;
    p.start(QStringLiteral(QUILLON_SHARED_DIR "/tools/validate-qbo"),
            {file, QStringLiteral("--count"), QString::number(count)});
    const TRun r = Finish(p);
    if (r.ExitCode == 0) return QString();
    return QString::fromUtf8(r.Out).trimmed() + r.Err;
  }

  QTemporaryDir home;
};
