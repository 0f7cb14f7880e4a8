#include "faximage/faxpage.h"

#include <QFile>
#include <tiffio.h>

#include <cerrno>
#include <cmath>

#include <QSizeF>

#include "faximage/faxattachment.h"
#include "faximage/tagline.h"
#include "lli/tiffquiet.h"
#include "lli/bilevelpage.h"
#include "imaging/imageobject.h"
#include "imaging/imageobjectcalc.h"

namespace faximage {

namespace {

// The resolution the page is written with; the fax file sets its own.
constexpr float kPageDpi = 204.0f;

// One directory of `tif`, uncompressed: the page is read back at once by the
// next step, and a page of rows costs a copy where coding and decoding it
// cost more than making it. False (errno says why) when it could not be
// written.
bool WritePage(const imaging::BilevelPage& page, TIFF* tif) {
  int firstError = 0;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.length));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.length));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, kPageDpi);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, kPageDpi);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  const tmsize_t size = static_cast<tmsize_t>(page.bits.size());
  bool ok = TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(page.bits.data()), size) == size;
  if (!ok) firstError = errno;
  ok = TIFFWriteDirectory(tif) && ok;
  if (!ok && !firstError) firstError = errno;
  if (!ok) errno = firstError;
  return ok;
}

// The page a quarter turn to the left: the old top row becomes the new left
// column, read from the bottom up.
imaging::BilevelPage TurnLeft(const imaging::BilevelPage& page) {
  imaging::BilevelPage turned;
  turned.width = page.length;
  turned.length = page.width;
  const size_t inStride = (page.width + 7) / 8, outStride = (turned.width + 7) / 8;
  turned.bits.assign(outStride * turned.length, 0);
  for (unsigned long y = 0; y < page.length; ++y) {
    const uint8_t* row = page.bits.data() + y * inStride;
    const uint8_t mask = uint8_t(0x80 >> (y & 7));
    for (size_t b = 0; b < inStride; ++b) {
      if (!row[b]) continue;  // text pages are mostly white
      for (int bit = 0; bit < 8; ++bit) {
        if (!(row[b] & (0x80 >> bit))) continue;
        const unsigned long x = b * 8 + bit;
        if (x >= page.width) break;
        turned.bits[(page.width - 1 - x) * outStride + y / 8] |= mask;
      }
    }
  }
  return turned;
}

// The picture's size as the page is made from it.
QSizeF SourceSize(const CImageObject& image) {
  if (image.MasterHandle()) return {image.GetMasterWidth() * image.ZoomX(), image.GetMasterHeight() * image.ZoomY()};
  return {double(image.GetDisplayWidth()), double(image.GetDisplayHeight())};
}

}  // namespace

bool TurnsToPortrait(const CImageObject& image, bool fitToPage) {
  const QSizeF size = SourceSize(image);
  return fitToPage && size.width() > size.height();
}

PageWrite AppendFaxPageImage(const CImageObject& image, bool fitToPage, bool halfShortPages, TIFF* tif,
                             int* writeError) {
  imaging::SilenceLibTiff();
  // The page is made from the full picture (the master) at the size the
  // window's zoom would give it scaled to the fax width, so that it comes
  // out exactly 1728 (and 2200) whatever the zoom.
  const LlHandle source = image.MasterHandle() ? image.MasterHandle() : image.DisplayHandle();
  if (!source) return PageWrite::kNoPage;
  const QSizeF sourceSize = SourceSize(image);
  const double width = sourceSize.width(), height = sourceSize.height();
  if (!(width > 0 && height > 0)) return PageWrite::kNoPage;
  const bool turn = TurnsToPortrait(image, fitToPage);
  QSize size;
  if (turn) {
    // Made lying on its side (2200 across, 1728 down), then turned.
    size = imaging::ZoomedSize(1, 1, kFittedPageLength, kFaxPageWidth);
  } else {
    const double fx = kFaxPageWidth / width;
    double fy = fitToPage ? kFittedPageLength / height : fx;
    // One row of margin keeps a page that the scaling rounds up to kFineRows
    // on the halved side too.
    if (halfShortPages && height * fy < kFineRows + 1) fy /= 2;
    size = imaging::ZoomedSize(1, 1, width * fx, height * fy);
  }
  imaging::BilevelPage page = imaging::MakeBilevelPage(source, static_cast<unsigned long>(size.width()),
                                                       static_cast<unsigned long>(size.height()));
  if (page.empty()) return PageWrite::kNoPage;
  if (turn) page = TurnLeft(page);
  errno = 0;
  if (WritePage(page, tif)) return PageWrite::kWritten;
  if (writeError) *writeError = errno;
  return PageWrite::kWriteFailed;
}

PageWrite WriteFaxPageImage(const CImageObject& image, bool fitToPage, bool halfShortPages, const QString& path,
                            int* writeError) {
  imaging::SilenceLibTiff();
  imaging::TiffFile tif(TIFFOpen(QFile::encodeName(path).constData(), "w"));
  if (!tif) {
    // Nothing could be made of the picture either: tell which.
    if (!(image.MasterHandle() || image.DisplayHandle())) return PageWrite::kNoPage;
    if (writeError) *writeError = errno;
    return PageWrite::kWriteFailed;
  }
  const PageWrite written = AppendFaxPageImage(image, fitToPage, halfShortPages, tif.get(), writeError);
  tif.reset();  // closed before a failed file is removed
  if (written != PageWrite::kWritten) QFile::remove(path);
  return written;
}

}  // namespace faximage
