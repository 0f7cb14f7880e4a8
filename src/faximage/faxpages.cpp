#include "faximage/faxpages.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>

#include "faximage/faxcodec.h"
#include "lli/tiffquiet.h"

namespace faximage {

namespace {

constexpr uint32_t kMaxPageWidth = 8192;
constexpr uint32_t kMaxPageRows = 32768;
constexpr int kMaxPages = 1000;

// The page's rows through our Group 3 decoder, strip by strip. False when a
// row did not decode cleanly (the caller then asks libtiff).
bool DecodeGroup3(TIFF* tif, FaxPageBitmap& page) {
  uint32_t group3 = 0;
  if (!TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &group3)) group3 = 0;
  const FaxDataFormat format =
      (group3 & GROUP3OPT_2DENCODING) ? FaxDataFormat::TwoDimensional : FaxDataFormat::OneDimensional;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(page.height)) rowsPerStrip = page.height;
  uint64_t* byteCounts = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &byteCounts) || !byteCounts) return false;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  std::vector<uint8_t> data;
  int y = 0;
  for (uint32_t s = 0; s < strips && y < page.height; ++s) {
    if (byteCounts[s] > (uint64_t(64) << 20)) return false;
    data.resize(static_cast<size_t>(byteCounts[s]));
    const tmsize_t got = TIFFReadRawStrip(tif, s, data.data(), tmsize_t(data.size()));
    if (got < 0) return false;
    FaxDecoder decoder;
    decoder.Setup(data.data(), data.data() + got,
                  fillOrder == FILLORDER_LSB2MSB ? kFillOrderLsbFirst : kFillOrderMsbFirst, format);
    const int rows = std::min<int>(static_cast<int>(rowsPerStrip), page.height - y);
    for (int r = 0; r < rows; ++r, ++y) {
      uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.BytesPerRow();
      if (!decoder.DecodeRow(row, page.width)) return false;
    }
  }
  return y == page.height;
}

// Any one-bit page libtiff can read, row by row.
bool ReadScanlines(TIFF* tif, FaxPageBitmap& page, bool invert) {
  std::vector<uint8_t> row(std::max<tmsize_t>(TIFFScanlineSize(tif), page.BytesPerRow()));
  for (int y = 0; y < page.height; ++y) {
    if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    uint8_t* out = page.bits.data() + static_cast<size_t>(y) * page.BytesPerRow();
    for (int i = 0; i < page.BytesPerRow(); ++i) out[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
    if (page.width % 8) out[page.BytesPerRow() - 1] &= static_cast<uint8_t>(0xFF00 >> (page.width % 8));
  }
  return true;
}

}  // namespace

int FaxPageBitmap::RowRepeat() const {
  if (xResolution <= 0 || yResolution <= 0) return 1;
  return std::max(1, static_cast<int>(std::lround(xResolution / yResolution)));
}

FaxPages ReadFaxPages(const QString& path) {
  FaxPages result;
  imaging::SilenceLibTiff();
  imaging::TiffFile file(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
  if (!file) {
    result.error = QStringLiteral("\"%1\" is not a fax file that can be read.").arg(path);
    return result;
  }
  TIFF* tif = file.get();
  do {
    if (static_cast<int>(result.pages.size()) >= kMaxPages) {
      result.error = QStringLiteral("\"%1\" has more than %2 pages.").arg(path).arg(kMaxPages);
      break;
    }
    uint32_t width = 0, length = 0;
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const int number = static_cast<int>(result.pages.size()) + 1;
    if (bits != 1 || samples != 1 || TIFFIsTiled(tif) || width == 0 || length == 0 || width > kMaxPageWidth ||
        length > kMaxPageRows) {
      result.error = QStringLiteral("Page %1 of \"%2\" is not a fax page.").arg(number).arg(path);
      break;
    }
    FaxPageBitmap page;
    page.width = static_cast<int>(width);
    page.height = static_cast<int>(length);
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const float perInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0) page.xResolution = xres * perInch;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0) page.yResolution = yres * perInch;
    page.bits.assign(static_cast<size_t>(page.BytesPerRow()) * page.height, 0);
    const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
    bool read = false;
    if (compression == COMPRESSION_CCITTFAX3) {
      read = DecodeGroup3(tif, page);
      if (read && invert)
        for (uint8_t& b : page.bits) b = static_cast<uint8_t>(~b);
      if (read && page.width % 8)
        for (int y = 0; y < page.height; ++y)
          page.bits[static_cast<size_t>(y + 1) * page.BytesPerRow() - 1] &=
              static_cast<uint8_t>(0xFF00 >> (page.width % 8));
    }
    if (!read) {
      std::fill(page.bits.begin(), page.bits.end(), 0);
      read = ReadScanlines(tif, page, invert);
    }
    if (!read) {
      result.error = QStringLiteral("Page %1 of \"%2\" is damaged.").arg(number).arg(path);
      break;
    }
    result.pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tif));
  if (result.pages.empty() && result.error.isEmpty())
    result.error = QStringLiteral("\"%1\" holds no page.").arg(path);
  return result;
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<QSaveFile*>(png_get_io_ptr(png));
  if (out->write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) != static_cast<qint64>(length))
    png_error(png, "write failed");
}
void PngFlush(png_structp) {}

// Runs the writing steps under libpng's error jump; false when libpng gave up.
bool WritePngRows(QSaveFile& out, const FaxPageBitmap& page) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(page.BytesPerRow()));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const int repeat = page.RowRepeat();
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height * repeat), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The horizontal resolution in dots per metre, the same both ways.
  const auto perMetre = static_cast<png_uint_32>(std::lround(page.xResolution / 0.0254));
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < page.height; ++y) {
    // PNG grey: 0 is black.
    const uint8_t* in = page.Row(y);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(~in[i]);
    for (int r = 0; r < repeat; ++r) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

QString WriteSquarePng(const FaxPageBitmap& page, const QString& path) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  if (!WritePngRows(out, page)) {
    out.cancelWriting();
    return out.errorString().isEmpty() || out.error() == QFileDevice::NoError ? QStringLiteral("The PNG file could not be written.")
                                                                              : out.errorString();
  }
  if (!out.commit()) return out.errorString();
  return {};
}

QString PagePngPath(const QString& out, int index, int count) {
  if (count <= 1) return out;
  const QFileInfo info(out);
  const QString suffix = info.suffix();
  QString base = out;
  if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
  return QStringLiteral("%1-%2.%3").arg(base).arg(index + 1).arg(suffix.isEmpty() ? QStringLiteral("png") : suffix);
}

}  // namespace faximage
