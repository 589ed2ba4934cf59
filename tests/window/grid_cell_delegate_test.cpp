#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <memory>
#include <utility>

#include "TransactionModel.h"

// The grid's cells are drawn by a delegate of its own, which lays each text
// out once; what the user sees must be what the style draws.

namespace {

// A grid with what the transactions grid shows: a check box beside a row
// number, left and right aligned texts, a tinted row, an empty cell, a text
// too long for its column, accents and another script.
std::unique_ptr<QStandardItemModel> CellsModel() {
  auto model = std::make_unique<QStandardItemModel>(5, 4);
  const char16_t* texts[5][4] = {
      {u"1", u"2025-Dec-01", u"2,450.00", u"PAYROLL NORTHWIND TRADERS"},
      {u"2", u"2025-Dec-03", u"-1,200.00", u"Café Lumière & Bakery, a payee much too long for its column"},
      {u"3", u"", u"64.38", u"Электроэнергия"},
      {u"4", u"2025-Dec-15", u"-89.99", u"شركة الكهرباء"},
      {u"5", u"2025-Dec-31", u"1.27", u"INTEREST"},
  };
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 4; ++c) {
      auto* item = new QStandardItem(QString::fromUtf16(texts[r][c]));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (c == 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
      if (c == 0) item->setCheckState(r % 2 ? Qt::Unchecked : Qt::Checked);
      if (c == 0 || c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (r == 3) item->setBackground(QColor(0xFF, 0xF1, 0xC8));
      model->setItem(r, c, item);
    }
  }
  return model;
}

QImage Drawn(QAbstractItemModel* model, QAbstractItemDelegate* delegate, Qt::LayoutDirection direction, bool enabled,
             const QString& styleSheet) {
  // Set up as the transactions grid is.
  QTableView view;
  view.setWordWrap(false);
  view.setAlternatingRowColors(true);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setLayoutDirection(direction);
  view.setStyleSheet(styleSheet);
  view.setModel(model);
  if (delegate) view.setItemDelegate(delegate);
  view.setColumnWidth(0, 70);
  view.setColumnWidth(1, 95);
  view.setColumnWidth(2, 80);
  view.setColumnWidth(3, 150);
  view.resize(480, 200);
  view.setEnabled(enabled);
  // A selected row with the current cell in it, as after a click.
  view.selectRow(1);
  view.setCurrentIndex(model->index(1, 3));
  view.show();
  QApplication::processEvents();
  QImage image(view.viewport()->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.viewport()->render(&image);
  if (delegate) view.setItemDelegate(nullptr);
  return image;
}

TEST(GridCellDelegateTest, CellsLookAsTheStyleDrawsThem) {
  const auto model = CellsModel();
  TGridCellDelegate delegate;
  // A style sheet, which a user may give the program, may colour and pad
  // the cells.
  const QString coloured = QStringLiteral("QTableView::item { color: #a03000; padding-left: 6px; }");
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (const auto& [enabled, styleSheet] : {std::pair{true, QString()}, {false, QString()}, {true, coloured}}) {
      SCOPED_TRACE(testing::Message() << (direction == Qt::LeftToRight ? "left to right" : "right to left")
                                      << (enabled ? "" : ", disabled") << (styleSheet.isEmpty() ? "" : ", style sheet"));
      const QImage style = Drawn(model.get(), nullptr, direction, enabled, styleSheet);
      const QImage own = Drawn(model.get(), &delegate, direction, enabled, styleSheet);
      ASSERT_EQ(style.size(), own.size());
      int differing = 0;
      for (int y = 0; y < style.height(); ++y)
        for (int x = 0; x < style.width(); ++x) differing += style.pixel(x, y) != own.pixel(x, y);
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace
