// Operations of the imaging library on small pictures. Every operation
// returns a new image and leaves its input as it was.
#include <gtest/gtest.h>

#include "lli/llicore.h"
#include "lli/llipixels.h"
#include "llitestutil.h"

#include <random>
#include <set>

using namespace llitest;

namespace {

// A picture from grey values (0..255), 24 bits or reduced to 1 bit as it is.
LlHandle GreyPicture(LlHandle app, int w, int h, const std::vector<std::uint8_t>& grey, int bits) {
  if (bits == 1) return lli::core::AddImage(app, lli::core::ImageData::FromBlackAndWhite(w, h, grey, 96));
  return lli::core::AddImage(app, std::make_unique<lli::core::ImageData>(lli::core::ImportGray(w, h, grey.data()), bits));
}

std::set<std::uint32_t> Colours(LlHandle h) {
  std::set<std::uint32_t> c;
  for (int y = 0; y < Height(h); ++y)
    for (int x = 0; x < Width(h); ++x) c.insert(PixelAt(h, x, y));
  return c;
}

TEST(Process, ResizingBlackAndWhiteKeepsOneBitTonesAndThinStrokes) {
  App app;
  const int W = 300, H = 200;
  // Left: a 50 % grey dithered to black and white; right: white with a
  // one-pixel vertical stroke every 20 pixels.
  std::vector<std::uint8_t> grey(W * H, 255);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (x < 150) grey[y * W + x] = 128;
      else if (x % 20 == 5) grey[y * W + x] = 0;
    }
  lli::core::DitherFloydSteinberg(grey.data(), W, H, lli::core::PureTones::kDiffuse);
  LlHandle page = GreyPicture(app, W, H, grey, 1);
  ASSERT_NEAR(MeanGray(page, 0, 0, 150, H), 128, 4);

  for (auto [nw, nh] : {std::pair{270, 180}, std::pair{210, 140}, std::pair{123, 77}, std::pair{450, 300}}) {
    LlHandle small = LliProcess(page, 0, 0, -1, -1, lli::kProcessResize, nw, nh);
    ASSERT_NE(small, 0u);
    EXPECT_EQ(Width(small), nw);
    EXPECT_EQ(Height(small), nh);
    EXPECT_EQ(Bits(small), 1);
    const auto colours = Colours(small);
    EXPECT_TRUE(colours.size() <= 2 && !colours.count(0x808080)) << colours.size();
    // The grey half stays grey on average (not solid black or white).
    EXPECT_NEAR(MeanGray(small, 0, 0, nw / 2 - 2, nh), 128, 10) << nw;
    // Every stroke still has ink in nearly every row.
    const double sx = double(nw) / W;
    for (int stroke = 165; stroke < W; stroke += 20) {
      const int cx = static_cast<int>((stroke + 0.5) * sx);
      int rowsWithInk = 0;
      for (int y = 0; y < nh; ++y) {
        bool ink = false;
        for (int x = std::max(0, cx - 1); x <= std::min(nw - 1, cx + 1); ++x)
          ink |= PixelAt(small, x, y) == 0;
        rowsWithInk += ink;
      }
      EXPECT_GE(rowsWithInk, nh * 9 / 10) << "stroke at " << stroke << " size " << nw;
    }
    LloDestroyObject(small);
  }
  EXPECT_TRUE(Errors().empty());
}

TEST(Process, ResizingBlackAndWhiteKeepsLightTonesLight) {
  App app;
  const int W = 400, H = 300;
  // Dithered tints, as a photograph comes out of the reduction to two
  // colours: their dots are no thin strokes and must not be thickened.
  for (int level : {245, 225, 200, 170, 150}) {
    std::vector<std::uint8_t> grey(W * H, static_cast<std::uint8_t>(level));
    lli::core::DitherFloydSteinberg(grey.data(), W, H, lli::core::PureTones::kKeep);
    LlHandle tint = GreyPicture(app, W, H, grey, 1);
    const double before = MeanGray(tint, 0, 0, W, H);
    // A scan shrunk to the fax page, and a plain halving.
    for (auto [nw, nh] : {std::pair{279, 188}, std::pair{200, 150}}) {
      LlHandle small = LliProcess(tint, 0, 0, -1, -1, lli::kProcessResize, nw, nh);
      ASSERT_NE(small, 0u);
      EXPECT_NEAR(MeanGray(small, 0, 0, nw, nh), before, 8) << level << " at " << nw;
      LloDestroyObject(small);
    }
    LloDestroyObject(tint);
  }
  EXPECT_TRUE(Errors().empty());
}

