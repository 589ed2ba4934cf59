/*
 * Shows a filtered part of a bank list without copying its entries: SetRows keeps a pointer to the
 * list and the indexes to show, and data reaches an entry through EntryAt. The list is borrowed,
 * so its owner must call SetRows again before clearing it.
 */
#include "FiDirModel.h"

void TFiDirModel::SetRows(const TBankList* list, std::vector<int> rows) {
  // Both members change inside one reset, so a view never pairs new indexes with the old list; the
  // reset also drops the selection.
  beginResetModel();
  FList = list;
  FRows = std::move(rows);
  endResetModel();
}

const TBankListEntry* TFiDirModel::EntryAt(int row) const {
  if (!FList || row < 0 || row >= static_cast<int>(FRows.size())) return nullptr;
  // With FRows {4, 9}, row 1 gives entry 9 of the list and row 2 gives null.
  return &FList->Entry(FRows[static_cast<size_t>(row)]);
}

int TFiDirModel::rowCount(const QModelIndex& parent) const {
  // Zero below a valid parent keeps the rows flat, without children.
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TFiDirModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(TColumn::Count);
}

QVariant TFiDirModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
  const TBankListEntry* entry = EntryAt(index.row());
  if (!entry) return QVariant();
  switch (static_cast<TColumn>(index.column())) {
    case TColumn::BankID:
      return entry->BankID;
    case TColumn::Description:
      return entry->Description;
    case TColumn::Supports:
      return entry->Supports;
    case TColumn::Count:
      break;
  }
  return QVariant();
}

QVariant TFiDirModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (static_cast<TColumn>(section)) {
    case TColumn::BankID:
      return QStringLiteral("Bank ID");
    case TColumn::Description:
      return QStringLiteral("Description");
    case TColumn::Supports:
      return QStringLiteral("Supports");
    case TColumn::Count:
      break;
  }
  return QVariant();
}
