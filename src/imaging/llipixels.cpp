/*
 * Moves pixels between GraphicsMagick images and plain byte buffers, and works on those buffers.
 * Export and import go through the C library's DispatchImage and ConstituteImage with one byte per
 * sample, and C-level exceptions become C++ throws. ImportBilevel builds a two-colour palette
 * image from a 0..255 buffer. DitherFloydSteinberg, ResizeSamples and ResizeBlackAndWhite work on
 * row-major buffers, and the resizers share per-axis weight spans. IsGray and BitsOf classify an
 * image by bit depth.
 */
#include "imaging/llipixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lli::core {
namespace ML = MagickLib;

namespace {

// An exception info left undefined means success; anything else is rethrown through Magick++.
void ThrowIf(ML::ExceptionInfo& e) {
  if (e.severity != ML::UndefinedException) Magick::throwException(e);
}

// `map` names the channel order, such as "I" for grey or "RGB"; `px` must hold w*h samples for
// each channel in `map`.
Magick::Image Constitute(unsigned long w, unsigned long h, const char* map, const void* px) {
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  ML::Image* im = ML::ConstituteImage(w, h, map, ML::CharPixel, px, &e);
  if (!im) {
    Magick::throwException(e);
    ML::DestroyExceptionInfo(&e);
    // Covers a null image with no recorded exception, so the failure is reported even then.
    throw std::runtime_error("Cannot build the picture.");
  }
  ML::DestroyExceptionInfo(&e);
  // The Magick::Image takes over the raw image.
  return Magick::Image(im);
}

// Copies a w by h region starting at (x, y) into `out`, one byte per sample in the order of `map`;
// `out` must hold w*h samples for each channel.
void Dispatch(const Magick::Image& image, long x, long y, unsigned long w, unsigned long h,
              const char* map, void* out) {
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  const unsigned ok = ML::DispatchImage(image.constImage(), x, y, w, h, map, ML::CharPixel, out, &e);
  if (ok == MagickFail) {
    ThrowIf(e);
    ML::DestroyExceptionInfo(&e);
    throw std::runtime_error("Cannot read the picture's pixels.");
  }
  ML::DestroyExceptionInfo(&e);
}

}  // namespace

std::vector<std::uint8_t> ExportGray(const Magick::Image& image) {
  std::vector<std::uint8_t> out(static_cast<size_t>(image.columns()) * image.rows());
  // An empty picture skips the library call and returns an empty buffer.
  if (!out.empty()) Dispatch(image, 0, 0, image.columns(), image.rows(), "I", out.data());
  return out;
}

std::vector<std::uint8_t> ExportRgb(const Magick::Image& image, long x, long y,
                                    unsigned long width, unsigned long height) {
  // width*height RGB triples taken from the region whose top-left corner is (x, y).
  std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 3);
  if (!out.empty()) Dispatch(image, x, y, width, height, "RGB", out.data());
  return out;
}

Magick::Image ImportGray(unsigned long width, unsigned long height, const std::uint8_t* grey) {
  return Constitute(width, height, "I", grey);
}

Magick::Image ImportRgb(unsigned long width, unsigned long height, const std::uint8_t* rgb) {
  return Constitute(width, height, "RGB", rgb);
}

Magick::Image ImportBilevel(unsigned long width, unsigned long height, const std::uint8_t* bw) {
  ML::Image* im = ML::AllocateImage(nullptr);
  if (!im) throw std::bad_alloc();
  Magick::Image wrapped(im);  // owns it from here on
  im->columns = width;
  im->rows = height;
  if (!ML::AllocateImageColormap(im, 2)) throw std::bad_alloc();  // 0 black, 1 white
  for (unsigned long y = 0; y < height; ++y) {
    ML::PixelPacket* q = ML::SetImagePixels(im, 0, static_cast<long>(y), width, 1);
    // The comma operator runs ThrowIf and then throws, so a failure always leaves through an
    // exception, even when none was recorded.
    if (!q) ThrowIf(im->exception), throw std::runtime_error("Cannot build the picture.");
    ML::IndexPacket* idx = ML::AccessMutableIndexes(im);
    // `bw` must hold width*height bytes, one per pixel.
    const std::uint8_t* row = bw + static_cast<size_t>(y) * width;
    for (unsigned long x = 0; x < width; ++x) {
      // Values of 128 and above become white (index 1) and lower values black (index 0); both the
      // index and its colour are written, so the palette and the pixels agree.
      const unsigned v = row[x] >= 128 ? 1 : 0;
      idx[x] = v;
      q[x] = im->colormap[v];
    }
    if (!ML::SyncImagePixels(im)) ThrowIf(im->exception), throw std::runtime_error("Cannot build the picture.");
  }
  im->is_monochrome = 1;
  im->is_grayscale = 1;
  return wrapped;
}

