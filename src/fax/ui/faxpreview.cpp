/*
 * Turns decoded fax pages into one-bit images and shows them one at a time in a scrolled
 * CPageView, with navigation and zoom. LoadFaxFile keeps a FaxPageReader and decodes only page 0;
 * Page decodes the others on demand, and GoTo drops the page being left whenever a reader exists.
 * UpdatePage refreshes the label and buttons, then ApplyZoom works out scale_ from zoom_ and the
 * viewport and hands CPageView a pointer into pages_. CPageView sizes itself from that scale and
 * paints the page in one of three ways: at 100 %, as a grey area average from ShrunkPage when
 * smaller both ways, or pixel by pixel otherwise.
 */
#include "fax/ui/faxpreview.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

#include "faximage/faxpages.h"
#include "platform/helpengine.h"
#include "platform/commandids.h"

namespace fax {

namespace {

// Every scale_ is clamped to these limits; Ctrl+Plus and Ctrl+Minus multiply or divide it by
// kZoomStep.
constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 8.0;
constexpr double kZoomStep = 1.25;
// Taken off both sides of the viewport in ApplyZoom, so a fitted page falls about 24 pixels short
// of the viewport in the direction that limits it.
constexpr int kMargin = 12;  // grey around the page

}  // namespace

// Each source row fills RowRepeat image rows: with a repeat of 2, source row 5 fills image rows 10
// and 11. A null image is returned as it is.
QImage FaxPageImage(const faximage::FaxPageBitmap& page) {
  const int repeat = page.RowRepeat();
  QImage image(page.width, page.height * repeat, QImage::Format_Mono);
  if (image.isNull()) return image;
  // Rows are copied unchanged, so a set bit in the page row shows as black.
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  const int bytes = page.BytesPerRow();
  for (int y = 0; y < page.height; ++y)
    for (int r = 0; r < repeat; ++r) std::memcpy(image.scanLine(y * repeat + r), page.Row(y), static_cast<size_t>(bytes));
  // Same dots per inch both ways: the page keeps its physical size.
  const int dotsPerMetre = static_cast<int>(page.xResolution / 0.0254 + 0.5);
  // xResolution is in dots per inch: 200 gives 200 / 0.0254 + 0.5 = 7874.5, stored as 7874 dots
  // per metre.
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);
  return image;
}

