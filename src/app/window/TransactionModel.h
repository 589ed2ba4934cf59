#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QPointer>
#include <QStringList>
#include <vector>

class TConverterSession;
class TParsedTransaction;

// The grid: a view of the session's rows in their current order, one check
// box per row in the first column. The session holds the order and the check
// marks, so Convert writes what the grid shows.
class TTransactionModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TTransactionModel(TConverterSession& session, QObject* parent = nullptr);

  // After the statement's own columns: when and where a row was converted
  // before.
  static int ConvertedColumn();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // The text a cell shows (its DisplayRole).
  QString CellText(int row, int column) const;

  // After a load or an emptying: every row may have changed.
  void Reset();
  // After a change to the rows' values (signs, payee mapping, check marks):
  // the same rows, new texts.
  void RowsChanged(int first = 0, int last = -1);
  // After a language change: the captions are new.
  void CaptionsChanged();

  // The converted-before column's texts in the user's language: its
  // caption, "converted on %s into %s", and the note a row left unchecked
  // for it carries in its tooltip.
  void SetConvertedCaption(const QString& text) { FConvertedCaption = text; }
  void SetConvertedFormat(const QString& text) { FConvertedFormat = text; }
  void SetLeftOutNote(const QString& text) { FLeftOutNote = text; }

  // The view's selection, which a sort that resets the view gives back.
  void SetSelectionModel(QItemSelectionModel* selection) { FSelection = selection; }
  // Above this many persistent indexes a sort resets the view rather than
  // moving each of them; tests lower it.
  void SetMovedIndexLimit(int limit) { FMovedIndexLimit = limit; }

 private:
  TConverterSession& FSession;
  // The rows the view was last told of: while a statement loads, the
  // session grows under the model, which tells the view once per file.
  int FRows = 0;
  QStringList FRightColumns;
  // Per column of the captions: whether its caption is one of
  // FRightColumns. A cell's alignment is asked for at every paint, and
  // the captions are refreshed only with FRightColumns.
  std::vector<bool> FRightAligned;
  void FindRightAligned();
  QString FConvertedCaption = QStringLiteral("Converted before");
  QString FConvertedFormat = QStringLiteral("converted on %s into %s");
  QString FLeftOutNote = QStringLiteral("Left unchecked, so QuickBooks does not import it a second time.");

  QString ConvertedText(const TParsedTransaction* T) const;
  // The text of T's cell in column, as the grid shows it.
  QString TextOf(const TParsedTransaction* T, int column) const;
  void SortWithReset(int column, Qt::SortOrder order);
  QPointer<QItemSelectionModel> FSelection;
  int FMovedIndexLimit = 2000;
};

// Draws the grid's cells as the style does, laying each cell's text out
// once. The style lays a text out three times (to size it, to see whether
// it must be cut short, and to draw it), and the first screen of rows is
// painted within every load's wait and again at every scroll.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
