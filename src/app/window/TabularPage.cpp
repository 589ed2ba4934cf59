/*
 * Shows the table of the last tabular file read and lets the user pick a saved mapping profile or
 * review the columns. The chosen profile, the profile folder and a reviewed mapping live in the
 * session, not here. Activate sets the folder that the profile list is read from. An accepted
 * review puts its mapping into the session and asks for a new read through OnReload.
 */
#include "TabularPage.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "TabularMapping.h"
#include "support/Settings.h"
#include "support/Utils.h"

TTabularPage::~TTabularPage() { Translator().RemoveForm(this); }

TTabularPage::TTabularPage(TConverterSession& session, QWidget* parent) : QWidget(parent), FSession(session) {
  setObjectName(QStringLiteral("tsSourceTableView"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  cbProfiles = new QComboBox(this);
  cbProfiles->setObjectName(QStringLiteral("cbProfiles"));
  cbProfiles->setMinimumContentsLength(20);
  cbProfiles->setAccessibleName(QStringLiteral("Mapping profile"));
  btReviewMapping = new QPushButton(QStringLiteral("Review Mapping"), this);
  btReviewMapping->setObjectName(QStringLiteral("btReviewMapping"));
  btReviewMapping->setEnabled(false);
  bar->addWidget(cbProfiles);
  bar->addWidget(btReviewMapping);
  bar->addStretch();
  layout->addLayout(bar);
  CSVView = new QTableView(this);
  CSVView->setObjectName(QStringLiteral("CSVView"));
  CSVView->setAccessibleName(QStringLiteral("Table View"));
  FModel = new TTabularTableModel(this);
  CSVView->setModel(FModel);
  CSVView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  layout->addWidget(CSVView, 1);
  connect(cbProfiles, &QComboBox::currentIndexChanged, this, &TTabularPage::cbProfilesChange);
  connect(btReviewMapping, &QPushButton::clicked, this, &TTabularPage::btReviewMappingClick);
}

QString TTabularPage::ProfilesFolder() {
  return GetDataFolder(QStringLiteral("CSV Mappings"), CompanyStorage().StorageFolder());
}

void TTabularPage::Activate() {
  FSession.TabularProfilesFolder = ProfilesFolder();
  RefreshProfiles();
}

void TTabularPage::RefreshProfiles() {
  const QString current = FSession.TabularProfile;
  // Clearing and refilling the box moves its current index, which would run cbProfilesChange and
  // overwrite the session's profile name.
  const QSignalBlocker block(cbProfiles);
  cbProfiles->clear();
  cbProfiles->addItem(FDetectText);
  cbProfiles->addItems(Tabular::ProfileNames(FSession.TabularProfilesFolder));
  const int at = current.isEmpty() ? 0 : cbProfiles->findText(current);
  cbProfiles->setCurrentIndex(at > 0 ? at : 0);
}

void TTabularPage::cbProfilesChange() {
  // Entry 0 is the detect text and no profile, so it is stored as an empty name, which
  // RefreshProfiles turns back into entry 0.
  FSession.TabularProfile = cbProfiles->currentIndex() > 0 ? cbProfiles->currentText() : QString();
}

void TTabularPage::ShowLoaded(const QString& fileName) {
  FFileName = fileName;
  const Tabular::TLoadOutcome& last = FSession.LastTabular();
  FModel->SetTable(last.Table, last.Mapping);
  btReviewMapping->setEnabled(!fileName.isEmpty());
}

bool TTabularPage::ReviewMapping(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  Tabular::TMapping start;
  // Only the file on show can start from the last load's mapping; another file, or a load that
  // gave no roles, starts from a default one.
  if (fileName == FFileName && !FSession.LastTabular().Mapping.Roles.isEmpty()) start = FSession.LastTabular().Mapping;
  TfmTabularMapping dialog(bytes, fileName, FSession.TabularProfilesFolder, start, window());
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Runs after a cancel too, since the dialog can save a profile without being accepted.
  RefreshProfiles();
  if (!accepted) return false;
  FSession.TabularMapping = dialog.Mapping();
  return true;
}

void TTabularPage::btReviewMappingClick() {
  if (FFileName.isEmpty() || !ReviewMapping(FFileName)) return;
  if (OnReload) OnReload(FFileName);
  // The mapping serves this one reload, so OnReload has to finish reading before it returns. Left
  // set, it could be carried into a later load.
  FSession.TabularMapping.reset();
}

void TTabularPage::Translate(quint16 iKey, const QString& value) {
  if (iKey == 10207) btReviewMapping->setText(value);
}

void TTabularPage::PostTranslate() {
  // The column titles name roles, whose captions live with the mapping
  // dialog's texts.
  LoadTabularTexts();
  FModel->CaptionsChanged();
}
