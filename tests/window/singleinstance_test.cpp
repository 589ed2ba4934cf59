#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstring>
#include <future>

#include "MainWindow.h"
#include "identity/MyApp.h"
#include "SingleInstance.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "WindowMain.h"
#include "support/Utils.h"

namespace {

// Every test gets a runtime folder of its own, so the window of a parallel
// test (or of the person running them) is never reached.
class SingleInstanceTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    ASSERT_TRUE(runtime.isValid());
    env = std::make_unique<TScopedEnv>("XDG_RUNTIME_DIR", runtime.path());
    socketName = SingleInstanceSocketName();
    ASSERT_TRUE(socketName.startsWith(runtime.path())) << socketName.toStdString();
  }
  void TearDown() override {
    env.reset();
    TWindowTest::TearDown();
  }

  // The starting side blocks while it waits for the window's answer, so it
  // runs on a thread of its own while this thread runs the window's loop.
  static std::future<THandOff> HandOffInBackground(const QStringList& files, const QString& name) {
    return std::async(std::launch::async, [files, name] { return HandFilesToRunningWindow(files, name); });
  }

  static THandOff Await(std::future<THandOff>& result) {
    AwaitWhileServing(result, "the hand-off to the open window to end");
    return result.get();
  }

  // A socket file whose owner died without removing it, as a crash leaves.
  static void LeaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    ASSERT_LT(static_cast<size_t>(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), native.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
  }

  QTemporaryDir runtime;
  std::unique_ptr<TScopedEnv> env;
  QString socketName;
};

TEST_F(SingleInstanceTest, TheWindowGetsTheFilesOfALaterStart) {
  TSingleInstanceServer server;
  ASSERT_TRUE(server.Listen(socketName));
  QSignalSpy requested(&server, &TSingleInstanceServer::FilesRequested);

  const QStringList files = {QStringLiteral("/home/ana/Téléchargements/relevé décembre.qfx"),
                             QStringLiteral("/tmp/a\nb.ofx")};
  auto result = HandOffInBackground(files, socketName);
  EXPECT_EQ(Await(result), THandOff::Delivered);
  ASSERT_TRUE(requested.count() == 1 || requested.wait(5000));
  EXPECT_EQ(requested.at(0).at(0).toStringList(), files);

  // A start without files only asks for the window.
  auto bare = HandOffInBackground({}, socketName);
  EXPECT_EQ(Await(bare), THandOff::Delivered);
  ASSERT_TRUE(requested.count() == 2 || requested.wait(5000));
  EXPECT_TRUE(requested.at(1).at(0).toStringList().isEmpty());
}

TEST_F(SingleInstanceTest, NoWindowWhenNothingListens) {
  EXPECT_EQ(HandFilesToRunningWindow({QStringLiteral("/a.ofx")}, socketName, 2000), THandOff::NoWindow);
  EXPECT_EQ(HandFilesToRunningWindow({QStringLiteral("/a.ofx")}, QString(), 2000), THandOff::NoWindow);

  LeaveStaleSocket(socketName);
  EXPECT_EQ(HandFilesToRunningWindow({QStringLiteral("/a.ofx")}, socketName, 2000), THandOff::NoWindow);
}

TEST_F(SingleInstanceTest, ACrashedWindowsSocketDoesNotBlockTheNextStart) {
  LeaveStaleSocket(socketName);
  TSingleInstanceServer server;
  EXPECT_EQ(ClaimSingleInstance(server, {}, socketName), TInstanceRole::Primary);
  ASSERT_TRUE(server.IsListening());

  QSignalSpy requested(&server, &TSingleInstanceServer::FilesRequested);
  auto result = HandOffInBackground({QStringLiteral("/x.qbo")}, socketName);
  EXPECT_EQ(Await(result), THandOff::Delivered);
  ASSERT_TRUE(requested.count() == 1 || requested.wait(5000));
}

TEST_F(SingleInstanceTest, ALaterStartHandsOverInsteadOfOpeningASecondWindow) {
  TSingleInstanceServer first;
  ASSERT_EQ(ClaimSingleInstance(first, {}, socketName), TInstanceRole::Primary);
  QSignalSpy requested(&first, &TSingleInstanceServer::FilesRequested);

  // The second start: its own server object must stay silent.
  auto second = std::async(std::launch::async, [this] {
    TSingleInstanceServer unused;
    const TInstanceRole role = ClaimSingleInstance(unused, {QStringLiteral("/s/b.ofx")}, socketName);
    return std::make_pair(role, unused.IsListening());
  });
  AwaitWhileServing(second, "the second start to hand its file over");
  const auto [role, listening] = second.get();
  EXPECT_EQ(role, TInstanceRole::HandedOff);
  EXPECT_FALSE(listening);
  ASSERT_TRUE(requested.count() == 1 || requested.wait(5000));
  EXPECT_EQ(requested.at(0).at(0).toStringList(), QStringList{QStringLiteral("/s/b.ofx")});

  // A live window keeps its name against a server that tries to take it.
  TSingleInstanceServer intruder;
  EXPECT_FALSE(intruder.Listen(socketName));
  EXPECT_TRUE(first.IsListening());
}

