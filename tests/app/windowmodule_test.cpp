#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "BuildInfo.h"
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

  // A copy of the program in a prefix of its own, where the window's
  // library is what a case puts there.
  QString PlaceProgram() {
    const QString program = Temp("prefix/bin/quillon");
    EXPECT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUILLON_BINARY), program));
    return program;
  }
  QString LibraryOf(const QString& program) const {
    return QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/" QUILLON_WINDOW_MODULE_FILE));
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
    for (const char* library : {"libQt6Widgets.so", "libQt6Gui.so", "libQt6Network.so", "quillon-window.so"})
      EXPECT_FALSE(trace.contains(QLatin1StringView(library))) << library;
  }
}

// A window run whose library is missing, damaged, of another build or in a
// folder other users can write to says which file and why, and ends as a
// window run without a display does; nothing of a library of another build
// is run, and one that others could have put there is not even loaded.
TEST_F(WindowModuleTest, AnUnusableWindowLibraryIsReported) {
  const QString program = PlaceProgram();
  const QString library = LibraryOf(program);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(library).absolutePath()));
  const QString folder = QFileInfo(library).absolutePath();
  const QFileDevice::Permissions kPrivate =
      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
  const QString otherBuild = QStringLiteral(QUILLON_OTHER_WINDOW_LIBRARY);
  const struct {
    const char* name;
    QString from;  // copied to the library's place; empty: no file there
    QByteArray bytes;
    bool openFolder;  // the library's folder is writable by everyone
    QString says;
  } kCases[] = {
      {"missing", {}, {}, false, QStringLiteral("could not be loaded (No such file")},
      {"damaged", {}, "not a library\n", false, QStringLiteral("could not be loaded")},
      {"another build", otherBuild, {}, false,
       QStringLiteral("belongs to version 2.9.9.0 (interface %1), not to this program's " QUILLON_FILE_VERSION)
           .arg(kWindowModuleInterface)},
      {"in a folder anyone can write to", otherBuild, {}, true,
       QStringLiteral("was not loaded: %1 can be changed by other users").arg(folder)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QFile::setPermissions(folder, c.openFolder ? kPrivate | QFileDevice::WriteGroup | QFileDevice::WriteOther
                                               : kPrivate);
    QFile::remove(library);
    if (!c.from.isEmpty()) {
      ASSERT_TRUE(QFile::copy(c.from, library));
    }
    if (!c.bytes.isEmpty()) {
      ASSERT_TRUE(WriteBytes(library, c.bytes));
    }
    QProcess p;
    QProcessEnvironment env = Environment();
    // A window system the program accepts, so only the library stops it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, {});
    const TRun r = Finish(p, std::chrono::seconds(60));
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("The window cannot open: "))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(library)) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
  }
}

}  // namespace
