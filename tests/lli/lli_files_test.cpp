// Picture files: each format saved and read back keeps size and depth;
// broken files are refused with an error, never a crash.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "llitestutil.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

using namespace llitest;

namespace {

struct RoundTrip {
  int format;
  const char* ext;
  int bits;
  LlValue parameter;
  int bitsRead = 0;  // when the format stores the depth differently
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.ext << " " << c.bits << " bits"; }

std::string Name(const ::testing::TestParamInfo<RoundTrip>& i) {
  return std::string(i.param.ext) + "_" + std::to_string(i.param.bits) + "bit_p" +
         std::to_string(i.param.parameter);
}

class FileRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// A picture of the wanted depth: colour for 4 and 24 bits, grey for 8,
// dithered black and white for 1.
LlHandle PictureOfDepth(LlHandle app, int bits) {
  LlHandle colour = ColourPicture(app, 61, 47);
  if (bits == 24) return colour;
  LlHandle reduced = LliProcess(colour, 0, 0, -1, -1, lli::kProcessReduceColors,
                                bits == 1 ? lli::kDither : lli::kNoDither,
                                bits == 8 ? lli::kGrayScale : lli::kNoGrayScale, -bits);
  LloDestroyObject(colour);
  return reduced;
}

TEST_P(FileRoundTrip, KeepsSizeDepthAndLook) {
  const RoundTrip& c = GetParam();
  App app;
  LlHandle src = PictureOfDepth(app, c.bits);
  ASSERT_NE(src, 0u) << (Errors().empty() ? "" : Errors().back().message);
  ASSERT_EQ(Bits(src), c.bits);
  const std::string path = TempPath(std::string("rt.") + c.ext);
  QFile::remove(QString::fromStdString(path));
  ASSERT_EQ(LliOutput(src, 0, 0, -1, -1, lli::kOutputSave, c.format, 0, 0, LlText(path.c_str()),
                      c.parameter),
            1)
      << (Errors().empty() ? "" : Errors().back().message);
  LlHandle back = LliCreateImage(app, lli::kSourceFile, 0, 0, 0, -1, -1, LlText(path.c_str()));
  ASSERT_NE(back, 0u) << (Errors().empty() ? "" : Errors().back().message);
  EXPECT_EQ(Width(back), 61);
  EXPECT_EQ(Height(back), 47);
  EXPECT_EQ(Bits(back), c.bitsRead ? c.bitsRead : c.bits);
  // Same picture: mean brightness of both halves within a few levels (JPG
  // is lossy, the rest exact up to palette rounding).
  for (auto [l, r] : {std::pair{0, 30}, std::pair{31, 61}})
    EXPECT_NEAR(MeanGray(back, l, 0, r, 47), MeanGray(src, l, 0, r, 47), c.format == lli::kFormatJpg ? 6 : 1.5);
  EXPECT_TRUE(Errors().empty());
  LloDestroyObject(back);
  LloDestroyObject(src);
}

// A file with a two-colour palette that is not black and white (a red and
// blue logo) keeps its colours through every format and a resize.
TEST(TwoColourPalette, KeepsItsColoursWhenSavedAndResized) {
  App app;
  QImage red(20, 10, QImage::Format_RGB32);
  red.fill(QColor(200, 0, 0));
  {
    QPainter p(&red);
    p.fillRect(10, 0, 10, 10, QColor(0, 0, 200));
  }
  const std::string in = TempPath("two.bmp");
  ASSERT_TRUE(red.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                  .save(QString::fromStdString(in)));
  LlHandle pic = LliCreateImage(app, lli::kSourceFile, 0, 0, 0, -1, -1, LlText(in.c_str()));
  ASSERT_NE(pic, 0u);
  EXPECT_EQ(Bits(pic), 4);
  LlHandle big = LliProcess(pic, 0, 0, -1, -1, lli::kProcessResize, 40, 20);
  for (auto [format, ext, parameter] :
       {std::tuple{lli::kFormatBmp, "bmp", 1}, std::tuple{lli::kFormatGif, "gif", 0},
        std::tuple{lli::kFormatPcx, "pcx", 100}, std::tuple{lli::kFormatPng, "png", 0},
        std::tuple{lli::kFormatTga, "tga", 0}, std::tuple{lli::kFormatTif, "tif", lli::kTiffLzw}}) {
    const std::string out = TempPath(std::string("two-out.") + ext);
    for (LlHandle source : {pic, big}) {
      ASSERT_EQ(LliOutput(source, 0, 0, -1, -1, lli::kOutputSave, format, 0, 0, LlText(out.c_str()), parameter), 1);
      LlHandle back = LliCreateImage(app, lli::kSourceFile, 0, 0, 0, -1, -1, LlText(out.c_str()));
      ASSERT_NE(back, 0u) << ext;
      EXPECT_EQ(PixelAt(back, 1, 1), 0xC80000u) << ext;
      EXPECT_EQ(PixelAt(back, Width(back) - 2, 1), 0x0000C8u) << ext;
      LloDestroyObject(back);
    }
  }
  EXPECT_TRUE(Errors().empty());
  for (LlHandle h : {pic, big}) LloDestroyObject(h);
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, FileRoundTrip,
    ::testing::Values(
        RoundTrip{lli::kFormatBmp, "bmp", 1, 1}, RoundTrip{lli::kFormatBmp, "bmp", 4, 1},
        RoundTrip{lli::kFormatBmp, "bmp", 8, 1}, RoundTrip{lli::kFormatBmp, "bmp", 24, 1},
        RoundTrip{lli::kFormatGif, "gif", 1, 0}, RoundTrip{lli::kFormatGif, "gif", 4, 0},
        RoundTrip{lli::kFormatGif, "gif", 8, 0}, RoundTrip{lli::kFormatJpg, "jpg", 8, 90},
        RoundTrip{lli::kFormatJpg, "jpg", 24, 90}, RoundTrip{lli::kFormatPcx, "pcx", 1, 100},
        RoundTrip{lli::kFormatPcx, "pcx", 4, 100, 8}, RoundTrip{lli::kFormatPcx, "pcx", 8, 100},
        RoundTrip{lli::kFormatPcx, "pcx", 24, 100}, RoundTrip{lli::kFormatPng, "png", 1, 0},
        RoundTrip{lli::kFormatPng, "png", 4, 0}, RoundTrip{lli::kFormatPng, "png", 8, 0},
        RoundTrip{lli::kFormatPng, "png", 24, 0}, RoundTrip{lli::kFormatTga, "tga", 1, 0}, RoundTrip{lli::kFormatTga, "tga", 8, 0},
        RoundTrip{lli::kFormatTga, "tga", 24, 0}, RoundTrip{lli::kFormatTif, "tif", 1, lli::kTiffNone},
        RoundTrip{lli::kFormatTif, "tif", 1, lli::kTiffCcitt1D},
        RoundTrip{lli::kFormatTif, "tif", 1, lli::kTiffGroup3},
        RoundTrip{lli::kFormatTif, "tif", 1, lli::kTiffGroup4},
        RoundTrip{lli::kFormatTif, "tif", 4, lli::kTiffLzw},
        RoundTrip{lli::kFormatTif, "tif", 8, lli::kTiffPackBits},
        RoundTrip{lli::kFormatTif, "tif", 24, lli::kTiffLzw}),
    Name);

}  // namespace