TEST(Process, ResizingBlackAndWhiteKeepsSlantedHairlinesWhole) {
  App app;
  const int W = 400, H = 400;
  // One-pixel lines, 8-connected as a scanner's thin rule comes out, at
  // slopes 1:2, 1:1 and 2:1, each drawn several times across the page.
  struct Slope {
    int run, rise;
  };
  const Slope slopes[] = {{2, 1}, {1, 1}, {1, 2}};
  std::vector<std::uint8_t> grey(W * H, 255);
  std::vector<std::pair<int, int>> points;
  for (const Slope& s : slopes)
    for (int start = 40; start < 360; start += 60)
      for (int t = 0; t < 300; ++t) {
        const int x = s.run >= s.rise ? t : t * s.run / s.rise;
        const int y = start / 3 + (s.run >= s.rise ? t * s.rise / s.run : t);
        const int xs = x + (&s - slopes) * 20 + start / 2;
        if (xs < W && y < H) {
          grey[y * W + xs] = 0;
          if (t > 0 && t < 295) points.push_back({xs, y});
        }
      }
  LlHandle page = GreyPicture(app, W, H, grey, 1);
  const int nw = 279, nh = 251;  // a 300 dpi scan on the fax page
  LlHandle small = LliProcess(page, 0, 0, -1, -1, lli::kProcessResize, nw, nh);
  ASSERT_NE(small, 0u);
  int gaps = 0;
  for (auto [x, y] : points) {
    const int cx = static_cast<int>((x + 0.5) * nw / W), cy = static_cast<int>((y + 0.5) * nh / H);
    bool ink = false;
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
      if (cx + dx >= 0 && cx + dx < nw && cy + dy >= 0 && cy + dy < nh) ink |= PixelAt(small, cx + dx, cy + dy) == 0;
    gaps += !ink;
  }
  // Unbroken: ink on or right beside nearly every point of every line.
  EXPECT_LE(gaps, static_cast<int>(points.size()) / 150) << "of " << points.size();
  LloDestroyObject(small);
  LloDestroyObject(page);
}

TEST(Process, RotateByQuarterTurnsMovesCornersClockwise) {
  App app;
  LlHandle pic = ColourPicture(app, 61, 47);
  const std::uint32_t topLeft = PixelAt(pic, 0, 0), topRight = PixelAt(pic, 60, 0),
                      bottomLeft = PixelAt(pic, 0, 46);
  LlHandle r90 = LliProcess(pic, 0, 0, -1, -1, lli::kProcessRotate, 90, 0);
  ASSERT_NE(r90, 0u);
  EXPECT_EQ(Width(r90), 47);
  EXPECT_EQ(Height(r90), 61);
  EXPECT_EQ(PixelAt(r90, 46, 0), topLeft);
  EXPECT_EQ(PixelAt(r90, 0, 0), bottomLeft);
  LlHandle r180 = LliProcess(pic, 0, 0, -1, -1, lli::kProcessRotate, 180, 0);
  EXPECT_EQ(PixelAt(r180, 0, 46), topRight);
  LlHandle r270 = LliProcess(pic, 0, 0, -1, -1, lli::kProcessRotate, -90, 0);
  EXPECT_EQ(PixelAt(r270, 0, 60), topLeft);
  EXPECT_EQ(PixelAt(pic, 0, 0), topLeft);  // input untouched
  EXPECT_EQ(Width(pic), 61);
  for (LlHandle h : {r90, r180, r270}) LloDestroyObject(h);
}

