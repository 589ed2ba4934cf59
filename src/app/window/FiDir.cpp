#include "FiDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>

#include "banklist/FileSearcher.h"
#include "FiDirModel.h"
#include "support/Settings.h"
#include "support/Utils.h"
#include "ui_FiDir.h"

namespace {

constexpr int kRefillDelay = 500;  // ms after the last keystroke

TfmFiDir*& InstanceSlot() {
  static TfmFiDir* instance = nullptr;
  return instance;
}

TfmFiDir::TFileChooser& ChooserSlot() {
  static TfmFiDir::TFileChooser chooser;
  return chooser;
}

QString ChooseBankListFile() {
  if (ChooserSlot()) return ChooserSlot()();
  return QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Choose the bank list file"),
                                      QDir::homePath(),
                                      QStringLiteral("Bank list (fidir.txt);;Text files (*.txt);;All files (*)"));
}

// A file the user chose earlier, while it is still there.
QString RememberedBankList() {
  const QString remembered = AppStorage().ReadString(TfmFiDir::BankListFileKey(), QString());
  return !remembered.isEmpty() && QFileInfo(remembered).isFile() ? remembered : QString();
}

void RememberBankList(const QString& fileName) {
  try {
    AppStorage().WriteString(TfmFiDir::BankListFileKey(), fileName);
  } catch (const EStorageError&) {
    // Only the next lookup would miss it; this one goes on with the file.
  }
}

}  // namespace

TfmFiDir::TfmFiDir(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmFiDir>()) {
  ui->setupUi(this);
  FModel = new TFiDirModel(this);
  ui->ListView1->setModel(FModel);
  ui->ListView1->header()->setStretchLastSection(false);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(kRefillDelay);

  connect(ui->edSearch, &QLineEdit::textChanged, this, &TfmFiDir::edSearchChange);
  connect(Timer1, &QTimer::timeout, this, &TfmFiDir::Timer1Timer);
  connect(ui->ListView1, &QAbstractItemView::doubleClicked, this, &TfmFiDir::ListView1DblClick);
  connect(ui->btSelect, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btClose, &QPushButton::clicked, this, &QDialog::reject);
  // The list chosen once is kept for later lookups; here it can be swapped
  // for another one, or forgotten so the next lookup searches again.
  connect(ui->btChooseList, &QPushButton::clicked, this, [this] {
    const QString chosen = ChooseBankListFile();
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile()) return;
    RememberBankList(QFileInfo(chosen).absoluteFilePath());
    PopulateList(QFileInfo(chosen).absoluteFilePath(), FSearchString, true);
    ShowBankListFile();
  });
  connect(ui->btForgetList, &QPushButton::clicked, this, [this] {
    try {
      AppStorage().DeleteValue(BankListFileKey());
    } catch (const EStorageError&) {
      // Nothing stored, or nothing that can be changed: nothing to forget.
    }
    ShowBankListFile();
  });
  ui->edSearch->setFocus();
}

TfmFiDir::~TfmFiDir() {
  if (InstanceSlot() == this) InstanceSlot() = nullptr;
}

TfmFiDir* TfmFiDir::Instance() {
  if (!InstanceSlot()) {
    InstanceSlot() = new TfmFiDir();
    // Widgets must go before the application object does.
    connect(qApp, &QCoreApplication::aboutToQuit, InstanceSlot(), &TfmFiDir::FreeInstance);
  }
  return InstanceSlot();
}

void TfmFiDir::FreeInstance() { delete InstanceSlot(); }

void TfmFiDir::SetFileChooser(TFileChooser chooser) { ChooserSlot() = std::move(chooser); }

QString TfmFiDir::LookupINTUBID() {
  QString fileName = RememberedBankList();
  if (fileName.isEmpty()) {
    TMyFileSearcher searcher;
    fileName = searcher.SearchForFile(BankListSearchPatterns(), QStringLiteral("fidir.txt"));
  }
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
    // QuickBooks runs only on Windows: the list may have to come from
    // another machine.
    const int answer = ShowMessageBox(
        QStringLiteral("Cannot find Bank ID directory. Quickbooks must be installed to do this lookup.\n\n"
                       "Would you like to choose a bank list file (fidir.txt) copied from a computer with "
                       "QuickBooks?"),
        MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2);
    if (answer != IDYES) return QString();
    fileName = ChooseBankListFile();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return QString();
    RememberBankList(QFileInfo(fileName).absoluteFilePath());
  }
  // Closing without a choice is not a missing list: nothing more to say.
  return SelectBankID(fileName);
}