namespace {

// A valid file of each format, made by the library itself.
std::string GoodFile(LlHandle app, int format, const char* ext, int bits, LlValue parameter) {
  LlHandle src = PictureOfDepth(app, bits);
  const std::string path = TempPath(std::string("good.") + ext);
  LliOutput(src, 0, 0, -1, -1, lli::kOutputSave, format, 0, 0, LlText(path.c_str()), parameter);
  LloDestroyObject(src);
  return ReadAll(path);
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Put32be(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (i * 8)) & 0xFF));
}
void Put32le(std::string& s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (i * 8)) & 0xFF);
}

// Reads the file as the program does: what its header says first (which
// reports nothing and stays within the limits whatever the bytes), then the
// picture.
LlHandle Load(LlHandle app, const std::string& path) {
  const size_t errors = Errors().size();
  const LliFileFacts facts = LliPingFile(path.c_str());
  EXPECT_EQ(Errors().size(), errors) << path;
  EXPECT_LE(std::max(facts.width, facts.height), lli::kMaxPictureSide) << path;
  EXPECT_EQ(facts.format == 0, facts.width == 0) << path;
  return LliCreateImage(app, lli::kSourceFile, 0, 0, 0, -1, -1, LlText(path.c_str()));
}

struct Sample {
  int format;
  const char* ext;
  int bits;
  LlValue parameter;
};
static constexpr Sample kSamples[] = {
    {lli::kFormatBmp, "bmp", 8, 1},   {lli::kFormatBmp, "bmp", 24, 1},
    {lli::kFormatGif, "gif", 8, 0},   {lli::kFormatJpg, "jpg", 24, 80},
    {lli::kFormatPcx, "pcx", 8, 100}, {lli::kFormatPcx, "pcx", 24, 100},
    {lli::kFormatPng, "png", 24, 0},  {lli::kFormatTga, "tga", 24, 0},
    {lli::kFormatTif, "tif", 24, lli::kTiffLzw}, {lli::kFormatTif, "tif", 1, lli::kTiffGroup4},
};

