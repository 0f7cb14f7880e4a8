/*
 * Reads the pages of a one-bit TIFF fax file into bitmaps, with 1 for black and pad bits zero, and
 * writes a page as PNG. ReadFaxPages decodes every directory of a file in one pass.
 * FaxPageReader::Open instead loads the file into memory and only checks and counts headers; Read
 * later reopens that copy through the libtiff client callbacks and decodes one directory on
 * demand. ReadPage tries the Group 3 decoder first and falls back to libtiff scanlines.
 * WriteSquarePng repeats rows so that unequal resolutions come out square.
 */
#include "faximage/faxpages.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <csetjmp>

#include "faximage/faxcodec.h"
#include "lli/tiffquiet.h"

namespace faximage {

namespace {

// Header limits that PageHeaderFault enforces, so one page's bitmap stays at most 8192 / 8 × 32768
// bytes, which is 32 MiB.
constexpr uint32_t kMaxPageWidth = 8192;
constexpr uint32_t kMaxPageRows = 32768;
constexpr int kMaxPages = 1000;

// The page's rows through our Group 3 decoder, strip by strip. False when a
// row did not decode cleanly (the caller then asks libtiff).
bool DecodeGroup3(TIFF* tif, FaxPageBitmap& page) {
  uint32_t group3 = 0;
  // A missing Group 3 options tag is read as one-dimensional coding.
  if (!TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &group3)) group3 = 0;
  const FaxDataFormat format =
      (group3 & GROUP3OPT_2DENCODING) ? FaxDataFormat::TwoDimensional : FaxDataFormat::OneDimensional;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // Zero, or more rows than the page has, means one strip holds the whole page.
  if (rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(page.height)) rowsPerStrip = page.height;
  uint64_t* byteCounts = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &byteCounts) || !byteCounts) return false;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  std::vector<uint8_t> data;
  int y = 0;
  for (uint32_t s = 0; s < strips && y < page.height; ++s) {
    // Strips over 64 MiB (64 << 20 bytes) are left to libtiff rather than buffered here.
    if (byteCounts[s] > (uint64_t(64) << 20)) return false;
    data.resize(static_cast<size_t>(byteCounts[s]));
    // Raw bytes are still coded. `got` can fall short of the stated count, and the decoder is
    // bounded to what was actually read.
    const tmsize_t got = TIFFReadRawStrip(tif, s, data.data(), tmsize_t(data.size()));
    if (got < 0) return false;
    // A fresh decoder per strip, because Setup clears the reference row and the bit state for data
    // that starts over.
    FaxDecoder decoder;
    decoder.Setup(data.data(), data.data() + got,
                  fillOrder == FILLORDER_LSB2MSB ? kFillOrderLsbFirst : kFillOrderMsbFirst, format);
    // The last strip may be short: with 2200 rows and 256 rows a strip, eight strips give 2048
    // rows and the ninth gives 152.
    const int rows = std::min<int>(static_cast<int>(rowsPerStrip), page.height - y);
    for (int r = 0; r < rows; ++r, ++y) {
      uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.BytesPerRow();
      // One unclean row abandons this path entirely; ReadPage then clears the bitmap and rereads
      // it through libtiff.
      if (!decoder.DecodeRow(row, page.width)) return false;
    }
  }
  // False when the strips ran out before every row was filled.
  return y == page.height;
}

// Any one-bit page libtiff can read, row by row.
bool ReadScanlines(TIFF* tif, FaxPageBitmap& page, bool invert) {
  // At least one output row wide, so the copy below never reads past the buffer even when
  // libtiff's scanline is shorter.
  std::vector<uint8_t> row(std::max<tmsize_t>(TIFFScanlineSize(tif), page.BytesPerRow()));
  for (int y = 0; y < page.height; ++y) {
    // Rows are asked for in order from 0, which libtiff needs for compressed data.
    if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    uint8_t* out = page.bits.data() + static_cast<size_t>(y) * page.BytesPerRow();
    for (int i = 0; i < page.BytesPerRow(); ++i) out[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
    // Clears the pad bits past the width: for a width of 1725, 1725 % 8 = 5, and 0xFF00 >> 5 cut
    // to a byte is 0xF8, which keeps the leftmost five pixels.
    if (page.width % 8) out[page.BytesPerRow() - 1] &= static_cast<uint8_t>(0xFF00 >> (page.width % 8));
  }
  return true;
}

}  // namespace

