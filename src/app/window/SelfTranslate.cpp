#include "SelfTranslate.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

#include "support/Utils.h"
#include "ui_SelfTranslate.h"

namespace {

// The reference text of the program, offered as the base when the current
// language has no translation to start from.
const char* const kReferenceLanguage = "en";

QString WithoutMnemonic(QString text) { return text.remove(u'&'); }

// Fills a list with choices and selects the one for code, else fallback,
// else the first. Filling does not count as the user changing the list.
void FillList(QComboBox* cb, const QList<TLanguageChoice>& choices, const QStringList& preferred) {
  const QSignalBlocker blocker(cb);
  cb->clear();
  for (const TLanguageChoice& choice : choices) cb->addItem(choice.Caption, choice.Code);
  int index = -1;
  for (const QString& code : preferred) {
    if (index < 0 && !code.isEmpty()) index = cb->findData(code);
  }
  cb->setCurrentIndex(index >= 0 ? index : (cb->count() > 0 ? 0 : -1));
}

// Edits a text on one line and without "[": a language file has no escape,
// and a line holding "[" reads as a section header. The grid refuses such a
// text anyway; refusing the keystroke shows the user why.
class TTranslationTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      const QRegularExpression allowed(QStringLiteral("[^\\[\\r\\n]*"));
      line->setValidator(new QRegularExpressionValidator(allowed, line));
    }
    return editor;
  }
};

}  // namespace

TfmSelfTranslate::TfmSelfTranslate(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::TfmSelfTranslate>()),
      FOriginalTitle(QStringLiteral("Original")),
      FTranslationTitle(QStringLiteral("Translation")),
      FSaveErrorText(QStringLiteral("Could not save the language file. Please select another location")),
      FSubmitQuestion(
          QStringLiteral("Would you like to send the language file to us to be included on the official release?")),
      FSubmissionTexts(DefaultSubmissionTexts()) {
  ui->setupUi(this);
  ui->listTranslation->setModel(&FModel);
  ui->listTranslation->setItemDelegate(new TTranslationTextDelegate(ui->listTranslation));
  ui->listTranslation->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ui->listTranslation->verticalHeader()->setDefaultSectionSize(ui->listTranslation->fontMetrics().height() + 6);
  // Editing an existing translation hides the new-language list and "Based
  // on:"; the other list keeps its place under its radio button.
  for (QWidget* w : {static_cast<QWidget*>(ui->cbLanguageLocale), static_cast<QWidget*>(ui->laBasedOn)}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }

  connect(ui->btLoad, &QPushButton::clicked, this, &TfmSelfTranslate::btLoadClick);
  connect(ui->btSave, &QPushButton::clicked, this, &TfmSelfTranslate::btSaveClick);
  connect(ui->rbCreateNewTranslation, &QRadioButton::toggled, this,
          &TfmSelfTranslate::rbCreateNewTranslationClick);
  connect(ui->cbLanguageLocale, &QComboBox::currentIndexChanged, this, &TfmSelfTranslate::LanguageListChange);
  connect(ui->cbExistingLanguageLocale, &QComboBox::currentIndexChanged, this,
          &TfmSelfTranslate::LanguageListChange);
  connect(&FModel, &TTranslationGridModel::TextEdited, this, &TfmSelfTranslate::listTranslationSetEditText);

  FillLanguageLists();
  btLoadClick();
  Translator().Translate(this);
  UpdateAccessibleNames();
}

TfmSelfTranslate::~TfmSelfTranslate() { Translator().RemoveForm(this); }

QString TfmSelfTranslate::ShowSelfTranslate(const QString& aLanguage, const QString& AppInternalName,
                                            const QString& AppVersion, const QString& aUrlHome, QWidget* parent) {
  QString result = aLanguage;
  TfmSelfTranslate form(parent);
  form.UrlHome = aUrlHome;
  form.AppName = AppInternalName;
  form.AppVer = AppVersion;
  // A user who already reads the program in the language of the system
  // most likely came to improve it, not to start another.
  if (aLanguage == Translator().GetDefaultLanguage()) form.ui->rbEditExistingTranslation->setChecked(true);
  if (form.exec() == QDialog::Accepted && !form.FSavedLanguage.isEmpty()) result = form.FSavedLanguage;
  return result;
}

bool TfmSelfTranslate::SendLanguageFile(const QString& aLanguage, const QString& aFileName,
                                        const QString& AppInternalName, const QString& AppVersion,
                                        const QString& aUrlHome, int deadlineMs) {
  return SendWithCancel(aLanguage, aFileName, AppInternalName, AppVersion, aUrlHome,
                        CurrentSubmissionTexts(Translator()), deadlineMs);
}

bool TfmSelfTranslate::SendWithCancel(const QString& aLanguage, const QString& aFileName,
                                      const QString& AppInternalName, const QString& AppVersion,
                                      const QString& aUrlHome, const TSubmissionTexts& texts, int deadlineMs) {
  // The server may take its time: the user sees that something is under way
  // and may stop waiting. Modal, so nothing else is done meanwhile.
  QProgressDialog progress(QStringLiteral("Sending the language file..."), QStringLiteral("Cancel"), 0, 0,
                           QApplication::activeWindow());
  progress.setObjectName(QStringLiteral("SubmissionProgress"));
  progress.setWindowTitle(MessageCaption());
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.show();
  const bool answered =
      ::SendLanguageFile(aLanguage, aFileName, AppInternalName, AppVersion, aUrlHome, texts,
                         [&progress] { return progress.wasCanceled(); }, deadlineMs);
  return answered;
}