// The header ping reads the start of a file first; a TIFF whose directory
// lies behind the picture data is read whole for it.
TEST(PictureFiles, HeaderOfATiffWithItsDirectoryAtTheEndIsFound) {
  const std::string path = TempPath("directory-last.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const int width = 700, height = 500;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<unsigned char> row(width * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<unsigned char>(x * 7 + y);
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
  // libtiff writes the directory after the strips: well past the first part.
  const std::string bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), 1000000u);
  ASSERT_GT(bytes[0] == 'I' ? std::uint32_t(std::uint8_t(bytes[4])) | std::uint32_t(std::uint8_t(bytes[5])) << 8 |
                                  std::uint32_t(std::uint8_t(bytes[6])) << 16 | std::uint32_t(std::uint8_t(bytes[7])) << 24
                            : 0u,
            512u * 1024u);
  const LliFileFacts facts = LliPingFile(path.c_str());
  EXPECT_EQ(facts.format, lli::kFormatTif);
  EXPECT_EQ(facts.width, width);
  EXPECT_EQ(facts.height, height);
  EXPECT_EQ(facts.bits, 24);
}

TEST(PictureFiles, HeaderTellsFormatSizeAndDepthBeforeDecoding) {
  App app;
  for (const Sample& s : kSamples) {
    const std::string good = GoodFile(app, s.format, s.ext, s.bits, s.parameter);
    const std::string path = TempPath(std::string("ping.") + s.ext);
    WriteAll(path, good);
    LlHandle loaded = Load(app, path);
    ASSERT_NE(loaded, 0u) << s.ext;
    const LliFileFacts facts = LliPingFile(path.c_str());
    EXPECT_EQ(facts.format, s.format) << s.ext;
    EXPECT_EQ(facts.width, Width(loaded)) << s.ext;
    EXPECT_EQ(facts.height, Height(loaded)) << s.ext;
    // The depth is an estimate for the cost of the work: near what the
    // picture becomes, never below a palette's for a colour file.
    EXPECT_GE(facts.bits, s.bits == 24 ? 24 : 1) << s.ext << " " << s.bits;
    LloDestroyObject(loaded);
  }
  EXPECT_EQ(LliPingFile(TempPath("no such file").c_str()).format, 0);
}

