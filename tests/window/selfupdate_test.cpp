/*
 * Exercises the self-update window, first on a bare TfmSelfUpdate and then through RunUpdateCheck
 * or the Help menu against a local HTTPS server. A check blocks until it ends, so a TOfferDriver
 * created beforehand clicks in the offer window from a timer while the check waits. The outcome is
 * then read from its traces: FMessages, FOpened, the bytes of the installed file, the temporary
 * folder, and a marker file to which the published program writes when started. The fixtures build
 * on each other, and each SetUp runs its base first. The delays in TSelfUpdater are static, so
 * TearDown has to put them back for later tests.
 */
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "HttpsTestServer.h"
#include "MainWindow.h"
#include "identity/MyApp.h"
#include "SelfUpdateForm.h"
#include "update/SelfUpdater.h"
#include "TempEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "UpdateCheck.h"
#include "support/Settings.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

// Finds a child by object name and type. A missing control is reported by name but still returned
// as null, because a fatal assertion cannot be used in a function that returns a value; callers
// that dereference the result directly would then crash.
template <class T>
T* Control(QWidget* form, const char* name) {
  T* control = form->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// Acts on the offer window once it is up. The window opens only after the
// information file has arrived, inside the check's own waiting, so the
// driver looks for it repeatedly.
class TOfferDriver {
 public:
  // Polling starts at construction, so the driver must exist before the blocking call it serves
  // and outlive it. Destroying it destroys the timer, which ends the polling even if no window
  // came.
  explicit TOfferDriver(std::function<void(TfmSelfUpdate*)> act) : FAct(std::move(act)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TfmSelfUpdate*>(w);
        // A form that exists but is not shown yet is passed over and looked at again on the next
        // tick.
        if (form && form->isVisible()) {
          // Stopped before acting, because FAct may run an event loop of its own and a further
          // tick would act on the same form twice.
          FTimer.stop();
          FShown = true;
          FAct(form);
          return;
        }
      }
    });
    FTimer.start(10);
  }
  bool Shown() const { return FShown; }

 private:
  std::function<void(TfmSelfUpdate*)> FAct;
  QTimer FTimer;
  bool FShown = false;
};

// The assertion leaves this function but not the calling test, which goes on and fails at its
// later checks. A null button is caught before its state is asked.
void Click(TfmSelfUpdate* form, const char* button) {
  QPushButton* b = Control<QPushButton>(form, button);
  ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << button;
  QTest::mouseClick(b, Qt::LeftButton);
}

class SelfUpdateWindowTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    // Requests to open a page are recorded here instead, so a test can compare the exact
    // addresses.
    SetDocumentOpener([this](const QString& target) { FOpened << target; });
  }

  QStringList FOpened;
};

TEST_F(SelfUpdateWindowTest, OfferShowsTheVersionAndSpeaksTheUsersLanguage) {
  TfmSelfUpdate form;
  // The update callback is left empty, which is fine here because btUpdate is not clicked. The
  // final true makes the form offer btUpdate rather than btDownloadPage.
  form.SetOffer(QStringLiteral("3.0.10.0"), QStringLiteral("Reads the new card statements"), {},
                QStringLiteral("https://www.ledgerly.example/quillon/download"),
                QStringLiteral("https://www.ledgerly.example/quillon/download"), true);
  // A child counts as visible only once its window is shown; without this, the checks for hidden
  // controls would pass for the wrong reason.
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Auto Update"));
  EXPECT_EQ(Control<QLabel>(&form, "laVersion")->text(), QStringLiteral("New version 3.0.10.0 is available!"));
  EXPECT_EQ(Control<QPlainTextEdit>(&form, "meDescription")->toPlainText(),
            QStringLiteral("Reads the new card statements"));
  EXPECT_TRUE(Control<QPlainTextEdit>(&form, "meDescription")->isReadOnly());
  EXPECT_TRUE(Control<QLabel>(&form, "www")->text().contains(QStringLiteral("quillon/download")));
  EXPECT_TRUE(Control<QPushButton>(&form, "btUpdate")->isVisible());
  EXPECT_TRUE(Control<QPushButton>(&form, "btUpdate")->isDefault());
  EXPECT_FALSE(Control<QPushButton>(&form, "btDownloadPage")->isVisible());
  EXPECT_FALSE(Control<QProgressBar>(&form, "ProgressBar1")->isVisible()) << "hidden until the first report";

  form.ProgressStatus(40);
  EXPECT_TRUE(Control<QProgressBar>(&form, "ProgressBar1")->isVisible());
  EXPECT_EQ(Control<QProgressBar>(&form, "ProgressBar1")->value(), 40);

  // The language changes while the form is open, so the form must renew its texts in place and
  // keep the version number it was given.
  Translator().SetLanguage(QStringLiteral("de"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Automatische Aktualisierung"));
  EXPECT_EQ(Control<QLabel>(&form, "laVersion")->text(), QStringLiteral("Neue Version 3.0.10.0 ist verfügbar!"));
  EXPECT_EQ(Control<QPushButton>(&form, "btUpdate")->text(), QStringLiteral("Jetzt aktualisieren"));
  EXPECT_EQ(Control<QPushButton>(&form, "btUpdate")->accessibleName(), QStringLiteral("Jetzt aktualisieren"));
  EXPECT_EQ(Control<QPlainTextEdit>(&form, "meDescription")->accessibleName(),
            QStringLiteral("Weitere Einzelheiten:"));
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QProgressBar*>(w)) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
  }
}