QImage ShrunkPage(const QImage& page, QSize size) {
  const int w = page.width(), h = page.height();
  const int tw = size.width(), th = size.height();
  QImage out(size, QImage::Format_Grayscale8);
  // These checks give tw ≤ w and th ≤ h, which the tables below rely on: a page pixel then spans
  // at most two out columns or rows.
  if (out.isNull() || page.format() != QImage::Format_Mono || tw > w || th > h || tw < 1 || th < 1) return QImage();
  // In units of 1/tw of a page pixel across, page pixel x spans
  // [x * tw, (x + 1) * tw) and out pixel X spans [X * w, (X + 1) * w); as
  // the page is larger, a page pixel falls into one out pixel or two.
  // Down alike with th and h. A sum of black shares reaches w * h at most.
  std::vector<uint32_t> across(static_cast<size_t>(tw));  // one page row, summed per out column
  std::vector<uint32_t> sums(static_cast<size_t>(tw));    // the out row being gathered
  // Where each page pixel goes across: its out column and its share there
  // (the rest goes to the next column).
  std::vector<uint32_t> column(static_cast<size_t>(w)), share(static_cast<size_t>(w));
  // Worked with w = 5, tw = 2: pixel 2 spans [4, 6), X = 4 / 5 = 0 and border 5, so share 1 goes
  // to column 0 and 1 to column 1; pixel 4 spans [8, 10), X = 1, and its whole share of 2 stays
  // there.
  for (int x = 0; x < w; ++x) {
    const int64_t start = int64_t(x) * tw, end = start + tw;
    const int64_t X = start / w, border = (X + 1) * w;
    column[static_cast<size_t>(x)] = static_cast<uint32_t>(X);
    share[static_cast<size_t>(x)] = static_cast<uint32_t>(std::min(end, border) - start);
  }
  // The page's own colour table decides which bit value is black; with index 0 black, each byte is
  // inverted before counting.
  const bool blackIsOne = page.color(1) == qRgb(0, 0, 0);
  // Divisor that turns an out pixel's black sum into a fraction of 255.
  const uint64_t whole = uint64_t(w) * uint64_t(h);
  int outRow = 0;
  bool anyBlack = false;
  // Writes out row outRow and advances it. A stretch with no black skips the arithmetic and leaves
  // sums at zero, so sums is cleared only after something was added.
  auto finishRow = [&] {
    uchar* line = out.scanLine(outRow);
    if (!anyBlack) {
      std::memset(line, 255, static_cast<size_t>(tw));
    } else {
      // Worked with w = 5, h = 4 and a half-black out pixel (sum 10 of 20): 255 - (10 × 255 + 10)
      // / 20 = 255 - 128 = 127.
      for (int X = 0; X < tw; ++X)
        line[X] = static_cast<uchar>(255 - (uint64_t(sums[static_cast<size_t>(X)]) * 255 + whole / 2) / whole);
      std::fill(sums.begin(), sums.end(), 0u);
    }
    anyBlack = false;
    ++outRow;
  };
  // Format_Mono packs eight pixels into a byte, the leftmost in the high bit, matching the 0x80 >>
  // bit test below.
  const int bytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    const uchar* row = page.constScanLine(y);
    bool rowBlack = false;
    for (int i = 0; i < bytes; ++i) {
      const uint8_t b = blackIsOne ? row[i] : static_cast<uint8_t>(~row[i]);
      // A byte with no black skips its eight pixels at once.
      if (!b) continue;
      rowBlack = true;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = i * 8 + bit;
        // Bits past w in the last byte are padding and are not counted.
        if (x >= w) break;
        if (!(b & (0x80 >> bit))) continue;
        const size_t X = column[static_cast<size_t>(x)];
        across[X] += share[static_cast<size_t>(x)];
        // A pixel not wholly inside column X gives the rest of its tw units to X + 1; that only
        // happens when it crosses a border inside the row, so X + 1 stays below tw.
        if (share[static_cast<size_t>(x)] != static_cast<uint32_t>(tw))
          across[X + 1] += static_cast<uint32_t>(tw) - share[static_cast<size_t>(x)];
      }
    }
    // The same split downwards: page row y covers [y × th, (y + 1) × th), and `here` is its part
    // inside out row outRow. With h = 5 and th = 2, row 2 spans [4, 6) against border 5: here = 1
    // for out row 0, then rest = 1 carried into out row 1.
    const int64_t start = int64_t(y) * th, end = start + th;
    const int64_t border = int64_t(outRow + 1) * h;
    const uint32_t here = static_cast<uint32_t>(std::min(end, border) - start);
    if (rowBlack) {
      for (int X = 0; X < tw; ++X) sums[static_cast<size_t>(X)] += across[static_cast<size_t>(X)] * here;
      anyBlack = true;
    }
    // The page row reaches the bottom of the current out row: finish it, and put the part below
    // the border into the next one while one remains.
    if (end >= border) {
      finishRow();
      if (end > border && outRow < th) {
        if (rowBlack) {
          const uint32_t rest = static_cast<uint32_t>(end - border);
          for (int X = 0; X < tw; ++X) sums[static_cast<size_t>(X)] += across[static_cast<size_t>(X)] * rest;
          anyBlack = true;
        }
      }
    }
    // Only a row that added to `across` needs it cleared; after a white row it is still zero.
    if (rowBlack) std::fill(across.begin(), across.end(), 0u);
  }
  while (outRow < th) finishRow();
  return out;
}

