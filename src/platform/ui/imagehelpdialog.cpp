/*
 * F1 opens the dialog's help page, and the key still goes on to QDialog for its usual handling.
 */
#include "platform/ui/imagehelpdialog.h"

#include <QKeyEvent>

#include "platform/helpengine.h"

namespace platform {

ImageHelpDialog::ImageHelpDialog(unsigned long helpContext, QWidget* parent)
    : QDialog(parent), helpContext_(helpContext) {}

void ImageHelpDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) ShowImageHelp(helpContext_);
  QDialog::keyPressEvent(event);
}

}  // namespace platform