TEST_F(SelfUpdateWindowTest, InstallationTheUserCannotChangeIsSentToTheDownloadPage) {
  TfmSelfUpdate form;
  // Set if the form runs the update callback, which must not happen when the last argument of
  // SetOffer is false.
  bool proceeded = false;
  form.SetOffer(QStringLiteral("3.0.10.0"), QString(),
                [&proceeded](TUpdateProgressProc, TUpdateCancelProc, TUpdateFailureProc) {
                  proceeded = true;
                  return true;
                },
                QStringLiteral("https://www.ledgerly.example/quillon/download"),
                QStringLiteral("https://www.ledgerly.example/quillon/download"), false);
  form.show();
  EXPECT_FALSE(Control<QPushButton>(&form, "btUpdate")->isVisible());
  EXPECT_TRUE(Control<QLabel>(&form, "laNotice")->isVisible());
  Click(&form, "btDownloadPage");
  EXPECT_EQ(FOpened, QStringList{QStringLiteral("https://www.ledgerly.example/quillon/download")});
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(proceeded);
}

// The whole check as the Help menu runs it, against a local download server.
class UpdateCheckTest : public SelfUpdateWindowTest {
 protected:
  void SetUp() override {
    SelfUpdateWindowTest::SetUp();
    // TearDown still runs after a skip, so what it resets may be empty at that point; resetting an
    // empty optional does nothing.
    if (!TTestCertificate::Get().IsValid()) GTEST_SKIP() << "openssl is needed to make the test certificate";
    ASSERT_TRUE(FServer.Start());
    FTrust.emplace(TTestCertificate::Get().Certificate);
    // Short delays keep retries and the start of the new program from slowing the tests.
    TSelfUpdater::RetryDelayMs = 1;
    TSelfUpdater::StartDelayMs = 1;
    // A copy of the program the user may write to, standing where the
    // running program would.
    SetProgramFolder(FHome.filePath(QStringLiteral("install")));
    FInstalled = InstalledProgramFile();
    ASSERT_TRUE(WriteBytes(FInstalled, kOldProgram));
    // Adds the execute bit to the permissions the file already has, since writing the bytes does
    // not make it runnable.
    QFile(FInstalled).setPermissions(QFile(FInstalled).permissions() | QFileDevice::ExeOwner);
    FMarker = FHome.filePath(QStringLiteral("started.txt"));
    // Temporary files go to a folder of the test's own, so anything found there comes from this
    // check. DownloadsLeft relies on that.
    FTempEnv.emplace("TMPDIR", FHome.filePath(QStringLiteral("tmp")));
    QDir().mkpath(FHome.filePath(QStringLiteral("tmp")));
    MyApp().SetUpdateServer(FServer.BaseUrl());
  }
  void TearDown() override {
    TSelfUpdater::RetryDelayMs = 1000;
    TSelfUpdater::StartDelayMs = 500;
    FTrust.reset();
    FTempEnv.reset();
    SelfUpdateWindowTest::TearDown();
  }
  bool DownloadsLeft() const { return !QDir(FHome.filePath(QStringLiteral("tmp"))).isEmpty(); }