// The page itself, drawn at the preview's scale. A reduced page is an area
// average of its pixels, so thin strokes stay visible as grey; an enlarged
// one shows its pixels as squares, drawn only where the view is exposed.
class CPageView : public QWidget {
 public:
  // Every branch of paintEvent covers the area it paints, so Qt need not clear the background
  // first.
  explicit CPageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  // Keeps only a pointer: the image must outlive the next Show. Emptying cached_ makes the next
  // paint rebuild it. With no page, the view is sized to the message plus 48 pixels, or 1×1 when
  // there is none.
  void Show(const QImage* page, double scale, const QString& message) {
    page_ = page;
    scale_ = scale;
    message_ = message;
    cached_ = QPixmap();
    const QSize size = page ? QSize(static_cast<int>(page->width() * scale + 0.5), static_cast<int>(page->height() * scale + 0.5))
                     : message.isEmpty() ? QSize(1, 1)
                                         : fontMetrics().boundingRect(message).size() + QSize(48, 48);
    // Keeps the widget at least 1×1 when a tiny scale rounds a side down to 0.
    setFixedSize(size.expandedTo(QSize(1, 1)));
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    if (!page_ || page_->isNull()) {
      p.fillRect(rect(), palette().window());
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(rect(), Qt::AlignCenter, message_);
      return;
    }
    // At 100 % the pixmap is made once per Show and reused on every repaint.
    if (size() == page_->size()) {
      if (cached_.isNull()) cached_ = QPixmap::fromImage(*page_);
      p.drawPixmap(0, 0, cached_);
      return;
    }
    // Smaller both ways: the grey average, rebuilt only when the widget's size changes. A page
    // smaller in only one direction falls through to the enlarged drawing.
    if (width() < page_->width() && height() < page_->height()) {
      if (cached_.size() != size()) cached_ = QPixmap::fromImage(ShrunkPage(*page_, size()));
      p.drawPixmap(0, 0, cached_);
      return;
    }
    // Enlarged: the page pixels under the exposed part, each a square.
    const double sx = double(page_->width()) / width(), sy = double(page_->height()) / height();
    // sx and sy are page pixels per view pixel. The exposed area maps back to page pixels, widened
    // by one at the right and bottom so a partly exposed pixel is drawn whole, then clipped to the
    // page.
    const QRect exposed = event->rect();
    const QRect source = QRect(QPoint(static_cast<int>(exposed.left() * sx), static_cast<int>(exposed.top() * sy)),
                               QPoint(static_cast<int>(exposed.right() * sx) + 1, static_cast<int>(exposed.bottom() * sy) + 1))
                             .intersected(page_->rect());
    const QRectF target(source.left() / sx, source.top() / sy, source.width() / sx, source.height() / sy);
    // White under the page pixels, so any part of the exposed area that the target does not reach
    // is still painted.
    p.fillRect(exposed, Qt::white);
    // Only the exposed part of the page is copied and converted to grey, not the whole page.
    p.drawImage(target, page_->copy(source).convertToFormat(QImage::Format_Grayscale8));
  }

 private:
  // Not owned: it points into CFaxPreview::pages_, as set by ApplyZoom.
  const QImage* page_ = nullptr;
  double scale_ = 1.0;
  QString message_;  // why a page of the file is not shown
  // Either the 100 % pixmap or the shrunk grey one, whichever the last paint needed; Show empties
  // it.
  QPixmap cached_;
};

