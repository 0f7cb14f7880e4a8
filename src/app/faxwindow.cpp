#include "app/faxwindow.h"

#include <QCloseEvent>
#include <QSplitter>

#include "app/telvoraapp.h"
#include "app/telvoradoc.h"
#include "fax/sendfaxview.h"
#include "platform/commandids.h"
#include "platform/messagebox.h"
#include "viewer/imagewindow.h"

namespace app {

CSplitter::CSplitter(fax::FormHost* formHost, viewer::ViewerHost* viewerHost, QWidget* parent)
    : QMdiSubWindow(parent), document_(std::make_unique<CTelvoraDoc>(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("faxWindow"));
  if (CTelvoraApp* app = CTelvoraApp::Instance()) app->SetCurrentFaxWindow(this);
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("id59648"));
  splitter_->setChildrenCollapsible(false);
  form_ = new fax::CSendFaxView(formHost, this);
  form_->setObjectName(QStringLiteral("formPane"));
  imageWindow_ = new viewer::CImageWindow(viewerHost);
  imageWindow_->setObjectName(QStringLiteral("imagePane"));
  form_->resize(250, 100);
  imageWindow_->resize(300, 100);
  splitter_->addWidget(form_);
  splitter_->addWidget(imageWindow_);
  splitter_->setSizes({250, 300});
  // The picture takes the room the form does not need.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  setWidget(splitter_);
  resize(560, 420);
  activePane_ = form_;
  setWindowTitle(QStringLiteral("TelVora!"));
  // A picture opened into this window (Open New Image) is now its document:
  // the title names it, and opening that file again comes back here.
  connect(imageWindow_, &viewer::CImageWindow::PictureFileOpened, this,
          [this](const QString& path) { document_->OnOpenDocument(path, false); });
  connect(imageWindow_, &viewer::CImageWindow::PictureScanned, this, [this] { document_->OnScanned(); });
}

bool CSplitter::HoldsChanges() const {
  return imageWindow_->Image()->Changed() || form_->HoldsUnsentText();
}

bool CSplitter::AskToClose() {
  if (!HoldsChanges()) return true;
  // A changed picture can be saved first; unsent text can only be kept by
  // leaving the window open.
  const bool picture = imageWindow_->Image()->Changed();
  const int answer = platform::MessageBox(
      QStringLiteral("Discard the changes to %1?").arg(document_->Title()), platform::ApplicationTitle(),
      (picture ? platform::MB_SAVEASDISCARDCANCEL : platform::MB_DISCARDCANCEL) | platform::MB_ICONQUESTION);
  if (answer == platform::IDNO) return true;
  if (answer != platform::IDYES || !picture) return false;
  imageWindow_->SaveImageAs();
  // Closed only once the picture is in a file; a cancelled or failed save
  // keeps the window.
  return !imageWindow_->Image()->Changed();
}

void CSplitter::closeEvent(QCloseEvent* event) {
  if (!AskToClose()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

CSplitter::~CSplitter() = default;

platform::CommandTarget* CSplitter::ActivePane() const {
  if (activePane_ == imageWindow_) return imageWindow_;
  return form_;
}

platform::CommandTarget* CSplitter::OtherPane() const {
  if (activePane_ == imageWindow_) return form_;
  return imageWindow_;
}

QWidget* CSplitter::ActivePaneWidget() const { return activePane_; }

void CSplitter::SetActivePane(QWidget* pane) {
  if (pane != form_ && pane != imageWindow_) return;
  if (activePane_ == pane) return;
  activePane_ = pane;
  platform::RequestCommandUpdate();
}

void CSplitter::NoteFocus(QWidget* widget) {
  for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
    if (w == form_ || w == imageWindow_) {
      SetActivePane(w);
      return;
    }
  }
}

CImageObject* CSplitter::Picture() { return imageWindow_->Image(); }

void CSplitter::ScanImage() {
  // As the image window's own Scan: the new picture is fitted and shown at
  // once (a bare scan left the window painted as before).
  imageWindow_->OnCommand(cmd::kScan);
}

void CSplitter::FocusPane(QWidget* pane) {
  SetActivePane(pane);
  // The pane itself, or the first control inside it that takes the focus.
  if (pane->focusPolicy() != Qt::NoFocus) {
    pane->setFocus(Qt::OtherFocusReason);
    return;
  }
  for (QWidget* w = pane->nextInFocusChain(); w && w != pane; w = w->nextInFocusChain()) {
    if (pane->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(pane) && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  pane->setFocus(Qt::OtherFocusReason);
}

bool CSplitter::OnUpdateCommand(int id, platform::CommandState&) {
  return id == cmd::kNextPane || id == cmd::kPrevPane;
}

bool CSplitter::OnCommand(int id) {
  if (id != cmd::kNextPane && id != cmd::kPrevPane) return false;
  // Two panes: next and previous both go to the other one.
  FocusPane(activePane_ == form_ ? static_cast<QWidget*>(imageWindow_) : static_cast<QWidget*>(form_));
  return true;
}

}  // namespace app
