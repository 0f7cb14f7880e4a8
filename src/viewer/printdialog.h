#pragma once
// "Print Image": margins, all or the selection, centring and size, then the
// picture is scaled to the printer's resolution and placed on the page.
// Where no printer is installed, Print writes a PDF file the user chooses.
#include "platform/ui/imagehelpdialog.h"
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CImageObject;
class QCheckBox;
class QLineEdit;
class QPrinter;
class QRadioButton;

namespace viewer {

// What the dialog closes with.
struct PrintSettings {
  double top = 1.5, bottom = 1.5, left = 1.0, right = 1.0;  // inches
  double resize = 100.0;                                     // per cent
  bool centreHorizontally = true;
  bool centreVertically = true;
  bool wholePicture = true;
  // A picture larger than the area between the margins is made smaller, in
  // proportion, until it fits (it is cut at the right and bottom otherwise).
  bool fitToPage = false;
};

// The printer as the placement needs it: resolution (dots per inch) and
// printable size (pixels), all 16-bit.
struct PrinterMetrics {
  std::int16_t resolutionX = 0, resolutionY = 0;
  std::int16_t printableWidth = 0, printableHeight = 0;
};

// Where the scaled picture goes: its scaled size, and the part of it that is
// printed (width x height from its top-left corner) at (x, y) on the page.
struct PrintPlacement {
  int scaledWidth = 0, scaledHeight = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Scale and placement of a picture of `width` x `height` pixels at `density`
// dots per inch (0 counts as 96). The area between the margins is computed
// in 16 bits; a picture larger than it is cut at the right and bottom
// margins, or with fitToPage made smaller to fit. A placement of no width or
// height prints nothing.
PrintPlacement ComputePrintPlacement(int width, int height, int density, const PrinterMetrics& printer,
                                     const PrintSettings& settings);

// The part of the source that is scaled: the printed part of a picture
// larger than the page, with the size it is scaled to (the whole source and
// the whole scaled size when all of it is printed).
struct Cut {
  int sourceWidth, sourceHeight;
  int scaledWidth, scaledHeight;
};
Cut CutToPrinted(int sourceWidth, int sourceHeight, const PrintPlacement& place);

// Resolution and printable size of a Qt printer.
PrinterMetrics MetricsOf(QPrinter& printer);

// Prints the whole picture or the selection (display pixels) on `printer`
// as the settings say. False when there was nothing to print.
bool PrintPicture(CImageObject* image, int left, int top, int right, int bottom, const PrintSettings& settings,
                  QPrinter* printer);

class CPrintImageDialog : public platform::ImageHelpDialog {
  Q_OBJECT
 public:
  // `wholePicture`: there is no selection ("Cropped" cannot be chosen).
  // `picture` (width, height and density of what is printed) sets "Fit to
  // page" at first: on when the picture at 100 % does not fit the page.
  CPrintImageDialog(bool wholePicture, QWidget* parent = nullptr, QSize picture = QSize(), int density = 0);
  ~CPrintImageDialog() override;

  PrintSettings Settings() const { return settings_; }
  // The printer taken by Setup or Print; none before.
  QPrinter* Printer() const { return printer_.get(); }
  // True when there is no printer here and Print writes a PDF file.
  static bool PrintsToPdf();

  // Asks for the PDF file when no printer is installed ("" = cancelled);
  // replaceable for tests.
  using PdfPathChooser = std::function<QString(QWidget* parent)>;
  static void SetPdfPathChooser(PdfPathChooser chooser);

  void accept() override;

 private:
  void Setup();
  void MakePrinter();
  bool TakePrinter();
  bool ReadControls();

  PrintSettings settings_;
  std::unique_ptr<QPrinter> printer_;
  QLineEdit* top_;
  QLineEdit* bottom_;
  QLineEdit* left_;
  QLineEdit* right_;
  QLineEdit* resize_;
  QCheckBox* horizontally_;
  QCheckBox* vertically_;
  QCheckBox* fitToPage_;
  QRadioButton* all_;
  QRadioButton* cropped_;
};

// The whole Print command: the dialog, then the printing; a print that would
// put nothing on the page says so instead.
void PrintImageDialog(CImageObject* image, int left, int top, int right, int bottom, QWidget* parent);

}  // namespace viewer