int FaxPageBitmap::RowRepeat() const {
  // Without both resolutions, each row is written once.
  if (xResolution <= 0 || yResolution <= 0) return 1;
  // Rounded ratio, at least 1: 204 × 98 dpi gives 2.08, so 2; 204 × 196 gives 1; a
  // taller-than-wide pixel also gives 1.
  return std::max(1, static_cast<int>(std::lround(xResolution / yResolution)));
}

namespace {

// Why the directory libtiff stands at is not a fax page this reader takes;
// empty when it is one.
QString PageHeaderFault(TIFF* tif, int number, const QString& path) {
  uint32_t width = 0, length = 0;
  // A missing width or length stays 0 and is refused below; bit depth and sample count default to
  // 1.
  uint16_t bits = 1, samples = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (bits != 1 || samples != 1 || TIFFIsTiled(tif) || width == 0 || length == 0 || width > kMaxPageWidth ||
      length > kMaxPageRows)
    return QStringLiteral("Page %1 of \"%2\" is not a fax page.").arg(number).arg(path);
  return {};
}

// Decodes the page of the directory libtiff stands at; empty when it did.
QString ReadPage(TIFF* tif, int number, const QString& path, FaxPageBitmap& page) {
  // Checked before anything is allocated, so a refused page never gets a bitmap.
  if (QString fault = PageHeaderFault(tif, number, path); !fault.isEmpty()) return fault;
  uint32_t width = 0, length = 0;
  // Without a photometric tag the page is taken as white-is-zero.
  uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  page.width = static_cast<int>(width);
  page.height = static_cast<int>(length);
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Centimetre units become per inch: 80 dots/cm × 2.54 = 203.2 dpi.
  const float perInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
  // An absent or non-positive resolution leaves the page's field as it was.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0) page.xResolution = xres * perInch;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0) page.yResolution = yres * perInch;
  page.bits.assign(static_cast<size_t>(page.BytesPerRow()) * page.height, 0);
  const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
  bool read = false;
  if (compression == COMPRESSION_CCITTFAX3) {
    read = DecodeGroup3(tif, page);
    // For black-is-zero data, flips every byte so that 1 means black.
    if (read && invert)
      for (uint8_t& b : page.bits) b = static_cast<uint8_t>(~b);
    // The flip turned the pad bits of each row's last byte to 1, so they are masked again.
    if (read && page.width % 8)
      for (int y = 0; y < page.height; ++y)
        page.bits[static_cast<size_t>(y + 1) * page.BytesPerRow() - 1] &=
            static_cast<uint8_t>(0xFF00 >> (page.width % 8));
  }
  // Covers every other compression as well as Group 3 data that the decoder rejected; the partly
  // decoded rows are wiped first.
  if (!read) {
    std::fill(page.bits.begin(), page.bits.end(), 0);
    read = ReadScanlines(tif, page, invert);
  }
  if (!read) return QStringLiteral("Page %1 of \"%2\" is damaged.").arg(number).arg(path);
  return {};
}

QString NotReadable(const QString& path) { return QStringLiteral("\"%1\" is not a fax file that can be read.").arg(path); }
QString TooManyPages(const QString& path) { return QStringLiteral("\"%1\" has more than %2 pages.").arg(path).arg(kMaxPages); }
QString NoPage(const QString& path) { return QStringLiteral("\"%1\" holds no page.").arg(path); }

// libtiff reading a file held in memory.
struct MemoryFile {
  // Not owned: the array must outlive every libtiff call made on the handle.
  const QByteArray* bytes;
  toff_t at = 0;
};
tmsize_t MemoryRead(thandle_t h, void* to, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // A seek past the end is allowed; reads from there return nothing.
  const toff_t left = f->at < toff_t(f->bytes->size()) ? toff_t(f->bytes->size()) - f->at : 0;
  // A negative request size is treated as 0.
  const tmsize_t n = static_cast<tmsize_t>(std::min<toff_t>(left, static_cast<toff_t>(std::max<tmsize_t>(size, 0))));
  if (n > 0) std::memcpy(to, f->bytes->constData() + f->at, static_cast<size_t>(n));
  f->at += static_cast<toff_t>(n);
  return n;
}
// The in-memory file is read-only, so libtiff gets a failure for any write.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  // Any whence other than SEEK_CUR or SEEK_END counts from the start; offsets are not bounded.
  const toff_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? toff_t(f->bytes->size()) : 0;
  f->at = base + offset;
  return f->at;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes->size()); }
// Refusing the map makes libtiff read through MemoryRead; the "m" in the open mode also asks it
// not to map.
int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, void*, toff_t) {}

imaging::TiffFile OpenInMemory(MemoryFile& file) {
  imaging::SilenceLibTiff();
  return imaging::TiffFile(TIFFClientOpen("fax", "rm", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                                          MemorySize, MemoryMap, MemoryUnmap));
}

}  // namespace

