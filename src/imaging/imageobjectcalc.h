#pragma once
// The arithmetic of the image object kept apart from the library calls: fit
// factors, zoom steps, the accumulated rotation and flip state, window to
// master coordinates, the progress cost estimate and the save-as choices.
// Everything here is plain values, so it is tested without any picture.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace imaging {

// Fit modes as the image object stores them; 6 asks for the stored one again.
enum FitMode : int {
  kFitNone = 0,
  kFitWidth = 1,
  kFitHeight = 2,
  kFitWindow = 3,
  kFitBest = 4,
  kFitStored = 6,
};

// Flip state values.
enum FlipState : std::int16_t {
  kFlipNone = 0,
  kFlipVertical = 100,
  kFlipHorizontal = 200,
};

// Result of a fit request: the factors to hand to Zoom (relative to the
// current zoom), the fit mode to store, and whether Zoom is to be called.
struct FitStep {
  double fx = 1.0;
  double fy = 1.0;
  int storedMode = 0;
  bool zoom = false;
};

// `mode` as asked, `storedMode` the mode held so far, w/h the picture size,
// cx/cy the view size, zoomX/zoomY the current zoom. A picture without size
// leaves everything as it is (zoom false, stored mode unchanged).
FitStep ComputeFit(int mode, int storedMode, double w, double h, int cx, int cy, double zoomX,
                   double zoomY);

// One zoom step on one axis: a factor of zero or less returns to 1:1.
double ApplyZoomFactor(double zoom, double factor);

// Display size for a master of the given size at the given zoom, each axis
// truncated. Never below one pixel, so that a tiny view cannot ask the
// library for an empty picture.
QSize ZoomedSize(int masterWidth, int masterHeight, double zoomX, double zoomY);

// Rotation and flip state accumulated by the edits of one image object.
struct Orientation {
  std::int16_t rotation = 0;  // -359 ... 359, sign of the sum kept
  std::int16_t flip = kFlipNone;

  void Rotate(int degrees);
  void Flip(bool horizontal);
};

// One step that undoes part of an orientation (see FitReleaseSteps).
struct UndoStep {
  enum Kind { kFlipHorizontal, kFlipVertical, kRotate } kind;
  int degrees = 0;  // for kRotate
};

// The edits that return a picture to how it was loaded: first the flip, then
// (read after the flip is undone) a rotation of 90, 180 or 270 degrees. Other
// angles are left as they are.
std::vector<UndoStep> FitReleaseSteps(Orientation orientation);

// A rectangle in display pixels converted to master pixels at the given zoom
// (each edge divided by its axis' zoom and truncated).
QRect WindowToMaster(int left, int top, int right, int bottom, double zoomX, double zoomY);

// Weight of one library operation for the progress estimate; 0 means no bar.
// `group`, `operation` and `p1` are what the progress callback receives;
// `bits` the bits per pixel of the image concerned; the zoom that of the
// image object that runs the operation.
double ProgressWeight(int group, int operation, std::intptr_t p1, int bits, double zoomX,
                      double zoomY);
// weight x width x height x bits / 8.
double ProgressCost(double weight, int width, int height, int bits);
// A bar is shown from this cost on.
inline constexpr double kProgressBarThreshold = 300000.0;
// Where the bar sits in a status bar of the given client size: the middle
// third across, two pixels in from top and bottom.
QRect ProgressBarRect(QSize statusBarClient);

// Save-as choices: the filter pairs offered for a picture of `bits` bits per
// pixel, each as (label, pattern), e.g. ("*.BMP ", "*.BMP").
struct SaveFilter {
  QString label;
  QString pattern;
};
std::vector<SaveFilter> SaveFilters(int bits);

// The format a chosen file is written in, found from its extension without
// regard to case. JPG and TIF ask a dialog for the parameter (`askParameter`).
struct SaveFormat {
  int format = 100;
  int parameter = 1;
  bool askParameter = false;
};
SaveFormat SaveFormatForPath(const QString& path);

}  // namespace imaging
