/*
 * Holds a picture as a full-resolution master image plus a display image made from it at the
 * current zoom, both as library handles. Edits go through Edit, which picks the source, runs the
 * library process (perhaps through the work runner), puts the result in place and rebuilds the
 * display. busy_ is set only while the runner holds this object's work, and the guarded public
 * methods return at once meanwhile. The runner, progress state, default colours and new-image
 * defaults live in one process-wide Shared record. So BeginProgress pairs with EndProgress, and
 * ProgressCallback reads the zoom of whichever object called BeginProgress last.
 */
#include "imaging/imageobject.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace imaging;

namespace {

// Range given to the progress bar and the step count handed to the library with the progress
// callback.
constexpr int kProgressSteps = 20;
// Depth marker: NewImage shrinks a request with this depth to 1 x 1, and it stays the new-image
// default depth until SetNewImageDefaults replaces it.
constexpr int kPlaceholderBits = 0xFFFF;
constexpr LlValue kWhite = LlRgb(255, 255, 255);

// What NewImage uses for each zero argument; every CImageObject constructor resets the record to
// these values.
struct NewImageDefaults {
  int width = 100;
  int height = 100;
  LlValue colour = 0;
  int bits = kPlaceholderBits;
};

// Process-wide state shared by every image object.
struct Shared {
  LlHandle application = 0;
  ProgressBarHost* progressBar = nullptr;
  SaveAsQuestions* saveAs = nullptr;
  LlValue defaultBackColor = kWhite;
  // Read only at construction, where it decides sharedPalette_ for objects made afterwards.
  std::uint64_t displayColours = 256;
  NewImageDefaults newImage;
  CImageObject* progressObject = nullptr;  // the object whose operation reports
  // True only while this code has shown the bar, so step events and HideBar touch only a bar it
  // created.
  bool barShown = false;
  // Empty means all work runs in place.
  CImageObject::WorkRunner runner;
  // The file being loaded, as its header describes it: a load reports its
  // start before the picture exists.
  LliFileFacts loading;
};

// A function-local static is built on first use, so no order of static initialisation can reach it
// unbuilt.
Shared& State() {
  static Shared state;
  return state;
}

// A null handle reads as 0, so an empty object measures 0 without a library call.
int ImageProperty(LlHandle image, std::uint32_t id) {
  return image ? static_cast<int>(LloGetProperty(image, id)) : 0;
}

// barShown is cleared even with no host, so a later step event cannot reach a newly installed
// host.
void HideBar() {
  Shared& s = State();
  if (s.barShown && s.progressBar) s.progressBar->HideProgressBar();
  s.barShown = false;
}

}  // namespace

// ------------------------------------------------------------ process-wide

void CImageObject::SetApplication(LlHandle application) { State().application = application; }
LlHandle CImageObject::Application() { return State().application; }
void CImageObject::SetProgressBarHost(ProgressBarHost* host) {
  // Any bar of the old host is hidden before the switch; HideBar is installed as the
  // before-error-dialog hook only while a host is set.
  HideBar();
  State().progressBar = host;
  imaging::SetBeforeErrorDialog(host ? &HideBar : nullptr);
}
void CImageObject::SetSaveAsQuestions(SaveAsQuestions* questions) { State().saveAs = questions; }
void CImageObject::SetDefaultBackColor(LlValue colour) { State().defaultBackColor = colour; }
void CImageObject::SetDisplayColourCount(std::uint64_t count) { State().displayColours = count; }
std::uint64_t CImageObject::DisplayColourCount() { return State().displayColours; }

void CImageObject::SetWorkRunner(WorkRunner runner) { State().runner = std::move(runner); }

// Work runs in place when there is no runner, when this object already has work with the runner (a
// call from inside that work), or below kAsidePixels: 1000 x 999 = 999000 pixels runs here, 1000 x
// 1000 goes to the runner.
void CImageObject::RunLong(long long pixels, const std::function<void()>& work) {
  const WorkRunner& runner = State().runner;
  if (!runner || busy_ || pixels < kAsidePixels) {
    work();
    return;
  }
  // busy_ spans only the runner call, which returns once the work is done.
  busy_ = true;
  runner(work);
  busy_ = false;
}

