#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "banklist/BankList.h"

class QTimer;
class TFiDirModel;
namespace Ui {
class TfmFiDir;
}

// The bank lookup: finds the bank list of an installed QuickBooks or Quicken
// and lets the user pick a bank by identifier or name. One dialog serves the
// whole run, so a second lookup shows the search text and list of the first.
class TfmFiDir : public QDialog {
  Q_OBJECT

 public:
  // Finds the bank list and shows the dialog; the chosen bank's identifier,
  // or empty when the user chose nothing or no list was found.
  static QString LookupINTUBID();
  // Shows the dialog for the bank list filename; the chosen identifier or
  // empty.
  static QString SelectBankID(const QString& filename);

  // The dialog of this run, created on first use.
  static TfmFiDir* Instance();
  // Frees the dialog; the next lookup creates a fresh one. Runs when the
  // application quits and between tests.
  static void FreeInstance();

  // Asks the user for a bank list file when none was found; empty when the
  // user cancelled. The default is a file dialog; tests replace it.
  using TFileChooser = std::function<QString()>;
  static void SetFileChooser(TFileChooser chooser);  // empty: the file dialog again

  // The settings key of a bank list file the user chose.
  static QString BankListFileKey() { return QStringLiteral("BankListFile"); }

  ~TfmFiDir() override;

  // Fills the list with the banks of filename whose identifier or name
  // contains filter (letter case ignored). Skipped when neither the file nor
  // the filter changed, unless forced. Stops early when a newer refill is
  // requested meanwhile.
  void PopulateList(const QString& filename, const QString& filter, bool force);
  // The banks of the current file, loading them when the list is empty.
  const TBankList& GetFiDirList();
  // Asks for a refill 500 ms after the last call.
  void ActivateRepopulation();

  // The identifier of the selected row, or empty.
  QString SelectedBankID() const;
  TFiDirModel* Model() const { return FModel; }
  // How often a refill lets the window process pending events, in
  // milliseconds; tests make it 0 to interleave keystrokes with a refill.
  void SetYieldInterval(int milliseconds) { FYieldInterval = milliseconds; }
  // The widest a column is made to fit its contents, in pixels: about
  // kMaxColumnChars characters of the list's font.
  static constexpr int kMaxColumnChars = 60;
  int MaxColumnWidth() const;

 private:
  explicit TfmFiDir(QWidget* parent = nullptr);

  void edSearchChange(const QString& text);
  void Timer1Timer();
  void ListView1DblClick();
  void FitColumns();
  // The bank list in use, and whether a remembered one can be forgotten.
  void ShowBankListFile();

  std::unique_ptr<Ui::TfmFiDir> ui;
  TFiDirModel* FModel = nullptr;
  QTimer* Timer1 = nullptr;

  TBankList FList;
  QString FFileName;
  QString FFilter;              // upper case; what the list shows
  bool FListShowsFilter = false;  // false after an interrupted refill: the list shows part of FFilter
  bool FTimerEnabled = true;
  QString FSearchString;
  bool FNeedRepopulate = true;
  bool FInTimer = false;
  int FYieldInterval = 500;
};
