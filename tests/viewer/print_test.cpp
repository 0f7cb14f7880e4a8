// Printing a picture: the scale and placement arithmetic, the dialog's
// choices, and a real print into a PDF file that pdftoppm renders.
#include "viewer/printdialog.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "imaging/imagingfixture.h"
#include "lli/ui/lliqt.h"
#include "support/testenv.h"

namespace {

TEST(PrintPlacement, ScalesAndPlacesAsTheMarginsSay) {
  // 300 dpi printer, printable 2400 x 3150, default margins (1.5 / 1.0 in).
  const viewer::PrinterMetrics printer{300, 300, 2400, 3150};
  struct Row {
    int w, h, density;
    double resize;
    bool centre;
    viewer::PrintPlacement expected;
  };
  const Row rows[] = {
      // Wider than the 1800 between the margins: cut, from x = 300.
      {2550, 3300, 300, 100, true, {2550, 3300, 300, 450, 1800, 2250}},
      // Centred: x = 300 + (1800 - 600) / 2, y = 450 + (2250 - 600) / 2.
      {600, 600, 300, 100, true, {600, 600, 900, 1275, 600, 600}},
      {600, 600, 300, 100, false, {600, 600, 300, 450, 600, 600}},
      // Resize 50 halves both before placement.
      {600, 600, 300, 50, true, {300, 300, 1050, 1425, 300, 300}},
      // A 150 dpi picture doubles on a 300 dpi printer.
      {600, 600, 150, 100, true, {1200, 1200, 600, 975, 1200, 1200}},
  };
  for (const Row& r : rows) {
    viewer::PrintSettings s;
    s.resize = r.resize;
    s.centreHorizontally = s.centreVertically = r.centre;
    const viewer::PrintPlacement p = viewer::ComputePrintPlacement(r.w, r.h, r.density, printer, s);
    EXPECT_EQ(p.scaledWidth, r.expected.scaledWidth) << r.w << " " << r.resize;
    EXPECT_EQ(p.scaledHeight, r.expected.scaledHeight);
    EXPECT_EQ(p.x, r.expected.x) << r.w << " " << r.resize;
    EXPECT_EQ(p.y, r.expected.y);
    EXPECT_EQ(p.width, r.expected.width);
    EXPECT_EQ(p.height, r.expected.height);
  }
}

TEST(PrintPlacement, FitToPageShrinksALargePictureWholeOntoThePage) {
  const viewer::PrinterMetrics printer{300, 300, 2400, 3150};
  viewer::PrintSettings s;
  s.fitToPage = true;
  struct Row {
    int w, h;
    viewer::PrintPlacement expected;
  };
  const Row rows[] = {
      // An A4 scan at 300 dpi: the height meets the margins, the width follows.
      {2480, 3508, {1590, 2250, 405, 450, 1590, 2250}},
      // Wide: the width does.
      {4000, 1000, {1800, 450, 300, 1350, 1800, 450}},
      // Already fits: as at 100 %.
      {600, 600, {600, 600, 900, 1275, 600, 600}},
  };
  for (const Row& r : rows) {
    const viewer::PrintPlacement p = viewer::ComputePrintPlacement(r.w, r.h, 300, printer, s);
    EXPECT_EQ((std::vector<int>{p.scaledWidth, p.scaledHeight, p.x, p.y, p.width, p.height}),
              (std::vector<int>{r.expected.scaledWidth, r.expected.scaledHeight, r.expected.x, r.expected.y,
                                r.expected.width, r.expected.height}))
        << r.w << " x " << r.h;
  }
  // Margins wider than the page leave no room: nothing is placed.
  s.left = s.right = 5;
  const viewer::PrintPlacement none = viewer::ComputePrintPlacement(600, 600, 300, printer, s);
  EXPECT_LE(none.width, 0);
}

TEST(PrintPlacement, OnlyThePrintedPartIsScaled) {
  // All printed: the whole source at the whole scaled size.
  const viewer::Cut all = viewer::CutToPrinted(600, 600, {1200, 1200, 600, 975, 1200, 1200});
  EXPECT_EQ((std::vector<int>{all.sourceWidth, all.sourceHeight, all.scaledWidth, all.scaledHeight}),
            (std::vector<int>{600, 600, 1200, 1200}));
  // A 96 dpi 5000 x 7000 picture on a 300 dpi page: 15625 x 21875 scaled,
  // of which 1800 x 2250 are printed; a little more than that is made.
  const viewer::Cut big = viewer::CutToPrinted(5000, 7000, {15625, 21875, 300, 450, 1800, 2250});
  EXPECT_EQ(big.sourceWidth, 577);
  EXPECT_EQ(big.sourceHeight, 721);
  EXPECT_GE(big.scaledWidth, 1800);
  EXPECT_LE(big.scaledWidth, 1806);
  EXPECT_GE(big.scaledHeight, 2250);
  EXPECT_LE(big.scaledHeight, 2256);
}

TEST(PrintDialog, CroppedCannotBeChosenWithoutASelection) {
  viewer::CPrintImageDialog whole(true);
  EXPECT_TRUE(whole.findChild<QRadioButton*>("id1008")->isChecked());
  EXPECT_FALSE(whole.findChild<QRadioButton*>("id1009")->isEnabled());
  viewer::CPrintImageDialog part(false);
  EXPECT_TRUE(part.findChild<QRadioButton*>("id1009")->isChecked());
  EXPECT_FALSE(part.Settings().wholePicture);
  // "Fit to page" is on at first only for a picture that would be cut.
  viewer::CPrintImageDialog a4(true, nullptr, QSize(2480, 3508), 300);
  EXPECT_TRUE(a4.findChild<QCheckBox*>("printFitToPage")->isChecked());
  viewer::CPrintImageDialog small(true, nullptr, QSize(600, 600), 300);
  EXPECT_FALSE(small.findChild<QCheckBox*>("printFitToPage")->isChecked());
  // This machine has no printer: the dialog says Print makes a PDF file.
  if (viewer::CPrintImageDialog::PrintsToPdf()) {
    EXPECT_TRUE(whole.findChild<QLabel*>("printTarget")->text().contains("PDF"));
  }
}

class PrintToPdf : public ImagingFixture {};

// Bounding box of the non-white pixels.
QRect InkBox(const QImage& page) {
  QRect box;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(PrintToPdf, PdftoppmFindsThePictureWhereTheArithmeticPutsIt) {
  lli::InstallQtDesktopServices();
  // A black 600 x 600 picture at 300 dpi.
  QImage img(600, 600, QImage::Format_RGB32);
  img.fill(Qt::black);
  img.setDotsPerMeterX(11811);
  img.setDotsPerMeterY(11811);
  const QString in = testenv::Root() + "/black.png";
  ASSERT_TRUE(img.save(in));
  CImageObject picture;
  picture.LoadFile(in);
  ASSERT_EQ(picture.GetDensity(), 300);

  // Letter, no printer margins, 300 dpi: printable 2550 x 3300.
  const QString pdf = testenv::Root() + "/print.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printer.setResolution(300);
  printer.setPageSize(QPageSize(QPageSize::Letter));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  const viewer::PrinterMetrics m = viewer::MetricsOf(printer);
  ASSERT_EQ(m.printableWidth, 2550);
  ASSERT_EQ(m.printableHeight, 3300);
  viewer::PrintSettings s;  // default margins, centred, 100 %
  const viewer::PrintPlacement place = viewer::ComputePrintPlacement(600, 600, 300, m, s);
  // Margins that leave no room print nothing, not a blank page.
  viewer::PrintSettings wide;
  wide.left = wide.right = 5;
  EXPECT_FALSE(viewer::PrintPicture(&picture, 0, 0, 0, 0, wide, &printer));
  EXPECT_FALSE(QFile::exists(pdf));
  ASSERT_TRUE(viewer::PrintPicture(&picture, 0, 0, 0, 0, s, &printer));

  QProcess render;
  render.start("pdftoppm", {"-r", "300", "-gray", "-singlefile", pdf, testenv::Root() + "/page"});
  ASSERT_TRUE(render.waitForFinished(30000));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  const QImage page(testenv::Root() + "/page.pgm");
  ASSERT_EQ(page.size(), QSize(2550, 3300));
  const QRect ink = InkBox(page);
  EXPECT_NEAR(ink.left(), place.x, 2);
  EXPECT_NEAR(ink.top(), place.y, 2);
  EXPECT_NEAR(ink.width(), 600, 3);
  EXPECT_NEAR(ink.height(), 600, 3);
  NoErrors();
}

}  // namespace
