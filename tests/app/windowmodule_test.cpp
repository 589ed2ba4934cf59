#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "ProgramRunTest.h"
#include "cli/WindowModule.h"

namespace {

// The window's libraries are the program's largest part and are loaded only
// for a window; every other run starts without them.
class WindowModuleTest : public TProgramRunTest {
 protected:
  // What the dynamic loader reports it loaded for one run with args; the
  // trace goes to files, so the run's own output is untouched.
  QString LoadedLibraries(const QStringList& args, int expectedExit) {
    const QString prefix = Temp("loader-trace");
    QProcess p;
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), prefix);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUILLON_BINARY), args);
    const TRun r = Finish(p);
    EXPECT_EQ(r.ExitCode, expectedExit) << r.Err.toStdString();
    QString trace;
    QDirIterator it(home.path(), {QStringLiteral("loader-trace.*")}, QDir::Files);
    while (it.hasNext()) {
      const QString file = it.next();
      trace += QString::fromUtf8(ReadBytes(file));
      QFile::remove(file);
    }
    return trace;
  }

  // The environment of a window run on the offscreen platform.
  QProcessEnvironment WindowEnvironment() const {
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
  }
  QString Runtime() const { return Temp("runtime"); }
  // The window's single-instance socket: it is there once the window's
  // library runs.
  QString WindowSocket() const { return Runtime() + QStringLiteral("/quillon-poffscreen.socket"); }

  // Whether a window started with env came up: its socket appears, and a
  // second start hands its file to it, which only a window whose event
  // loop runs answers. The window is ended after.
  bool WindowComesUp(const QString& program, const QProcessEnvironment& env, QString* trace) {
    const QString prefix = Temp("window-trace");
    QProcessEnvironment traced = env;
    traced.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    traced.insert(QStringLiteral("LD_DEBUG_OUTPUT"), prefix);
    QProcess window;
    window.setProcessEnvironment(traced);
    window.start(program, {});
    EXPECT_TRUE(window.waitForStarted(30000));
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!QFileInfo::exists(WindowSocket()) && !deadline.hasExpired() && window.state() != QProcess::NotRunning)
      window.waitForFinished(50);
    bool handedOff = false;
    if (QFileInfo::exists(WindowSocket())) {
      QProcess second;
      second.setProcessEnvironment(env);
      second.start(program, {Example()});
      const TRun r = Finish(second, std::chrono::seconds(60));
      handedOff = r.ExitCode == 0;
      EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    }
    window.terminate();
    const TRun r = Finish(window, std::chrono::seconds(30));
    EXPECT_FALSE(r.Err.contains(QStringLiteral("cannot open"))) << r.Err.toStdString();
    QDirIterator it(home.path(), {QStringLiteral("window-trace.*")}, QDir::Files);
    while (it.hasNext()) {
      const QString file = it.next();
      *trace += QString::fromUtf8(ReadBytes(file));
      QFile::remove(file);
    }
    return handedOff;
  }
};

TEST_F(WindowModuleTest, RunsWithoutAWindowLoadNoWindowLibrary) {
  const QString out = Temp("out.qbo");
  const struct {
    const char* name;
    QStringList args;
    int exit;
  } kCases[] = {
      {"version", {QStringLiteral("--version")}, 0},
      {"help", {QStringLiteral("--help")}, 0},
      {"quiet conversion", {Example(), out}, 0},
      {"inspection", {QStringLiteral("--json"), Example()}, 0},
      // Refused, as the target is no program; the setup run stays quiet.
      {"setup", {QStringLiteral("setup"), Example()}, 2},
      // A window asked for without a display ends before loading anything.
      {"window without a display", {}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString trace = LoadedLibraries(c.args, c.exit);
    // The trace is there at all: the program's own Qt library is in it.
    EXPECT_TRUE(trace.contains(QStringLiteral("libQt6Core.so"))) << trace.left(2000).toStdString();
    for (const char* library :
         {"libQt6Widgets.so", "libQt6Gui.so", "libQt6Network.so", "quillon-window", "/proc/self/fd/"})
      EXPECT_FALSE(trace.contains(QLatin1StringView(library))) << library;
  }
}

// The program carries the window's library and needs nothing beside it: a
// lone copy opens its window, from a memory file or, where the kernel
// refuses an executable one, through a fresh private folder that is gone
// again at once.
TEST_F(WindowModuleTest, ALoneCopyOpensItsWindow) {
  const QString program = Temp("lone/quillon");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_BINARY), program));
  const struct {
    const char* name;
    bool memoryRefused;
    QString loadedFrom;  // in the loader's trace
  } kCases[] = {
      {"from memory", false, QStringLiteral("/proc/self/fd/")},
      {"through a private folder", true, QFileInfo(Runtime()).canonicalFilePath() + QStringLiteral("/quillon-window-")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = WindowEnvironment();
    if (c.memoryRefused) env.insert(QLatin1StringView(kWindowModuleNoMemoryFileForTests), QStringLiteral("1"));
    QString trace;
    EXPECT_TRUE(WindowComesUp(program, env, &trace));
    EXPECT_TRUE(trace.contains(QStringLiteral("libQt6Widgets.so"))) << trace.left(2000).toStdString();
    EXPECT_TRUE(trace.contains(c.loadedFrom)) << trace.left(4000).toStdString();
    EXPECT_TRUE(QDir(Runtime(), QStringLiteral("quillon-window-*")).entryList(QDir::AllEntries | QDir::Hidden |
                                                                             QDir::System).isEmpty());
    QFile::remove(WindowSocket());
  }
}

// When the library can be loaded neither from memory nor from a private
// folder, the window run says why for each, and ends as a window run
// without a display does. A folder others can change is not written to.
TEST_F(WindowModuleTest, AWindowLibraryThatCannotBeLoadedIsReported) {
  const QString missing = Temp("no-such-folder");
  const QString open = Temp("open-to-all");
  ASSERT_TRUE(QDir().mkpath(open));
  ASSERT_TRUE(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
  QProcessEnvironment env = WindowEnvironment();
  env.insert(QLatin1StringView(kWindowModuleNoMemoryFileForTests), QStringLiteral("1"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), missing);
  env.insert(QStringLiteral("TMPDIR"), open);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUILLON_BINARY), {});
  const TRun r = Finish(p, std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Err, QStringLiteral("The window cannot open: its built-in library could not be loaded (in memory: "
                                  "Permission denied; in %1: No such file or directory; in %2: %3 can be "
                                  "changed by other users).\n")
                       .arg(missing, open, QFileInfo(open).canonicalFilePath()));
  EXPECT_TRUE(r.Out.isEmpty());
  EXPECT_TRUE(QDir(open).isEmpty());
}

}  // namespace
