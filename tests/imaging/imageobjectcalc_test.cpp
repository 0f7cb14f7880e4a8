/*
 * Checks the pure calculations behind the image object against hand-worked numbers. It covers fit
 * modes turned into zoom factors relative to the current zoom, and factors accumulated into
 * whole-pixel display sizes. It also covers flips and rotations folded into one orientation with
 * the steps that undo them, window rectangles mapped to master pixels, progress cost weights, and
 * the save-as filter list and format chosen from a path's extension.
 */
#include "imaging/imageobjectcalc.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace imaging;

namespace {

// One fit-table row: the mode asked for, the expected factors, and the mode ComputeFit should
// keep; a nonzero kept mode must also mean a zoom is made.
struct FitCase {
  int mode;
  double zoomX, zoomY;  // resulting zoom from 1:1
  int storedMode;
};

class FitTable : public ::testing::TestWithParam<FitCase> {};

// A 200 x 100 picture in a 400 x 400 view.
TEST_P(FitTable, ZoomFromOneToOne) {
  const FitCase& c = GetParam();
  // A 200 x 100 picture in a 400 x 400 view at 1:1 gives width 400/200 = 2 and height 400/100 = 4.
  // Mode 3 takes each factor separately, mode 2 takes the height's 4 on both axes, and modes 1 and
  // 4 take 2.
  const FitStep s = ComputeFit(c.mode, 0, 200, 100, 400, 400, 1.0, 1.0);
  EXPECT_EQ(s.storedMode, c.storedMode);
  EXPECT_EQ(s.zoom, c.storedMode != 0);
  EXPECT_DOUBLE_EQ(s.fx, c.zoomX);
  EXPECT_DOUBLE_EQ(s.fy, c.zoomY);
}

// Modes 0 and 5 leave both factors at 1, but mode 5 is still kept as the stored mode.
INSTANTIATE_TEST_SUITE_P(Modes, FitTable,
                         ::testing::Values(FitCase{1, 2.0, 2.0, 1}, FitCase{2, 4.0, 4.0, 2},
                                           FitCase{3, 2.0, 4.0, 3}, FitCase{4, 2.0, 2.0, 4},
                                           FitCase{0, 1.0, 1.0, 0}, FitCase{5, 1.0, 1.0, 5}));

TEST(Fit, FactorsAreRelativeToTheCurrentZoomAndRefitUsesTheStoredMode) {
  // Already zoomed to 2 x 2 by a width fit; the window grows to 800 wide.
  FitStep s = ComputeFit(kFitStored, kFitWidth, 200, 100, 800, 400, 2.0, 2.0);
  EXPECT_EQ(s.storedMode, kFitWidth);
  EXPECT_TRUE(s.zoom);
  EXPECT_DOUBLE_EQ(ApplyZoomFactor(2.0, s.fx), 4.0);
  EXPECT_DOUBLE_EQ(ApplyZoomFactor(2.0, s.fy), 4.0);
  // Best fit of a tall picture picks the height.
  s = ComputeFit(kFitBest, 0, 100, 400, 400, 200, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(s.fx, 0.5);
  // Refit with nothing stored does nothing; a picture without size neither.
  EXPECT_FALSE(ComputeFit(kFitStored, 0, 200, 100, 400, 400, 1.5, 1.5).zoom);
  // A zero-width picture makes no zoom, and the previously stored kFitBest survives the request
  // for kFitWidth.
  s = ComputeFit(kFitWidth, kFitBest, 0, 100, 400, 400, 1.0, 1.0);
  EXPECT_FALSE(s.zoom);
  EXPECT_EQ(s.storedMode, kFitBest);
  // An empty view gives factor 0, which Zoom reads as 1:1.
  s = ComputeFit(kFitBest, 0, 200, 100, 0, 0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(ApplyZoomFactor(1.0, s.fx), 1.0);
}

TEST(Zoom, TwiceByOnePointOneThenBackToOneToOne) {
  double z = ApplyZoomFactor(ApplyZoomFactor(1.0, 1.1), 1.1);
  EXPECT_NEAR(z, 1.21, 1e-12);
  EXPECT_EQ(ZoomedSize(300, 200, z, z), QSize(363, 242));
  EXPECT_EQ(ZoomedSize(333, 101, z, z), QSize(402, 122));  // 402.93, 122.21 truncated
  z = ApplyZoomFactor(z, -1);
  EXPECT_EQ(z, 1.0);
  EXPECT_EQ(ZoomedSize(333, 101, z, z), QSize(333, 101));
  // 105 x (1728 / 105) is 1727.99... in floating point: still the full width.
  EXPECT_EQ(ZoomedSize(105, 107, 1728.0 / 105, 1728.0 / 107), QSize(1728, 1728));
  // A view too small for a pixel still gets one.
  EXPECT_EQ(ZoomedSize(200, 100, 0.004, 0.004), QSize(1, 1));
}

// Horizontal then vertical flip is stored as a half turn with no flip, and a second pair of
// vertical flips cancels out.
TEST(Orientation, FlipsAndRotationsAccumulate) {
  Orientation o;
  o.Flip(true);
  EXPECT_EQ(o.flip, kFlipHorizontal);
  o.Flip(false);  // both axes = half turn
  EXPECT_EQ(o.flip, kFlipNone);
  EXPECT_EQ(o.rotation, 180);
  o.Flip(false);
  o.Flip(false);
  EXPECT_EQ(o.flip, kFlipNone);
  EXPECT_EQ(o.rotation, 180);
  o.Rotate(270);
  EXPECT_EQ(o.rotation, 90);  // 450 remainder 360
  Orientation n;
  n.Rotate(-90);
  EXPECT_EQ(n.rotation, -90);
  // -90 - 300 = -390, and the remainder keeps the sign, giving -30.
  n.Rotate(-300);
  EXPECT_EQ(n.rotation, -30);
}

TEST(Orientation, FitReleaseUndoesFlipThenQuarterTurns) {
  struct Row {
    std::int16_t rotation, flip;
    std::vector<std::pair<UndoStep::Kind, int>> steps;
  };
  // Only whole quarter turns and flips produce undo steps. A flip is undone first, then the
  // rotation by 360 minus it, so 270 gets a horizontal flip and then 90. Rows for -90 and 45 stay
  // as they are.
  const Row rows[] = {
      {0, kFlipNone, {}},
      {90, kFlipNone, {{UndoStep::kRotate, 270}}},
      {180, kFlipNone, {{UndoStep::kRotate, 180}}},
      {270, kFlipHorizontal, {{UndoStep::kFlipHorizontal, 0}, {UndoStep::kRotate, 90}}},
      {0, kFlipVertical, {{UndoStep::kFlipVertical, 0}}},
      {-90, kFlipNone, {}},  // kept
      {45, kFlipNone, {}},
  };
  for (const Row& r : rows) {
    Orientation o;
    o.rotation = r.rotation;
    o.flip = r.flip;
    const auto steps = FitReleaseSteps(o);
    ASSERT_EQ(steps.size(), r.steps.size()) << r.rotation << "/" << r.flip;
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].kind, r.steps[i].first);
      if (steps[i].kind == UndoStep::kRotate) { EXPECT_EQ(steps[i].degrees, r.steps[i].second); }
      // Applying the steps really returns to the start.
      if (steps[i].kind == UndoStep::kRotate) o.Rotate(steps[i].degrees);
      else o.Flip(steps[i].kind == UndoStep::kFlipHorizontal);
    }
    // Rows without steps are left turned, so only the others must end at zero.
    if (!r.steps.empty()) {
      EXPECT_EQ(o.rotation, 0);
      EXPECT_EQ(o.flip, 0);
    }
  }
}

