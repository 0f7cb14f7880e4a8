// The fax page made from a picture, read back by libtiff and Ghostscript.
#include "faximage/faxattachment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "imaging/imagingfixture.h"
#include "platform/paths.h"
#include "support/filesizelimit.h"
#include "support/testenv.h"

namespace {

using faximage::ConvertToFaxTiff;
using faximage::ProduceFaxFile;

// One page of a TIFF as libtiff decodes it: a bit per pixel, 1 = black.
struct FaxPage {
  uint32_t width = 0, length = 0;
  uint16_t compression = 0, fillOrder = 0, photometric = 0, subfileType = 0;
  uint32_t subfile = 0;
  float yResolution = 0;
  bool bigEndian = false;
  std::vector<std::vector<uint8_t>> rows;  // one byte per pixel

  bool Black(int x, int y) const { return rows[y][x] != 0; }
  // Share of black pixels in a rectangle.
  double Density(int x0, int y0, int x1, int y1) const {
    long black = 0, all = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++all) black += rows[y][x];
    return all ? double(black) / all : 0;
  }
};

FaxPage ReadPage(const QString& path) {
  FaxPage page;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  EXPECT_NE(tif, nullptr) << path.toStdString();
  if (!tif) return page;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &page.fillOrder);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric);
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &page.subfile);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yResolution);
  page.bigEndian = TIFFIsBigEndian(tif);
  std::vector<uint8_t> buf(TIFFScanlineSize(tif));
  for (uint32_t y = 0; y < page.length; ++y) {
    EXPECT_GE(TIFFReadScanline(tif, buf.data(), y, 0), 0) << "row " << y;
    std::vector<uint8_t> row(page.width);
    for (uint32_t x = 0; x < page.width; ++x) {
      const bool bit = (buf[x / 8] >> (7 - x % 8)) & 1;
      row[x] = page.photometric == PHOTOMETRIC_MINISWHITE ? bit : !bit;
    }
    page.rows.push_back(std::move(row));
  }
  TIFFClose(tif);
  return page;
}

// A colour page: black bars and text on white, a mid-grey field and a
// photograph-like gradient. Sizes are fractions of the page.
QString ColourPicture(int w, int h, const QString& name = "picture.png") {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(0, h / 2, w / 4, h / 4, Qt::black);
  p.fillRect(w / 4, h / 2, w / 4, h / 4, QColor(128, 128, 128));
  p.fillRect(w / 2, h / 2, w / 4, h / 4, QColor(200, 60, 60));  // a red as dark as grey ~100
  QLinearGradient g(0, 0, w, 0);
  g.setColorAt(0, Qt::black);
  g.setColorAt(1, Qt::white);
  p.fillRect(0, h * 3 / 4, w, h / 4, g);
  p.setPen(Qt::black);
  QFont f("DejaVu Sans");
  f.setPixelSize(h / 10);
  p.setFont(f);
  p.drawText(QRect(0, h / 8, w, h / 4), Qt::AlignCenter, "FAX 42");
  p.end();
  const QString path = testenv::Root() + "/" + name;
  img.save(path);
  return path;
}

class FaxAttachmentTest : public ImagingFixture {
 protected:
  void SetUp() override {
    ImagingFixture::SetUp();
    testenv::Boxes().Clear();
    faxPath_ = platform::ProgramFolder() + "fax.tif";
    QFile::remove(faxPath_);
    // The tag-line font sits beside the program.
    const QString font = platform::ProgramFolder() + "lutRS18.pcf";
    if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  }
  QString faxPath_;
};

TEST_F(FaxAttachmentTest, ColourPictureBecomesAFittedGroup3FaxPage) {
  CImageObject obj;
  obj.LoadFile(ColourPicture(800, 1000));
  obj.SetViewSize(300, 300);
  obj.FitBest(0, 0);
  ASSERT_TRUE(ProduceFaxFile(&obj, faxPath_, true).ok());
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  const FaxPage page = ReadPage(faxPath_);
  EXPECT_EQ(page.width, 1728u);
  EXPECT_EQ(page.length, 2200u);
  EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
  EXPECT_EQ(page.fillOrder, FILLORDER_LSB2MSB);
  EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_TRUE(page.bigEndian);
  // The page fields of the tag line: a page of a document, fine resolution.
  EXPECT_EQ(page.subfile, 2u);
  EXPECT_FLOAT_EQ(page.yResolution, 196.0f);
  // Solid black stays black, white stays white, and the grey field and the
  // red one keep their tone as a dither rather than turning solid.
  const int H = 2200, W = 1728;
  EXPECT_GT(page.Density(20, H / 2 + 20, W / 4 - 20, H * 3 / 4 - 20), 0.98);
  EXPECT_LT(page.Density(20, H / 3 + 40, W - 20, H / 2 - 20), 0.01);
  const double grey = page.Density(W / 4 + 20, H / 2 + 20, W / 2 - 20, H * 3 / 4 - 20);
  EXPECT_GT(grey, 0.35);
  EXPECT_LT(grey, 0.65);
  const double red = page.Density(W / 2 + 20, H / 2 + 20, W * 3 / 4 - 20, H * 3 / 4 - 20);
  EXPECT_GT(red, 0.35);
  EXPECT_LT(red, 0.75);
  // The gradient darkens from right to left.
  const double light = page.Density(W - 200, H * 3 / 4 + 20, W - 20, H - 20);
  const double dark = page.Density(20, H * 3 / 4 + 20, 200, H - 20);
  EXPECT_LT(light, 0.15);
  EXPECT_GT(dark, 0.85);
  // The text band holds the letters: black pixels, but far from solid.
  const double text = page.Density(0, H * 3 / 16, W, H * 5 / 16);
  EXPECT_GT(text, 0.03);
  EXPECT_LT(text, 0.5);

  // The object shows the same picture again, at 1:1, without fit or master.
  EXPECT_EQ(obj.GetDisplayWidth(), 240);
  EXPECT_EQ(obj.MasterHandle(), 0u);
  EXPECT_EQ(obj.ZoomX(), 1.0);
  EXPECT_EQ(obj.FitModeValue(), 0);
  EXPECT_EQ(obj.GetBits(), 24);
  // The one-bit intermediate stays in the run's work folder, not the program's.
  EXPECT_TRUE(QFile::exists(platform::WorkFolder() + "tmp.tif"));
  EXPECT_FALSE(QFile::exists(platform::ProgramFolder() + "tmp.tif"));
  NoErrors();
}

