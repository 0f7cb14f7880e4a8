// The Group 3 row codec against libtiff: what we encode libtiff must decode
// to the same bitmap, and what libtiff encodes we must decode to the same rows.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QString>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "faximage/group3tiff.h"
#include "faximage/faxcodec.h"
#include "lli/tiffquiet.h"

using faximage::FaxDataFormat;
using faximage::FaxDecoder;
using faximage::FaxEncoder;

namespace {

struct Bitmap {
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> bits;  // (width + 7) / 8 bytes a row, 1 = black
  size_t Stride() const { return (static_cast<size_t>(width) + 7) / 8; }
  uint8_t* Row(int r) { return bits.data() + r * Stride(); }
  const uint8_t* Row(int r) const { return bits.data() + r * Stride(); }
  void Set(int x, int y) { Row(y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
  void Fill(int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(rows, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) Set(x, y);
  }
};

Bitmap Blank(int width, int rows) {
  Bitmap b;
  b.width = width;
  b.rows = rows;
  b.bits.assign(b.Stride() * rows, 0);
  return b;
}

// Text-like strokes: letters made of short bars, lines of them down the page.
Bitmap TextPage(int width, int rows, unsigned seed) {
  Bitmap b = Blank(width, rows);
  std::mt19937 rng(seed);
  for (int line = 20; line + 24 < rows; line += 36) {
    for (int x = 30 + static_cast<int>(rng() % 20); x + 14 < width - 30; x += 12 + static_cast<int>(rng() % 8)) {
      if (rng() % 7 == 0) { x += 10; continue; }
      const int h = 14 + static_cast<int>(rng() % 10);
      b.Fill(x, line + 24 - h, x + 2, line + 24);                 // stem
      b.Fill(x, line + 10, x + 8, line + 12);                      // bar
      if (rng() % 2) b.Fill(x + 7, line + 10, x + 9, line + 24);  // second stem
    }
  }
  return b;
}

Bitmap Noise(int width, int rows, unsigned seed) {
  Bitmap b = Blank(width, rows);
  std::mt19937 rng(seed);
  for (auto& byte : b.bits) byte = static_cast<uint8_t>(rng());
  // Keep the padding bits after the last pixel of each row white.
  if (width % 8)
    for (int y = 0; y < rows; ++y) b.Row(y)[b.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
  return b;
}

// Long solid runs of every length class, a full black row, a black first pixel.
Bitmap SolidRuns(int width, int rows) {
  Bitmap b = Blank(width, rows);
  for (int y = 0; y < rows; ++y) {
    switch (y % 6) {
      case 0: break;                                  // all white
      case 1: b.Fill(0, y, width, y + 1); break;      // all black
      case 2: b.Fill(0, y, 1, y + 1); break;          // black first pixel only
      case 3: b.Fill(width - 1, y, width, y + 1); break;  // black last pixel only
      default: {
        int x = 0, len = 1 + y * 37 % 300;
        bool black = y % 2;
        while (x < width) {
          if (black) b.Fill(x, y, x + len, y + 1);
          x += len;
          len = (len * 7 + 61) % 2700 + 1;
          black = !black;
        }
      }
    }
  }
  return b;
}

// A halftone-like area: ordered-dither pattern of a gradient.
Bitmap Halftone(int width, int rows) {
  Bitmap b = Blank(width, rows);
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      if ((x * 16 / width + y % 3) > kBayer[y & 3][x & 3]) b.Set(x, y);
  return b;
}

std::string TempPath(const char* name) { return (QDir::currentPath() + "/" + name).toStdString(); }

struct TiffOptions {
  int fillOrder = FILLORDER_MSB2LSB;
  uint32_t group3Options = 0;
};

// Fields of a one-strip Group 3 fax page.
void SetG3Fields(TIFF* t, int width, int rows, TiffOptions o) {
  faximage::Group3Page fields;
  fields.width = uint32_t(width);
  fields.rows = uint32_t(rows);
  fields.options = o.group3Options;
  fields.fillOrder = uint16_t(o.fillOrder);
  fields.rowsPerStrip = uint32_t(rows);
  // Fine resolution: libtiff's 2D coder then codes every fourth row 1D.
  fields.fine = true;
  faximage::SetGroup3Fields(t, fields);
}

// Wraps already coded Group 3 data in a one-strip TIFF.
void WriteRawG3(const std::string& path, int width, int rows, const uint8_t* data, size_t size, TiffOptions o) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  SetG3Fields(t, width, rows, o);
  ASSERT_EQ(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(data), static_cast<tmsize_t>(size)),
            static_cast<tmsize_t>(size));
  TIFFClose(t);
}

// Decodes a TIFF through libtiff; false when libtiff reports a bad row.
bool ReadWithLibTiff(const std::string& path, Bitmap& out) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  out = Blank(static_cast<int>(w), static_cast<int>(h));
  bool ok = true;
  for (uint32_t r = 0; r < h; ++r)
    if (TIFFReadScanline(t, out.Row(static_cast<int>(r)), r) < 0) ok = false;
  TIFFClose(t);
  return ok;
}

// Encodes a bitmap with libtiff's Group 3 codec; returns the raw strip.
std::vector<uint8_t> EncodeWithLibTiff(const Bitmap& b, TiffOptions o) {
  const std::string path = TempPath("libtiff-g3.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  SetG3Fields(t, b.width, b.rows, o);
  std::vector<uint8_t> row(b.Stride());
  for (int r = 0; r < b.rows; ++r) {
    std::memcpy(row.data(), b.Row(r), row.size());
    if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(r), 0) < 0) {
      TIFFClose(t);
      return {};
    }
  }
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  if (!t) return {};
  std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
  const tmsize_t n = TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(t);
  raw.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return raw;
}

