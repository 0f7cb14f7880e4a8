/*
 * Keeps the image object's arithmetic as plain functions. ComputeFit turns a fit request and the
 * picture and view sizes into factors relative to the current zoom. ApplyZoomFactor and ZoomedSize
 * turn those factors into a display size, and WindowToMaster maps display rectangles back to
 * master pixels. Orientation accumulates rotations and flips so that FitReleaseSteps can list the
 * edits that undo them, flip first. ProgressWeight and ProgressCost estimate whether a library
 * operation earns a progress bar, and SaveFilters and SaveFormatForPath supply the save-as
 * patterns and the format for a chosen extension.
 */
#include "imaging/imageobjectcalc.h"

#include "lli/lli.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// Reading and writing cost by file format.
double FileWeight(int format, bool reading) {
  // Compressed formats weigh most, and PCX weighs more to read than to write; a format not listed
  // weighs 0, so no bar is shown for it.
  switch (format) {
    case lli::kFormatBmp: return 1.0;
    case lli::kFormatPcx: return reading ? 1.2 : 1.0;
    case lli::kFormatTif:
    case lli::kFormatGif: return 1.5;
    case lli::kFormatJpg:
    case lli::kFormatTga:
    case lli::kFormatPng: return 3.0;
    default: return 0.0;
  }
}

// Only 1 and 4 bits per pixel count as few; any other depth, 2 included, gets the normal weight.
bool FewBits(int bits) { return bits == 1 || bits == 4; }

// The remainder of a 16-bit sum, with the sign of the sum (as C++ gives it).
std::int16_t Wrap360(int value) { return static_cast<std::int16_t>(static_cast<std::int16_t>(value) % 360); }

// One save extension: the library format, its default parameter, and whether a dialog asks for the
// parameter before saving.
struct ExtensionFormat {
  const char* extension;
  int format;
  int parameter;
  bool ask;
};
// SaveFormatForPath searches these rows in order; the extensions are written upper case but are
// matched without regard to case.
constexpr ExtensionFormat kFormatsByExtension[] = {
    {"BMP", lli::kFormatBmp, 1, false}, {"GIF", lli::kFormatGif, 0, false},
    {"JPG", lli::kFormatJpg, 75, true},  {"PCX", lli::kFormatPcx, 100, false},
    {"PNG", lli::kFormatPng, 0, false},  {"TGA", lli::kFormatTga, 0, false},
    {"TIF", lli::kFormatTif, 1, true},
};

}  // namespace

FitStep ComputeFit(int mode, int storedMode, double w, double h, int cx, int cy, double zoomX,
                   double zoomY) {
  FitStep step;
  step.storedMode = storedMode;
  // Returning before the divisions keeps infinite factors away from Zoom.
  if (w == 0 || h == 0) return step;
  // kFitStored replays the stored mode; a stored kFitNone, or any value not listed, falls to the
  // default and leaves both factors at 1.
  const int effective = mode == kFitStored ? storedMode : mode;
  double fx = 1.0, fy = 1.0;
  switch (effective) {
    // Example: a picture 800 wide in a view 400 wide gives 0.5 on both axes, so the aspect ratio
    // is kept.
    case kFitWidth: fx = fy = cx / w; break;
    case kFitHeight: fx = fy = cy / h; break;
    // Each axis is fitted on its own here, so the aspect ratio may change.
    case kFitWindow:
      fx = cx / w;
      fy = cy / h;
      break;
    // Example: a picture of 800x400 (ratio 2.0) in a view of 600x600 (ratio 1.0) is relatively
    // wider, so it fits the width at 0.75.
    case kFitBest:
      // An empty view compares as "wider than anything": fit the height, which
      // gives factor 0 and thus 1:1 in Zoom.
      if (cy != 0 && w / h > static_cast<double>(cx) / cy)
        fx = fy = cx / w;
      else
        fx = fy = cy / h;
      break;
    default: break;
  }
  // The factors are relative: at zoom 0.5 a target of 0.75 gives 1.5, which ApplyZoomFactor
  // multiplies back into 0.75.
  step.fx = fx / zoomX;
  step.fy = fy / zoomY;
  // A stored request keeps the mode; any other request, kFitNone included, becomes the new stored
  // mode.
  if (mode != kFitStored) step.storedMode = mode;
  // Zoom runs only while a fit mode is stored, so kFitNone leaves the current zoom alone.
  step.zoom = step.storedMode != 0;
  return step;
}

// ComputeFit yields a factor of 0 when the view has no extent on the fitted axis; that resets to
// 1:1 instead of zooming to nothing.
double ApplyZoomFactor(double zoom, double factor) { return factor <= 0 ? 1.0 : zoom * factor; }

QSize ZoomedSize(int masterWidth, int masterHeight, double zoomX, double zoomY) {
  // Example: 333 * (100 / 333.0) may come out as 99.9999999; the 1e-6 lifts it to 100 before
  // truncation.
  const auto axis = [](int size, double zoom) {
    // Truncated, but a factor computed as target / size must give exactly
    // the target, not one pixel less from rounding in its last bit.
    const double scaled = std::trunc(size * zoom + 1e-6);
    if (!(scaled >= 1.0)) return 1;  // also catches NaN
    // The cap at one billion pixels keeps the conversion to int from overflowing.
    return scaled > 1e9 ? 1000000000 : static_cast<int>(scaled);
  };
  return {axis(masterWidth, zoomX), axis(masterHeight, zoomY)};
}

