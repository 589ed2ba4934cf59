/*
 * Tests the self-updater from comparing versions to replacing the installed program. A local HTTPS
 * server offers an info file and an archive with a small script as the new program; the updater
 * reads the info, asks through a callback, downloads, verifies and starts the script, which leaves
 * lines in a marker file. Installing is a second step, done when the new program runs as "setup
 * TARGET", and the tests carry it out by calling RunSetup or the real program. The updater's
 * delays are static, so the fixtures shorten them and put them back afterwards.
 */
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <optional>
#include <thread>

#include "cli/CommandLine.h"
#include "HttpsTestServer.h"
#include "update/SelfUpdater.h"
#include "TempEnv.h"
#include "TestSupport.h"

namespace {

TEST(UpdateVersions, ComparedPartByPartAsNumbers) {
  const struct {
    const char* candidate;
    const char* current;
    bool newer;
  } kCases[] = {
      {"3.0.9.1", "3.0.9.0", true},
      {"3.0.10.0", "3.0.9.0", true},  // as text it would sort before 3.0.9.0
      {"3.0.9.0", "3.0.10.0", false},
      {"3.0.9.0", "3.0.9.0", false},
      {"3.1", "3.0.9.0", true},  // missing parts count as 0
      {"3.0.9", "3.0.9.0", false},
      {"4", "3.99.99.99", true},
      {" 3.0.9.1 ", "3.0.9.0", true},
      // The origin tag names who handed the program out, not a release.
      {"3.0.9.0", "3.0.9.0-partner42", false},
      {"3.0.9.0-partner42", "3.0.9.0", false},
      {"3.0.9.1", "3.0.9.0-partner42", true},
      {"3.0.9.0-zzz", "3.0.9.0-aaa", false},
      // Nothing readable is never newer.
      {"", "3.0.9.0", false},
      {"3.0.x.1", "3.0.9.0", false},
      {"3..9.1", "3.0.9.0", false},
      {"+4.0", "3.0.9.0", false},
      {"99999999999999999999999.0", "3.0.9.0", false},
      {"-1", "3.0.9.0", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.candidate) + " against " + c.current);
    EXPECT_EQ(IsNewerVersion(QString::fromLatin1(c.candidate), QString::fromLatin1(c.current)), c.newer);
  }
  // The sign carries the order, negative when the first version is the older one. Equal means
  // equal in number: a missing fourth part and a tag after the dash make no difference.
  EXPECT_LT(CompareVersions(QStringLiteral("3.0.9.0"), QStringLiteral("3.0.10.0")), 0);
  EXPECT_EQ(CompareVersions(QStringLiteral("3.0.9"), QStringLiteral("3.0.9.0-x")), 0);
}

TEST(UpdateInfo, NamesInAnyCaseFirstLineCounts) {
  // The input mixes the odd cases. The second version line loses to the first, the description
  // keeps its inner equals sign because only the first one separates, and lines without a name or
  // without an equals sign are passed over.
  const TUpdateInfo info = ParseUpdateInfo(
      "; comment\r\nVERSION = 3.0.10.0\r\nversion=9.9.9.9\r\nDescription=Reads the new bank format = faster\r\n"
      "no equals sign\r\n=orphan\r\nsha256=ABCDEF\r\nSha256=0000\n");
  EXPECT_EQ(info.Version, QStringLiteral("3.0.10.0"));
  EXPECT_EQ(info.Description, QStringLiteral("Reads the new bank format = faster"));
  // The digest keeps the letter case it came in, so a comparison has to allow for both.
  EXPECT_EQ(info.Sha256, QStringLiteral("ABCDEF"));
  // The text has no line end, and names that don't occur leave their fields empty. An empty
  // version then counts as not newer, and an empty digest as not verified.
  const TUpdateInfo empty = ParseUpdateInfo("description=only this");
  EXPECT_TRUE(empty.Version.isEmpty());
  EXPECT_TRUE(empty.Sha256.isEmpty());
}