std::vector<uint8_t> EncodeOurs(const Bitmap& b, int fillOrder, FaxDataFormat format) {
  FaxEncoder enc;
  enc.Setup(fillOrder, format);
  enc.Encode(b.bits.data(), b.width, b.rows);
  return enc.Bytes();
}

// Decodes every row with our decoder; counts the rows that were not clean.
Bitmap DecodeOurs(const std::vector<uint8_t>& data, int width, int rows, int fillOrder, FaxDataFormat format,
                  int* unclean = nullptr, bool probe = false) {
  Bitmap b = Blank(width, rows);
  FaxDecoder dec;
  dec.Setup(data.data(), data.data() + data.size(), fillOrder, format);
  int bad = 0;
  for (int r = 0; r < rows; ++r) {
    if (probe) dec.NextRowIsOneDimensional();
    if (!dec.DecodeRow(b.Row(r), width)) ++bad;
    if (probe) dec.NextRowIsOneDimensional();
  }
  if (unclean) *unclean = bad;
  return b;
}

// First row where two bitmaps differ, or -1.
int FirstDifferentRow(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width) return 0;
  for (int r = 0; r < std::min(a.rows, b.rows); ++r)
    if (std::memcmp(a.Row(r), b.Row(r), a.Stride()) != 0) return r;
  return a.rows == b.rows ? -1 : std::min(a.rows, b.rows);
}

struct Image {
  const char* name;
  Bitmap bitmap;
};

std::vector<Image> TestImages() {
  return {
      {"text", TextPage(1728, 300, 1)},
      {"noise", Noise(1728, 40, 2)},
      {"solid runs", SolidRuns(1728, 60)},
      {"halftone", Halftone(1728, 40)},
      {"wide runs", SolidRuns(5000, 30)},   // make-up codes beyond 2560
      {"odd width", Noise(1001, 20, 3)},     // width not a whole number of bytes
      {"black to the edge", SolidRuns(1727, 12)},  // last word one pixel short
  };
}

struct Layout {
  const char* name;
  int fillOrder;
  FaxDataFormat format;
  uint32_t group3Options;
};

const Layout kLayouts[] = {
    {"1D msb", FILLORDER_MSB2LSB, FaxDataFormat::OneDimensional, GROUP3OPT_FILLBITS},
    {"1D lsb", FILLORDER_LSB2MSB, FaxDataFormat::OneDimensional, GROUP3OPT_FILLBITS},
    {"2D msb", FILLORDER_MSB2LSB, FaxDataFormat::TwoDimensional, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING},
    {"2D lsb", FILLORDER_LSB2MSB, FaxDataFormat::TwoDimensional, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING},
};

class FaxCodecTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imaging::SilenceLibTiff(); }
};

