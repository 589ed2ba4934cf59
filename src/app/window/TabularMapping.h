#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

#include "readers/TabularReader.h"
#include "support/Translator.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The role captions and the dialog's other fixed choices in the user's
// language. The Table View shows role captions without the dialog ever
// having opened, so the captions are kept apart from it: LoadTabularTexts
// reads them from the dialog's section of the current language (English
// where the language has none).
QString RoleCaptionText(Tabular::TRole role);
void LoadTabularTexts();

// The Table View: a tabular file's rows as read, the header row first, each
// column titled with its cells' header and the role the reading gave it.
class TTabularTableModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void SetTable(const Tabular::TTable& table, const Tabular::TMapping& mapping);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // After a language change: the role captions are new.
  void CaptionsChanged();

 private:
  Tabular::TTable FTable;
  Tabular::TMapping FMapping;
};

// "Review Mapping": the first rows of a tabular file with a role drop-down
// per column, and the reading's settings (separator, encoding, header row,
// data rows, date order, decimal mark, sign). Every change reads the file
// again and says how many transactions the mapping gives. "Save" keeps the
// mapping as a profile, applied by itself to later files with that header.
class TfmTabularMapping : public QDialog, public ITranslatable {
  Q_OBJECT

 public:
  TfmTabularMapping(const QByteArray& bytes, const QString& fileName, const QString& profilesFolder,
                    const Tabular::TMapping& start, QWidget* parent = nullptr);
  ~TfmTabularMapping() override;

  // The mapping as the controls show it.
  Tabular::TMapping Mapping() const { return FMapping; }
  // Transactions the current mapping reads.
  int ReadableCount() const { return FCount; }

  // Controls, for the window test.
  QComboBox* RoleBox(int column) const;
  QLineEdit* ProfileNameEdit() const { return edProfileName; }
  QPushButton* SaveButton() const { return btSaveProfile; }
  QPushButton* OkButton() const { return btOK; }
  QComboBox* SeparatorBox() const { return cbSeparator; }

  // ITranslatable.
  void Translate(quint16 iKey, const QString& value) override;
  QString GetTranslateSectionName() override { return QStringLiteral("TfmTabularMapping"); }
  void PostTranslate() override {}

 private:
  void BuildControls();
  // Reads the file with the mapping; structural changes (separator,
  // encoding, header row) let the roles be found again.
  void Reread(bool redetectRoles);
  void ShowMappingInControls();
  void ControlsChanged(bool structural);
  void RoleChanged();
  void btSaveProfileClick();

  const QByteArray FBytes;
  const QString FFileName;
  const QString FProfilesFolder;
  Tabular::TMapping FMapping;
  Tabular::TTable FTable;
  int FCount = 0;
  bool FUpdating = false;
  QString FStatusText = QStringLiteral("%d transactions are read with this mapping.");
  QString FMissingText = QStringLiteral("Choose the columns for: %s.");
  QString FSavedText = QStringLiteral("Saved as the profile \"%s\".");
  QString FColumnText = QStringLiteral("Column %d");

  QComboBox* cbSeparator = nullptr;
  QComboBox* cbEncoding = nullptr;
  QSpinBox* edHeaderRow = nullptr;
  QSpinBox* edFirstRow = nullptr;
  QSpinBox* edLastRow = nullptr;
  QComboBox* cbDateOrder = nullptr;
  QComboBox* cbDecimalMark = nullptr;
  QCheckBox* ckNegate = nullptr;
  QTableWidget* grPreview = nullptr;
  QLabel* laStatus = nullptr;
  QLineEdit* edProfileName = nullptr;
  QPushButton* btSaveProfile = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;
  QList<QLabel*> FLabels;
};