TEST(UpdateProgress, PositionFromReceivedAndLength) {
  // Positions run from 0 to 100, and exact halves go to the even neighbour. The last row uses
  // counts beyond 32 bits, where 3 to 4 must still come out as 75.
  const struct {
    qint64 received, total;
    int position;
  } kCases[] = {
      {0, 200, 0},       {1, 200, 0},    // 0.5 rounds to the even 0
      {3, 200, 2},                       // 1.5 to 2
      {5, 200, 2},                       // 2.5 to 2
      {1, 3, 33},        {2, 3, 67},     {50, 100, 50}, {100, 100, 100},
      {5000, -1, 100},                   // no content length: full at once
      {10, 0, 100},      {150, 100, 100},  // more arrived than announced
      {qint64(3) << 40, qint64(4) << 40, 75},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.received) + "/" + std::to_string(c.total));
    EXPECT_EQ(DownloadPosition(c.received, c.total), c.position);
  }
}

TEST(UpdateBackupName, BeforeTheExtension) {
  EXPECT_EQ(TSelfUpdater::BackupName(QStringLiteral("/opt/q/Quillon.exe")),
            QStringLiteral("/opt/q/Quillon_previous.exe"));
  // The dot in the folder name is no extension, so the suffix goes to the very end. The same holds
  // for a dot that begins the file name, as in the next case.
  EXPECT_EQ(TSelfUpdater::BackupName(QStringLiteral("/opt/q.d/quillon")), QStringLiteral("/opt/q.d/quillon_previous"));
  EXPECT_EQ(TSelfUpdater::BackupName(QStringLiteral("/opt/.quillon")), QStringLiteral("/opt/.quillon_previous"));
}

// Stands for the installed program. Its bytes are compared later to see whether it was replaced or
// backed up, and it writes no marker, so starting it would not look like a start of the new one.
const QByteArray kOldProgram = "#!/bin/sh\n# the installed version\nexit 0\n";

// What one run of DoUpdate left behind, copied out because the updater itself lives only as long
// as the helper that made it.
struct TCheck {
  quint16 Result = 0xFFFF;
  bool Offered = false;
  // Filled in by the offer callback, so it means something only when Offered is set.
  TUpdateOffer Offer;
  QList<int> Progress;
  QString Error;
  // The path may name a file that has been deleted since; the tests use it to check just that.
  QString Archive;
  bool Terminated = false;
};