long long CImageObject::SourcePixels() const {
  // Size of the master, or of the display without one; widening before the multiply keeps large
  // pictures from overflowing int.
  return static_cast<long long>(GetWidth()) * GetHeight();
}

void CImageObject::SetNewImageDefaults(int width, int height, LlValue colour, int bits) {
  // A depth of 0 becomes 1, so NewImage's zero-means-default rule never passes a depth of 0 on.
  State().newImage = {width, height, colour, bits == 0 ? 1 : bits};
}

// ------------------------------------------------------------ construction

CImageObject::CImageObject(CImageOwner* owner)
    : owner_(owner),
      backColor_(State().defaultBackColor),
      // Displays of 256 colours or fewer draw with the shared palette.
      sharedPalette_(State().displayColours <= 256) {
  SetName(QStringLiteral("ImageInWindow"));
  // Each construction resets these process-wide defaults, so SetNewImageDefaults only holds until
  // the next object is built.
  State().newImage = NewImageDefaults{};
}

CImageObject::~CImageObject() {
  // Destroying an object whose work is still running would pull the images
  // from under it; the window holds its commands off meanwhile.
  Q_ASSERT(!busy_);
  // Only the object that began the reporting ends it; another object's reporting is left alone.
  if (State().progressObject == this) EndProgress();
  Release(display_);
  Release(master_);
}

void CImageObject::Register(LlHandle image) {
  CLibObject::Register(image, &CLibObject::ShowErrorDialog);
}

LlHandle CImageObject::Release(LlHandle& image) {
  if (image) image = LloDestroyObject(image);
  return image;
}

// Drops both images and resets zoom, fit mode and the placeholder flag, but keeps orientation_,
// changed_ and backColor_; StartNewPicture also resets the first two.
void CImageObject::Clear() {
  if (busy_) return;
  Release(display_);
  Release(master_);
  zoomX_ = zoomY_ = 1.0;
  fitMode_ = 0;
  placeholder_ = false;
}

// ------------------------------------------------------------ measurements

int CImageObject::GetBits() const {
  // Measurements prefer the full-resolution master and fall back to the display when there is
  // none.
  return ImageProperty(master_ ? master_ : display_, lli::kPropImageBitsPerPixel);
}
long CImageObject::GetColorCount() const {
  const int bits = GetBits();
  // The range check keeps the shift within a long: 8 bits gives 256, 24 gives 16777216, and a
  // negative depth or one of 31 or more gives 0.
  return bits >= 0 && bits < 31 ? 1L << bits : 0;
}
int CImageObject::GetDensity() const {
  return ImageProperty(master_ ? master_ : display_, lli::kPropImageDensity);
}
int CImageObject::GetWidth() const { return ImageProperty(master_ ? master_ : display_, lli::kPropImageWidth); }
int CImageObject::GetHeight() const { return ImageProperty(master_ ? master_ : display_, lli::kPropImageHeight); }
int CImageObject::GetDisplayWidth() const { return ImageProperty(display_, lli::kPropImageWidth); }
int CImageObject::GetDisplayHeight() const { return ImageProperty(display_, lli::kPropImageHeight); }
int CImageObject::GetMasterWidth() const { return ImageProperty(master_, lli::kPropImageWidth); }
int CImageObject::GetMasterHeight() const { return ImageProperty(master_, lli::kPropImageHeight); }

LlValue CImageObject::SetBackColor(LlValue colour) {
  if (busy_) return backColor_;
  // With a display the colour is read back from the library, so backColor_ holds what the image
  // actually took.
  if (display_) {
    LloSetProperty(display_, lli::kPropImageBackColor, colour);
    backColor_ = LloGetProperty(display_, lli::kPropImageBackColor);
  } else {
    backColor_ = colour;  // kept for the next picture
  }
  return backColor_;
}

void CImageObject::SetViewSize(int width, int height) {
  viewWidth_ = width;
  viewHeight_ = height;
}

// ------------------------------------------------------------ progress

void CImageObject::BeginProgress(int steps) {
  // Without an application object no callback is installed and progressObject is left as it was.
  if (!State().application) return;
  LloSetProperty(State().application, lli::kPropProgressCallback, LlFunction(&CImageObject::ProgressCallback), steps);
  State().progressObject = this;
}