TEST(Process, FreeRotationFillsCornersWithTheBackgroundColourAndCanClip) {
  App app;
  std::vector<std::uint8_t> grey(80 * 60, 255);
  LlHandle pic = GreyPicture(app, 80, 60, grey, 8);
  LloSetProperty(pic, lli::kPropImageBackColor, LlRgb(255, 0, 0));
  EXPECT_EQ(LloGetProperty(pic, lli::kPropImageBackColor), LlRgb(255, 0, 0));
  LlHandle grown = LliProcess(pic, 0, 0, -1, -1, lli::kProcessRotate, 30, 0);
  ASSERT_NE(grown, 0u);
  EXPECT_GT(Width(grown), 80);
  EXPECT_GT(Height(grown), 60);
  EXPECT_EQ(PixelAt(grown, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelAt(grown, Width(grown) / 2, Height(grown) / 2), 0xFFFFFFu);
  LlHandle clipped = LliProcess(pic, 0, 0, -1, -1, lli::kProcessRotate, 30, 1);
  EXPECT_EQ(Width(clipped), 80);
  EXPECT_EQ(Height(clipped), 60);
  EXPECT_EQ(PixelAt(clipped, 0, 0), 0xFF0000u);
  // A black-and-white picture stays black and white when turned freely.
  LlHandle bw = LliProcess(pic, 0, 0, -1, -1, lli::kProcessReduceColors, lli::kNoDither,
                           lli::kGrayScale, -1);
  LlHandle bwTurned = LliProcess(bw, 0, 0, -1, -1, lli::kProcessRotate, 17, 0);
  EXPECT_EQ(Bits(bwTurned), 1);
  EXPECT_LE(Colours(bwTurned).size(), 2u);
  for (LlHandle h : {pic, grown, clipped, bw, bwTurned}) LloDestroyObject(h);
}

// A free turn gives the picture the library's own rotation gives: the same
// size, and pixels that differ only by the blending of the two methods.
TEST(Process, FreeRotationMatchesTheLibrarysShearRotation) {
  App app;
  struct Case {
    int width, height;
    long degrees;
  };
  const Case cases[] = {{61, 47, 10}, {61, 47, 30}, {61, 47, 45}, {61, 47, 100}, {61, 47, 200},
                        {61, 47, -10}, {61, 47, 1},  {120, 33, 89}, {7, 3, 30},   {2, 9, 200}};
  for (const Case& c : cases) {
    LlHandle pic = ColourPicture(app, c.width, c.height);
    LloSetProperty(pic, lli::kPropImageBackColor, LlRgb(0, 0, 255));
    LlHandle ours = LliProcess(pic, 0, 0, -1, -1, lli::kProcessRotate, c.degrees, 0);
    ASSERT_NE(ours, 0u);
    Magick::Image theirs = lli::core::FindImage(pic)->image->Gm();
    theirs.backgroundColor(Magick::ColorRGB(0, 0, 1));
    theirs.rotate(static_cast<double>(c.degrees));
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " +
                              std::to_string(c.degrees);
    ASSERT_EQ(Width(ours), static_cast<int>(theirs.columns())) << label;
    ASSERT_EQ(Height(ours), static_cast<int>(theirs.rows())) << label;
    const auto theirRgb = lli::core::ExportRgb(theirs, 0, 0, theirs.columns(), theirs.rows());
    double difference = 0;
    for (int y = 0; y < Height(ours); ++y)
      for (int x = 0; x < Width(ours); ++x) {
        const std::uint32_t p = PixelAt(ours, x, y);
        const std::uint8_t* q = &theirRgb[(static_cast<size_t>(y) * Width(ours) + x) * 3];
        difference += std::abs(int(p >> 16) - q[0]) + std::abs(int((p >> 8) & 0xFF) - q[1]) +
                      std::abs(int(p & 0xFF) - q[2]);
      }
    // Turned the wrong way or about the wrong centre, whole bands of colour
    // land on background and the mean is far above this.
    if (c.width > 10) EXPECT_LT(difference / (3.0 * Width(ours) * Height(ours)), 8.0) << label;
    LloDestroyObject(ours);
    LloDestroyObject(pic);
  }
}

TEST(Process, FlipAndCopy) {
  App app;
  LlHandle pic = ColourPicture(app, 61, 47);
  LlHandle h = LliProcess(pic, 0, 0, -1, -1, lli::kProcessFlip, lli::kFlipHorizontal);
  LlHandle v = LliProcess(pic, 0, 0, -1, -1, lli::kProcessFlip, lli::kFlipVertical);
  for (int y : {0, 20, 46})
    for (int x : {0, 10, 40, 60}) {
      EXPECT_EQ(PixelAt(h, 60 - x, y), PixelAt(pic, x, y));
      EXPECT_EQ(PixelAt(v, x, 46 - y), PixelAt(pic, x, y));
    }
  LlHandle part = LliProcess(pic, 31, 10, 50, 40, lli::kProcessCopy);
  EXPECT_EQ(Width(part), 19);
  EXPECT_EQ(Height(part), 30);
  EXPECT_EQ(PixelAt(part, 0, 0), PixelAt(pic, 31, 10));
  EXPECT_EQ(Bits(part), 24);
  // Right and bottom past the edge are cut to the picture; a rectangle
  // wholly outside is an error.
  LlHandle edge = LliProcess(pic, 50, 40, 500, 500, lli::kProcessCopy);
  EXPECT_EQ(Width(edge), 11);
  EXPECT_EQ(Height(edge), 7);
  EXPECT_EQ(LliProcess(pic, 70, 0, 90, 10, lli::kProcessCopy), 0u);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].code, lli::kErrBadArgument);
  for (LlHandle x : {pic, h, v, part, edge}) LloDestroyObject(x);
}

