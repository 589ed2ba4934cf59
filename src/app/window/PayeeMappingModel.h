#pragma once

#include <QAbstractTableModel>
#include <QStringList>

// The payee mapping as a two-column table, "Original" and "New value", one
// row per Key=Value line and an empty row at the end to add another.
class TPayeeMappingModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TPayeeMappingModel(QObject* parent = nullptr);

  void SetLines(const QStringList& lines);
  // The entries as Key=Value lines. A row still missing either half is left
  // out: half-typed, it would blank every payee it matches.
  QStringList Lines() const;
  void SetTitles(const QString& original, const QString& newValue);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct TEntry {
    QString Key;
    QString Value;
  };
  QList<TEntry> FEntries;
  QString FTitles[2] = {QStringLiteral("Original"), QStringLiteral("New value")};
};