// A letter as a flatbed scanner delivers it at 300 dpi: the full A4 width,
// off-white paper with sensor noise on every pixel, near-black body text,
// and a photograph's tones. Everything is drawn through one transform so the
// same content can also be drawn cleanly straight at the fax page's size.
struct ScannedLetter {
  // 300 dpi across A4; tall enough for a fine page, whose rows keep the
  // picture's scale (a shorter one would be sent with half its rows).
  static constexpr int kWidth = 2480, kHeight = 2200;
  static constexpr int kPaper = 242;
  static constexpr int kTextTop = 560, kLineStep = 52, kLines = 10;
  static constexpr QRect kBlank{150, 200, 2180, 300};
  static constexpr QRect kGrey{150, 1150, 600, 400};
  static constexpr QRect kDark{850, 1150, 400, 400};
  static constexpr QRect kRamp{1350, 1150, 980, 400};

  // The body text alone, in ink of the given grey, on whatever is there.
  static void DrawText(QPainter& p, int ink) {
    QFont body("DejaVu Serif");
    body.setPixelSize(42);  // 10 points at 300 dpi
    p.setFont(body);
    p.setPen(QColor(ink, ink, ink));
    for (int line = 0; line < kLines; ++line)
      p.drawText(150, kTextTop + line * kLineStep,
                 "Dear Sir, the quick brown fox jumps over the lazy dog; invoice 0123456789 is due.");
  }

  static QString Save(const QString& path) {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(kPaper + 2, kPaper, kPaper - 4));
    QPainter p(&img);
    DrawText(p, 35);
    p.fillRect(kGrey, QColor(128, 128, 128));
    p.fillRect(kDark, QColor(18, 18, 18));
    QLinearGradient g(kRamp.left(), 0, kRamp.right(), 0);
    g.setColorAt(0, QColor(40, 40, 40));
    g.setColorAt(1, QColor(215, 215, 215));
    p.fillRect(kRamp, g);
    p.end();
    // Sensor noise, the same on the three channels (sigma about 3).
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < kHeight; ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        const int n = static_cast<int>(std::lround(noise(rng)));
        const QRgb c = line[x];
        line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                       std::clamp(qBlue(c) + n, 0, 255));
      }
    }
    img.save(path);
    return path;
  }

  // The text drawn black on white straight at the fax page's scale and cut
  // at half grey: what crisp text looks like on that page. 1 = black.
  static std::vector<std::vector<uint8_t>> CleanText(int width, int height, double scale) {
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    DrawText(p, 0);
    p.end();
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) rows[y][x] = img.constScanLine(y)[x] < 128;
    return rows;
  }
};

// Whether any pixel within one of (x, y) is black.
bool BlackNear(const std::vector<std::vector<uint8_t>>& rows, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int yy = y + dy, xx = x + dx;
      if (yy >= 0 && yy < int(rows.size()) && xx >= 0 && xx < int(rows[yy].size()) && rows[yy][xx]) return true;
    }
  return false;
}

