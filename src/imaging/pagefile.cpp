#include "imaging/pagefile.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>
#include <poppler-qt6.h>
#include <tiffio.h>

#include <cmath>
#include <vector>

#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "lli/tiffquiet.h"

namespace imaging {

namespace {

// The fax page: 1728 pixels across at 204 dots per inch, 196 lines per inch,
// 2200 lines when fitted.
constexpr int kFaxWidth = 1728;
constexpr int kFittedLength = 2200;
constexpr double kFaxLinesPerDot = 196.0 / 204.0;
// A page longer than this many fax lines is no sheet of paper: about 2.5 m.
constexpr double kMaxPageLines = 20000;
// The largest sheet a PDF page may be to become a fax page, in inches a
// side: more than the largest paper in use (A0 is 33.1 x 46.8, ANSI E
// 34 x 44). Anything larger is a drawing or a damaged box, not a page to fax.
constexpr double kMaxPageInches = 50;
// A PDF ends with "%%EOF" within its last kilobyte; one that does not was cut
// short (or is no PDF), and would send a page with its end missing.
constexpr qint64 kEofWindow = 1024;

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// The number of pages Poppler said a damaged page tree claims, or 0.
long long ClaimedPages(const QString& reason) {
  static const QRegularExpression claim(QStringLiteral("Page count \\((\\d+)\\)"));
  const QRegularExpressionMatch match = claim.match(reason);
  return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString TooManyPages(const QString& path, long long count) {
  return QStringLiteral("\"%1\" has %2 pages; a fax takes at most %3.")
      .arg(FileName(path))
      .arg(count)
      .arg(kMaxDocumentPages);
}

// What Poppler last complained about while a document was opened, for the
// message of a file it cannot read.
QMutex g_popplerMutex;
QStringList g_popplerMessages;
void CollectPopplerMessage(const QString& message, const QVariant&) {
  QMutexLocker lock(&g_popplerMutex);
  if (g_popplerMessages.size() < 8) g_popplerMessages << message.trimmed();
}
void StartCollectingPopplerMessages() {
  static const bool installed = [] {
    Poppler::setDebugErrorFunction(&CollectPopplerMessage, QVariant());
    return true;
  }();
  (void)installed;
  QMutexLocker lock(&g_popplerMutex);
  g_popplerMessages.clear();
}
QString PopplerReason() {
  QMutexLocker lock(&g_popplerMutex);
  // The last complaint is the one that made it give up.
  return g_popplerMessages.isEmpty() ? QString() : g_popplerMessages.last();
}

PageFileStatus Fail(PageFileError error, const QString& message) { return {error, message}; }

// ---------------------------------------------------------------- pictures

// A picture file of one page, or a TIFF of one page per directory: read
// through the imaging library, page by page.
class PictureFile : public PageFile {
 public:
  PictureFile(QString path, int pages) : PageFile(std::move(path)), pages_(pages) {}
  int PageCount() const override { return pages_; }

  PageFileStatus LoadPage(int index, CImageObject& image, const PageRequest& request) override {
    if (index < 0 || index >= pages_)
      return Fail(PageFileError::kNoSuchPage, QStringLiteral("\"%1\" has no page %2.").arg(FileName(Path())).arg(index + 1));
    // Only as large as the fax page needs, when only grey is wanted.
    const QSize atLeast = request.greyIsEnough ? QSize(kFaxWidth, request.fitToPage ? kFittedLength : 1) : QSize();
    image.LoadFile(QFileInfo(Path()).absoluteFilePath(), 0, atLeast, request.greyIsEnough, index);
    if (image.IsPlaceholder() || !image.HasImage()) return Fail(PageFileError::kPictureFailed, QString());
    return {};
  }

 private:
  int pages_;
};

// The directories of a TIFF, counted up to one past the limit; 0 when libtiff
// cannot open it (the imaging library then says why when it is loaded).
long long CountTiffPages(const QString& path) {
  SilenceLibTiff();
  TiffFile tif(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
  if (!tif) return 0;
  long long count = 1;
  while (count <= kMaxDocumentPages && TIFFReadDirectory(tif.get())) ++count;
  return count;
}

bool LooksLikeTiff(const QByteArray& head) {
  return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
         head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4));
}

// ---------------------------------------------------------------- PDF

class PdfFile : public PageFile {
 public:
  PdfFile(QString path, std::unique_ptr<Poppler::Document> document)
      : PageFile(std::move(path)), document_(std::move(document)) {
    document_->setRenderHint(Poppler::Document::Antialiasing);
    document_->setRenderHint(Poppler::Document::TextAntialiasing);
    document_->setRenderHint(Poppler::Document::ThinLineSolid);
    document_->setPaperColor(Qt::white);
  }
  int PageCount() const override { return document_->numPages(); }
  bool IsPdf() const override { return true; }

