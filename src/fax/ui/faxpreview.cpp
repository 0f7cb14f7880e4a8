#include "fax/ui/faxpreview.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstring>

#include "faximage/faxpages.h"
#include "platform/helpengine.h"
#include "platform/commandids.h"

namespace fax {

namespace {

constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 8.0;
constexpr double kZoomStep = 1.25;
constexpr int kMargin = 12;  // grey around the page

}  // namespace

QImage FaxPageImage(const faximage::FaxPageBitmap& page) {
  const int repeat = page.RowRepeat();
  QImage image(page.width, page.height * repeat, QImage::Format_Mono);
  if (image.isNull()) return image;
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  const int bytes = page.BytesPerRow();
  for (int y = 0; y < page.height; ++y)
    for (int r = 0; r < repeat; ++r) std::memcpy(image.scanLine(y * repeat + r), page.Row(y), static_cast<size_t>(bytes));
  // Same dots per inch both ways: the page keeps its physical size.
  const int dotsPerMetre = static_cast<int>(page.xResolution / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);
  return image;
}

// The page itself, drawn at the preview's scale; a smooth reduction keeps
// thin strokes of a reduced page visible as grey.
class CPageView : public QWidget {
 public:
  explicit CPageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void Show(const QImage* page, double scale) {
    page_ = page;
    scale_ = scale;
    cached_ = QPixmap();
    const QSize size = page ? QSize(static_cast<int>(page->width() * scale + 0.5), static_cast<int>(page->height() * scale + 0.5))
                            : QSize(1, 1);
    setFixedSize(size.expandedTo(QSize(1, 1)));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!page_) {
      p.fillRect(rect(), palette().window());
      return;
    }
    if (cached_.size() != size()) {
      cached_ = scale_ == 1.0 ? QPixmap::fromImage(*page_)
                              : QPixmap::fromImage(page_->convertToFormat(QImage::Format_Grayscale8)
                                                       .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    p.drawPixmap(0, 0, cached_);
  }

 private:
  const QImage* page_ = nullptr;
  double scale_ = 1.0;
  QPixmap cached_;
};

CFaxPreview::CFaxPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("faxPreview"));
  auto* layout = new QVBoxLayout(this);

  auto* navigation = new QHBoxLayout;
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
  shortcut({QKeySequence(Qt::Key_PageDown)}, [this] { GoTo(current_ + 1); });
  shortcut({QKeySequence(Qt::Key_PageUp)}, [this] { GoTo(current_ - 1); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { GoTo(0); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_End)}, [this] { GoTo(PageCount() - 1); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { SetZoom(Zoom::kActualSize); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { SetZoom(Zoom::kFitPage); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_2)}, [this] { SetZoom(Zoom::kFitWidth); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
           [this] { ZoomBy(kZoomStep); });
  shortcut({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { ZoomBy(1 / kZoomStep); });
  shortcut({QKeySequence(Qt::Key_Escape)}, [this] { close(); });
  shortcut({QKeySequence(Qt::Key_F1)}, [] { platform::ShowProgramHelp(cmd::kHelpPreviewFax); });

  resize(760, 900);
  UpdatePage();
}

CFaxPreview::~CFaxPreview() = default;

bool CFaxPreview::LoadFaxFile(const QString& path, QString* error) {
  const faximage::FaxPages read = faximage::ReadFaxPages(path);
  std::vector<QImage> pages;
  pages.reserve(read.pages.size());
  for (const faximage::FaxPageBitmap& page : read.pages) pages.push_back(FaxPageImage(page));
  if (error) *error = read.error;
  SetPages(std::move(pages));
  return !pages_.empty();
}

void CFaxPreview::SetPages(std::vector<QImage> pages) {
  pages_ = std::move(pages);
  current_ = 0;
  UpdatePage();
}

void CFaxPreview::GoTo(int index) {
  if (pages_.empty()) return;
  index = std::clamp(index, 0, PageCount() - 1);
  if (index == current_) return;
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

void CFaxPreview::ApplyZoom() {
  const QImage* page = pages_.empty() ? nullptr : &pages_[static_cast<size_t>(current_)];
  if (page) {
    const QSize room = scroll_->viewport()->size() - QSize(2 * kMargin, 2 * kMargin);
    const double across = double(std::max(1, room.width())) / page->width();
    // Fitting the width leaves room for the scroll bar that the height needs.
    const double acrossWithBar =
        double(std::max(1, room.width() - scroll_->verticalScrollBar()->sizeHint().width())) / page->width();
    const double down = double(std::max(1, room.height())) / page->height();
    switch (zoom_) {
      case Zoom::kActualSize: scale_ = 1.0; break;
      case Zoom::kFitWidth: scale_ = page->height() * across > room.height() ? acrossWithBar : across; break;
      case Zoom::kFitPage: scale_ = std::min(across, down); break;
      case Zoom::kCustom: break;
    }
    scale_ = std::clamp(scale_, kMinScale, kMaxScale);
  }
  view_->Show(page, scale_);
}

void CFaxPreview::UpdatePage() {
  const int count = PageCount();
  pageLabel_->setText(count ? tr("Page %1 of %2").arg(current_ + 1).arg(count) : tr("No page"));
  first_->setEnabled(current_ > 0);
  previous_->setEnabled(current_ > 0);
  next_->setEnabled(current_ + 1 < count);
  last_->setEnabled(current_ + 1 < count);
  ApplyZoom();
  scroll_->verticalScrollBar()->setValue(0);
}

QPushButton* CFaxPreview::AddButton(const QString& text) {
  auto* b = new QPushButton(text, this);
  buttons_->insertWidget(buttons_->indexOf(closeButton_), b);
  return b;
}

void CFaxPreview::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void CFaxPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (zoom_ != Zoom::kCustom && zoom_ != Zoom::kActualSize) ApplyZoom();
}

void CFaxPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyZoom();
}

}  // namespace fax
