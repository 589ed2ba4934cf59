#include "MainWindow.h"

#include "TabularPage.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLayout>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "About.h"
#include "BusyProgress.h"
#include "session/ConversionHistory.h"
#include "support/TextFile.h"
#include "FiDir.h"
#include "FirstNotice.h"
#include "help/HintHelper.h"
#include "identity/MyApp.h"
#include "PayeeMappingModel.h"
#include "cli/QuietRun.h"
#include "SelfTranslate.h"
#include "update/SelfUpdater.h"
#include "TransactionModel.h"
#include "UpdateCheck.h"
#include "model/currencies.h"
#include "support/DateTime.h"
#include "support/Settings.h"
#include "support/TextFill.h"
#include "support/Utils.h"
#include "ui_MainWindow.h"
#include "writers/ParsedTransactionView.h"

namespace {

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

using TextUtils::FillIn;
QString Num(qint64 n) { return QString::number(n); }

// Breaks text into lines no wider than width pixels, at blanks; a word wider
// than that stays whole on its own line.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
  QStringList lines;
  QString line;
  for (const QString& word : words) {
    const QString longer = line.isEmpty() ? word : line + u' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(QString(longer).remove(u'&')) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines.join(u'\n');
}

// The clock of the progress text: the readers report every line, and asking
// the clock is far cheaper than repainting (though not free, see
// LoadingProgress).
QElapsedTimer& ProgressClock() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock;
}

// How many rows the column widths are measured on: enough to see the usual
// width of a column, few enough that a huge statement costs no more.
constexpr int kWidthSampleRows = 200;

}  // namespace

TfmMain::TfmMain(const QStringList& files, QWidget* parent) : QMainWindow(parent), ui(new Ui::TfmMain) {
  ui->setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/icons/quillon-256.png")));
  FormCreate(files);
}

TfmMain::~TfmMain() {
  Translator().RemoveForm(this);
  // The views go before the rows they show.
  ui->lvImport->setModel(nullptr);
  FSession.ClearListView();
  FSession.AttachHistory(nullptr);
}

// ---------------------------------------------------------------------------
// Start-up

void TfmMain::FormCreate(const QStringList& files) {
  FModel = new TTransactionModel(FSession, this);
  ui->lvImport->setModel(FModel);
  ui->lvImport->setItemDelegate(new TGridCellDelegate(ui->lvImport));
  FModel->SetSelectionModel(ui->lvImport->selectionModel());
  ui->lvImport->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  ui->lvImport->horizontalHeader()->setSectionsMovable(false);
  ui->lvImport->horizontalHeader()->setHighlightSections(false);
  ui->lvImport->verticalHeader()->setVisible(false);
  // Every row is one line high, so the view need not measure any row: the
  // cost of scrolling does not grow with the statement.
  ui->lvImport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ui->lvImport->verticalHeader()->setDefaultSectionSize(ui->lvImport->fontMetrics().height() + 6);

  // Statements are dated within these years; a date outside them is a
  // typing mistake.
  for (QDateEdit* box : {ui->edSince, ui->edUntil}) {
    box->setDateRange(QDate(1900, 1, 1), QDate(2100, 12, 31));
    // The year is typed in full: with a two-digit year the box would
    // replace the century.
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  ui->edSince->setDate(QDate::currentDate());
  ui->edUntil->setDate(QDate::currentDate());
  FIssuesModel = new QStringListModel(this);
  ui->lvIssues->setModel(FIssuesModel);
  ui->pcMain->setTabVisible(ui->pcMain->indexOf(ui->tsIssues), false);
  // The history marks rows converted before and remembers each account's
  // settings; it is opened before any file named on the command line loads.
  FHistory = std::make_unique<TConversionHistory>();
  FSession.AttachHistory(FHistory.get());
  FSession.RememberAccounts = true;

  // The reason a row is yellow and unchecked stands next to its payee,
  // where the eye is, rather than after the statement's many columns.
  const qsizetype payee = TParsedTransactionView::Header().indexOf(TParsedTransactionView::Caption(TViewCaption::Name));
  ui->lvImport->horizontalHeader()->moveSection(TTransactionModel::ConvertedColumn(), static_cast<int>(payee) + 1);
  ui->lvImport->setColumnHidden(TTransactionModel::ConvertedColumn(), true);
  for (QCheckBox* box : ui->sbOutputContents->findChildren<QCheckBox*>()) box->setProperty("fullText", box->text());
  ui->ckSelectAll->setTristate(false);

  FPayeeModel = new TPayeeMappingModel(this);
  ui->PayeeMapping->setModel(FPayeeModel);
  ui->PayeeMapping->horizontalHeader()->setStretchLastSection(true);
  ui->PayeeMapping->verticalHeader()->setVisible(false);

  FTabularPage = new TTabularPage(FSession, ui->pcSource);
  ui->pcSource->insertTab(0, FTabularPage, QStringLiteral("Table View"));
  FTabularPage->OnReload = [this](const QString& file) {
    ClearListView();
    LoadBatch({file});
  };

  setWindowTitle(MyApp().Caption());
  FillFixedLists();
  SetTranslatorAppName(QStringLiteral("Quillon"));
  ClearListView();
  ReadSettings();
  ConnectControls();

  // The translation folder of the user's own language files, then the
  // window's texts.
  AddTranslationFolder(GetDataFolder(QStringLiteral("Quillon"), CompanyStorage().StorageFolder()));
  LoadQtTranslations(Translator().Language());
  Translator().Translate(this);
  MyApp().InitStorage(&AppStorage(), &CompanyStorage());
  MyApp().Language = Translator().Language();

  ui->pcMain->setCurrentWidget(ui->tsGrid);
  ui->pcSource->setCurrentWidget(ui->tsSourceRawView);
  FTabularPage->Activate();
  Translator().Translate(FTabularPage);
  ui->edFileName->setPlaceholderText(FPlaceholder);
  setAcceptDrops(true);
  UpdatePasteButton();

  UpdateSubmitTranslation();

  // Files named on the command line accumulate as several chosen files do.
  // A name that is missing or cannot be read is named, as a file handed
  // over later is: a statement left out without a word would be lost.
  QStringList named;
  for (const QString& f : files)
    if (!f.trimmed().isEmpty()) named << f;
  if (!named.isEmpty()) {
    // Named over the window, once it is there, rather than in a box with
    // nothing behind it.
    FHoldMessages = true;
    LoadBatch(named);
    FHoldMessages = false;
  }

  RestorePlacement();
  ui->spColumns->setStretchFactor(0, 0);
  ui->spColumns->setStretchFactor(1, 1);
  ui->spColumns->setStretchFactor(2, 0);
  ui->spRight->setStretchFactor(0, 1);
  ui->spRight->setStretchFactor(1, 0);
  ui->sbOutput->ensureVisible(0, 0);
  ShowGeneralHelp();
  FFirstTime = true;
  QTimer::singleShot(0, this, &TfmMain::FirstIdle);
}

void TfmMain::FillFixedLists() {
  ui->cbOFXAccountType->addItems(OutputAccountTypes());
  ui->cbOFXEncoding->addItems(OutputEncodings());
  // Every code of the table, drawn with its description; the box takes the
  // code alone as its value.
  const QStringList codes = TCurrencyList::CodeListText().split(u',', Qt::SkipEmptyParts);
  for (const QString& code : codes) {
    const QString description = TCurrencyList::GetDescription(code);
    ui->edOFXCurrency->addItem(code + QStringLiteral(" - ") + description, code);
  }
  ui->edOFXCurrency->setCurrentIndex(0);
  ui->edOFXCurrency->installEventFilter(this);
  // The boxes need not be as wide as their longest entry (a currency's
  // name): the drop-down shows it whole.
  for (QComboBox* box : ui->sbOutputContents->findChildren<QComboBox*>()) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
  }
  ui->edOFXBalance->setLocale(QLocale::system());
  // The box would ask for room for its largest amount, a trillion, and push
  // itself below a long label ("Конечный остаток:"); a billion fits, and
  // larger amounts scroll in the box.
  const QString billion = QLocale::system().toString(-1000000000.0, 'f', 2);
  ui->edOFXBalance->setMinimumWidth(ui->edOFXBalance->fontMetrics().horizontalAdvance(billion) + 16);
}

