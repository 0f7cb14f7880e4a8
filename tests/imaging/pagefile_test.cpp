// The pages of PDF and TIFF files, read one at a time at the fax page's size;
// damaged, protected and oversized files refused with a reason.
#include "imaging/pagefile.h"

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

#include "imaging/imagingfixture.h"
#include "lli/llitestutil.h"
#include "support/testenv.h"
#include "support/testpdf.h"
#include "support/testtiff.h"

namespace {

using imaging::PageFile;
using imaging::PageFileError;
using imaging::PageFileStatus;

// A PDF of `pages` pages; page n has a black bar n tenths of the way down.
QString MakePdf(const QString& name, int pages, QPageSize size = QPageSize(QPageSize::Letter),
                QPageLayout::Orientation orientation = QPageLayout::Portrait) {
  return testpdf::BarPdf(testenv::Root() + "/" + name, pages, size, orientation);
}

// Rows of the page's darkest band: the middle of the bar as a share of the height.
double BarRow(const CImageObject& image) {
  CImageObject& object = const_cast<CImageObject&>(image);
  const LlHandle h = object.MasterHandle() ? object.MasterHandle() : object.DisplayHandle();
  const int width = image.GetMasterWidth(), height = image.GetMasterHeight();
  long first = -1, last = -1;
  for (int y = 0; y < height; ++y) {
    if ((llitest::PixelAt(h, width / 2, y) & 0xFF) < 64) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return first < 0 ? -1 : (first + last) / 2.0 / height;
}

QString WriteBytes(const QString& name, const QByteArray& bytes) {
  const QString path = testenv::Root() + "/" + name;
  EXPECT_TRUE(testenv::WriteFile(path, bytes));
  return path;
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PageFileTest : public ImagingFixture {};

TEST_F(PageFileTest, APdfBringsEveryPageAtTheFaxPagesSize) {
  PageFileStatus status;
  const auto file = PageFile::Open(MakePdf("three.pdf", 3), &status);
  ASSERT_TRUE(file) << status.message.toStdString();
  EXPECT_TRUE(file->IsPdf());
  ASSERT_EQ(file->PageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CImageObject page;
    ASSERT_TRUE(file->LoadPage(i, page, {true, false}).ok());
    EXPECT_EQ(page.GetMasterWidth(), 1728);
    EXPECT_EQ(page.GetMasterHeight(), 2200);
    EXPECT_EQ(page.GetBits(), 8);
    EXPECT_NEAR(BarRow(page), (i + 1) / 10.0 + 0.0125, 0.005);
  }
  // Unfitted, a Letter page keeps its shape at 196 lines per inch: 11 inches
  // of 1728 / 8.5 dots, times 196 / 204.
  CImageObject page;
  ASSERT_TRUE(file->LoadPage(0, page, {false, false}).ok());
  EXPECT_EQ(page.GetMasterWidth(), 1728);
  EXPECT_NEAR(page.GetMasterHeight(), 2149, 1);
  EXPECT_EQ(file->LoadPage(3, page, {}).error, PageFileError::kNoSuchPage);
  NoErrors();
}

TEST_F(PageFileTest, AFittedLandscapePageIsRenderedReadyToBeTurned) {
  const auto file = PageFile::Open(
      MakePdf("wide.pdf", 1, QPageSize(QPageSize::A4), QPageLayout::Landscape), nullptr);
  ASSERT_TRUE(file);
  CImageObject page;
  ASSERT_TRUE(file->LoadPage(0, page, {true, false}).ok());
  EXPECT_EQ(page.GetMasterWidth(), 2200);
  EXPECT_EQ(page.GetMasterHeight(), 1728);
  NoErrors();
}

TEST_F(PageFileTest, ATiffBringsEveryDirectory) {
  const QString path = testenv::Root() + "/three.tif";
  TIFF* tif = TIFFOpen(path.toUtf8().constData(), "w");
  ASSERT_NE(tif, nullptr);
  for (int n = 1; n <= 3; ++n) {
    const uint32_t w = 100, h = 100;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> pixels(w * h, 255);
    for (uint32_t y = n * 10; y < n * 10 + 2; ++y)
      for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = 0;
    ASSERT_EQ(TIFFWriteEncodedStrip(tif, 0, pixels.data(), tmsize_t(pixels.size())), tmsize_t(pixels.size()));
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
  const auto file = PageFile::Open(path, nullptr);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->IsPdf());
  ASSERT_EQ(file->PageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    CImageObject page;
    ASSERT_TRUE(file->LoadPage(i, page, {true, false}).ok());
    EXPECT_EQ(page.GetMasterWidth(), 100);
    EXPECT_NEAR(BarRow(page), (i + 1) / 10.0 + 0.005, 0.006) << i;
  }
  NoErrors();
}

// A protected PDF asks for its password until it is right or the user
// gives up; without anyone to ask it is refused with a message saying so.
TEST_F(PageFileTest, AnEncryptedPdfAsksForItsPassword) {
  const QString plain = MakePdf("plain.pdf", 2);
  const QString locked = testenv::Root() + "/locked.pdf";
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
                  "-sUserPassword=secret", "-dEncryptionR=3", "-dKeyLength=128", "-o", locked, plain});
  ASSERT_TRUE(gs.waitForFinished(60000));
  ASSERT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();

  PageFileStatus status;
  EXPECT_FALSE(PageFile::Open(locked, &status));
  EXPECT_EQ(status.error, PageFileError::kEncrypted);
  EXPECT_TRUE(status.message.contains("password")) << status.message.toStdString();

  std::vector<bool> asked;
  const auto prompt = [&](const QString&, bool wrongBefore) -> std::optional<QString> {
    asked.push_back(wrongBefore);
    return asked.size() == 1 ? QString("wrong") : QString("secret");
  };
  const auto file = PageFile::Open(locked, &status, prompt);
  ASSERT_TRUE(file) << status.message.toStdString();
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
  EXPECT_EQ(file->PageCount(), 2);
  CImageObject page;
  EXPECT_TRUE(file->LoadPage(1, page, {}).ok());
  NoErrors();
}

// What a file claims is not believed: too many pages, a page too long, a
// file cut short or broken each get a reason, quickly and in little memory.
TEST_F(PageFileTest, DamagedAndOversizedFilesAreRefusedWithAReason) {
  const QByteArray good = ReadBytes(MakePdf("good.pdf", 3));
  // One page object, while the page tree claims ten thousand.
  const QByteArray claimsMany = testpdf::PageTreePdf(10000, {"612 792"});
  // A PDF of two pages, the second of `box` points.
  const auto secondPage = [](const char* box) { return testpdf::PageTreePdf(2, {"612 792", box}); };
  PageFileStatus status;
  EXPECT_FALSE(PageFile::Open(WriteBytes("cut.pdf", good.left(good.size() / 2)), &status));
  EXPECT_EQ(status.error, PageFileError::kDamaged);
  EXPECT_TRUE(status.message.contains("cut short")) << status.message.toStdString();

  // Poppler does not believe the count either; the message names the limit
  // the claim breaks.
  EXPECT_FALSE(PageFile::Open(WriteBytes("many.pdf", claimsMany), &status));
  EXPECT_EQ(status.error, PageFileError::kTooManyPages);
  EXPECT_EQ(status.message, "\"many.pdf\" claims 10000 pages; a fax takes at most 100.");
  // Real pages beyond the limit are refused by their count.
  EXPECT_FALSE(PageFile::Open(MakePdf("hundred-and-one.pdf", 101), &status));
  EXPECT_EQ(status.error, PageFileError::kTooManyPages);
  EXPECT_EQ(status.message, "\"hundred-and-one.pdf\" has 101 pages; a fax takes at most 100.");

  EXPECT_FALSE(PageFile::Open(WriteBytes("junk.pdf", "%PDF-1.4\nnothing here at all\n%%EOF\n"), &status));
  EXPECT_EQ(status.error, PageFileError::kDamaged);
  EXPECT_TRUE(status.message.contains("damaged") || status.message.contains("no pages")) << status.message.toStdString();

  // A sheet larger than 50 inches a side is refused when the file is opened,
  // naming the limit; one of 50 inches is still a page.
  for (const char* box : {"14400 14400", "144 144000", "3601 100"}) {
    SCOPED_TRACE(box);
    EXPECT_FALSE(PageFile::Open(WriteBytes("huge.pdf", secondPage(box)), &status));
    EXPECT_EQ(status.error, PageFileError::kPageTooLarge);
    EXPECT_TRUE(status.message.startsWith("Page 2 of \"huge.pdf\" is ")) << status.message.toStdString();
    EXPECT_TRUE(status.message.endsWith("a fax takes pages of at most 50 inches a side.")) << status.message.toStdString();
  }
  const auto square = PageFile::Open(WriteBytes("square.pdf", secondPage("3600 3600")), &status);
  ASSERT_TRUE(square) << status.message.toStdString();
  CImageObject page;
  ASSERT_TRUE(square->LoadPage(1, page, {true, false}).ok());
  EXPECT_EQ(page.GetMasterWidth(), 1728);
  EXPECT_EQ(page.GetMasterHeight(), 2200);
  ASSERT_TRUE(square->LoadPage(1, page, {false, false}).ok());
  EXPECT_EQ(page.GetMasterHeight(), 1660);
  // A strip 2 inches wide and 45 long fits the sheet, and fits the fax page
  // when fitted; unfitted it would be 37000 lines long.
  const auto strip = PageFile::Open(WriteBytes("strip.pdf", secondPage("144 3240")), &status);
  ASSERT_TRUE(strip) << status.message.toStdString();
  ASSERT_TRUE(strip->LoadPage(1, page, {true, false}).ok());
  EXPECT_EQ(page.GetMasterHeight(), 2200);
  const PageFileStatus tooLong = strip->LoadPage(1, page, {false, false});
  EXPECT_EQ(tooLong.error, PageFileError::kPageTooLarge);
  EXPECT_TRUE(tooLong.message.contains("too long")) << tooLong.message.toStdString();

  // A TIFF of 500 directories is refused by its count.
  const QString manyTiff = testenv::Root() + "/many.tif";
  ASSERT_TRUE(testtiff::WriteTiffOfDirectories(manyTiff, 500));
  EXPECT_FALSE(PageFile::Open(manyTiff, &status));
  EXPECT_EQ(status.error, PageFileError::kTooManyPages);
  EXPECT_TRUE(status.message.contains("at most 100")) << status.message.toStdString();
  NoErrors();
}

// Random damage to a good PDF: every outcome is a page or a reason, never a
// crash (the sanitizer build runs this too).
TEST_F(PageFileTest, RandomlyDamagedPdfsGiveAPageOrAReason) {
  const QByteArray good = ReadBytes(MakePdf("source.pdf", 2));
  QRandomGenerator rng(20261217);
  for (int round = 0; round < 60; ++round) {
    QByteArray bytes = good;
    const int flips = 1 + int(rng.bounded(40));
    for (int i = 0; i < flips; ++i) bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
    if (round % 3 == 0) bytes = "%PDF-1.7\n" + bytes.mid(int(rng.bounded(bytes.size())));
    if (round % 5 == 0) bytes.append("\n%%EOF\n");
    const QString path = WriteBytes("random.pdf", bytes);
    PageFileStatus status;
    const auto file = PageFile::Open(path, &status);
    if (!file) {
      EXPECT_FALSE(status.message.isEmpty()) << round;
      continue;
    }
    for (int i = 0; i < file->PageCount(); ++i) {
      CImageObject page;
      const PageFileStatus loaded = file->LoadPage(i, page, {});
      // A file no longer starting like a PDF goes to the imaging library,
      // which reports its own errors.
      EXPECT_TRUE(loaded.ok() || !loaded.message.isEmpty() ||
                  (loaded.error == PageFileError::kPictureFailed && !Errors().empty()))
          << round << " " << int(loaded.error);
    }
  }
  Errors().clear();
}

}  // namespace
