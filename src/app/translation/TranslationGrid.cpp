/*
 * Shows a language file as a two-column table, original beside translation, in which only the
 * translation of an entry can be edited, and turns the table back into lines to be saved. Load
 * fetches the base and target files from the translator and hands them to SetLines, which makes
 * one row of every line, headers and other non-entries included. The views then work on FRows
 * through data, flags and setData. Lines joins the rows again in their order, and SaveLanguageFile
 * encodes such a list and writes it.
 */
#include "TranslationGrid.h"

#include <QHash>

#include "support/TextFile.h"
#include "support/TextUtils.h"
#include "support/Translator.h"

namespace {

// Where a reference text is looked up: the section (letter case ignored, as
// the translator compares names) and the key as the translator trims it. The
// same key in two sections stays two texts.
QString ReferenceKey(const QString& section, QStringView key) {
  // The line feed keeps the two parts apart: section "a" with key "bc" and section "ab" with key
  // "c" would otherwise give the same text.
  return section.toLower() + u'\n' + TextUtils::TrimControls(key).toString();
}

QHash<QString, QString> ReferenceTexts(const QStringList& reference) {
  QHash<QString, QString> texts;
  QString section = TMarvaneTranslator::DefaultSectionName();
  for (const QString& line : reference) {
    if (TMarvaneTranslator::IsSectionHeader(line)) {
      section = TMarvaneTranslator::SectionName(line);
      continue;
    }
    // The line is split at its first "=", so "A=b=c" is key "A" with text "b=c". Headers were
    // taken out before this, so one containing "=" does not become an entry.
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = ReferenceKey(section, QStringView(line).first(equals));
    // The first of equal keys is the one the translator would apply.
    if (!texts.contains(key)) texts.insert(key, TextUtils::TrimControls(QStringView(line).sliced(equals + 1)).toString());
  }
  return texts;
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

TTranslationGridModel::TTranslationGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      FOriginalTitle(QStringLiteral("Original")),
      FTranslationTitle(QStringLiteral("Translation")) {}

// Replaces all rows within one model reset. The section is followed line by line just as in
// ReferenceTexts; if the two differed, entries would be paired with the wrong originals.
void TTranslationGridModel::SetLines(const QStringList& lines, const QStringList& reference) {
  const QHash<QString, QString> referenceTexts = ReferenceTexts(reference);
  beginResetModel();
  FRows.clear();
  FRows.reserve(size_t(lines.size()));
  QString section = TMarvaneTranslator::DefaultSectionName();
  for (const QString& line : lines) {
    TRow row;
    row.Line = line;
    const qsizetype equals = line.indexOf(u'=');
    if (TMarvaneTranslator::IsSectionHeader(line)) {
      section = TMarvaneTranslator::SectionName(line);
    } else if (equals >= 0) {
      row.IsEntry = true;
      row.Key = line.first(equals);
      // The parts are kept with their spacing so that Lines can rebuild the line exactly. "Open =
      // Datei" has "=" at 5 and its text at 8: Key is "Open ", Lead the two blanks, Text "Datei".
      qsizetype start = equals + 1;
      while (start < line.size() && IsBlank(line[start])) ++start;
      row.Lead = line.sliced(equals + 1, start - equals - 1);
      row.Text = line.sliced(start);
      row.Original = referenceTexts.value(ReferenceKey(section, row.Key));
      // An entry the reference lacks, or has with an empty text, shows its own text as it was when
      // loaded; later edits leave this column alone.
      if (row.Original.isEmpty()) row.Original = TextUtils::TrimControls(row.Text).toString();
    }
    if (!row.IsEntry) row.Original = line;
    FRows.push_back(std::move(row));
  }
  endResetModel();
}

// A target that is unavailable or has no lines starts out as a copy of the base file. With neither
// available the grid becomes empty.
void TTranslationGridModel::Load(TMarvaneTranslator& translator, const QString& target, const QString& base) {
  const auto available = [&translator](const QString& code) {
    return !code.isEmpty() && translator.IsTranslationAvailable(code);
  };
  QStringList reference;
  if (available(base)) translator.GetLanguageFile(base, reference);
  QStringList lines;
  if (available(target)) translator.GetLanguageFile(target, lines);
  if (lines.isEmpty() && available(base)) lines = reference;
  SetLines(lines, reference);
}

QStringList TTranslationGridModel::Lines() const {
  QStringList lines;
  lines.reserve(qsizetype(FRows.size()));
  // An entry is built from its parts because setData changes Text and Lead but not Line, which
  // still holds the line as loaded.
  for (const TRow& row : FRows) lines.append(row.IsEntry ? row.Key + u'=' + row.Lead + row.Text : row.Line);
  return lines;
}

void TTranslationGridModel::SetColumnTitles(const QString& original, const QString& translation) {
  FOriginalTitle = original;
  FTranslationTitle = translation;
  emit headerDataChanged(Qt::Horizontal, 0, int(TColumn::Count) - 1);
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TTranslationGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TTranslationGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(TColumn::Count);
}

QVariant TTranslationGridModel::data(const QModelIndex& index, int role) const {
  // checkIndex also turns down an index of another model or one out of range, so FRows can be
  // subscripted below.
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
  const TRow& row = FRows[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      switch (TColumn(index.column())) {
        case TColumn::Original:
          return row.Original;
        case TColumn::Translation:
          return row.Text;
        case TColumn::Count:
          break;
      }
      break;
    case Qt::ToolTipRole:
      // The key tells a translator where a text appears when two are alike.
      if (row.IsEntry) return TextUtils::TrimControls(row.Key).toString();
      break;
    default:
      break;
  }
  return QVariant();
}

// Nothing is stored until every check has passed. False means the text was refused; a text equal
// to the present one counts as accepted but raises no signal.
bool TTranslationGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
  if (!(flags(index) & Qt::ItemIsEditable)) return false;
  TRow& row = FRows[size_t(index.row())];
  QString text = value.toString();
  // A line break in a text would end its line in the file and turn the rest
  // into an entry or a section header of its own.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  // Pairs are already gone by now, so "a\r\nb" has become "a b" with one blank, not two.
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  // The format has no escape: a line with "[" anywhere is a section header,
  // so such a text would take its entry and the lines after it out of their
  // section.
  if (TMarvaneTranslator::IsSectionHeader(text)) return false;
  if (text == row.Text) return true;
  row.Text = text;
  // A text that was empty had no blank after "=" to keep.
  if (row.Lead.isEmpty() && row.Key.endsWith(u' ')) row.Lead = QStringLiteral(" ");
  // The row is complete before either signal goes out, so a receiver that reads the model back
  // sees the new text.
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  emit TextEdited(index.row());
  return true;
}

// The one rule for what can be edited; setData asks it too, so a caller that goes past the view is
// held to it.
Qt::ItemFlags TTranslationGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (TColumn(index.column()) == TColumn::Translation && FRows[size_t(index.row())].IsEntry) {
    result |= Qt::ItemIsEditable;
  }
  return result;
}

QVariant TTranslationGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (TColumn(section)) {
    case TColumn::Original:
      return FOriginalTitle;
    case TColumn::Translation:
      return FTranslationTitle;
    case TColumn::Count:
      break;
  }
  return QVariant();
}

QByteArray EncodeLanguageFile(const QStringList& lines) {
  // The bytes are the UTF-8 byte order mark. Every line, the last included, ends with CR LF.
  QByteArray bytes("\xEF\xBB\xBF");
  for (const QString& line : lines) {
    bytes += line.toUtf8();
    bytes += "\r\n";
  }
  return bytes;
}

// error may be null and is set only on failure. An empty list is refused, since it would encode to
// a file holding nothing but the byte order mark.
bool SaveLanguageFile(const QString& fileName, const QStringList& lines, QString* error) {
  if (lines.isEmpty()) {
    if (error) *error = QStringLiteral("There is nothing to save");
    return false;
  }
  if (fileName.isEmpty()) {
    if (error) *error = QStringLiteral("No file name");
    return false;
  }
  TMessage why;
  if (TextFile::WriteAtomically(fileName, EncodeLanguageFile(lines), &why)) return true;
  if (error) *error = why.English();
  return false;
}