TEST_F(FaxCodecTest, OurRowsDecodeThroughLibTiff) {
  for (const Layout& l : kLayouts) {
    for (const Image& img : TestImages()) {
      SCOPED_TRACE(std::string(l.name) + " / " + img.name);
      const std::vector<uint8_t> data = EncodeOurs(img.bitmap, l.fillOrder, l.format);
      const std::string path = TempPath("ours.tif");
      WriteRawG3(path, img.bitmap.width, img.bitmap.rows, data.data(), data.size(), {l.fillOrder, l.group3Options});
      Bitmap back;
      ASSERT_TRUE(ReadWithLibTiff(path, back));
      EXPECT_EQ(FirstDifferentRow(img.bitmap, back), -1);
    }
  }
}

TEST_F(FaxCodecTest, LibTiffPagesDecodeThroughOurs) {
  // libtiff's 2D pages mix one- and two-dimensional rows; pages without fill
  // bits have EOLs anywhere in a byte.
  std::vector<Layout> layouts(std::begin(kLayouts), std::end(kLayouts));
  layouts.push_back({"1D unaligned", FILLORDER_MSB2LSB, FaxDataFormat::OneDimensional, 0});
  layouts.push_back({"2D unaligned lsb", FILLORDER_LSB2MSB, FaxDataFormat::TwoDimensional, GROUP3OPT_2DENCODING});
  for (const Layout& l : layouts) {
    for (const Image& img : TestImages()) {
      SCOPED_TRACE(std::string(l.name) + " / " + img.name);
      const std::vector<uint8_t> data = EncodeWithLibTiff(img.bitmap, {l.fillOrder, l.group3Options});
      ASSERT_FALSE(data.empty());
      int unclean = -1;
      const Bitmap ours = DecodeOurs(data, img.bitmap.width, img.bitmap.rows, l.fillOrder, l.format, &unclean);
      EXPECT_EQ(FirstDifferentRow(img.bitmap, ours), -1);
      EXPECT_EQ(unclean, 0);
    }
  }
}

TEST_F(FaxCodecTest, AllWhiteRowIsAlignedEolMakeUpAndZeroRun) {
  const Bitmap white = Blank(1728, 1);
  // EOL ending on a byte boundary, make-up 1728 (010011011), white 0 (00110101), padding.
  EXPECT_EQ(EncodeOurs(white, 1, FaxDataFormat::OneDimensional), (std::vector<uint8_t>{0x00, 0x01, 0x4D, 0x9A, 0x80}));
  EXPECT_EQ(EncodeOurs(white, 2, FaxDataFormat::OneDimensional), (std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01}));
  // Two-dimensional data: the tag bit 1 follows the EOL and opens the next byte.
  EXPECT_EQ(EncodeOurs(white, 1, FaxDataFormat::TwoDimensional),
            (std::vector<uint8_t>{0x00, 0x01, 0xA6, 0xCD, 0x40}));
}

TEST_F(FaxCodecTest, BlackFirstPixelStartsWithWhiteZeroRun) {
  Bitmap b = Blank(1728, 1);
  b.Set(0, 0);
  const std::vector<uint8_t> data = EncodeOurs(b, 1, FaxDataFormat::OneDimensional);
  ASSERT_GE(data.size(), 3u);
  EXPECT_EQ(data[2], 0x35);  // 00110101: white run 0
  // Then black 1 (010) and white 1727: make-up 1664 (011000) + 63 (00110100).
  EXPECT_EQ(data[3], 0b01001100);
}

// Bit positions (counting from the first bit of the data) of every EOL's closing 1.
std::vector<size_t> EolEnds(const std::vector<uint8_t>& data) {
  std::vector<size_t> ends;
  int zeros = 0;
  for (size_t i = 0; i < data.size() * 8; ++i) {
    const bool bit = (data[i / 8] >> (7 - i % 8)) & 1;
    if (!bit) { ++zeros; continue; }
    if (zeros >= 11) ends.push_back(i);
    zeros = 0;
  }
  return ends;
}