QByteArray Frame(const QByteArray& body, quint32 declared) {
  QByteArray frame(4, '\0');
  qToBigEndian(declared, frame.data());
  return frame + body;
}

QByteArray Frame(const QByteArray& body) { return Frame(body, static_cast<quint32>(body.size())); }

struct TBadRequest {
  const char* what;
  QByteArray bytes;
};

TEST_F(SingleInstanceTest, RequestsThatAreNotOursAreRefusedAndTheWindowKeepsListening) {
  TSingleInstanceServer server;
  ASSERT_TRUE(server.Listen(socketName));
  QSignalSpy requested(&server, &TSingleInstanceServer::FilesRequested);

  const TBadRequest cases[] = {
      {"length beyond the limit", Frame("{}", 0xFFFFFFFFu)},
      {"not JSON", Frame("\xff\xfe garbage")},
      {"JSON array", Frame(R"(["/a.ofx"])")},
      {"no file list", Frame(R"({"file":"/a.ofx"})")},
      {"a number as a file", Frame(R"({"files":["/a.ofx",7]})")},
      {"a relative name", Frame(R"({"files":["/a.ofx","../b.ofx"]})")},
      {"an empty name", Frame(R"({"files":[""]})")},
  };
  for (const TBadRequest& c : cases) {
    SCOPED_TRACE(c.what);
    QLocalSocket peer;
    peer.connectToServer(socketName);
    ASSERT_TRUE(peer.waitForConnected(2000));
    QSignalSpy closed(&peer, &QLocalSocket::disconnected);
    peer.write(c.bytes);
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_TRUE(peer.readAll().isEmpty());  // no answer: the start opens its own window
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(requested.count(), 0);

  auto result = HandOffInBackground({QStringLiteral("/ok.ofx")}, socketName);
  EXPECT_EQ(Await(result), THandOff::Delivered);
}

TEST_F(SingleInstanceTest, HandsOverExistingFilesWithAbsoluteNames) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(WriteBytes(folder.filePath(QStringLiteral("relevé.ofx")), "OFXHEADER:100\r\n"));
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.ofx")));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  const QStringList files = FilesForHandOff({QStringLiteral("relevé.ofx"), QStringLiteral("missing.qfx"),
                                             QStringLiteral("folder.ofx"), QString()});
  QDir::setCurrent(before);
  EXPECT_EQ(files, QStringList{QDir(folder.path()).absoluteFilePath(QStringLiteral("relevé.ofx"))});
}

// Runs the program with this test's runtime folder, where the test's own
// server stands in for an open window.
struct TProgramRun {
  const char* what;
  QStringList arguments;
  int exitCode;
};

TEST_F(SingleInstanceTest, QuietAndReportingRunsNeverReachTheWindow) {
  TSingleInstanceServer server;
  ASSERT_TRUE(server.Listen(socketName));
  QSignalSpy requested(&server, &TSingleInstanceServer::FilesRequested);
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString example = QStringLiteral(QUILLON_EXAMPLES_DIR "/checking-2025-12.ofx");
  const QString output = home.filePath(QStringLiteral("out.qbo"));

  const TProgramRun runs[] = {
      {"quiet conversion", {example, output}, 0},
      {"quiet conversion by option", {QStringLiteral("--output"), output, example}, 0},
      {"json report", {QStringLiteral("--json"), example}, 0},
      {"help", {QStringLiteral("--help")}, 0},
      {"version", {QStringLiteral("--version")}, 0},
  };
  for (const TProgramRun& run : runs) {
    SCOPED_TRACE(run.what);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("HOME"), home.path());
    program.setProcessEnvironment(environment);
    // The window's loop keeps running while the program does, so a run that
    // wrongly hands over is answered and shows up below.
    QSignalSpy finished(&program, &QProcess::finished);
    program.start(QStringLiteral(QUILLON_BINARY), run.arguments);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(program.exitCode(), run.exitCode) << program.readAllStandardError().toStdString();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(requested.count(), 0);
  EXPECT_TRUE(QFileInfo(output).size() > 0);
}

}  // namespace