// Sets up an installed program, a server with the test certificate and a temporary folder for
// downloads. The helpers publish an update and run one check against it with the answers of a user
// filled in.
class SelfUpdaterTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    // A skipped or failed SetUp is still followed by TearDown, which therefore has to cope with
    // the optional members being empty.
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl is needed to make the test certificate";
    ASSERT_TRUE(FTemp.isValid());
    ASSERT_TRUE(FServer.Start());
    // As long as this object exists the client accepts the certificate of the test server. One
    // test removes it for a while to see the refusal.
    FTrust.emplace(TTestCertificate::Get().Certificate);
    TSelfUpdater::RetryDelayMs = 1;
    TSelfUpdater::StartDelayMs = 1;
    FInstalled = FTemp.filePath(QStringLiteral("install/quillon"));
    ASSERT_TRUE(WriteBytes(FInstalled, kOldProgram));
    QFile(FInstalled).setPermissions(QFile(FInstalled).permissions() | QFileDevice::ExeOwner);
    FMarker = FTemp.filePath(QStringLiteral("started.txt"));
    // Downloads go below a temporary folder of the test's own.
    FTempEnv.emplace("TMPDIR", FTemp.filePath(QStringLiteral("tmp")));
    // The variable merely names the folder, so it has to be made before a download can use it.
    QDir().mkpath(FTemp.filePath(QStringLiteral("tmp")));
  }
  // The delays return to 1000 and 500 for the tests that follow in the same process. Certificate
  // and environment are reset here, not left to the destructors, so that both are back before the
  // base class cleans up.
  void TearDown() override {
    TSelfUpdater::RetryDelayMs = 1000;
    TSelfUpdater::StartDelayMs = 500;
    FTrust.reset();
    FTempEnv.reset();
    QuillonTest::TearDown();
  }

  QByteArray StandIn() const { return StandInProgram(FMarker); }
  // Puts the info file and the archive on the server. Without a digest line given the matching one
  // is used, while an empty string leaves the line out. The archive argument changes how the
  // archive is sent, such as stalling or without a length.
  QByteArray Publish(const QByteArray& version, const char* sha256Line = nullptr,
                     THttpsTestServer::TResponse archive = {}) {
    return PublishUpdate(FServer, version, StandIn(), sha256Line, archive);
  }

  // One check as the offer window runs it: "Update Now" at once unless the
  // offer cannot install, the cancel answer from cancel.
  TCheck Check(const QString& version = QStringLiteral("3.0.9.0"), const QString& base = QString(),
               std::function<bool()> cancel = {}) {
    TCheck check;
    // Another base lets a test send the check to an address that must fail, while the rest of the
    // run stays the same.
    const QString server = base.isEmpty() ? FServer.BaseUrl() : base;
    TSelfUpdater updater;
    updater.FProgramFile = FProgramFile.isEmpty() ? FInstalled : FProgramFile;
    // Recorded only, so that the test process goes on where the real program would end.
    updater.FTerminateProc = [&check] { check.Terminated = true; };
    updater.FOfferProc = [&](const TUpdateOffer& offer, const TUpdateProceedProc& proceed) {
      check.Offered = true;
      check.Offer = offer;
      // Without the right to install, the download must not be begun at all, so proceed is not
      // called and the answer is that of a user who declines.
      if (!offer.CanInstall) return TUpdateOfferResult::Cancel;
      // The callbacks refer to local variables. That works because proceed runs the download to
      // its end before it returns.
      bool failed = false;
      const TUpdateCancelProc cancelProc = cancel ? cancel : TUpdateCancelProc([] { return false; });
      const bool started =
          proceed([this](int position) { FProgress << position; }, cancelProc, [&failed] { failed = true; });
      EXPECT_TRUE(failed) << "the failure callback comes last in every case";
      // This answer decides the result of the check: Ok leads to Started, Abort to Failed.
      return started ? TUpdateOfferResult::Ok : TUpdateOfferResult::Abort;
    };
    // Both addresses get the version as a query, which is why the requests have to be compared by
    // their beginning when looking for the archive.
    const QString query = QStringLiteral("?version=") + version;
    check.Result = updater.DoUpdate(version, server + QStringLiteral("/quillon.inf") + query,
                                    server + QStringLiteral("/quillon.zip") + query,
                                    {QStringLiteral("setup"), updater.FProgramFile}, QStringLiteral("Quillon.zip"),
                                    QStringLiteral("https://www.ledgerly.example/quillon/download"));
    check.Error = updater.ErrorText();
    check.Archive = updater.ArchiveFileName();
    // Takes the positions and leaves the list empty, so that a second check in the same test
    // begins afresh. The cancel callback of a test can look at the list while the download runs.
    check.Progress = std::exchange(FProgress, {});
    return check;
  }

  bool ArchiveRequested() const {
    for (const QString& r : FServer.Targets())
      if (r.startsWith(QStringLiteral("/quillon.zip"))) return true;
    return false;
  }

  // Declared first and so destroyed last: the folder is deleted after the server and the other
  // members are gone.
  QTemporaryDir FTemp;
  THttpsTestServer FServer{TTestCertificate::Get()};
  // Optional so that a test can drop it and put it back in the middle of its cases.
  std::optional<TTrustTestCertificate> FTrust;
  std::optional<TScopedEnv> FTempEnv;
  QString FInstalled;
  // Empty means that the check uses the installed program of the fixture. A test sets it to try a
  // place that can't be written.
  QString FProgramFile;
  QString FMarker;
  QList<int> FProgress;  // of the running check
};

// The user answers "Later" here, so this test sets up its own updater instead of using the helper,
// which would go on to download.
TEST_F(SelfUpdaterTest, OfferedOnlyForANewerServerVersion) {
  const struct {
    const char* info;
    const char* local;
    quint16 result;
    const char* offered;  // null: no offer
  } kCases[] = {
      {"version=3.0.9.1\r\n", "3.0.9.0", UpdateResult::NotUpdated, "3.0.9.1"},
      {"version=3.0.10.0\r\n", "3.0.9.0", UpdateResult::NotUpdated, "3.0.10.0"},
      {"Version=3.0.9.1\r\ndescription=x\r\n", "3.0.9.0", UpdateResult::NotUpdated, "3.0.9.1"},
      {"version=3.0.9.0\r\n", "3.0.9.0", UpdateResult::UpToDate, nullptr},
      {"version=3.0.9.0\r\n", "3.0.9.0-partner42", UpdateResult::UpToDate, nullptr},
      {"version=3.0.8.99\r\n", "3.0.9.0", UpdateResult::UpToDate, nullptr},
      {"description=no version line\r\n", "3.0.9.0", UpdateResult::UpToDate, nullptr},
      {"", "3.0.9.0", UpdateResult::UpToDate, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.info) + " against " + c.local);
    // Served anew for each case. The empty text is an info file that arrives but says nothing,
    // which counts as up to date and not as an error.
    FServer.Serve(QStringLiteral("/quillon.inf"), {200, c.info});
    TCheck check;
    TSelfUpdater updater;
    updater.FProgramFile = FInstalled;
    updater.FOfferProc = [&check](const TUpdateOffer& offer, const TUpdateProceedProc&) {
      check.Offered = true;
      check.Offer = offer;
      return TUpdateOfferResult::Cancel;  // "Later"
    };
    const QString local = QString::fromLatin1(c.local);
    check.Result = updater.DoUpdate(local, FServer.BaseUrl() + QStringLiteral("/quillon.inf?version=") + local,
                                    FServer.BaseUrl() + QStringLiteral("/quillon.zip"), {},
                                    QStringLiteral("Quillon.zip"),
                                    QStringLiteral("https://www.ledgerly.example/quillon/download"));
    EXPECT_EQ(check.Result, c.result);
    // Declining also gives NotUpdated, as a failed check does. The empty error text is what tells
    // them apart.
    EXPECT_TRUE(updater.ErrorText().isEmpty()) << updater.ErrorText().toStdString();
    EXPECT_EQ(check.Offered, c.offered != nullptr);
    if (c.offered) {
      EXPECT_EQ(check.Offer.Version, QString::fromLatin1(c.offered));
      EXPECT_TRUE(check.Offer.CanInstall);
      EXPECT_EQ(check.Offer.ProductURL, QStringLiteral("https://www.ledgerly.example/quillon/download"));
    }
    // The server is told the full local version, including the origin tag that the comparison
    // leaves out.
    EXPECT_EQ(FServer.Targets().last(), QStringLiteral("/quillon.inf?version=") + local);
  }
  EXPECT_FALSE(ArchiveRequested()) << "nothing is downloaded before the user says so";
}

