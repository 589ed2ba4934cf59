#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class TMarvaneTranslator;

// The translation editor's grid: one row per line of a language file, in
// file order, so that section headers, credits and sections of other windows
// come back unchanged when the file is saved. Lines with "=" are entries
// whose text can be edited; every other line is shown and kept as it is.
class TTranslationGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class TColumn { Original, Translation, Count };

  explicit TTranslationGridModel(QObject* parent = nullptr);

  // Shows lines; an entry's first column takes reference's text for the same
  // key in the same section when that text is not empty, else its own.
  void SetLines(const QStringList& lines, const QStringList& reference);
  // Fills the grid for a translation of target: the reference texts come
  // from base; the lines from target's file, or from base's when target has
  // none or an empty one. Codes without a translation give nothing (an empty
  // code never means the translator's current language here).
  void Load(TMarvaneTranslator& translator, const QString& target, const QString& base);
  // Every line as it will be written: entries as key "=" text, the spacing
  // around "=" as the file had it.
  QStringList Lines() const;
  bool IsEmpty() const { return FRows.empty(); }

  void SetColumnTitles(const QString& original, const QString& translation);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Line breaks in a text become blanks; a text with "[" is refused (the
  // line would read as a section header).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 signals:
  // The user changed a text (not emitted by loading).
  void TextEdited(int row);

 private:
  struct TRow {
    QString Line;      // the line as read; what a non-entry writes back
    QString Key;       // before the first "=", as written (blanks included)
    QString Lead;      // the blanks after "=" that the file put before the text
    QString Text;      // the text, without Lead
    QString Original;  // first column
    bool IsEntry = false;
  };

  std::vector<TRow> FRows;
  QString FOriginalTitle;
  QString FTranslationTitle;
};

// A language file's bytes as the editor saves them: UTF-8 with a byte-order
// mark, every line ending with CR LF.
QByteArray EncodeLanguageFile(const QStringList& lines);
// Writes the lines to fileName (atomically, so a failed save never leaves
// half a file). An empty list writes nothing and counts as a failure.
bool SaveLanguageFile(const QString& fileName, const QStringList& lines, QString* error = nullptr);
