#pragma once
// CPageStrip: the pages of a fax document as a column of thumbnails, each
// with "n / N" under it, the current page selected. It shows the pages it is
// given and reports what the user asks for; the fax window owns the pages
// and changes them.
//
// - A click (or the arrow keys) chooses a page: PageChosen.
// - Dragging a thumbnail to another place: MoveRequested(from, to), `to`
//   being the page's index once moved.
// - Delete: RemoveRequested; Ctrl+Up and Ctrl+Down: MoveRequested by one.
//
// Thumbnails are drawn after the event that changed the pages, one page per
// turn of the event loop, so that a long document never holds the window up;
// a page at work is drawn once its work is done.
#include <QListWidget>
#include <QPixmap>
#include <QSet>

#include <map>
#include <vector>

class CImageObject;

namespace viewer {

class CPageStrip : public QListWidget {
  Q_OBJECT

 public:
  explicit CPageStrip(QWidget* parent = nullptr);

  // Shows `pages` in this order with page `current` selected. A document
  // that is one page without a picture shows no thumbnail.
  void SetPages(const std::vector<CImageObject*>& pages, int current);
  // The picture of `page` changed (or it is new): its thumbnail is drawn
  // again.
  void PictureChanged(CImageObject* page);
  // True while thumbnails wait to be drawn.
  bool Drawing() const { return !stale_.isEmpty(); }
  // While the pages are held (a fax is being made of them) the strip takes
  // no input and draws nothing.
  void SetHeld(bool held);

  // The size every thumbnail is drawn at; the strip shows it smaller when it
  // is narrower than that.
  static constexpr int kThumbWidth = 150;
  static constexpr int kThumbHeight = 191;  // the fax page's proportions

 signals:
  void PageChosen(int index);
  void MoveRequested(int from, int to);
  void RemoveRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawNextThumbnail();
  void ScheduleDrawing();
  QPixmap Thumbnail(CImageObject* page) const;
  // The place among the pages before which `pos` lies (count(): the end).
  int InsertIndex(const QPoint& pos) const;
  // The index a page dropped at `pos` gets once the dragged one is out.
  int DropIndex(const QPoint& pos, int from) const;
  void FitIconSize();

  std::vector<CImageObject*> pages_;
  std::map<CImageObject*, QPixmap> thumbnails_;
  QSet<CImageObject*> stale_;
  bool drawScheduled_ = false;
  bool updating_ = false;
  bool held_ = false;
  int markerY_ = -1;  // the drop line while a page is dragged
};

}  // namespace viewer