TEST_F(FaxAttachmentTest, ScannedLetterGivesWhitePaperCrispTextAndTonedPhotographs) {
  using L = ScannedLetter;
  CImageObject obj;
  obj.LoadFile(L::Save(testenv::Root() + "/scan.png"));
  ASSERT_TRUE(ProduceFaxFile(&obj, faxPath_, false).ok());
  const FaxPage page = ReadPage(faxPath_);
  const double s = 1728.0 / L::kWidth;
  ASSERT_EQ(page.width, 1728u);
  ASSERT_GE(L::kHeight * s, 1501);
  ASSERT_NEAR(page.length, L::kHeight * s, 1.0);
  // A scanned area on the page, one fax pixel inside its edges.
  const auto density = [&](const QRect& r) {
    return page.Density(int(r.left() * s) + 1, int(r.top() * s) + 1, int((r.right() + 1) * s) - 1,
                        int((r.bottom() + 1) * s) - 1);
  };

  // Paper a little grey from the scanner is white paper, not a sprinkle of
  // dots; the near-black patch is solid.
  const double blank = density(L::kBlank);
  const double dark = density(L::kDark);
  // A photograph's mid-grey keeps its tone as a dither, and its gradient
  // still runs from dark to light in steps of dither.
  const double grey = density(L::kGrey);
  std::vector<double> ramp;
  for (int k = 0; k < 5; ++k)
    ramp.push_back(density(QRect(L::kRamp.left() + k * L::kRamp.width() / 5, L::kRamp.top(),
                                 L::kRamp.width() / 5, L::kRamp.height())));

  // The text against the same text drawn cleanly at the page's scale: its
  // ink about as heavy, its strokes all there, and no dirt around it.
  const auto clean = L::CleanText(int(page.width), int(page.length), s);
  const int top = int((L::kTextTop - 50) * s), bottom = int((L::kTextTop + L::kLines * L::kLineStep) * s);
  long faxInk = 0, cleanInk = 0, covered = 0, stray = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < int(page.width); ++x) {
      const bool f = page.Black(x, y), c = clean[y][x];
      faxInk += f;
      cleanInk += c;
      if (c && BlackNear(page.rows, x, y)) ++covered;
      if (f && !BlackNear(clean, x, y)) ++stray;
    }
  ASSERT_GT(cleanInk, 10000);
  const double weight = double(faxInk) / cleanInk;
  const double coverage = double(covered) / cleanInk;
  const double dirt = double(stray) / std::max(1L, faxInk);
  std::printf("scanned letter: paper %.4f, dark %.4f, grey %.3f, ramp %.3f %.3f %.3f %.3f %.3f, "
              "text weight %.3f coverage %.4f stray %.4f\n",
              blank, dark, grey, ramp[0], ramp[1], ramp[2], ramp[3], ramp[4], weight, coverage, dirt);

  EXPECT_LT(blank, 0.002);
  EXPECT_GT(dark, 0.998);
  EXPECT_NEAR(grey, 0.5, 0.1);
  for (int k = 1; k < 5; ++k) {
    EXPECT_GT(ramp[k - 1] - ramp[k], 0.1) << k;
    EXPECT_LT(ramp[k - 1] - ramp[k], 0.25) << k;
  }
  EXPECT_NEAR(ramp[4], 0.2, 0.1);
  EXPECT_LT(ramp[0], 0.95);
  EXPECT_GT(weight, 0.8);
  EXPECT_LT(weight, 1.3);
  EXPECT_GT(coverage, 0.97);
  EXPECT_LT(dirt, 0.05);
  NoErrors();
}

// A photograph's tones survive the page whatever the picture's size: small
// pictures are enlarged to the page, big ones shrunk, before the one dither.
TEST_F(FaxAttachmentTest, PhotoTonesKeepTheirMeanAndOrderAtEverySize) {
  constexpr int kSteps = 6;
  for (const int width : {500, 1728, 4000}) {
    const int height = width / 2;
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, width / 2, height / 2, QColor(128, 128, 128));
    for (int k = 0; k < kSteps; ++k) {  // steps from dark to light
      const int v = 40 + k * 35;
      p.fillRect(width * k / kSteps, height / 2, width / kSteps + 1, height / 2, QColor(v, v, v));
    }
    p.end();
    const QString path = testenv::Root() + QString("/tones%1.png").arg(width);
    ASSERT_TRUE(img.save(path));
    CImageObject obj;
    obj.LoadFile(path);
    ASSERT_TRUE(ProduceFaxFile(&obj, faxPath_, false).ok());
    const FaxPage page = ReadPage(faxPath_);
    ASSERT_EQ(page.width, 1728u);
    ASSERT_EQ(page.length, 432u);  // a short page: half the rows at 98 lines per inch
    const int W = 1728, H = 432, m = 12;  // keep off the edges of each area
    const double grey = 1.0 - page.Density(m, 40, W / 2 - m, H / 2 - m);
    EXPECT_NEAR(grey, 128 / 255.0, 0.08) << width;
    double previous = -1;
    for (int k = 0; k < kSteps; ++k) {
      const double light = 1.0 - page.Density(W * k / kSteps + m, H / 2 + m, W * (k + 1) / kSteps - m, H - m);
      EXPECT_NEAR(light, (40 + k * 35) / 255.0, 0.12) << width << " step " << k;
      EXPECT_GT(light, previous + 0.05) << width << " step " << k;
      previous = light;
    }
  }
  NoErrors();
}