void CImageObject::EndProgress() {
  // The callback is removed and any bar hidden even when BeginProgress installed nothing.
  if (State().application) LloSetProperty(State().application, lli::kPropProgressCallback, 0, 0);
  State().progressObject = nullptr;
  HideBar();
}

// Start events decide from the estimated cost whether a bar is shown, step events advance it only
// when shown, end events hide it; the return is 1 for every event.
LlValue CImageObject::ProgressCallback(LlValue event, LlValue, LlHandle image, LlValue group,
                                       LlValue operation, LlValue p1, LlValue) {
  Shared& s = State();
  switch (event) {
    case lli::kProgressStart: {
      // A start first hides any bar left by an earlier operation, so at most one bar is up at a
      // time.
      HideBar();
      // A file being read has no image yet: its header tells the size.
      const bool loading = !image && group == lli::kGroupCreate && operation == lli::kSourceFile;
      const int bits = loading ? s.loading.bits : ImageProperty(image, lli::kPropImageBitsPerPixel);
      const int width = loading ? s.loading.width : ImageProperty(image, lli::kPropImageWidth);
      const int height = loading ? s.loading.height : ImageProperty(image, lli::kPropImageHeight);
      // Zoom of the object that began the reporting, or 1:1 when none has.
      const CImageObject* current = s.progressObject;
      const double weight = ProgressWeight(static_cast<int>(group), static_cast<int>(operation), p1, bits,
                                           current ? current->zoomX_ : 1.0, current ? current->zoomY_ : 1.0);
      const double cost = ProgressCost(weight, width, height, bits);
      // A cheap operation shows no bar, and its step events then do nothing because barShown stays
      // false.
      if (cost >= kProgressBarThreshold && s.progressBar) {
        s.progressBar->ShowProgressBar(kProgressSteps);
        s.barShown = true;
      }
      break;
    }
    case lli::kProgressStep:
      if (s.barShown && s.progressBar) s.progressBar->StepProgressBar();
      break;
    case lli::kProgressEnd:
      HideBar();
      break;
    default: break;
  }
  return 1;
}

// ------------------------------------------------------------ edits

template <typename Process>
bool CImageObject::Edit(NoMaster noMaster, Process process) {
  // Busy or empty: false, before any progress state is touched.
  if (busy_ || (!display_ && !master_)) return false;
  BeginProgress(kProgressSteps);
  // kMakeMaster makes a display-only picture the master first, so the edit and the rebuilt display
  // both come from it; kUseDisplay edits the display alone.
  if (!master_ && noMaster == NoMaster::kMakeMaster) std::swap(master_, display_);
  LlHandle result = 0;
  // SourcePixels is taken after the swap, so it measures the image being edited.
  RunLong(SourcePixels(), [&] {
    // The edited image takes the place of its source; without a result the
    // source stays.
    const auto replace = [&](LlHandle& image) {
      result = process(image);
      if (!result) return;
      Register(result);
      Release(image);
      image = result;
    };
    if (master_) {
      // The display is freed before the process, so only the master and its result are held during
      // the edit.
      Release(display_);
      replace(master_);
      // Either way the display follows the master.
      RebuildDisplay();
    } else {
      replace(display_);
    }
  });
  EndProgress();
  // changed_ is set only when a result came back; Flip and Rotate use the return value to decide
  // whether to record the turn.
  if (result) changed_ = true;
  return result != 0;
}

// The caller must release the old display first, because the handle is overwritten here without a
// release.
void CImageObject::RebuildDisplay() {
  if (!master_) return;
  const QSize master(GetMasterWidth(), GetMasterHeight());
  // ZoomedSize maps the master size and the zoom factors to the display size.
  const QSize size = ZoomedSize(master.width(), master.height(), zoomX_, zoomY_);
  // At 1:1 the display is a plain copy; resampling to the same size would
  // only cost time (and re-dither a one-bit picture).
  display_ = size == master ? LliProcess(master_, 0, 0, -1, -1, lli::kProcessCopy)
                            : LliProcess(master_, 0, 0, -1, -1, lli::kProcessResize, size.width(), size.height());
  Register(display_);
}