TEST(BrokenFiles, TruncatedFilesOfEveryFormatAreRefused) {
  App app;
  for (const Sample& s : kSamples) {
    const std::string good = GoodFile(app, s.format, s.ext, s.bits, s.parameter);
    ASSERT_GT(good.size(), 64u) << s.ext;
    const std::string path = TempPath(std::string("cut.") + s.ext);
    // Cut inside the header and inside the pixel data.
    for (size_t keep : {size_t(0), size_t(5), size_t(20), good.size() / 2, good.size() * 3 / 4}) {
      WriteAll(path, good.substr(0, keep));
      Errors().clear();
      LlHandle h = Load(app, path);
      EXPECT_EQ(h, 0u) << s.ext << " " << s.bits << " bits cut at " << keep << " of " << good.size();
      ASSERT_EQ(Errors().size(), h ? 0u : 1u) << s.ext;
      if (!h) {
        EXPECT_NE(Errors()[0].code, 0);
        EXPECT_FALSE(Errors()[0].message.empty());
      }
      LloDestroyObject(h);
    }
  }
}

TEST(BrokenFiles, DamagedAndRandomBytesNeverCrash) {
  App app;
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const Sample& s : kSamples) {
    const std::string good = GoodFile(app, s.format, s.ext, s.bits, s.parameter);
    const std::string path = TempPath(std::string("bad.") + s.ext);
    for (int round = 0; round < 25; ++round) {
      std::string bad = good;
      const int flips = 1 + static_cast<int>(next() % 8);
      for (int i = 0; i < flips; ++i) {
        // Damage the header most of the time: that is where sizes live.
        const size_t at = (next() % 4 ? next() % std::min<size_t>(bad.size(), 64) : next() % bad.size());
        bad[at] = static_cast<char>(next() & 0xFF);
      }
      WriteAll(path, bad);
      Errors().clear();
      LlHandle h = Load(app, path);
      // Either a picture or exactly one error; a picture must be usable.
      if (h) {
        EXPECT_TRUE(Errors().empty());
        EXPECT_GT(Width(h), 0);
        LlHandle small = LliProcess(h, 0, 0, -1, -1, lli::kProcessResize, 8, 8);
        LloDestroyObject(small);
      } else {
        EXPECT_EQ(Errors().size(), 1u);
      }
      LloDestroyObject(h);
    }
  }
  // Random bytes with and without a format's magic number in front.
  const std::string path = TempPath("random.bin");
  for (const char* magic : {"", "BM", "GIF89a", "\xFF\xD8\xFF", "\x89PNG\r\n\x1a\n", "II*", "\x0A\x05\x01\x08"}) {
    for (int round = 0; round < 10; ++round) {
      std::string bytes(magic, std::strlen(magic) + (magic[0] == 'I' ? 1 : 0));
      const size_t n = 16 + next() % 600;
      while (bytes.size() < n) bytes.push_back(static_cast<char>(next() & 0xFF));
      WriteAll(path, bytes);
      Errors().clear();
      LlHandle h = Load(app, path);
      if (!h) { EXPECT_EQ(Errors().size(), 1u); }
      LloDestroyObject(h);
    }
  }
}

