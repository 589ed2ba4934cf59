#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "session/ConverterSession.h"
#include "support/Translator.h"

class QComboBox;
class QStringListModel;
class TConversionHistory;
class QFileDialog;
class QLabel;
class QTranslator;
class TPayeeMappingModel;
class TTransactionModel;

namespace Ui {
class TfmMain;
}

// The main window: pick statements, review and correct their transactions,
// convert them. It binds its controls to a TConverterSession and calls the
// session for loading, grouping and saving, so the window and the quiet run
// are the same code.
class TTabularPage;

class TfmMain : public QMainWindow, public ITranslatable {
  Q_OBJECT

 public:
  // The files named on the command line are loaded at once; without any,
  // the file dialog opens on the first idle moment.
  explicit TfmMain(const QStringList& files = QStringList(), QWidget* parent = nullptr);
  ~TfmMain() override;

  TConverterSession& Session() { return FSession; }
  bool FirstTimeRun() const { return FFirstTimeRun; }

  // Loads files as a multi-file Browse does: the grid is emptied first and
  // the files' transactions accumulate in their order.
  void LoadFiles(const QStringList& files);
  // Whether a load is running (a second one cannot start meanwhile).
  bool IsLoading() const { return FLoading; }

  // The Convert command (button and File > Convert...).
  void btSaveClick();

  // ITranslatable.
  void Translate(quint16 iKey, const QString& value) override;
  QString GetTranslateSectionName() override { return QStringLiteral("TfmMain"); }
  void PostTranslate() override;

  // The files the last Convert wrote (one, or the parts of a split).
  QStringList LastOutputFiles() const { return FSession.LastConversion().Files; }

  // Tests replace the dialogs: an open dialog answering with files, a save
  // dialog answering with a name (empty: cancelled).
  std::function<QStringList()> OpenDialogOverride;
  std::function<QString(const QString& suggested)> SaveDialogOverride;
  // Tests replace the first-run notice, which would wait for a click.
  std::function<void()> FirstNoticeOverride;

  // The help panel: with AsIs, s is shown as it is; otherwise s names a
  // control and its hint is shown.
  void SetHint(const QString& s, bool AsIs);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Start-up, in the order the stored values depend on each other.
  void FormCreate(const QStringList& files);
  void FillFixedLists();
  void ReadSettings();
  void RestorePlacement();
  void ConnectControls();
  // Controls to the session's settings, and back.
  void PushSettings();
  void PullSettings();
  void WriteSettings();

  // Loading.
  void btReadFileClick();
  void edFileNameReturn();
  void btPasteFromClipboardClick();
  void UpdatePasteButton();
  QStringList ClipboardFiles() const;
  void LoadBatch(const QStringList& files);
  bool LoadOneFile(const QString& fileName);
  bool LoadingProgress(int mode, int progress);
  void BeginLoad();
  void SetLoadControlsEnabled(bool enabled);
  void EndLoad();
  void ClearListView();
  void UpdateRawView();
  void ShowLoadedCount(int files);

  // Reviewing.
  void lvImportDoubleClick(const QModelIndex& index);
  void btChangeAmountSignClick();
  void ckSelectAllClick(bool checked);
  void PayeeMappingChanged();
  void FitColumns();

  // Converting.
  QString SuggestedSaveName() const;
  QString AskSaveName();

  // Output panel.
  void UpdateSafeImportControls();
  // The settings stored for the account just loaded, shown in the boxes.
  void ApplyAccountMemory();
  // The Issues tab: shown with lines, hidden without.
  void ShowIssues(const QStringList& lines);
  void btSetUSINTUBIDClick();
  void btSetCanadaINTUBIDClick();
  void SelectCurrency(const QString& code);
  static void RememberComboText(QComboBox* box, int keep = 10);

  // Menus.
  void mnLanguageClick();
  void ChooseLanguage(const QString& code);
  // "Submit selected translation" is enabled while the current language
  // comes from a file.
  void UpdateSubmitTranslation();
  void LoadQtTranslations(const QString& code);
  void OpenMappingFolderClick();
  void mnOnlineHelpClick();

  // Hooks of the guidance, update and translation features.
  void mnAboutClick();                   // the about box
  void mnCheckForUpdatesClick();         // the update check, not silent
  void btLookUpINTUBIDClick();           // the bank list lookup
  void mnAddEditTranslationClick();      // the translation editor
  void SubmitselectedtranslationClick(); // sends the current language's file
  void ShowHintFor(QWidget* control);    // the pointer rests on a control
  void ShowGeneralHelp();                // the help panel's text at start
  void FirstIdle();                      // the first idle moment
  void btHintClick();

  std::unique_ptr<Ui::TfmMain> ui;
  TConverterSession FSession;
  // The Source tab's Table View and the mapping of tabular statements.
  TTabularPage* FTabularPage = nullptr;
  QString FLoadedText = QStringLiteral("The file is loaded and %d bank and credit card transactions are found.");
  QString FNothingLoadedText = QStringLiteral("The file is loaded, but no bank or credit card transactions are found.");
  // A tabular file's results: Table View, message, rows left out.
  void ShowTabularLoad(const QString& fileName, const TConverterSession::TLoadResult& result);
  std::unique_ptr<TConversionHistory> FHistory;
  QStringListModel* FIssuesModel = nullptr;
  TTransactionModel* FModel = nullptr;
  TPayeeMappingModel* FPayeeModel = nullptr;
  QTranslator* FQtTranslator = nullptr;
  QTranslator* FQtBaseTranslator = nullptr;

  bool FFirstTime = false;     // the first idle moment is still to come
  bool FFirstTimeRun = false;  // this is the program's first run
  bool FLoading = false;
  QString FHintName;  // the control whose hint the help panel shows
  bool FHintAsIs = false;
  QString FHintURL;   // what the panel's Help button opens
  bool FCloseRequested = false;
  bool FClosed = false;
  bool FColumnsPlaced = false;
  bool FRawViewStale = false;  // the raw view waits to be shown
  QString FLoadingName;        // the file being read, for the progress text
  qint64 FLastProgressMs = 0;

  // The open and save dialogs' remembered folders and names.
  QString FOpenFolder;
  QString FOpenName;
  QString FSaveFolder;
  QString FSaveName;
  QString FLastSaved;  // the file the last Convert of this run wrote

  // Translatable texts the window shows in messages and dialogs.
  QString FOpenDialogTitle = QStringLiteral("Select a file with transactions");
  QString FSaveDialogTitle = QStringLiteral("Save data to...");
  QString FAllFiles = QStringLiteral("All Files");
  QString FCannotSave = QStringLiteral("Cannot save to this file");
  QString FPlaceholder = QStringLiteral("Type a file name here or browse and load...");
};
