// JPEG and PNG pictures read straight into grey values, for a picture that
// is wanted only as a black-and-white page. The decoders' own libraries do
// the work a row at a time: a JPEG gives its brightness channel alone and is
// scaled down while decoding by any eighth (not only 1/2, 1/4, 1/8) that
// still covers the size asked for; a PNG is turned into grey row by row.
// Neither ever becomes a 16-bit-per-channel colour picture, which is most of
// the time and nearly all the memory of reading a big picture in colour.
#include "lli/llicodec.h"
#include "lli/llipixels.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>

namespace lli::core {

namespace {

constexpr const char* kAction = "Read picture file";

Failure ReadFailure(int code, std::string message) {
  Failure f;
  f.code = code;
  f.message = std::move(message);
  f.action = kAction;
  return f;
}

// The declared size, before anything is decoded.
bool WithinLimits(unsigned long width, unsigned long height, Failure& failure) {
  if (width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
      static_cast<double>(width) * height <= static_cast<double>(kMaxGreyPicturePixels))
    return true;
  failure = ReadFailure(kErrTooLarge, "The picture declares a size of " + std::to_string(width) + " x " +
                                          std::to_string(height) + " pixels, more than the limits of " +
                                          std::to_string(kMaxGreyPicturePixels / 1000000) + " million pixels and " +
                                          std::to_string(kMaxPictureSide) + " pixels a side for a fax page.");
  return false;
}

// Grey of 8-bit red, green and blue with the weights (and the rounding) of
// the library's colour-to-grey export, so that a picture gives the same grey
// values whichever way it was read.
inline std::uint8_t GreyOf(unsigned r, unsigned g, unsigned b) {
  const std::uint64_t v = (19595ull * r + 38470ull * g + 7471ull * b) * 257u;
  return static_cast<std::uint8_t>((v + (1u << 15)) >> 24);
}

// 8-bit value over white paper through an 8-bit alpha, in 16 bits.
inline unsigned OverWhite16(unsigned v, unsigned alpha) {
  return (v * 257u * alpha + 65535u * (255u - alpha) + 127u) / 255u;
}

inline std::uint8_t GreyOf16(unsigned r, unsigned g, unsigned b) {
  const std::uint64_t v = 19595ull * r + 38470ull * g + 7471ull * b;
  return static_cast<std::uint8_t>((v + (1u << 15)) >> 24);
}

std::unique_ptr<ImageData> Picture(unsigned long width, unsigned long height, std::vector<std::uint8_t> grey,
                                   bool blackAndWhite, double dpi) {
  return blackAndWhite ? ImageData::FromBlackAndWhite(width, height, std::move(grey), dpi)
                       : ImageData::FromGrey(width, height, std::move(grey), dpi);
}

bool OnlyBlackAndWhite(const std::uint8_t* grey, size_t n) {
  return std::all_of(grey, grey + n, [](std::uint8_t v) { return v == 0 || v == 255; });
}

// ------------------------------------------------------------------ JPEG

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool damaged;
};

void OnJpegError(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// A warning of the decoder means damaged data (cut short, bad codes), which
// the colour path refuses too; trace messages are ignored.
void OnJpegMessage(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  if (level >= 0 || e->damaged) return;
  (*c->err->format_message)(c, e->message);
  e->damaged = true;
}

struct JpegJob {
  jpeg_decompress_struct info;
  JpegErrors errors;
  bool created = false;
  // In: the bytes, the size wanted; out: the picture.
  std::string_view bytes;
  unsigned long atLeastWidth = 0, atLeastHeight = 0;
  std::vector<std::uint8_t> grey;
  unsigned long width = 0, height = 0, fullWidth = 0;
  bool handled = true;
  Failure failure;
};

// The smallest eighth of the picture that still covers the size asked for.
unsigned EighthsFor(unsigned long width, unsigned long height, unsigned long atLeastWidth,
                    unsigned long atLeastHeight) {
  if (atLeastWidth == 0 || atLeastHeight == 0) return 8;
  for (unsigned m = 1; m < 8; ++m)
    if ((width * m + 7) / 8 >= atLeastWidth && (height * m + 7) / 8 >= atLeastHeight) return m;
  return 8;
}

// Everything between setjmp and the end lives in `job`, outside this frame.
bool DecodeJpeg(JpegJob& job) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_create_decompress(&job.info);
  job.created = true;
  jpeg_mem_src(&job.info, reinterpret_cast<const unsigned char*>(job.bytes.data()),
               static_cast<unsigned long>(job.bytes.size()));
  jpeg_read_header(&job.info, TRUE);
  const J_COLOR_SPACE space = job.info.jpeg_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
    job.handled = false;  // CMYK and the like: the colour path knows them
    return true;
  }
  job.fullWidth = job.info.image_width;
  if (!WithinLimits(job.info.image_width, job.info.image_height, job.failure)) return false;
  job.info.scale_num = EighthsFor(job.info.image_width, job.info.image_height, job.atLeastWidth, job.atLeastHeight);
  job.info.scale_denom = 8;
  job.info.out_color_space = JCS_GRAYSCALE;  // the brightness channel alone
  job.info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&job.info);
  job.width = job.info.output_width;
  job.height = job.info.output_height;
  job.grey = LargeBuffer(static_cast<size_t>(job.width) * job.height);
  JSAMPROW rows[16];
  while (job.info.output_scanline < job.height) {
    const unsigned at = job.info.output_scanline;
    const unsigned n = std::min<unsigned>(16, job.height - at);
    for (unsigned i = 0; i < n; ++i) rows[i] = job.grey.data() + static_cast<size_t>(at + i) * job.width;
    if (jpeg_read_scanlines(&job.info, rows, n) == 0) break;  // the data ended (reported as damage)
  }
  if (job.info.output_scanline < job.height) job.errors.damaged = true;
  if (!job.errors.damaged) jpeg_finish_decompress(&job.info);
  return true;
}