TEST(BrokenFiles, AbsurdDeclaredSizesAreRefusedClearly) {
  App app;
  // BMP header claiming 100000 x 100000 pixels of 24 bits, with no pixels.
  std::string bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32le(bmp, 2, 54);
  Put32le(bmp, 10, 54);
  Put32le(bmp, 14, 40);
  Put32le(bmp, 18, 100000);
  Put32le(bmp, 22, 100000);
  bmp[26] = 1;
  bmp[28] = 24;
  // PNG whose header declares 7000 x 6000 RGB (CRCs correct, almost no data):
  // more than a file may hold, though an edit may make a picture that large.
  std::string ihdr = "IHDR";
  Put32be(ihdr, 7000);
  Put32be(ihdr, 6000);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  Put32be(png, 13);
  png += ihdr;
  Put32be(png, Crc32(ihdr));
  const std::string idat = std::string("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01", 12);
  Put32be(png, 8);
  png += idat;
  Put32be(png, Crc32(idat));
  Put32be(png, 0);
  png += "IEND";
  Put32be(png, Crc32("IEND"));
  // TIFF declaring 65000 x 65000 RGB, one strip pointing nowhere.
  std::string tif = std::string("II*\0\x08\0\0\0", 8);
  auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
    tif.push_back(static_cast<char>(tag & 0xFF));
    tif.push_back(static_cast<char>(tag >> 8));
    tif.push_back(static_cast<char>(type));
    tif.push_back(0);
    std::string v(8, '\0');
    Put32le(v, 0, count);
    Put32le(v, 4, value);
    tif += v;
  };
  tif.push_back(7);
  tif.push_back(0);
  entry(256, 4, 1, 65000);   // width
  entry(257, 4, 1, 65000);   // length
  entry(258, 3, 1, 8);       // bits per sample
  entry(262, 3, 1, 1);       // min-is-black
  entry(273, 4, 1, 200);     // strip offset
  entry(277, 3, 1, 1);       // samples per pixel
  entry(279, 4, 1, 100);     // strip byte count
  tif += std::string(4, '\0');
  tif += std::string(120, '\0');

  for (auto [name, bytes] : {std::pair{"huge.bmp", bmp}, std::pair{"huge.png", png},
                             std::pair{"huge.tif", tif}}) {
    const std::string path = TempPath(name);
    WriteAll(path, bytes);
    Errors().clear();
    EXPECT_EQ(Load(app, path), 0u) << name;
    ASSERT_EQ(Errors().size(), 1u) << name;
    EXPECT_EQ(Errors()[0].code, lli::kErrTooLarge) << name << ": " << Errors()[0].message;
  }
}

TEST(BrokenFiles, OtherKindsOfFileAreNotHandedToOtherDecoders) {
  App app;
  // A PostScript program named like a picture must never reach an
  // interpreter; an SVG neither.
  for (auto [name, bytes] : {std::pair{"page.jpg", std::string("%!PS-Adobe-3.0\nshowpage\n")},
                             std::pair{"draw.png", std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")}}) {
    const std::string path = TempPath(name);
    WriteAll(path, bytes);
    Errors().clear();
    EXPECT_EQ(Load(app, path), 0u);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].code, lli::kErrUnknownFormat);
  }
}

// Files are read a piece at a time: a picture several pieces long arrives
// whole, from a file and through a pipe, which has no size to read up to.
TEST(PictureFiles, ArriveWholeFromFilesAndPipes) {
  App app;
  LlHandle big = ColourPicture(app, 1000, 700);
  const std::string path = TempPath("big.bmp");
  LliOutput(big, 0, 0, -1, -1, lli::kOutputSave, lli::kFormatBmp, 0, 0, LlText(path.c_str()), 1);
  LloDestroyObject(big);
  const std::string bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), 2u << 20);  // more than two pieces of 1 MiB

  LlHandle fromFile = Load(app, path);
  ASSERT_NE(fromFile, 0u);
  EXPECT_EQ(Width(fromFile), 1000);
  EXPECT_EQ(Height(fromFile), 700);

  const std::string pipe = TempPath("pipe.bmp");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] { WriteAll(pipe, bytes); });
  LlHandle fromPipe = Load(app, pipe);
  writer.join();
  ASSERT_NE(fromPipe, 0u);
  EXPECT_EQ(Width(fromPipe), 1000);
  EXPECT_EQ(Height(fromPipe), 700);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{999, 0}, std::pair{500, 350}, std::pair{999, 699}})
    EXPECT_EQ(PixelAt(fromPipe, x, y), PixelAt(fromFile, x, y)) << x << "," << y;
  LloDestroyObject(fromFile);
  LloDestroyObject(fromPipe);
}

}  // namespace
