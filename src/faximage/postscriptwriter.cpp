#include "faximage/postscriptwriter.h"
#include "lli/tiffquiet.h"
#include "platform/diskerror.h"

#include <QFile>
#include <tiffio.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <string_view>


namespace faximage {

namespace {

// The name the documents carry and under which problems reach libtiff's
// error and warning handlers.
constexpr char kDocumentName[] = "Telvora fax";
constexpr std::string_view kEol = "\r\n";
constexpr char kHexDigits[] = "0123456789abcdef";
// US Letter in points.
constexpr double kPageWidth = 612.0;
constexpr double kPageHeight = 792.0;
// Image bytes on one data line of a grey or bilevel image: 70 hex digits.
constexpr int kBytesPerDataLine = 35;
// Break counter of the colour data: a line holds at most this many bytes.
constexpr int kColourLineBytes = 36;
// A strip or scan-line buffer larger than this comes from a broken file.
constexpr tmsize_t kMaxBufferBytes = tmsize_t{256} << 20;

// Defines colorimage for level 1 printers that lack it, by turning the RGB
// data into grey for the image operator.
constexpr std::string_view kColourImagePrologue[] = {
    "/bwproc {",
    "    rgbproc",
    "    dup length 3 idiv string 0 3 0",
    "    5 -1 roll {",
    "\tadd 2 1 roll 1 sub dup 0 eq {",
    "\t    pop 3 idiv",
    "\t    3 -1 roll",
    "\t    dup 4 -1 roll",
    "\t    dup 3 1 roll",
    "\t    5 -1 roll put",
    "\t    1 add 3 0",
    "\t} { 2 1 roll } ifelse",
    "    } forall",
    "    pop pop pop",
    "} def",
    "/colorimage where {pop} {",
    "    /colorimage {pop pop /rgbproc exch def {bwproc} image} bind def",
    "} ifelse",
};

// Buffered writer that keeps number formatting free of the user's locale.
class PsOutput {
 public:
  explicit PsOutput(FILE* file) : file_(file) { buffer_.reserve(kFlushAt + 256); }
  ~PsOutput() { Flush(); }

  PsOutput& operator<<(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kFlushAt) Flush();
    return *this;
  }
  PsOutput& operator<<(long long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, end - digits);
  }
  // Six decimals, as printf's %f writes them in the C locale.
  PsOutput& Fixed(double value) {
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    return *this << std::string_view(digits, result.ptr - digits);
  }
  void Hex(unsigned byte) {
    buffer_ += kHexDigits[(byte >> 4) & 0xf];
    buffer_ += kHexDigits[byte & 0xf];
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Eol() { *this << kEol; }
  void Line(std::string_view text) { *this << text << kEol; }

  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      if (!failed_) error_ = errno;
      failed_ = true;
    }
    buffer_.clear();
  }
  // True once a write has fallen short (a full disk, a size limit): the file
  // on disk is then a cut document.
  bool Failed() const { return failed_; }
  int Error() const { return error_; }  // errno of the first failed write

 private:
  static constexpr size_t kFlushAt = 64 * 1024;
  FILE* file_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0;
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct TiffFree {
  void operator()(void* p) const { _TIFFfree(p); }
};
using TiffBuffer = std::unique_ptr<unsigned char, TiffFree>;

// Truncates toward zero, keeping values a broken file may hold (NaN, huge)
// inside what an integer can say.
long long Truncated(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLimit = 1e15;
  return static_cast<long long>(std::fmax(-kLimit, std::fmin(kLimit, value)));
}

// What one image looks like, as far as the writer cares.
struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  double printedWidth = 0;  // points
  double printedHeight = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t extraSamples = 0;
  bool alpha = false;
  uint16_t photometric = 0;
  tmsize_t scanlineSize = 0;
  uint32_t strips = 0;
};

float Resolution(TIFF* tif, ttag_t tag) {
  float value = 0;
  // A missing, zero or negative resolution would give an endless page: take
  // the usual 72 pixels an inch instead.
  if (!TIFFGetField(tif, tag, &value) || !(value > 0) || !std::isfinite(value)) return 72.0f;
  return value;
}

