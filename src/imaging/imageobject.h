#pragma once
// CImageObject: one picture held by the imaging library as a master image
// (full resolution; every edit goes to it) and a display image (the master at
// the current zoom; what is drawn and scrolled). It also keeps the view state
// that belongs to the picture: zoom, fit mode, accumulated rotation and flip,
// background colour and palette mode. Pixel work is the library's; this
// class decides which image an operation runs on and which handles are
// released.
//
// No widgets here: the window that shows the picture is reached through
// CImageOwner, the status-bar progress bar through ProgressBarHost and the
// save-as questions through SaveAsQuestions; the desktop program installs
// widget implementations of them (imaging/ui/imageobjectgui.h).
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/imageobjectcalc.h"
#include "imaging/libobject.h"
#include "lli/lli.h"

// The window that owns an image object.
class CImageOwner {
 public:
  virtual ~CImageOwner() = default;
  // The window as the library takes it for clipboard ownership (a QWidget*).
  virtual LlValue WindowValue() const = 0;
  virtual QSize ClientSize() const = 0;
  // A paint device of the window (a QPaintDevice*) while it is being painted,
  // else 0; a picture is then shown by asking for a repaint.
  virtual LlValue PaintDevice() = 0;
  virtual void ReleasePaintDevice(LlValue /*device*/) {}
  // Have the whole client area painted again.
  virtual void Repaint() = 0;
};

// The progress bar in the main window's status bar.
class ProgressBarHost {
 public:
  virtual ~ProgressBarHost() = default;
  // Creates the bar with the range 0..steps and shows it at once.
  virtual void ShowProgressBar(int steps) = 0;
  virtual void StepProgressBar() = 0;
  // Destroys the bar; nothing when none is shown.
  virtual void HideProgressBar() = 0;
};

// The questions of "Save As": where, and for JPG and TIF how.
class SaveAsQuestions {
 public:
  virtual ~SaveAsQuestions() = default;
  // A file-save dialog with these filters, overwrite prompt, no default
  // extension or name. Returns the full path, or "" when cancelled.
  virtual QString AskSavePath(LlValue ownerWindow, const std::vector<imaging::SaveFilter>& filters) = 0;
  virtual int AskJpegQuality(LlValue ownerWindow) = 0;
  virtual int AskTiffFormat(LlValue ownerWindow, int bitsPerPixel) = 0;
};

class CImageObject : public CLibObject {
 public:
  explicit CImageObject(CImageOwner* owner = nullptr);
  ~CImageObject() override;
  CImageObject(const CImageObject&) = delete;
  CImageObject& operator=(const CImageObject&) = delete;

  // Process-wide services. The application object every image is created
  // with; the progress bar and save-as dialogs (none: no bar, no dialog).
  static void SetApplication(LlHandle application);
  static LlHandle Application();
  static void SetProgressBarHost(ProgressBarHost* host);
  static void SetSaveAsQuestions(SaveAsQuestions* questions);
  // The default background of new objects (the desktop's window colour).
  static void SetDefaultBackColor(LlValue colour);
  // Colours the display shows (256 until the program tells): objects made
  // afterwards draw with the shared palette on displays of 256 or fewer.
  static void SetDisplayColourCount(std::uint64_t count);
  static std::uint64_t DisplayColourCount();
  // Where the library work on large pictures runs: the runner gets the work
  // and returns once it is done (LliRunAside keeps the event loop turning
  // meanwhile). None: in place, as all smaller work.
  using WorkRunner = std::function<void(const std::function<void()>& work)>;
  static void SetWorkRunner(WorkRunner runner);
  // Pictures of at least this many pixels go to the runner.
  static constexpr long long kAsidePixels = 1'000'000;
  // True while work of this object is with the runner: its images are then
  // being replaced, so it draws nothing and takes no other operation (each
  // returns at once, doing nothing) until the work is done.
  bool Busy() const { return busy_; }
  // The picture was edited (turned, flipped, cropped, its colours or effects
  // applied) or pasted since it was loaded, scanned or saved with Save As.
  bool Changed() const { return changed_; }

