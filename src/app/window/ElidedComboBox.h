#pragma once

#include <QComboBox>

// A drop-down whose entries can be longer than the box is wide (a
// currency's name): the closed box shows as much of the chosen entry as
// fits and ends it with "…" rather than cutting it off mid-letter, and its
// tool tip holds the whole entry. The opened list shows every entry whole.
class TElidedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TElidedComboBox(QWidget* parent = nullptr);

  // The entry as the closed box shows it at its present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