TEST_F(SelfUpdaterTest, VerifiedUpdateStartsAndInstallsWithBackup) {
  const QByteArray zip = Publish("3.0.10.0");
  const TCheck check = Check();
  ASSERT_EQ(check.Result, UpdateResult::Started) << check.Error.toStdString();
  EXPECT_TRUE(check.Error.isEmpty());
  EXPECT_TRUE(check.Terminated) << "the old instance is asked to end";
  ASSERT_FALSE(check.Progress.isEmpty());
  EXPECT_EQ(check.Progress.last(), 100);
  // How many positions are reported depends on how the data arrives, so the test asks for rising
  // values that end at 100 and not for an exact list.
  EXPECT_TRUE(std::is_sorted(check.Progress.begin(), check.Progress.end()));

  // The new program was started, without a shell, as "setup <installed>".
  const QStringList first = WaitForLines(FMarker, 3);
  // Three lines: the path of the started program and its two arguments. The wait is needed because
  // the program runs on its own after the check has returned.
  ASSERT_EQ(first.size(), 3);
  const QString downloaded = first.at(0);
  EXPECT_EQ(first.at(1), QStringLiteral("setup"));
  EXPECT_EQ(first.at(2), FInstalled);
  EXPECT_EQ(QFileInfo(downloaded).fileName(), QStringLiteral("Quillon"));
  EXPECT_EQ(QFileInfo(downloaded).absolutePath(), QFileInfo(check.Archive).absolutePath());
  // Downloaded into a folder nobody else can enter or write to.
  EXPECT_EQ(QFileInfo(QFileInfo(downloaded).absolutePath()).permissions() &
                (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ExeOther),
            QFileDevice::Permissions());
  EXPECT_EQ(ReadBytes(FInstalled), kOldProgram) << "the old program is untouched until the new one installs itself";

  // The new program's "setup" run.
  ASSERT_TRUE(RunSetup(downloaded, FInstalled));
  EXPECT_EQ(ReadBytes(FInstalled), StandIn());
  EXPECT_TRUE(QFileInfo(FInstalled).isExecutable());
  EXPECT_EQ(ReadBytes(TSelfUpdater::BackupName(FInstalled)), kOldProgram);
  // The marker is added to, so the three lines of the first start are still there. The fourth is
  // the path of the installed copy, and a fifth would mean that it got an argument.
  const QStringList second = WaitForLines(FMarker, 4);
  ASSERT_EQ(second.size(), 4);
  EXPECT_EQ(second.at(3), FInstalled) << "the installed copy starts, without arguments";
  // Nothing but the program and its backup beside it: no leftover halves.
  EXPECT_EQ(QDir(QFileInfo(FInstalled).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(SelfUpdaterTest, UnverifiedArchiveIsRefusedWithNothingStarted) {
  // A wrong digest can be found only once the archive has been downloaded. A missing or malformed
  // one is known from the info file, so there the download never begins.
  const struct {
    const char* name;
    const char* sha256Line;
    bool downloads;
  } kCases[] = {
      {"wrong digest", "sha256=" "0000000000000000000000000000000000000000000000000000000000000000\r\n", true},
      {"no digest line", "", false},
      {"empty digest", "sha256=\r\n", false},
      {"digest not hexadecimal", "sha256=zz\r\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The list of requests grows over all the cases, so each one counts from where it began: 2 for
    // info and archive, 1 for the info alone.
    const qsizetype requestsBefore = FServer.Requests().size();
    Publish("3.0.10.0", c.sha256Line);
    const TCheck check = Check();
    EXPECT_EQ(check.Result, UpdateResult::Failed);
    EXPECT_EQ(check.Error, UpdateNotVerifiedText());
    EXPECT_FALSE(check.Terminated);
    EXPECT_EQ(FServer.Requests().size() - requestsBefore, c.downloads ? 2 : 1);
    if (c.downloads) {
      // Neither the archive nor anything taken out of it is left.
      EXPECT_FALSE(QFileInfo::exists(QFileInfo(check.Archive).absolutePath()));
    }
    EXPECT_EQ(ReadBytes(FInstalled), kOldProgram);
  }
  EXPECT_TRUE(QDir(FTemp.filePath(QStringLiteral("tmp"))).isEmpty());
  // A program started by mistake would need a moment to write its marker. Without the pause the
  // check could pass before it had done so.
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(FMarker)) << "nothing was started";
}

TEST_F(SelfUpdaterTest, FailedChecksSayWhy) {
  // A newer version is published, so that a missing offer comes from the failed connection and not
  // from having nothing to offer.
  Publish("3.0.10.0");
  const struct {
    const char* name;
    QString base;
    bool trusted;
    const char* reason;  // found in the error text, letter case ignored
  } kCases[] = {
      {"untrusted certificate", FServer.BaseUrl(), false, "certificate"},
      {"server unreachable", QStringLiteral("https://127.0.0.1:%1").arg(ClosedLocalPort()), true, "refused"},
      {"plain http", QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()), true, "https"},
      {"no address at all", QStringLiteral("https://"), true, "https"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removed for this one case and put back right after the check, before any expectation, so
    // that the cases after it can connect.
    if (!c.trusted) FTrust.reset();
    const TCheck check = Check(QStringLiteral("3.0.9.0"), c.base);
    if (!c.trusted) FTrust.emplace(TTestCertificate::Get().Certificate);
    // The result is the same as for a declined offer. Only the error text shows that the check did
    // not get through, hence the look for its reason.
    EXPECT_EQ(check.Result, UpdateResult::NotUpdated);
    EXPECT_FALSE(check.Offered);
    EXPECT_TRUE(check.Error.contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive)) << check.Error.toStdString();
  }
  EXPECT_FALSE(ArchiveRequested());
}

TEST_F(SelfUpdaterTest, ArchiveFromAnInsecureAddressIsRefused) {
  Publish("3.0.10.0");
  TSelfUpdater updater;
  updater.FProgramFile = FInstalled;
  // All three callbacks are empty, so the refusal must not depend on them being set.
  updater.FOfferProc = [](const TUpdateOffer&, const TUpdateProceedProc& proceed) {
    return proceed({}, {}, {}) ? TUpdateOfferResult::Ok : TUpdateOfferResult::Abort;
  };
  // The info file comes over https and is accepted, while the archive address is plain http. An
  // https source for the first doesn't carry over to the second.
  const quint16 result = updater.DoUpdate(
      QStringLiteral("3.0.9.0"), FServer.BaseUrl() + QStringLiteral("/quillon.inf"),
      QStringLiteral("http://127.0.0.1:%1/quillon.zip").arg(FServer.serverPort()), {}, QStringLiteral("Quillon.zip"),
      QString());
  // Failed and not NotUpdated, because the refusal comes after the user has agreed to the update.
  EXPECT_EQ(result, UpdateResult::Failed);
  EXPECT_TRUE(updater.ErrorText().contains(QStringLiteral("https"))) << updater.ErrorText().toStdString();
  EXPECT_FALSE(ArchiveRequested());
}

TEST_F(SelfUpdaterTest, CancelDuringDownloadDeletesThePartialArchive) {
  THttpsTestServer::TResponse stalled;
  stalled.StallAfter = 40;  // then nothing more: only a cancel ends it
  Publish("3.0.10.0", nullptr, stalled);
  bool archiveSeen = false;
  const TCheck check = Check(QStringLiteral("3.0.9.0"), QString(), [&] {
    // Cancelling at once could end the download before a file exists. Waiting for the first
    // position makes sure that there is a partial archive to delete.
    if (FProgress.isEmpty()) return false;
    // The partial archive is there while the download runs.
    archiveSeen = !QDir(FTemp.filePath(QStringLiteral("tmp"))).isEmpty();
    return true;  // "Later", once the first bytes have come
  });
  EXPECT_EQ(check.Result, UpdateResult::Failed);
  EXPECT_FALSE(check.Progress.isEmpty());
  EXPECT_TRUE(archiveSeen);
  EXPECT_TRUE(check.Error.contains(QStringLiteral("cancelled"))) << check.Error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(check.Archive));
  EXPECT_TRUE(QDir(FTemp.filePath(QStringLiteral("tmp"))).isEmpty());
  // This state is static and outlives the updater, so a cancelled download has to clear it or
  // later checks would see one still running.
  EXPECT_FALSE(TSelfUpdater::DownloadContinues());
  EXPECT_EQ(ReadBytes(FInstalled), kOldProgram);
}

TEST_F(SelfUpdaterTest, NoContentLengthReportsFullAtOnce) {
  THttpsTestServer::TResponse unsized;
  unsized.SendContentLength = false;
  Publish("3.0.10.0", nullptr, unsized);
  const TCheck check = Check();
  EXPECT_EQ(check.Result, UpdateResult::Started) << check.Error.toStdString();
  ASSERT_FALSE(check.Progress.isEmpty());
  // With no length there is no share to work out, so the very first report already shows the full
  // position.
  EXPECT_EQ(check.Progress.first(), 100);
  // Waiting for the lines also lets the started program finish its writing before the temporary
  // folder is deleted.
  EXPECT_EQ(WaitForLines(FMarker, 3).size(), 3);
}

TEST_F(SelfUpdaterTest, FolderTheUserCannotWriteOffersTheDownloadPage) {
  Publish("3.0.10.0");
  // A folder not even root can add a file to, as a system package's would be
  // for its user.
  FProgramFile = QStringLiteral("/proc/version");
  // The rest of the test makes sense only if this place really can't be written, so it stops here
  // otherwise.
  ASSERT_FALSE(TSelfUpdater::CanReplaceFile(FProgramFile));
  const TCheck check = Check();
  // The user still hears of the new version, but CanInstall is false and no archive is fetched.
  EXPECT_TRUE(check.Offered);
  EXPECT_FALSE(check.Offer.CanInstall);
  EXPECT_EQ(check.Result, UpdateResult::NotUpdated);
  EXPECT_FALSE(ArchiveRequested());
  EXPECT_TRUE(TSelfUpdater::CanReplaceFile(FInstalled));
  // An unknown program file counts as one that can't be replaced.
  EXPECT_FALSE(TSelfUpdater::CanReplaceFile(QString()));
}

TEST(SetupCommandLine, ExactlySetupAndATarget) {
  const struct {
    QStringList arguments;
    bool setup;
  } kCases[] = {
      {{QStringLiteral("setup"), QStringLiteral("/opt/q/quillon")}, true},
      {{QStringLiteral("Setup"), QStringLiteral("/opt/q/quillon")}, false},  // letter case counts
      {{QStringLiteral("setup")}, false},
      {{QStringLiteral("setup"), QStringLiteral("a.ofx"), QStringLiteral("b.ofx")}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // The program name goes in front, as it does in a real argument list, so that "setup" is the
    // first argument after it.
    const TCommandLine cmd = ParseCommandLine(QStringList{QStringLiteral("quillon")} + c.arguments);
    EXPECT_EQ(cmd.SetupRequested, c.setup);
    EXPECT_FALSE(cmd.SetupFailed);
    if (c.setup) {
      EXPECT_EQ(cmd.SetupTarget, c.arguments.at(1));
      EXPECT_TRUE(cmd.Arguments.isEmpty()) << "neither argument is a file to load";
      // The mode stays that of an ordinary start, since a setup run that fails goes on as one.
      EXPECT_EQ(cmd.Mode, TCommandLine::TMode::Window);
    } else {
      // In any other form the word is an argument like the rest and must not be swallowed, as it
      // could be the name of a file.
      EXPECT_EQ(cmd.Arguments, c.arguments);
    }
  }
}

// Tests the second half of an update alone, without a server: a downloaded script is copied over a
// target and started from there.
class SetupRunTest : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    ASSERT_TRUE(FTemp.isValid());
    TSelfUpdater::RetryDelayMs = 1;
    TSelfUpdater::StartDelayMs = 1;
    FSource = FTemp.filePath(QStringLiteral("download/Quillon"));
    FMarker = FTemp.filePath(QStringLiteral("started.txt"));
    // The script adds the path it was started under to the marker, which shows whether the copy or
    // the download ran. The quotes keep a path with spaces in one piece.
    ASSERT_TRUE(WriteBytes(FSource, "#!/bin/sh\necho \"$0\" >> '" + FMarker.toUtf8() + "'\n"));
    QFile(FSource).setPermissions(QFile(FSource).permissions() | QFileDevice::ExeOwner);
  }
  void TearDown() override {
    TSelfUpdater::RetryDelayMs = 1000;
    TSelfUpdater::StartDelayMs = 500;
    QuillonTest::TearDown();
  }
  QTemporaryDir FTemp;
  QString FSource;
  QString FMarker;
};