TEST(Coordinates, WindowRectangleToMasterAtZoom) {
  // Each corner is divided by its axis zoom: 10/2 = 5, 20/4 = 5, 110/2 = 55, 220/4 = 55.
  EXPECT_EQ(WindowToMaster(10, 20, 110, 220, 2.0, 4.0), QRect(QPoint(5, 5), QPoint(55, 55)));
  // 33/1.21 = 27.27 and 99/1.21 = 81.8, both truncated toward zero.
  EXPECT_EQ(WindowToMaster(33, 33, 99, 99, 1.21, 1.21), QRect(QPoint(27, 27), QPoint(81, 81)));
  EXPECT_EQ(WindowToMaster(0, 0, 0, 0, 1.21, 0.5), QRect(QPoint(0, 0), QPoint(0, 0)));
}

TEST(Progress, CostExamplesAndWeights) {
  // Rotating a 100 x 100 24-bit picture by 90: 30000 x 6 = 180000, no bar;
  // a 200 x 200 one costs 720000 and shows it.
  const double w = ProgressWeight(30, 30, 90, 24, 1, 1);
  // Cost is weight x width x height x 3 bytes at 24 bits: 6 x 100 x 100 x 3 = 180000.
  EXPECT_EQ(w, 6.0);
  EXPECT_EQ(ProgressCost(w, 100, 100, 24), 180000.0);
  EXPECT_LT(ProgressCost(w, 100, 100, 24), kProgressBarThreshold);
  EXPECT_EQ(ProgressCost(w, 200, 200, 24), 720000.0);
  struct Row {
    int group, op;
    std::intptr_t p1;
    int bits;
    double zx, zy, weight;
  };
  // Rows with weight 0 give a cost of 0 whatever the size, so those operations never show a bar.
  const Row rows[] = {
      {10, 3, 100, 24, 1, 1, 1.0},  {10, 3, 300, 8, 1, 1, 1.2},   {10, 3, 200, 1, 1, 1, 1.5},
      {10, 3, 700, 24, 1, 1, 3.0},  {20, 3, 300, 8, 1, 1, 1.0},   {20, 3, 400, 8, 1, 1, 1.5},
      {20, 3, 500, 24, 1, 1, 3.0},  {20, 4, 0, 24, 1, 1, 100.0},  {30, 10, 0, 24, 1, 1, 1.0},
      {30, 20, 0, 24, 2, 1.5, 6.0}, {30, 20, 0, 1, 2, 1.5, 24.0}, {30, 30, 180, 4, 1, 1, 24.0},
      {30, 30, 45, 24, 1, 1, 30.0}, {30, 30, 270, 1, 1, 1, 48.0}, {30, 50, 200, 24, 1, 1, 6.0},
      {30, 50, 100, 24, 1, 1, 3.0}, {30, 40, 60, 24, 1, 1, 10.0}, {30, 400, 700, 8, 1, 1, 10.0},
      {10, 1, 24, 24, 1, 1, 0.0},   {10, 5, 200, 24, 1, 1, 0.0},  {20, 2, 200, 24, 1, 1, 0.0},
  };
  for (const Row& r : rows)
    EXPECT_DOUBLE_EQ(ProgressWeight(r.group, r.op, r.p1, r.bits, r.zx, r.zy), r.weight)
        << r.group << "/" << r.op << "/" << r.p1;
  // The bar occupies the middle third of a 600-wide status area, from 200 to 400, inset by 2
  // pixels at top and bottom.
  EXPECT_EQ(ProgressBarRect(QSize(600, 20)), QRect(QPoint(200, 2), QPoint(400, 18)));
}