QString TfmSelfTranslate::GetSelectedLanguage(const QComboBox* cb) {
  return cb && cb->currentIndex() >= 0 ? cb->currentData().toString() : QString();
}

void TfmSelfTranslate::ShowBasedOnControls(bool show) {
  ui->laBasedOn->setVisible(show);
  ui->cbLanguageLocale->setVisible(show);
  UpdateAccessibleNames();
}

QString TfmSelfTranslate::TargetLanguage() const {
  return GetSelectedLanguage(ui->rbCreateNewTranslation->isChecked() ? ui->cbLanguageLocale
                                                                      : ui->cbExistingLanguageLocale);
}

QString TfmSelfTranslate::BaseLanguage() const { return GetSelectedLanguage(ui->cbExistingLanguageLocale); }

void TfmSelfTranslate::Translate(quint16 iKey, const QString& value) {
  switch (iKey) {
    case 32001:
      setWindowTitle(value);
      break;
    case 32002:
      ui->rbCreateNewTranslation->setText(value);
      break;
    case 32003:
      ui->rbEditExistingTranslation->setText(value);
      break;
    case 32005:
      ui->laStep3->setText(value);
      break;
    case 32007:
      ui->btLoad->setText(value);
      break;
    case 32008:
      FOriginalTitle = value;
      FModel.SetColumnTitles(FOriginalTitle, FTranslationTitle);
      break;
    case 32009:
      FTranslationTitle = value;
      FModel.SetColumnTitles(FOriginalTitle, FTranslationTitle);
      break;
    case 32010:
      ui->btSave->setText(value);
      break;
    case 32011:
      FSaveErrorText = value;
      break;
    case 32012:
    case 32013:
      FSubmissionTexts.Translate(iKey, value);
      break;
    case 32014:
      FSubmitQuestion = value;
      break;
    default:
      break;
  }
  UpdateAccessibleNames();
}

void TfmSelfTranslate::FillLanguageLists() {
  TMarvaneTranslator& translator = Translator();
  FillList(ui->cbExistingLanguageLocale, translator.GetLanguageListChoices(true),
           {translator.Language(), QString::fromLatin1(kReferenceLanguage)});
  const QString defaultLanguage = translator.GetDefaultLanguage();
  FillList(ui->cbLanguageLocale, translator.GetLanguageListChoices(false),
           {defaultLanguage, defaultLanguage.section(u'-', 0, 0)});
}

void TfmSelfTranslate::LoadGrid() { FModel.Load(Translator(), TargetLanguage(), BaseLanguage()); }

void TfmSelfTranslate::UpdateAccessibleNames() {
  // The lists have no labels of their own: the radio buttons above them and
  // "Based on:" say what they are for.
  ui->cbLanguageLocale->setAccessibleName(WithoutMnemonic(ui->rbCreateNewTranslation->text()));
  ui->cbExistingLanguageLocale->setAccessibleName(WithoutMnemonic(
      ui->rbCreateNewTranslation->isChecked() ? ui->laBasedOn->text() : ui->rbEditExistingTranslation->text()));
  ui->listTranslation->setAccessibleName(WithoutMnemonic(ui->laStep3->text()));
}

void TfmSelfTranslate::btLoadClick() {
  LoadGrid();
  // The mark means "edited since the last load": what Load threw away can no
  // longer be lost, so changing a list may load again.
  FDirty = false;
}

void TfmSelfTranslate::btSaveClick() {
  const QString target = TargetLanguage();
  const QStringList lines = FModel.Lines();
  const QString folder = Translator().GetPathToWrite();
  // Without a translation folder there is no place to save but one the user
  // picks; a bare file name would land wherever the program was started.
  QString fileName = folder.isEmpty() || target.isEmpty() ? target + QStringLiteral(".lng")
                                                          : folder + target + QStringLiteral(".lng");
  bool saved = !folder.isEmpty() && !target.isEmpty() && SaveLanguageFile(fileName, lines);
  while (!saved) {
    ShowMessageBox(FSaveErrorText, MB_OK | MB_ICONERROR);
    QFileDialog dialog(this, QStringLiteral("Save the language file"));
    dialog.setObjectName(QStringLiteral("dlgSaveLanguageFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    fileName = dialog.selectedFiles().constFirst();
    saved = SaveLanguageFile(fileName, lines);
  }
  FSavedLanguage = target;
  if (QFileInfo(fileName).isFile() && ShowMessageBox(FSubmitQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    SendWithCancel(target, fileName, AppName, AppVer, UrlHome, FSubmissionTexts, kSubmissionDeadlineMs);
  }
  accept();
}

void TfmSelfTranslate::rbCreateNewTranslationClick() {
  ShowBasedOnControls(ui->rbCreateNewTranslation->isChecked());
  LanguageListChange();
}

void TfmSelfTranslate::LanguageListChange() {
  // Unsaved edits stay: the user may only have picked the wrong language.
  if (!FDirty) LoadGrid();
}

void TfmSelfTranslate::listTranslationSetEditText() { FDirty = true; }
