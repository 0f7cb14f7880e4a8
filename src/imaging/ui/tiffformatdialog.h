#pragma once
// "TIF Format Selection": asks which compression a TIFF is saved with and
// gives the imaging library's TIFF format parameter for it. The parameter
// follows the entry shown, however it was chosen (in the opened list or with
// the arrow keys on the closed box); closing the dialog in any way keeps it.
#include <QComboBox>
#include "platform/ui/imagehelpdialog.h"

class QPushButton;

namespace imaging {

// TIFF format parameters of the imaging library.
enum TiffParameter : int {
  kTiffUncompressed = 1,
  kTiffLzw = 160,
  kTiffPackBits = 100,
  kTiffCcitt1D = 110,
  kTiffGroup3 = 130,
  kTiffGroup4 = 140,
};

class TifFormatDialog : public platform::ImageHelpDialog {
  Q_OBJECT
 public:
  TifFormatDialog(QWidget* parent, int bitsPerPixel);

  // The chosen TIFF format parameter.
  int formatParameter() const { return parameter_; }

 private:
  void TakeChoice();

  int bits_;
  int parameter_ = kTiffUncompressed;
  QComboBox* list_;
  QPushButton* ok_;
};

}  // namespace imaging
