#include "UpdateCheck.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>

#include "identity/MyApp.h"
#include "BusyProgress.h"
#include "SelfUpdateForm.h"
#include "update/SelfUpdater.h"
#include "support/Utils.h"

QString InstalledProgramFile() {
  return ProgramFolder() + u'/' + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

quint16 RunUpdateCheck(bool quiet, QWidget* owner, const QString& checkingText) {
  // The window stays usable while the server answers, so the menu can be
  // chosen again meanwhile; one check at a time.
  static bool running = false;
  if (running) return UpdateResult::NotUpdated;
  running = true;
  const auto done = qScopeGuard([] { running = false; });

  // The window the check was asked from: once it has closed, nobody waits
  // for the answer, and no message may pop up after it.
  const QPointer<QWidget> asker = owner ? owner : QApplication::activeWindow();
  const bool hadAsker = !asker.isNull();
  const auto askerGone = [asker, hadAsker] { return hadAsker && (!asker || !asker->isVisible()); };

  // A check the user asked for shows that it runs once the server keeps
  // it waiting, and can be given up; a quick answer shows no flash of it.
  // Held weakly: it is a child of the asking window, which may go (and take
  // it along) while the server is waited for.
  QPointer<QProgressDialog> progress;
  const auto dropProgress = qScopeGuard([&progress] { delete progress.data(); });
  QTimer showProgress;
  if (!quiet) {
    // The Cancel in the words Qt's own translation gives it.
    progress = NewBusyProgress(asker, QStringLiteral("UpdateCheckProgress"),
                               checkingText.isEmpty() ? QStringLiteral("Checking for updates...") : checkingText,
                               QProgressDialog::tr("Cancel"));
    showProgress.setSingleShot(true);
    QObject::connect(&showProgress, &QTimer::timeout, progress.data(), [&progress] {
      if (progress) progress->show();
    });
    showProgress.start(400);
  }
  const auto endProgress = [&progress, &showProgress] {
    showProgress.stop();
    if (progress) progress->hide();
  };
  bool cancelled = false;

  TSelfUpdater updater;
  updater.FProgramFile = InstalledProgramFile();
  updater.FStopCheckProc = [&] {
    if (progress && progress->wasCanceled()) cancelled = true;
    return cancelled || askerGone();
  };
  updater.FOfferProc = [&endProgress](const TUpdateOffer& offer, const TUpdateProceedProc& proceed) {
    endProgress();
    return TfmSelfUpdate::ShowUpdate(offer.Version, offer.Description, proceed, offer.ProductURL, offer.ProductURL,
                                     offer.CanInstall, QApplication::activeWindow());
  };
  const TMyApp& app = MyApp();
  // The arguments travel as a list: no shell ever reads them.
  const quint16 result =
      updater.DoUpdate(app.Version, app.VersionURL, app.DownloadURL, {QStringLiteral("setup"), updater.FProgramFile},
                       app.SetupFileName, app.DownloadWebURL);
  endProgress();
  if (quiet || updater.Interrupted() || cancelled || askerGone()) return result;
  const QString reason = updater.ErrorText();
  const auto withReason = [&reason](const QString& text) {
    return reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason;
  };
  switch (result) {
    case UpdateResult::UpToDate:
      ShowMessageBox(QStringLiteral("The application is up to date"), MB_OK | MB_ICONINFORMATION);
      break;
    case UpdateResult::Failed:
      ShowMessageBox(withReason(QStringLiteral("Updates are not available at this moment")),
                     MB_OK | MB_ICONINFORMATION);
      break;
    case UpdateResult::NotUpdated:
      // The user closing the offer needs no answer; a check that never
      // reached the server does.
      if (!reason.isEmpty())
        ShowMessageBox(withReason(QStringLiteral("Could not check for updates.")), MB_OK | MB_ICONWARNING);
      break;
    default: break;
  }
  return result;
}