  void Clear();
  int ConvertColors(int colors, bool dither, bool gray);
  void CopyToClipboard(int left, int top, int right, int bottom);
  void Crop(int left, int top, int right, int bottom);
  LlValue GetBackColor() const { return backColor_; }
  LlValue SetBackColor(LlValue colour);
  int GetBits() const;
  long GetColorCount() const;
  int GetDensity() const;
  int GetHeight() const;
  int GetWidth() const;
  int GetDisplayHeight() const;
  int GetDisplayWidth() const;
  int GetMasterHeight() const;
  int GetMasterWidth() const;
  CImageObject* MakePreview(int boxWidth, int boxHeight);
  CImageObject* Preview() const { return preview_.get(); }
  static void SetNewImageDefaults(int width, int height, LlValue colour, int bits);
  void DrawAt(LlValue device, int left, int top, int right, int bottom, int xOffset, int yOffset,
              LlValue pass1 = 0, LlValue pass2 = 0);
  void DrawScrolled(int scrollX, int scrollY);
  void Fit(int mode, int width = 0, int height = 0);
  void FitBest(int width, int height) { Fit(imaging::kFitBest, width, height); }
  void FitWindow() { Fit(imaging::kFitWindow); }
  void FitRelease();
  void Refit() { Fit(imaging::kFitStored); }
  void FitHeight() { Fit(imaging::kFitHeight); }
  void FitWidth() { Fit(imaging::kFitWidth); }
  void ApplyEffect(int code, int level, bool red, bool green, bool blue);
  void SetViewSize(int width, int height);
  void Flip(bool horizontal);
  void EndProgress();
  void BeginProgress(int steps);
  bool HasImage() const { return display_ != 0; }
  // The one-pixel stand-in a failed load or scan leaves: it is shown, but it
  // is no picture of the user's and never becomes a fax page.
  bool IsPlaceholder() const { return placeholder_ && display_ != 0; }
  // `atLeast`, when given, says the picture is wanted no larger than that:
  // the decoder may then reduce it while reading (a JPEG to 1/2, 1/4 or 1/8)
  // as long as it still covers that size. `greyIsEnough` says it is wanted
  // only in grey (for a fax page): a JPEG or PNG is then read straight into
  // grey, and a JPEG reduced by any eighth that still covers `atLeast`.
  // `page` picks a later picture of a file of several (a TIFF's directory).
  void LoadFile(const QString& path, int format = 0, QSize atLeast = QSize(), bool greyIsEnough = false,
                int page = 0);
  void Attach(LlHandle image);
  void NewImage(int width, int height, LlValue colour, int bits);
  void NewImage4(int width, int height, LlValue colour) { NewImage(width, height, colour, 4); }
  void NewImage24(int width, int height, LlValue colour) { NewImage(width, height, colour, 24); }
  void NewImage8(int width, int height, LlValue colour) { NewImage(width, height, colour, 8); }
  void NewImage1(int width, int height, LlValue colour) { NewImage(width, height, colour, 1); }
  bool GetSharedPalette() const { return sharedPalette_; }
  void SetSharedPalette(bool shared) { sharedPalette_ = shared; }
  void ToggleSharedPalette() { sharedPalette_ = !sharedPalette_; }
  LlHandle Paste();
  void Draw();
  void Rotate(int degrees, bool clipCorners, LlValue colour);
  void SaveAsDialog();
  // Writes the picture (the master if there is one) to path; false when
  // the library could not (it has reported why).
  bool SaveFile(const QString& path, int format, int parameter);
  void Scan(const QString& path = QString());
  void Zoom(double fx, double fy);

  // State for the window, the Operations sheet and the fax attachment.
  int FitModeValue() const { return fitMode_; }
  double ZoomX() const { return zoomX_; }
  double ZoomY() const { return zoomY_; }
  imaging::Orientation Orientation() const { return orientation_; }
  QSize ViewSize() const { return {viewWidth_, viewHeight_}; }
  CImageOwner* Owner() const { return owner_; }

  // Direct access to the two images, for the fax attachment, which saves the
  // scaled display image and restores the picture afterwards. The object
  // keeps owning what it holds.
  LlHandle DisplayHandle() const { return display_; }
  LlHandle MasterHandle() const { return master_; }
  // Replaces the handle without releasing the old one (the caller holds it).
  void SetMasterHandle(LlHandle master) { master_ = master; }
  // Takes `image` as the display image: registered, owned from now on.
  void AdoptDisplay(LlHandle image);

  // The progress callback installed at construction.
  static LlValue ProgressCallback(LlValue event, LlValue unused1, LlHandle image, LlValue group,
                                  LlValue operation, LlValue p1, LlValue unused2);

 private:
  enum class NoMaster { kMakeMaster, kUseDisplay };
  // The shared steps of every edit; `process` makes the new image from the
  // source (or returns 0).
  template <typename Process>
  bool Edit(NoMaster noMaster, Process process);
  void RebuildDisplay();
  void Register(LlHandle image);
  LlHandle Release(LlHandle& image);
  void Placeholder();
  void StartNewPicture();
  void RunOnDevice(LlValue device, int left, int top, int right, int bottom, LlValue p2, LlValue p3);
  // Runs `work` through the work runner when `pixels` is large, else here.
  void RunLong(long long pixels, const std::function<void()>& work);
  long long SourcePixels() const;

  int viewWidth_ = 0;
  int viewHeight_ = 0;
  imaging::Orientation orientation_;
  LlHandle display_ = 0;
  LlHandle master_ = 0;
  int fitMode_ = 0;
  double zoomX_ = 1.0;
  double zoomY_ = 1.0;
  CImageOwner* owner_;
  std::unique_ptr<CImageObject> preview_;
  LlValue backColor_;
  bool sharedPalette_;
  bool busy_ = false;
  bool placeholder_ = false;
  bool changed_ = false;
};
