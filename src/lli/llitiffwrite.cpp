// Writing TIFF files through libtiff.
#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lli/llicodec.h"
#include "lli/llipixels.h"
#include "lli/tiffquiet.h"

namespace lli::core {
namespace ML = MagickLib;

namespace {

// The libtiff compression for the library's TIFF parameter; false (with
// the failure) for an unknown one or a CCITT code on a picture that is not
// black and white.
bool TiffCompression(const ImageData& d, LlValue parameter, uint16_t& compression, Failure& failure) {
  const char* action = "Save TIF picture";
  switch (parameter) {
    case 0:
    case kTiffNone: compression = COMPRESSION_NONE; break;
    case kTiffLzw: compression = COMPRESSION_LZW; break;
    case kTiffPackBits: compression = COMPRESSION_PACKBITS; break;
    case kTiffCcitt1D: compression = COMPRESSION_CCITTRLE; break;
    case kTiffGroup3: compression = COMPRESSION_CCITTFAX3; break;
    case kTiffGroup4: compression = COMPRESSION_CCITTFAX4; break;
    default:
      failure = Fail(kErrBadArgument, "Unknown TIF compression.", action);
      failure.parameter = parameter;
      return false;
  }
  const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4;
  if (ccitt && d.bits != 1) {
    failure = Fail(kErrBadArgument,
                   "CCITT compression needs a black-and-white (1 bit per pixel) picture.", action);
    failure.parameter = parameter;
    return false;
  }
  return true;
}

// A TIFF open for writing on a new work file next to `path` (its name in
// `name`), so that a failure leaves the old file; null with the failure.
TIFF* OpenTiffWorkFile(const std::string& path, std::vector<char>& name, Failure& failure) {
  const char* action = "Save TIF picture";
  const std::string temp = path + ".XXXXXX";
  name.assign(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    failure = Fail(kErrWriteFailed, "Cannot write \"" + path + "\": " + std::strerror(errno), action);
    return nullptr;
  }
  // mkstemp makes the file private; give it the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  imaging::SilenceLibTiff();
  TIFF* tif = TIFFFdOpen(fd, name.data(), "w");
  if (!tif) {
    const int error = errno;
    ::close(fd);
    std::remove(name.data());
    failure = Fail(kErrWriteFailed, "Cannot write \"" + path + "\": " + std::strerror(error), action);
  }
  return tif;
}

void SetTiffResolution(TIFF* tif, const ImageData& d, const Magick::Image& image) {
  double dpi = d.Density();
  if (dpi <= 0) dpi = kDefaultDensity;
  double ydpi = dpi;
  if (!d.BlackAndWhite() && image.yResolution() > 0) {
    ydpi = image.yResolution();
    if (image.resolutionUnits() == Magick::PixelsPerCentimeterResolution) ydpi *= 2.54;
  }
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// The samples of a picture as the TIFF stores them: grey, RGB or palette
// indexes, one byte a sample before packing.
struct TiffSamples {
  std::vector<uint8_t> pixels;
  int spp = 1;
  int bps = 8;
  bool ok = true;  // false when the palette indexes could not be read
};

// The palette indexes of a 4- or 8-bit picture, and its colour map set on `tif`.
void PaletteSamples(TIFF* tif, const ML::Image* im, uint32_t w, uint32_t h, TiffSamples& s) {
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  // The colour map is copied at the size the bit depth gives, so the depth
  // must be known first.
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bps);
  const size_t n = size_t(1) << s.bps;
  std::vector<uint16_t> r(n, 0), g(n, 0), b(n, 0);
  for (size_t i = 0; i < im->colors && i < n; ++i) {
    r[i] = static_cast<uint16_t>(im->colormap[i].red * 65535u / MaxRGB);
    g[i] = static_cast<uint16_t>(im->colormap[i].green * 65535u / MaxRGB);
    b[i] = static_cast<uint16_t>(im->colormap[i].blue * 65535u / MaxRGB);
  }
  TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  s.pixels.resize(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const ML::PixelPacket* p = ML::AcquireImagePixels(im, 0, y, w, 1, &const_cast<ML::Image*>(im)->exception);
    const ML::IndexPacket* idx = p ? ML::AccessImmutableIndexes(im) : nullptr;
    if (!idx) {
      s.ok = false;
      return;
    }
    for (uint32_t x = 0; x < w; ++x) s.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(idx[x]);
  }
}

// Sets the photometric and sample fields of `tif` and gives the samples.
TiffSamples TiffSamplesOf(TIFF* tif, const ImageData& d, const Magick::Image& image, uint16_t compression) {
  const uint32_t w = static_cast<uint32_t>(d.Width()), h = static_cast<uint32_t>(d.Height());
  TiffSamples s;
  if (d.bits == 1) {
    s.bps = 1;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    s.pixels = d.BlackAndWhite() ? *d.BlackAndWhite() : ExportGray(image);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  } else if (d.bits == 8 && IsGray(image)) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    s.pixels = ExportGray(image);
  } else if (d.bits == 4 || d.bits == 8) {
    s.bps = d.bits;
    PaletteSamples(tif, image.constImage(), w, h, s);
  } else {
    s.spp = 3;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    s.pixels = ExportRgb(image, 0, 0, w, h);
  }
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bps);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  return s;
}