// Size, resolution and printed size of the current image.
ImageInfo ReadSize(TIFF* tif) {
  ImageInfo im;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &im.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &im.height);
  im.strips = TIFFNumberOfStrips(tif);
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  double xres = Resolution(tif, TIFFTAG_XRESOLUTION);
  double yres = Resolution(tif, TIFFTAG_YRESOLUTION);
  if (unit == RESUNIT_NONE) {
    xres *= 72;
    yres *= 72;
  } else if (unit == RESUNIT_CENTIMETER) {
    xres *= 2.54;
    yres *= 2.54;
  }
  im.printedWidth = im.width * 72.0 / xres;
  im.printedHeight = im.height * 72.0 / yres;
  return im;
}

void WriteHeader(PsOutput& out, double ox, double oy, const ImageInfo& im) {
  out.Line("%!PS-Adobe-3.0");
  out.Line("%%Creator: telvora");
  out << "%%Title: " << kDocumentName << kEol;
  std::time_t now = std::time(nullptr);
  const char* date = std::ctime(&now);
  // ctime's text ends in its own line feed.
  out << "%%CreationDate: " << (date ? date : "\n");
  out.Line("%%DocumentData: Clean7Bit");
  out << "%%Origin: " << Truncated(ox) << " " << Truncated(oy) << kEol;
  out << "%%BoundingBox: 0 0 " << Truncated(std::ceil(im.printedWidth)) << " "
      << Truncated(std::ceil(im.printedHeight)) << kEol;
  out << "%%LanguageLevel: " << 1LL << kEol;
  out.Line("%%Pages: (atend)");
  out.Line("%%EndComments");
  out.Line("%%BeginSetup");
  out.Line("%%EndSetup");
}

// The remaining fields, with the photometric guessed when the file has none.
void ReadLayout(TIFF* tif, ImageInfo& im) {
  im.scanlineSize = TIFFScanlineSize(tif);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &im.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &im.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &im.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &im.compression);
  uint16_t* sampleInfo = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &im.extraSamples, &sampleInfo);
  im.alpha = im.extraSamples == 1 && sampleInfo && sampleInfo[0] == EXTRASAMPLE_ASSOCALPHA;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &im.photometric)) {
    int colourSamples = im.samplesPerPixel - im.extraSamples;
    if (colourSamples == 1) {
      bool fax = im.compression == COMPRESSION_CCITTRLE || im.compression == COMPRESSION_CCITTFAX3 ||
                 im.compression == COMPRESSION_CCITTFAX4 || im.compression == COMPRESSION_CCITTRLEW;
      im.photometric = fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    } else if (colourSamples == 3) {
      im.photometric = PHOTOMETRIC_RGB;
    } else {
      im.photometric = std::numeric_limits<uint16_t>::max();  // nothing we can draw
    }
  }
}

// Decides whether the image can be drawn; the reason for a refusal goes to
// libtiff's error handler.
bool Accept(TIFF* tif, ImageInfo& im) {
  const uint16_t b = im.bitsPerSample;
  if (b != 1 && b != 2 && b != 4 && b != 8) {
    TIFFError(kDocumentName, "Can not handle %d-bit/sample image", b);
    return false;
  }
  if (im.photometric == PHOTOMETRIC_MASK || im.photometric > PHOTOMETRIC_YCBCR) {
    TIFFError(kDocumentName, "Can not handle image with PhotometricInterpretation=%d", im.photometric);
    return false;
  }
  if (im.photometric == PHOTOMETRIC_YCBCR) {
    if (im.compression != COMPRESSION_JPEG || im.planar != PLANARCONFIG_CONTIG) {
      TIFFError(kDocumentName, "Can not handle image with %s", "PhotometricInterpretation=YCbCr");
      return false;
    }
    // libtiff's JPEG codec hands out RGB when asked.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    im.photometric = PHOTOMETRIC_RGB;
    im.scanlineSize = TIFFScanlineSize(tif);
  }
  if (im.photometric == PHOTOMETRIC_RGB && im.alpha && b != 8) {
    TIFFError(kDocumentName, "Can not handle %d-bit/sample RGB image with alpha", b);
    return false;
  }
  // Colour pages are drawn from interleaved 8-bit RGB only; fax pages never
  // need more.
  if (im.photometric == PHOTOMETRIC_SEPARATED) {
    TIFFError(kDocumentName, "Can not handle image with PhotometricInterpretation=%d", im.photometric);
    return false;
  }
  if (im.photometric == PHOTOMETRIC_RGB &&
      (b != 8 || im.planar != PLANARCONFIG_CONTIG || im.samplesPerPixel < 3)) {
    TIFFError(kDocumentName, "Can not handle %d-bit/sample RGB image", b);
    return false;
  }
  if (im.planar == PLANARCONFIG_SEPARATE && im.extraSamples > 0) {
    TIFFWarning(kDocumentName, "Ignoring extra samples");
  }
  return true;
}

