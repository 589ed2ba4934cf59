#include "SelfUpdateForm.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

#include "support/Utils.h"
#include "ui_SelfUpdateForm.h"

namespace {

QString PlainLabel(QString text) { return text.remove(u'&'); }

}  // namespace

TfmSelfUpdate::TfmSelfUpdate(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfmSelfUpdate>()) {
  ui->setupUi(this);
  // The version comes from the server: whatever it holds is shown as the
  // characters it is, never as markup, a link or an image.
  ui->laVersion->setTextFormat(Qt::PlainText);
  FVersionFormat = ui->laVersion->text();
  connect(ui->btUpdate, &QPushButton::clicked, this, &TfmSelfUpdate::btUpdateClick);
  connect(ui->btLater, &QPushButton::clicked, this, &TfmSelfUpdate::reject);
  connect(ui->btDownloadPage, &QPushButton::clicked, this, &TfmSelfUpdate::btDownloadPageClick);
  connect(ui->www, &QLabel::linkActivated, this, [this](const QString& link) {
    OpenDocument(FProductURL.isEmpty() ? link : FProductURL);
  });
  ui->www->installEventFilter(this);
  Translator().Translate(this);
}

TfmSelfUpdate::~TfmSelfUpdate() { Translator().RemoveForm(this); }

TUpdateOfferResult TfmSelfUpdate::ShowUpdate(const QString& aVersion, const QString& Description,
                                             const TUpdateProceedProc& aProceedProc, const QString& ProductURLLabel,
                                             const QString& ProductURL, bool CanInstall, QWidget* parent) {
  TfmSelfUpdate form(parent);
  form.SetOffer(aVersion, Description, aProceedProc, ProductURLLabel, ProductURL, CanInstall);
  switch (form.exec()) {
    case QDialog::Accepted: return TUpdateOfferResult::Ok;
    case mrAbort: return TUpdateOfferResult::Abort;
    default: return TUpdateOfferResult::Cancel;
  }
}

void TfmSelfUpdate::SetOffer(const QString& aVersion, const QString& Description,
                             const TUpdateProceedProc& aProceedProc, const QString& ProductURLLabel,
                             const QString& ProductURL, bool CanInstall) {
  FVersion = aVersion;
  FProceedProc = aProceedProc;
  FProductURL = ProductURL;
  ShowVersion();
  ui->meDescription->setPlainText(Description);
  ui->www->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(ProductURL.toHtmlEscaped(), ProductURLLabel.toHtmlEscaped()));
  ui->www->setToolTip(ProductURL);
  // Without the right to replace the program there is nothing to download
  // here: the download page is the way to the new version.
  ui->btUpdate->setVisible(CanInstall);
  ui->btDownloadPage->setVisible(!CanInstall);
  ui->laNotice->setVisible(!CanInstall);
  (CanInstall ? ui->btUpdate : ui->btDownloadPage)->setDefault(true);
}

void TfmSelfUpdate::ShowVersion() {
  QString text = FVersionFormat;
  ui->laVersion->setText(text.replace(QStringLiteral("%s"), FVersion));
}

void TfmSelfUpdate::btUpdateClick() {
  if (!FProceedProc || FDownloading) return;
  ui->btUpdate->setEnabled(false);
  FDownloading = true;
  FCancelRequested = false;
  FFailed = false;
  const bool started = FProceedProc([this](int position) { ProgressStatus(position); },
                                    [this] { return CheckForCancel(); }, [this] { Failure(); });
  FDownloading = false;
  done(started ? int(QDialog::Accepted) : FFailed ? mrAbort : int(QDialog::Rejected));
}

void TfmSelfUpdate::btDownloadPageClick() {
  OpenDocument(FProductURL);
  QDialog::reject();
}

void TfmSelfUpdate::reject() {
  // The download waits in an event loop inside btUpdateClick; closing now
  // would pull the window from under it. The download sees the request at
  // its next progress report and ends, and the click then closes us.
  if (FDownloading) {
    FCancelRequested = true;
    ui->btLater->setEnabled(false);
    return;
  }
  QDialog::reject();
}

void TfmSelfUpdate::ProgressStatus(int aPosition) {
  if (ui->ProgressBar1->isHidden()) ui->ProgressBar1->show();
  if (ui->ProgressBar1->value() != aPosition) ui->ProgressBar1->setValue(aPosition);
}

// The download runs in an event loop, so clicks reach reject() without
// this window pumping messages itself.
bool TfmSelfUpdate::CheckForCancel() { return FCancelRequested; }

void TfmSelfUpdate::Failure() { FFailed = true; }

bool TfmSelfUpdate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->www && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    QFont font = ui->www->font();
    font.setBold(event->type() == QEvent::Enter);
    ui->www->setFont(font);
  }
  return QDialog::eventFilter(watched, event);
}

void TfmSelfUpdate::Translate(quint16 iKey, const QString& value) {
  switch (iKey) {
    case 31001: setWindowTitle(value); break;
    case 31002: FVersionFormat = value; break;
    case 31003: ui->laDescription->setText(value); break;
    case 31004: ui->btUpdate->setText(value); break;
    case 31005: ui->btLater->setText(value); break;
    default: break;
  }
}

QString TfmSelfUpdate::GetTranslateSectionName() { return QStringLiteral("TfmSelfUpdate"); }

void TfmSelfUpdate::PostTranslate() {
  ShowVersion();
  // A screen reader names each control by the label the user sees.
  ui->meDescription->setAccessibleName(PlainLabel(ui->laDescription->text()));
  ui->btUpdate->setAccessibleName(PlainLabel(ui->btUpdate->text()));
  ui->btLater->setAccessibleName(PlainLabel(ui->btLater->text()));
}