void TfmMain::ReadSettings() {
  InitStorages(QStringLiteral("Quillon"));
  FFirstTimeRun = AppStorage().ReadString(QStringLiteral("installed"), QString()).isEmpty();
  try {
    // Records the first run, sets the country preset before the stored
    // currency and INTU.BID, then reads every kept value: as the quiet run
    // does.
    PrepareSession(FSession, true);
  } catch (const EStorageError& e) {
    ShowMessageBox(e.Message(), MB_OK | MB_ICONWARNING);
  }
  FSession.Settings.WindowKeys = true;

  const QString language = AppStorage().ReadString(QStringLiteral("language"), Translator().Language());
  if (language != Translator().Language()) Translator().SetLanguage(language);

  // The dialogs start where the remembered files are, when they still exist.
  const QFileInfo load(FSession.Settings.LoadPath);
  if (!FSession.Settings.LoadPath.isEmpty() && load.isFile()) {
    FOpenFolder = load.absolutePath();
    FOpenName = load.fileName();
  }
  const QFileInfo save(FSession.Settings.SavePath);
  if (!FSession.Settings.SavePath.isEmpty() && save.isFile()) {
    FSaveFolder = save.absolutePath();
    FSaveName = save.fileName();
  }
  FPayeeModel->SetLines(FSession.Settings.PayeeMapping);
  PushSettings();
}

QSize TfmMain::DefaultSize(const QRect& available) {
  // Nearly the whole of a laptop's screen, where every pixel of the grid
  // counts; on a large screen a comfortable window rather than a wall.
  const int width = std::min(available.width() - std::max(0, available.width() / 40), 1600);
  const int height = std::min(available.height() - std::max(0, available.height() / 20), 1000);
  return {std::max(width, 640), std::max(height, 480)};
}

void TfmMain::RestorePlacement() {
  const auto& p = FSession.Settings.Placement;
  const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
  if (p.Width > 100 && p.Height > 100)
    resize(std::min(p.Width, available.width()), std::min(p.Height, available.height()));
  else
    resize(DefaultSize(available));
  const QRect wanted(p.Left, p.Top, width(), height());
  // A position from a screen that is gone would put the window out of reach.
  bool onScreen = false;
  for (const QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(wanted)) onScreen = true;
  if (p.Left >= 0 && p.Top >= 0 && onScreen)
    move(p.Left, p.Top);
  else
    move(available.center() - rect().center());
  if (p.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmMain::ConnectControls() {
  connect(ui->btReadFile, &QPushButton::clicked, this, &TfmMain::btReadFileClick);
  connect(ui->mnLoad, &QAction::triggered, this, &TfmMain::btReadFileClick);
  connect(ui->edFileName, &QLineEdit::returnPressed, this, &TfmMain::edFileNameReturn);
  connect(ui->btPasteFromClipboard, &QPushButton::clicked, this, &TfmMain::btPasteFromClipboardClick);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TfmMain::UpdatePasteButton);
  connect(ui->btSave, &QPushButton::clicked, this, &TfmMain::btSaveClick);
  connect(ui->mnSave, &QAction::triggered, this, &TfmMain::btSaveClick);
  connect(ui->mnExit, &QAction::triggered, this, &TfmMain::close);

  connect(ui->lvImport, &QAbstractItemView::doubleClicked, this, &TfmMain::lvImportDoubleClick);
  connect(ui->btChangeAmountSign, &QPushButton::clicked, this, &TfmMain::btChangeAmountSignClick);
  connect(ui->mnChangeAmountSign, &QAction::triggered, this, &TfmMain::btChangeAmountSignClick);
  connect(ui->ckSelectAll, &QCheckBox::clicked, this, &TfmMain::ckSelectAllClick);
  connect(FModel, &QAbstractItemModel::dataChanged, this, [this] {
    if (!FLoading) UpdateSelectAll();
  });
  connect(ui->mnSelectAllRows, &QAction::triggered, this, [this] {
    ui->ckSelectAll->setChecked(true);
    ckSelectAllClick(true);
  });
  // An edit of the mapping reaches the grid as soon as its cell editor
  // closes, which is when the user leaves it.
  connect(FPayeeModel, &QAbstractItemModel::dataChanged, this, &TfmMain::PayeeMappingChanged);
  connect(FPayeeModel, &QAbstractItemModel::rowsInserted, this, &TfmMain::PayeeMappingChanged);

  connect(ui->btSetUSINTUBID, &QPushButton::clicked, this, &TfmMain::btSetUSINTUBIDClick);
  connect(ui->btSetCanadaINTUBID, &QPushButton::clicked, this, &TfmMain::btSetCanadaINTUBIDClick);
  connect(ui->btLookUpINTUBID, &QPushButton::clicked, this, &TfmMain::btLookUpINTUBIDClick);
  connect(ui->btHint, &QPushButton::clicked, this, &TfmMain::btHintClick);
  connect(ui->edINTUBID->lineEdit(), &QLineEdit::editingFinished, this, [this] { RememberComboText(ui->edINTUBID); });
  connect(ui->edOFXBankID->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { RememberComboText(ui->edOFXBankID); });
  connect(ui->edOFXAccountNumber->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { RememberComboText(ui->edOFXAccountNumber); });

  connect(ui->pcMain, &QTabWidget::currentChanged, this, [this] {
    if (FRawViewStale) UpdateRawView();
  });
  for (QCheckBox* box : {ui->ckMaxSize, ui->ckSince, ui->ckUntil})
    connect(box, &QCheckBox::toggled, this, &TfmMain::UpdateSafeImportControls);
  // Leaving rows out, or putting them back, shows at once in the grid.
  connect(ui->ckSkipConverted, &QCheckBox::clicked, this, [this](bool skip) {
    FSession.Settings.SkipConverted = skip;
    const auto& rows = FSession.Transactions();
    for (int r = 0; r < rows.size(); ++r)
      if (FSession.ConvertedMark(rows[r])) FSession.SetChecked(r, !skip);
    FModel->RowsChanged();
  });

  connect(ui->mnLanguage, &QMenu::aboutToShow, this, &TfmMain::mnLanguageClick);
  connect(ui->mnAddEditTranslation, &QAction::triggered, this, &TfmMain::mnAddEditTranslationClick);
  connect(ui->Submitselectedtranslation1, &QAction::triggered, this, &TfmMain::SubmitselectedtranslationClick);
  connect(ui->OpenMappingFolder1, &QAction::triggered, this, &TfmMain::OpenMappingFolderClick);
  connect(ui->mnOnlineHelp, &QAction::triggered, this, &TfmMain::mnOnlineHelpClick);
  connect(ui->mnCheckForUpdates, &QAction::triggered, this, &TfmMain::mnCheckForUpdatesClick);
  connect(ui->mnAbout, &QAction::triggered, this, &TfmMain::mnAboutClick);

  // The help panel follows the pointer: every named control reports when
  // the pointer enters it.
  for (QWidget* w : findChildren<QWidget*>())
    if (!w->objectName().isEmpty()) w->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Settings

void TfmMain::PushSettings() {
  const TSessionSettings& s = FSession.Settings;
  ui->cbOFXAccountType->setCurrentText(s.DefaultAccountType);
  ui->edOFXAccountNumber->setCurrentText(s.DefaultAccountNumber);
  ui->edOFXBankID->setCurrentText(s.DefaultBankID);
  ui->cbBranchID->setCurrentText(s.BranchNumber);
  SelectCurrency(s.DefaultCurrency);
  ui->edINTUBID->setCurrentText(s.INTUBID);
  ui->edOFXBalance->setValue(s.Balance);
  const int encoding = ui->cbOFXEncoding->findText(s.Encoding);
  ui->cbOFXEncoding->setCurrentIndex(encoding >= 0 ? encoding : 0);
  ui->ckPayeeMemoDuplicate->setChecked(s.PayeeMemoDuplicate);
  ui->ckDeterministicReference->setChecked(s.DeterministicReference);
  ui->ckOpenAfterSave->setChecked(s.OpenAfterSave);
  ui->ckReferenceRepair->setChecked(s.ReferenceRepair);
  ui->ckSkipConverted->setChecked(s.SkipConverted);
  ui->ckSplitAccounts->setChecked(s.SplitAccounts);
  ui->ckMaxSize->setChecked(s.MaxSize > 0);
  if (s.MaxSize > 0) ui->edMaxSize->setValue(static_cast<int>(s.MaxSize / 1000));
  ui->ckSince->setChecked(s.Since > 0);
  ui->ckUntil->setChecked(s.Until > 0);
  if (s.Since > 0) ui->edSince->setDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(s.Since))));
  if (s.Until > 0) ui->edUntil->setDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(s.Until))));
  UpdateSafeImportControls();
}

