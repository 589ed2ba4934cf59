#include "TransactionModel.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QSet>
#include <QLocale>
#include <algorithm>

#include "session/ConverterSession.h"
#include "support/TextFill.h"
#include "writers/ParsedTransactionView.h"

TTransactionModel::TTransactionModel(TConverterSession& session, QObject* parent)
    : QAbstractTableModel(parent), FSession(session), FRightColumns(TParsedTransactionView::RightColumns()) {
  FindRightAligned();
}

void TTransactionModel::FindRightAligned() {
  const QStringList& header = TParsedTransactionView::Header();
  FRightAligned.assign(static_cast<size_t>(header.size()), false);
  for (qsizetype c = 0; c < header.size(); ++c)
    FRightAligned[static_cast<size_t>(c)] = FRightColumns.contains(header.at(c));
}

int TTransactionModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows;
}

// The view's own columns run from 0 to kColumnCount - 1, so this index is the first one past them.
int TTransactionModel::ConvertedColumn() { return TParsedTransactionView::kColumnCount; }

int TTransactionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TParsedTransactionView::kColumnCount + 1;
}

// Gives an empty text for a transaction without a mark, which data() uses to leave out the tool
// tip. The date is the local one: 23:30 UTC shows as the next day at UTC+2.
QString TTransactionModel::ConvertedText(const TParsedTransaction* T) const {
  const TConverterSession::TConvertedMark* m = FSession.ConvertedMark(T);
  if (!m) return {};
  return TextUtils::FillIn(FConvertedFormat, {QLocale().toString(m->When.toLocalTime().date(), QLocale::ShortFormat),
                                              QFileInfo(m->OutputFile).fileName()});
}

QVariant TTransactionModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
      index.row() >= FSession.RowCount())
    return {};
  const TParsedTransaction* T = FSession.Transactions().at(index.row());
  if (role == Qt::BackgroundRole) {
    // A soft tint: the row stays readable, and the column says why.
    if (FSession.ConvertedMark(T)) return QBrush(QColor(0xFF, 0xF1, 0xC8));
    return {};
  }
  if (role == Qt::ToolTipRole) {
    // Every cell of a yellow row says why it is yellow, and why unchecked.
    const QString text = ConvertedText(T);
    if (text.isEmpty()) return {};
    return FSession.IsChecked(index.row()) ? text : text + u'\n' + FLeftOutNote;
  }
  if (index.column() == ConvertedColumn() && role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // Only the cells on screen are asked for, so a grid of a hundred
      // thousand rows formats a few hundred texts per paint.
      return TextOf(T, index.column());
    case Qt::CheckStateRole:
      if (index.column() == 0) return FSession.IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole: {
      const auto c = static_cast<size_t>(index.column());
      const bool right = c < FRightAligned.size()
                             ? FRightAligned[c]
                             : FRightColumns.contains(TParsedTransactionView::Header().at(index.column()));
      return right ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
      return {};
  }
}

QString TTransactionModel::CellText(int row, int column) const {
  if (row < 0 || row >= FSession.RowCount() || column < 0 || column >= columnCount()) return {};
  return TextOf(FSession.Transactions().at(row), column);
}

QString TTransactionModel::TextOf(const TParsedTransaction* T, int column) const {
  if (column == ConvertedColumn()) return ConvertedText(T);
  TParsedTransactionView::SetFormats(false);
  return TParsedTransactionView::ColumnValue(T, column);
}

bool TTransactionModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || !index.isValid()) return false;
  FSession.SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

