/*
 * Works out where, and how large, a picture lands on a printed page, prints it, and provides the
 * Print Image dialog that gathers margins, centring, size and the printer. PrintImageDialog sizes
 * the picture (whole, or the selection), runs the dialog and, once it is accepted, passes the
 * dialog's settings and printer to PrintPicture. PrintPicture reads the printer's metrics with
 * MetricsOf and places the picture with ComputePrintPlacement. It then uses CutToPrinted so that
 * only the part that prints gets scaled, and hands that part to the library. The dialog makes its
 * printer lazily in MakePrinter, which the constructor (for the fit-to-page default), Setup and
 * accept all share; accept reads the fields first, then TakePrinter asks for a PDF path when no
 * printer is installed.
 */
#include "viewer/printdialog.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

#include "imaging/imageobject.h"
#include "imaging/imageobjectcalc.h"
#include "lli/lli.h"
#include "platform/ui/dialogunits.h"
#include "platform/ui/fieldinput.h"
#include "platform/messagebox.h"
#include "platform/paths.h"

namespace viewer {

namespace {

constexpr unsigned long kHelpContext = 201002000;
constexpr int kProgressSteps = 20;
constexpr int kUnknownDensity = 96;  // what the library assumes for a file that names none
// Upper bound, in inches, for each margin field, used by both the validator and ReadControls.
constexpr double kMaxMargin = 100.0;
constexpr int kPdfResolution = 300;
// Upper bound for the Resize field, which is a percentage.
constexpr double kMaxResize = 10000.0;

// Set by SetPdfPathChooser; while it is empty, TakePrinter falls back to AskPdfPath.
CPrintImageDialog::PdfPathChooser g_pdfChooser;

// Returns an empty string when the dialog is cancelled; otherwise ".pdf" is appended unless the
// name already ends with it in any case ("scan" gives "scan.pdf", "Scan.PDF" is kept).
QString AskPdfPath(QWidget* parent) {
  QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Print to PDF File"), QString(),
                                              QStringLiteral("PDF files (*.pdf)"));
  if (!path.isEmpty() && !path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
    path += QLatin1String(".pdf");
  return path;
}

}  // namespace

// ------------------------------------------------------------ arithmetic

Cut CutToPrinted(int sourceWidth, int sourceHeight, const PrintPlacement& place) {
  // Starts from the uncut sizes; an axis is cut only where fewer pixels print than are scaled.
  Cut c{sourceWidth, sourceHeight, place.scaledWidth, place.scaledHeight};
  const auto cut = [](int source, int scaled, int printed, int& keep, int& keepScaled) {
    // Nothing to cut when the whole scaled side prints; a scaled size of zero is also left alone,
    // since it would divide by zero below.
    if (printed >= scaled || scaled <= 0) return;
    // One source pixel more than the printed part needs, for the resampling
    // at the cut edge.
    keep = std::min(source, static_cast<int>(std::ceil(double(printed) * source / scaled)) + 1);
    // Keeps the whole picture's scale for the kept part, and never ends below the printed size.
    // Example: source 1000, scaled 4000, printed 2500 gives keep 626 and keepScaled 2504.
    keepScaled = std::max(printed, static_cast<int>(double(keep) * scaled / source));
  };
  cut(sourceWidth, place.scaledWidth, place.width, c.sourceWidth, c.scaledWidth);
  cut(sourceHeight, place.scaledHeight, place.height, c.sourceHeight, c.scaledHeight);
  return c;
}

PrintPlacement ComputePrintPlacement(int width, int height, int density, const PrinterMetrics& printer,
                                     const PrintSettings& s) {
  PrintPlacement p;
  // A density of zero or less is treated as the library's default.
  if (density <= 0) density = kUnknownDensity;
  // Printer pixels per source pixel: a 200 dpi picture on a 600 dpi printer gives 3.
  const double sx = static_cast<double>(printer.resolutionX) / density;
  const double sy = static_cast<double>(printer.resolutionY) / density;
  // Resize is a percentage: 1000 pixels at scale 3 and 100 % gives 3000 printer pixels.
  p.scaledWidth = static_cast<int>(width * sx * s.resize * 0.01);
  p.scaledHeight = static_cast<int>(height * sy * s.resize * 0.01);
  // Margins are in inches, so multiplying by the dpi turns them into printer pixels.
  const int lm = static_cast<int>(printer.resolutionX * s.left);
  const int tm = static_cast<int>(printer.resolutionY * s.top);
  const int rm = static_cast<int>(printer.resolutionX * s.right);
  const int bm = static_cast<int>(printer.resolutionY * s.bottom);
  // The room between the margins; it is zero or negative when the margins leave none.
  const std::int16_t aw = static_cast<std::int16_t>(printer.printableWidth - rm - lm);
  const std::int16_t ah = static_cast<std::int16_t>(printer.printableHeight - bm - tm);
  // A side that fits keeps its size and, when centred, sits in the middle of the room; a side that
  // is too large is cut to the room at the margin. Example: scaled 3000, room 4500, margin 600,
  // centred gives at 1350.
  const auto place = [](int scaled, int available, int margin, bool centre, int& at, int& size) {
    if (scaled <= available) {
      size = scaled;
      at = margin + (centre ? (available - scaled) / 2 : 0);
    } else {
      size = available;
      at = margin;
    }
  };
  // Only a picture that is too large is shrunk, and only when there is room; a smaller picture is
  // never enlarged.
  if (s.fitToPage && aw > 0 && ah > 0 && (p.scaledWidth > aw || p.scaledHeight > ah)) {
    // The side that meets its margins first takes the whole room; the other
    // follows in proportion.
    if (double(p.scaledWidth) * ah > double(p.scaledHeight) * aw) {
      p.scaledHeight = std::max(1, static_cast<int>(double(p.scaledHeight) * aw / p.scaledWidth));
      p.scaledWidth = aw;
    } else {
      p.scaledWidth = std::max(1, static_cast<int>(double(p.scaledWidth) * ah / p.scaledHeight));
      p.scaledHeight = ah;
    }
  }
  // Each axis is placed after any fitting, so a fitted picture is never cut.
  place(p.scaledWidth, aw, lm, s.centreHorizontally, p.x, p.width);
  place(p.scaledHeight, ah, tm, s.centreVertically, p.y, p.height);
  return p;
}

PrinterMetrics MetricsOf(QPrinter& printer) {
  PrinterMetrics m;
  const int dpi = printer.resolution();
  // The printable rectangle of the page layout, in pixels at the printer's resolution.
  const QRect printable = printer.pageLayout().paintRectPixels(dpi);
  m.resolutionX = static_cast<std::int16_t>(printer.logicalDpiX());
  m.resolutionY = static_cast<std::int16_t>(printer.logicalDpiY());
  m.printableWidth = static_cast<std::int16_t>(printable.width());
  m.printableHeight = static_cast<std::int16_t>(printable.height());
  return m;
}

bool PrintPicture(CImageObject* image, int left, int top, int right, int bottom, const PrintSettings& s,
                  QPrinter* printer) {
  if (!image || !image->HasImage() || !printer) return false;
  // The corners may come in any order; they are sorted so that right >= left and bottom >= top.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const PrinterMetrics metrics = MetricsOf(*printer);
  const LlHandle master = image->MasterHandle();
  const LlHandle display = image->DisplayHandle();
  // Equal corners mean there is no selection, so the whole picture prints.
  const bool whole = s.wholePicture || (left == right && top == bottom);
  // The whole picture uses the master size when a master exists; a selection uses its size in
  // window pixels.
  const int width = whole ? (master ? image->GetMasterWidth() : image->GetDisplayWidth()) : right - left;
  const int height = whole ? (master ? image->GetMasterHeight() : image->GetDisplayHeight()) : bottom - top;
  const PrintPlacement place = ComputePrintPlacement(width, height, image->GetDensity(), metrics, s);
  // Returns before any progress is begun when nothing would land on the page.
  if (place.scaledWidth <= 0 || place.scaledHeight <= 0 || place.width <= 0 || place.height <= 0) return false;

  // Paired with EndProgress below, which every path after this point reaches.
  image->BeginProgress(kProgressSteps);
  // The picture to scale: the whole master (or display), or the selection
  // cut out at display size.
  LlHandle piece = 0;
  LlHandle source = master ? master : display;
  if (!whole) {
    // The window rectangle is mapped to master coordinates and copied. The copy is then resized to
    // the selection's window size, so the piece matches the width and height the placement was
    // computed for.
    if (master) {
      const QRect m = imaging::WindowToMaster(left, top, right, bottom, image->ZoomX(), image->ZoomY());
      if (LlHandle copy = LliProcess(master, m.left(), m.top(), m.right(), m.bottom(), lli::kProcessCopy)) {
        piece = LliProcess(copy, 0, 0, -1, -1, lli::kProcessResize, width, height);
        LloDestroyObject(copy);
      }
    } else {
      // Without a master, the selection is copied straight from the display.
      piece = LliProcess(display, left, top, right, bottom, lli::kProcessCopy);
    }
    source = piece;
  }
  LlHandle scaled = 0;
  if (source) {
    // Only the part that lands between the margins is scaled: the same
    // pixels as scaling all and cutting, without making a picture many
    // times the page (a low-density picture on a fine printer).
    const int srcW = whole ? width : static_cast<int>(LloGetProperty(source, lli::kPropImageWidth));
    const int srcH = whole ? height : static_cast<int>(LloGetProperty(source, lli::kPropImageHeight));
    const Cut cut = CutToPrinted(srcW, srcH, place);
    scaled = LliProcess(source, 0, 0, cut.sourceWidth, cut.sourceHeight, lli::kProcessResize, cut.scaledWidth,
                        cut.scaledHeight);
  }
  // Only the piece made here is destroyed; the master and display handles are left alone.
  if (piece) LloDestroyObject(piece);
  bool printed = false;
  if (scaled) {
    // The cut picture is drawn at place.x, place.y, at the size it occupies on the page; a nonzero
    // result counts as printed.
    printed = LliOutput(scaled, 0, 0, place.width, place.height, lli::kOutputPrint,
                        LlPointer(static_cast<QPaintDevice*>(printer)), place.x, place.y) != 0;
    LloDestroyObject(scaled);
  }
  image->EndProgress();
  return printed;
}

// ------------------------------------------------------------ dialog

void CPrintImageDialog::SetPdfPathChooser(PdfPathChooser chooser) { g_pdfChooser = std::move(chooser); }

// With no printer installed, printing goes to a PDF file.
bool CPrintImageDialog::PrintsToPdf() { return QPrinterInfo::availablePrinters().isEmpty(); }

CPrintImageDialog::CPrintImageDialog(bool wholePicture, QWidget* parent, QSize picture, int density)
    : ImageHelpDialog(kHelpContext, parent) {
  settings_.wholePicture = wholePicture;
  setObjectName(QStringLiteral("id107"));
  setWindowTitle(QStringLiteral("Print Image"));
  setModal(true);
  setFont(platform::DialogUnits::DialogFont());
  const platform::DialogUnits du(font());
  // Dialog units are turned into pixels according to the dialog font, as are all geometry calls
  // below.
  setFixedSize(du.Size(197, 230));

  auto* margins = new QGroupBox(QStringLiteral("Margins (inches)"), this);
  margins->setGeometry(du.Rect(7, 7, 183, 52));
  // Makes a label with its buddy edit. Id 1016 (Resize) is bounded by kMaxResize and every other
  // field by kMaxMargin, with two decimals.
  const auto edit = [&](int id, const QString& label, double value, int x, int y) {
    auto* l = new QLabel(label, this);
    l->setGeometry(du.Rect(x, y + 2, 30, 8));
    auto* e = new QLineEdit(QString::number(value, 'f', 2), this);
    e->setObjectName(QStringLiteral("id%1").arg(id));
    e->setGeometry(du.Rect(x + 32, y, 40, 12));
    e->setValidator(new QDoubleValidator(0, id == 1016 ? kMaxResize : kMaxMargin, 2, e));
    l->setBuddy(e);
    return e;
  };
  top_ = edit(1012, QStringLiteral("&Top :"), settings_.top, 16, 20);
  bottom_ = edit(1013, QStringLiteral("&Bottom :"), settings_.bottom, 104, 20);
  left_ = edit(1014, QStringLiteral("&Left :"), settings_.left, 16, 38);
  right_ = edit(1015, QStringLiteral("&Right :"), settings_.right, 104, 38);

  auto* what = new QGroupBox(QStringLiteral("What"), this);
  what->setGeometry(du.Rect(7, 66, 88, 46));
  all_ = new QRadioButton(QStringLiteral("&All"), this);
  all_->setObjectName(QStringLiteral("id1008"));
  all_->setGeometry(du.Rect(16, 80, 70, 10));
  cropped_ = new QRadioButton(QStringLiteral("&Cropped"), this);
  cropped_->setObjectName(QStringLiteral("id1009"));
  cropped_->setGeometry(du.Rect(16, 95, 70, 10));
  // With no selection there is nothing to crop to.
  all_->setChecked(wholePicture);
  cropped_->setChecked(!wholePicture);
  cropped_->setEnabled(!wholePicture);

  auto* centre = new QGroupBox(QStringLiteral("Center In Page"), this);
  centre->setGeometry(du.Rect(102, 66, 88, 46));
  horizontally_ = new QCheckBox(QStringLiteral("&Horizontally"), this);
  horizontally_->setObjectName(QStringLiteral("id1011"));
  horizontally_->setGeometry(du.Rect(111, 80, 75, 10));
  horizontally_->setChecked(true);
  vertically_ = new QCheckBox(QStringLiteral("&Vertically"), this);
  vertically_->setObjectName(QStringLiteral("id1010"));
  vertically_->setGeometry(du.Rect(111, 95, 75, 10));
  vertically_->setChecked(true);

  auto* size = new QGroupBox(QStringLiteral("Size"), this);
  size->setGeometry(du.Rect(7, 119, 183, 46));
  resize_ = edit(1016, QStringLiteral("Re&size"), settings_.resize, 16, 132);
  auto* actual = new QLabel(QStringLiteral("% of actual"), this);
  actual->setGeometry(du.Rect(92, 134, 60, 8));
  fitToPage_ = new QCheckBox(QStringLiteral("&Fit to page"), this);
  fitToPage_->setObjectName(QStringLiteral("printFitToPage"));
  fitToPage_->setToolTip(QStringLiteral("Make a picture larger than the page smaller, so that it prints whole"));
  fitToPage_->setGeometry(du.Rect(16, 149, 160, 10));

  auto* note = new QLabel(this);
  note->setObjectName(QStringLiteral("printTarget"));
  note->setWordWrap(true);
  note->setGeometry(du.Rect(7, 170, 183, 30));
  note->setText(PrintsToPdf()
                    ? QStringLiteral("No printer is installed on this computer: Print writes the picture "
                                     "to a PDF file of your choice.")
                    : QStringLiteral("Print sends the picture to the printer chosen with Setup, or to the "
                                     "default printer."));

  auto* print = new QPushButton(QStringLiteral("&Print"), this);
  print->setObjectName(QStringLiteral("id1"));
  print->setGeometry(du.Rect(7, 206, 56, 16));
  print->setDefault(true);
  auto* setup = new QPushButton(QStringLiteral("&Setup"), this);
  setup->setObjectName(QStringLiteral("id1007"));
  setup->setGeometry(du.Rect(70, 206, 56, 16));
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("id2"));
  cancel->setGeometry(du.Rect(134, 206, 56, 16));
  connect(print, &QPushButton::clicked, this, &CPrintImageDialog::accept);
  connect(setup, &QPushButton::clicked, this, &CPrintImageDialog::Setup);
  connect(cancel, &QPushButton::clicked, this, &CPrintImageDialog::reject);
  // Keeps wholePicture in step with the All button; ReadControls reads the button again on OK.
  connect(all_, &QRadioButton::toggled, this, [this](bool on) { settings_.wholePicture = on; });

