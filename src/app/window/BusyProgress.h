#pragma once

#include <QString>

class QProgressDialog;
class QWidget;

// A progress window for work of unknown length (a server's answer, a large
// conversion): a moving bar and text, modal to parent (to the whole program
// without one), with a Cancel only when cancelText is given. It never shows
// itself; the caller shows it once the work has lasted long enough to be
// worth it, so quick work shows no flash of it.
QProgressDialog* NewBusyProgress(QWidget* parent, const QString& objectName, const QString& text,
                                 const QString& cancelText = QString());