enum class RowsWritten { kAll, kFailed, kCancelled };

// Packs and writes the rows, stepping the current progress; `writeError` is
// the errno of the first failed write.
RowsWritten WriteTiffRows(TIFF* tif, const TiffSamples& s, uint32_t w, uint32_t h, int& writeError) {
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)), 0);
  Progress* progress = CurrentProgress();
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    const uint8_t* src = s.pixels.data() + static_cast<size_t>(y) * w * s.spp;
    if (s.bps == 8) {
      std::memcpy(row.data(), src, static_cast<size_t>(w) * s.spp);
    } else if (s.bps == 4) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < w; ++x) row[x / 2] |= (src[x] & 0x0F) << (x % 2 ? 0 : 4);
    } else {  // 1 bit, min-is-white: black pixels are set bits
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < w; ++x)
        if (src[x] < 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      writeError = errno;
      ok = false;
    }
    if (progress && !progress->Step(double(y + 1) / h)) return RowsWritten::kCancelled;
  }
  return ok ? RowsWritten::kAll : RowsWritten::kFailed;
}

}  // namespace

// Writes TIFF through libtiff ourselves: it gives every compression the
// program offers (including CCITT 1D) and exact control of the fields.
bool WriteTiff(const ImageData& d, const std::string& path, LlValue parameter, Failure& failure) {
  const char* action = "Save TIF picture";
  uint16_t compression;
  if (!TiffCompression(d, parameter, compression, failure)) return false;

  // Black and white straight from the buffer when there is one.
  Magick::Image image;
  if (!(d.bits == 1 && d.BlackAndWhite())) {
    image = d.Gm();
    Normalise(image, d.bits);
  }
  const uint32_t w = static_cast<uint32_t>(d.Width()), h = static_cast<uint32_t>(d.Height());
  std::vector<char> tname;
  TIFF* tif = OpenTiffWorkFile(path, tname, failure);
  if (!tif) return false;
  // Reading the picture's pixels may throw: then the work file goes too.
  struct WorkFile {
    TIFF* tif;
    const char* name;
    ~WorkFile() {
      if (tif) {
        TIFFClose(tif);
        std::remove(name);
      }
    }
  } work{tif, tname.data()};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  SetTiffResolution(tif, d, image);
  const TiffSamples samples = TiffSamplesOf(tif, d, image, compression);

  int writeError = 0;  // errno of the first failed write
  bool ok = samples.ok;
  if (ok) {
    const RowsWritten rows = WriteTiffRows(tif, samples, w, h, writeError);
    if (rows == RowsWritten::kCancelled) {
      failure = Fail(kErrCancelled, "The operation was stopped.", action);
      return false;  // the work file goes with `work`
    }
    ok = rows == RowsWritten::kAll;
  }
  if (ok && !TIFFWriteDirectory(tif)) {
    writeError = errno;
    ok = false;
  }
  work.tif = nullptr;
  TIFFClose(tif);  // closes fd
  if (ok && std::rename(tname.data(), path.c_str()) != 0) {
    writeError = errno;
    ok = false;
  }
  if (!ok) {
    std::remove(tname.data());
    failure = Fail(kErrWriteFailed,
                   "Cannot write \"" + path + "\"" + (writeError ? std::string(": ") + std::strerror(writeError) : "") +
                       ".",
                   action);
  }
  return ok;
}

}  // namespace lli::core