TEST(SaveAs, FilterListByBitDepth) {
  const auto patterns = [](int bits) {
    QStringList out;
    for (const SaveFilter& f : SaveFilters(bits)) {
      // Each label is its pattern followed by one space.
      EXPECT_EQ(f.label, f.pattern + " ");
      out << f.pattern;
    }
    return out.join(",");
  };
  // At 1 bit JPG is left out, and at 24 bits GIF and PCX are.
  EXPECT_EQ(patterns(1), "*.BMP,*.GIF,*.PCX,*.PNG,*.TGA,*.TIF");
  EXPECT_EQ(patterns(8), "*.BMP,*.GIF,*.JPG,*.PCX,*.PNG,*.TGA,*.TIF");
  EXPECT_EQ(patterns(24), "*.BMP,*.JPG,*.PNG,*.TGA,*.TIF");
}

TEST(SaveAs, FormatByExtensionIgnoringCase) {
  struct Row {
    const char* path;
    int format, parameter;
    bool ask;
  };
  // Only .jpg (quality 75) and .tif ask a further question. .jpeg, no extension, and a dot only in
  // a directory name all fall back to the BMP choice of format 100 with parameter 1.
  const Row rows[] = {
      {"/a/b.jpg", 500, 75, true}, {"/a/b.JPG", 500, 75, true}, {"x.Tif", 200, 1, true},
      {"x.bmp", 100, 1, false},    {"x.gif", 400, 0, false},    {"x.pcx", 300, 100, false},
      {"x.png", 700, 0, false},    {"x.TGA", 600, 0, false},    {"x.jpeg", 100, 1, false},
      {"noext", 100, 1, false},    {"dir.png/file", 100, 1, false},
  };
  for (const Row& r : rows) {
    const SaveFormat f = SaveFormatForPath(r.path);
    EXPECT_EQ(f.format, r.format) << r.path;
    EXPECT_EQ(f.parameter, r.parameter) << r.path;
    EXPECT_EQ(f.askParameter, r.ask) << r.path;
  }
}

}  // namespace