double JpegDensity(const jpeg_decompress_struct& info) {
  if (!info.saw_JFIF_marker || info.X_density <= 1) return 0;
  return info.density_unit == 2 ? info.X_density * 2.54 : info.X_density;
}

std::unique_ptr<ImageData> ReadJpeg(std::string_view bytes, unsigned long atLeastWidth,
                                    unsigned long atLeastHeight, Failure& failure, bool& handled) {
  JpegJob job;
  job.bytes = bytes;
  job.atLeastWidth = atLeastWidth;
  job.atLeastHeight = atLeastHeight;
  job.info.err = jpeg_std_error(&job.errors.mgr);
  job.errors.mgr.error_exit = OnJpegError;
  job.errors.mgr.emit_message = OnJpegMessage;
  job.errors.damaged = false;
  job.errors.message[0] = '\0';
  bool ok = false;
  double dpi = 0;
  try {
    ok = DecodeJpeg(job);
    dpi = ok && job.handled ? JpegDensity(job.info) : 0;
  } catch (...) {
    if (job.created) jpeg_destroy_decompress(&job.info);
    throw;
  }
  if (job.created) jpeg_destroy_decompress(&job.info);
  handled = job.handled;
  if (!handled) return nullptr;
  if (!ok && job.failure.code) {
    failure = job.failure;
    return nullptr;
  }
  if (!ok || job.errors.damaged) {
    failure = ReadFailure(kErrReadFailed, std::string(ok ? "The JPEG picture is damaged or incomplete: "
                                                         : "The JPEG picture cannot be read: ") +
                                              job.errors.message);
    return nullptr;
  }
  // Same paper size when decoded smaller: fewer dots per inch.
  const double scaled = dpi > 0 ? std::max(1.0, std::round(dpi * job.width / job.fullWidth)) : 0;
  const bool blackAndWhite = OnlyBlackAndWhite(job.grey.data(), job.grey.size());
  return Picture(job.width, job.height, std::move(job.grey), blackAndWhite, scaled);
}

// ------------------------------------------------------------------- PNG

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view bytes;
  size_t at = 0;
  std::vector<std::uint8_t> grey, row;
  unsigned long width = 0, height = 0;
  double dpi = 0;
  bool blackAndWhite = true;
  bool handled = true;
  char message[200] = {};
  Failure failure;
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", text ? text : "");
  png_longjmp(png, 1);
}