void TfmMain::PullSettings() {
  TSessionSettings& s = FSession.Settings;
  s.DefaultAccountType = ui->cbOFXAccountType->currentText();
  s.DefaultAccountNumber = ui->edOFXAccountNumber->currentText();
  s.DefaultBankID = ui->edOFXBankID->currentText();
  s.BranchNumber = ui->cbBranchID->currentText();
  s.DefaultCurrency = ui->edOFXCurrency->currentData().toString();
  s.INTUBID = ui->edINTUBID->currentText();
  s.Balance = ui->edOFXBalance->value();
  s.Encoding = ui->cbOFXEncoding->currentText();
  s.PayeeMemoDuplicate = ui->ckPayeeMemoDuplicate->isChecked();
  s.DeterministicReference = ui->ckDeterministicReference->isChecked();
  s.OpenAfterSave = ui->ckOpenAfterSave->isChecked();
  s.PayeeMapping = FPayeeModel->Lines();
  s.ReferenceRepair = ui->ckReferenceRepair->isChecked();
  s.SkipConverted = ui->ckSkipConverted->isChecked();
  s.SplitAccounts = ui->ckSplitAccounts->isChecked();
  s.MaxSize = ui->ckMaxSize->isChecked() ? qint64(ui->edMaxSize->value()) * 1000 : 0;
  s.Since = ui->ckSince->isChecked() ? double(QDate(1899, 12, 30).daysTo(ui->edSince->date())) : 0;
  s.Until = ui->ckUntil->isChecked() ? double(QDate(1899, 12, 30).daysTo(ui->edUntil->date())) : 0;
}

void TfmMain::WriteSettings() {
  PullSettings();
  TSessionSettings& s = FSession.Settings;
  const QString box = ui->edFileName->text().trimmed();
  if (!box.isEmpty()) s.LoadPath = QFileInfo(box).isFile() ? QFileInfo(box).absoluteFilePath() : box;
  // The full path of the last conversion, or else the bare name start-up
  // put into the save dialog, so a run without a conversion restores no
  // save folder next time.
  s.SavePath = FLastSaved.isEmpty() ? FSaveName : FLastSaved;
  const auto items = [](const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
  };
  s.BankIDList = items(ui->edOFXBankID);
  s.AccountNumberList = items(ui->edOFXAccountNumber);
  s.INTUBIDList = items(ui->edINTUBID);
  const QRect g = isMaximized() ? normalGeometry() : geometry();
  s.Placement = {g.top(), g.left(), g.width(), g.height(), isMaximized()};
  try {
    FSession.WriteSettings(AppStorage());
  } catch (const EStorageError& e) {
    // Closing is never refused; the user learns that the choices are lost.
    ShowMessageBox(e.Message(), MB_OK | MB_ICONWARNING);
  }
}

// ---------------------------------------------------------------------------
// Loading

void TfmMain::btReadFileClick() {
  if (FLoading) return;
  const QString boxName = ui->edFileName->text().trimmed();
  if (!boxName.isEmpty()) {
    const QFileInfo info(boxName);
    if (FOpenFolder.isEmpty()) FOpenFolder = info.absoluteDir().exists() ? info.absolutePath() : GetDownloadsFolder();
    FOpenName = info.fileName();
  } else if (FOpenFolder.isEmpty()) {
    FOpenFolder = GetDownloadsFolder();
  }

  // A folder that does not exist (a fresh account without "Documents") would
  // turn up as a file name in the dialog: the nearest folder that exists
  // stands in.
  QString folder = FOpenFolder;
  while (!folder.isEmpty() && !QDir(folder).exists()) {
    const QString up = QFileInfo(folder).path();
    if (up == folder) break;
    folder = up;
  }
  FOpenFolder = QDir(folder).exists() ? QDir(folder).absolutePath() : QDir::homePath();

  QStringList files;
  if (OpenDialogOverride) {
    files = OpenDialogOverride();
  } else {
    QFileDialog dialog(this, FOpenDialogTitle, FOpenFolder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's dialog matches these ignoring letter case, so STATEMENT.QFX shows.
    dialog.setNameFilters({QStringLiteral("Statements (*.ofx *.qfx *.qbo *.qif *.csv *.tsv *.txt *.xlsx)"),
                           FAllFiles + QStringLiteral(" (*)")});
    if (!FOpenName.isEmpty()) dialog.selectFile(FOpenName);
    if (dialog.exec() != QDialog::Accepted) return;
    files = dialog.selectedFiles();
  }
  if (files.isEmpty()) return;
  LoadFiles(files);
}

void TfmMain::LoadFiles(const QStringList& files) {
  if (FLoading || files.isEmpty()) return;
  ClearListView();
  ui->meFileSource->clear();
  LoadBatch(files);
}

void TfmMain::AddHandedFiles(const QStringList& files) {
  if (FLoading || files.isEmpty()) return;
  LoadBatch(files);
}

void TfmMain::LoadBatch(const QStringList& files) {
  // One load for all the files: between two of them the window repaints and
  // shows the rows so far, but no second load can start.
  BeginLoad();
  int loaded = 0;
  for (qsizetype k = 0; k < files.size(); ++k) {
    const QString& f = files[k];
    // The box shows where the file is, whatever folder the program was
    // started in; the stored load path is taken from it.
    const QFileInfo info(f);
    ui->edFileName->setText(Native(info.absoluteFilePath()));
    FOpenFolder = info.absolutePath();
    FOpenName = info.fileName();
    if (LoadOneFile(info.absoluteFilePath())) ++loaded;
    // After the last file the grid is shown as EndLoad leaves it (its
    // columns fitted); showing it a moment earlier would paint it twice.
    if (k + 1 == files.size()) break;
    FModel->Reset();
    ShowLoadBusy();
    QCoreApplication::processEvents();
  }
  EndLoad();
  // Only the files that gave rows count; the ones passed over said so.
  if (files.size() > 1) ShowLoadedCount(loaded);
}

void TfmMain::ShowLoadedCount(int files) {
  ui->laProgress->setText(FillIn(FLoadedFromFiles, {Num(FSession.RowCount()), Num(files)}));
}

void TfmMain::edFileNameReturn() {
  if (FLoading) return;
  const QString name = ui->edFileName->text().trimmed();
  if (!name.isEmpty() && QFileInfo(name).isFile()) {
    ClearListView();
    LoadBatch({name});
  } else {
    btReadFileClick();
  }
}

QStringList TfmMain::ClipboardFiles() const {
  // A file manager's Copy puts the files' addresses on the clipboard; a
  // copied path arrives as text. Either way, only existing files count.
  QStringList files;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return files;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls())
      if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
  } else if (data->hasText()) {
    const QStringList lines = data->text().split(u'\n', Qt::SkipEmptyParts);
    // A page of text pasted by mistake is not a list of files.
    if (lines.size() <= 1000) {
      for (QString line : lines) {
        line = line.trimmed();
        const QUrl url(line);
        if (url.isLocalFile()) line = url.toLocalFile();
        if (!line.isEmpty() && QFileInfo(line).isFile()) files << line;
      }
    }
  }
  return files;
}

void TfmMain::UpdatePasteButton() { ui->btPasteFromClipboard->setEnabled(!FLoading && !ClipboardFiles().isEmpty()); }

void TfmMain::btPasteFromClipboardClick() { LoadFiles(ClipboardFiles()); }