TEST_F(SetupRunTest, MissingInstalledFileIsStillCopiedAndStarted) {
  const QString dest = FTemp.filePath(QStringLiteral("install/quillon"));
  QDir().mkpath(QFileInfo(dest).absolutePath());
  ASSERT_TRUE(RunSetup(FSource, dest));
  EXPECT_EQ(ReadBytes(dest), ReadBytes(FSource));
  // There was nothing to keep, so no backup may appear, and its absence must not stop the
  // installation.
  EXPECT_FALSE(QFileInfo::exists(TSelfUpdater::BackupName(dest)));
  // The one line is the path of the target, so the installed copy was started and not the
  // download.
  EXPECT_EQ(WaitForLines(FMarker, 1), QStringList{dest});
}

TEST_F(SetupRunTest, CopyIsRetriedWhileTheTargetIsNotReady) {
  // The installed program's folder appears only after the first attempt,
  // as a file does once the old instance lets go of it.
  TSelfUpdater::RetryDelayMs = 300;
  const QString dest = FTemp.filePath(QStringLiteral("late/quillon"));
  // With 300 ms between attempts, those at about 0 and 300 ms find no folder and fail. It appears
  // at 450 ms, so the attempt near 600 ms can succeed.
  std::thread late([&] {
    QThread::msleep(450);
    QDir().mkpath(QFileInfo(dest).absolutePath());
  });
  const bool copied = TSelfUpdater::CopyMe(FSource, dest);
  // Joined before any expectation, because a thread object destroyed while still running would end
  // the whole test process.
  late.join();
  EXPECT_TRUE(copied);
  EXPECT_EQ(ReadBytes(dest), ReadBytes(FSource));
}