// Harmless remarks (an odd colour profile and the like) are not errors.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->bytes.size() - job->at) png_error(png, "the file ends early");
  std::memcpy(out, job->bytes.data() + job->at, n);
  job->at += n;
}

// One row of 8-bit samples (grey, grey+alpha, RGB or RGBA) into grey.
void GreyRow(const std::uint8_t* in, int channels, unsigned long width, std::uint8_t* out, bool& blackAndWhite) {
  bool bw = true;
  for (unsigned long x = 0; x < width; ++x, in += channels) {
    unsigned r = in[0], g = in[0], b = in[0];
    if (channels >= 3) g = in[1], b = in[2];
    if (channels == 2 || channels == 4) {
      // Transparent parts become white, as on paper.
      const unsigned a = in[channels - 1];
      const unsigned r16 = OverWhite16(r, a), g16 = OverWhite16(g, a), b16 = OverWhite16(b, a);
      out[x] = GreyOf16(r16, g16, b16);
      bw = bw && r16 == g16 && g16 == b16 && (r16 == 0 || r16 == 65535);
    } else {
      out[x] = GreyOf(r, g, b);
      bw = bw && r == g && g == b && (r == 0 || r == 255);
    }
  }
  blackAndWhite = blackAndWhite && bw;
}

bool DecodePng(PngJob& job) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_read_fn(job.png, &job, ReadPngBytes);
  png_read_info(job.png, job.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(job.png, job.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  if (interlace != PNG_INTERLACE_NONE) {
    job.handled = false;  // needs the whole picture at once: the colour path reads it
    return true;
  }
  if (!WithinLimits(width, height, job.failure)) return false;
  png_uint_32 xppu = 0, yppu = 0;
  int unit = 0;
  if (png_get_pHYs(job.png, job.info, &xppu, &yppu, &unit) && xppu > 0)
    job.dpi = unit == PNG_RESOLUTION_METER ? xppu * 0.0254 : xppu;
  png_set_expand(job.png);    // palette to colour, low depths to 8 bits, transparency to alpha
  png_set_scale_16(job.png);  // 16 bits to 8, rounded
  png_read_update_info(job.png, job.info);
  const int channels = png_get_channels(job.png, job.info);
  if (channels < 1 || channels > 4 || png_get_rowbytes(job.png, job.info) < size_t(width) * channels)
    png_error(job.png, "unexpected row layout");
  job.width = width;
  job.height = height;
  job.row.resize(png_get_rowbytes(job.png, job.info));
  job.grey = LargeBuffer(static_cast<size_t>(width) * height);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(job.png, job.row.data(), nullptr);
    GreyRow(job.row.data(), channels, width, job.grey.data() + static_cast<size_t>(y) * width, job.blackAndWhite);
  }
  png_read_end(job.png, nullptr);
  return true;
}

std::unique_ptr<ImageData> ReadPng(std::string_view bytes, Failure& failure, bool& handled) {
  PngJob job;
  job.bytes = bytes;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  if (job.png) job.info = png_create_info_struct(job.png);
  bool ok = job.png && job.info;
  try {
    if (ok) ok = DecodePng(job);
  } catch (...) {
    png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr, nullptr);
    throw;
  }
  png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr, nullptr);
  handled = job.handled;
  if (!handled) return nullptr;
  if (!ok) {
    failure = job.failure.code ? job.failure
                               : ReadFailure(kErrReadFailed,
                                             std::string("The PNG picture is damaged or incomplete: ") + job.message);
    return nullptr;
  }
  return Picture(job.width, job.height, std::move(job.grey), job.blackAndWhite, job.dpi);
}

}  // namespace

std::unique_ptr<ImageData> DecodeGrey(std::string_view bytes, int format, Failure& failure,
                                      unsigned long atLeastWidth, unsigned long atLeastHeight, bool& handled) {
  handled = false;
  try {
    if (format == kFormatJpg) return ReadJpeg(bytes, atLeastWidth, atLeastHeight, failure, handled);
    if (format == kFormatPng) return ReadPng(bytes, failure, handled);
  } catch (...) {
    handled = true;
    failure = FromCurrentException(kErrReadFailed, kAction);
  }
  return nullptr;
}

}  // namespace lli::core
