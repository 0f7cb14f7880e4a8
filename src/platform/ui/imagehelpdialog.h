#pragma once
// A dialog of the image-editing tools whose F1 opens its page of the
// image-editing help.
#include <QDialog>

class QKeyEvent;

namespace platform {

class ImageHelpDialog : public QDialog {
 public:
  ImageHelpDialog(unsigned long helpContext, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  unsigned long helpContext_;
};

}  // namespace platform
