#include "lli/llicodec.h"

#include "lli/llipixels.h"
#include "lli/tiffquiet.h"

#include <QFile>
#include <QSaveFile>

#include <tiffio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lli::core {
namespace ML = MagickLib;

namespace {

struct FormatInfo {
  int code;
  const char* name;  // GraphicsMagick coder, always named explicitly
};
static constexpr FormatInfo kFormats[] = {
    {kFormatBmp, "BMP"}, {kFormatTif, "TIFF"}, {kFormatPcx, "PCX"}, {kFormatGif, "GIF"},
    {kFormatJpg, "JPEG"}, {kFormatTga, "TGA"}, {kFormatPng, "PNG"},
};

// Files larger than this are not pictures we can hold anyway (a 600-dpi A4
// scan as an uncompressed 48-bit TIFF is about 210 MB).
constexpr qint64 kMaxFileBytes = qint64(256) << 20;

// No single PNG chunk other than image data may be larger than this: text,
// colour profiles and the like are small, and the decoder allocates what a
// chunk claims before it reads it.
constexpr quint32 kMaxPngChunkBytes = 4u << 20;

// Walks the chunks of a PNG file: every chunk must lie within the file, and
// none but image data may exceed kMaxPngChunkBytes. Empty when the chunk list
// is sound, else why not.
std::string CheckPngChunks(std::string_view bytes) {
  constexpr size_t kSignature = 8;
  size_t at = kSignature;
  const auto u32 = [&](size_t i) {
    return (quint32(quint8(bytes[i])) << 24) | (quint32(quint8(bytes[i + 1])) << 16) |
           (quint32(quint8(bytes[i + 2])) << 8) | quint32(quint8(bytes[i + 3]));
  };
  while (at + 8 <= bytes.size()) {
    const quint32 length = u32(at);
    const std::string type(bytes.substr(at + 4, 4));
    if (type != "IDAT" && length > kMaxPngChunkBytes) {
      return "its " + type + " block claims " + std::to_string(length) + " bytes, more than the limit of " +
             std::to_string(kMaxPngChunkBytes >> 20) + " MB for such a block";
    }
    if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4)
      return "its " + type + " block runs past the end of the file";
    if (type == "IEND") return {};
    at += size_t(length) + 12;
  }
  return "it ends before its last block";
}

bool LooksLikeTga(const unsigned char* h, size_t n) {
  if (n < 18) return false;
  const int idLength = h[0], mapType = h[1], type = h[2], depth = h[16];
  (void)idLength;
  if (mapType > 1) return false;
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  if (!(depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)) return false;
  const int width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
  if (width == 0 || height == 0) return false;
  if ((type == 1 || type == 9) && mapType != 1) return false;
  return true;
}

Failure Fail(int code, std::string message, const char* action) {
  Failure f;
  f.code = code;
  f.message = std::move(message);
  f.action = action;
  return f;
}

}  // namespace

const char* FormatName(int format) {
  for (const auto& f : kFormats)
    if (f.code == format) return f.name;
  return nullptr;
}

