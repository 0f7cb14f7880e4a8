// Reading fax files back as pages: the reader that decodes one page when it
// is asked gives the pages that reading them all gives, and neither trips
// over a cut-short or scrambled file.
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

#include "faximage/faxpages.h"
#include "support/testenv.h"

namespace {

// Two Group 3 pages, a fine one and a 98-line one, each with its own marks;
// the second in 2D coding.
QString TwoPageFax(const QString& path) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  for (int page = 0; page < 2; ++page) {
    const uint32_t rows = page ? 300 : 600;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, page ? GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS : GROUP3OPT_FILLBITS);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, page ? 98.0f : 196.0f);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 128u);
    std::vector<uint8_t> row(216);
    for (uint32_t y = 0; y < rows; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i * 31 + y * (page + 3)) % 11 < 2 ? 0x5A >> page : 0);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

TEST(FaxPageReader, GivesThePagesReadingThemAllGives) {
  QTemporaryDir dir;
  const QString path = TwoPageFax(dir.filePath("two.tif"));
  const faximage::FaxPages all = faximage::ReadFaxPages(path);
  ASSERT_TRUE(all.ok()) << all.error.toStdString();
  faximage::FaxPageReader reader;
  ASSERT_EQ(reader.Open(path), "");
  ASSERT_TRUE(QFile::remove(path));  // read from memory from now on
  ASSERT_EQ(reader.Count(), 2);
  for (int i : {1, 0, 1}) {
    faximage::FaxPageBitmap page;
    ASSERT_EQ(reader.Read(i, page), "") << i;
    EXPECT_EQ(page.height, all.pages[size_t(i)].height);
    EXPECT_EQ(page.RowRepeat(), i ? 2 : 1);
    EXPECT_TRUE(page.bits == all.pages[size_t(i)].bits) << i;
  }
  faximage::FaxPageBitmap none;
  EXPECT_NE(reader.Read(2, none), "");
  EXPECT_NE(faximage::FaxPageReader().Open(dir.filePath("missing.tif")), "");
}

// Cut short at many lengths and with bytes scrambled: every page either
// reads or says why; nothing reads past the data (AddressSanitizer).
TEST(FaxPageReader, BrokenFilesAreSaidSo) {
  QTemporaryDir dir;
  const QByteArray whole = testenv::ReadFile(TwoPageFax(dir.filePath("two.tif")));
  QRandomGenerator random(7);
  std::vector<QByteArray> broken;
  for (qsizetype n = 0; n < whole.size(); n += 1 + whole.size() / 61) broken.push_back(whole.left(n));
  for (int i = 0; i < 60; ++i) {
    QByteArray b = whole;
    for (int k = 0; k < 1 + i % 8; ++k) b[random.bounded(int(b.size()))] = char(random.bounded(256));
    broken.push_back(b);
  }
  int opened = 0;
  for (const QByteArray& bytes : broken) {
    const QString path = dir.filePath("broken.tif");
    testenv::WriteFile(path, bytes);
    faximage::FaxPageReader reader;
    const QString error = reader.Open(path);
    EXPECT_EQ(error.isEmpty(), reader.Count() > 0);
    if (!error.isEmpty()) continue;
    ++opened;
    for (int i = 0; i < reader.Count(); ++i) {
      faximage::FaxPageBitmap page;
      if (reader.Read(i, page).isEmpty())
        EXPECT_EQ(page.bits.size(), size_t(page.BytesPerRow()) * size_t(page.height));
    }
    faximage::ReadFaxPages(path);
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