TEST_F(FaxCodecTest, EveryRowStartsWithAByteAlignedEol) {
  for (const Image& img : TestImages()) {
    SCOPED_TRACE(img.name);
    for (FaxDataFormat f : {FaxDataFormat::OneDimensional, FaxDataFormat::TwoDimensional}) {
      const std::vector<uint8_t> data = EncodeOurs(img.bitmap, 1, f);
      const std::vector<size_t> ends = EolEnds(data);
      ASSERT_EQ(ends.size(), static_cast<size_t>(img.bitmap.rows));
      for (size_t e : ends) EXPECT_EQ(e % 8, 7u);
      if (f == FaxDataFormat::TwoDimensional) {
        for (size_t e : ends) EXPECT_EQ((data[e / 8 + 1] >> 7) & 1, 1) << "tag bit after EOL at bit " << e;
      }
    }
  }
}

TEST_F(FaxCodecTest, EncodeAppendsAndKeepsTheRowStride) {
  // Rows 32-bit aligned as a raster would hold them, coded in two calls.
  const Bitmap img = TextPage(1000, 80, 9);
  const size_t stride = (1000 + 31) / 32 * 4;
  std::vector<uint8_t> raster(stride * 80, 0);
  for (int r = 0; r < 80; ++r) std::memcpy(raster.data() + r * stride, img.Row(r), img.Stride());
  FaxEncoder enc;
  enc.Setup(2, FaxDataFormat::OneDimensional);
  enc.Encode(raster.data(), 1000, 30, stride);
  enc.Encode(raster.data() + 30 * stride, 1000, 50, stride);
  const Bitmap back = DecodeOurs(enc.Bytes(), 1000, 80, 2, FaxDataFormat::OneDimensional);
  EXPECT_EQ(FirstDifferentRow(img, back), -1);
}

TEST_F(FaxCodecTest, NextRowProbeDoesNotMoveTheDecoder) {
  const Bitmap img = TextPage(1728, 120, 4);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::vector<uint8_t> data = EncodeWithLibTiff(img, {l.fillOrder, l.group3Options});
    int unclean = -1;
    const Bitmap ours = DecodeOurs(data, 1728, 120, l.fillOrder, l.format, &unclean, /*probe=*/true);
    EXPECT_EQ(FirstDifferentRow(img, ours), -1);
    EXPECT_EQ(unclean, 0);
    // The probe reads the tag bits: libtiff mixes both kinds of rows in 2D data.
    FaxDecoder dec;
    dec.Setup(data.data(), data.data() + data.size(), l.fillOrder, l.format);
    int oneD = 0, twoD = 0;
    for (int r = 0; r < 120; ++r) {
      (dec.NextRowIsOneDimensional() ? oneD : twoD)++;
      ASSERT_TRUE(dec.DecodeRow(nullptr, 1728)) << "row " << r;
    }
    EXPECT_GT(oneD, 0);
    EXPECT_EQ(twoD > 0, l.format == FaxDataFormat::TwoDimensional);
  }
}

// Replaces the first rows of coded data the way the tag line does: decode and
// drop them, code new rows, and let the new data end where the undecoded data
// begins. libtiff must then see the new rows followed by the untouched rest.
TEST_F(FaxCodecTest, SpliceAtTheDecoderPositionKeepsThePageDecodable) {
  const Bitmap page = TextPage(1728, 200, 5);
  const Bitmap stamp = Noise(1728, 40, 6);
  std::vector<Layout> layouts(std::begin(kLayouts), std::end(kLayouts));
  layouts.push_back({"1D unaligned lsb", FILLORDER_LSB2MSB, FaxDataFormat::OneDimensional, 0});
  layouts.push_back({"2D unaligned", FILLORDER_MSB2LSB, FaxDataFormat::TwoDimensional, GROUP3OPT_2DENCODING});
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::vector<uint8_t> data = EncodeWithLibTiff(page, {l.fillOrder, l.group3Options});
    FaxDecoder dec;
    dec.Setup(data.data(), data.data() + data.size(), l.fillOrder, l.format);
    int replaced = 0;
    for (; replaced < 21; ++replaced) ASSERT_TRUE(dec.DecodeRow(nullptr, 1728));
    for (int extra = 0; extra < 4 && !dec.NextRowIsOneDimensional(); ++extra, ++replaced)
      ASSERT_TRUE(dec.DecodeRow(nullptr, 1728));
    ASSERT_TRUE(dec.NextRowIsOneDimensional());
    const size_t decoded = static_cast<size_t>(dec.FirstUnconsumedByte() - data.data());
    EXPECT_EQ(decoded, static_cast<size_t>(dec.Position() - data.data()) - (dec.PendingBits() + 7) / 8);

    FaxEncoder enc;
    enc.Setup(l.fillOrder, l.format);
    enc.Encode(stamp.bits.data(), 1728, replaced);
    std::vector<uint8_t> spliced = enc.Bytes();
    spliced.push_back(0);
    spliced.push_back(0);
    spliced.insert(spliced.end(), data.begin() + static_cast<std::ptrdiff_t>(decoded), data.end());

    Bitmap expected = page;
    std::memcpy(expected.bits.data(), stamp.bits.data(), replaced * page.Stride());
    WriteRawG3(TempPath("spliced.tif"), 1728, 200, spliced.data(), spliced.size(), {l.fillOrder, l.group3Options});
    Bitmap back;
    EXPECT_TRUE(ReadWithLibTiff(TempPath("spliced.tif"), back));
    EXPECT_EQ(FirstDifferentRow(expected, back), -1);
    int unclean = -1;
    EXPECT_EQ(FirstDifferentRow(expected, DecodeOurs(spliced, 1728, 200, l.fillOrder, l.format, &unclean)), -1);
    EXPECT_EQ(unclean, 0);
  }
}