void CImageObject::Zoom(double fx, double fy) {
  if (busy_ || !display_) return;
  const double oldX = zoomX_, oldY = zoomY_;
  // The new zoom comes from ApplyZoomFactor on the current one and the given factor.
  zoomX_ = ApplyZoomFactor(zoomX_, fx);
  zoomY_ = ApplyZoomFactor(zoomY_, fy);
  BeginProgress(kProgressSteps);
  // A display-only picture becomes the master, so zooming resamples the unzoomed image, not an
  // earlier zoomed display.
  if (!master_) std::swap(master_, display_);
  // The estimate is the larger of the source and zoomed sizes: a 1000 x 800 picture at 2 x 2
  // counts 3200000 pixels, at 0.5 x 0.5 still 800000.
  const long long pixels = std::max(SourcePixels(), static_cast<long long>(SourcePixels() * zoomX_ * zoomY_));
  RunLong(pixels, [&] {
    Release(display_);
    RebuildDisplay();
  });
  if (!display_ && (zoomX_ != oldX || zoomY_ != oldY)) {
    // The library cannot make the picture that large (it has said why):
    // stay at the zoom that worked instead of showing nothing from now on.
    zoomX_ = oldX;
    zoomY_ = oldY;
    // The display is null here, so nothing needs releasing before the rebuild.
    RunLong(pixels, [&] { RebuildDisplay(); });
  }
  EndProgress();
}

void CImageObject::Fit(int mode, int width, int height) {
  if (busy_) return;
  double w = GetWidth(), h = GetHeight();
  // For kFitBest a nonzero width and height replace the picture's size as the size to fit;
  // ComputeFit then gives the mode to store and any zoom.
  if (mode == kFitBest && width != 0 && height != 0) {
    w = width;
    h = height;
  }
  const FitStep step = ComputeFit(mode, fitMode_, w, h, viewWidth_, viewHeight_, zoomX_, zoomY_);
  // An empty picture changes neither the fit mode nor the zoom.
  if (w == 0 || h == 0) return;
  fitMode_ = step.storedMode;
  if (step.zoom) Zoom(step.fx, step.fy);
}

// Returns to no fit and to the zoom of Zoom(-1, -1), then applies FitReleaseSteps for the
// accumulated orientation; each step is an ordinary Flip or Rotate, which updates orientation_ in
// turn.
void CImageObject::FitRelease() {
  if (busy_) return;
  Fit(kFitNone);
  Zoom(-1, -1);
  for (const UndoStep& step : FitReleaseSteps(orientation_)) {
    switch (step.kind) {
      case UndoStep::kFlipHorizontal: Flip(true); break;
      case UndoStep::kFlipVertical: Flip(false); break;
      case UndoStep::kRotate: Rotate(step.degrees, false, 0); break;
    }
  }
}

void CImageObject::Flip(bool horizontal) {
  const int direction = horizontal ? lli::kFlipHorizontal : lli::kFlipVertical;
  // orientation_ changes only when the library produced the flipped image.
  if (Edit(NoMaster::kMakeMaster,
           [&](LlHandle source) { return LliProcess(source, 0, 0, -1, -1, lli::kProcessFlip, direction); }))
    orientation_.Flip(horizontal);
}

void CImageObject::Rotate(int degrees, bool clipCorners, LlValue colour) {
  if (Edit(NoMaster::kMakeMaster, [&](LlHandle source) {
        // The colour is set on the source image before the rotation; that source is released once
        // the rotated image replaces it.
        LloSetProperty(source, lli::kPropImageBackColor, colour);
        return LliProcess(source, 0, 0, -1, -1, lli::kProcessRotate, degrees, clipCorners ? 1 : 0);
      }))
    orientation_.Rotate(degrees);
}

int CImageObject::ConvertColors(int colors, bool dither, bool gray) {
  Edit(NoMaster::kUseDisplay, [&](LlHandle source) {
    return LliProcess(source, 0, 0, -1, -1, lli::kProcessReduceColors, dither ? lli::kDither : lli::kNoDither,
                      gray ? lli::kGrayScale : lli::kNoGrayScale, colors);
  });
  // 1 comes back whether or not the reduction produced an image.
  return 1;
}

void CImageObject::Crop(int left, int top, int right, int bottom) {
  // A selection dragged up or left of its anchor means the same area.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  QRect r;
  r.setCoords(left, top, right, bottom);
  // With a master the window rectangle is mapped through the zoom into master coordinates; without
  // one it is used as given on the display.
  if (master_) r = WindowToMaster(left, top, right, bottom, zoomX_, zoomY_);
  Edit(NoMaster::kUseDisplay, [&](LlHandle source) {
    return LliProcess(source, r.left(), r.top(), r.right(), r.bottom(), lli::kProcessCopy);
  });
}