struct Reduction {
  LlValue dither, grey, colours;
  int bits;
  size_t maxColours;
  bool onlyGrey;
};

TEST(Process, ColourReductionGivesTheDepthAsked) {
  App app;
  LlHandle pic = ColourPicture(app, 64, 48);
  for (const Reduction& r : {
           Reduction{lli::kDither, lli::kGrayScale, -1, 1, 2, true},
           Reduction{lli::kNoDither, lli::kGrayScale, 2, 1, 2, true},
           Reduction{lli::kNoDither, lli::kNoGrayScale, 16, 4, 16, false},
           Reduction{lli::kDither, lli::kNoGrayScale, -4, 4, 16, false},
           Reduction{lli::kNoDither, lli::kGrayScale, -8, 8, 256, true},
           Reduction{lli::kNoDither, lli::kNoGrayScale, 200, 8, 200, false},
           Reduction{lli::kNoDither, lli::kGrayScale, -24, 24, 256, true},
       }) {
    LlHandle out = LliProcess(pic, 0, 0, -1, -1, lli::kProcessReduceColors, r.dither, r.grey, r.colours);
    ASSERT_NE(out, 0u) << r.colours;
    EXPECT_EQ(Bits(out), r.bits) << r.colours;
    const auto colours = Colours(out);
    EXPECT_LE(colours.size(), r.maxColours) << r.colours;
    if (r.onlyGrey) {
      for (auto c : colours) EXPECT_TRUE((c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF));
    }
    if (r.bits == 1) {
      for (auto c : colours) EXPECT_TRUE(c == 0 || c == 0xFFFFFF);
      // The ramp on the left keeps its average brightness when dithered.
      if (r.dither == lli::kDither) { EXPECT_NEAR(MeanGray(out, 0, 0, 32, 48), MeanGray(pic, 0, 0, 32, 48), 8); }
    }
    LloDestroyObject(out);
  }
  EXPECT_EQ(LliProcess(pic, 0, 0, -1, -1, lli::kProcessReduceColors, lli::kDither, lli::kGrayScale, 300), 0u);
  EXPECT_EQ(LliProcess(pic, 0, 0, -1, -1, lli::kProcessReduceColors, 5, lli::kGrayScale, 2), 0u);
  EXPECT_EQ(Errors().size(), 2u);
  LloDestroyObject(pic);
}

