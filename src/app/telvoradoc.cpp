/*
 * Keeps the pages of one fax window as owned image objects in a vector, with the index of the
 * current page, and turns New, Open and scan events into the window's title and actions. Insert,
 * remove and move remember the current page by pointer before changing the vector and look it up
 * again afterwards, so the index keeps following the same page. Save and Save As borrow the image
 * window's Save Image As, both for the enabled state and for the work.
 */
#include "app/telvoradoc.h"

#include <QFileInfo>

#include <algorithm>

#include "app/faxwindow.h"
#include "imaging/imageobject.h"
#include "platform/commandids.h"
#include "viewer/imagewindow.h"

namespace app {

CTelvoraDoc::CTelvoraDoc(CSplitter* window, CImageOwner* owner) : window_(window), owner_(owner) {
  // The one page every document starts with.
  pages_.push_back(std::make_unique<CImageObject>(owner_));
}

CTelvoraDoc::~CTelvoraDoc() = default;

void CTelvoraDoc::SetTitle(const QString& title) {
  title_ = title;
  window_->setWindowTitle(title);
}

void CTelvoraDoc::OnNewDocument(bool scannerDisabled) {
  path_.clear();
  SetTitle(QStringLiteral("TelVora!"));
  if (!scannerDisabled) window_->ScanImage();
}

void CTelvoraDoc::OnOpenDocument(const QString& path, bool load) {
  const QFileInfo info(path);
  // The absolute form is kept, and it is also the path the window loads.
  path_ = info.absoluteFilePath();
  SetTitle(info.fileName());
  if (load) window_->OpenDocumentFile(path_);
}

void CTelvoraDoc::OnScanned() {
  // Static, so one counter serves every document of the run: a scan in one window is "Scan 1", the
  // next scan in any window "Scan 2".
  static int scans = 0;
  path_.clear();
  SetTitle(QStringLiteral("Scan %1").arg(++scans));
}

// After an open, a single page with no picture or only a placeholder means the load brought
// nothing in.
bool CTelvoraDoc::LoadFailed() const { return Empty(); }

// ------------------------------------------------------------ pages

CImageObject* CTelvoraDoc::Page(int index) const {
  // Any index outside the pages, such as the -1 from IndexOf, gives null.
  return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].get() : nullptr;
}

std::vector<CImageObject*> CTelvoraDoc::Pages() const {
  std::vector<CImageObject*> pages;
  for (const auto& p : pages_) pages.push_back(p.get());
  return pages;
}

std::vector<CImageObject*> CTelvoraDoc::FaxPages() const {
  std::vector<CImageObject*> pages;
  for (const auto& p : pages_)
    if (p->HasImage() && !p->IsPlaceholder()) pages.push_back(p.get());
  return pages;
}

bool CTelvoraDoc::Empty() const {
  // Only a one-page document can be Empty: two pages without pictures are not.
  return pages_.size() == 1 && (!pages_[0]->HasImage() || pages_[0]->IsPlaceholder());
}

bool CTelvoraDoc::Busy() const {
  return std::any_of(pages_.begin(), pages_.end(), [](const auto& p) { return p->Busy(); });
}

int CTelvoraDoc::IndexOf(const CImageObject* page) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].get() == page) return static_cast<int>(i);
  return -1;
}

CImageObject* CTelvoraDoc::InsertPage(int index) {
  // At 100 pages nothing changes and null comes back.
  if (PageCount() >= kMaxPages) return nullptr;
  // With 3 pages, -3 becomes 0 and 7 becomes 3, which appends.
  index = std::clamp(index, 0, PageCount());
  CImageObject* current = CurrentPage();
  auto page = std::make_unique<CImageObject>(owner_);
  // A page is made to be shown in the window: sized to it from the start.
  if (CImageObject* shown = CurrentPage()) {
    const QSize view = shown->ViewSize();
    page->SetViewSize(view.width(), view.height());
  }
  CImageObject* made = page.get();
  pages_.insert(pages_.begin() + index, std::move(page));
  // For example, 3 pages with current 1 and an insert at 0: the same page is now at 2, so current_
  // becomes 2.
  current_ = IndexOf(current);
  return made;
}

void CTelvoraDoc::RemovePage(int index) {
  if (index < 0 || index >= PageCount()) return;
  CImageObject* current = CurrentPage();
  // Read before the erase, so a replacement page can take over the removed page's size.
  const QSize view = pages_[static_cast<size_t>(index)]->ViewSize();
  pages_.erase(pages_.begin() + index);
  if (pages_.empty()) {
    pages_.push_back(std::make_unique<CImageObject>(owner_));
    pages_[0]->SetViewSize(view.width(), view.height());
  }
  const int kept = IndexOf(current);
  // Pages A B C with B current, remove 1: B is gone, kept is -1, and current_ = min(1, 1) = 1,
  // which is C. Pages A B with B current, remove 1: current_ = min(1, 0) = 0.
  current_ = kept >= 0 ? kept : std::min(index, PageCount() - 1);
}

void CTelvoraDoc::MovePage(int from, int to) {
  // Out-of-range indexes and from == to change nothing.
  if (from < 0 || from >= PageCount() || to < 0 || to >= PageCount() || from == to) return;
  CImageObject* current = CurrentPage();
  auto page = std::move(pages_[static_cast<size_t>(from)]);
  pages_.erase(pages_.begin() + from);
  pages_.insert(pages_.begin() + to, std::move(page));
  current_ = IndexOf(current);
}

void CTelvoraDoc::SetCurrentIndex(int index) {
  if (index >= 0 && index < PageCount()) current_ = index;
}

// ------------------------------------------------------------ commands

bool CTelvoraDoc::OnUpdateCommand(int id, platform::CommandState& state) {
  // Any other command returns false, unhandled here.
  if (id != cmd::kSaveAs && id != cmd::kSave) return false;
  // Enabled as the image window's own Save Image As: an empty window has
  // nothing to write, and a picture at work waits.
  window_->ImageWindow()->OnUpdateCommand(cmd::kSaveImageAs, state);
  return true;
}

bool CTelvoraDoc::OnCommand(int id) {
  if (id != cmd::kSaveAs && id != cmd::kSave) return false;
  platform::CommandState state;
  // The enabled state is checked again, so a disabled Save still counts as handled but does
  // nothing.
  if (OnUpdateCommand(id, state) && state.enabled) window_->ImageWindow()->SaveImageAs();
  return true;
}

}  // namespace app
