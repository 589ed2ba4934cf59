#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TConverterFirstNotice;
}

// The notice a new user sees once, on the program's first start: what must
// be set before converting. Its texts are not translated.
class TConverterFirstNotice : public QDialog {
  Q_OBJECT

 public:
  // Builds the notice over mainWindow (7/10 of its width, 8/10 of its
  // height, centred on it; 300 by 200 without one), shows it modally and
  // returns when it is closed.
  static void Show(QWidget* mainWindow);
  // Opens the product's online guide; the notice stays open.
  static void OpenGuideClick();
  // The notice's lines, in a small HTML subset ("<br>" breaks a line).
  static QStringList NoticeLines();

  explicit TConverterFirstNotice(QWidget* mainWindow);
  ~TConverterFirstNotice() override;

 private:
  std::unique_ptr<Ui::TConverterFirstNotice> ui;
};
