#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "translation/TranslationGrid.h"
#include "translation/TranslationSubmission.h"
#include "support/Translator.h"

class QComboBox;

namespace Ui {
class TfmSelfTranslate;
}

// The translation editor: a language file in a two-column grid, the
// reference text beside the text being translated. It saves the file in the
// per-user translation folder and offers to send it to us.
class TfmSelfTranslate : public QDialog, public ITranslatable {
  Q_OBJECT

 public:
  explicit TfmSelfTranslate(QWidget* parent = nullptr);
  ~TfmSelfTranslate() override;

  // Shows the editor modally; gives the language to switch to: the edited
  // one once it was saved, aLanguage otherwise.
  static QString ShowSelfTranslate(const QString& aLanguage, const QString& AppInternalName,
                                   const QString& AppVersion, const QString& aUrlHome, QWidget* parent = nullptr);
  // Posts a language file to aUrlHome + "lib/translate.php" and shows the
  // answer or the failure, in the current language; true when answered.
  // Meanwhile a progress window lets the user cancel, and the whole
  // submission ends after deadlineMs at the latest.
  static bool SendLanguageFile(const QString& aLanguage, const QString& aFileName,
                               const QString& AppInternalName, const QString& AppVersion,
                               const QString& aUrlHome, int deadlineMs = kSubmissionDeadlineMs);

  // The code of the selected entry, or empty.
  static QString GetSelectedLanguage(const QComboBox* cb);
  // Shows or hides "Based on:" and the new-language list.
  void ShowBasedOnControls(bool show);
  // The language being translated and the one the reference texts come from.
  QString TargetLanguage() const;
  QString BaseLanguage() const;
  bool IsDirty() const { return FDirty; }

  void Translate(quint16 iKey, const QString& value) override;
  QString GetTranslateSectionName() override { return QStringLiteral("TfmSelfTranslate"); }
  void PostTranslate() override {}

  QString UrlHome;
  QString AppName;
  QString AppVer;

 private:
  static bool SendWithCancel(const QString& aLanguage, const QString& aFileName, const QString& AppInternalName,
                             const QString& AppVersion, const QString& aUrlHome, const TSubmissionTexts& texts,
                             int deadlineMs);
  void FillLanguageLists();
  void LoadGrid();
  void UpdateAccessibleNames();

  void btLoadClick();
  void btSaveClick();
  void rbCreateNewTranslationClick();
  void LanguageListChange();
  void listTranslationSetEditText();

  std::unique_ptr<Ui::TfmSelfTranslate> ui;
  TTranslationGridModel FModel;
  bool FDirty = false;
  QString FSavedLanguage;
  QString FOriginalTitle;
  QString FTranslationTitle;
  QString FSaveErrorText;
  QString FSubmitQuestion;
  TSubmissionTexts FSubmissionTexts;
};
