#include "viewer/imagewindow.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "lli/ui/lliqt.h"
#include "platform/commandids.h"
#include "platform/helpengine.h"
#include "platform/messagebox.h"
#include "platform/ui/openfiledialog.h"
#include "viewer/operationssheet.h"
#include "viewer/printdialog.h"
#include "viewer/workingprogress.h"

namespace viewer {

namespace {

constexpr double kZoomInStep = 1.1;
constexpr double kZoomOutStep = 0.9;
// How often a resize waits for the picture's work to end.
constexpr int kIdleRetryMs = 50;

// The patterns the open dialog offers, in this order.
constexpr const char* kOpenPatterns[] = {"*.JPG", "*.BMP", "*.GIF", "*.PCX", "*.PNG", "*.TGA", "*.TIF"};

CImageWindow* g_active = nullptr;
QString g_lastPattern = QStringLiteral("*.JPG");
CImageWindow::SheetRunner g_sheetRunner;

}  // namespace

CImageWindow::CImageWindow(ViewerHost* host, QWidget* parent)
    : QAbstractScrollArea(parent), host_(host), ownImage_(std::make_unique<CImageObject>(this)), image_(ownImage_.get()) {
  setObjectName(QStringLiteral("imageWindow"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::CrossCursor);
  horizontalScrollBar()->setRange(0, 0);
  verticalScrollBar()->setRange(0, 0);
}

CImageWindow::~CImageWindow() {
  // Whichever window was active, there is none now.
  g_active = nullptr;
}

CImageWindow* CImageWindow::ActiveImageWindow() { return g_active; }
void CImageWindow::SetSheetRunner(SheetRunner runner) { g_sheetRunner = std::move(runner); }
QString CImageWindow::LastOpenPattern() { return g_lastPattern; }

// ------------------------------------------------------------ operations

bool CImageWindow::ShowPicture(CImageObject* picture) {
  if (!picture) picture = ownImage_.get();
  if (picture == image_) return true;
  if (image_->Busy() || held_) return false;
  tracking_ = false;
  SetSelectionShown(false);
  image_ = picture;
  showWhole_ = false;  // another page keeps the fit it has
  // Each picture keeps its own zoom and fit mode; it is fitted to this
  // window as it stands now.
  if (!image_->Busy()) {
    image_->SetViewSize(viewport()->width(), viewport()->height());
    image_->Refit();
  }
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  UpdateScrollSizes();
  UpdateToolbarState();
  Repaint();
  return true;
}

void CImageWindow::LoadImage(const QString& path, int format) {
  image_->LoadFile(path, format);
  // An opened picture is shown whole: fitted when it is larger than the
  // window, at its own size otherwise.
  ShowWhole();
  Repaint();
  platform::RequestCommandUpdate();
  emit PictureChanged();
}

void CImageWindow::ShowWhole() {
  showWhole_ = image_->HasImage();
  if (!showWhole_) {
    UpdateScrollSizes();
    return;
  }
  // The room without scroll bars: a picture shown whole needs none.
  const QSize room = maximumViewportSize();
  image_->SetViewSize(room.width(), room.height());
  if (image_->GetWidth() > room.width() || image_->GetHeight() > room.height()) {
    image_->FitBest(0, 0);
  } else {
    image_->Fit(imaging::kFitNone);
    if (image_->ZoomX() != 1.0 || image_->ZoomY() != 1.0) image_->Zoom(-1, -1);
  }
  UpdateScrollSizes();
  UpdateToolbarState();
}

void CImageWindow::SaveImageAs() { image_->SaveAsDialog(); }

void CImageWindow::ScanImage() {
  if (host_ && host_->ScannerDisabled()) {
    platform::MessageBox(QStringLiteral("Scanning Disabled. To enable it, go to 'Setup Mail' dialog"));
    return;
  }
  image_->Scan();
  showWhole_ = false;
  platform::RequestCommandUpdate();
  if (image_->HasImage() && !image_->IsPlaceholder()) emit PictureScanned();
  emit PictureChanged();
}

LlValue CImageWindow::GetBackColor() const { return image_->GetBackColor(); }
LlValue CImageWindow::SetBackColor(LlValue colour) { return image_->SetBackColor(colour); }

void CImageWindow::ShowOperations(int page) {
  if (page == 0) page = lastOperationsPage_;
  lastOperationsPage_ = g_sheetRunner ? g_sheetRunner(this, page) : COperationsSheet::Run(this, page);
  UpdateToolbarState();
  RefitWindow();
  emit PictureChanged();
}

void CImageWindow::RefitWindow() {
  image_->Refit();
  UpdateScrollSizes();
  Repaint();
}

void CImageWindow::UpdateScrollSizes() {
  int w = image_->GetDisplayWidth();
  int h = image_->GetDisplayHeight();
  switch (image_->FitModeValue()) {
    case imaging::kFitWidth: w = 0; break;
    case imaging::kFitHeight: h = 0; break;
    case imaging::kFitWindow:
    case imaging::kFitBest: w = h = 0; break;
    default: break;
  }
  // A zero size removes scrolling on that axis; steps as in text mode: a
  // page is the window, a line a tenth of it.
  const QSize client = viewport()->size();
  QScrollBar* hs = horizontalScrollBar();
  QScrollBar* vs = verticalScrollBar();
  hs->setRange(0, std::max(0, w - client.width()));
  hs->setPageStep(std::max(1, client.width()));
  hs->setSingleStep(std::max(1, client.width() / 10));
  vs->setRange(0, std::max(0, h - client.height()));
  vs->setPageStep(std::max(1, client.height()));
  vs->setSingleStep(std::max(1, client.height() / 10));
}

void CImageWindow::UpdateToolbarState() {
  platform::RequestCommandUpdate();
  if (!host_) return;
  host_->CheckToolbarButton(cmd::kTogglePalette, image_->GetSharedPalette());
  // Exactly the button of the current fit mode is pressed (none when fit is
  // off, or when there is no picture to fit).
  const int mode = image_->HasImage() && !image_->IsPlaceholder() ? image_->FitModeValue() : imaging::kFitNone;
  for (auto [id, fit] : {std::pair{cmd::kFitBest, imaging::kFitBest}, std::pair{cmd::kFitWidth, imaging::kFitWidth},
                         std::pair{cmd::kFitHeight, imaging::kFitHeight},
                         std::pair{cmd::kFitWindow, imaging::kFitWindow}})
    host_->CheckToolbarButton(id, mode == fit);
}

void CImageWindow::OpenImage() {
  QStringList filters;
  for (const char* p : kOpenPatterns) {
    const QString pattern = QLatin1String(p);
    filters << QStringLiteral("%1 (%2 %3)").arg(pattern, pattern.toLower(), pattern);
  }
  const QString path = platform::AskOpenFileName(this, filters, g_lastPattern);
  if (!path.isEmpty()) {
    g_lastPattern = QStringLiteral("*.") + QFileInfo(path).suffix();
    // Shown whole, as a picture opened from the File menu.
    LoadImage(path, 0);
    if (image_->HasImage() && !image_->IsPlaceholder()) emit PictureFileOpened(path);
  }
  Repaint();
}

void CImageWindow::Activate() {
  g_active = this;
  image_->Draw();
  UpdateToolbarState();
}

QRect CImageWindow::SelectionForImage() const {
  if (!selectionShown_) return QRect(QPoint(0, 0), QPoint(0, 0));
  const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
  QRect r;
  r.setCoords(selLeft_ + sx, selTop_ + sy, selRight_ + sx, selBottom_ + sy);
  return r;
}

// ------------------------------------------------------------ commands

void CImageWindow::Fitted(void (CImageObject::*fit)()) {
  showWhole_ = false;
  (image_->*fit)();
  UpdateScrollSizes();
  UpdateToolbarState();
  Repaint();
}

void CImageWindow::FitBestAction() {
  showWhole_ = false;
  image_->FitBest(0, 0);
  UpdateScrollSizes();
  UpdateToolbarState();
  Repaint();
}

void CImageWindow::ZoomBy(double factor) {
  // Zooming leaves the fit mode: the picture may now be larger than the
  // window, which then scrolls over it.
  showWhole_ = false;
  image_->Fit(imaging::kFitNone);
  image_->Zoom(factor, factor);
  UpdateScrollSizes();
  UpdateToolbarState();
  Repaint();
}

void CImageWindow::Print() {
  const QRect r = SelectionForImage();
  PrintImageDialog(image_, r.left(), r.top(), r.right(), r.bottom(), this);
  Repaint();
}

void CImageWindow::SetHeld(bool held) {
  held_ = held;
  if (held) tracking_ = false;
  platform::RequestCommandUpdate();
}

bool CImageWindow::OnCommand(int id) {
  // While the picture's work is still running nothing else may touch it.
  if (image_->Busy() || held_) {
    platform::CommandState ignored;
    return OnUpdateCommand(id, ignored);
  }
  // The commands that change what the picture looks like.
  static constexpr int kEdits[] = {cmd::kCrop,        cmd::kFlipHorizontal, cmd::kFlipVertical, cmd::kRotateRight,
                                   cmd::kRotateLeft,  cmd::kRotate180,      cmd::kPaste};
  const bool edit = std::find(std::begin(kEdits), std::end(kEdits), id) != std::end(kEdits);
  const bool handled = RunCommand(id);
  if (handled && edit) emit PictureChanged();
  return handled;
}

bool CImageWindow::RunCommand(int id) {
  switch (id) {
    case cmd::kCrop:
      if (!selectionShown_) return true;
      {
        const QRect r = SelectionForImage();
        image_->Crop(r.left(), r.top(), r.right(), r.bottom());
      }
      UpdateScrollSizes();
      Repaint();
      return true;
    case cmd::kZoomIn: ZoomBy(kZoomInStep); return true;
    case cmd::kZoomOut: ZoomBy(kZoomOutStep); return true;
    case cmd::kFitBest: FitBestAction(); return true;
    case cmd::kFitWindow: Fitted(&CImageObject::FitWindow); return true;
    case cmd::kFitHeight: Fitted(&CImageObject::FitHeight); return true;
    case cmd::kFitWidth: Fitted(&CImageObject::FitWidth); return true;
    case cmd::kFitRelease: Fitted(&CImageObject::FitRelease); return true;
    case cmd::kTogglePalette:
      image_->SetSharedPalette(!image_->GetSharedPalette());
      UpdateToolbarState();
      Repaint();
      return true;
    case cmd::kFlipHorizontal: image_->Flip(true); Repaint(); return true;
    case cmd::kFlipVertical: image_->Flip(false); Repaint(); return true;
    // Turns change the picture's shape, so the scroll range follows too.
    case cmd::kRotateRight: image_->Rotate(90, false, 0); UpdateScrollSizes(); Repaint(); return true;
    case cmd::kRotateLeft: image_->Rotate(270, false, 0); UpdateScrollSizes(); Repaint(); return true;
    case cmd::kRotate180: image_->Rotate(180, false, 0); Repaint(); return true;
    case cmd::kPrint: Print(); return true;
    case cmd::kOperations: ShowOperations(0); return true;
    case cmd::kCopy: {
      const QRect r = SelectionForImage();
      image_->CopyToClipboard(r.left(), r.top(), r.right(), r.bottom());
      return true;
    }
    case cmd::kPaste:
      image_->Paste();
      UpdateScrollSizes();
      Repaint();
      platform::RequestCommandUpdate();
      return true;
    case cmd::kScan:
      ScanImage();
      FitBestAction();
      return true;
    case cmd::kOpenImage: OpenImage(); return true;
    case cmd::kSaveImageAs: SaveImageAs(); return true;
    case cmd::kImageHelp:
    case cmd::kImageEditHelp:
      platform::ShowImageHelp(cmd::kHelpImageEditing);
      return true;
    case cmd::kGeneralHelp:
      platform::ShowProgramHelp(cmd::kHelpMainWindow);
      return true;
    default: return false;
  }
}

bool CImageWindow::OnUpdateCommand(int id, platform::CommandState& state) {
  if (image_->Busy() || held_) {
    // Every command of the window waits for the picture's work to end.
    static constexpr int kCommands[] = {
        cmd::kCrop,         cmd::kTogglePalette, cmd::kFitBest,    cmd::kFitWidth,      cmd::kFitHeight,
        cmd::kFitWindow,    cmd::kZoomIn,        cmd::kZoomOut,    cmd::kFitRelease,    cmd::kFlipHorizontal,
        cmd::kFlipVertical, cmd::kRotateRight,   cmd::kRotateLeft, cmd::kRotate180,     cmd::kPrint,
        cmd::kOperations,   cmd::kCopy,          cmd::kSaveImageAs, cmd::kPaste,        cmd::kScan,
        cmd::kOpenImage};
    if (std::find(std::begin(kCommands), std::end(kCommands), id) == std::end(kCommands)) return false;
    state.enabled = false;
    return true;
  }
  // The stand-in a failed scan or load leaves is no picture to work on.
  const bool picture = image_->HasImage() && !image_->IsPlaceholder();
  switch (id) {
    case cmd::kCrop: state.enabled = picture && selectionShown_; return true;
    case cmd::kTogglePalette:
      state.enabled = picture;
      state.checkable = true;
      state.checked = image_->GetSharedPalette();
      return true;
    case cmd::kFitBest:
    case cmd::kFitWidth:
    case cmd::kFitHeight:
    case cmd::kFitWindow: {
      static constexpr std::pair<int, int> kButtonMode[] = {{cmd::kFitBest, imaging::kFitBest},
                                                           {cmd::kFitWidth, imaging::kFitWidth},
                                                           {cmd::kFitHeight, imaging::kFitHeight},
                                                           {cmd::kFitWindow, imaging::kFitWindow}};
      state.enabled = picture;
      state.checkable = true;
      for (const auto& [button, mode] : kButtonMode)
        if (button == id) state.checked = picture && image_->FitModeValue() == mode;
      return true;
    }
    case cmd::kZoomIn:
    case cmd::kZoomOut:
    case cmd::kFitRelease:
    case cmd::kFlipHorizontal:
    case cmd::kFlipVertical:
    case cmd::kRotateRight:
    case cmd::kRotateLeft:
    case cmd::kRotate180:
    case cmd::kPrint:
    case cmd::kOperations:
    case cmd::kCopy:
    case cmd::kSaveImageAs:
      state.enabled = picture;
      return true;
    case cmd::kPaste:
    case cmd::kScan:
    case cmd::kOpenImage:
    case cmd::kImageHelp:
    case cmd::kImageEditHelp:
    case cmd::kGeneralHelp:
      state.enabled = true;
      return true;
    default: return false;
  }
}

// ------------------------------------------------------------ owner

LlValue CImageWindow::WindowValue() const { return LlPointer(static_cast<QWidget*>(viewport())); }

QSize CImageWindow::ClientSize() const { return viewport()->size(); }

LlValue CImageWindow::PaintDevice() {
  // Only while painting: the picture goes into the frame, which is then
  // put on the screen. At other times the owner asks for a repaint.
  return painting_ ? LlPointer(static_cast<QPaintDevice*>(&frame_)) : 0;
}

void CImageWindow::Repaint() {
  SetSelectionShown(false);
  viewport()->update();
}

// ------------------------------------------------------------ painting

void CImageWindow::paintEvent(QPaintEvent*) {
  const QSize client = viewport()->size();
  if (!selectionUpdate_) SetSelectionShown(false);  // a repaint drops the selection
  selectionUpdate_ = false;
  // Long library work in progress keeps its images half replaced: the
  // frame is shown as it was, and only a frame of another size is drawn
  // anew then, and only blank.
  const bool working = CWorkingProgress::Pumping() || image_->Busy();
  if (!working || frame_.size() != client) {
    if (frame_.size() != client) frame_ = QImage(client, QImage::Format_RGB32);
    QPainter fp(&frame_);
    fp.fillRect(frame_.rect(), lli::QtColour(image_->GetBackColor()));
    // The stand-in of a failed scan or load is not drawn: the pane stays
    // empty (stretched, its one pixel would fill the pane black).
    if (!working && !image_->IsPlaceholder()) {
      painting_ = true;
      image_->DrawScrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
      painting_ = false;
    }
  }
  QPainter p(viewport());
  p.drawImage(0, 0, frame_);
  if (selectionShown_) {
    // The outline inverts what lies under it.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    QRect r;
    r.setCoords(std::min(selLeft_, selRight_), std::min(selTop_, selBottom_), std::max(selLeft_, selRight_),
                std::max(selTop_, selBottom_));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

void CImageWindow::WhenIdle(std::function<void()> action) {
  if (!image_->Busy()) {
    action();
    return;
  }
  QTimer::singleShot(kIdleRetryMs, this, [this, action = std::move(action)]() mutable { WhenIdle(std::move(action)); });
}

void CImageWindow::resizeEvent(QResizeEvent* event) {
  if (event) QAbstractScrollArea::resizeEvent(event);
  // Scroll bars that come and go change the client size again; one refit
  // per outside resize is enough.
  if (refitting_) return;
  if (image_->Busy()) {
    // Fitted again to the size it has once the picture's work is done.
    if (!refitPending_) {
      refitPending_ = true;
      WhenIdle([this] {
        refitPending_ = false;
        resizeEvent(nullptr);
      });
    }
    return;
  }
  refitting_ = true;
  if (showWhole_) {
    // Until the user zooms or fits, an opened picture stays whole at every
    // window size, and never larger than its own size.
    ShowWhole();
    Repaint();
  } else {
    image_->SetViewSize(viewport()->width(), viewport()->height());
    RefitWindow();
  }
  image_->SetViewSize(viewport()->width(), viewport()->height());
  refitting_ = false;
}

void CImageWindow::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  if (!firstShow_) return;
  firstShow_ = false;
  UpdateScrollSizes();
  UpdateToolbarState();
  Repaint();
}

void CImageWindow::scrollContentsBy(int, int) { Repaint(); }

void CImageWindow::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  Activate();
}

// ------------------------------------------------------------ selection

QRect CImageWindow::ClipArea() const {
  const QSize client = viewport()->size();
  return QRect(0, 0, std::min(image_->GetDisplayWidth(), client.width()),
               std::min(image_->GetDisplayHeight(), client.height()));
}

void CImageWindow::SetSelectionShown(bool shown) {
  if (selectionShown_ == shown) return;
  selectionShown_ = shown;
  platform::RequestCommandUpdate();
}

void CImageWindow::mousePressEvent(QMouseEvent* event) {
  if (image_->Busy() || held_) return;  // held off like every command
  if (g_active != this) Activate();
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    ShowOperations(0);
  } else if (event->button() == Qt::LeftButton) {
    const QRect clip = ClipArea();
    if (!clip.isEmpty() && pos.x() <= clip.width() && pos.y() <= clip.height()) {
      if (selectionShown_) {
        SetSelectionShown(false);
        selectionUpdate_ = true;
        viewport()->update();
      }
      selLeft_ = selRight_ = pos.x();
      selTop_ = selBottom_ = pos.y();
      tracking_ = true;
    }
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void CImageWindow::mouseMoveEvent(QMouseEvent* event) {
  const int x = std::max(0, event->position().toPoint().x());
  const int y = std::max(0, event->position().toPoint().y());
  if (tracking_ && (x != selRight_ || y != selBottom_)) {
    const QRect clip = ClipArea();
    selRight_ = std::min(x, clip.width());
    selBottom_ = std::min(y, clip.height());
    SetSelectionShown(true);
    selectionUpdate_ = true;
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CImageWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) tracking_ = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void CImageWindow::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const int notches = event->angleDelta().y() / QWheelEvent::DefaultDeltasPerStep;
    for (int i = 0; i < std::abs(notches); ++i) OnCommand(notches > 0 ? cmd::kZoomIn : cmd::kZoomOut);
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void CImageWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1)
    platform::ShowImageHelp(cmd::kHelpImageWindowF1);
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace viewer
