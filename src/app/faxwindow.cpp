#include "app/faxwindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QSplitter>

#include <algorithm>

#include "app/telvoraapp.h"
#include "app/telvoradoc.h"
#include "fax/ui/sendfaxview.h"
#include "imaging/imageobject.h"
#include "imaging/libobject.h"
#include "imaging/pagefile.h"
#include "platform/commandids.h"
#include "platform/messagebox.h"
#include "platform/ui/openfiledialog.h"
#include "viewer/imagewindow.h"
#include "viewer/pagestrip.h"

namespace app {

namespace {

// What Add Pages from File offers: the pictures the program reads, then
// every file.
const QStringList kPageFileFilters = {
    QStringLiteral("Pictures and PDF documents (*.bmp *.gif *.jpg *.jpeg *.pcx *.png *.tga *.tif *.tiff *.pdf "
                   "*.BMP *.GIF *.JPG *.JPEG *.PCX *.PNG *.TGA *.TIF *.TIFF *.PDF)"),
    QStringLiteral("All Files (*)")};

constexpr int kStripWidth = 130;

void Say(const QString& text) {
  platform::MessageBox(text, platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Why a file brings no pages. A damaged or unreadable file is shown as every
// broken picture is, in the Image Error Handler; the other reasons (a
// password not given, too many pages, a page no paper has) are a message.
void ShowPageFileFailure(const imaging::PageFileStatus& status, const QString& action) {
  if (status.error == imaging::PageFileError::kDamaged || status.error == imaging::PageFileError::kCannotOpen) {
    imaging::ErrorDetails details;
    details.wrapperName = QStringLiteral("CImageObject");
    details.application = platform::ApplicationTitle();
    details.action = action;
    details.message = status.message;
    imaging::CurrentErrorDialogService().Show(details);
  } else {
    Say(status.message);
  }
}

std::optional<QString> AskPdfPassword(QWidget* parent, const QString& path, bool wrongBefore) {
  const QString name = QFileInfo(path).fileName();
  const QString question = wrongBefore
                               ? QStringLiteral("That password does not open \"%1\". Password:").arg(name)
                               : QStringLiteral("\"%1\" is protected by a password. Password:").arg(name);
  bool ok = false;
  const QString password =
      QInputDialog::getText(parent, QStringLiteral("Password"), question, QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return password;
}

}  // namespace

CSplitter::CSplitter(fax::FormHost* formHost, viewer::ViewerHost* viewerHost, QWidget* parent)
    : QMdiSubWindow(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("faxWindow"));
  // Files dropped here become pages (the main frame takes the drop).
  setAcceptDrops(true);
  if (CTelvoraApp* app = CTelvoraApp::Instance()) app->SetCurrentFaxWindow(this);
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("id59648"));
  splitter_->setChildrenCollapsible(false);
  form_ = new fax::CSendFaxView(formHost, this);
  form_->setObjectName(QStringLiteral("formPane"));
  imageWindow_ = new viewer::CImageWindow(viewerHost);
  imageWindow_->setObjectName(QStringLiteral("imagePane"));
  strip_ = new viewer::CPageStrip;
  form_->resize(250, 100);
  imageWindow_->resize(300, 100);
  strip_->resize(kStripWidth, 100);
  splitter_->addWidget(form_);
  splitter_->addWidget(imageWindow_);
  splitter_->addWidget(strip_);
  splitter_->setSizes({250, 300, kStripWidth});
  // The picture takes the room the form and the strip do not need.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 0);
  setWidget(splitter_);
  resize(700, 420);
  activePane_ = form_;
  setWindowTitle(QStringLiteral("TelVora!"));
  // The pages are drawn in the image window.
  document_ = std::make_unique<CTelvoraDoc>(this, imageWindow_);
  imageWindow_->ShowPicture(document_->CurrentPage());
  // A picture opened into this window (Open New Image) takes the place of
  // the current page. A fax of that one page is now the file's document: the
  // title names it, and opening that file again comes back here.
  connect(imageWindow_, &viewer::CImageWindow::PictureFileOpened, this, [this](const QString& path) {
    if (document_->PageCount() == 1) document_->OnOpenDocument(path, false);
  });
  connect(imageWindow_, &viewer::CImageWindow::PictureChanged, this, [this] { OnPictureChanged(); });
  // A scan is a document of its own while it is the window's one page.
  connect(imageWindow_, &viewer::CImageWindow::PictureScanned, this, [this] {
    if (document_->PageCount() == 1) document_->OnScanned();
  });
  connect(strip_, &viewer::CPageStrip::PageChosen, this, [this](int index) {
    if (!SetCurrentPage(index)) ShowPages();  // the strip goes back to the page shown
  });
  connect(strip_, &viewer::CPageStrip::MoveRequested, this, [this](int from, int to) { MovePage(from, to); });
  connect(strip_, &viewer::CPageStrip::RemoveRequested, this, [this] { OnCommand(cmd::kRemovePage); });
  ShowPages();
}

bool CSplitter::HoldsChanges() const {
  for (const CImageObject* page : document_->Pages())
    if (page->Changed()) return true;
  return form_->HoldsUnsentText();
}

bool CSplitter::AskToClose() {
  if (!HoldsChanges()) return true;
  // Changed pages can be saved first; unsent text can only be kept by
  // leaving the window open.
  std::vector<int> changed;
  for (int i = 0; i < document_->PageCount(); ++i)
    if (document_->Page(i)->Changed()) changed.push_back(i);
  const int answer = platform::MessageBox(
      QStringLiteral("Discard the changes to %1?").arg(document_->Title()), platform::ApplicationTitle(),
      (changed.empty() ? platform::MB_DISCARDCANCEL : platform::MB_SAVEASDISCARDCANCEL) | platform::MB_ICONQUESTION);
  if (answer == platform::IDNO) return true;
  if (answer != platform::IDYES || changed.empty()) return false;
  // Save As for each changed page, shown while it is asked for. The window
  // closes only once they are all in files; a cancelled or failed save keeps it.
  for (int index : changed) {
    if (!SetCurrentPage(index)) return false;
    imageWindow_->SaveImageAs();
    if (document_->Page(index)->Changed()) return false;
  }
  return true;
}

void CSplitter::closeEvent(QCloseEvent* event) {
  if (!AskToClose()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

CSplitter::~CSplitter() {
  // The image window shows one of the document's pages: it goes first, the
  // pages after it with the document (while the frame may be half gone).
  delete imageWindow_;
  imageWindow_ = nullptr;
}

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

void CSplitter::SetPageStripShown(bool shown) { strip_->setVisible(shown); }

std::vector<CImageObject*> CSplitter::FaxPages() { return document_->FaxPages(); }

void CSplitter::HoldPages(bool held) {
  held_ = held;
  strip_->SetHeld(held);
  imageWindow_->SetHeld(held);
  platform::RequestCommandUpdate();
}

// ------------------------------------------------------------ pages

std::vector<CImageObject*> CSplitter::Pages() const { return document_->Pages(); }

int CSplitter::CurrentPage() const { return document_->CurrentIndex(); }

bool CSplitter::PagesFree() const { return !held_ && !document_->Busy(); }

void CSplitter::ShowPages() {
  imageWindow_->ShowPicture(document_->CurrentPage());
  strip_->SetPages(document_->Pages(), document_->CurrentIndex());
  platform::RequestCommandUpdate();
}

void CSplitter::OnPictureChanged() {
  // The page shown changed: its thumbnail follows (a document that was
  // empty now shows its first page).
  strip_->PictureChanged(imageWindow_->Image());
  ShowPages();
}

bool CSplitter::SetCurrentPage(int index) {
  if (index < 0 || index >= document_->PageCount()) return false;
  if (index == document_->CurrentIndex()) return true;
  if (!PagesFree()) return false;
  document_->SetCurrentIndex(index);
  ShowPages();
  return true;
}

std::unique_ptr<imaging::PageFile> CSplitter::OpenPageFile(const QString& path) {
  imaging::PageFileStatus status;
  auto file = imaging::PageFile::Open(path, &status, [this](const QString& p, bool wrongBefore) {
    return AskPdfPassword(this, p, wrongBefore);
  });
  if (!file) ShowPageFileFailure(status, QStringLiteral("Open document"));
  return file;
}

int CSplitter::AddPagesOf(imaging::PageFile& file, bool intoEmpty, bool* full) {
  imaging::PageRequest request;
  if (CTelvoraApp* app = CTelvoraApp::Instance()) request.fitToPage = app->MailSettings().fitImageToPage;
  int added = 0;
  for (int i = 0; i < file.PageCount(); ++i) {
    const bool here = intoEmpty && added == 0;
    CImageObject* page = here ? document_->Page(0) : document_->InsertPage(document_->PageCount());
    if (!page) {
      Say(QStringLiteral("A fax has at most %1 pages: page %2 of \"%3\" and what follows were not added.")
              .arg(CTelvoraDoc::kMaxPages)
              .arg(i + 1)
              .arg(QFileInfo(file.Path()).fileName()));
      *full = true;
      break;
    }
    const imaging::PageFileStatus loaded = file.LoadPage(i, *page, request);
    if (!loaded.ok() || !page->HasImage() || page->IsPlaceholder()) {
      // A picture the library could not read has said why itself.
      if (!loaded.ok() && loaded.error != imaging::PageFileError::kPictureFailed)
        ShowPageFileFailure(loaded, QStringLiteral("Read page"));
      if (here) page->Clear();
      else document_->RemovePage(document_->IndexOf(page));
      continue;
    }
    page->FitBest(0, 0);
    ++added;
  }
  return added;
}

int CSplitter::AddPagesFromFiles(const QStringList& paths) {
  if (!PagesFree() || paths.isEmpty()) return 0;
  // A window without a picture takes the first page in its empty one.
  const bool wasEmpty = document_->Empty();
  const int first = wasEmpty ? 0 : document_->PageCount();
  int added = 0;
  bool full = false;
  for (const QString& path : paths) {
    if (full) break;
    if (!wasEmpty || added > 0) {
      if (document_->PageCount() >= CTelvoraDoc::kMaxPages) {
        Say(QStringLiteral("A fax has at most %1 pages: \"%2\" and the files after it were not added.")
                .arg(CTelvoraDoc::kMaxPages)
                .arg(QFileInfo(path).fileName()));
        break;
      }
    }
    const std::unique_ptr<imaging::PageFile> file = OpenPageFile(path);
    if (file) added += AddPagesOf(*file, wasEmpty && added == 0, &full);
  }
  if (added > 0) document_->SetCurrentIndex(first);
  ShowPages();
  if (added > 0 && wasEmpty) strip_->PictureChanged(document_->Page(0));
  imageWindow_->Repaint();
  return added;
}

void CSplitter::OpenDocumentFile(const QString& path) {
  const std::unique_ptr<imaging::PageFile> file = OpenPageFile(path);
  if (!file) return;
  // A picture of one page loads as it always has; a PDF or a TIFF of
  // several pages brings every page.
  if (!file->IsPdf() && file->PageCount() == 1) {
    imageWindow_->LoadImage(path, 0);
    return;
  }
  bool full = false;
  if (AddPagesOf(*file, document_->Empty(), &full) > 0) document_->SetCurrentIndex(0);
  ShowPages();
  strip_->PictureChanged(document_->Page(0));
  imageWindow_->Repaint();
}

void CSplitter::ScanPage() {
  if (!PagesFree()) return;
  if (document_->Empty()) {
    // The scan fills the window's empty page.
    ScanImage();
    return;
  }
  const int before = document_->CurrentIndex();
  CImageObject* page = document_->InsertPage(document_->PageCount());
  if (!page) {
    platform::MessageBox(QStringLiteral("A fax has at most %1 pages: no page was scanned.").arg(CTelvoraDoc::kMaxPages),
                         platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  document_->SetCurrentIndex(document_->IndexOf(page));
  ShowPages();
  ScanImage();
  if (!page->HasImage() || page->IsPlaceholder()) {
    // Cancelled, failed or disabled: the new page goes again.
    imageWindow_->ShowPicture(nullptr);
    document_->RemovePage(document_->IndexOf(page));
    document_->SetCurrentIndex(before);
    ShowPages();
  }
}

void CSplitter::RemovePage(int index) {
  if (!PagesFree() || index < 0 || index >= document_->PageCount()) return;
  if (document_->Page(index) == imageWindow_->Image()) imageWindow_->ShowPicture(nullptr);
  document_->RemovePage(index);
  ShowPages();
}

void CSplitter::MovePage(int from, int to) {
  if (!PagesFree()) return;
  document_->MovePage(from, to);
  ShowPages();
}

void CSplitter::AskForPageFiles() {
  const QStringList paths =
      platform::AskOpenFileNames(this, QStringLiteral("Add Pages from File"), kPageFileFilters);
  AddPagesFromFiles(paths);
}

// ------------------------------------------------------------ commands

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

bool CSplitter::OnUpdateCommand(int id, platform::CommandState& state) {
  const bool free = PagesFree();
  const int count = document_->PageCount();
  const int current = document_->CurrentIndex();
  switch (id) {
    case cmd::kNextPane:
    case cmd::kPrevPane:
    case cmd::kPreviewFax:
      return true;
    case cmd::kAddPages:
    case cmd::kScanPage:
      // A window without a picture takes the new pages in place of its empty one.
      state.enabled = free && (count < CTelvoraDoc::kMaxPages || document_->Empty());
      return true;
    case cmd::kRemovePage:
      state.enabled = free && !document_->Empty();
      return true;
    case cmd::kMovePageUp:
      state.enabled = free && current > 0;
      return true;
    case cmd::kMovePageDown:
      state.enabled = free && current + 1 < count;
      return true;
    default:
      return false;
  }
}

bool CSplitter::OnCommand(int id) {
  platform::CommandState state;
  switch (id) {
    case cmd::kPreviewFax:
      // Preview Fax works from either pane: it is the form's.
      return form_->OnCommand(id);
    case cmd::kNextPane:
    case cmd::kPrevPane:
      // Two panes: next and previous both go to the other one.
      FocusPane(activePane_ == form_ ? static_cast<QWidget*>(imageWindow_) : static_cast<QWidget*>(form_));
      return true;
    case cmd::kAddPages:
    case cmd::kScanPage:
    case cmd::kRemovePage:
    case cmd::kMovePageUp:
    case cmd::kMovePageDown:
      break;
    default:
      return false;
  }
  // Commands that do not apply now do nothing (a key can still reach them).
  if (!OnUpdateCommand(id, state) || !state.enabled) return true;
  const int current = document_->CurrentIndex();
  switch (id) {
    case cmd::kAddPages: AskForPageFiles(); break;
    case cmd::kScanPage: ScanPage(); break;
    case cmd::kRemovePage: RemovePage(current); break;
    case cmd::kMovePageUp: MovePage(current, current - 1); break;
    case cmd::kMovePageDown: MovePage(current, current + 1); break;
    default: break;
  }
  return true;
}

}  // namespace app