  static inline const QByteArray kOldProgram = "#!/bin/sh\n# the installed version\nexit 0\n";
  THttpsTestServer FServer{TTestCertificate::Get()};
  // Optional, so that the trust begins only after the certificate is known to be valid and ends in
  // TearDown, before the base fixture is taken down.
  std::optional<TTrustTestCertificate> FTrust;
  std::optional<TScopedEnv> FTempEnv;
  QString FInstalled;
  QString FMarker;
};

TEST_F(UpdateCheckTest, VerifiedUpdateReplacesTheUsersCopyAndStartsIt) {
  // Each run of this program appends its own path and then its arguments to FMarker, one per line.
  const QByteArray program = StandInProgram(FMarker);
  PublishUpdate(FServer, "3.0.10.0", program);
  TOfferDriver driver([](TfmSelfUpdate* form) { Click(form, "btUpdate"); });
  EXPECT_EQ(RunUpdateCheck(false), UpdateResult::Started);
  EXPECT_TRUE(driver.Shown());
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();

  // The downloaded program runs as "setup <installed>" ...
  const QStringList first = WaitForLines(FMarker, 3);
  ASSERT_EQ(first.size(), 3);
  EXPECT_EQ(first.mid(1), (QStringList{QStringLiteral("setup"), FInstalled}));
  // ... and, doing what the program's setup run does, installs itself and
  // starts the installed copy.
  ASSERT_TRUE(RunSetup(first.at(0), FInstalled));
  EXPECT_EQ(ReadBytes(FInstalled), program);
  // The replaced program is kept under the backup name, not lost.
  EXPECT_EQ(ReadBytes(TSelfUpdater::BackupName(FInstalled)), kOldProgram);
  const QStringList second = WaitForLines(FMarker, 4);
  // The marker grows across runs: three lines from the setup run plus one from the installed copy,
  // started without arguments, make four.
  ASSERT_EQ(second.size(), 4);
  EXPECT_EQ(second.at(3), FInstalled);
}

TEST_F(UpdateCheckTest, DigestMismatchIsRefusedAndTheProgramStaysAsItWas) {
  // The digest has the right form, 64 hex digits for 256 bits, so the refusal comes from the
  // comparison and not from a malformed value.
  PublishUpdate(FServer, "3.0.10.0", StandInProgram(FMarker),
                "sha256=1111111111111111111111111111111111111111111111111111111111111111\r\n");
  TOfferDriver driver([](TfmSelfUpdate* form) { Click(form, "btUpdate"); });
  EXPECT_EQ(RunUpdateCheck(false), UpdateResult::Failed);
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().startsWith(QStringLiteral("Updates are not available at this moment")));
  EXPECT_TRUE(FMessages.first().contains(UpdateNotVerifiedText())) << FMessages.first().toStdString();
  EXPECT_EQ(ReadBytes(FInstalled), kOldProgram);
  EXPECT_FALSE(QFileInfo::exists(TSelfUpdater::BackupName(FInstalled)));
  EXPECT_FALSE(DownloadsLeft());
  // A program started by mistake would need a moment to write the marker, so its absence means
  // something only after a wait.
  QTest::qWait(200);
  EXPECT_FALSE(QFileInfo::exists(FMarker)) << "nothing was started";
}

TEST_F(UpdateCheckTest, LaterDuringTheDownloadStopsItAndDeletesThePartialArchive) {
  THttpsTestServer::TResponse stalled;
  // The reply stops partway, so the download is still unfinished when the click on btLater comes.
  stalled.StallAfter = 40;
  PublishUpdate(FServer, "3.0.10.0", StandInProgram(FMarker), nullptr, stalled);
  bool partialSeen = false;
  // Declared outside the driver's callback because it must go on ticking after that callback has
  // returned.
  QTimer later;
  TOfferDriver driver([&](TfmSelfUpdate* form) {
    // Once the first bytes have come, the user changes their mind.
    QObject::connect(&later, &QTimer::timeout, form, [&, form] {
      // The bar appears with the first progress report; until then each tick returns and the next
      // one looks again.
      if (!Control<QProgressBar>(form, "ProgressBar1")->isVisible()) return;
      later.stop();
      // Read before the click, since cancelling deletes the partial file.
      partialSeen = DownloadsLeft();
      Click(form, "btLater");
    });
    // Started before the click, because the button's handler runs inside it and may wait there for
    // the download.
    later.start(10);
    Click(form, "btUpdate");
  });
  // Leaving during a download counts as Failed and gives a message, whereas Later on the untouched
  // offer gives NotUpdated and none.
  EXPECT_EQ(RunUpdateCheck(false), UpdateResult::Failed);
  EXPECT_TRUE(partialSeen);
  EXPECT_FALSE(DownloadsLeft());
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages.first().startsWith(QStringLiteral("Updates are not available at this moment")));
  EXPECT_EQ(ReadBytes(FInstalled), kOldProgram);
}