bool TfmMain::LoadOneFile(const QString& fileName) {
  const QString shown = Native(fileName);
  if (!QFileInfo::exists(fileName)) {
    Warn(FillIn(FCannotFind, {shown}));
    return false;
  }
  if (!TConverterSession::IsSupportedExtension(fileName)) {
    ui->laProgress->setText(FillIn(FPassedOver, {QFileInfo(fileName).fileName()}));
    return false;
  }
  FLoadingName = QFileInfo(fileName).fileName();
  // A large statement's text, two bytes a character, would take more memory
  // than its rows; the raw view reads the file again when it is shown. A
  // table's text also serves the mapping dialog, so it is always kept.
  const bool keepText =
      TConverterSession::IsTabularExtension(fileName) || QFileInfo(fileName).size() <= KeptSourceBytes;
  FSession.KeepRawText = keepText;
  FRawFile = keepText ? QString() : fileName;
  TConverterSession::TLoadResult result = FSession.LoadFileIfSupported(fileName);
  if (result.Status == TConverterSession::TLoadStatus::NotRecognised) {
    // Columns nobody could name: the user names them in the mapping dialog.
    const QString error = Words(result.Error);
    ShowLoadBusy();
    for (const TMessage& note : result.Notes)
      if (note.Text() != TText::LoadReadWithProfile) ShowMessageBox(Words(note), MB_OK | MB_ICONWARNING);
    if (!FTabularPage->ReviewMapping(fileName)) {
      Warn(FillIn(FCannotRead, {shown, error}));
      return false;
    }
    result = FSession.LoadFileIfSupported(fileName);
    FSession.TabularMapping.reset();
  }
  if (result.Status == TConverterSession::TLoadStatus::Missing) {
    Warn(FillIn(FCannotFind, {shown}));
    return false;
  }
  if (result.Status == TConverterSession::TLoadStatus::Unreadable) {
    Warn(FillIn(FCannotRead, {shown, Words(result.Error)}));
    return false;
  }
  UpdateRawView();
  ShowTabularLoad(fileName, result);
  const TMessages remembered = ApplyAccountMemory();
  QString text = FillIn(FFileLoaded, {FLoadingName, Num(result.Transactions)});
  if (FSession.ConvertedCount() > 0)
    text += FillIn(FSession.Settings.SkipConverted ? FConvertedLeftOut : FConvertedKept, {Num(FSession.ConvertedCount())});
  // A value the user chose (a looked-up INTU.BID) must not be replaced
  // without a word.
  if (!remembered.isEmpty()) {
    text += QStringLiteral(". ") + FillIn(FRememberedApplied, {Words(remembered).join(QStringLiteral("; "))});
    FLoadIssues += remembered;
    ShowIssues(FLoadIssues, true);
  }
  ui->laProgress->setText(text);
  const TMessages warnings = FSession.TakeWarnings();
  if (!warnings.isEmpty()) Warn(Words(warnings).join(u'\n'));
  return true;
}

void TfmMain::Warn(const QString& text) {
  if (FHoldMessages) {
    FHeldMessages << text;
    return;
  }
  ShowLoadBusy();
  ShowMessageBox(text, MB_OK | MB_ICONWARNING);
}

void TfmMain::ShowTabularLoad(const QString& fileName, const TConverterSession::TLoadResult& result) {
  const bool tabular = TConverterSession::IsTabularExtension(fileName) && !FSession.LastTabular().Mapping.Roles.isEmpty();
  FTabularPage->ShowLoaded(tabular ? fileName : QString());
  if (!tabular) return;
  ui->pcSource->setCurrentWidget(FTabularPage);
  QString message = result.Transactions > 0 ? FLoadedText : FNothingLoadedText;
  SetHint(message.replace(QStringLiteral("%d"), QString::number(result.Transactions)), true);
  // The rows each file of the load left out, one file's after another's.
  const TMessages issues = FSession.TakeLoadIssues();
  if (!issues.isEmpty()) {
    FLoadIssues += issues;
    ShowIssues(FLoadIssues, true);
  }
  // A bank that changed its export must not be misread in silence; the
  // profile that read the file as expected needs no word.
  for (const TMessage& note : result.Notes)
    if (note.Text() != TText::LoadReadWithProfile) Warn(Words(note));
}

void TfmMain::BeginLoad() {
  FLoading = true;
  // Rows are looked up in the history only when it holds any: a first
  // statement, or every statement of a user who never converted, then
  // loads as fast as without a history.
  FSession.MarkConverted = HistoryMayKnowRows();
  FLastProgressMs = ProgressClock().elapsed();
  FLastClockMs = FLastProgressMs;
  FSession.ProgressStride = 1;
  FSession.ProgressCalls = 0;
  FLoadIssues.clear();
  ui->lvImport->setSortingEnabled(false);
  // Most reports only count (see LoadingProgress), which the session does,
  // short of a call.
  FSession.OnProgress = [this](int mode, int progress) { return LoadingProgress(mode, progress); };
  // The controls are disabled and the cursor made busy only when the load
  // first lets the window paint or take input (ShowLoadBusy): a statement
  // read in a moment never showed them otherwise, and switching them off
  // and on again cost their repainting.
  FLoadShownBusy = false;
}

void TfmMain::ShowLoadBusy() {
  if (!FLoading || FLoadShownBusy) return;
  FLoadShownBusy = true;
  // The window keeps painting and moving while a statement loads, but
  // nothing that starts another load or changes the rows can run.
  SetLoadControlsEnabled(false);
  ui->btPasteFromClipboard->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TfmMain::EndLoad() {
  FSession.OnProgress = nullptr;
  FLoading = false;
  if (std::exchange(FLoadShownBusy, false)) {
    QApplication::restoreOverrideCursor();
    SetLoadControlsEnabled(true);
    UpdatePasteButton();
  }
  FModel->Reset();
  // A rebuilt grid is in load order again. The indicator is set before
  // sorting is switched on, which sorts by it: the other way round, the
  // rows would first be sorted by the user's last column and then back.
  ui->lvImport->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  ui->lvImport->setSortingEnabled(true);
  FitColumns();
  FitDateLimits();
  UpdateSelectAll();
  if (FCloseRequested) QTimer::singleShot(0, this, &TfmMain::close);
}

void TfmMain::SetLoadControlsEnabled(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(ui->edFileName), static_cast<QWidget*>(ui->btReadFile),
                     static_cast<QWidget*>(ui->paSelectAll), static_cast<QWidget*>(ui->btSave),
                     static_cast<QWidget*>(ui->PayeeMapping)})
    w->setEnabled(enabled);
  for (QAction* a : {ui->mnLoad, ui->mnSave, ui->mnSelectAllRows, ui->mnChangeAmountSign}) a->setEnabled(enabled);
  setAcceptDrops(enabled);
}

bool TfmMain::LoadingProgress(int mode, int) {
  // The OFX reader reports every tag, a million times for a large
  // statement, and asking the clock each time took a fifth of the load. So
  // only one report in the session's ProgressStride comes here (the
  // session counts the others): the stride doubles while these come less
  // than a millisecond apart and halves when they come slower, so a reader
  // that reports seldom (a table reports every thousand rows) is still
  // heard each time. The start and end of a file always come here.
  int& stride = FSession.ProgressStride;
  const qint64 now = ProgressClock().elapsed();
  if (mode != 1)
    stride = 1;
  else if (now - FLastClockMs < 1)
    stride = std::min(stride * 2, kMaxProgressStride);
  else if (now - FLastClockMs > 2)
    stride = std::max(stride / 2, 1);
  FLastClockMs = now;
  if (now - FLastProgressMs < LoadProgressIntervalMs) return true;
  FLastProgressMs = now;
  ui->laProgress->setText(FillIn(FReading, {FLoadingName, Num(FSession.Transactions().size())}));
  ShowLoadBusy();
  QCoreApplication::processEvents();
  return true;
}

bool TfmMain::HistoryMayKnowRows() {
  // Rows this run wrote are known even to a history that records nothing
  // (a read-only one).
  return FConverted || !FHistory || FHistory->MayKnowTransactions();
}

void TfmMain::ClearListView() {
  FSession.ClearListView();
  if (FModel) FModel->Reset();
}