  // A picture that would be cut at 100 % (an A4 scan between the default
  // margins) is printed whole unless the user says otherwise.
  if (picture.width() > 0 && picture.height() > 0) {
    // The printer is made here so that the metrics are real; Setup and accept reuse that same
    // printer.
    MakePrinter();
    const PrintPlacement at100 =
        ComputePrintPlacement(picture.width(), picture.height(), density, MetricsOf(*printer_), settings_);
    // The box starts checked only when printing at 100 % would cut the picture on either axis.
    settings_.fitToPage = at100.width < at100.scaledWidth || at100.height < at100.scaledHeight;
  }
  fitToPage_->setChecked(settings_.fitToPage);
}

CPrintImageDialog::~CPrintImageDialog() = default;

void CPrintImageDialog::MakePrinter() {
  // The printer is made at most once, so any changes made with Setup stay on it.
  if (printer_) return;
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (PrintsToPdf()) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    // Finer than this only makes the file larger: pictures are scaled to
    // the printer's resolution.
    printer_->setResolution(kPdfResolution);
  }
}

// Returns false when the PDF path is cancelled; a path once set is kept, so a later OK does not
// ask again.
bool CPrintImageDialog::TakePrinter() {
  MakePrinter();
  if (printer_->outputFormat() == QPrinter::PdfFormat && printer_->outputFileName().isEmpty()) {
    const QString path = g_pdfChooser ? g_pdfChooser(this) : AskPdfPath(this);
    if (path.isEmpty()) return false;
    printer_->setOutputFileName(path);
  }
  return true;
}