// telvora-send reads its picture straight into grey (a JPEG reduced while
// decoding): the page is the one the desktop program makes from the picture
// read in colour, row for row from a PNG and tone for tone from a JPEG.
TEST_F(FaxAttachmentTest, APictureReadInGreyGivesTheSamePage) {
  const QString png = ColourPicture(3000, 2000, "wide.png");
  const QString jpg = testenv::Root() + "/wide.jpg";
  ASSERT_TRUE(QImage(png).save(jpg, "JPEG", 92));
  for (const QString& path : {png, jpg}) {
    SCOPED_TRACE(path.toStdString());
    FaxPage pages[2];
    for (const bool grey : {false, true}) {
      CImageObject obj;
      obj.LoadFile(path, 0, grey ? QSize(1728, 2200) : QSize(), grey);
      const faximage::FaxResult made = ProduceFaxFile(&obj, faxPath_, true);
      ASSERT_TRUE(made.ok()) << grey << " " << int(made.error) << " "
                             << (made.messages.empty() ? "" : made.messages[0].text.toStdString());
      pages[grey] = ReadPage(faxPath_);
    }
    ASSERT_EQ(pages[1].width, 1728u);
    ASSERT_EQ(pages[1].length, 2200u);
    const int H = 2200, W = 1728;
    if (path == png) {
      // Below the tag line, whose time may have moved on.
      for (int y = 100; y < H; ++y) ASSERT_EQ(pages[0].rows[y], pages[1].rows[y]) << "row " << y;
    } else {
      for (const QRect& r : {QRect(W / 4, H / 2, W / 4, H / 4), QRect(W / 2, H / 2, W / 4, H / 4),
                             QRect(0, H * 3 / 4, W, H / 4), QRect(0, H / 8, W, H / 4)}) {
        const QRect in = r.adjusted(20, 20, -20, -20);
        EXPECT_NEAR(pages[1].Density(in.left(), in.top(), in.right(), in.bottom()),
                    pages[0].Density(in.left(), in.top(), in.right(), in.bottom()), 0.01)
            << r.x() << "," << r.y();
      }
    }
  }
  NoErrors();
}

TEST_F(FaxAttachmentTest, FitGivesTheFullPageElseTheAspectIsKept) {
  const struct {
    QSize picture;
    uint32_t length;
    bool fit;
  } rows[] = {{{1000, 500}, 432, false}, {{1728, 400}, 200, false}, {{500, 1000}, 3456, false},
              {{1000, 800}, 2200, true}, {{1000, 800}, 691, false}, {{1000, 870}, 1503, false}};
  for (const auto& r : rows) {
    CImageObject obj;
    obj.LoadFile(ColourPicture(r.picture.width(), r.picture.height()));
    // Shown fitted to a window whose zoom gives no whole display size.
    obj.SetViewSize(333, 333);
    obj.FitBest(0, 0);
    ASSERT_TRUE(ProduceFaxFile(&obj, faxPath_, r.fit).ok());
    const FaxPage page = ReadPage(faxPath_);
    EXPECT_EQ(page.width, 1728u);
    EXPECT_EQ(page.length, r.length) << r.picture.width();
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
    // Below 1500 rows the page is labelled 98 lines per inch and holds half
    // the rows of its width's 196, so it prints in the picture's proportions.
    EXPECT_EQ(page.yResolution, r.length < 1500 ? 98.0f : 196.0f) << r.picture.width();
  }
  NoErrors();
}

TEST_F(FaxAttachmentTest, APageTooLongToScaleGivesNoFaxFileAndKeepsThePicture) {
  // Not fitted, a strip 100 times taller than wide would be 172800 rows:
  // the library refuses that size, and no unscaled page goes out instead.
  CImageObject obj;
  obj.NewImage(10, 1000, LlRgb(0, 0, 0), 24);
  obj.Zoom(1, 1);
  ASSERT_TRUE(testenv::WriteFile(faxPath_, "previous page"));
  EXPECT_EQ(ProduceFaxFile(&obj, faxPath_, false).error, faximage::FaxError::kPictureNotScaled);
  EXPECT_FALSE(QFile::exists(faxPath_));
  EXPECT_FALSE(Errors().empty());
  EXPECT_EQ(obj.GetDisplayWidth(), 10);
  EXPECT_EQ(obj.GetDisplayHeight(), 1000);
  Errors().clear();
  testenv::Boxes().Clear();
}