TEST(Process, EveryEffectRunsAndHonoursTheChannelMask) {
  App app;
  LlHandle pic = ColourPicture(app, 40, 30);
  for (int code : {800, 810, 820, 830, 840, 860, 870, 880, 890}) {
    LlHandle out = LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, code, 7, 0);
    ASSERT_NE(out, 0u) << code;
    EXPECT_EQ(Width(out), 40);
    EXPECT_EQ(Height(out), 30);
    // Every filter changes a picture that has edges.
    bool changed = false;
    for (int y = 0; y < 30 && !changed; ++y)
      for (int x = 0; x < 40 && !changed; ++x) changed = PixelAt(out, x, y) != PixelAt(pic, x, y);
    EXPECT_TRUE(changed) << code;
    LloDestroyObject(out);
  }
  LlHandle brighter = LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 700, 7, 40);
  EXPECT_GT(MeanGray(brighter, 0, 0, 40, 30), MeanGray(pic, 0, 0, 40, 30) + 20);
  LlHandle flatter = LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 710, 7, -100);
  EXPECT_LE(Colours(flatter).size(), 2u);  // no contrast left: mid-grey
  // Red only: green and blue stay as they were.
  LlHandle redder = LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 700, 1, 50);
  const std::uint32_t before = PixelAt(pic, 30, 25), after = PixelAt(redder, 30, 25);
  EXPECT_GT(after >> 16, before >> 16);
  EXPECT_EQ(after & 0xFFFF, before & 0xFFFF);
  // Unknown effect and level out of range are errors.
  EXPECT_EQ(LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 850, 7, 0), 0u);
  EXPECT_EQ(LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 700, 7, 101), 0u);
  EXPECT_EQ(Errors().size(), 2u);
  for (LlHandle h : {pic, brighter, flatter, redder}) LloDestroyObject(h);
}

// Progress reports of one call, in order.
struct Report {
  LlValue event, image, group, operation, p1;
};
std::vector<Report> g_reports;
LlValue g_stopAt = 0;  // answer 0 at this step number (0 = never)
LlValue RecordProgress(LlValue event, LlValue, LlHandle image, LlValue group, LlValue op, LlValue p1, LlValue) {
  g_reports.push_back({event, image, group, op, p1});
  const auto steps = std::count_if(g_reports.begin(), g_reports.end(), [](const Report& r) { return r.event == 20; });
  return g_stopAt && event == 20 && steps >= g_stopAt ? 0 : 1;
}

TEST(Process, ProgressIsReportedAndCanStopTheWork) {
  App app;
  LlHandle pic = ColourPicture(app, 300, 200);
  LloSetProperty(app, lli::kPropProgressCallback, LlFunction(RecordProgress), 20);
  g_reports.clear();
  g_stopAt = 0;
  LlHandle out = LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 820, 7, 0);
  ASSERT_NE(out, 0u);
  ASSERT_GE(g_reports.size(), 3u);
  EXPECT_EQ(g_reports.front().event, 10);
  EXPECT_EQ(g_reports.back().event, 30);
  const auto steps = std::count_if(g_reports.begin(), g_reports.end(), [](const Report& r) { return r.event == 20; });
  EXPECT_EQ(steps, 20);
  for (const Report& r : g_reports) {
    EXPECT_EQ(r.group, 30);
    EXPECT_EQ(r.operation, 400);
    EXPECT_EQ(r.p1, 820);
    EXPECT_EQ(static_cast<LlHandle>(r.image), pic);
  }
  // Saving reports group 20 with the format code.
  g_reports.clear();
  const std::string path = TempPath("progress.png");
  EXPECT_EQ(LliOutput(pic, 0, 0, -1, -1, lli::kOutputSave, lli::kFormatPng, 0, 0, LlText(path.c_str()), 0), 1);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.front().group, 20);
  EXPECT_EQ(g_reports.front().operation, 3);
  EXPECT_EQ(g_reports.front().p1, 700);
  // Answering 0 stops the work: no image, one error.
  g_reports.clear();
  g_stopAt = 5;
  Errors().clear();
  EXPECT_EQ(LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, 820, 7, 0), 0u);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].code, lli::kErrCancelled);
  EXPECT_EQ(g_reports.back().event, 30);
  // Removing the callback stops the reports.
  LloSetProperty(app, lli::kPropProgressCallback, 0, 0);
  g_reports.clear();
  g_stopAt = 0;
  LloDestroyObject(LliProcess(pic, 0, 0, -1, -1, lli::kProcessCopy));
  EXPECT_TRUE(g_reports.empty());
  LloDestroyObject(out);
  LloDestroyObject(pic);
}