// Qt::Window makes the preview a top-level window even when it has a parent.
CFaxPreview::CFaxPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("faxPreview"));
  auto* layout = new QVBoxLayout(this);

  auto* navigation = new QHBoxLayout;
  // With Tab focus only, clicking a button leaves the keyboard focus where it was.
  auto navButton = [this, navigation](const QString& text, const QString& icon, const QString& name) {
    auto* b = new QPushButton(QIcon::fromTheme(icon), text, this);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::TabFocus);
    navigation->addWidget(b);
    return b;
  };
  first_ = navButton(tr("&First"), QStringLiteral("go-first"), QStringLiteral("first"));
  previous_ = navButton(tr("&Previous"), QStringLiteral("go-previous"), QStringLiteral("previous"));
  pageLabel_ = new QLabel(this);
  pageLabel_->setObjectName(QStringLiteral("pageLabel"));
  pageLabel_->setAlignment(Qt::AlignCenter);
  // Wide enough for three-digit page counts, so the row does not shift as the label text changes.
  pageLabel_->setMinimumWidth(pageLabel_->fontMetrics().horizontalAdvance(QStringLiteral("Page 000 of 000")) + 12);
  navigation->addWidget(pageLabel_);
  next_ = navButton(tr("&Next"), QStringLiteral("go-next"), QStringLiteral("next"));
  last_ = navButton(tr("&Last"), QStringLiteral("go-last"), QStringLiteral("last"));
  navigation->addSpacing(24);
  QPushButton* actual = navButton(tr("100 %"), QStringLiteral("zoom-original"), QStringLiteral("actualSize"));
  QPushButton* width = navButton(tr("Fit &Width"), QStringLiteral("zoom-fit-width"), QStringLiteral("fitWidth"));
  QPushButton* whole = navButton(tr("Fit P&age"), QStringLiteral("zoom-fit-best"), QStringLiteral("fitPage"));
  actual->setToolTip(tr("Show the page at 100 % (Ctrl+0)"));
  whole->setToolTip(tr("Show the whole page (Ctrl+1)"));
  width->setToolTip(tr("Fit the page's width into the window (Ctrl+2)"));
  navigation->addStretch();
  layout->addLayout(navigation);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  scroll_->setFocusPolicy(Qt::StrongFocus);
  view_ = new CPageView(scroll_);
  scroll_->setWidget(view_);
  layout->addWidget(scroll_, 1);

  buttons_ = new QHBoxLayout;
  buttons_->addStretch();
  closeButton_ = new QPushButton(tr("Close"), this);
  closeButton_->setObjectName(QStringLiteral("close"));
  buttons_->addWidget(closeButton_);
  layout->addLayout(buttons_);

  connect(first_, &QPushButton::clicked, this, [this] { GoTo(0); });
  connect(previous_, &QPushButton::clicked, this, [this] { GoTo(current_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { GoTo(current_ + 1); });
  connect(last_, &QPushButton::clicked, this, [this] { GoTo(PageCount() - 1); });
  connect(actual, &QPushButton::clicked, this, [this] { SetZoom(Zoom::kActualSize); });
  connect(width, &QPushButton::clicked, this, [this] { SetZoom(Zoom::kFitWidth); });
  connect(whole, &QPushButton::clicked, this, [this] { SetZoom(Zoom::kFitPage); });
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);

  // Keys that work wherever the focus is in the window, the scrolled page
  // included (it would take Page Up and Page Down for itself).
  auto shortcut = [this](const QList<QKeySequence>& keys, auto slot) {
    auto* a = new QAction(this);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
  };
  // Page Up on the first page and Page Down on the last reach GoTo out of range; it clamps the
  // index and then does nothing.
  shortcut({QKeySequence(Qt::Key_PageDown)}, [this] { GoTo(current_ + 1); });
  shortcut({QKeySequence(Qt::Key_PageUp)}, [this] { GoTo(current_ - 1); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { GoTo(0); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_End)}, [this] { GoTo(PageCount() - 1); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { SetZoom(Zoom::kActualSize); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { SetZoom(Zoom::kFitPage); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_2)}, [this] { SetZoom(Zoom::kFitWidth); });
  // Ctrl+= as well, so zooming in also works without Shift.
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
           [this] { ZoomBy(kZoomStep); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { ZoomBy(1 / kZoomStep); });
  shortcut({QKeySequence(Qt::Key_Escape)}, [this] { close(); });
  shortcut({QKeySequence(Qt::Key_F1)}, [] { platform::ShowProgramHelp(cmd::kHelpPreviewFax); });

  resize(760, 900);
  // With no pages yet, this shows "No page" with every navigation button disabled.
  UpdatePage();
}

CFaxPreview::~CFaxPreview() = default;

// Only page 0 is decoded here, so a file whose first page fails is refused even if later pages
// could be read. On failure, SetPages({}) clears whatever was shown before.
bool CFaxPreview::LoadFaxFile(const QString& path, QString* error) {
  auto reader = std::make_unique<faximage::FaxPageReader>();
  QString why = reader->Open(path);
  QImage first;
  if (why.isEmpty()) {
    faximage::FaxPageBitmap page;
    why = reader->Read(0, page);
    if (why.isEmpty()) first = FaxPageImage(page);
  }
  if (error) *error = why;
  if (first.isNull()) {
    SetPages({});
    return false;
  }
  // The other slots start null and are filled by Page when they are shown.
  std::vector<QImage> pages(static_cast<size_t>(reader->Count()));
  pages[0] = std::move(first);
  SetPages(std::move(pages));
  // Set after SetPages, because SetPages resets reader_.
  reader_ = std::move(reader);
  return true;
}

// Without a reader these pages are never decoded or dropped, since GoTo clears the page it leaves
// only when a reader exists.
void CFaxPreview::SetPages(std::vector<QImage> pages) {
  reader_.reset();
  pages_ = std::move(pages);
  pageErrors_.assign(pages_.size(), QString());
  current_ = 0;
  UpdatePage();
}

// Const, but it fills the mutable caches. A failed read leaves the page null and stores its error,
// and a stored error stops later calls from trying again. `index` must be in range.
const QImage& CFaxPreview::Page(int index) const {
  QImage& page = pages_[static_cast<size_t>(index)];
  QString& error = pageErrors_[static_cast<size_t>(index)];
  if (page.isNull() && reader_ && error.isEmpty()) {
    faximage::FaxPageBitmap bitmap;
    error = reader_->Read(index, bitmap);
    if (error.isEmpty()) page = FaxPageImage(bitmap);
  }
  return page;
}

void CFaxPreview::GoTo(int index) {
  if (pages_.empty()) return;
  index = std::clamp(index, 0, PageCount() - 1);
  // Staying on the same page keeps the zoom and scroll position, because UpdatePage is not called.
  if (index == current_) return;
  // Pages of a file are decoded again when shown again: a long fax keeps one
  // page in memory, not all of them.
  if (reader_) pages_[static_cast<size_t>(current_)] = QImage();
  current_ = index;
  UpdatePage();
}

void CFaxPreview::SetZoom(Zoom zoom) {
  zoom_ = zoom;
  ApplyZoom();
}

void CFaxPreview::ZoomBy(double factor) {
  zoom_ = Zoom::kCustom;
  scale_ = std::clamp(scale_ * factor, kMinScale, kMaxScale);
  ApplyZoom();
}

// Without a readable page, scale_ is kept and the view shows the page's error instead (nothing
// when there are no pages).
void CFaxPreview::ApplyZoom() {
  const QImage* page = pages_.empty() ? nullptr : &Page(current_);
  if (page && page->isNull()) page = nullptr;
  if (page) {
    const QSize room = scroll_->viewport()->size() - QSize(2 * kMargin, 2 * kMargin);
    const double across = double(std::max(1, room.width())) / page->width();
    // Fitting the width leaves room for the scroll bar that the height needs.
    const double acrossWithBar =
        double(std::max(1, room.width() - scroll_->verticalScrollBar()->sizeHint().width())) / page->width();
    const double down = double(std::max(1, room.height())) / page->height();
    switch (zoom_) {
      case Zoom::kActualSize: scale_ = 1.0; break;
      // Worked with a 700×800 room and a 1728×2200 page: across ≈ 0.405 makes the page 891 pixels
      // tall, more than 800, so the width is fitted beside the scroll bar.
      case Zoom::kFitWidth: scale_ = page->height() * across > room.height() ? acrossWithBar : across; break;
      case Zoom::kFitPage: scale_ = std::min(across, down); break;
      case Zoom::kCustom: break;
    }
    // Clamped in every mode, so fitting into a tiny window never goes below kMinScale.
    scale_ = std::clamp(scale_, kMinScale, kMaxScale);
  }
  // Read only after Page above, which may just have stored this page's error.
  view_->Show(page, scale_, pages_.empty() ? QString() : pageErrors_[static_cast<size_t>(current_)]);
}

void CFaxPreview::UpdatePage() {
  const int count = PageCount();
  pageLabel_->setText(count ? tr("Page %1 of %2").arg(current_ + 1).arg(count) : tr("No page"));
  first_->setEnabled(current_ > 0);
  previous_->setEnabled(current_ > 0);
  next_->setEnabled(current_ + 1 < count);
  last_->setEnabled(current_ + 1 < count);
  ApplyZoom();
  // Done after ApplyZoom has resized the view, so a new page starts at its top.
  scroll_->verticalScrollBar()->setValue(0);
}

QPushButton* CFaxPreview::AddButton(const QString& text) {
  auto* b = new QPushButton(text, this);
  // Inserting at Close's index pushes Close to the right, so it stays last.
  buttons_->insertWidget(buttons_->indexOf(closeButton_), b);
  return b;
}

void CFaxPreview::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void CFaxPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The fit modes follow the window's size; 100 % and custom scales stay as they are.
  if (zoom_ != Zoom::kCustom && zoom_ != Zoom::kActualSize) ApplyZoom();
}

void CFaxPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The fit is worked out again now that the shown window's layout has given the viewport its
  // size.
  ApplyZoom();
}

}  // namespace fax