void CPrintImageDialog::Setup() {
  MakePrinter();
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

bool CPrintImageDialog::ReadControls() {
  // The fields are read into a copy, so settings_ changes only when every field is accepted.
  PrintSettings s = settings_;
  using platform::ReadNumberField;
  if (!ReadNumberField(top_, kMaxMargin, s.top) || !ReadNumberField(bottom_, kMaxMargin, s.bottom) ||
      !ReadNumberField(left_, kMaxMargin, s.left) || !ReadNumberField(right_, kMaxMargin, s.right) ||
      !ReadNumberField(resize_, kMaxResize, s.resize))
    return false;
  s.centreHorizontally = horizontally_->isChecked();
  s.centreVertically = vertically_->isChecked();
  s.wholePicture = all_->isChecked();
  s.fitToPage = fitToPage_->isChecked();
  settings_ = s;
  return true;
}

void CPrintImageDialog::accept() {
  // A refused field or a cancelled PDF path leaves the dialog open.
  if (!ReadControls()) return;
  // The printer set up with Setup, else the default one; where there is
  // none, a PDF file.
  if (!TakePrinter()) return;
  QDialog::accept();
}

void PrintImageDialog(CImageObject* image, int left, int top, int right, int bottom, QWidget* parent) {
  if (!image || !image->HasImage()) return;
  const bool whole = left == right && top == bottom;
  const QSize picture = whole ? QSize(image->MasterHandle() ? image->GetMasterWidth() : image->GetDisplayWidth(),
                                      image->MasterHandle() ? image->GetMasterHeight() : image->GetDisplayHeight())
                              : QSize(std::abs(right - left), std::abs(bottom - top));
  CPrintImageDialog dialog(whole, parent, picture, image->GetDensity());
  // A cancelled dialog prints nothing.
  if (dialog.exec() != QDialog::Accepted || !dialog.Printer()) return;
  // PrintPicture also returns false when the library fails to scale or print, and that case shows
  // this same message.
  if (!PrintPicture(image, left, top, right, bottom, dialog.Settings(), dialog.Printer()))
    platform::MessageBox(QStringLiteral("Nothing was printed: at this size and with these margins no part of "
                                        "the picture lands on the page."),
                         platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace viewer
