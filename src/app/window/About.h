#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfmAbout;
}

// The about box: product name, version, copyright line, the program icon and
// links to the product page and the maker's web site.
class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  // Builds the box, shows it modally over the active window and frees it.
  static void ShowForm(const QString& ProductName, const QString& ProductVersion, const QString& ProductURL,
                       int FirstYear);
  // "Copyright © 2008-2026 Corvella"; one year when FirstYear is this year.
  static QString GetCopyright(int FirstYear);

  TfmAbout(const QString& ProductName, const QString& ProductVersion, const QString& ProductURL, int FirstYear,
           QWidget* parent = nullptr);
  ~TfmAbout() override;

  // The address a click on link opens: its stored target when it has one
  // (the product page carries the version), else its caption.
  static QString LinkTarget(const QWidget* link);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wwwClick(QWidget* link);
  void laCopyrightClick();

  std::unique_ptr<Ui::TfmAbout> ui;
};