TEST_F(SetupRunTest, FailureLeavesEverythingAsItWas) {
  const struct {
    const char* name;
    QString dest;
  } kCases[] = {
      {"no such folder", FTemp.filePath(QStringLiteral("missing/quillon"))},
      {"folder nobody may write", QStringLiteral("/proc/quillon")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The copy alone and the whole setup are both tried, since the second must report the failure
    // of the first and must not start anything.
    EXPECT_FALSE(TSelfUpdater::CopyMe(FSource, c.dest));
    EXPECT_FALSE(RunSetup(FSource, c.dest));
    EXPECT_FALSE(QFileInfo::exists(c.dest));
  }
  // A copy that cannot be read replaces nothing.
  const QString dest = FTemp.filePath(QStringLiteral("install/quillon"));
  ASSERT_TRUE(WriteBytes(dest, kOldProgram));
  // Here the target is fine and the source is missing. The old program has to stay in place under
  // its own name, not moved away to the backup.
  EXPECT_FALSE(TSelfUpdater::CopyMe(FTemp.filePath(QStringLiteral("download/gone")), dest));
  EXPECT_EQ(ReadBytes(dest), kOldProgram);
  EXPECT_FALSE(TSelfUpdater::StartMe(FTemp.filePath(QStringLiteral("install/absent"))));
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(FMarker)) << "nothing was started";
}

