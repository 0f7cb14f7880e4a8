#include "faximage/faxpage.h"

#include <QFile>
#include <tiffio.h>

#include <cerrno>
#include <cmath>

#include "faximage/faxattachment.h"
#include "faximage/tagline.h"
#include "imaging/tiffquiet.h"
#include "imaging/bilevelpage.h"
#include "imaging/imageobject.h"
#include "imaging/imageobjectcalc.h"

namespace faximage {

namespace {

// The resolution the page is written with; the fax file sets its own.
constexpr float kPageDpi = 204.0f;

bool WriteGroup4(const imaging::BilevelPage& page, const QString& path) {
  // Keeps the system's reason of the first failure for the caller.
  int firstError = 0;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.length));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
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
  TIFFClose(tif);
  if (!ok) {
    QFile::remove(path);
    errno = firstError;
  }
  return ok;
}

}  // namespace

PageWrite WriteFaxPageImage(const CImageObject& image, bool fitToPage, bool halfShortPages, const QString& path,
                            int* writeError) {
  imaging::SilenceLibTiff();
  // The page is made from the full picture (the master) at the size the
  // window's zoom would give it scaled to the fax width, so that it comes
  // out exactly 1728 (and 2200) whatever the zoom.
  const LlHandle source = image.MasterHandle() ? image.MasterHandle() : image.DisplayHandle();
  if (!source) return PageWrite::kNoPage;
  double width = image.GetDisplayWidth(), height = image.GetDisplayHeight();
  if (image.MasterHandle()) {
    width = image.GetMasterWidth() * image.ZoomX();
    height = image.GetMasterHeight() * image.ZoomY();
  }
  if (!(width > 0 && height > 0)) return PageWrite::kNoPage;
  const double fx = kFaxPageWidth / width;
  double fy = fitToPage ? kFittedPageLength / height : fx;
  // One row of margin keeps a page that the scaling rounds up to kFineRows
  // on the halved side too.
  if (halfShortPages && height * fy < kFineRows + 1) fy /= 2;
  const QSize size = imaging::ZoomedSize(1, 1, width * fx, height * fy);
  const imaging::BilevelPage page = imaging::MakeBilevelPage(source, static_cast<unsigned long>(size.width()),
                                                             static_cast<unsigned long>(size.height()));
  if (page.empty()) return PageWrite::kNoPage;
  errno = 0;
  if (WriteGroup4(page, path)) return PageWrite::kWritten;
  if (writeError) *writeError = errno;
  return PageWrite::kWriteFailed;
}

}  // namespace faximage
