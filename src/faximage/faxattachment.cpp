#include "faximage/faxattachment.h"

#include <QFile>
#include <QFileInfo>
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "faximage/faxcodec.h"
#include "faximage/faxpage.h"
#include "faximage/group3tiff.h"
#include <cerrno>
#include "faximage/postscriptwriter.h"
#include "faximage/tagline.h"
#include "lli/tiffquiet.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "platform/diskerror.h"
#include "platform/paths.h"

namespace faximage {

namespace {

constexpr int kFaxRowBytes = kFaxPageWidth / 8;
constexpr char kSoftware[] = "TelVora!";
constexpr char kTemporaryName[] = "tmp.tif";
// Wider sources are cut to the fax width anyway; beyond this a width is
// taken for damage rather than a picture.
constexpr uint32_t kMaxSourceWidth = 1u << 20;

QString CannotOpen(const QString& path) { return QStringLiteral("Cannot open <") + path + QStringLiteral(">"); }

// "Cannot write <path>", with what the system said when it said something; a
// disk without room for the page is said so in plain words.
QString CannotWrite(const QString& path, int error) {
  if (platform::NoRoomForFile(error)) return platform::WriteFailureText(QStringLiteral("the fax page"), path, error);
  QString text = QStringLiteral("Cannot write <") + path + QStringLiteral(">");
  if (error != 0) text += QStringLiteral(": ") + qt_error_string(error);
  return text;
}


}  // namespace

FaxResult ConvertToFaxTiff(const QString& sourcePath, const QString& faxFilePath) {
  FaxResult result;
  imaging::SilenceLibTiff();
  imaging::TiffFile source(TIFFOpen(QFile::encodeName(sourcePath).constData(), "rb"));
  // Only a one-bit, one-sample page can be copied row for row; anything else
  // would come out as noise on the far side.
  const auto readable = [&](uint16_t& photometric, uint32_t& width) {
    uint16_t bits = 0, samples = 0;
    photometric = PHOTOMETRIC_MINISWHITE;
    width = 0;
    TIFFGetFieldDefaulted(source.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(source.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(source.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(source.get(), TIFFTAG_IMAGEWIDTH, &width);
    return bits == 1 && samples == 1 && !TIFFIsTiled(source.get()) && width != 0 && width <= kMaxSourceWidth;
  };
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint32_t width = 0;
  if (source && !readable(photometric, width)) source.reset();
  if (!source) return result.Fail(FaxError::kCannotOpenSource, CannotOpen(sourcePath));
  imaging::TiffFile fax(TIFFOpen(QFile::encodeName(faxFilePath).constData(), "wb"));
  if (!fax) return result.Fail(FaxError::kCannotOpenOutput, CannotOpen(faxFilePath));
  TIFF* out = fax.get();

  // Every directory of the source becomes a page of the fax, in order.
  bool written = true;
  int writeError = 0;  // errno of the first failed write
  for (int page = 0;; ++page) {
    if (page > 0) {
      if (!TIFFReadDirectory(source.get())) break;
      if (!readable(photometric, width)) {
        result.Fail(FaxError::kCannotOpenSource, CannotOpen(sourcePath));
        break;
      }
      // The page before is complete: it goes to the file, and the next one
      // starts a directory of its own.
      if (!TIFFWriteDirectory(out)) {
        writeError = errno;
        written = false;
        break;
      }
    }
    uint32_t length = 0;
    TIFFGetField(source.get(), TIFFTAG_IMAGELENGTH, &length);

    Group3Page fields;
    fields.width = kFaxPageWidth;
    fields.rows = length;
    SetGroup3Fields(out, fields);
    TIFFSetField(out, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(out, TIFFTAG_FAXMODE, FAXMODE_NORTC);
    TIFFSetField(out, TIFFTAG_SOFTWARE, kSoftware);

    // The source should be exactly a fax row wide; a narrower one is padded
    // with white, a wider one cut, so the row buffer is never short.
    const tmsize_t sourceRow = TIFFScanlineSize(source.get());
    std::vector<unsigned char> row(std::max<tmsize_t>(sourceRow, kFaxRowBytes), 0);
    const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
    // The page ends where the source's data ends: a damaged or cut file (or
    // one that claims more rows than it holds) gives the rows it really has.
    // The rows are gathered and coded at once by our own Group 3 coder.
    std::vector<unsigned char> rows;
    rows.reserve(size_t(std::min<uint32_t>(length, 1u << 16)) * kFaxRowBytes);
    uint32_t copied = 0;
    for (; copied < length; ++copied) {
      std::fill(row.begin(), row.end(), 0);
      if (TIFFReadScanline(source.get(), row.data(), copied, 0) < 0) break;
      if (invert) {
        for (unsigned char& byte : row) byte = static_cast<unsigned char>(~byte);
      }
      if (width < static_cast<uint32_t>(kFaxPageWidth)) {
        if (width % 8) row[width / 8] &= static_cast<unsigned char>(0xFF00 >> (width % 8));
        std::fill(row.begin() + (width + 7) / 8, row.begin() + kFaxRowBytes, 0);
      }
      rows.insert(rows.end(), row.begin(), row.begin() + kFaxRowBytes);
    }
    if (copied > 0) {
      FaxEncoder coder;
      coder.Setup(kFillOrderLsbFirst, FaxDataFormat::OneDimensional);
      coder.Encode(rows.data(), kFaxPageWidth, int(copied), kFaxRowBytes);
      TIFFSetField(out, TIFFTAG_IMAGELENGTH, copied);
      if (TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(coder.Data()), tmsize_t(coder.Size())) < 0) {
        writeError = errno;
        written = false;
      }
    }
    if (copied < length) TIFFSetField(out, TIFFTAG_IMAGELENGTH, copied);
    if (!written) break;
    if (copied == 0) {
      // A page without a single row is no page of the fax.
      result.Fail(FaxError::kCannotOpenSource, CannotOpen(sourcePath));
      break;
    }
  }
  // The page reaches the disk here; a full disk leaves a file that no
  // reader can open, which must not go out as the fax.
  if (written && result.ok() && !TIFFFlush(out)) {
    writeError = errno;
    written = false;
  }
  source.reset();
  fax.reset();
  if (!written) {
    QFile::remove(faxFilePath);
    return result.Fail(FaxError::kWriteFailed, CannotWrite(faxFilePath, writeError));
  }
  if (!result.ok()) {
    QFile::remove(faxFilePath);
    return result;
  }
  result.Add(ImprintTagLine(faxFilePath));
  // A page whose tag line failed is not sent without it.
  if (!result.PageUsable()) QFile::remove(faxFilePath);
  return result;
}

namespace {

// The pages of a list the caller holds.
class ListedPages : public FaxPageSource {
 public:
  explicit ListedPages(const std::vector<CImageObject*>& pages) : pages_(pages) {}
  int PageCount() const override { return int(pages_.size()); }
  CImageObject* Page(int index, QString*) override { return pages_[size_t(index)]; }

 private:
  const std::vector<CImageObject*>& pages_;
};

bool HoldsPicture(const CImageObject* image) {
  // What a failed load leaves is no page: mailed, it would print black.
  return image && !image->IsPlaceholder() && (image->DisplayHandle() || image->MasterHandle());
}

}  // namespace

FaxResult ProduceFaxDocument(FaxPageSource& pages, const QString& faxFilePath, bool fitToPage,
                             const TagLineValues& tagLine, const FaxProgress& progress) {
  FaxResult result;
  // A fax not made must not leave the previous fax's pages to be sent: the
  // mail attaches whatever stands at the fax file path.
  QFile::remove(faxFilePath);
  const int count = pages.PageCount();
  if (count <= 0) {
    result.error = FaxError::kNoPicture;
    return result;
  }
  if (count > kMaxFaxPages) {
    return result.Fail(FaxError::kCannotOpenSource,
                       QStringLiteral("A fax holds at most %1 pages; this one has %2.").arg(kMaxFaxPages).arg(count));
  }
  imaging::SilenceLibTiff();
  const QString extension = QFileInfo(faxFilePath).suffix().toUpper();
  const QString temporary = platform::WorkFile(QLatin1String(kTemporaryName));
  QFile::remove(temporary);
  ProgramTagLine().SetValues(tagLine);

  // A single page: the picture is put back as it was shown (see the header).
  CImageObject* single = nullptr;
  LlHandle backup = 0;

  // The one-bit pages, one directory each, scaled to the fax width in grey
  // and dithered once at that size. A fax page of fewer than kFineRows rows
  // is labelled 98 lines per inch, half the 196 of its width: such a page
  // gets half the rows, so that it prints in the picture's proportions. A
  // page the library cannot make (far too long for a fax when not fitted; it
  // has said why) is not sent unscaled and cut: no fax file.
  bool made = true;
  int writeError = 0;
  bool opened = false;
  {
    imaging::TiffFile work(TIFFOpen(QFile::encodeName(temporary).constData(), "w"));
    opened = bool(work);
    if (!work) writeError = errno;
    for (int index = 0; work && index < count; ++index) {
      if (progress && !progress(index + 1, count)) {
        result.error = FaxError::kCancelled;
        made = false;
        break;
      }
      QString why;
      CImageObject* image = pages.Page(index, &why);
      if (!HoldsPicture(image)) {
        pages.Release(index);
        if (count == 1 && why.isEmpty()) {
          result.error = FaxError::kNoPicture;
        } else {
          if (why.isEmpty()) why = QStringLiteral("Page %1 of %2 holds no picture.").arg(index + 1).arg(count);
          result.Fail(FaxError::kCannotOpenSource, why);
        }
        made = false;
        break;
      }
      if (count == 1) {
        single = image;
        const LlHandle shown = image->DisplayHandle() ? image->DisplayHandle() : image->MasterHandle();
        backup = LliProcess(shown, -1, -1, -1, -1, lli::kProcessCopy);
      }
      const PageWrite written = AppendFaxPageImage(*image, fitToPage, !fitToPage && extension == QLatin1String("TIF"),
                                                   work.get(), &writeError);
      pages.Release(index);
      if (written == PageWrite::kNoPage) {
        // The imaging library has told why.
        result.error = FaxError::kPictureNotScaled;
        made = false;
        break;
      }
      if (written == PageWrite::kWriteFailed) {
        made = false;
        break;
      }
    }
  }
  if (!opened || (!made && result.ok())) {
    result.Fail(FaxError::kCannotSavePage, CannotWrite(temporary, writeError));
    made = false;
  }

  if (!made) {
    QFile::remove(temporary);
  } else if (extension == QLatin1String("TIF")) {
    result.Add(ConvertToFaxTiff(temporary, faxFilePath));
  } else if (extension == QLatin1String("PS")) {
    result.Add(TiffToPostScript(temporary, faxFilePath));
    // No page could be read: an empty document must not go out as the fax.
    if (result.ok() && QFileInfo(faxFilePath).exists() && QFileInfo(faxFilePath).size() == 0) {
      QFile::remove(faxFilePath);
      result.Fail(FaxError::kCannotOpenSource, CannotOpen(temporary));
    }
  } else {
    result.Fail(FaxError::kCannotOpenOutput, CannotOpen(faxFilePath));
  }

  if (single) {
    single->Clear();
    if (backup) {
      single->AdoptDisplay(LliProcess(backup, -1, -1, -1, -1, lli::kProcessCopy));
      LloDestroyObject(backup);
    }
    if (single->Owner()) single->Owner()->Repaint();
  }
  return result;
}

FaxResult ProduceFaxDocument(const std::vector<CImageObject*>& pages, const QString& faxFilePath, bool fitToPage,
                             const TagLineValues& tagLine, const FaxProgress& progress) {
  ListedPages source(pages);
  return ProduceFaxDocument(source, faxFilePath, fitToPage, tagLine, progress);
}

FaxResult ProduceFaxFile(CImageObject* image, const QString& faxFilePath, bool fitToPage,
                         const TagLineValues& tagLine) {
  return ProduceFaxDocument(std::vector<CImageObject*>{image}, faxFilePath, fitToPage, tagLine, {});
}

}  // namespace faximage