TiffBuffer Allocate(tmsize_t size) {
  if (size <= 0 || size > kMaxBufferBytes) return nullptr;
  return TiffBuffer(static_cast<unsigned char*>(_TIFFmalloc(size)));
}

void WriteImageHead(PsOutput& out, const ImageInfo& im, std::string_view kind, long long bits,
                    std::string_view op) {
  out << "%%ImageData: " << (long long)im.width << " " << (long long)im.height << " "
      << (long long)im.bitsPerSample << " " << kind << " \"" << op << "\"" << kEol;
  out << "/scanLine " << (long long)im.scanlineSize << " string def" << kEol;
  out << (long long)im.width << " " << (long long)im.height << " " << bits << kEol;
  out << "[" << (long long)im.width << " 0 0 -" << (long long)im.height << " 0 "
      << (long long)im.height << "]" << kEol;
  out.Line("{currentfile scanLine readhexstring pop} bind");
  out.Line(op);
}

// Bilevel and grey: the strips as they decode, black as zero.
void WriteGreyImage(PsOutput& out, TIFF* tif, const ImageInfo& im) {
  WriteImageHead(out, im, "1 0 1 2", im.bitsPerSample, "image");
  tmsize_t stripSize = TIFFStripSize(tif);
  TiffBuffer buffer = Allocate(stripSize);
  if (!buffer) {
    TIFFError(kDocumentName, "No space for scanline buffer");
    return;
  }
  const unsigned invert = im.photometric == PHOTOMETRIC_MINISWHITE ? 0xff : 0;
  // With separate planes the extra samples follow the first plane's strips;
  // only the first plane is the picture.
  uint32_t strips = im.strips;
  if (im.planar == PLANARCONFIG_SEPARATE && im.samplesPerPixel > 1) strips /= im.samplesPerPixel;
  int onLine = 0;
  for (uint32_t s = 0; s < strips; ++s) {
    tmsize_t n = TIFFReadEncodedStrip(tif, s, buffer.get(), stripSize);
    if (n < 0) break;
    const unsigned char* p = buffer.get();
    for (tmsize_t i = 0; i < n; ++i) {
      if (onLine == kBytesPerDataLine) {
        out.Eol();
        onLine = 0;
      }
      out.Hex(p[i] ^ invert);
      ++onLine;
    }
  }
}

// Writes one colour as six hex digits.
void Rgb(PsOutput& out, unsigned r, unsigned g, unsigned b) {
  out.Hex(r & 0xff);
  out.Hex(g & 0xff);
  out.Hex(b & 0xff);
}

// Palette: every pixel expanded to RGB through the colour map.
void WritePaletteImage(PsOutput& out, TIFF* tif, const ImageInfo& im) {
  for (std::string_view line : kColourImagePrologue) out.Line(line);
  WriteImageHead(out, im, "3 0 1 2", 8, "false 3 colorimage");

  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return;
  const int b = im.bitsPerSample;
  if (b != 1 && b != 2 && b != 4 && b != 8) return;
  const int entries = 1 << b;
  bool sixteenBit = false;
  for (int i = 0; i < entries; ++i) sixteenBit |= red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
  if (!sixteenBit) TIFFWarning(kDocumentName, "Assuming 8-bit colormap");
  auto eight = [sixteenBit](uint16_t v) -> unsigned { return sixteenBit ? v * 255u / 65535u : v; };

  TiffBuffer row = Allocate(im.scanlineSize);
  if (!row) {
    TIFFError(kDocumentName, "No space for scanline buffer");
    return;
  }
  const int perByte = 8 / b;
  const int k = 3 * perByte;
  const unsigned mask = (1u << b) - 1;
  int counter = kColourLineBytes;
  for (uint32_t y = 0; y < im.height; ++y) {
    if (TIFFReadScanline(tif, row.get(), y, 0) < 0) break;
    for (tmsize_t i = 0; i < im.scanlineSize; ++i) {
      counter -= k;
      if (counter <= 0) {
        out.Eol();
        counter = kColourLineBytes - k;
      }
      const unsigned byte = row.get()[i];
      for (int shift = 8 - b; shift >= 0; shift -= b) {
        unsigned index = (byte >> shift) & mask;
        Rgb(out, eight(red[index]), eight(green[index]), eight(blue[index]));
      }
    }
  }
}

