#pragma once
// "TIF Format Selection": asks which compression a TIFF is saved with and
// gives the imaging library's TIFF format parameter for it. Only the close-up
// of the list takes a new choice; closing the dialog in any way keeps the
// parameter last taken.
#include <QComboBox>
#include <QDialog>

class QPushButton;

namespace faximage {

// TIFF format parameters of the imaging library.
enum TiffParameter : int {
  kTiffUncompressed = 1,
  kTiffLzw = 160,
  kTiffPackBits = 100,
  kTiffCcitt1D = 110,
  kTiffGroup3 = 130,
  kTiffGroup4 = 140,
};

// A drop-down list that reports when its list closes.
class CloseUpComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void hidePopup() override;

 signals:
  void closedUp();
};

class TifFormatDialog : public QDialog {
  Q_OBJECT
 public:
  TifFormatDialog(QWidget* parent, int bitsPerPixel);

  // The chosen TIFF format parameter.
  int formatParameter() const { return parameter_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCloseUp();

  int bits_;
  int parameter_ = kTiffUncompressed;
  CloseUpComboBox* list_;
  QPushButton* ok_;
};

}  // namespace faximage