// The first directory is current after opening. A failing page stops the loop, but the pages read
// before it stay in `pages` next to the error.
FaxPages ReadFaxPages(const QString& path) {
  FaxPages result;
  imaging::SilenceLibTiff();
  imaging::TiffFile file(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
  if (!file) {
    result.error = NotReadable(path);
    return result;
  }
  TIFF* tif = file.get();
  do {
    // Checked before reading, so at most kMaxPages pages are kept and one directory more gives
    // TooManyPages.
    if (static_cast<int>(result.pages.size()) >= kMaxPages) {
      result.error = TooManyPages(path);
      break;
    }
    FaxPageBitmap page;
    result.error = ReadPage(tif, static_cast<int>(result.pages.size()) + 1, path, page);
    if (!result.error.isEmpty()) break;
    result.pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tif));
  // A file that yields neither a page nor an error still reports one.
  if (result.pages.empty() && result.error.isEmpty()) result.error = NoPage(path);
  return result;
}

QString FaxPageReader::Open(const QString& path) {
  path_ = path;
  count_ = 0;
  error_.clear();
  QFile in(path);
  // Files larger than kMaxFileBytes are refused before anything is read.
  if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxFileBytes) return error_ = NotReadable(path);
  // Kept for Read, which reopens this copy on each call instead of the file on disk.
  bytes_ = in.readAll();
  MemoryFile memory{&bytes_};
  imaging::TiffFile file = OpenInMemory(memory);
  if (!file) return error_ = NotReadable(path);
  do {
    if (count_ >= kMaxPages) {
      error_ = TooManyPages(path);
      break;
    }
    // Only headers are checked here; no page data is decoded.
    error_ = PageHeaderFault(file.get(), count_ + 1, path);
    if (!error_.isEmpty()) break;
    ++count_;
  } while (TIFFReadDirectory(file.get()));
  // With no page, returns the fault found or NoPage. A fault after at least one good page stays in
  // error_, while Open still returns empty and count_ covers only the pages before it.
  if (count_ == 0) return error_.isEmpty() ? error_ = NoPage(path) : error_;
  return {};
}

QString FaxPageReader::Read(int index, FaxPageBitmap& page) const {
  page = FaxPageBitmap();
  if (index < 0 || index >= count_) return NoPage(path_);
  // A new handle on every call keeps Read const and shares no libtiff state between calls.
  MemoryFile memory{&bytes_};
  imaging::TiffFile file = OpenInMemory(memory);
  // Directories count from 0, the same as index.
  if (!file || !TIFFSetDirectory(file.get(), static_cast<tdir_t>(index))) return NotReadable(path_);
  return ReadPage(file.get(), index + 1, path_, page);
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<QSaveFile*>(png_get_io_ptr(png));
  // png_error does not return: it jumps back to the setjmp in WritePngRows.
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
  // Nonzero when a later libpng step failed, including a short write in PngWrite; both structures
  // are freed there.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const int repeat = page.RowRepeat();
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // Height counts the repeats: 1100 rows at 204 × 98 dpi are written as 2200.
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height * repeat), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The horizontal resolution in dots per metre, the same both ways.
  const auto perMetre = static_cast<png_uint_32>(std::lround(page.xResolution / 0.0254));
  // Using the x resolution on both axes matches the square pixels the repeats give: 204 dpi /
  // 0.0254 rounds to 8031 per metre.
  png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < page.height; ++y) {
    // PNG grey: 0 is black.
    const uint8_t* in = page.Row(y);
    // The flip also turns pad bits white.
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
  // QSaveFile writes beside the target, which is replaced only on commit.
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  if (!WritePngRows(out, page)) {
    out.cancelWriting();
    // A libpng failure with no I/O error from Qt gets a generic message.
    return out.errorString().isEmpty() || out.error() == QFileDevice::NoError ? QStringLiteral("The PNG file could not be written.")
                                                                              : out.errorString();
  }
  if (!out.commit()) return out.errorString();
  return {};
}

QString PagePngPath(const QString& out, int index, int count) {
  // A single page keeps the name. Otherwise the page number goes before the suffix: "scan.png"
  // with index 0 becomes "scan-1.png", and a name without a suffix gets ".png".
  if (count <= 1) return out;
  const QFileInfo info(out);
  const QString suffix = info.suffix();
  QString base = out;
  if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
  return QStringLiteral("%1-%2.%3").arg(base).arg(index + 1).arg(suffix.isEmpty() ? QStringLiteral("png") : suffix);
}

}  // namespace faximage
