#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "banklist/BankList.h"

// The rows the bank lookup shows: indexes into a bank list that the dialog
// owns and keeps alive while the rows refer to it.
class TFiDirModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum class TColumn { BankID, Description, Supports, Count };

  explicit TFiDirModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows rows (entries of list) in place of the current rows.
  void SetRows(const TBankList* list, std::vector<int> rows);
  const TBankListEntry* EntryAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const TBankList* FList = nullptr;
  std::vector<int> FRows;
};