TEST_F(FaxAttachmentTest, AnEmptyObjectWritesNothing) {
  CImageObject obj;
  EXPECT_EQ(ProduceFaxFile(&obj, faxPath_, true).error, faximage::FaxError::kNoPicture);
  EXPECT_EQ(ProduceFaxFile(nullptr, faxPath_, true).error, faximage::FaxError::kNoPicture);
  EXPECT_FALSE(QFile::exists(faxPath_));
  // Neither does the one black pixel a failed load leaves (it made a black page).
  {
    CImageObject failed;
    const QString broken = testenv::Root() + "/broken.png";
    ASSERT_TRUE(testenv::WriteFile(broken, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x')));
    failed.LoadFile(broken);
    ASSERT_EQ(failed.GetWidth(), 1);
    EXPECT_TRUE(failed.IsPlaceholder());
    EXPECT_EQ(ProduceFaxFile(&failed, faxPath_, true).error, faximage::FaxError::kNoPicture);
    EXPECT_FALSE(QFile::exists(faxPath_));
    Errors().clear();
    testenv::Boxes().Clear();
  }
  // An object holding only a master still makes a page.
  obj.NewImage(200, 100, LlRgb(255, 255, 255), 24);
  obj.Zoom(1, 1);
  const LlHandle display = obj.DisplayHandle();
  LloDestroyObject(display);
  obj.AdoptDisplay(0);
  ASSERT_EQ(obj.DisplayHandle(), 0u);
  EXPECT_TRUE(ProduceFaxFile(&obj, faxPath_, true).ok());
  EXPECT_EQ(ReadPage(faxPath_).width, 1728u);
}

TEST_F(FaxAttachmentTest, PostScriptRouteGivesAPageGhostscriptRenders) {
  CImageObject obj;
  obj.LoadFile(ColourPicture(600, 800));
  const QString ps = platform::ProgramFolder() + "fax.ps";
  QFile::remove(ps);
  ASSERT_TRUE(ProduceFaxFile(&obj, ps, true).ok());
  QFile f(ps);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(4).startsWith("%!"));
  f.close();
  const QString png = testenv::Root() + "/fax-ps.png";
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r30", "-o", png, ps});
  ASSERT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  QImage page(png);
  ASSERT_FALSE(page.isNull());
  // Something black on the page: the black bar of the picture.
  int dark = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 64;
  EXPECT_GT(dark, page.width() * page.height() / 50);
  EXPECT_FALSE(QFile::exists(faxPath_));
}

// A page that cannot be made must leave no fax file behind: neither an empty
// document nor the page of an earlier fax, which the mail would carry to the
// wrong recipient.
TEST_F(FaxAttachmentTest, NoFaxFileIsLeftWhenThePageCannotBeSaved) {
  CImageObject obj;
  obj.LoadFile(ColourPicture(300, 200));
  // The intermediate page cannot be written: a folder stands in its way.
  const QString temporary = platform::WorkFolder() + "tmp.tif";
  QFile::remove(temporary);
  ASSERT_TRUE(QDir().mkpath(temporary));
  for (const char* name : {"fax.ps", "fax.tif"}) {
    const QString path = platform::ProgramFolder() + name;
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
    earlier.write("the page of an earlier fax");
    earlier.close();
    const faximage::FaxResult result = ProduceFaxFile(&obj, path, true);
    EXPECT_EQ(result.error, faximage::FaxError::kCannotSavePage) << name;
    // The message names the page and, where the system gave one, the reason.
    EXPECT_TRUE(result.Text().startsWith("Cannot write <" + temporary + ">")) << result.Text().toStdString();
    EXPECT_FALSE(QFile::exists(path)) << name;
  }
  QDir(temporary).removeRecursively();
  testenv::Boxes().Clear();
  Errors().clear();
}

TEST_F(FaxAttachmentTest, ExtensionPicksTheRouteWithoutRegardToCase) {
  CImageObject obj;
  obj.NewImage(300, 300, 0, 24);
  const QString upper = platform::ProgramFolder() + "FAX.TIF";
  ASSERT_TRUE(ProduceFaxFile(&obj, upper, true).ok());
  EXPECT_EQ(ReadPage(upper).compression, COMPRESSION_CCITTFAX3);
  const QString other = platform::ProgramFolder() + "fax.pdf";
  EXPECT_FALSE(ProduceFaxFile(&obj, other, true).PageUsable());
  EXPECT_FALSE(QFile::exists(other));
  QFile::remove(upper);
}

// A one-bit strip TIFF written with libtiff, as another writer might make it.
void WriteOneBit(const QString& path, uint32_t width, uint32_t length, uint16_t photometric,
                 const std::function<bool(uint32_t, uint32_t)>& black) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, length);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, length);
  std::vector<uint8_t> row((width + 7) / 8);
  for (uint32_t y = 0; y < length; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < width; ++x) {
      const bool bit = black(x, y) == (photometric == PHOTOMETRIC_MINISWHITE);
      if (bit) row[x / 8] |= 0x80 >> (x % 8);
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

TEST_F(FaxAttachmentTest, ConvertKeepsBlackBlackWhateverTheSourceLooksLike) {
  const auto pattern = [](uint32_t x, uint32_t y) { return (x / 50 + y / 50) % 2 == 0; };
  const struct {
    uint32_t width;
    uint16_t photometric;
  } rows[] = {{1728, PHOTOMETRIC_MINISWHITE}, {1728, PHOTOMETRIC_MINISBLACK},
              {1001, PHOTOMETRIC_MINISBLACK}, {2000, PHOTOMETRIC_MINISWHITE}};
  for (const auto& r : rows) {
    const QString source = testenv::Root() + "/onebit.tif";
    WriteOneBit(source, r.width, 300, r.photometric, pattern);
    ASSERT_TRUE(ConvertToFaxTiff(source, faxPath_).ok());
    const FaxPage page = ReadPage(faxPath_);
    ASSERT_EQ(page.width, 1728u);
    ASSERT_EQ(page.length, 300u);
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
    EXPECT_TRUE(page.bigEndian);
    long wrong = 0;
    // Below the tag line, every pixel as in the source; white past its edge.
    for (uint32_t y = 100; y < 300; ++y)
      for (uint32_t x = 0; x < 1728; ++x) wrong += page.Black(x, y) != (x < r.width && pattern(x, y));
    EXPECT_EQ(wrong, 0) << r.width << "/" << r.photometric;
  }
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(FaxAttachmentTest, ConvertReportsFilesItCannotOpen) {
  const QString missing = testenv::Root() + "/no-such.tif";
  faximage::FaxResult result = ConvertToFaxTiff(missing, faxPath_);
  EXPECT_EQ(result.error, faximage::FaxError::kCannotOpenSource);
  EXPECT_EQ(result.Text(), "Cannot open <" + missing + ">");
  EXPECT_FALSE(QFile::exists(faxPath_));

  const QString source = testenv::Root() + "/onebit.tif";
  WriteOneBit(source, 1728, 10, PHOTOMETRIC_MINISWHITE, [](uint32_t, uint32_t) { return false; });
  const QString unwritable = testenv::Root() + "/no-dir/fax.tif";
  result = ConvertToFaxTiff(source, unwritable);
  EXPECT_EQ(result.error, faximage::FaxError::kCannotOpenOutput);
  EXPECT_EQ(result.Text(), "Cannot open <" + unwritable + ">");

  // An eight-bit picture is no fax page: refused rather than sent as noise.
  const QString eight = testenv::Root() + "/eight.tif";
  TIFF* tif = TIFFOpen(QFile::encodeName(eight).constData(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 64);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  std::vector<uint8_t> grey(64, 128);
  for (uint32_t y = 0; y < 64; ++y) TIFFWriteScanline(tif, grey.data(), y, 0);
  TIFFClose(tif);
  EXPECT_EQ(ConvertToFaxTiff(eight, faxPath_).error, faximage::FaxError::kCannotOpenSource);
  EXPECT_FALSE(QFile::exists(faxPath_));
  EXPECT_TRUE(testenv::Boxes().shown.empty());  // the caller shows the messages
}

TEST_F(FaxAttachmentTest, BrokenSourcesGiveAMessageOrAShortPage) {
  const QString good = testenv::Root() + "/good.tif";
  WriteOneBit(good, 1728, 400, PHOTOMETRIC_MINISWHITE, [](uint32_t x, uint32_t y) { return (x ^ y) % 7 == 0; });
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  f.close();
  std::vector<QByteArray> inputs;
  for (qsizetype cut : {qsizetype(0), qsizetype(4), qsizetype(8), qsizetype(16), qsizetype(100), bytes.size() / 2, bytes.size() - 20})
    inputs.push_back(bytes.left(cut));
  QRandomGenerator rng(1234);
  for (int i = 0; i < 40; ++i) {
    QByteArray damaged = bytes;
    for (int k = 0; k < 1 + i % 8; ++k) damaged[rng.bounded(damaged.size())] = char(rng.bounded(256));
    inputs.push_back(damaged);
  }
  for (int i = 0; i < 10; ++i) {
    QByteArray noise(200 + rng.bounded(4000), 0);
    for (char& c : noise) c = char(rng.bounded(256));
    noise.replace(0, 4, i % 2 ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4));
    inputs.push_back(noise);
  }
  // A page claiming four billion rows over a few bytes of data.
  const QString hugePath = testenv::Root() + "/huge.tif";
  {
    TIFF* tif = TIFFOpen(QFile::encodeName(hugePath).constData(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4000000000u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4000000000u);
    std::vector<uint8_t> row(216, 0);
    for (uint32_t y = 0; y < 10; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
    QFile h(hugePath);
    h.open(QIODevice::ReadOnly);
    inputs.push_back(h.readAll());
  }
  const QString source = testenv::Root() + "/broken.tif";
  for (size_t i = 0; i < inputs.size(); ++i) {
    QFile out(source);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(inputs[i]);
    out.close();
    QFile::remove(faxPath_);
    const faximage::FaxResult result = ConvertToFaxTiff(source, faxPath_);
    EXPECT_EQ(QFile::exists(faxPath_), result.PageUsable()) << i;
    if (QFile::exists(faxPath_)) {
      // Whatever came out is a fax page libtiff reads to its end.
      const FaxPage page = ReadPage(faxPath_);
      EXPECT_EQ(page.width, 1728u) << i;
      EXPECT_GT(page.length, 0u) << i;
      EXPECT_LE(page.length, 400u) << i;
    } else {
      EXPECT_FALSE(result.messages.empty()) << i;
    }
  }
}

}  // namespace

TEST_F(FaxAttachmentTest, APageCutShortByAFullDiskIsRemovedAndReported) {
  const QString source = testenv::Root() + "/onebit.tif";
  WriteOneBit(source, 1728, 1000, PHOTOMETRIC_MINISWHITE,
              [](uint32_t x, uint32_t y) { return (x * 7 + y * 13) % 3 == 0; });
  ASSERT_TRUE(ConvertToFaxTiff(source, faxPath_).ok());
  const qint64 whole = QFileInfo(faxPath_).size();
  ASSERT_GT(whole, 64 * 1024);
  // The disk fills up within the page itself, not only its tag line.
  for (qint64 room : {qint64(4096), whole / 2}) {
    SCOPED_TRACE(room);
    faximage::FaxResult result;
    {
      testenv::FileSizeLimit limit{room};
      result = ConvertToFaxTiff(source, faxPath_);
    }
    EXPECT_FALSE(QFile::exists(faxPath_));
    EXPECT_EQ(result.error, faximage::FaxError::kWriteFailed);
    // What happened and where, not "Unknown error".
    EXPECT_EQ(result.Text(), "The file would be larger than this system allows: could not write the fax page in " +
                                 QFileInfo(faxPath_).absolutePath() + " (" + qt_error_string(EFBIG) + ").");
  }
}

namespace {

// A picture that needs scaling, dithering and the halving of a short page,
// drawn without text so that it is the same wherever the test runs.
QString PinnedPicture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(250, 248, 240));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(w / 10, h / 10, w / 3, h / 5, Qt::black);
  p.fillRect(w / 2, h / 10, w / 3, h / 5, QColor(120, 130, 140));
  QLinearGradient g(0, 0, w, 0);
  g.setColorAt(0, Qt::black);
  g.setColorAt(1, Qt::white);
  p.fillRect(0, h * 2 / 3, w, h / 4, g);
  p.setPen(QPen(Qt::black, 3));
  p.drawEllipse(QPoint(w / 2, h / 2), w / 6, h / 10);
  p.drawLine(0, h / 3, w, h / 2);
  p.end();
  const QString path = testenv::Root() + QStringLiteral("/pinned-%1x%2.png").arg(w).arg(h);
  img.save(path);
  return path;
}

// The file's SHA-256, without the PostScript document's creation date.
QByteArray FileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = f.readAll();
  const qsizetype date = bytes.indexOf("%%CreationDate: ");
  if (date >= 0) bytes.remove(date, bytes.indexOf('\n', date) + 1 - date);
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

// A one-page fax is the very file this program always made of a picture:
// the hashes were taken from the single-picture writer before documents of
// several pages came in.
TEST_F(FaxAttachmentTest, OnePageGivesTheSameFileAsEver) {
  const struct {
    QSize picture;
    bool fit;
    const char* extension;
    const char* sha256;
  } rows[] = {
      {{900, 1200}, true, "tif", "2ec860a1f7bc25228630b9a9834597aca01420f58358e8a8d089ff07549dc01e"},
      {{900, 500}, false, "tif", "00886c1c0f803782fe283cd37444451a1c57e6435d8cd523929079d89a273949"},
      {{640, 900}, true, "ps", "187a2580286a3430d99b54b53fab1002a3ce8643870eb0b2e44f1bdeb39ecede"},
  };
  for (const auto& r : rows) {
    CImageObject obj;
    obj.LoadFile(PinnedPicture(r.picture.width(), r.picture.height()));
    obj.SetViewSize(300, 300);
    obj.FitBest(0, 0);
    const QString path = platform::ProgramFolder() + "pinned." + r.extension;
    ASSERT_TRUE(ProduceFaxFile(&obj, path, r.fit).ok());
    EXPECT_EQ(FileHash(path), QByteArray(r.sha256)) << r.extension << " " << r.picture.width();
    QFile::remove(path);
  }
  NoErrors();
}

namespace {

// A page with a black block whose height tells the page: page n has its block
// n tenths of the page down.
QString NumberedPicture(int n) {
  QImage img(850, 1100, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(100, 110 * n, 650, 80, Qt::black);
  p.end();
  const QString path = testenv::Root() + QStringLiteral("/numbered-%1.png").arg(n);
  img.save(path);
  return path;
}

struct DirectoryFields {
  uint32_t width = 0, length = 0, subfile = 0;
  uint16_t pageNumber = 0, pageCount = 0;
  bool hasPageNumber = false;
  double blockRow = -1;  // the middle row of the black block, as a share of the length
};

std::vector<DirectoryFields> ReadDirectories(const QString& path) {
  std::vector<DirectoryFields> out;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  EXPECT_NE(tif, nullptr);
  if (!tif) return out;
  do {
    DirectoryFields d;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.length);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &d.subfile);
    d.hasPageNumber = TIFFGetField(tif, TIFFTAG_PAGENUMBER, &d.pageNumber, &d.pageCount);
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    long first = -1, last = -1;
    for (uint32_t y = 0; y < d.length; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
      if (y > 60 && row[100] == 0xFF) {  // below the tag line  // minimum-is-white: the block's middle
        if (first < 0) first = y;
        last = y;
      }
    }
    if (first >= 0) d.blockRow = (first + last) / 2.0 / d.length;
    out.push_back(d);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return out;
}

}  // namespace

// Three pages become one fax file of three pages, in order, each numbered
// in the file and each a full page of its own; the PostScript document has
// three pages that Ghostscript draws.
TEST_F(FaxAttachmentTest, ADocumentBecomesOneFaxFileOfItsPages) {
  std::vector<std::unique_ptr<CImageObject>> objects;
  std::vector<CImageObject*> pages;
  for (int n : {3, 1, 5}) {
    objects.push_back(std::make_unique<CImageObject>());
    objects.back()->LoadFile(NumberedPicture(n));
    pages.push_back(objects.back().get());
  }
  std::vector<std::pair<int, int>> told;
  const auto progress = [&](int page, int count) {
    told.emplace_back(page, count);
    return true;
  };
  ASSERT_TRUE(faximage::ProduceFaxDocument(pages, faxPath_, true, {}, progress).ok());
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  const std::vector<DirectoryFields> dirs = ReadDirectories(faxPath_);
  ASSERT_EQ(dirs.size(), 3u);
  const double expected[] = {0.3 + 0.04, 0.1 + 0.04, 0.5 + 0.04};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dirs[i].width, 1728u);
    EXPECT_EQ(dirs[i].length, 2200u);
    EXPECT_EQ(dirs[i].subfile, uint32_t(FILETYPE_PAGE));
    EXPECT_TRUE(dirs[i].hasPageNumber);
    EXPECT_EQ(dirs[i].pageNumber, i);
    EXPECT_EQ(dirs[i].pageCount, 3);
    EXPECT_NEAR(dirs[i].blockRow, expected[i], 0.01);
  }
  // The pages themselves are left as they were.
  EXPECT_EQ(pages[0]->GetWidth(), 850);

  const QString ps = platform::ProgramFolder() + "fax.ps";
  ASSERT_TRUE(faximage::ProduceFaxDocument(pages, ps, true, {}).ok());
  QFile f(ps);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.contains("%%Pages: 3\r\n"));
  EXPECT_TRUE(text.contains("%%Page: 3 3\r\n"));
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r20", "-o",
                  testenv::Root() + "/ps-page-%d.png", ps});
  ASSERT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(testenv::Root() + "/ps-page-3.png"));
  EXPECT_FALSE(QFile::exists(testenv::Root() + "/ps-page-4.png"));
  NoErrors();
}