void TfmMain::UpdateRawView() {
  // A large statement's text takes longer to lay out than to read, so the
  // raw view is filled when it is first shown after a load.
  FRawViewStale = true;
  if (ui->pcMain->currentWidget() != ui->tsSource) return;
  QString text = FSession.RawText();
  if (text.isEmpty() && !FRawFile.isEmpty()) TextFile::ReadText(FRawFile, text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  ui->meFileSource->setPlainText(text);
  FRawViewStale = false;
}

// ---------------------------------------------------------------------------
// Reviewing

void TfmMain::lvImportDoubleClick(const QModelIndex& index) {
  if (!index.isValid() || FLoading) return;
  FSession.FlipSign(index.row());
  // The Balance column of every row of its account moves with it.
  FModel->RowsChanged();
}

void TfmMain::btChangeAmountSignClick() {
  if (FLoading) return;
  FSession.ChangeAmountSign();
  FModel->RowsChanged();
}

void TfmMain::ckSelectAllClick(bool checked) {
  if (FLoading) return;
  FSession.SetAllChecked(checked);
  FModel->RowsChanged();
}

void TfmMain::UpdateSelectAll() {
  // Partly checked while some rows are left out: a click then checks all.
  const int checked = FSession.CheckedCount();
  const int rows = FSession.RowCount();
  if (rows > 0 && checked > 0 && checked < rows) {
    ui->ckSelectAll->setCheckState(Qt::PartiallyChecked);
  } else {
    ui->ckSelectAll->setTristate(false);
    ui->ckSelectAll->setChecked(rows == 0 || checked == rows);
  }
}

void TfmMain::PayeeMappingChanged() {
  FSession.Settings.PayeeMapping = FPayeeModel->Lines();
  FSession.RepopulateItems();
  FModel->RowsChanged();
}

void TfmMain::FitColumns() {
  // Each column as wide as its caption and the widest of a sample of rows
  // spread over the statement; measuring every cell of a large statement
  // would take longer than loading it.
  const QFont font = ui->lvImport->font();
  const QFontMetrics cells(font);
  const QFontMetricsF cellsF(font);
  const QFontMetrics captions(ui->lvImport->horizontalHeader()->font());
  const int rows = FModel->rowCount();
  const int step = std::max(1, rows / kWidthSampleRows);
  const int checkWidth = ui->lvImport->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
  // Laying a text out is most of the cost, and the cells repeat (empty
  // split columns, a few types, accounts and payees): each distinct text is
  // laid out once.
  QHash<QString, int> measured;
  // Most cells need not be laid out at all: the sum of a text's character
  // advances, each looked up once, comes within a few pixels of its width
  // (kerning and rounding). So only the texts whose sum comes near the
  // greatest are laid out, a few of them: in a column of dates or amounts
  // every text is near, and any of them is as wide as the widest to a
  // pixel or two, well inside the column's padding. A text with a
  // character beyond Latin-1 has no sum: its script may be shaped, so it is
  // always laid out.
  std::array<qreal, 256> charAdvance;
  charAdvance.fill(-1);
  const auto estimate = [&](const QString& text) -> qreal {
    qreal sum = 0;
    for (const QChar ch : text) {
      const char16_t u = ch.unicode();
      if (u > 0xFF) return std::numeric_limits<qreal>::infinity();
      qreal& a = charAdvance[u];
      if (a < 0) a = cellsF.horizontalAdvance(ch);
      sum += a;
    }
    return sum;
  };
  constexpr int kPadding = 24;
  constexpr qreal kNear = 2;
  constexpr int kNearTexts = 8;
  constexpr int kMaxColumnWidth = 320;
  std::vector<std::pair<qreal, QString>> texts;
  texts.reserve(static_cast<size_t>(kWidthSampleRows) + 1);
  for (int c = 0; c < FModel->columnCount(); ++c) {
    texts.clear();
    for (int r = 0; r < rows; r += step) {
      QString text = FModel->CellText(r, c);
      if (!text.isEmpty()) texts.emplace_back(estimate(text), std::move(text));
    }
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    int widest = 0;
    int near = 0;
    for (const auto& [sum, text] : texts) {
      const bool shaped = std::isinf(sum);
      if (!shaped && sum + kNear < widest) break;
      auto it = measured.constFind(text);
      if (it == measured.cend()) {
        if (!shaped && ++near > kNearTexts) break;
        it = measured.insert(text, cells.horizontalAdvance(text));
      }
      widest = std::max(widest, *it);
      // A long memo may run on; the columns after it stay within reach.
      if (widest + kPadding >= kMaxColumnWidth) break;
    }
    int width = std::max(captions.horizontalAdvance(FModel->headerData(c, Qt::Horizontal).toString()), widest) + kPadding;
    if (c == 0) width += checkWidth;
    ui->lvImport->setColumnWidth(c, std::min(width, kMaxColumnWidth));
  }
  ui->lvImport->setColumnHidden(TTransactionModel::ConvertedColumn(), FSession.ConvertedCount() == 0);
}

// ---------------------------------------------------------------------------
// Converting

QString TfmMain::SuggestedSaveName() const {
  const QString box = ui->edFileName->text().trimmed();
  if (box.isEmpty()) return QStringLiteral("file1.qbo");
  const QFileInfo info(box);
  const QString suffix = info.suffix();
  QString name = info.fileName();
  if (!suffix.isEmpty()) name.chop(suffix.size() + 1);
  return name + QStringLiteral(".qbo");
}

QString TfmMain::AskSaveName() {
  if (FSaveFolder.isEmpty()) {
    const QString box = ui->edFileName->text().trimmed();
    if (!box.isEmpty()) FSaveFolder = QFileInfo(box).absolutePath();
  }
  const QString suggested = SuggestedSaveName();
  if (SaveDialogOverride) return SaveDialogOverride(suggested);
  QFileDialog dialog(this, FSaveDialogTitle, FSaveFolder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("QuickBooks Web Connect (*.qbo)")});
  dialog.setDefaultSuffix(QStringLiteral("qbo"));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.selectFile(suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TfmMain::btSaveClick() {
  if (FLoading) return;
  if (FSession.CheckedCount() == 0) {
    ui->laProgress->setText(FNothingChecked);
    return;
  }
  PullSettings();
  int outside = 0;
  if (FSession.RowsToWrite(&outside).empty() && outside > 0) {
    ShowMessageBox(FillIn(FNothingInDates, {Num(outside)}), MB_OK | MB_ICONWARNING);
    return;
  }
  // Rows converted before, by an earlier run or a Convert of this one,
  // would be imported twice.
  const TConverterSession::TConvertedBefore before =
      HistoryMayKnowRows() ? FSession.ConvertedBefore() : TConverterSession::TConvertedBefore();
  const TMessages historyWarnings = FSession.TakeWarnings();
  if (!historyWarnings.isEmpty()) ShowIssues(historyWarnings);
  if (before.Count > 0 &&
      ShowMessageBox(FillIn(FConvertedAgain, {Num(before.Count), Native(before.Example)}),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;
  QString name = AskSaveName();
  if (name.isEmpty()) return;

  // The file is always a .qbo, whatever the name typed ends in.
  QFileInfo chosen(name);
  QString base = chosen.fileName();
  if (!chosen.suffix().isEmpty()) base.chop(chosen.suffix().size() + 1);
  const QString target = QDir(chosen.absolutePath()).filePath(base + QStringLiteral(".qbo"));
  // The dialog asked about the name typed; a different file about to be
  // replaced deserves the same question.
  if (target != chosen.absoluteFilePath() && QFileInfo::exists(target) &&
      ShowMessageBox(FillIn(FAlreadyExists, {Native(target)}) + u'\n' + FReplaceIt,
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;

  TMessage error;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  FConverted = true;
  // A large conversion takes seconds: the window keeps painting and says
  // what it does. The progress window is modal, so nothing can change the
  // rows or start other work meanwhile; there is no Cancel, since a
  // conversion stopped half way would have to undo its history.
  const std::unique_ptr<QProgressDialog> progress(
      NewBusyProgress(this, QStringLiteral("ConvertProgress"), FConverting));
  QElapsedTimer running;
  running.start();
  qint64 lastEvents = -1000;  // the first call may already paint
  FSession.WriteProgress = [&] {
    const qint64 now = running.elapsed();
    if (now < ConvertProgressDelayMs || now - lastEvents < 100) return;
    lastEvents = now;
    if (!progress->isVisible()) progress->show();
    QCoreApplication::processEvents();
  };
  const bool saved = FSession.Convert(target, &error);
  FSession.WriteProgress = nullptr;
  progress->hide();
  QApplication::restoreOverrideCursor();
  const TConverterSession::TConversionReport& report = FSession.LastConversion();
  ShowIssues(report.Warnings + report.Repairs + report.Issues);
  QStringList shown;
  for (const QString& f : report.Files) shown << QFileInfo(f).fileName();
  ui->laOutputFiles->setText(shown.isEmpty() ? QString() : FillIn(FWritten, {shown.join(QStringLiteral(", "))}));
  if (!saved) {
    if (report.NothingInDates)
      ShowMessageBox(FillIn(FNothingInDates, {Num(report.OutsideDates)}), MB_OK | MB_ICONWARNING);
    else
      ShowMessageBox(FCannotSave + QStringLiteral("\n\n") + Native(target) + QStringLiteral("\n") + Words(error),
                     MB_OK | MB_ICONERROR);
    return;
  }
  FSaveFolder = QFileInfo(target).absolutePath();
  FSaveName = QFileInfo(target).fileName();
  FLastSaved = QFileInfo(target).absoluteFilePath();
  ui->laProgress->setText(FillIn(FConvertedInto, {Num(report.Written), shown.size() == 1
                                                                           ? shown.first()
                                                                           : FillIn(FFilesCount, {Num(shown.size())})}));
  if (ui->ckOpenAfterSave->isChecked()) OpenDocument(target);
}

// ---------------------------------------------------------------------------
// Output panel

void TfmMain::UpdateSafeImportControls() {
  ui->edMaxSize->setEnabled(ui->ckMaxSize->isChecked());
  ui->edSince->setEnabled(ui->ckSince->isChecked());
  ui->edUntil->setEnabled(ui->ckUntil->isChecked());
}

TMessages TfmMain::ApplyAccountMemory() {
  // What the user typed since the last conversion counts until the stored
  // values replace it.
  PullSettings();
  TMessages changes;
  if (FSession.ApplyAccountMemory(&changes)) {
    PushSettings();
    // The output account may be another now, and with it what was
    // converted before.
    if (!changes.isEmpty()) FSession.MarkConvertedRows();
  }
  return changes;
}

bool TfmMain::TypeIntoDateBox(QDateEdit* box, QKeyEvent* key) {
  // A date box takes a date typed in full, 2025-12-01, as it is shown. Left
  // to itself it refuses typing over its whole text, and a "-" typed after
  // a section it filled itself skips the next section, so the year or
  // month typed ended up elsewhere.
  QLineEdit* edit = box->findChild<QLineEdit*>();
  const QString typed = key->text();
  if (!edit || typed.size() != 1) return false;
  const QChar c = typed.front();
  const QString text = edit->text();
  if (c.isDigit() && edit->hasSelectedText() && edit->selectedText() == text) {
    box->setSelectedSection(QDateTimeEdit::YearSection);
    return false;
  }
  if (c == u'-' || c == u'/' || c == u'.') {
    const int at = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    // Already at the start of the next section: the separator is typed, not
    // a request to move on.
    if (at > 0 && at <= text.size() && !text.at(at - 1).isDigit()) return true;
  }
  return false;
}

void TfmMain::FitDateLimits() {
  double first = 0, last = 0;
  if (const TConverterSession::TBuiltRows* built = FSession.BuiltRows()) {
    // The walk that found the accounts for the remembered settings found
    // them too.
    first = built->FirstDate;
    last = built->LastDate;
  } else {
    for (const TParsedTransaction* T : FSession.Transactions()) {
      if (T->Date() <= 0) continue;
      if (first == 0 || T->Date() < first) first = T->Date();
      if (T->Date() > last) last = T->Date();
    }
  }
  if (first <= 0) return;
  const QDate epoch(1899, 12, 30);
  if (!ui->ckSince->isChecked()) ui->edSince->setDate(epoch.addDays(static_cast<qint64>(std::floor(first))));
  if (!ui->ckUntil->isChecked()) ui->edUntil->setDate(epoch.addDays(static_cast<qint64>(std::floor(last))));
}

void TfmMain::ShowIssues(const TMessages& issues, bool fromLoad) {
  FIssues = issues;
  FIssuesFromLoad = fromLoad;
  ui->laIssues->setText(fromLoad ? FIssuesOfLoad : FIssuesOfConversion);
  FIssuesModel->setStringList(Words(issues));
  ui->pcMain->setTabVisible(ui->pcMain->indexOf(ui->tsIssues), !issues.isEmpty());
}

QString TfmMain::Words(const TMessage& message) const { return message.Render(FMessageTexts); }

QStringList TfmMain::Words(const TMessages& messages) const {
  QStringList lines;
  lines.reserve(messages.size());
  for (const TMessage& m : messages) lines << Words(m);
  return lines;
}

void TfmMain::SelectCurrency(const QString& code) {
  const int i = ui->edOFXCurrency->findData(code);
  ui->edOFXCurrency->setCurrentIndex(i >= 0 ? i : 0);
}

void TfmMain::btSetUSINTUBIDClick() {
  FSession.ApplyUSPreset();
  SelectCurrency(FSession.Settings.DefaultCurrency);
  ui->edINTUBID->setCurrentText(FSession.Settings.INTUBID);
}

void TfmMain::btSetCanadaINTUBIDClick() {
  FSession.ApplyCanadaPreset();
  SelectCurrency(FSession.Settings.DefaultCurrency);
  ui->edINTUBID->setCurrentText(FSession.Settings.INTUBID);
}

void TfmMain::RememberComboText(QComboBox* box, int keep) {
  const QString text = box->currentText().trimmed();
  if (text.isEmpty()) return;
  if (box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) box->insertItem(0, text);
  while (box->count() > keep) box->removeItem(box->count() - 1);
  box->setCurrentText(text);
}

// ---------------------------------------------------------------------------
// Menus

void TfmMain::mnLanguageClick() {
  for (QAction* a : ui->mnLanguage->actions())
    if (a->property("languageCode").isValid()) {
      ui->mnLanguage->removeAction(a);
      a->deleteLater();
    }
  const QString current = Translator().Language();
  for (const TLanguageChoice& choice : Translator().GetLanguageMenuChoices()) {
    QAction* a = ui->mnLanguage->addAction(choice.Caption);
    a->setProperty("languageCode", choice.Code);
    a->setCheckable(true);
    a->setChecked(choice.Code.compare(current, Qt::CaseInsensitive) == 0);
    const QString code = choice.Code;
    connect(a, &QAction::triggered, this, [this, code] { ChooseLanguage(code); });
  }
  UpdateSubmitTranslation();
}

void TfmMain::UpdateSubmitTranslation() {
  // Only a file on disk can be sent; the built-in languages are ours already.
  ui->Submitselectedtranslation1->setEnabled(Translator().GetTranslationType(Translator().Language()) == tlftFile);
}

void TfmMain::ChooseLanguage(const QString& code) {
  if (code == Translator().Language()) return;
  Translator().SetLanguage(code);
  MyApp().Language = code;
  LoadQtTranslations(code);
  UpdateSubmitTranslation();
  try {
    AppStorage().WriteString(QStringLiteral("language"), code);
  } catch (const EStorageError& e) {
    ShowMessageBox(e.Message(), MB_OK | MB_ICONWARNING);
  }
}

void TfmMain::LoadQtTranslations(const QString& code) {
  // Qt's own texts (dialog buttons, the file dialog) in the same language.
  if (FQtBaseTranslator) {
    QCoreApplication::removeTranslator(FQtBaseTranslator);
    delete FQtBaseTranslator;
    FQtBaseTranslator = nullptr;
  }
  if (code.isEmpty() || code == u"default") return;
  QString name = code;
  name.replace(u'-', u'_');
  auto* t = new QTranslator(this);
  if (t->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(t);
    FQtBaseTranslator = t;
  } else {
    delete t;
  }
}

void TfmMain::OpenMappingFolderClick() {
  OpenDocument(GetDataFolder(QStringLiteral("CSV Mappings"), CompanyStorage().StorageFolder()));
}

void TfmMain::mnOnlineHelpClick() { OpenDocument(MyApp().ManualURL); }

void TfmMain::mnAboutClick() {
  TfmAbout::ShowForm(QStringLiteral("Quillon"), GetAppVersionString(), ProductWebPageURL(), 2008);
}

void TfmMain::mnCheckForUpdatesClick() {
  // The new version is running: this one ends as a closed window does,
  // keeping its settings.
  if (RunUpdateCheck(false, this, FCheckingUpdates) == UpdateResult::Started) close();
}

void TfmMain::btLookUpINTUBIDClick() {
  // Nothing chosen leaves the identifier the user had.
  const QString bankID = TfmFiDir::LookupINTUBID();
  if (!bankID.isEmpty()) ui->edINTUBID->setCurrentText(bankID);
}

void TfmMain::mnAddEditTranslationClick() {
  const QString language = TfmSelfTranslate::ShowSelfTranslate(Translator().Language(), MyApp().Name,
                                                               MyApp().Version, MyApp().HomeURL, this);
  // Assigned even when unchanged: the user may have just saved new texts
  // for the current language. Trying a translation does not make it the
  // stored choice; the Language menu does that.
  if (!language.isEmpty()) {
    Translator().SetLanguage(language);
    MyApp().Language = language;
    LoadQtTranslations(language);
  }
  UpdateSubmitTranslation();
}

void TfmMain::SubmitselectedtranslationClick() {
  const QString language = Translator().Language();
  TfmSelfTranslate::SendLanguageFile(language, Translator().GetFileName(language), MyApp().Name, MyApp().Version,
                                     MyApp().HomeURL);
}

void TfmMain::ShowHintFor(QWidget* control) { SetHint(control->objectName(), false); }

void TfmMain::ShowGeneralHelp() { SetHint(QString(), false); }

void TfmMain::SetHint(const QString& s, bool AsIs) {
  FHintName = s;
  FHintAsIs = AsIs;
  if (AsIs) {
    ui->laHelpHint->setText(s);
    FHintURL.clear();
    ui->btHint->setVisible(false);
    return;
  }
  const THintPackage hint = THintHelper::GetHint(s, MyApp().Name);
  ui->laHelpHint->setText(hint.Hint);
  FHintURL = hint.ButtonURL;
  ui->btHint->setToolTip(hint.ButtonURL);
  ui->btHint->setVisible(!hint.ButtonURL.isEmpty());
}

void TfmMain::btHintClick() {
  if (!FHintURL.isEmpty()) OpenDocument(FHintURL);
}

void TfmMain::FirstIdle() {
  if (!FFirstTime) return;
  FFirstTime = false;
  const QStringList held = std::exchange(FHeldMessages, {});
  for (const QString& text : held) ShowMessageBox(text, MB_OK | MB_ICONWARNING);
  // A new user learns what to set before the first file is chosen.
  if (FFirstTimeRun) {
    if (FirstNoticeOverride) {
      FirstNoticeOverride();
    } else {
      TConverterFirstNotice::Show(this);
    }
  }
  if (ui->edFileName->text().trimmed().isEmpty()) btReadFileClick();
}

// ---------------------------------------------------------------------------
// Translation

void TfmMain::Translate(quint16 iKey, const QString& value) {
  // The grid's captions and the help panel's texts share the window's
  // section.
  TParsedTransactionView::TranslateCaption(iKey, value);
  THintHelper::TranslateHint(iKey, value);
  auto text = [this, &value](QAbstractButton* b) { SetButtonText(b, value); };
  auto label = [&value](QLabel* l) { l->setText(value); };
  switch (iKey) {
    case 10003: text(ui->btReadFile); break;
    case 10011: text(ui->ckSelectAll); ui->mnSelectAllRows->setText(QString(value).remove(u'&')); break;
    case 10015: ui->pcMain->setTabText(ui->pcMain->indexOf(ui->tsGrid), value); break;
    case 10016: ui->pcMain->setTabText(ui->pcMain->indexOf(ui->tsSource), value); break;
    case 10029: ui->mnFile->setTitle(value); break;
    case 10030: ui->mnLoad->setText(value); break;
    case 10031: ui->mnSave->setText(value); break;
    case 10032: ui->mnExit->setText(value); break;
    case 10033: ui->mnEdit->setTitle(value); break;
    case 10036: ui->mnLanguage->setTitle(value); break;
    case 10037: ui->mnAddEditTranslation->setText(value); break;
    case 10038: ui->mnHelp->setTitle(value); text(ui->btHint); break;
    case 10039: ui->mnAbout->setText(value); break;
    case 10040: ui->mnOnlineHelp->setText(value); break;
    case 10043: FOpenDialogTitle = value; break;
    case 10044: FSaveDialogTitle = value; break;
    case 10046: ui->mnCheckForUpdates->setText(value); break;
    case 10048: ui->Submitselectedtranslation1->setText(value); break;
    case 10063: FCannotSave = value; break;
    case 10066: FAllFiles = value; break;
    case 10070: label(ui->laOFXDefaultAccountType); ui->cbOFXAccountType->setAccessibleName(value); break;
    case 10071:
      label(ui->laOFXBankID);
      ui->laOFXBankID->setText(value + u':');
      ui->edOFXBankID->setAccessibleName(value);
      break;
    case 10084: text(ui->ckOpenAfterSave); break;
    case 10101: ui->pcSource->setTabText(ui->pcSource->indexOf(ui->tsSourceRawView), value); break;
    case 10100: ui->pcSource->setTabText(ui->pcSource->indexOf(FTabularPage), value); break;
    case 10027: FNothingLoadedText = value; break;
    case 10028: FLoadedText = value; break;
    case 10205: text(ui->btChangeAmountSign); ui->mnChangeAmountSign->setText(value); break;
    case 10208: text(ui->btPasteFromClipboard); break;
    case 10210: label(ui->laDefaultAccountNumber); ui->edOFXAccountNumber->setAccessibleName(QString(value).remove(u':')); break;
    case 10211: FPlaceholder = value; ui->edFileName->setPlaceholderText(value); break;
    case 10411: ui->pcMain->setTabText(ui->pcMain->indexOf(ui->tsPayeeMapping), value); break;
    case 10413: text(ui->btLookUpINTUBID); break;
    case 10420: label(ui->laOFXBranchID); ui->cbBranchID->setAccessibleName(value); break;
    case 10432: label(ui->laBalance); ui->edOFXBalance->setAccessibleName(QString(value).remove(u':')); break;
    case 10433: label(ui->laOFXDefaultCurrency); ui->edOFXCurrency->setAccessibleName(QString(value).remove(u':')); break;
    case 10434: text(ui->ckPayeeMemoDuplicate); break;
    case 10435: text(ui->ckDeterministicReference); break;
    case 10436: text(ui->btSave); break;
    case 10437: ui->OpenMappingFolder1->setText(value); break;
    case 10438: label(ui->laOFXEncoding); ui->cbOFXEncoding->setAccessibleName(QString(value).remove(u':')); break;
    case 10490: FConvertedAgain = value; break;
    case 10491: FRememberedApplied = value; break;
    case 10492: FNothingInDates = value; break;
    case 10410: ui->pcMain->setTabText(ui->pcMain->indexOf(ui->tsIssues), value); break;
    case 10500:
      FIssuesOfConversion = value;
      if (!FIssuesFromLoad) label(ui->laIssues);
      break;
    case 10527:
      FIssuesOfLoad = value;
      if (FIssuesFromLoad) label(ui->laIssues);
      break;
    case 10501: ui->paSafeImport->setTitle(value); ui->paSafeImport->setAccessibleName(value); break;
    case 10502: text(ui->ckReferenceRepair); break;
    case 10503: text(ui->ckSkipConverted); break;
    case 10504: text(ui->ckSplitAccounts); break;
    case 10505: text(ui->ckMaxSize); ui->edMaxSize->setAccessibleName(QString(value).remove(u'&')); break;
    case 10506: ui->edMaxSize->setToolTip(value); break;
    case 10507: text(ui->ckSince); ui->edSince->setAccessibleName(QString(value).remove(u'&')); break;
    case 10508: text(ui->ckUntil); ui->edUntil->setAccessibleName(QString(value).remove(u'&')); break;
    case 10509: FModel->SetConvertedCaption(value); break;
    case 10510: FModel->SetConvertedFormat(value); break;
    case 10511: FLoadedFromFiles = value; break;
    case 10512: FNothingChecked = value; break;
    case 10513: FFileLoaded = value; break;
    case 10514: FConvertedLeftOut = value; break;
    case 10515: FConvertedKept = value; break;
    case 10516: FReading = value; break;
    case 10517: FPassedOver = value; break;
    case 10518: FConvertedInto = value; break;
    case 10519: FFilesCount = value; break;
    case 10520: FWritten = value; break;
    case 10521: FCannotFind = value; break;
    case 10522: FCannotRead = value; break;
    case 10523: FAlreadyExists = value; break;
    case 10524: FReplaceIt = value; break;
    case 10525: label(ui->laPayeeMappingNote); break;
    case 10526: FModel->SetLeftOutNote(value); break;
    case 10536: FCheckingUpdates = value; break;
    case 10537: FConverting = value; break;
    case 10538: FPayeeModel->SetTitles(value, FPayeeModel->headerData(1, Qt::Horizontal).toString()); break;
    case 10539: FPayeeModel->SetTitles(FPayeeModel->headerData(0, Qt::Horizontal).toString(), value); break;
    default:
      // The texts of the issues the session reports, filled in when shown.
      if (TMessage::IsMessageKey(iKey)) FMessageTexts.insert(iKey, value);
      break;
  }
}

void TfmMain::PostTranslate() {
  // The panel shows its text in the new language; a load result stays as it
  // was written.
  if (!FHintAsIs) SetHint(FHintName, false);
  // The issues shown are said again in the new language.
  if (!FIssues.isEmpty()) FIssuesModel->setStringList(Words(FIssues));
  // The patterns' column keeps room for its title in this language.
  const QHeaderView* mapping = ui->PayeeMapping->horizontalHeader();
  ui->PayeeMapping->setColumnWidth(0, std::max({mapping->defaultSectionSize(), mapping->sectionSizeHint(0),
                                                ui->PayeeMapping->columnWidth(0)}));
  if (FModel) {
    FModel->CaptionsChanged();
    FitColumns();
  }
  // New texts need other widths; before the first showing the columns are
  // placed once the window has its size.
  if (FColumnsPlaced) FitSideColumns();
}

void TfmMain::SetButtonText(QAbstractButton* button, const QString& value) {
  button->setAccessibleName(QString(value).remove(u'&'));
  if (auto* box = qobject_cast<QCheckBox*>(button); box && ui->sbOutputContents->isAncestorOf(box)) {
    // Wrapped to the settings column's width once it is known.
    box->setProperty("fullText", value);
    if (!FColumnsPlaced) box->setText(value);
    return;
  }
  button->setText(value);
}

void TfmMain::WrapCheckBoxes(int width) {
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 6;
  for (QCheckBox* box : ui->sbOutputContents->findChildren<QCheckBox*>()) {
    const QString full = box->property("fullText").toString();
    // Each box's room: the column less the frames and margins around it;
    // once laid out, the box's own distance from the column's edge tells.
    const int laidOut = box->mapTo(ui->sbOutputContents, QPoint(0, 0)).x();
    if (box->testAttribute(Qt::WA_WState_Created) && laidOut > 0) {
      box->setText(WrapToWidth(full, box->fontMetrics(), width - 2 * laidOut - indicator));
      continue;
    }
    int inset = 0;
    for (QWidget* w = box->parentWidget(); w && w != ui->sbOutputContents; w = w->parentWidget()) {
      if (QLayout* l = w->layout()) {
        const QMargins m = l->contentsMargins();
        inset += m.left() + m.right();
      }
      if (auto* frame = qobject_cast<QFrame*>(w)) inset += 2 * frame->frameWidth();
      if (qobject_cast<QGroupBox*>(w)) inset += 4;
    }
    box->setText(WrapToWidth(full, box->fontMetrics(), width - inset - indicator));
  }
}

void TfmMain::FitSideColumns() {
  // The settings column: room for about thirty-six average characters, so
  // the long check-box texts wrap into two or three lines, and never less
  // than its widest field or button needs. No language then needs a
  // horizontal scroll bar there.
  const int scroll = ui->sbOutput->verticalScrollBar()->sizeHint().width();
  const int target = std::max({fontMetrics().averageCharWidth() * 36, 230, AccountFormWidth()});
  WrapCheckBoxes(target);
  ui->sbOutputContents->adjustSize();
  const int contents = std::max(target, ui->sbOutputContents->minimumSizeHint().width());
  // Wider fields widened the column: the texts may use that room too.
  if (contents > target) WrapCheckBoxes(contents);
  const int right = contents + scroll + 2;
  ui->sbOutput->setMinimumWidth(right);

  // The left column: its buttons whole, in every language.
  if (QLayout* l = ui->sbLeftContents->layout()) l->activate();
  const int leftScroll = ui->sbLeft->verticalScrollBar()->isVisible() ? scroll : 0;
  int left = std::max(ui->sbLeftContents->sizeHint().width(), ui->sbLeftContents->minimumSizeHint().width()) +
             leftScroll + 4;
  ui->sbLeft->setMinimumWidth(left);

  const int total = ui->spColumns->width();
  ui->spColumns->setSizes({left, std::max(200, total - left - right), right});
  // Measured once laid out: a button still short of its text widens the
  // column by what it lacks.
  if (QLayout* l = ui->sbLeftContents->layout()) l->activate();
  int lacking = 0;
  for (QAbstractButton* b : ui->sbLeftContents->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(this)) lacking = std::max(lacking, b->minimumSizeHint().width() - b->width());
  if (lacking > 0) {
    left += lacking;
    ui->sbLeft->setMinimumWidth(left);
    ui->spColumns->setSizes({left, std::max(200, total - left - right), right});
  }
  FitHelpPanel();
}

int TfmMain::AccountFormWidth() const {
  // The widest label of the account's boxes, and beside it room for about
  // twenty-two characters: a currency's code and the start of its name stay
  // readable in a language with long labels too.
  int labels = 0;
  for (int r = 0; r < ui->layOutputOFX->rowCount(); ++r) {
    const QLayoutItem* item = ui->layOutputOFX->itemAt(r, QFormLayout::LabelRole);
    if (item && item->widget() && !item->widget()->isHidden()) labels = std::max(labels, item->sizeHint().width());
  }
  const QMargins form = ui->layOutputOFX->contentsMargins();
  const QMargins column = ui->layOutput->contentsMargins();
  // The group box's frame, as the check boxes' wrapping counts it.
  const int frame = 4;
  return labels + std::max(0, ui->layOutputOFX->horizontalSpacing()) + fontMetrics().averageCharWidth() * 22 +
         form.left() + form.right() + column.left() + column.right() + frame;
}

void TfmMain::FitHelpPanel() {
  // As tall as the longest hint needs at the column's width, so the panel
  // does not jump while the pointer moves over the settings; the settings
  // keep the rest.
  const QMargins m = ui->layHelp->contentsMargins();
  const int width = std::max(100, ui->spRight->width() - m.left() - m.right() - 2 * ui->paHelp->frameWidth());
  int text = 0;
  for (const QString& hint : THintHelper::AllHints()) {
    ui->laHelpHint->setText(hint);
    text = std::max(text, ui->laHelpHint->heightForWidth(width));
  }
  if (FHintAsIs)
    ui->laHelpHint->setText(FHintName);
  else
    SetHint(FHintName, false);
  text = std::max(text, ui->laHelpHint->heightForWidth(width));
  int help = text + m.top() + m.bottom() + 2 * ui->paHelp->frameWidth();
  if (ui->btHint->isVisible()) help += ui->btHint->sizeHint().height() + ui->layHelp->spacing();
  const int total = ui->spRight->height();
  help = std::min(help, total / 2);
  ui->spRight->setSizes({total - help, help});
}

// ---------------------------------------------------------------------------
// Events

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FColumnsPlaced) return;
  FColumnsPlaced = true;
  // Once the window has its size: the side columns as wide as their
  // contents need, the grid the rest.
  FitSideColumns();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  // A load in progress owns the rows; the window closes once it ends.
  if (FLoading) {
    FCloseRequested = true;
    event->ignore();
    return;
  }
  if (!FClosed) {
    WriteSettings();
    FClosed = true;
  }
  event->accept();
}

void TfmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (FLoading || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TfmMain::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  // Loading runs after the drop has been answered, so the file manager is
  // not kept waiting for a large statement.
  QTimer::singleShot(0, this, [this, files] { LoadFiles(files); });
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ui->edSince || watched == ui->edUntil) && event->type() == QEvent::KeyPress &&
      TypeIntoDateBox(static_cast<QDateEdit*>(watched), static_cast<QKeyEvent*>(event)))
    return true;
  if (event->type() == QEvent::Enter) {
    // The parts Qt builds inside a control (a spin box's edit field) are
    // entered after the control itself and keep its hint.
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && !w->objectName().startsWith(QLatin1String("qt_"))) ShowHintFor(w);
  } else if (watched == ui->edOFXCurrency && event->type() == QEvent::Resize) {
    // The drop-down is wide enough for the currencies' names.
    ui->edOFXCurrency->view()->setMinimumWidth(ui->edOFXCurrency->width() * 3);
  }
  return QMainWindow::eventFilter(watched, event);
}