QVariant TTransactionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section == ConvertedColumn() && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
    return FConvertedCaption;
  const QStringList& header = TParsedTransactionView::Header();
  if (section < 0 || section >= header.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return header.at(section);
  if (role == Qt::TextAlignmentRole)
    return FRightColumns.contains(header.at(section)) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                      : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TTransactionModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

void TTransactionModel::sort(int column, Qt::SortOrder order) {
  // The view sorts by its indicator whenever sorting is switched on, as it
  // is after every load, whose rows are then already in load order.
  if (column == static_cast<int>(TViewCaption::RowNumber)) {
    const auto& rows = FSession.Transactions();
    const bool ascending = order == Qt::AscendingOrder;
    // Rows as the rebuild left them are in that order without a look at
    // each.
    if (ascending && FSession.RowsAsBuilt()) return;
    if (std::is_sorted(rows.cbegin(), rows.cend(), [ascending](const TParsedTransaction* a, const TParsedTransaction* b) {
          return ascending ? a->Row() < b->Row() : a->Row() > b->Row();
        }))
      return;
  }
  // A screen reader keeps a persistent index for every cell it was told
  // about. Moving a great many of them one by one costs far more than the
  // sort (Qt's table of persistent indexes degrades with that many), so the
  // view is then reset and given back its selection and current row.
  if (persistentIndexList().size() > FMovedIndexLimit) {
    SortWithReset(column, order);
    return;
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The selection and the current row follow their transactions.
  const QModelIndexList before = persistentIndexList();
  QList<const TParsedTransaction*> moved;
  QHash<const TParsedTransaction*, int> newRow;
  for (const QModelIndex& i : before) {
    moved << FSession.Transactions().at(i.row());
    newRow.insert(moved.last(), -1);
  }
  FSession.SortRows(column, order == Qt::AscendingOrder);
  if (!before.isEmpty()) {
    const auto& rows = FSession.Transactions();
    for (int r = 0; r < rows.size(); ++r) {
      auto it = newRow.find(rows.at(r));
      if (it != newRow.end()) *it = r;
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) after << index(newRow.value(moved.at(k)), before.at(k).column());
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A reset drops the selection and the current cell, so both are noted as transaction pointers
// beforehand and looked up again in the new order.
void TTransactionModel::SortWithReset(int column, Qt::SortOrder order) {
  QSet<const TParsedTransaction*> selected;
  const TParsedTransaction* current = nullptr;
  int currentColumn = 0;
  const auto& rows = FSession.Transactions();
  if (FSelection) {
    for (const QModelIndex& i : FSelection->selectedRows())
      if (i.row() < rows.size()) selected.insert(rows.at(i.row()));
    const QModelIndex c = FSelection->currentIndex();
    if (c.isValid() && c.row() < rows.size()) {
      current = rows.at(c.row());
      currentColumn = c.column();
    }
  }
  beginResetModel();
  FSession.SortRows(column, order == Qt::AscendingOrder);
  endResetModel();
  if (!FSelection) return;
  QItemSelection selection;
  int currentRow = -1;
  const int last = columnCount() - 1;
  for (int r = 0; r < rows.size(); ++r) {
    if (rows.at(r) == current) currentRow = r;
    if (!selected.contains(rows.at(r))) continue;
    // Neighbouring rows make one range.
    int end = r;
    // Selected rows 3, 4, 5 and 9 give two ranges, 3 to 5 and 9. The outer loop skips the rows
    // taken here, so the current row has to be looked for in this loop as well.
    while (end + 1 < rows.size() && selected.contains(rows.at(end + 1))) {
      ++end;
      if (rows.at(end) == current) currentRow = end;
    }
    selection.select(index(r, 0), index(end, last));
    r = end;
  }
  // NoUpdate moves the current cell without selecting it, as it need not have been part of the
  // selection.
  if (currentRow >= 0) FSelection->setCurrentIndex(index(currentRow, currentColumn), QItemSelectionModel::NoUpdate);
  if (!selection.isEmpty()) FSelection->select(selection, QItemSelectionModel::Select);
}

void TTransactionModel::Reset() {
  beginResetModel();
  // The count changes between the two reset calls, so views never see a new count with old
  // indexes.
  FRows = FSession.RowCount();
  endResetModel();
}

void TTransactionModel::RowsChanged(int first, int last) {
  if (FRows == 0) return;
  // A negative last row means up to the end: with 50 rows, 0 and -1 cover rows 0 to 49.
  if (last < 0) last = FRows - 1;
  emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void TTransactionModel::CaptionsChanged() {
  FRightColumns = TParsedTransactionView::RightColumns();
  FindRightAligned();
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void TGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // Anything but one line of text, beside a check box or not, is the
  // style's to draw, and so is every cell under a style sheet, which may
  // give the cells a colour and padding of their own.
  if (opt.text.isEmpty() || (opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText)) ||
      (opt.state & QStyle::State_Editing) || opt.text.contains(QChar::LineSeparator) ||
      style->inherits("QStyleSheetStyle")) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  // Where the style puts the text: after the check box and a margin.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, widget) + 1;
  QRect display = opt.rect;
  if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget) + 2 * margin;
    if (opt.direction == Qt::RightToLeft)
      display.setRight(display.right() - check);
    else
      display.setLeft(display.left() + check);
  }
  const QRect area = display.adjusted(margin, 0, -margin, 0);
  QTextOption layoutOption;
  layoutOption.setWrapMode(QTextOption::ManualWrap);
  layoutOption.setTextDirection(opt.direction);
  layoutOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
  QTextLayout layout(opt.text, opt.font);
  layout.setTextOption(layoutOption);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(area.width());
  layout.endLayout();
  // A text too long for its cell is cut short, as the style cuts it.
  if (line.naturalTextWidth() > area.width()) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  // The style draws the cell without its text: background, selection,
  // check box and focus.
  opt.text.clear();
  opt.features &= ~QStyleOptionViewItem::HasDisplay;
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  painter->save();
  painter->setPen(
      opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  layout.draw(painter,
              QStyle::alignedRect(opt.direction, opt.displayAlignment, layout.boundingRect().size().toSize(), area).topLeft());
  painter->restore();
}
