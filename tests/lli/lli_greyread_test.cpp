// Pictures read straight into grey for a black-and-white page: the grey
// values are those of the picture read in colour, a JPEG is reduced by
// eighths to just cover the size asked for, and broken files are refused.
#include <gtest/gtest.h>

#include "llitestutil.h"

#include "lli/llicore.h"

#include <QFile>

#include <Magick++.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace llitest;

namespace {

LlHandle Load(LlHandle app, const std::string& path, bool grey, int atLeastW = -1, int atLeastH = -1) {
  return LliCreateImage(app, lli::kSourceFile, 0, 0, 0, atLeastW, atLeastH, LlText(path.c_str()),
                        grey ? lli::kFileGreyIsEnough : 0);
}

std::vector<std::uint8_t> GreyValues(LlHandle h) { return lli::core::FindImage(h)->image->Grey(); }

bool Buffered(LlHandle h) { return lli::core::FindImage(h)->image->GreyBuffer() != nullptr; }

// 97 x 61: a grey ramp, colour bands, a soft colour gradient and a black
// and a white patch; every pixel a little different from its neighbours.
Magick::Image TestPicture() {
  Magick::Image img(Magick::Geometry(97, 61), Magick::Color("white"));
  img.modifyImage();
  img.type(Magick::TrueColorType);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) {
      double r = x / 96.0, g = r, b = r;
      if (x >= 48) {
        r = 0.2 + 0.6 * (y % 20) / 19.0;
        g = 0.9 - 0.7 * x / 96.0;
        b = 0.1 + 0.8 * y / 60.0;
      }
      if (y < 8 && x < 8) r = g = b = 0;
      if (y < 8 && x >= 89) r = g = b = 1;
      img.pixelColor(x, y, Magick::ColorRGB(r, g, b));
    }
  img.resolutionUnits(Magick::PixelsPerInchResolution);
  img.density(Magick::Geometry(200, 200));
  img.depth(8);
  return img;
}

struct GreyCase {
  const char* name;
  const char* magick;
  std::function<void(Magick::Image&)> prepare;
  int maxDiff;          // largest difference of one pixel from the colour read
  double maxMeanDiff;   // and of the mean over the picture
  bool buffered;        // read by the grey readers (else left to the colour path)
};

void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }

class GreyRead : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyRead, GivesTheGreyOfTheColourRead) {
  const GreyCase& c = GetParam();
  App app;
  Magick::Image img = TestPicture();
  if (c.prepare) c.prepare(img);
  img.quality(95);
  const std::string path = TempPath(std::string("grey-") + c.name);
  img.write(std::string(c.magick) + ":" + path);

  const LlHandle colour = Load(app, path, false);
  const LlHandle grey = Load(app, path, true);
  ASSERT_NE(colour, 0u);
  ASSERT_NE(grey, 0u) << (Errors().empty() ? "" : Errors().back().message);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Buffered(grey), c.buffered);
  ASSERT_EQ(Width(grey), 97);
  ASSERT_EQ(Height(grey), 61);
  // Black and white stays black and white (the page treats it as line art).
  EXPECT_EQ(Bits(grey), Bits(colour) == 1 ? 1 : c.buffered ? 8 : Bits(colour));
  const auto a = GreyValues(colour), b = GreyValues(grey);
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::abs(a[i] - b[i]));
    sum += b[i] - a[i];
  }
  EXPECT_LE(worst, c.maxDiff);
  EXPECT_LE(std::abs(sum / a.size()), c.maxMeanDiff);
  EXPECT_NEAR(lli::core::FindImage(grey)->image->Density(), lli::core::FindImage(colour)->image->Density(), 1);
  // A copy of a grey picture is still one, and still the same picture.
  const LlHandle copy = LliProcess(grey, 0, 0, -1, -1, lli::kProcessCopy);
  EXPECT_EQ(Buffered(copy), c.buffered);
  EXPECT_EQ(GreyValues(copy), b);
  LloDestroyObject(copy);
  LloDestroyObject(colour);
  LloDestroyObject(grey);
}

INSTANTIATE_TEST_SUITE_P(
    Files, GreyRead,
    ::testing::Values(
        GreyCase{"png_colour", "PNG", nullptr, 0, 0, true},
        GreyCase{"png_grey", "PNG", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, 0, 0, true},
        GreyCase{"png_palette", "PNG", [](Magick::Image& i) { i.quantizeColors(40), i.quantize(); }, 0, 0, true},
        GreyCase{"png_black_and_white", "PNG",
                 [](Magick::Image& i) { i.threshold(MaxRGB / 2), i.type(Magick::BilevelType); }, 0, 0, true},
        GreyCase{"png_16_bits", "PNG", [](Magick::Image& i) { i.depth(16); }, 1, 0.5, true},
        GreyCase{"png_transparent", "PNG",
                 [](Magick::Image& i) {
                   i.matte(true);
                   for (int y = 0; y < 61; ++y)
                     for (int x = 0; x < 97; ++x) {
                       Magick::Color p = i.pixelColor(x, y);
                       p.alphaQuantum(static_cast<Magick::Quantum>(MaxRGB * ((x + y) % 7) / 6));
                       i.pixelColor(x, y, p);
                     }
                 },
                 1, 0.5, true},
        GreyCase{"png_interlaced", "PNG", [](Magick::Image& i) { i.interlaceType(Magick::LineInterlace); }, 0, 0,
                 false},
        // The brightness channel straight from the file against colours
        // made back from it: a level or two apart, none in a grey picture.
        GreyCase{"jpg_colour", "JPEG", nullptr, 6, 0.5, true},
        GreyCase{"jpg_progressive", "JPEG", [](Magick::Image& i) { i.interlaceType(Magick::LineInterlace); }, 6, 0.5,
                 true},
        GreyCase{"jpg_grey", "JPEG", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, 0, 0, true},
        GreyCase{"jpg_cmyk", "JPEG", [](Magick::Image& i) { i.colorSpace(Magick::CMYKColorspace); }, 0, 0, false}),
    [](const ::testing::TestParamInfo<GreyCase>& i) { return std::string(i.param.name); });

