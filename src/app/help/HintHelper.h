#pragma once

#include <QString>
#include <QStringList>

// What the help panel shows for a control.
struct THintPackage {
  QString Hint;       // never empty after a lookup
  QString ButtonURL;  // address for the panel's Help button; the lookup leaves it empty
};

// The help panel's texts, chosen by the name of the control under the mouse.
// The texts start in English; the main window's translation replaces them.
class THintHelper {
 public:
  THintHelper() = delete;

  // s is a control's objectName (or empty); product is not consulted. A
  // name that contains one of a row's keys (letter case ignored) gets that
  // row's text, the first row winning; anything else gets the general text.
  static THintPackage GetHint(const QString& s, const QString& product = QString());

  // Replaces the text of a translation key of the main window's section;
  // false for a key that is not a hint's.
  static bool TranslateHint(quint16 key, const QString& value);
  // Every text of the table as it now reads, the general text last.
  static QStringList AllHints();
  // Back to the English texts. For tests.
  static void ResetHints();
};