// Example: 270 + 180 = 450 wraps to 90, and -90 - 360 = -450 wraps to -90 with the sign kept.
void Orientation::Rotate(int degrees) { rotation = Wrap360(rotation + degrees); }

// After any call the state is none or `same`: none becomes `same`, `same` becomes none, and the
// other axis becomes none plus a half turn.
void Orientation::Flip(bool horizontal) {
  const std::int16_t same = horizontal ? kFlipHorizontal : kFlipVertical;
  const std::int16_t other = horizontal ? kFlipVertical : kFlipHorizontal;
  if (flip == same) {
    flip = kFlipNone;
  } else if (flip == other) {
    // Flipped on both axes: the same picture as a half turn.
    flip = kFlipNone;
    rotation = Wrap360(rotation + 180);
  } else {
    flip = same;
  }
}

// Works on a copy. Undoing the flip clears it without touching the rotation, which is then undone
// by its complement. Example: rotation 90 with a horizontal flip gives a horizontal flip, then a
// rotation of 270. A negative rotation such as -90 matches no case and produces no rotation step.
std::vector<UndoStep> FitReleaseSteps(Orientation o) {
  std::vector<UndoStep> steps;
  if (o.flip == kFlipHorizontal) {
    steps.push_back({UndoStep::kFlipHorizontal});
    o.Flip(true);
  } else if (o.flip == kFlipVertical) {
    steps.push_back({UndoStep::kFlipVertical});
    o.Flip(false);
  }
  switch (o.rotation) {
    case 90: steps.push_back({UndoStep::kRotate, 270}); break;
    case 180: steps.push_back({UndoStep::kRotate, 180}); break;
    case 270: steps.push_back({UndoStep::kRotate, 90}); break;
    default: break;
  }
  return steps;
}

// Example: display left 150 at zoom 0.5 gives master 300; truncation toward zero drops any
// fractional part of an edge.
QRect WindowToMaster(int left, int top, int right, int bottom, double zoomX, double zoomY) {
  const auto conv = [](int v, double zoom) { return static_cast<int>(std::trunc(v / zoom)); };
  QRect r;
  r.setCoords(conv(left, zoomX), conv(top, zoomY), conv(right, zoomX), conv(bottom, zoomY));
  return r;
}

// For file loads and saves, p1 carries the format. For a rotation it is the angle, and for a flip
// the flip kind.
double ProgressWeight(int group, int operation, std::intptr_t p1, int bits, double zoomX,
                      double zoomY) {
  if (group == lli::kGroupCreate && operation == lli::kSourceFile) return FileWeight(static_cast<int>(p1), true);
  if (group == lli::kGroupOutput && operation == lli::kOutputSave) return FileWeight(static_cast<int>(p1), false);
  if (group == lli::kGroupOutput && operation == lli::kOutputPrint) return 100.0;
  if (group != lli::kGroupProcess) return 0.0;
  switch (operation) {
    case lli::kProcessCopy: return 1.0;
    // The weight grows with the zoomed area: zoom 2x2 on an 8-bit picture weighs 8, and on a 4-bit
    // picture 32.
    case lli::kProcessResize: return zoomY * zoomX * 2 * (FewBits(bits) ? 4 : 1);
    case lli::kProcessRotate: {
      // Right angles weigh twice a half turn and other angles ten times; 1- and 4-bit pictures
      // multiply the base by eight.
      const double base = FewBits(bits) ? 24 : 3;
      if (p1 == 90 || p1 == 270) return base * 2;
      if (p1 == 180) return base;
      return base * 10;
    }
    case lli::kProcessFlip: return p1 == lli::kFlipHorizontal ? 6 : 3;
    case lli::kProcessReduceColors:
    case lli::kProcessEffect: return 10.0;
    default: return 0.0;
  }
}

// Example: weight 1 on a 640x480 picture at 8 bits costs 307200, just over kProgressBarThreshold.
double ProgressCost(double weight, int width, int height, int bits) {
  return weight * width * static_cast<double>(height) * bits / 8.0;
}

QRect ProgressBarRect(QSize client) {
  QRect r;
  // Example: a 600x20 client gives the rectangle from (200,2) to (400,18).
  r.setCoords(client.width() / 3, 2, client.width() * 2 / 3, client.height() - 2);
  return r;
}

// GIF and PCX are offered only up to 8 bits per pixel, and JPG only above 1 bit; each label is its
// pattern plus a trailing space.
std::vector<SaveFilter> SaveFilters(int bits) {
  std::vector<SaveFilter> filters;
  const auto add = [&](const char* ext) {
    const QString pattern = QStringLiteral("*.") + QLatin1String(ext);
    filters.push_back({pattern + QLatin1Char(' '), pattern});
  };
  add("BMP");
  if (bits <= 8) add("GIF");
  if (bits > 1) add("JPG");
  if (bits <= 8) add("PCX");
  add("PNG");
  add("TGA");
  add("TIF");
  return filters;
}

SaveFormat SaveFormatForPath(const QString& path) {
  // suffix() is the text after the last dot, so archive.tar.png matches PNG; a name without a dot
  // gives an empty suffix and matches nothing.
  const QString ext = QFileInfo(path).suffix();
  for (const ExtensionFormat& f : kFormatsByExtension) {
    if (ext.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
      return {f.format, f.parameter, f.ask};
  }
  // An unknown extension gets the SaveFormat defaults.
  return {};
}

}  // namespace imaging