TEST(Process, BlankImagesOfEachDepth) {
  App app;
  for (int bits : {1, 4, 8, 24}) {
    LlHandle h = LliCreateImage(app, lli::kSourceBlank, bits, 0, 0, 33, 21, LlRgb(255, 255, 255));
    ASSERT_NE(h, 0u) << bits;
    EXPECT_EQ(Width(h), 33);
    EXPECT_EQ(Height(h), 21);
    EXPECT_EQ(Bits(h), bits);
    EXPECT_GT(LloGetProperty(h, lli::kPropImageDensity), 0);
    EXPECT_EQ(PixelAt(h, 5, 5), 0xFFFFFFu);
    LloDestroyObject(h);
  }
  LlHandle red = LliCreateImage(app, lli::kSourceBlank, 24, 0, 0, 2, 2, LlRgb(200, 10, 20));
  EXPECT_EQ(PixelAt(red, 1, 1), 0xC80A14u);
  LloDestroyObject(red);
  // The 1 x 1 placeholder depth; bad depths and sizes are errors.
  LlHandle placeholder = LliCreateImage(app, lli::kSourceBlank, 0xFFFF, 0, 0, 1, 1, 0);
  EXPECT_NE(placeholder, 0u);
  LloDestroyObject(placeholder);
  EXPECT_EQ(LliCreateImage(app, lli::kSourceBlank, 16, 0, 0, 10, 10, 0), 0u);
  EXPECT_EQ(LliCreateImage(app, lli::kSourceBlank, 24, 0, 0, 0, 10, 0), 0u);
  EXPECT_EQ(Errors().size(), 2u);
}

}  // namespace