  PageFileStatus LoadPage(int index, CImageObject& image, const PageRequest& request) override {
    image.Clear();
    if (index < 0 || index >= PageCount())
      return Fail(PageFileError::kNoSuchPage, QStringLiteral("\"%1\" has no page %2.").arg(FileName(Path())).arg(index + 1));
    StartCollectingPopplerMessages();
    const std::unique_ptr<Poppler::Page> page = document_->page(index);
    if (!page) return Damaged(index);
    // The page as it is shown, turned by its /Rotate.
    const QSizeF points = page->pageSizeF();
    if (!(points.width() >= 1 && points.height() >= 1) || !std::isfinite(points.width()) ||
        !std::isfinite(points.height()))
      return Damaged(index);
    const double widthInches = points.width() / 72.0, heightInches = points.height() / 72.0;
    // Rendered at exactly the size the fax page takes, so that it is not
    // scaled again: fitted, the whole fax page (a landscape page lying on its
    // side, to be turned); else the fax width and the lines of its height.
    double xres = 0, yres = 0;
    if (request.fitToPage && points.width() > points.height()) {
      xres = kFittedLength / widthInches;
      yres = kFaxWidth / heightInches;
    } else if (request.fitToPage) {
      xres = kFaxWidth / widthInches;
      yres = kFittedLength / heightInches;
    } else {
      xres = kFaxWidth / widthInches;
      yres = xres * kFaxLinesPerDot;
      if (heightInches * yres > kMaxPageLines)
        return Fail(PageFileError::kPageTooLarge,
                    QStringLiteral("Page %1 of \"%2\" is too long for a fax page (%3 x %4 inches).")
                        .arg(index + 1)
                        .arg(FileName(Path()))
                        .arg(widthInches, 0, 'f', 1)
                        .arg(heightInches, 0, 'f', 1));
    }
    const QImage rendered = page->renderToImage(xres, yres);
    if (rendered.isNull()) return Damaged(index);
    const QImage grey = rendered.convertToFormat(QImage::Format_Grayscale8);
    const auto width = static_cast<unsigned long>(grey.width());
    const auto height = static_cast<unsigned long>(grey.height());
    std::vector<std::uint8_t> pixels(size_t(width) * height);
    for (unsigned long y = 0; y < height; ++y)
      std::copy_n(grey.constScanLine(int(y)), width, pixels.begin() + std::ptrdiff_t(y * width));
    const LlHandle handle =
        LliCreateGreyImage(CImageObject::Application(), width, height, std::move(pixels), std::round(xres));
    if (!handle) return Damaged(index);
    image.Attach(handle);
    LloDestroyObject(handle);
    if (!image.HasImage() || image.IsPlaceholder()) return Damaged(index);
    return {};
  }

 private:
  PageFileStatus Damaged(int index) const {
    QString message = QStringLiteral("Page %1 of \"%2\" cannot be read: the PDF file is damaged.")
                          .arg(index + 1)
                          .arg(FileName(Path()));
    if (const QString reason = PopplerReason(); !reason.isEmpty()) message += QStringLiteral(" (%1)").arg(reason);
    return Fail(PageFileError::kDamaged, message);
  }

