/*
 * Builds the start-up notice from fixed lines of rich text and runs it as a modal dialog. Show
 * keeps the dialog on the stack, so it lives just as long as its exec loop; the guide button
 * leaves that loop running.
 */
#include "FirstNotice.h"

#include <QPushButton>

#include "identity/MyApp.h"
#include "support/Utils.h"
#include "ui_FirstNotice.h"

QStringList TConverterFirstNotice::NoticeLines() {
  return {
      QStringLiteral("IMPORTANT! Please read below."),
      QStringLiteral("<br>Before converting, make sure to set the following:"),
      QStringLiteral("- Account Type - Checking or Credit Card, make sure to select it before converting"),
      QStringLiteral("- Account # - Enter actual account number, change for different accounts"),
      QStringLiteral(
          "- INTU.BID - Click the Look Up button to locate your bank or keep default value 3000 (Wells Fargo)."),
      QStringLiteral("- Bank ID - Leave empty unless you know you need to set it</li>"),
      QStringLiteral("- Backup your Quickbooks company file before importing"),
  };
}

TConverterFirstNotice::TConverterFirstNotice(QWidget* mainWindow)
    : QDialog(mainWindow), ui(std::make_unique<Ui::TConverterFirstNotice>()) {
  ui->setupUi(this);
  setWindowTitle(MyApp().Caption());
  // Rich text ignores the line ends between the lines; each line is a line
  // of the notice all the same.
  ui->laNotice->setText(NoticeLines().join(QStringLiteral("<br>")));
  connect(ui->btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btOpenGuide, &QPushButton::clicked, this, [] { OpenGuideClick(); });

  if (mainWindow) {
    resize(mainWindow->width() * 7 / 10, mainWindow->height() * 8 / 10);
    // Must follow the resize, since width() and height() are the notice's new size: a 1000 by 800
    // window gives 700 by 640, offset by (350, 320) from the centre.
    move(mainWindow->frameGeometry().center() - QPoint(width() / 2, height() / 2));
  } else {
    resize(300, 200);
  }
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TConverterFirstNotice::~TConverterFirstNotice() = default;

void TConverterFirstNotice::Show(QWidget* mainWindow) {
  TConverterFirstNotice notice(mainWindow);
  notice.exec();
}

void TConverterFirstNotice::OpenGuideClick() {
  if (!MyApp().ManualURL.isEmpty()) OpenDocument(MyApp().ManualURL);
}