// Unlike Edit, the source is kept until the result exists; Clear then drops both images and resets
// zoom and fit mode, so the display is rebuilt at 1:1.
void CImageObject::ApplyEffect(int code, int level, bool red, bool green, bool blue) {
  const LlHandle source = master_ ? master_ : display_;
  if (busy_ || !source) return;
  // Each chosen channel adds its bit: red and blue only gives kChannelRed | kChannelBlue.
  const int mask = (red ? lli::kChannelRed : 0) | (green ? lli::kChannelGreen : 0) | (blue ? lli::kChannelBlue : 0);
  BeginProgress(kProgressSteps);
  LlHandle result = 0;
  RunLong(SourcePixels(), [&] { result = LliProcess(source, 0, 0, -1, -1, lli::kProcessEffect, code, mask, level); });
  if (result) {
    Clear();
    changed_ = true;
    master_ = result;
    Register(master_);
    // busy_ is false again here, so the rebuild may go to the runner on its own.
    RunLong(SourcePixels(), [&] { RebuildDisplay(); });
  }
  EndProgress();
}

void CImageObject::CopyToClipboard(int left, int top, int right, int bottom) {
  const LlHandle source = master_ ? master_ : display_;
  if (busy_ || !source) return;
  // Corners of -1 ask for the whole image, which stays the request when the selection is a single
  // point.
  QRect r(QPoint(-1, -1), QPoint(-1, -1));
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left != right || top != bottom) {
    r.setCoords(left, top, right, bottom);
    if (master_) r = WindowToMaster(left, top, right, bottom, zoomX_, zoomY_);
  }
  LlHandle copy = LliProcess(source, r.left(), r.top(), r.right(), r.bottom(), lli::kProcessCopy);
  if (!copy) return;
  Register(copy);
  LloClipboard(State().application, copy, lli::kClipboardCopy, lli::kClipboardCopyKind,
               owner_ ? owner_->WindowValue() : 0, 0);
  // The copy made here is released right after the clipboard call.
  Release(copy);
}

// ------------------------------------------------------------ new images

// A new picture starts unturned: the turns and flips of the previous one
// must not be undone on it by FitRelease.
void CImageObject::StartNewPicture() {
  Clear();
  changed_ = false;
  orientation_ = imaging::Orientation{};
}

// The 1 x 1 picture is flagged as a placeholder only when the library created it.
void CImageObject::Placeholder() {
  NewImage(100, 100, 0, kPlaceholderBits);
  placeholder_ = display_ != 0;
}

// Zero arguments take the process-wide defaults: after SetNewImageDefaults(640, 480, c, 8),
// NewImage(0, 0, c, 0) makes a 640 x 480 picture at 8 bits.
void CImageObject::NewImage(int width, int height, LlValue colour, int bits) {
  if (busy_) return;
  StartNewPicture();
  const NewImageDefaults& d = State().newImage;
  if (bits == kPlaceholderBits) width = height = 1;
  if (bits == 0) bits = d.bits;
  if (width == 0) width = d.width;
  if (height == 0) height = d.height;
  // Only a display image is made; edits that need a master make it from this one.
  display_ = LliCreateImage(State().application, lli::kSourceBlank, bits, 0, 0, width, height, colour);
  Register(display_);
}

