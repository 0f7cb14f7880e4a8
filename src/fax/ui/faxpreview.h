#pragma once
// The preview window: the pages of a fax as the far end prints them, each at
// its physical proportions (a 98-line page has its rows doubled, so nothing
// is squashed), one page at a time with First/Previous/Next/Last and Page
// Up/Down, zoomed to 100 %, the page width or the whole page. Its own
// buttons (Send, Print, Save...) are added by whoever opens it; Close is
// always there.
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QHBoxLayout;

namespace faximage {
struct FaxPageBitmap;
class FaxPageReader;
}

namespace fax {

class CPageView;

// A fax page as a one-bit picture (index 0 white, 1 black), each row
// repeated so that its pixels show square.
QImage FaxPageImage(const faximage::FaxPageBitmap& page);

// A one-bit page reduced to `size` (not larger than the page either way) as
// grey: each pixel the share of black in the part of the page it covers.
// Null for another format or size.
QImage ShrunkPage(const QImage& page, QSize size);

class CFaxPreview : public QWidget {
  Q_OBJECT

 public:
  enum class Zoom { kActualSize, kFitWidth, kFitPage, kCustom };

  explicit CFaxPreview(QWidget* parent = nullptr);
  ~CFaxPreview() override;

  // Opens the fax file and shows its first page; the others are decoded
  // when they are shown. False, with the reason, when it holds no page that
  // can be read.
  bool LoadFaxFile(const QString& path, QString* error = nullptr);
  // Pages that are already pictures with square pixels (a report page).
  void SetPages(std::vector<QImage> pages);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentPage() const { return current_; }  // from 0
  // Page `index` as shown at 100 %: one-bit for fax pages, rows repeated
  // for square pixels; decoded now if it was not yet. Null for a page of
  // the file that cannot be read.
  const QImage& Page(int index) const;
  void GoTo(int index);

  void SetZoom(Zoom zoom);
  Zoom CurrentZoom() const { return zoom_; }
  double Scale() const { return scale_; }
  void ZoomBy(double factor);

  // A button in the row beside Close, in the order added.
  QPushButton* AddButton(const QString& text);
  QPushButton* CloseButton() const { return closeButton_; }
  QLabel* PageLabel() const { return pageLabel_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdatePage();
  void ApplyZoom();

  // Decoded as they are shown (pages of a fax file) or all given (SetPages).
  mutable std::vector<QImage> pages_;
  mutable std::vector<QString> pageErrors_;
  std::unique_ptr<faximage::FaxPageReader> reader_;
  int current_ = 0;
  Zoom zoom_ = Zoom::kFitPage;
  double scale_ = 1.0;
  CPageView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QPushButton* first_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* last_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
};

}  // namespace fax