TEST_F(FaxCodecTest, TruncatedAndBrokenDataEndRowsWithoutReadingPastTheEnd) {
  const Bitmap img = TextPage(1728, 100, 7);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::vector<uint8_t> full = EncodeWithLibTiff(img, {l.fillOrder, l.group3Options});
    // Cut in the middle of the page: the rows before the cut still decode;
    // the rest are reported as not clean and come out white.
    const size_t cut = full.size() / 2;
    std::vector<uint8_t> half(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    FaxDecoder dec;
    dec.Setup(half.data(), half.data() + half.size(), l.fillOrder, l.format);
    std::vector<uint8_t> row(216);
    int clean = 0;
    bool failed = false;
    for (int r = 0; r < 100; ++r) {
      const bool ok = dec.DecodeRow(row.data(), 1728);
      if (ok && !failed) {
        ++clean;
        EXPECT_EQ(std::memcmp(row.data(), img.Row(r), 216), 0) << "row " << r;
      }
      if (!ok) failed = true;
    }
    EXPECT_GT(clean, 20);
    EXPECT_LT(clean, 100);
    EXPECT_TRUE(dec.AtEnd());
    EXPECT_FALSE(dec.DecodeRow(row.data(), 1728));
    EXPECT_EQ(row, std::vector<uint8_t>(216, 0));
  }
  // Random bytes and empty input: rows fail, nothing crashes.
  std::mt19937 rng(8);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> junk(1 + rng() % 600);
    for (auto& b : junk) b = static_cast<uint8_t>(rng() % 4 ? rng() : 0);
    FaxDecoder dec;
    dec.Setup(junk.data(), junk.data() + junk.size(), 1 + round % 2,
              round % 3 ? FaxDataFormat::TwoDimensional : FaxDataFormat::OneDimensional);
    std::vector<uint8_t> row(216);
    for (int r = 0; r < 40; ++r) {
      dec.NextRowIsOneDimensional();
      dec.DecodeRow(r % 2 ? row.data() : nullptr, 1728);
      ASSERT_GE(dec.FirstUnconsumedByte(), junk.data());
      ASSERT_LE(dec.Position(), junk.data() + junk.size());
    }
  }
  FaxDecoder empty;
  empty.Setup(nullptr, nullptr, 1, FaxDataFormat::OneDimensional);
  EXPECT_FALSE(empty.DecodeRow(nullptr, 1728));
  EXPECT_TRUE(empty.NextRowIsOneDimensional());
}