namespace {

// A 24-bit picture of 16-bit samples that are not all multiples of 257 (as
// pictures from 16-bit files are): smooth shading, edges and noise. Grey:
// the same in grey levels, an 8-bit picture.
LlHandle NoisyPicture(LlHandle app, unsigned long w, unsigned long h, bool grey) {
  Magick::Image img(Magick::Geometry(w, h), Magick::Color("black"));
  img.modifyImage();
  MagickLib::PixelPacket* q = img.getPixels(0, 0, w, h);
  std::mt19937 random(7);
  for (unsigned long y = 0; y < h; ++y)
    for (unsigned long x = 0; x < w; ++x, ++q) {
      const auto sample = [&](unsigned long base) {
        return static_cast<MagickLib::Quantum>(std::min<unsigned long>(65535, base + random() % 9000));
      };
      q->red = sample(x * 56000 / w);
      q->green = sample((x / 4 + y / 5) % 2 ? 50000 : 3000);
      q->blue = sample(y * 56000 / h);
      if (grey) q->green = q->blue = q->red = static_cast<MagickLib::Quantum>((q->red + q->green + q->blue) / 3);
    }
  img.syncPixels();
  return lli::core::AddImage(app, std::make_unique<lli::core::ImageData>(img, grey ? 8 : 24));
}

// FNV-1a over the samples of a result and what it says of itself.
std::uint64_t Fingerprint(LlHandle image) {
  const lli::core::ImageData& d = *lli::core::FindImage(image)->image;
  const MagickLib::Image* im = d.Gm().constImage();
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
  };
  for (std::uint64_t v : {std::uint64_t(im->columns), std::uint64_t(im->rows), std::uint64_t(im->depth),
                          std::uint64_t(im->storage_class), std::uint64_t(im->colorspace), std::uint64_t(im->matte),
                          std::uint64_t(im->is_grayscale), std::uint64_t(im->is_monochrome), std::uint64_t(d.bits)})
    add(v);
  const MagickLib::PixelPacket* p = d.Gm().getConstPixels(0, 0, im->columns, im->rows);
  const MagickLib::IndexPacket* index = d.Gm().getConstIndexes();  // palette pictures only
  for (size_t i = 0; i < size_t(im->columns) * im->rows; ++i) {
    add(std::uint64_t(p[i].red) | std::uint64_t(p[i].green) << 16 | std::uint64_t(p[i].blue) << 32 |
        std::uint64_t(p[i].opacity) << 48);
    if (index) add(index[i]);
  }
  add(im->colors);
  for (unsigned long i = 0; i < im->colors; ++i)
    add(std::uint64_t(im->colormap[i].red) | std::uint64_t(im->colormap[i].green) << 16 |
        std::uint64_t(im->colormap[i].blue) << 32 | std::uint64_t(im->colormap[i].opacity) << 48);
  return hash;
}

}  // namespace

// Resizing and the effects work on several threads, band by band, straight
// from and into the picture's pixels, in colour and in grey. Their results are pinned to the ones of
// the plain whole-picture computation they replaced: the same pixels, also
// at the edges and where bands meet, for every kernel and channel choice.
// A grey picture is filtered one sample a pixel, held as an image or as a
// buffer of grey values: the result is what the colour picture of the same
// greys gives.
TEST(Process, EffectsOnGreyGiveWhatTheyGiveInColour) {
  App app;
  const int w = 37, h = 29;
  std::vector<std::uint8_t> grey(w * h), rgb;
  for (int i = 0; i < w * h; ++i) grey[i] = static_cast<std::uint8_t>((i * 97 + (i / w) * 31) % 256);
  for (std::uint8_t v : grey) rgb.insert(rgb.end(), {v, v, v});
  LlHandle colour = lli::core::AddImage(app, std::make_unique<lli::core::ImageData>(lli::core::ImportRgb(w, h, rgb.data()), 24));
  LlHandle image = GreyPicture(app, w, h, grey, 8);
  LlHandle buffered = lli::core::AddImage(app, lli::core::ImageData::FromGrey(w, h, grey, 96));
  for (auto [code, level] : {std::pair{800, 0}, {810, 0}, {820, 0}, {830, 0}, {840, 0}, {860, 0}, {870, 0},
                             {880, 0}, {890, 0}, {700, 30}, {710, -40}}) {
    LlHandle expected = LliProcess(colour, 0, 0, -1, -1, lli::kProcessEffect, code, 7, level);
    for (LlHandle pic : {image, buffered}) {
      LlHandle out = LliProcess(pic, 0, 0, -1, -1, lli::kProcessEffect, code, 7, level);
      ASSERT_NE(out, 0u) << code;
      EXPECT_EQ(Bits(out), 8) << code;
      int differing = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) differing += PixelAt(out, x, y) != PixelAt(expected, x, y);
      EXPECT_EQ(differing, 0) << code << (pic == buffered ? " buffered" : " image");
      LloDestroyObject(out);
    }
    LloDestroyObject(expected);
  }
  // A part of a buffered picture.
  LlHandle part = LliProcess(buffered, 5, 4, 25, 20, lli::kProcessEffect, 820, 7, 0);
  LlHandle partExpected = LliProcess(colour, 5, 4, 25, 20, lli::kProcessEffect, 820, 7, 0);
  ASSERT_EQ(Width(part), 20);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(PixelAt(part, x, y), PixelAt(partExpected, x, y));
  for (LlHandle x : {colour, image, buffered, part, partExpected}) LloDestroyObject(x);
}