TEST_F(UpdateCheckTest, WhatTheUserIsTold) {
  const struct {
    const char* name;
    const char* serverVersion;  // null: the server cannot be reached
    bool quiet;
    const char* message;        // the start of the one message; null: none
    const char* reason;         // also in it
    quint16 result;
  } kCases[] = {
      {"up to date", "3.0.9.0", false, "The application is up to date", "", UpdateResult::UpToDate},
      {"up to date, quiet", "3.0.9.0", true, nullptr, nullptr, UpdateResult::UpToDate},
      {"unreachable", nullptr, false, "Could not check for updates.", "refused", UpdateResult::NotUpdated},
      {"unreachable, quiet", nullptr, true, nullptr, nullptr, UpdateResult::NotUpdated},
      {"offer left with Later", "3.0.10.0", false, nullptr, nullptr, UpdateResult::NotUpdated},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FMessages.clear();
    if (c.serverVersion) {
      PublishUpdate(FServer, c.serverVersion, StandInProgram(FMarker));
      // Set again for each reachable case, because the unreachable ones before the last case have
      // pointed the program at a closed port.
      MyApp().SetUpdateServer(FServer.BaseUrl());
    } else {
      MyApp().SetUpdateServer(QStringLiteral("https://127.0.0.1:%1").arg(ClosedLocalPort()));
    }
    // An offer appears only in the last case; in the others the driver finds no window and ends
    // with the iteration.
    TOfferDriver driver([](TfmSelfUpdate* form) { Click(form, "btLater"); });
    EXPECT_EQ(RunUpdateCheck(c.quiet), c.result);
    if (!c.message) {
      EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
      continue;
    }
    // A wrong count ends the whole test, not just this case, as first() needs an entry.
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages.first().startsWith(QString::fromLatin1(c.message))) << FMessages.first().toStdString();
    EXPECT_TRUE(FMessages.first().contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
        << FMessages.first().toStdString();
  }
}

TEST_F(UpdateCheckTest, HelpMenuAsksTheStoredServer) {
  // Only the store names the local server.
  InitStorages(QStringLiteral("Quillon"));
  AppStorage().WriteString(QStringLiteral("updateserver"), FServer.BaseUrl());
  // SetUp had set the server directly; this replaces it with what the store yields, so the
  // requests below prove that the stored address is used.
  MyApp().SetUpdateServer(DefaultUpdateServer());
  PublishUpdate(FServer, "3.0.9.0", StandInProgram(FMarker));
  auto w = Open();
  TfmMain& window = *w;
  window.show();
  QAction* check = window.findChild<QAction*>(QStringLiteral("mnCheckForUpdates"));
  ASSERT_NE(check, nullptr);

  EXPECT_TRUE(check->isEnabled());
  EXPECT_TRUE(check->isVisible());
  check->trigger();
  EXPECT_EQ(FMessages, QStringList{QStringLiteral("The application is up to date")});
  ASSERT_FALSE(FServer.Requests().isEmpty());
  EXPECT_TRUE(FServer.Targets().last().startsWith(QStringLiteral("/quillon.inf?version=")));

  // Once the new version runs, this window closes to let it take over.
  FMessages.clear();
  PublishUpdate(FServer, "3.0.10.0", StandInProgram(FMarker));
  // Created after the first check, which must end with a message and no offer.
  TOfferDriver driver([](TfmSelfUpdate* form) { Click(form, "btUpdate"); });
  check->trigger();
  EXPECT_TRUE(driver.Shown());
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'|').toStdString();
  EXPECT_FALSE(window.isVisible());
  // Three lines come from the setup start alone; the installation itself is not carried out here,
  // so no fourth line is awaited.
  EXPECT_EQ(WaitForLines(FMarker, 3).size(), 3);
}

}  // namespace