// A broken row ends early, is reported as not clean and comes out cut or
// padded to the width; decoding picks up again at the next EOL.
TEST_F(FaxCodecTest, BrokenRowIsReportedAndDecodingResumes) {
  const Bitmap next = TextPage(1728, 40, 11);
  Bitmap wide = Blank(1800, 1);  // white 1700, then black past the page edge
  wide.Fill(1700, 0, 1800, 1);
  Bitmap narrow = Blank(1000, 1);  // runs end at 1000
  narrow.Fill(10, 0, 20, 1);
  Bitmap cutWide = Blank(1728, 1);
  cutWide.Fill(1700, 0, 1728, 1);
  Bitmap padded = Blank(1728, 1);
  padded.Fill(10, 0, 20, 1);
  const std::vector<uint8_t> halfRow = [&] {
    std::vector<uint8_t> d = EncodeOurs(Noise(1728, 1, 12), 1, FaxDataFormat::OneDimensional);
    // Keep the EOL and the codes of the first few dozen pixels.
    return std::vector<uint8_t>(d.begin(), d.begin() + 20);
  }();

  struct Case {
    const char* name;
    FaxDataFormat format;
    std::vector<uint8_t> broken;  // coded data of the broken row
    const Bitmap* expected;       // its pixels, or null when not checked
  };
  const Case cases[] = {
      {"run total overshoots", FaxDataFormat::OneDimensional, EncodeOurs(wide, 1, FaxDataFormat::OneDimensional),
       &cutWide},
      {"run total falls short", FaxDataFormat::OneDimensional,
       EncodeOurs(narrow, 1, FaxDataFormat::OneDimensional), &padded},
      {"row cut off by the next EOL", FaxDataFormat::OneDimensional, halfRow, nullptr},
      // EOL, then eight zeros and a 1: no white code looks like that.
      {"code in no table", FaxDataFormat::OneDimensional, {0x00, 0x01, 0x00, 0x80}, nullptr},
      // EOL, tag bit 0 (two-dimensional row), then the extension mode 0000001.
      {"extension mode", FaxDataFormat::TwoDimensional, {0x00, 0x01, 0x02, 0x00}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = c.broken;
    const std::vector<uint8_t> rest = EncodeOurs(next, 1, c.format);
    data.insert(data.end(), rest.begin(), rest.end());
    FaxDecoder dec;
    dec.Setup(data.data(), data.data() + data.size(), 1, c.format);
    Bitmap first = Blank(1728, 1);
    EXPECT_FALSE(dec.DecodeRow(first.Row(0), 1728));
    if (c.expected) { EXPECT_EQ(FirstDifferentRow(first, *c.expected), -1); }
    Bitmap back = Blank(1728, next.rows);
    for (int r = 0; r < next.rows; ++r) EXPECT_TRUE(dec.DecodeRow(back.Row(r), 1728)) << "row " << r;
    EXPECT_EQ(FirstDifferentRow(next, back), -1);
  }
}

TEST_F(FaxCodecTest, ReturnToControlIsNoted) {
  const Bitmap img = TextPage(1728, 30, 10);
  std::vector<uint8_t> data = EncodeOurs(img, 1, FaxDataFormat::OneDimensional);
  for (int k = 0; k < 6; ++k) data.insert(data.end(), {0x00, 0x01});  // return to control
  FaxDecoder dec;
  dec.Setup(data.data(), data.data() + data.size(), 1, FaxDataFormat::OneDimensional);
  for (int r = 0; r < 30; ++r) ASSERT_TRUE(dec.DecodeRow(nullptr, 1728));
  EXPECT_EQ(dec.ReturnToControlRow(), -1);
  for (int r = 0; r < 6; ++r) EXPECT_FALSE(dec.DecodeRow(nullptr, 1728));
  EXPECT_EQ(dec.ReturnToControlRow(), 30);
}

// libtiff reports its own failures on stderr unless told not to.
TEST(SilenceLibTiff, LibTiffFailuresPrintNothing) {
  imaging::SilenceLibTiff();
  imaging::SilenceLibTiff();  // a second call changes nothing
  const std::string junk = TempPath("junk.tif");
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("II*\0garbage that is no TIFF directory", f);
  std::fclose(f);

  const std::string captured = TempPath("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int to = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(to, 0);
  dup2(to, 2);
  close(to);
  TIFF* missing = TIFFOpen(TempPath("does-not-exist.tif").c_str(), "r");
  TIFF* broken = TIFFOpen(junk.c_str(), "r");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);

  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(broken, nullptr);
  if (broken) TIFFClose(broken);
  std::ifstream in(captured);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "");
}

}  // namespace