void CImageObject::LoadFile(const QString& path, int format, QSize atLeast, bool greyIsEnough, int page) {
  // An empty or one-character path is ignored.
  if (busy_ || path.size() <= 1) return;
  const QByteArray encoded = path.toUtf8();
  // The header's size picks the runner and the bar; with neither (the
  // command-line program) nothing would use it.
  if (State().runner || State().progressBar) State().loading = LliPingFile(encoded.constData());
  // This header size decides whether the read goes to the runner.
  const long long pixels = static_cast<long long>(State().loading.width) * State().loading.height;
  BeginProgress(kProgressSteps);
  const bool reduce = atLeast.width() > 0 && atLeast.height() > 0;
  LlHandle image = 0;
  RunLong(pixels, [&] {
    // Sizes of -1 ask for the full picture; a positive page is passed on, any other as 0.
    image = LliCreateImage(State().application, lli::kSourceFile, format, 0, 0, reduce ? atLeast.width() : -1,
                           reduce ? atLeast.height() : -1, LlText(encoded.constData()),
                           greyIsEnough ? lli::kFileGreyIsEnough : 0, LlValue(page > 0 ? page : 0));
  });
  EndProgress();
  // Reset after the read so a later start event is not sized by this file's header.
  State().loading = LliFileFacts{};
  if (image) {
    // The old picture is dropped only once the new one exists; a failed load leaves a placeholder
    // in its place.
    StartNewPicture();
    display_ = image;
    Register(display_);
    // The master is a separate copy, so the handle that is drawn is never the one edited.
    master_ = LliProcess(display_, 0, 0, -1, -1, lli::kProcessCopy);
    Register(master_);
  } else {
    Placeholder();
  }
  // Reapplies the kept background colour to whichever display now exists.
  SetBackColor(backColor_);
}

void CImageObject::Attach(LlHandle image) {
  if (busy_) return;
  // Both images are copies, so the caller's handle stays the caller's; if the second copy fails,
  // the first is destroyed and a placeholder shown.
  const LlHandle display = image ? LliProcess(image, 0, 0, -1, -1, lli::kProcessCopy) : 0;
  const LlHandle master = display ? LliProcess(image, 0, 0, -1, -1, lli::kProcessCopy) : 0;
  if (display && master) {
    StartNewPicture();
    display_ = display;
    master_ = master;
    Register(display_);
    Register(master_);
  } else {
    if (display) LloDestroyObject(display);
    Placeholder();
  }
  SetBackColor(backColor_);
}

void CImageObject::AdoptDisplay(LlHandle image) {
  // display_ is overwritten without releasing the handle it held.
  display_ = image;
  Register(display_);
}

LlHandle CImageObject::Paste() {
  // Returns the new display handle, still owned by this object, or 0 when busy or the clipboard
  // gives no image; the current picture then stays.
  if (busy_) return 0;
  const LlHandle image = LloClipboard(State().application, 0, lli::kClipboardPaste, lli::kClipboardPasteKind,
                                      owner_ ? owner_->WindowValue() : 0, 0);
  if (!image) return 0;
  StartNewPicture();
  display_ = image;
  Register(display_);
  master_ = LliProcess(display_, 0, 0, -1, -1, lli::kProcessCopy);
  Register(master_);
  changed_ = true;  // a picture from the clipboard is in no file yet
  return display_;
}

void CImageObject::Scan(const QString& path) {
  // The scan runs here: the scanner's choices are dialogs of this thread.
  if (busy_) return;
  BeginProgress(kProgressSteps);
  const LlHandle image = LliCreateImage(State().application, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1);
  EndProgress();
  if (image) {
    StartNewPicture();
    display_ = image;
    Register(display_);
    // With a path the scanned display is also written to that file.
    if (!path.isEmpty()) {
      const QByteArray encoded = path.toUtf8();
      BeginProgress(kProgressSteps);
      LliOutput(display_, 0, 0, -1, -1, lli::kOutputSave, 0, 0, 0, LlText(encoded.constData()), 0);
      EndProgress();
    }
  } else if (!display_) {
    Placeholder();
  }
  SetBackColor(backColor_);
}

// ------------------------------------------------------------ files

bool CImageObject::SaveFile(const QString& path, int format, int parameter) {
  const LlHandle source = master_ ? master_ : display_;
  if (busy_ || !source || path.isEmpty()) return false;
  const QByteArray encoded = path.toUtf8();
  BeginProgress(kProgressSteps);
  int saved = 0;
  RunLong(SourcePixels(), [&] {
    saved = LliOutput(source, 0, 0, -1, -1, lli::kOutputSave, format, 0, 0, LlText(encoded.constData()), parameter);
  });
  EndProgress();
  // Only a library result of exactly 1 counts as saved.
  return saved == 1;
}

