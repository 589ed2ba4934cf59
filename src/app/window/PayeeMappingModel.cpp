/*
 * Turns stored text lines into editable key and value pairs and back again. SetLines splits the
 * lines into FEntries, the view reads and edits them through data and setData, and Lines joins
 * them for storage. The last row has no entry behind it, so row numbers run one past the end of
 * FEntries and code that indexes the list must deal with that row first.
 */
#include "PayeeMappingModel.h"

TPayeeMappingModel::TPayeeMappingModel(QObject* parent) : QAbstractTableModel(parent) {}

void TPayeeMappingModel::SetLines(const QStringList& lines) {
  beginResetModel();
  FEntries.clear();
  for (const QString& line : lines) {
    // The first "=" separates; a payee may hold more of them after it.
    const qsizetype eq = line.indexOf(u'=');
    // A line without "=" stays visible as a key with an empty value, but Lines() omits it until a
    // value is entered.
    if (eq < 0)
      FEntries.append({line, QString()});
    else
      FEntries.append({line.left(eq), line.mid(eq + 1)});
  }
  endResetModel();
}

QStringList TPayeeMappingModel::Lines() const {
  QStringList lines;
  for (const TEntry& e : FEntries)
    if (!e.Key.isEmpty() && !e.Value.isEmpty()) lines << e.Key + u'=' + e.Value;
  return lines;
}

void TPayeeMappingModel::SetTitles(const QString& original, const QString& newValue) {
  FTitles[0] = original;
  FTitles[1] = newValue;
  emit headerDataChanged(Qt::Horizontal, 0, 1);
}

int TPayeeMappingModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FEntries.size()) + 1;
}

int TPayeeMappingModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TPayeeMappingModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
  // The row past the last entry reads as empty text; indexing FEntries with it would be out of
  // range.
  if (index.row() >= FEntries.size()) return QString();
  const TEntry& e = FEntries.at(index.row());
  return index.column() == 0 ? e.Key : e.Value;
}

bool TPayeeMappingModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return false;
  // A line break would cut the stored entry in two.
  QString text = value.toString();
  text.replace(u'\r', u' ').replace(u'\n', u' ');
  // An "=" in the original would move the split point of the stored line.
  if (index.column() == 0) text.replace(u'=', u' ');
  if (index.row() == FEntries.size()) {
    if (text.isEmpty()) return false;
    // The edited row keeps its index and a new empty row appears below it. With 3 entries, typing
    // in row 3 announces row 4, and the appended entry then backs row 3.
    beginInsertRows({}, static_cast<int>(FEntries.size()) + 1, static_cast<int>(FEntries.size()) + 1);
    FEntries.append(TEntry{});
    endInsertRows();
  }
  TEntry& e = FEntries[index.row()];
  (index.column() == 0 ? e.Key : e.Value) = text;
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

QVariant TPayeeMappingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 1) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return FTitles[section];
  return {};
}

Qt::ItemFlags TPayeeMappingModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid()) f |= Qt::ItemIsEditable;
  return f;
}
