/*
 * Builds a progress dialog that is set up but idle, leaving showing, closing and, without a
 * parent, deleting it to the caller.
 */
#include "BusyProgress.h"

#include <QProgressDialog>

#include "support/Utils.h"

QProgressDialog* NewBusyProgress(QWidget* parent, const QString& objectName, const QString& text,
                                 const QString& cancelText) {
  auto* progress = new QProgressDialog(parent);
  progress->setObjectName(objectName);
  progress->setWindowTitle(MessageCaption());
  progress->setLabelText(text);
  progress->setAccessibleName(text);
  // Passing null removes the button; merely skipping the text would leave the default Cancel in
  // place.
  if (cancelText.isEmpty()) progress->setCancelButton(nullptr);
  else progress->setCancelButtonText(cancelText);
  progress->setRange(0, 0);
  progress->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  // Stops the dialog's own timer, which would show it after a few seconds.
  progress->reset();
  return progress;
}