int DetectFormat(const unsigned char* h, size_t n) {
  if (n >= 2 && h[0] == 'B' && h[1] == 'M') return kFormatBmp;
  if (n >= 4 && std::memcmp(h, "GIF8", 4) == 0) return kFormatGif;
  if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return kFormatJpg;
  if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return kFormatPng;
  if (n >= 4 && (std::memcmp(h, "II*\0", 4) == 0 || std::memcmp(h, "MM\0*", 4) == 0))
    return kFormatTif;
  // PCX: manufacturer 10, a known version, run-length encoding 0/1, 1..8 bits.
  if (n >= 128 && h[0] == 0x0A && (h[1] <= 5 && h[1] != 1) && h[2] <= 1 &&
      (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
    return kFormatPcx;
  if (LooksLikeTga(h, n)) return kFormatTga;
  return 0;
}

void Normalise(Magick::Image& image, int bits) {
  ML::Image* im = image.constImage() ? const_cast<ML::Image*>(image.constImage()) : nullptr;
  if (im && im->matte) {
    // Transparent parts become white, as on paper.
    Magick::Image flat(Magick::Geometry(image.columns(), image.rows()), Magick::Color("white"));
    flat.density(image.density());
    flat.resolutionUnits(image.resolutionUnits());
    flat.composite(image, 0, 0, Magick::OverCompositeOp);
    image = flat;
  }
  if (image.colorSpace() != Magick::RGBColorspace) image.colorSpace(Magick::RGBColorspace);
  if (bits == 1) {
    if (image.classType() != Magick::PseudoClass || image.constImage()->colors > 2) {
      auto grey = ExportGray(image);
      for (auto& v : grey) v = v >= 128 ? 255 : 0;
      Magick::Image bw = ImportBilevel(image.columns(), image.rows(), grey.data());
      bw.density(image.density());
      bw.resolutionUnits(image.resolutionUnits());
      image = bw;
    }
  } else if (bits == 4 || bits == 8) {
    const unsigned limit = bits == 4 ? 16 : 256;
    if (image.classType() != Magick::PseudoClass || image.constImage()->colors > limit) {
      const bool grey = IsGray(image);
      image.quantizeColors(limit);
      image.quantizeDither(false);
      image.quantizeColorSpace(grey ? Magick::GRAYColorspace : Magick::RGBColorspace);
      image.quantize();
      if (image.colorSpace() != Magick::RGBColorspace) image.colorSpace(Magick::RGBColorspace);
    }
  } else if (image.classType() != Magick::DirectClass) {
    image.classType(Magick::DirectClass);
  }
}

std::unique_ptr<ImageData> DecodeImage(std::string_view bytes, int format, Failure& failure,
                                       unsigned long atLeastWidth, unsigned long atLeastHeight,
                                       bool greyIsEnough, unsigned page) {
  const char* action = "Read picture file";
  if (format == kFormatAuto) {
    format = DetectFormat(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (!format) {
      failure = Fail(kErrUnknownFormat,
                     "The file is not a BMP, GIF, JPG, PCX, PNG, TGA or TIF picture.", action);
      return nullptr;
    }
  }
  const char* coder = FormatName(format);
  if (!coder) {
    failure = Fail(kErrBadArgument, "Unknown picture format code.", action);
    failure.parameter = format;
    return nullptr;
  }
  if (format == kFormatPng) {
    const std::string problem = CheckPngChunks(bytes);
    if (!problem.empty()) {
      failure = Fail(kErrReadFailed, "The PNG picture is damaged or incomplete: " + problem + ".", action);
      return nullptr;
    }
  }
  if (greyIsEnough && page == 0) {
    bool handled = false;
    auto grey = DecodeGrey(bytes, format, failure, atLeastWidth, atLeastHeight, handled);
    if (handled) return grey;
  }
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    // Only the decoder of the format named is ever used: content that claims
    // to be something else does not reach any other decoder or delegate.
    Magick::Image probe;
    probe.quiet(true);
    probe.subImage(page);
    probe.subRange(1);
    probe.magick(coder);
    probe.fileName(std::string(coder) + ":");
    probe.ping(blob);
    // A file may declare no more than this; edits of it may grow further.
    const auto limit = static_cast<double>(kMaxPicturePixels);
    if (probe.columns() == 0 || probe.rows() == 0 ||
        static_cast<double>(probe.columns()) * probe.rows() > limit ||
        probe.columns() > ML::GetMagickResourceLimit(ML::WidthResource) ||
        probe.rows() > ML::GetMagickResourceLimit(ML::HeightResource)) {
      failure = Fail(kErrTooLarge,
                     "The picture declares a size of " + std::to_string(probe.columns()) + " x " +
                         std::to_string(probe.rows()) + " pixels. " + TooLargeText(kMaxPicturePixels),
                     action);
      return nullptr;
    }
    Magick::Image img;
    img.subImage(page);
    img.subRange(1);
    img.magick(coder);
    img.fileName(std::string(coder) + ":");
    img.quiet(false);
    // The JPEG decoder scales while decoding to the smallest of 1/1, 1/2,
    // 1/4 and 1/8 that still covers this size: a fraction of the work and
    // of the memory for a picture that is only wanted smaller.
    const bool reduce = format == kFormatJpg && atLeastWidth > 0 && atLeastHeight > 0;
    if (reduce) img.size(Magick::Geometry(atLeastWidth, atLeastHeight));
    try {
      img.read(blob);
    } catch (const Magick::WarningCorruptImage&) {
      throw;  // a truncated or damaged picture is an error, not a partial success
    } catch (const Magick::Warning&) {
      // Harmless remarks of a decoder (unknown tags and the like).
    }
    if (img.columns() == 0 || img.rows() == 0) throw std::runtime_error("The picture is empty.");
    if (img.xResolution() <= 0) {
      img.resolutionUnits(Magick::PixelsPerInchResolution);
      img.density(Magick::Geometry(kDefaultDensity, kDefaultDensity));
    }
    if (reduce && img.columns() < probe.columns()) {
      // Same paper size: fewer dots per inch.
      const double f = static_cast<double>(img.columns()) / static_cast<double>(probe.columns());
      const auto scaled = [f](double dpi) { return static_cast<unsigned>(std::max(1L, std::lround(dpi * f))); };
      img.density(Magick::Geometry(scaled(img.xResolution()), scaled(img.yResolution())));
    }
    if (img.constImage()->matte) Normalise(img, 24);
    const int bits = BitsOf(img);
    Normalise(img, bits);
    return std::make_unique<ImageData>(std::move(img), bits);
  } catch (const Magick::WarningCorruptImage& e) {
    failure = Fail(kErrReadFailed, std::string("The ") + coder + " picture is damaged or incomplete: " + e.what(),
                   action);
    return nullptr;
  } catch (...) {
    failure = FromCurrentException(kErrReadFailed, action);
    if (failure.code == kErrReadFailed)
      failure.message = std::string("The ") + coder + " picture cannot be read: " + failure.message;
    return nullptr;
  }
}

void FileBytes::Free::operator()(char* p) const { std::free(p); }

void FileBytes::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  const size_t rounded = (capacity + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  char* p = static_cast<char*>(std::aligned_alloc(kLargePageBytes, rounded));
  if (!p) throw std::bad_alloc();
  AdviseLargePages(p, rounded);
  std::unique_ptr<char, Free> fresh(p);
  if (size_) std::memcpy(p, data_.get(), size_);
  data_ = std::move(fresh);
  capacity_ = rounded;
}

bool LoadFileBytes(const std::string& path, FileBytes& bytes, Failure& failure) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    failure = Fail(kErrReadFailed, "Cannot open \"" + path + "\": " + file.errorString().toStdString(),
                   "Read picture file");
    return false;
  }
  if (file.size() > kMaxFileBytes) {
    failure = Fail(kErrTooLarge, "The file \"" + path + "\" is too large to be a picture.",
                   "Read picture file");
    return false;
  }
  // A regular file goes in one read into room of its size (and a little
  // more, to see that it ends there). A device or pipe has no size to check
  // beforehand and may never end: its room grows as it gives more, up to one
  // byte past the limit, so that only what it holds is allocated.
  FileBytes data;
  try {
    data.Reserve(static_cast<size_t>(file.isSequential() ? 0 : file.size()) + 1);
    while (static_cast<qint64>(data.size()) <= kMaxFileBytes) {
      if (data.size() == data.Capacity()) data.Reserve(data.Capacity() * 2);
      const qint64 want = std::min<qint64>(static_cast<qint64>(data.Capacity() - data.size()),
                                           kMaxFileBytes + 1 - static_cast<qint64>(data.size()));
      const qint64 got = file.read(data.data() + data.size(), want);
      if (got <= 0) break;
      data.SetSize(data.size() + static_cast<size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    failure = Fail(kErrTooLarge, "The file \"" + path + "\" is too large to be held in memory.",
                   "Read picture file");
    return false;
  }
  if (static_cast<qint64>(data.size()) > kMaxFileBytes) {
    failure = Fail(kErrTooLarge, "The file \"" + path + "\" is too large to be a picture.",
                   "Read picture file");
    return false;
  }
  bytes = std::move(data);
  return true;
}

// ------------------------------------------------------------------ writing

namespace {

// Writes TIFF through libtiff ourselves: it gives every compression the
// program offers (including CCITT 1D) and exact control of the fields.
bool WriteTiff(const ImageData& d, const std::string& path, LlValue parameter, Failure& failure) {
  const char* action = "Save TIF picture";
  uint16_t compression;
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

  // Black and white straight from the buffer when there is one.
  Magick::Image image;
  if (!(d.bits == 1 && d.BlackAndWhite())) {
    image = d.Gm();
    Normalise(image, d.bits);
  }
  const uint32_t w = static_cast<uint32_t>(d.Width()), h = static_cast<uint32_t>(d.Height());
  const bool grey8 = d.bits == 8 && IsGray(image);

  // Write next to the target and rename, so a failure leaves the old file.
  std::string temp = path + ".XXXXXX";
  std::vector<char> tname(temp.begin(), temp.end());
  tname.push_back('\0');
  int fd = mkstemp(tname.data());
  if (fd < 0) {
    failure = Fail(kErrWriteFailed, "Cannot write \"" + path + "\": " + std::strerror(errno), action);
    return false;
  }
  // mkstemp makes the file private; give it the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  imaging::SilenceLibTiff();
  // The work file goes again unless it is kept, also when reading the
  // picture's pixels throws; it is declared first, so the handle below is
  // closed before the file is removed.
  struct WorkFile {
    const char* name;
    bool keep = false;
    ~WorkFile() {
      if (!keep) std::remove(name);
    }
  } work{tname.data()};
  imaging::TiffFile file(TIFFFdOpen(fd, tname.data(), "w"));
  TIFF* const tif = file.get();
  if (!tif) {
    const int error = errno;
    ::close(fd);
    failure = Fail(kErrWriteFailed, "Cannot write \"" + path + "\": " + std::strerror(error), action);
    return false;
  }
  bool ok = true;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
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

  std::vector<uint8_t> row;
  const ML::Image* im = d.bits == 1 && d.BlackAndWhite() ? nullptr : image.constImage();
  std::vector<uint8_t> pixels;  // grey or rgb, or palette indexes
  int spp = 1, bps = 8;
  if (d.bits == 1) {
    bps = 1;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    pixels = d.BlackAndWhite() ? *d.BlackAndWhite() : ExportGray(image);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  } else if (grey8) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    pixels = ExportGray(image);
  } else if (d.bits == 4 || d.bits == 8) {
    bps = d.bits;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // The colour map is copied at the size the bit depth gives, so the depth
    // must be known first.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    const size_t n = size_t(1) << bps;
    std::vector<uint16_t> r(n, 0), g(n, 0), b(n, 0);
    for (size_t i = 0; i < im->colors && i < n; ++i) {
      r[i] = static_cast<uint16_t>(im->colormap[i].red * 65535u / MaxRGB);
      g[i] = static_cast<uint16_t>(im->colormap[i].green * 65535u / MaxRGB);
      b[i] = static_cast<uint16_t>(im->colormap[i].blue * 65535u / MaxRGB);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    pixels.resize(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h && ok; ++y) {
      const ML::PixelPacket* p = ML::AcquireImagePixels(im, 0, y, w, 1, &const_cast<ML::Image*>(im)->exception);
      const ML::IndexPacket* idx = p ? ML::AccessImmutableIndexes(im) : nullptr;
      if (!idx) {
        ok = false;
        break;
      }
      for (uint32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(idx[x]);
    }
  } else {
    spp = 3;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    pixels = ExportRgb(image, 0, 0, w, h);
  }
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  int writeError = 0;  // errno of the first failed write
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  row.assign(static_cast<size_t>(lineBytes), 0);
  Progress* progress = CurrentProgress();
  for (uint32_t y = 0; y < h && ok; ++y) {
    const uint8_t* src = pixels.data() + static_cast<size_t>(y) * w * spp;
    if (bps == 8) {
      std::memcpy(row.data(), src, static_cast<size_t>(w) * spp);
    } else if (bps == 4) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < w; ++x) row[x / 2] |= (src[x] & 0x0F) << (x % 2 ? 0 : 4);
    } else {  // 1 bit, min-is-white: black pixels are set bits
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < w; ++x)
        if (src[x] < 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      if (ok) writeError = errno;
      ok = false;
    }
    if (progress && !progress->Step(double(y + 1) / h)) {
      failure = Fail(kErrCancelled, "The operation was stopped.", action);
      return false;
    }
  }
  if (ok && !TIFFWriteDirectory(tif)) {
    writeError = errno;
    ok = false;
  }
  file.reset();  // closes fd
  work.keep = true;  // removed below when it fails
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

}  // namespace

bool WriteImageFile(const ImageData& d, const std::string& path, int format, LlValue parameter,
                    Failure& failure) {
  const char* action = "Save picture file";
  const char* coder = FormatName(format);
  if (!coder) {
    failure = Fail(kErrBadArgument, "Unknown picture format code.", action);
    failure.parameter = format;
    return false;
  }
  if (path.empty()) {
    failure = Fail(kErrBadArgument, "No file name given.", action);
    return false;
  }
  if (format == kFormatTif) {
    try {
      return WriteTiff(d, path, parameter, failure);
    } catch (...) {
      failure = FromCurrentException(kErrWriteFailed, "Save TIF picture");
      return false;
    }
  }
  if (format == kFormatJpg && (parameter < 1 || parameter > 100)) {
    failure = Fail(kErrBadArgument, "The JPG quality must be between 1 and 100.", action);
    failure.parameter = parameter;
    return false;
  }
  try {
    Magick::Image image = d.Gm();
    image.quiet(true);
    int bits = d.bits;
    if (format == kFormatJpg) {
      // No palettes in JPG: grey pictures stay grey, the others are colour.
      if (bits <= 8 && IsGray(image)) {
        Normalise(image, 24);
        image.type(Magick::GrayscaleType);
      } else {
        Normalise(image, 24);
      }
      image.quality(static_cast<unsigned>(parameter));
    } else if (format == kFormatGif) {
      Normalise(image, bits == 24 ? 8 : bits);
    } else {
      Normalise(image, bits);
    }
    if (bits == 1 && format == kFormatTga) {
      // TGA has no one-bit form that readers accept (GraphicsMagick would
      // write grey of depth 1): a colour-mapped file with the two colours,
      // which reads back as one bit per pixel.
      image.type(Magick::PaletteType);
    } else if (bits == 1 && format != kFormatJpg) {
      image.type(Magick::BilevelType);
    }
    image.magick(coder);
    Magick::Blob blob;
    image.write(&blob, coder);
    if (format == kFormatTga && blob.length() > 16 && static_cast<const unsigned char*>(blob.data())[16] == 1) {
      // Any picture of two greys came out as grey of depth 1 too, which no
      // reader (this program's own included) accepts: colour-mapped instead.
      image.type(Magick::PaletteType);
      image.write(&blob, coder);
    }
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(static_cast<const char*>(blob.data()), static_cast<qint64>(blob.length())) !=
            static_cast<qint64>(blob.length()) ||
        !out.commit()) {
      failure = Fail(kErrWriteFailed, "Cannot write \"" + path + "\": " + out.errorString().toStdString(),
                     action);
      return false;
    }
    return true;
  } catch (...) {
    failure = FromCurrentException(kErrWriteFailed, action);
    return false;
  }
}

}  // namespace lli::core
