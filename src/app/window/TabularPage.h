#pragma once

#include <QString>
#include <QWidget>

#include "session/ConverterSession.h"
#include "support/Translator.h"

class QComboBox;
class QPushButton;
class QTableView;
class TTabularTableModel;

// The Source tab's "Table View" of tabular statements: the parsed table,
// the saved mapping profiles and "Review Mapping". It reads and steers the
// window's session; the window tells it when a tabular file was loaded.
class TTabularPage : public QWidget, public ITranslatable {
  Q_OBJECT

 public:
  TTabularPage(TConverterSession& session, QWidget* parent = nullptr);
  // The translator keeps the pages it translated, to switch their language
  // later; a page gone must leave that list.
  ~TTabularPage() override;

  // The folder of the .csvmap profiles.
  static QString ProfilesFolder();
  // Once the settings stores are open: finds the profiles.
  void Activate();
  // Lists the profiles again, keeping the selection.
  void RefreshProfiles();
  // Shows the table of the tabular file just loaded (or empties the view).
  void ShowLoaded(const QString& fileName);
  // Opens the mapping dialog on the file; true when the user accepted, and
  // the session then holds the mapping for the next load of that file.
  bool ReviewMapping(const QString& fileName);
  // The tabular file shown, if any.
  const QString& FileName() const { return FFileName; }

  // Called with the file to read again after the mapping was changed.
  std::function<void(const QString& fileName)> OnReload;

  QComboBox* ProfilesBox() const { return cbProfiles; }
  QPushButton* ReviewButton() const { return btReviewMapping; }
  QTableView* View() const { return CSVView; }

  // ITranslatable: the window's own section, for "Review Mapping".
  void Translate(quint16 iKey, const QString& value) override;
  QString GetTranslateSectionName() override { return QStringLiteral("TfmMain"); }
  void PostTranslate() override;

 private:
  void cbProfilesChange();
  void btReviewMappingClick();

  TConverterSession& FSession;
  QString FFileName;
  QComboBox* cbProfiles = nullptr;
  QPushButton* btReviewMapping = nullptr;
  QTableView* CSVView = nullptr;
  TTabularTableModel* FModel = nullptr;
  QString FDetectText = QStringLiteral("(detect the columns)");
};
