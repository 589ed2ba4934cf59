#pragma once

#include <QDialog>
#include <memory>

#include "update/SelfUpdater.h"
#include "support/Translator.h"

namespace Ui {
class TfmSelfUpdate;
}

// The offer of a newer version. "Update Now" runs the download inside the
// click, with this window's progress, cancel and failure callbacks; "Later"
// closes it, or during the download asks the download to stop. When this
// installation cannot replace its own program, the window offers the
// download page instead of "Update Now".
class TfmSelfUpdate : public QDialog, public ITranslatable {
  Q_OBJECT

 public:
  // Closing codes beside Accepted (the new program was started) and
  // Rejected (the user left): the download or its start failed.
  static constexpr int mrAbort = 3;

  explicit TfmSelfUpdate(QWidget* parent = nullptr);
  ~TfmSelfUpdate() override;

  // Shows the offer modally and tells how it closed.
  static TUpdateOfferResult ShowUpdate(const QString& aVersion, const QString& Description,
                                       const TUpdateProceedProc& aProceedProc, const QString& ProductURLLabel,
                                       const QString& ProductURL, bool CanInstall, QWidget* parent = nullptr);
  void SetOffer(const QString& aVersion, const QString& Description, const TUpdateProceedProc& aProceedProc,
                const QString& ProductURLLabel, const QString& ProductURL, bool CanInstall);

  // The callbacks handed to the download.
  void ProgressStatus(int aPosition);
  bool CheckForCancel();
  void Failure();

  void Translate(quint16 iKey, const QString& value) override;
  QString GetTranslateSectionName() override;
  void PostTranslate() override;

 public slots:
  // Escape, the close button and "Later": during a download only a request
  // to stop it, which closes the window once the download has ended.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void btUpdateClick();
  void btDownloadPageClick();
  void ShowVersion();

  std::unique_ptr<Ui::TfmSelfUpdate> ui;
  QString FVersion;
  QString FVersionFormat;
  QString FProductURL;
  TUpdateProceedProc FProceedProc;
  bool FDownloading = false;
  bool FCancelRequested = false;
  bool FFailed = false;
};
