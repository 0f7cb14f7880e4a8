#pragma once
// "JPEG Quality Selection": asks the quality factor (1 to 100 per cent) a
// JPEG file is saved with.
#include "platform/ui/imagehelpdialog.h"

class QLineEdit;
class QPushButton;

namespace imaging {

class JpegQualityDialog : public platform::ImageHelpDialog {
  Q_OBJECT
 public:
  explicit JpegQualityDialog(QWidget* parent);

  // The quality factor taken on OK; 75 until then.
  int quality() const { return quality_; }

  void accept() override;

 private:
  int quality_ = 75;
  QLineEdit* edit_;
  QPushButton* ok_;
};

}  // namespace imaging
