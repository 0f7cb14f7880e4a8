#pragma once
// CImageWindow: the right pane of a fax window. A scrolling view over its own
// image object (created with the window, deleted with it) that paints the
// picture, lets the user drag a selection, and turns the Image menu and image
// toolbar commands into image-object operations.
//
// Seams:
// - The fax window (app/faxwindow.h) builds it with the ViewerHost of the main
//   frame, puts it into the splitter's right side and routes commands to it
//   through CommandTarget while it is the active pane.
// - The document calls LoadImage (Open), SaveImageAs (Save As) and, for New
//   with scanning on, OnCommand(cmd::kScan).
// - The form reaches the picture to send through its fax window, which
//   returns Image() of its image window.
// - A mouse press or focus in the window makes it the fax window's active
//   pane (the fax window watches FocusIn and mouse presses on its panes).
//   The window itself then becomes the active image window (Activate()).
#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>

#include <functional>
#include <memory>

#include "imaging/imageobject.h"
#include "platform/commandtarget.h"
#include "viewer/viewerhost.h"

namespace viewer {

class CImageWindow : public QAbstractScrollArea,
                     public platform::CommandTarget,
                     public CImageOwner {
  Q_OBJECT

 public:
  explicit CImageWindow(ViewerHost* host, QWidget* parent = nullptr);
  ~CImageWindow() override;

  // The picture shown: the fax window's current page, or the window's own
  // picture when it shows no page.
  CImageObject* Image() const { return image_; }
  // Shows `picture` (made with this window as its owner, kept by the
  // caller) and gives every command to it; nullptr goes back to the window's
  // own picture. The picture is fitted to the window as its fit mode says.
  // Refused (false) while the picture shown is at work.
  bool ShowPicture(CImageObject* picture);
  // While held (a fax is being made of the pictures) the window takes no
  // command and no mouse work, as while its picture is at work.
  void SetHeld(bool held);
  bool Held() const { return held_; }

  // The image object's LoadFile(path, format); the picture is then shown
  // whole (see ShowWhole) and repainted.
  void LoadImage(const QString& path, int format = 0);
  // A picture larger than the window is fitted to it, a smaller one shown at
  // its own size; it stays so as the window changes size, until the user
  // zooms or picks a fit.
  void ShowWhole();
  // The image object's save-as dialog.
  void SaveImageAs();
  // Scans a new picture unless scanning is disabled (then says so).
  void ScanImage();

  // Background colour of the window and of rotations (the Operations sheet).
  LlValue GetBackColor() const;
  LlValue SetBackColor(LlValue colour);
  // The Operations sheet on `page` (0: the page shown last).
  void ShowOperations(int page);
  // Fits the picture again to the window as its fit mode says.
  void RefitWindow();
  void UpdateScrollSizes();
  void UpdateToolbarState();
  // The file-open dialog of "Open New Image"; the picture chosen is loaded
  // and fitted.
  void OpenImage();

 signals:
  // OpenImage loaded the picture file at `path` into this window.
  void PictureFileOpened(const QString& path);
  // A scan brought a new picture into this window.
  void PictureScanned();
  // The picture shown was loaded, scanned, pasted or edited: what it looks
  // like changed (a zoom, a fit or a scroll does not count).
  void PictureChanged();

 public:
  // The window that was activated last (none once any image window is gone).
  static CImageWindow* ActiveImageWindow();
  // Activation notice: this becomes the active image window.
  void Activate();

  // The selection as the commands pass it on: the dragged rectangle plus the
  // scroll position, or 0, 0, 0, 0 when none is shown.
  QRect SelectionForImage() const;
  bool SelectionShown() const { return selectionShown_; }
  int LastOperationsPage() const { return lastOperationsPage_; }

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

  // CImageOwner
  LlValue WindowValue() const override;
  QSize ClientSize() const override;
  LlValue PaintDevice() override;
  void Repaint() override;

  // The modal Operations sheet, replaceable for tests (returns the page
  // shown at the end).
  using SheetRunner = std::function<int(CImageWindow* window, int page)>;
  static void SetSheetRunner(SheetRunner runner);
  // The pattern the next open dialog proposes ("*.JPG" at start).
  static QString LastOpenPattern();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The action each command runs.
  bool RunCommand(int id);
  void Fitted(void (CImageObject::*fit)());
  void FitBestAction();
  void ZoomBy(double factor);
  void Print();
  QRect ClipArea() const;
  // Runs `action` now, or once the image object's work is done.
  void WhenIdle(std::function<void()> action);
  void SetSelectionShown(bool shown);

  ViewerHost* host_;
  bool tracking_ = false;
  int selLeft_ = 0, selTop_ = 0, selRight_ = 0, selBottom_ = 0;
  bool selectionShown_ = false;
  int lastOperationsPage_ = 0;
  std::unique_ptr<CImageObject> ownImage_;
  CImageObject* image_;

  // The picture is drawn into this frame, then onto the screen; while long
  // library work keeps the event loop turning, the frame is shown as it was.
  QImage frame_;
  bool painting_ = false;
  bool selectionUpdate_ = false;  // the next paint only moves the outline
  bool refitting_ = false;
  bool refitPending_ = false;
  bool firstShow_ = true;
  bool showWhole_ = false;  // ShowWhole holds until the user zooms or fits
  bool held_ = false;
};

}  // namespace viewer