  std::unique_ptr<Poppler::Document> document_;
};

// A PDF that Poppler could not open, or found no page in. A page tree that
// claims more pages than the file holds is refused by the limit it breaks,
// which says more to the user than "damaged"; otherwise the message says why
// Poppler gave up.
PageFileStatus Unreadable(const QString& path, QString message) {
  const QString reason = PopplerReason();
  if (const long long claimed = ClaimedPages(reason); claimed > kMaxDocumentPages)
    return Fail(PageFileError::kTooManyPages, QStringLiteral("\"%1\" claims %2 pages; a fax takes at most %3.")
                                                  .arg(FileName(path))
                                                  .arg(claimed)
                                                  .arg(kMaxDocumentPages));
  if (!reason.isEmpty()) message += QStringLiteral(" (%1)").arg(reason);
  return Fail(PageFileError::kDamaged, message);
}

std::unique_ptr<PageFile> OpenPdf(const QString& path, PageFileStatus* status, const PasswordPrompt& password) {
  const QString name = FileName(path);
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      *status = Fail(PageFileError::kCannotOpen, QStringLiteral("Cannot open \"%1\": %2").arg(name, file.errorString()));
      return nullptr;
    }
    const qint64 size = file.size();
    file.seek(std::max<qint64>(0, size - kEofWindow));
    if (!file.read(kEofWindow).contains("%%EOF")) {
      *status = Fail(PageFileError::kDamaged,
                     QStringLiteral("\"%1\" is not a complete PDF file: it has been cut short.").arg(name));
      return nullptr;
    }
  }
  StartCollectingPopplerMessages();
  std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
  if (!document) {
    *status = Unreadable(path, QStringLiteral("\"%1\" cannot be read: the PDF file is damaged.").arg(name));
    return nullptr;
  }
  for (bool wrongBefore = false; document->isLocked(); wrongBefore = true) {
    const std::optional<QString> given = password ? password(path, wrongBefore) : std::nullopt;
    if (!given) {
      *status = Fail(PageFileError::kEncrypted,
                     QStringLiteral("\"%1\" is protected by a password; it cannot be opened without it.").arg(name));
      return nullptr;
    }
    // Either password opens the file; PDF passwords are Latin-1.
    const QByteArray bytes = given->toLatin1();
    document = Poppler::Document::load(path, bytes, bytes);
    if (!document) {
      *status = Fail(PageFileError::kDamaged, QStringLiteral("\"%1\" cannot be read: the PDF file is damaged.").arg(name));
      return nullptr;
    }
  }
  const int pages = document->numPages();
  if (pages > kMaxDocumentPages) {
    *status = Fail(PageFileError::kTooManyPages, TooManyPages(path, pages));
    return nullptr;
  }
  if (pages <= 0) {
    *status = Unreadable(path, QStringLiteral("\"%1\" holds no pages that can be read.").arg(name));
    return nullptr;
  }
  // Every page's sheet is checked now, so that a file that cannot be faxed
  // is refused before any page is made or anything is sent.
  for (int i = 0; i < pages; ++i) {
    const std::unique_ptr<Poppler::Page> page = document->page(i);
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    const double widthInches = points.width() / 72.0, heightInches = points.height() / 72.0;
    if (widthInches > kMaxPageInches || heightInches > kMaxPageInches) {
      *status = Fail(PageFileError::kPageTooLarge,
                     QStringLiteral("Page %1 of \"%2\" is %3 x %4 inches; a fax takes pages of at most %5 "
                                    "inches a side.")
                         .arg(i + 1)
                         .arg(name)
                         .arg(widthInches, 0, 'f', 1)
                         .arg(heightInches, 0, 'f', 1)
                         .arg(kMaxPageInches));
      return nullptr;
    }
  }
  return std::make_unique<PdfFile>(path, std::move(document));
}

QByteArray Head(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(1024);
}

}  // namespace

bool PageFile::LooksLikePdf(const QString& path) {
  // The header may follow a little junk; readers accept it within the first
  // kilobyte.
  return Head(path).contains("%PDF-");
}

std::unique_ptr<PageFile> PageFile::Open(const QString& path, PageFileStatus* status, const PasswordPrompt& password) {
  PageFileStatus ignored;
  if (!status) status = &ignored;
  *status = {};
  const QByteArray head = Head(path);
  if (head.contains("%PDF-")) return OpenPdf(path, status, password);
  if (LooksLikeTiff(head)) {
    const long long pages = CountTiffPages(path);
    if (pages > kMaxDocumentPages) {
      *status = Fail(PageFileError::kTooManyPages,
                     QStringLiteral("\"%1\" has more than %2 pages; a fax takes at most %2.")
                         .arg(FileName(path))
                         .arg(kMaxDocumentPages));
      return nullptr;
    }
    return std::make_unique<PictureFile>(path, pages > 0 ? int(pages) : 1);
  }
  return std::make_unique<PictureFile>(path, 1);
}

}  // namespace imaging