// Interleaved 8-bit RGB, extra samples left out.
void WriteRgbImage(PsOutput& out, TIFF* tif, const ImageInfo& im) {
  for (std::string_view line : kColourImagePrologue) out.Line(line);
  WriteImageHead(out, im, "3 0 1 2", 8, "false 3 colorimage");
  TiffBuffer row = Allocate(im.scanlineSize);
  if (!row) {
    TIFFError(kDocumentName, "No space for scanline buffer");
    return;
  }
  const tmsize_t step = im.samplesPerPixel;
  if (tmsize_t{im.width} * step > im.scanlineSize) return;
  int counter = kColourLineBytes;
  for (uint32_t y = 0; y < im.height; ++y) {
    if (TIFFReadScanline(tif, row.get(), y, 0) < 0) break;
    const unsigned char* p = row.get();
    for (uint32_t x = 0; x < im.width; ++x, p += step) {
      counter -= 3;
      if (counter <= 0) {
        out.Eol();
        counter = kColourLineBytes - 3;
      }
      Rgb(out, p[0], p[1], p[2]);
    }
  }
}

void WritePage(PsOutput& out, TIFF* tif, const ImageInfo& im, long long page) {
  out << "%%Page: " << page << " " << page << kEol;
  out.Line("gsave");
  out.Line("100 dict begin");
  // The picture fills the page whatever its aspect ratio.
  out.Fixed(kPageWidth) << " ";
  out.Fixed(kPageHeight) << " scale" << kEol;
  switch (im.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      WriteGreyImage(out, tif, im);
      break;
    case PHOTOMETRIC_PALETTE:
      WritePaletteImage(out, tif, im);
      break;
    case PHOTOMETRIC_RGB:
      WriteRgbImage(out, tif, im);
      break;
  }
  out.Eol();
  out.Line("end");
  out.Line("grestore");
  out.Line("showpage");
}

// One page for every image that can be drawn; returns the number of pages.
long long ConvertImages(PsOutput& out, TIFF* tif) {
  float ox = 0, oy = 0;
  TIFFGetField(tif, TIFFTAG_XPOSITION, &ox);
  TIFFGetField(tif, TIFFTAG_YPOSITION, &oy);
  long long pages = 0;
  do {
    ImageInfo im = ReadSize(tif);
    if (pages == 0) WriteHeader(out, ox, oy, im);
    ReadLayout(tif, im);
    if (Accept(tif, im)) WritePage(out, tif, im, ++pages);
  } while (TIFFReadDirectory(tif));
  return pages;
}

}  // namespace

FaxResult TiffToPostScript(const QString& tiffPath, const QString& outputPath) {
  FaxResult result;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(QFile::encodeName(outputPath).constData(), "wb"));
  if (!file) {
    return result.Fail(FaxError::kCannotOpenOutput, QStringLiteral("%1: %2: Cannot open output file.")
                                                        .arg(QString::fromLatin1(kDocumentName), outputPath));
  }
  imaging::TiffFile tif(TIFFOpen(QFile::encodeName(tiffPath).constData(), "rb"));
  if (!tif) return result;
  PsOutput out(file.get());
  long long pages = ConvertImages(out, tif.get());
  if (pages > 0) {
    out.Line("%%Trailer");
    out << "%%Pages: " << pages << kEol;
    out.Line("%%EOF");
  }
  out.Flush();
  // A document cut short by a failed write must not stand as the fax.
  int writeError = out.Error();
  const bool written = !out.Failed() && std::fclose(file.release()) == 0;
  if (!written) {
    if (writeError == 0) writeError = errno;
    file.reset();
    QFile::remove(outputPath);
    TIFFError(kDocumentName, "Can not write output file %s", QFile::encodeName(outputPath).constData());
    if (platform::NoRoomForFile(writeError))
      result.Fail(FaxError::kWriteFailed,
                  platform::WriteFailureText(QStringLiteral("the fax page"), outputPath, writeError));
    else
      result.Fail(FaxError::kWriteFailed, QStringLiteral("%1: Can not write output file %2: %3")
                                              .arg(QString::fromLatin1(kDocumentName), outputPath,
                                                   qt_error_string(writeError)));
  }
  return result;
}

}  // namespace faximage