// The program itself run as "setup TARGET", without a display: installing
// ends the run; a failed install goes on as an ordinary start, which here
// stops at the missing display.
TEST_F(SetupRunTest, TheProgramsSetupRun) {
  // The path of the built program is compiled into the test.
  const QString program = QStringLiteral(QUILLON_BINARY);
  // Runs the program to its end and returns the exit code, with its error output in *error.
  // Settings and home lie in the temporary folder, so the run doesn't touch those of the user.
  const auto run = [this, &program](const QString& target, QString* error) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FTemp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), FTemp.path());
    // The platform variable goes too, because a value such as offscreen would let the window open
    // without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("setup"), target});
    // Waits at most two minutes, so a program that hangs fails the test instead of blocking it.
    EXPECT_TRUE(p.waitForFinished(120000));
    *error = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  };

  const QString installed = FTemp.filePath(QStringLiteral("install/quillon"));
  ASSERT_TRUE(WriteBytes(installed, kOldProgram));
  QString error;
  EXPECT_EQ(run(installed, &error), 0) << error.toStdString();
  // The program copies itself, so the target must now equal the very file that was run.
  EXPECT_EQ(ReadBytes(installed), ReadBytes(program));
  EXPECT_TRUE(QFileInfo(installed).isExecutable());
  EXPECT_EQ(ReadBytes(TSelfUpdater::BackupName(installed)), kOldProgram);

  const QString unreachable = FTemp.filePath(QStringLiteral("missing/quillon"));
  // The exit code 2 comes from the missing display and not from the failed copy: it shows that the
  // program went on to an ordinary start.
  EXPECT_EQ(run(unreachable, &error), 2);
  EXPECT_TRUE(error.contains(QStringLiteral("The window needs a display"))) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(unreachable));
}

}  // namespace
