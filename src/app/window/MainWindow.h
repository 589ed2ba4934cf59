#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "session/ConverterSession.h"
#include "support/Translator.h"

class QAbstractButton;
class QComboBox;
class QDateEdit;
class QKeyEvent;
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
  // Files another start handed over: added to the rows in the grid, which
  // the user may have reviewed already; a name that is not there gets the
  // "Cannot find" message, a folder the reason it cannot be read.
  void AddHandedFiles(const QStringList& files);
  // Whether a load is running (a second one cannot start meanwhile).
  bool IsLoading() const { return FLoading; }

  // The Convert command (button and File > Convert...).
  void btSaveClick();

  // ITranslatable.
  void Translate(quint16 iKey, const QString& value) override;
  QString GetTranslateSectionName() override { return QStringLiteral("TfmMain"); }
  void PostTranslate() override;

  // The size the window opens at when no size is stored: most of the
  // screen, so the grid has room for the columns a review needs.
  static QSize DefaultSize(const QRect& available);

  // The files the last Convert wrote (one, or the parts of a split).
  QStringList LastOutputFiles() const { return FSession.LastConversion().Files; }

  // Tests replace the dialogs: an open dialog answering with files, a save
  // dialog answering with a name (empty: cancelled).
  std::function<QStringList()> OpenDialogOverride;
  std::function<QString(const QString& suggested)> SaveDialogOverride;
  // Tests replace the first-run notice, which would wait for a click.
  std::function<void()> FirstNoticeOverride;
  // A statement file larger than this many bytes is read again for the raw
  // view instead of kept as text beside its rows; tests lower it.
  qint64 KeptSourceBytes = 32 * 1024 * 1024;
  // How long a conversion runs before it shows that it is working.
  int ConvertProgressDelayMs = 400;
  // How often a load shows its progress and lets the window paint.
  int LoadProgressIntervalMs = 100;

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
  // A warning box; while the window is being created it waits for the
  // first idle moment, when the window is on screen.
  void Warn(const QString& text);
  void BeginLoad();
  void SetLoadControlsEnabled(bool enabled);
  void EndLoad();
  // Shows the load in progress busy, the first time it lets the window
  // paint or take input; see BeginLoad.
  void ShowLoadBusy();
  void ClearListView();
  // Whether the history may know a row: a run that never converted, with
  // an empty history, need not look rows up.
  bool HistoryMayKnowRows();
  void UpdateRawView();
  void ShowLoadedCount(int files);

  // Reviewing.
  void lvImportDoubleClick(const QModelIndex& index);
  void btChangeAmountSignClick();
  void ckSelectAllClick(bool checked);
  void PayeeMappingChanged();
  void FitColumns();
  // "Select All" shows whether all, none or some rows are checked.
  void UpdateSelectAll();

  // Layout: the side columns as wide as their translated texts need (the
  // settings column's long check-box texts wrap), the help panel as tall as
  // its longest text, the grid the rest.
  void FitSideColumns();
  void WrapCheckBoxes(int width);
  // What the account's labels and boxes need across.
  int AccountFormWidth() const;
  void FitHelpPanel();
  void SetButtonText(QAbstractButton* button, const QString& value);

  // Converting.
  QString SuggestedSaveName() const;
  QString AskSaveName();

  // Output panel.
  void UpdateSafeImportControls();
  // The settings stored for the account just loaded, shown in the boxes;
  // answers one line per value it changed.
  TMessages ApplyAccountMemory();
  // The date boxes span the loaded rows, unless the user set them.
  void FitDateLimits();
  // True when the key typed into a date box is taken care of here.
  bool TypeIntoDateBox(QDateEdit* box, QKeyEvent* key);
  // The Issues tab: shown with issues, hidden without, under the heading
  // of a load (what reading the files found) or of a conversion.
  void ShowIssues(const TMessages& issues, bool fromLoad = false);
  // A message of the session in the window's language.
  QString Words(const TMessage& message) const;
  QStringList Words(const TMessages& messages) const;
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
  TMessages FIssues;  // what the Issues tab shows
  // The translated wordings of the session's messages, by key; a message
  // without one is shown in English.
  QHash<quint16, QString> FMessageTexts;
  TTransactionModel* FModel = nullptr;
  TPayeeMappingModel* FPayeeModel = nullptr;
  QTranslator* FQtTranslator = nullptr;
  QTranslator* FQtBaseTranslator = nullptr;

  bool FFirstTime = false;     // the first idle moment is still to come
  bool FFirstTimeRun = false;  // this is the program's first run
  bool FLoading = false;
  bool FLoadShownBusy = false;  // the load in progress has shown itself busy
  bool FHoldMessages = false;
  QStringList FHeldMessages;
  QString FHintName;  // the control whose hint the help panel shows
  bool FHintAsIs = false;
  QString FHintURL;   // what the panel's Help button opens
  bool FCloseRequested = false;
  bool FClosed = false;
  bool FColumnsPlaced = false;
  bool FRawViewStale = false;  // the raw view waits to be shown
  // A statement too large to keep its text beside its rows: the raw view
  // reads it again when shown.
  QString FRawFile;
  // Whether this run converted anything: rows it wrote count as converted
  // before even while the history holds nothing.
  bool FConverted = false;
  QString FLoadingName;        // the file being read, for the progress text
  qint64 FLastProgressMs = 0;  // when the progress text was last shown
  qint64 FLastClockMs = 0;     // when the clock was last asked
  // The most reports that pass between two looks at the clock (the
  // session's ProgressStride).
  static constexpr int kMaxProgressStride = 1024;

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
  // The count of transactions, then the file they went into.
  QString FConvertedAgain = QStringLiteral(
      "%d of the transactions to convert were converted before (into %s). Converting them again may import "
      "them twice.\n\nConvert them again?");
  // The settings that changed.
  QString FRememberedApplied = QStringLiteral("Settings remembered for this account were applied: %s");
  // The count of transactions outside the dates.
  QString FNothingInDates = QStringLiteral(
      "No checked transaction lies within the dates asked for (%d outside them). Nothing was written.");
  // "%s" and "%d" stand for the values filled in, in order.
  QString FLoadedFromFiles = QStringLiteral("%d transactions from %d files");
  QString FNothingChecked = QStringLiteral("No row is checked: there is nothing to convert.");
  // The Issues tab's headings: over what the last conversion found, and
  // over what the last load found.
  QString FIssuesOfConversion =
      QStringLiteral("What the last conversion repaired, and what QuickBooks may refuse or change:");
  QString FIssuesOfLoad = QStringLiteral("What the last load found:");
  bool FIssuesFromLoad = false;
  // What the files of the load in progress (or the last) said, file after
  // file.
  TMessages FLoadIssues;
  QString FFileLoaded = QStringLiteral("%s: %d transactions");
  QString FConvertedLeftOut = QStringLiteral("; %d converted before, left unchecked");
  QString FConvertedKept = QStringLiteral("; %d converted before");
  QString FReading = QStringLiteral("Reading %s: %d transactions");
  QString FPassedOver = QStringLiteral(
      "%s was passed over: only .ofx, .qfx, .qbo, .qif, .csv, .tsv, .txt and .xlsx files are read.");
  QString FConvertedInto = QStringLiteral("%d transactions converted into %s");
  QString FFilesCount = QStringLiteral("%d files");
  QString FWritten = QStringLiteral("Written: %s");
  QString FCannotFind = QStringLiteral("Cannot find %s");
  QString FCannotRead = QStringLiteral("Cannot read %s: %s");
  QString FAlreadyExists = QStringLiteral("%s already exists.");
  QString FReplaceIt = QStringLiteral("Do you want to replace it?");
  QString FCheckingUpdates = QStringLiteral("Checking for updates...");
  QString FConverting = QStringLiteral("Converting...");
};
