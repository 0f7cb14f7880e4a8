#include "viewer/pagestrip.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "viewer/workingprogress.h"

namespace viewer {

namespace {

constexpr int kMinIconWidth = 40;
// Room around a thumbnail in its cell: the frame of the selection and the
// list's own margins.
constexpr int kCellMargin = 16;

}  // namespace

CPageStrip::CPageStrip(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("pageStrip"));
  setViewMode(QListView::IconMode);
  setFlow(QListView::TopToBottom);
  setWrapping(false);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Snap);
  setUniformItemSizes(true);
  setSpacing(4);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Pages are moved by dragging them; what is dropped is handled here.
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setMinimumWidth(kMinIconWidth + kCellMargin);
  FitIconSize();
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!updating_ && row >= 0) emit PageChosen(row);
  });
}

void CPageStrip::SetPages(const std::vector<CImageObject*>& pages, int current) {
  std::vector<CImageObject*> shown = pages;
  if (shown.size() == 1 && (!shown[0]->HasImage() || shown[0]->IsPlaceholder())) shown.clear();
  // Thumbnails of pages that are gone are dropped; new pages get theirs drawn.
  for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
    if (std::find(shown.begin(), shown.end(), it->first) == shown.end()) it = thumbnails_.erase(it);
    else ++it;
  }
  QSet<CImageObject*> stillStale;
  for (CImageObject* page : shown) {
    if (stale_.contains(page) || !thumbnails_.count(page)) stillStale.insert(page);
  }
  stale_ = stillStale;
  pages_ = shown;

  updating_ = true;
  const int count = static_cast<int>(shown.size());
  while (this->count() > count) delete takeItem(this->count() - 1);
  while (this->count() < count) {
    auto* item = new QListWidgetItem(this);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  }
  for (int i = 0; i < count; ++i) {
    QListWidgetItem* it = item(i);
    it->setText(QStringLiteral("%1 / %2").arg(i + 1).arg(count));
    it->setToolTip(QStringLiteral("Page %1 of %2").arg(i + 1).arg(count));
    const auto found = thumbnails_.find(shown[i]);
    it->setIcon(found != thumbnails_.end() ? QIcon(found->second) : QIcon(Thumbnail(nullptr)));
  }
  if (current >= 0 && current < count) {
    setCurrentRow(current);
    scrollToItem(item(current));
  } else {
    setCurrentRow(-1);
  }
  updating_ = false;
  ScheduleDrawing();
}

void CPageStrip::PictureChanged(CImageObject* page) {
  if (std::find(pages_.begin(), pages_.end(), page) == pages_.end()) {
    // Not shown (yet): drawn when it comes.
    thumbnails_.erase(page);
    return;
  }
  stale_.insert(page);
  ScheduleDrawing();
}

void CPageStrip::SetHeld(bool held) {
  held_ = held;
  setEnabled(!held);
  if (!held) ScheduleDrawing();
}

void CPageStrip::ScheduleDrawing() {
  if (held_ || drawScheduled_ || stale_.isEmpty()) return;
  drawScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    drawScheduled_ = false;
    if (!held_) DrawNextThumbnail();
  });
}

void CPageStrip::DrawNextThumbnail() {
  // Events let in while library work runs (its progress) find pictures half
  // made: thumbnails wait for the work to end.
  if (CWorkingProgress::Pumping()) {
    QTimer::singleShot(50, this, [this] { ScheduleDrawing(); });
    return;
  }
  // In page order, so that the first pages show first.
  for (size_t i = 0; i < pages_.size(); ++i) {
    CImageObject* page = pages_[i];
    if (!stale_.contains(page)) continue;
    if (page->Busy()) continue;  // drawn once its work is done
    stale_.remove(page);
    const QPixmap thumbnail = Thumbnail(page);
    // Drawing may have let other events in: the page may have moved or gone.
    const auto at = std::find(pages_.begin(), pages_.end(), page);
    if (at != pages_.end()) {
      thumbnails_[page] = thumbnail;
      item(static_cast<int>(at - pages_.begin()))->setIcon(QIcon(thumbnail));
    }
    break;
  }
  if (stale_.isEmpty()) return;
  const bool onlyBusy = std::all_of(stale_.begin(), stale_.end(), [](CImageObject* p) { return p->Busy(); });
  if (onlyBusy) {
    QTimer::singleShot(50, this, [this] { ScheduleDrawing(); });
    return;
  }
  ScheduleDrawing();
}