// Dithers in place to 0 and 255 in serpentine order: even rows run left to right, odd rows right
// to left, and the error spreads in the direction of travel.
void DitherFloydSteinberg(std::uint8_t* grey, unsigned long width, unsigned long height) {
  if (width == 0 || height == 0) return;
  // Errors in 1/16 units for this row and the next, with a guard cell on
  // each side so the edges need no tests.
  std::vector<int> cur(width + 2, 0), next(width + 2, 0);
  for (unsigned long y = 0; y < height; ++y) {
    std::uint8_t* row = grey + static_cast<size_t>(y) * width;
    std::fill(next.begin(), next.end(), 0);
    const bool ltr = (y % 2) == 0;
    const long step = ltr ? 1 : -1;
    long x = ltr ? 0 : static_cast<long>(width) - 1;
    for (unsigned long n = 0; n < width; ++n, x += step) {
      // In sixteenths: a pixel of 100 with 40 carried in gives 1640. That is below the 2048
      // threshold, so the pixel becomes 0 and leaves an error of 1640.
      int v = row[x] * 16 + cur[x + 1];
      int out = v >= 128 * 16 ? 255 : 0;
      row[x] = static_cast<std::uint8_t>(out);
      int err = v - out * 16;
      // 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead below.
      cur[x + 1 + step] += err * 7 / 16;
      next[x + 1 - step] += err * 3 / 16;
      next[x + 1] += err * 5 / 16;
      next[x + 1 + step] += err / 16;
    }
    // The next row's errors become the current ones, and the old vector is zeroed at the start of
    // the following row.
    std::swap(cur, next);
  }
}

namespace {

// Weights of source cells for every target cell along one axis (area average).
struct Span {
  unsigned long first;
  std::vector<float> weights;
};

// For shrinking: target cell i covers the source range [i*scale, (i+1)*scale). Each source cell it
// overlaps is weighted by overlap / scale, so the weights sum to 1. Example: shrinking 3 to 2
// gives scale 1.5, and cell 0 takes source 0 at 0.667 and source 1 at 0.333.
std::vector<Span> AreaSpans(unsigned long from, unsigned long to) {
  std::vector<Span> spans(to);
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  for (unsigned long i = 0; i < to; ++i) {
    double a = i * scale, b = (i + 1) * scale;
    unsigned long first = static_cast<unsigned long>(a);
    // ceil(b) - 1 is the last source cell touched, and the min keeps it inside the row when
    // rounding pushes b past `from`.
    unsigned long last = std::min<unsigned long>(from - 1, static_cast<unsigned long>(std::ceil(b)) - 1);
    if (last < first) last = first;
    Span s{first, {}};
    for (unsigned long k = first; k <= last; ++k) {
      double lo = std::max<double>(a, k), hi = std::min<double>(b, k + 1.0);
      s.weights.push_back(static_cast<float>(std::max(0.0, hi - lo) / scale));
    }
    spans[i] = std::move(s);
  }
  return spans;
}

// Bilinear: two cells with weights, for enlarging.
std::vector<Span> LinearSpans(unsigned long from, unsigned long to) {
  std::vector<Span> spans(to);
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  for (unsigned long i = 0; i < to; ++i) {
    // Pixel centres are aligned. Example: enlarging 2 to 4 gives scale 0.5; target 1 lands at
    // 0.25, with weights 0.75 and 0.25 on sources 0 and 1.
    double c = (i + 0.5) * scale - 0.5;
    if (c < 0) c = 0;
    unsigned long k = static_cast<unsigned long>(c);
    // At or past the last source cell only that cell is used, so k + 1 never runs past the row; a
    // one-cell source always lands here.
    if (k >= from - 1) {
      spans[i] = Span{from - 1, {1.0f}};
      continue;
    }
    float f = static_cast<float>(c - k);
    spans[i] = Span{k, {1.0f - f, f}};
  }
  return spans;
}

}  // namespace