void CImageObject::SaveAsDialog() {
  SaveAsQuestions* ask = State().saveAs;
  if (busy_ || !ask) return;
  const int bits = GetBits();
  const LlValue window = owner_ ? owner_->WindowValue() : 0;
  const QString path = ask->AskSavePath(window, SaveFilters(bits));
  // Cancelling the path dialog changes nothing; changed_ is cleared only after a successful save.
  if (path.isEmpty()) return;
  SaveFormat format = SaveFormatForPath(path);
  // JPG and TIF ask one more question whose answer becomes the format parameter; other formats
  // keep the parameter SaveFormatForPath gave.
  if (format.format == lli::kFormatJpg) format.parameter = ask->AskJpegQuality(window);
  if (format.format == lli::kFormatTif) format.parameter = ask->AskTiffFormat(window, bits);
  if (SaveFile(path, format.format, format.parameter)) changed_ = false;
}

// ------------------------------------------------------------ preview

CImageObject* CImageObject::MakePreview(int boxWidth, int boxHeight) {
  // The preview object is made on first use and lives as long as this one; while busy the existing
  // preview comes back unchanged.
  if (!preview_) preview_ = std::make_unique<CImageObject>(owner_);
  if (busy_) return preview_.get();
  const LlHandle source = master_ ? master_ : display_;
  const int w = GetWidth(), h = GetHeight();
  if (source && w > 0 && h > 0 && boxWidth > 0 && boxHeight > 0) {
    // g is the aspect ratio, and the preview fills the box along the tighter side: a 2000 x 1000
    // picture in a 300 x 300 box has g = 2, and 1 < 2 gives 300 x 150.
    const double g = static_cast<double>(w) / h;
    int pw, ph;
    if (static_cast<double>(boxWidth) / boxHeight >= g) {
      pw = static_cast<int>(boxHeight * g);
      ph = boxHeight;
    } else {
      pw = boxWidth;
      ph = static_cast<int>(boxWidth / g);
    }
    LlHandle small = 0;
    RunLong(SourcePixels(), [&] {
      // Each side is at least 1 pixel, so a very thin picture still gets a valid resize.
      small = LliProcess(source, 0, 0, -1, -1, lli::kProcessResize, std::max(pw, 1), std::max(ph, 1));
    });
    if (small) {
      Register(small);
      // Attach makes its own copies, so this handle is destroyed right after.
      preview_->Attach(small);
      LloDestroyObject(small);
    }
  }
  // View size and fit are applied even when no new preview was made, so an earlier preview is
  // refitted to the box.
  preview_->SetViewSize(boxWidth, boxHeight);
  preview_->FitBest(0, 0);
  return preview_.get();
}

// ------------------------------------------------------------ drawing

void CImageObject::RunOnDevice(LlValue device, int left, int top, int right, int bottom, LlValue p2, LlValue p3) {
  // Draws the display, or the master when there is none, with the shared or own palette as
  // sharedPalette_ says.
  const LlHandle image = display_ ? display_ : master_;
  if (busy_ || !image || !device) return;
  LliOutput(image, left, top, right, bottom, lli::kOutputDraw, lli::kDrawMode, p2, p3, device,
            sharedPalette_ ? lli::kPaletteShared : lli::kPaletteOwn);
}

void CImageObject::DrawAt(LlValue device, int left, int top, int right, int bottom, int xOffset, int yOffset,
                          LlValue pass1, LlValue pass2) {
  // The offsets shift the rectangle: (0, 0, 100, 50) with offsets 10 and 20 draws at (10, 20, 110,
  // 70).
  RunOnDevice(device, left + xOffset, top + yOffset, right + xOffset, bottom + yOffset, pass1, pass2);
}

void CImageObject::DrawScrolled(int scrollX, int scrollY) {
  if (busy_ || !owner_ || !(display_ || master_)) return;
  const LlValue device = owner_->PaintDevice();
  if (!device) {
    // Outside a paint the window is asked to repaint, and the picture is drawn then.
    owner_->Repaint();
    return;
  }
  const QSize client = owner_->ClientSize();
  // The rectangle starts at the scroll position and spans the client area.
  RunOnDevice(device, scrollX, scrollY, scrollX + client.width(), scrollY + client.height(), 0, 0);
  owner_->ReleasePaintDevice(device);
}

void CImageObject::Draw() {
  if (busy_ || !owner_ || !(display_ || master_)) return;
  const LlValue device = owner_->PaintDevice();
  if (!device) {
    owner_->Repaint();
    return;
  }
  RunOnDevice(device, 0, 0, 0, 0, 0, 0);
  owner_->ReleasePaintDevice(device);
}