void TfmFiDir::ShowBankListFile() {
  ui->laBankList->setText(QDir::toNativeSeparators(FFileName));
  ui->btForgetList->setEnabled(!RememberedBankList().isEmpty());
}

QString TfmFiDir::SelectBankID(const QString& filename) {
  TfmFiDir* dialog = Instance();
  dialog->PopulateList(filename, dialog->FSearchString, false);
  dialog->ShowBankListFile();
  if (dialog->exec() != QDialog::Accepted) return QString();
  return dialog->SelectedBankID();
}

QString TfmFiDir::SelectedBankID() const {
  const QModelIndexList rows = ui->ListView1->selectionModel()->selectedRows();
  if (rows.isEmpty()) return QString();
  const TBankListEntry* entry = FModel->EntryAt(rows.first().row());
  return entry ? entry->BankID : QString();
}

const TBankList& TfmFiDir::GetFiDirList() {
  if (FList.IsEmpty() && QFileInfo(FFileName).isFile()) FList.LoadFromFile(FFileName);
  return FList;
}

void TfmFiDir::PopulateList(const QString& filename, const QString& filter, bool force) {
  FTimerEnabled = false;
  FNeedRepopulate = false;
  const QString upperFilter = filter.toUpper();
  if (filename != FFileName) {
    FFileName = filename;
    // The rows point into the list about to be replaced.
    FModel->SetRows(nullptr, {});
    FList.Clear();
    GetFiDirList();
    force = true;
  }
  if (!force && FListShowsFilter && upperFilter == FFilter) {
    FTimerEnabled = true;
    return;
  }
  FFilter = upperFilter;
  FListShowsFilter = false;

  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<int> rows;
  QElapsedTimer sinceYield;
  sinceYield.start();
  bool interrupted = false;
  for (int i = 0; i < FList.Count(); ++i) {
    // A long refill keeps typing in the search box alive; a keystroke asks
    // for a newer refill, which makes this one pointless.
    if (sinceYield.elapsed() >= FYieldInterval) {
      QCoreApplication::processEvents();
      sinceYield.restart();
      if (FNeedRepopulate) {
        interrupted = true;
        break;
      }
    }
    if (FList.Matches(i, FFilter)) rows.push_back(i);
  }
  if (!interrupted) {
    ui->ListView1->setUpdatesEnabled(false);
    FModel->SetRows(&FList, std::move(rows));
    if (FModel->rowCount() > 0) FitColumns();
    ui->ListView1->setUpdatesEnabled(true);
    FListShowsFilter = true;
  }
  QGuiApplication::restoreOverrideCursor();
  FTimerEnabled = true;
  // Outside the timer's loop nothing would run the refill that cut this
  // one short.
  if (interrupted && !FInTimer) Timer1->start();
}

void TfmFiDir::FitColumns() {
  // Fitted to header and contents, but never wider than a long bank name:
  // one giant text must not push the other columns out of sight.
  const int widest = MaxColumnWidth();
  for (int column = 0; column < FModel->columnCount(); ++column) {
    ui->ListView1->resizeColumnToContents(column);
    if (ui->ListView1->columnWidth(column) > widest) ui->ListView1->setColumnWidth(column, widest);
  }
}

int TfmFiDir::MaxColumnWidth() const { return ui->ListView1->fontMetrics().averageCharWidth() * kMaxColumnChars; }

void TfmFiDir::ActivateRepopulation() {
  if (FTimerEnabled) Timer1->start();  // restarts a running timer
  FNeedRepopulate = true;
}

void TfmFiDir::edSearchChange(const QString& text) {
  if (text == FSearchString) return;
  FSearchString = text;
  ActivateRepopulation();
}

void TfmFiDir::Timer1Timer() {
  Timer1->stop();
  FInTimer = true;
  // A keystroke during a refill asks for another with the newest text.
  while (FNeedRepopulate) PopulateList(FFileName, FSearchString, false);
  FInTimer = false;
}

void TfmFiDir::ListView1DblClick() {
  if (ui->ListView1->selectionModel()->hasSelection()) accept();
}