// Resamples interleaved samples one axis at a time: each axis shrinks by area average or enlarges
// bilinearly, independently of the other.
std::vector<std::uint8_t> ResizeSamples(const std::uint8_t* src, unsigned long width,
                                        unsigned long height, int channels,
                                        unsigned long newWidth, unsigned long newHeight) {
  const size_t c = static_cast<size_t>(channels);
  std::vector<std::uint8_t> out(static_cast<size_t>(newWidth) * newHeight * c);
  // An empty target is returned as it is; an empty source gives the target filled with zeros.
  if (out.empty() || width == 0 || height == 0) return out;
  auto xs = newWidth <= width ? AreaSpans(width, newWidth) : LinearSpans(width, newWidth);
  auto ys = newHeight <= height ? AreaSpans(height, newHeight) : LinearSpans(height, newHeight);
  // Horizontal pass over every source row, then the vertical pass.
  const size_t rowOut = static_cast<size_t>(newWidth) * c;
  // The intermediate has newWidth columns and the source height, kept in float so the second pass
  // sums unrounded values.
  std::vector<float> horiz(rowOut * height);
  for (unsigned long y = 0; y < height; ++y) {
    const std::uint8_t* in = src + static_cast<size_t>(y) * width * c;
    float* dst = horiz.data() + static_cast<size_t>(y) * rowOut;
    for (unsigned long x = 0; x < newWidth; ++x) {
      const Span& s = xs[x];
      for (size_t ch = 0; ch < c; ++ch) {
        float acc = 0;
        const std::uint8_t* p = in + s.first * c + ch;
        for (size_t k = 0; k < s.weights.size(); ++k) acc += s.weights[k] * p[k * c];
        dst[x * c + ch] = acc;
      }
    }
  }
  std::vector<float> acc(rowOut);
  for (unsigned long y = 0; y < newHeight; ++y) {
    const Span& s = ys[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (size_t k = 0; k < s.weights.size(); ++k) {
      const float w = s.weights[k];
      const float* row = horiz.data() + static_cast<size_t>(s.first + k) * rowOut;
      for (size_t i = 0; i < rowOut; ++i) acc[i] += w * row[i];
    }
    std::uint8_t* dst = out.data() + static_cast<size_t>(y) * rowOut;
    for (size_t i = 0; i < rowOut; ++i)
      dst[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
  }
  return out;
}

std::vector<std::uint8_t> ResizeGray(const std::uint8_t* grey, unsigned long width,
                                     unsigned long height, unsigned long newWidth,
                                     unsigned long newHeight) {
  return ResizeSamples(grey, width, height, 1, newWidth, newHeight);
}

std::vector<std::uint8_t> ResizeBlackAndWhite(const std::uint8_t* bw, unsigned long width,
                                              unsigned long height, unsigned long newWidth,
                                              unsigned long newHeight) {
  std::vector<std::uint8_t> avg = ResizeGray(bw, width, height, newWidth, newHeight);
  if (avg.empty() || width == 0 || height == 0) return avg;
  // Strokes only thin out when shrinking; the less the picture shrinks, the
  // more a dither pattern survives in the average and must not be taken for
  // strokes.
  const double scale = std::max(double(newWidth) / width, double(newHeight) / height);
  // The gain runs from 0 at scale 1 to 1.5 at scale 0.7 and below; scale 0.85 gives 0.75. Keeping
  // the size, or enlarging on either axis, gives 0 and returns the plain average.
  const double gain = 1.5 * std::clamp((1.0 - scale) / 0.3, 0.0, 1.0);
  if (gain <= 0) return avg;
  // Darkest source value under each target pixel (separable minimum).
  auto xs = newWidth <= width ? AreaSpans(width, newWidth) : LinearSpans(width, newWidth);
  auto ys = newHeight <= height ? AreaSpans(height, newHeight) : LinearSpans(height, newHeight);
  std::vector<std::uint8_t> rowMin(static_cast<size_t>(newWidth) * height);
  for (unsigned long y = 0; y < height; ++y) {
    const std::uint8_t* in = bw + static_cast<size_t>(y) * width;
    std::uint8_t* out = rowMin.data() + static_cast<size_t>(y) * newWidth;
    for (unsigned long x = 0; x < newWidth; ++x) {
      const Span& s = xs[x];
      std::uint8_t m = 255;
      for (size_t k = 0; k < s.weights.size(); ++k) m = std::min(m, in[s.first + k]);
      out[x] = m;
    }
  }
  std::vector<std::uint8_t> result(avg.size());
  for (unsigned long y = 0; y < newHeight; ++y) {
    const Span& s = ys[y];
    // The 3x3 neighbourhood of target pixels, cut off at the picture's edges.
    const unsigned long y0 = y ? y - 1 : 0, y1 = std::min(newHeight - 1, y + 1);
    for (unsigned long x = 0; x < newWidth; ++x) {
      std::uint8_t mn = 255;
      for (size_t k = 0; k < s.weights.size(); ++k)
        mn = std::min(mn, rowMin[static_cast<size_t>(s.first + k) * newWidth + x]);
      // Paper around the pixel: the lightest average next to it.
      const unsigned long x0 = x ? x - 1 : 0, x1 = std::min(newWidth - 1, x + 1);
      int bg = 0;
      for (unsigned long yy = y0; yy <= y1; ++yy)
        for (unsigned long xx = x0; xx <= x1; ++xx)
          bg = std::max<int>(bg, avg[static_cast<size_t>(yy) * newWidth + xx]);
      const int a = avg[static_cast<size_t>(y) * newWidth + x];
      // A thin stroke averages to a light grey that dithering would break
      // up; on light paper, pixels darker than the paper are darkened in
      // proportion (never past the darkest ink they cover). Tone areas
      // (halftones, dithered photographs) have no light paper around them
      // and keep their average.
      const double paper = std::clamp((bg - 160) / 70.0, 0.0, 1.0);
      // Example: a = 200 next to bg = 240 gives paper 1, and with gain 1.5, v = 200 - 1.5 * 40 =
      // 140, kept no lower than mn.
      const double v = a - gain * paper * (bg - a);
      result[static_cast<size_t>(y) * newWidth + x] =
          static_cast<std::uint8_t>(std::clamp<double>(std::max<double>(v, mn), 0.0, 255.0));
    }
  }
  return result;
}

// Asks the library whether every pixel is grey; an exception recorded by the check is discarded.
bool IsGray(const Magick::Image& image) {
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  bool gray = ML::IsGrayImage(image.constImage(), &e);
  ML::DestroyExceptionInfo(&e);
  return gray;
}

// Palette images count by palette size: up to 2 colours give 1 bit, up to 16 give 4, and more give
// 8, even past 256. Other images are scanned: monochrome gives 1, other grey 8, and colour 24.
int BitsOf(const Magick::Image& image) {
  const ML::Image* im = image.constImage();
  if (im->storage_class == ML::PseudoClass && im->colors > 0) {
    if (im->colors <= 2) return 1;
    if (im->colors <= 16) return 4;
    return 8;
  }
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  int bits = 24;
  if (ML::IsGrayImage(im, &e)) bits = ML::IsMonochromeImage(im, &e) ? 1 : 8;
  ML::DestroyExceptionInfo(&e);
  return bits;
}

}  // namespace lli::core