namespace {

// The open window's side as the program wires it, with settings of its own.
class HandedFilesTest : public SingleInstanceTest {
 protected:
  static QString Example(const char* name) {
    return QStringLiteral(QUILLON_EXAMPLES_DIR "/") + QLatin1String(name);
  }
};

TEST_F(HandedFilesTest, TheOpenWindowLoadsHandedFilesAsBrowseDoes) {
  auto opened = Open({Example("business-checking-2025-12.qif")});
  TfmMain& window = *opened;
  TSingleInstanceServer server;
  ASSERT_TRUE(server.Listen(socketName));
  ReceiveHandedFiles(server, window);
  window.show();
  window.showMinimized();
  auto* grid = window.findChild<QTableView*>(QStringLiteral("lvImport"));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->model()->rowCount(), 3);

  // The grid starts again with the handed files, in their order.
  auto result = HandOffInBackground({Example("checking-2025-12.ofx"), Example("visa-2025-12.qfx")}, socketName);
  EXPECT_EQ(Await(result), THandOff::Delivered);
  (void)QTest::qWaitFor([&] { return grid->model()->rowCount() == 9; }, 5000);
  EXPECT_EQ(grid->model()->rowCount(), 9);
  EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("edFileName"))->text(), Example("visa-2025-12.qfx"));
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();

  // A start without files brings the window forward and keeps its rows.
  window.showMinimized();
  auto bare = HandOffInBackground({}, socketName);
  EXPECT_EQ(Await(bare), THandOff::Delivered);
  (void)QTest::qWaitFor([&] { return !window.isMinimized(); }, 5000);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(grid->model()->rowCount(), 9);
}

// The program itself, started for a window while this test's server stands
// in for the open one: it hands over and ends without a window of its own.
TEST_F(HandedFilesTest, ASecondWindowStartHandsOverAndEndsWithZero) {
  TSingleInstanceServer server;
  ASSERT_TRUE(server.Listen(socketName));
  QSignalSpy requested(&server, &TSingleInstanceServer::FilesRequested);

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("second-config")));
  environment.insert(QStringLiteral("HOME"), FHome.path());
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  // Relative names and a missing file, as a shell in the examples folder
  // would pass them.
  program.setWorkingDirectory(QStringLiteral(QUILLON_EXAMPLES_DIR));
  QSignalSpy finished(&program, &QProcess::finished);
  program.start(QStringLiteral(QUILLON_BINARY),
                {QStringLiteral("visa-2025-12.qfx"), QStringLiteral("missing.ofx"), QStringLiteral("checking-2025-12.ofx")});
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  ASSERT_TRUE(requested.count() == 1 || requested.wait(5000));
  EXPECT_EQ(requested.at(0).at(0).toStringList(),
            (QStringList{QDir(QStringLiteral(QUILLON_EXAMPLES_DIR)).absoluteFilePath(QStringLiteral("visa-2025-12.qfx")),
                         QDir(QStringLiteral(QUILLON_EXAMPLES_DIR)).absoluteFilePath(QStringLiteral("checking-2025-12.ofx"))}));
  // It wrote no settings: it never got as far as a window.
  EXPECT_FALSE(QFileInfo::exists(FHome.filePath(QStringLiteral("second-config"))));
}

}  // namespace

namespace {

// Two real window starts: the first listens from its window run, the second
// hands over; after the first is killed, its socket stays behind and a new
// start must still open its window and listen.
TEST_F(HandedFilesTest, RealStartsShareOneWindowAndSurviveACrash) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("HOME"), FHome.path());
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const auto start = [&environment](QProcess& program, const QStringList& arguments) {
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUILLON_BINARY), arguments);
    return program.waitForStarted(30000);
  };
  const QStringList statement = {QStringLiteral(QUILLON_EXAMPLES_DIR "/visa-2025-12.qfx")};

  QProcess first;
  ASSERT_TRUE(start(first, statement));
  (void)QTest::qWaitFor([&] { return QFileInfo::exists(socketName); }, 30000);
  ASSERT_TRUE(QFileInfo::exists(socketName));

  QProcess second;
  ASSERT_TRUE(start(second, statement));
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  ASSERT_TRUE(first.waitForFinished(30000));
  ASSERT_TRUE(QFileInfo::exists(socketName));  // what a crash leaves

  QProcess third;
  ASSERT_TRUE(start(third, statement));
  // The new window answers on the name the dead one left.
  QDeadlineTimer deadline(30000);
  THandOff answer = THandOff::NoWindow;
  while (!deadline.hasExpired() && third.state() == QProcess::Running) {
    answer = HandFilesToRunningWindow({}, socketName, 2000);
    if (answer == THandOff::Delivered) break;
    QTest::qWait(100);
  }
  EXPECT_EQ(answer, THandOff::Delivered);
  EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
  third.kill();
  third.waitForFinished(30000);
}

}  // namespace