QPixmap CPageStrip::Thumbnail(CImageObject* page) const {
  QImage sheet(kThumbWidth, kThumbHeight, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  const LlHandle source = page && !page->IsPlaceholder()
                               ? (page->MasterHandle() ? page->MasterHandle() : page->DisplayHandle())
                               : 0;
  const int pw = page ? page->GetWidth() : 0, ph = page ? page->GetHeight() : 0;
  if (source && pw > 0 && ph > 0) {
    // The picture in its proportions, centred on a white page. The page's
    // own preview belongs to the Operations sheet: a copy of its own here.
    const double scale = std::min(static_cast<double>(kThumbWidth) / pw, static_cast<double>(kThumbHeight) / ph);
    const int w = std::max(1, static_cast<int>(pw * scale)), h = std::max(1, static_cast<int>(ph * scale));
    if (const LlHandle small = LliProcess(source, 0, 0, -1, -1, lli::kProcessResize, w, h)) {
      QImage picture(w, h, QImage::Format_RGB32);
      picture.fill(Qt::white);
      LliOutput(small, 0, 0, -1, -1, lli::kOutputDraw, lli::kDrawMode, 0, 0,
                LlPointer(static_cast<QPaintDevice*>(&picture)), lli::kPaletteOwn);
      LloDestroyObject(small);
      QPainter p(&sheet);
      p.drawImage((kThumbWidth - w) / 2, (kThumbHeight - h) / 2, picture);
    }
  }
  QPainter p(&sheet);
  p.setPen(QColor(120, 120, 120));
  p.drawRect(sheet.rect().adjusted(0, 0, -1, -1));
  return QPixmap::fromImage(sheet);
}

void CPageStrip::FitIconSize() {
  const int room = viewport()->width() - kCellMargin;
  const int w = std::clamp(room, kMinIconWidth, kThumbWidth);
  const QSize size(w, w * kThumbHeight / kThumbWidth);
  if (size != iconSize()) setIconSize(size);
}

void CPageStrip::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  FitIconSize();
}

void CPageStrip::keyPressEvent(QKeyEvent* event) {
  const int row = currentRow();
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    if (row >= 0) emit RemoveRequested();
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::ControlModifier) {
    const int to = row + (event->key() == Qt::Key_Up ? -1 : 1);
    if (row >= 0 && to >= 0 && to < count()) emit MoveRequested(row, to);
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

// Only the strip's own thumbnails are dropped here; files dropped on the
// fax window (the strip included) are taken before they reach it.
void CPageStrip::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() != this) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void CPageStrip::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() != this) {
    event->ignore();
    return;
  }
  // Anywhere in the strip: the line shows where the page would go. Near an
  // end the strip scrolls on.
  const QPoint pos = event->position().toPoint();
  const int insert = InsertIndex(pos);
  int y;
  if (count() == 0) {
    y = 0;
  } else if (insert < count()) {
    y = visualItemRect(item(insert)).top() - spacing() / 2 - 1;
  } else {
    y = visualItemRect(item(count() - 1)).bottom() + spacing() / 2 + 1;
  }
  if (y != markerY_) {
    markerY_ = y;
    viewport()->update();
  }
  constexpr int kEdge = 24;
  QScrollBar* bar = verticalScrollBar();
  if (pos.y() < kEdge) bar->setValue(bar->value() - bar->singleStep());
  else if (pos.y() > viewport()->height() - kEdge) bar->setValue(bar->value() + bar->singleStep());
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void CPageStrip::dragLeaveEvent(QDragLeaveEvent* event) {
  markerY_ = -1;
  viewport()->update();
  QListWidget::dragLeaveEvent(event);
}

void CPageStrip::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  if (markerY_ < 0) return;
  QPainter p(viewport());
  p.setPen(QPen(palette().color(QPalette::Highlight), 3));
  p.drawLine(4, markerY_, viewport()->width() - 5, markerY_);
}

int CPageStrip::InsertIndex(const QPoint& pos) const {
  for (int i = 0; i < count(); ++i) {
    const QRect r = visualItemRect(item(i));
    if (pos.y() < r.center().y()) return i;
  }
  return count();
}

int CPageStrip::DropIndex(const QPoint& pos, int from) const {
  // Where the page goes among all pages, dragged one included, and its index
  // once it has left its old place.
  const int insert = InsertIndex(pos);
  return insert > from ? insert - 1 : insert;
}

void CPageStrip::dropEvent(QDropEvent* event) {
  if (event->source() != this) {
    event->ignore();
    return;
  }
  const int from = currentRow();
  const int to = DropIndex(event->position().toPoint(), from);
  // The list never moves its items itself (nothing is removed after the
  // drag either): the pages are moved by the fax window, which then shows
  // them anew. That happens once the drag has ended.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  markerY_ = -1;
  viewport()->update();
  if (from >= 0 && to != from && to >= 0 && to < count())
    QTimer::singleShot(0, this, [this, from, to] { emit MoveRequested(from, to); });
}

}  // namespace viewer