struct Reduction {
  int atLeastW, atLeastH;
  int width, height;  // of the grey read
};

// A JPEG wanted no smaller than a size comes at the smallest eighth of its
// size that covers it; the colour path keeps to halves.
TEST(GreyRead, JpegIsReducedByEighthsToJustCoverTheSize) {
  App app;
  Magick::Image img(Magick::Geometry(1000, 800), Magick::Color("rgb(40%,60%,80%)"));
  img.resolutionUnits(Magick::PixelsPerInchResolution);
  img.density(Magick::Geometry(300, 300));
  const std::string path = TempPath("reduce.jpg");
  img.write("JPEG:" + path);
  for (const Reduction& r : {Reduction{300, 300, 375, 300}, Reduction{1, 1, 125, 100},
                             Reduction{501, 1, 625, 500}, Reduction{1000, 800, 1000, 800},
                             Reduction{5000, 5000, 1000, 800}, Reduction{-1, -1, 1000, 800}}) {
    const LlHandle h = Load(app, path, true, r.atLeastW, r.atLeastH);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Width(h), r.width) << r.atLeastW << "x" << r.atLeastH;
    EXPECT_EQ(Height(h), r.height) << r.atLeastW << "x" << r.atLeastH;
    // The same paper: fewer dots per inch.
    EXPECT_NEAR(lli::core::FindImage(h)->image->Density(), 300.0 * r.width / 1000, 0.5);
    EXPECT_NEAR(MeanGray(h, 0, 0, Width(h), Height(h)), 0.299 * 102 + 0.587 * 153 + 0.114 * 204, 1.5);
    LloDestroyObject(h);
  }
  const LlHandle halves = Load(app, path, false, 300, 300);
  EXPECT_EQ(Width(halves), 500);
  LloDestroyObject(halves);
}

// Cut and damaged files through the grey readers: one clear error or a
// usable picture, never a crash (run under AddressSanitizer too).
TEST(GreyReadBrokenFiles, AreRefusedOrReadNeverCrash) {
  App app;
  std::uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const char* magick : {"PNG", "JPEG"}) {
    const std::string path = TempPath(std::string("broken.") + magick);
    TestPicture().write(std::string(magick) + ":" + path);
    const std::string good = ReadAll(path);
    for (size_t keep : {size_t(0), size_t(9), size_t(40), good.size() / 2, good.size() - 10}) {
      WriteAll(path, good.substr(0, keep));
      Errors().clear();
      const LlHandle h = Load(app, path, true, 50, 50);
      EXPECT_EQ(h, 0u) << magick << " cut at " << keep;
      ASSERT_EQ(Errors().size(), 1u) << magick << " cut at " << keep;
      EXPECT_FALSE(Errors()[0].message.empty());
    }
    for (int round = 0; round < 40; ++round) {
      std::string bad = good;
      for (int i = 1 + static_cast<int>(next() % 6); i > 0; --i) {
        const size_t at = next() % 2 ? next() % std::min<size_t>(bad.size(), 200) : next() % bad.size();
        bad[at] = static_cast<char>(next() & 0xFF);
      }
      WriteAll(path, bad);
      Errors().clear();
      const LlHandle h = Load(app, path, true, 50, 50);
      if (h) {
        EXPECT_TRUE(Errors().empty());
        EXPECT_EQ(GreyValues(h).size(), static_cast<size_t>(Width(h)) * Height(h));
      } else {
        EXPECT_EQ(Errors().size(), 1u);
      }
      LloDestroyObject(h);
    }
  }
}

TEST(GreyReadBrokenFiles, AbsurdDeclaredSizesAreRefusedClearly) {
  App app;
  // Headers that declare 60000 x 60000 pixels and hold almost nothing.
  Magick::Image small(Magick::Geometry(16, 16), Magick::Color("grey"));
  const std::string path = TempPath("huge.jpg");
  small.write("JPEG:" + path);
  std::string jpeg = ReadAll(path);
  const size_t sof = jpeg.find("\xFF\xC0", 2);
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) jpeg[at] = char(0xEA), jpeg[at + 1] = char(0x60);
  WriteAll(path, jpeg);
  Errors().clear();
  EXPECT_EQ(Load(app, path, true, 1728, 2200), 0u);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].code, lli::kErrTooLarge) << Errors()[0].message;
}

}  // namespace