// Stop between pages, a page that holds no picture and too many pages each
// leave no fax file, and say why.
TEST_F(FaxAttachmentTest, ADocumentThatCannotBeMadeLeavesNoFile) {
  CImageObject one, empty;
  one.LoadFile(NumberedPicture(1));
  const auto stopAtTwo = [](int page, int) { return page < 2; };
  const struct {
    const char* name;
    std::vector<CImageObject*> pages;
    faximage::FaxProgress progress;
    faximage::FaxError error;
    const char* message;
  } rows[] = {
      {"stopped", {&one, &one, &one}, stopAtTwo, faximage::FaxError::kCancelled, nullptr},
      {"empty page", {&one, &empty, &one}, {}, faximage::FaxError::kCannotOpenSource, "Page 2 of 3 holds no picture."},
      {"no pages", {}, {}, faximage::FaxError::kNoPicture, nullptr},
      {"too many", std::vector<CImageObject*>(101, &one), {}, faximage::FaxError::kCannotOpenSource,
       "A fax holds at most 100 pages; this one has 101."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(testenv::WriteFile(faxPath_, "previous fax"));
    const faximage::FaxResult result = faximage::ProduceFaxDocument(r.pages, faxPath_, true, {}, r.progress);
    EXPECT_EQ(result.error, r.error);
    if (r.message) EXPECT_EQ(result.Text(), QString::fromLatin1(r.message));
    EXPECT_FALSE(QFile::exists(faxPath_));
  }
  NoErrors();
}

// Fitted, a landscape picture is turned a quarter to the left onto the
// portrait page (its top along the page's left edge) instead of being
// squashed; unfitted it keeps its shape.
TEST_F(FaxAttachmentTest, AFittedLandscapePageIsTurnedToPortrait) {
  QImage img(1100, 850, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(0, 0, 275, 212, Qt::black);  // the top-left quarter of a quarter
  p.end();
  const QString path = testenv::Root() + "/landscape.png";
  img.save(path);
  CImageObject obj;
  obj.LoadFile(path);
  ASSERT_TRUE(ProduceFaxFile(&obj, faxPath_, true).ok());
  FaxPage page = ReadPage(faxPath_);
  ASSERT_EQ(page.width, 1728u);
  ASSERT_EQ(page.length, 2200u);
  // The picture's top-left corner is now the page's bottom-left corner.
  EXPECT_GT(page.Density(20, 2200 - 550 + 20, 432 - 20, 2200 - 20), 0.98);
  EXPECT_LT(page.Density(20, 100, 432 - 20, 550 - 20), 0.01);
  EXPECT_LT(page.Density(1728 - 432 + 20, 2200 - 550 + 20, 1728 - 20, 2200 - 20), 0.01);

  ASSERT_TRUE(ProduceFaxFile(&obj, faxPath_, false).ok());
  page = ReadPage(faxPath_);
  EXPECT_EQ(page.width, 1728u);
  EXPECT_EQ(page.length, 667u);  // 1728 x 850 / 1100, halved for 98 lines per inch
  EXPECT_GT(page.Density(20, 100, 432 - 20, 166 - 10), 0.98);
  NoErrors();
}