TEST(Process, ResizeAndEffectsKeepTheirPixels) {
  App app;
  struct Case {
    unsigned long w, h;  // picture
    bool grey;
    int op;
    LlValue p1, p2, p3;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {61, 203, false, lli::kProcessResize, 67, 229, 0, 0x3bf8f16dbff9b29dull},    // enlarged
      {61, 203, false, lli::kProcessResize, 23, 140, 0, 0xebfdc51261080d42ull},    // shrunk
      {61, 203, false, lli::kProcessResize, 80, 150, 0, 0x8461c8d0e39cd48bull},    // wider, shorter
      {3, 140, false, lli::kProcessResize, 1, 300, 0, 0x1af59e0d102d789bull},
      {61, 203, true, lli::kProcessResize, 67, 229, 0, 0xacadd6e4e19c2860ull},
      {61, 203, true, lli::kProcessResize, 23, 140, 0, 0x928400b1c07ac765ull},
      // A grey picture is filtered in grey (read as the grey resize reads it).
      {61, 203, true, lli::kProcessEffect, 820, 7, 0, 0xa0033c9913190738ull},
      {61, 203, false, lli::kProcessEffect, 800, 7, 0, 0x4a5e620efbfb99ffull},
      {61, 203, false, lli::kProcessEffect, 810, 7, 0, 0xc0066422f7fa2ca9ull},
      {61, 203, false, lli::kProcessEffect, 820, 7, 0, 0x9e7a48371a6176f1ull},
      {61, 203, false, lli::kProcessEffect, 820, 5, 0, 0xf1bbfe48400c68d5ull},
      {61, 203, false, lli::kProcessEffect, 830, 2, 0, 0x3b4a4170cefa1f67ull},
      {61, 203, false, lli::kProcessEffect, 840, 7, 0, 0x5aca2063ce0f3b71ull},
      {61, 203, false, lli::kProcessEffect, 860, 3, 0, 0x9e22fda15b9e45b9ull},
      {61, 203, false, lli::kProcessEffect, 870, 7, 0, 0xfaecd782ae2d5cb3ull},
      {61, 203, false, lli::kProcessEffect, 880, 6, 0, 0x4add71a1fb9f283ull},
      {61, 203, false, lli::kProcessEffect, 890, 7, 0, 0x85cb621746fc001full},
      {61, 203, false, lli::kProcessEffect, 700, 7, 40, 0xb7d2455bddba919full},
      {61, 203, false, lli::kProcessEffect, 710, 2, -30, 0xb885770c2c8a8e6dull},
      {61, 203, false, lli::kProcessEffect, 710, 5, 60, 0x5f024ea1d955e75ull},
      {3, 140, false, lli::kProcessEffect, 810, 7, 0, 0x2f152848b5af0b0eull},  // narrower than the 5 x 5 kernel
      {4, 140, false, lli::kProcessEffect, 830, 7, 0, 0xd2ce2b4c7dd311cfull},
      {2, 3, false, lli::kProcessEffect, 820, 7, 0, 0xa758847268c24a38ull},
  };
  for (const Case& c : cases) {
    LlHandle pic = NoisyPicture(app, c.w, c.h, c.grey);
    LlHandle out = LliProcess(pic, 0, 0, -1, -1, c.op, c.p1, c.p2, c.p3);
    ASSERT_NE(out, 0u);
    EXPECT_EQ(Fingerprint(out), c.expected)
        << c.w << "x" << c.h << (c.grey ? " grey" : "") << " op " << c.op << " " << c.p1 << " " << c.p2 << " " << c.p3 << ": 0x" << std::hex
        << Fingerprint(out) << "ull";
    LloDestroyObject(out);
    LloDestroyObject(pic);
  }
  EXPECT_TRUE(Errors().empty());
}
