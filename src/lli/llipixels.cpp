#include "lli/llipixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>

namespace lli::core {
namespace ML = MagickLib;
using ML::Quantum;  // in GraphicsMagick's sample conversions

namespace {

void ThrowIf(ML::ExceptionInfo& e) {
  if (e.severity != ML::UndefinedException) Magick::throwException(e);
}

Magick::Image Constitute(unsigned long w, unsigned long h, const char* map, const void* px) {
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  ML::Image* im = ML::ConstituteImage(w, h, map, ML::CharPixel, px, &e);
  if (!im) {
    Magick::throwException(e);
    ML::DestroyExceptionInfo(&e);
    throw std::runtime_error("Cannot build the picture.");
  }
  ML::DestroyExceptionInfo(&e);
  return Magick::Image(im);
}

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

// Grey as the weighted sum of the channels (ITU-R 601 weights, as
// GraphicsMagick's intensity).
std::uint8_t GreyOf(const ML::PixelPacket& p) {
  const std::uint32_t v = 19595u * p.red + 38470u * p.green + 7471u * p.blue;  // / 65536
  return static_cast<std::uint8_t>((v + (1u << 15)) >> 16 >> (QuantumDepth - 8));
}

}  // namespace

std::vector<std::uint8_t> ExportGray(const Magick::Image& image) {
  const unsigned long w = image.columns(), h = image.rows();
  std::vector<std::uint8_t> out(static_cast<size_t>(w) * h);
  if (out.empty()) return out;
  const ML::Image* im = image.constImage();
  // Row by row straight from the pixel cache.
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  for (unsigned long y = 0; y < h; ++y) {
    const ML::PixelPacket* p = ML::AcquireImagePixels(im, 0, static_cast<long>(y), w, 1, &e);
    if (!p) {
      ThrowIf(e);
      ML::DestroyExceptionInfo(&e);
      throw std::runtime_error("Cannot read the picture's pixels.");
    }
    std::uint8_t* dst = out.data() + static_cast<size_t>(y) * w;
    for (unsigned long x = 0; x < w; ++x) dst[x] = GreyOf(p[x]);
  }
  ML::DestroyExceptionInfo(&e);
  return out;
}

std::vector<std::uint8_t> ExportRgb(const Magick::Image& image, long x, long y,
                                    unsigned long width, unsigned long height) {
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
  // Whole bands at a time: far fewer trips through the pixel cache.
  const unsigned long band = std::max<unsigned long>(1, (1ul << 20) / std::max<unsigned long>(1, width));
  for (unsigned long y = 0; y < height; y += band) {
    const unsigned long rows = std::min(band, height - y);
    ML::PixelPacket* q = ML::SetImagePixels(im, 0, static_cast<long>(y), width, rows);
    if (!q) ThrowIf(im->exception), throw std::runtime_error("Cannot build the picture.");
    ML::IndexPacket* idx = ML::AccessMutableIndexes(im);
    const std::uint8_t* src = bw + static_cast<size_t>(y) * width;
    const ML::PixelPacket black = im->colormap[0], white = im->colormap[1];
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
      const bool on = src[i] >= 128;
      idx[i] = on ? 1 : 0;
      q[i] = on ? white : black;
    }
    if (!ML::SyncImagePixels(im)) ThrowIf(im->exception), throw std::runtime_error("Cannot build the picture.");
  }
  im->is_monochrome = 1;
  im->is_grayscale = 1;
  return wrapped;
}

PixelRows::PixelRows(const Magick::Image& image, Samples samples)
    : view_(ML::OpenCacheView(const_cast<ML::Image*>(image.constImage()))), width_(image.columns()),
      samples_(samples) {
  if (!view_) throw std::runtime_error("Cannot read the picture's pixels.");
}

PixelRows::~PixelRows() { ML::CloseCacheView(view_); }

void PixelRows::Read(unsigned long y, unsigned long count, std::uint8_t* out) {
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  const ML::PixelPacket* p = ML::AcquireCacheViewPixels(view_, 0, static_cast<long>(y), width_, count, &e);
  if (!p) {
    ThrowIf(e);
    ML::DestroyExceptionInfo(&e);
    throw std::runtime_error("Cannot read the picture's pixels.");
  }
  ML::DestroyExceptionInfo(&e);
  const size_t n = static_cast<size_t>(width_) * count;
  if (samples_ == Samples::kGrey) {
    for (size_t i = 0; i < n; ++i) out[i] = GreyOf(p[i]);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    out[3 * i] = ScaleQuantumToChar(p[i].red);
    out[3 * i + 1] = ScaleQuantumToChar(p[i].green);
    out[3 * i + 2] = ScaleQuantumToChar(p[i].blue);
  }
}

NewPicture::NewPicture(unsigned long width, unsigned long height, Samples samples) : samples_(samples) {
  ML::Image* im = ML::AllocateImage(nullptr);
  if (!im) throw std::bad_alloc();
  image_ = Magick::Image(im);  // owns it from here on
  // What ConstituteImage gives a picture made from 8-bit samples: grey ones
  // come with a palette of every grey level, each pixel's index its level.
  im->columns = width;
  im->rows = height;
  if (samples == Samples::kGrey && !ML::AllocateImageColormap(im, static_cast<unsigned long>(MaxRGB) + 1))
    throw std::bad_alloc();
  im->depth = 8;
  // The pixel cache is made here, once, before threads write to it.
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  ML::PixelPacket* first = ML::SetImagePixelsEx(im, 0, 0, width, 1, &e);
  ML::IndexPacket* firstIndex = first ? ML::AccessMutableIndexes(im) : nullptr;
  ML::PixelPacket* last = first ? ML::SetImagePixelsEx(im, 0, static_cast<long>(height) - 1, width, 1, &e) : nullptr;
  ML::IndexPacket* lastIndex = last ? ML::AccessMutableIndexes(im) : nullptr;
  if (!last) {
    ThrowIf(e);
    ML::DestroyExceptionInfo(&e);
    throw std::runtime_error("Cannot build the picture.");
  }
  ML::DestroyExceptionInfo(&e);
  // A cache in one piece of memory (rows given out in place) is untouched
  // yet: large pages save most of the page faults of its first writing.
  const size_t lastRow = static_cast<size_t>(height - 1) * width, pixels = static_cast<size_t>(width) * height;
  if (last == first + lastRow) AdviseLargePages(first, pixels * sizeof(ML::PixelPacket));
  if (firstIndex && lastIndex == firstIndex + lastRow) AdviseLargePages(firstIndex, pixels * sizeof(ML::IndexPacket));
}

Magick::Image& NewPicture::Finish() {
  // Writing pixels forgets what is known of them; set it afterwards.
  ML::Image* im = image_.image();
  im->is_grayscale = samples_ == Samples::kGrey;
  im->is_monochrome = 0;
  return image_;
}

NewPicture::Rows::Rows(NewPicture& picture)
    : image_(picture.image_.image()), view_(ML::OpenCacheView(image_)), samples_(picture.samples_) {
  if (!view_) throw std::runtime_error("Cannot build the picture.");
}

NewPicture::Rows::~Rows() { ML::CloseCacheView(view_); }

void NewPicture::Rows::Write(unsigned long y, const std::uint8_t* row) {
  const unsigned long width = image_->columns;
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  ML::PixelPacket* q = ML::SetCacheViewPixels(view_, 0, static_cast<long>(y), width, 1, &e);
  ML::IndexPacket* index = q && samples_ == Samples::kGrey ? ML::GetCacheViewIndexes(view_) : nullptr;
  if (q && samples_ == Samples::kGrey) {
    if (!index) q = nullptr;
    for (unsigned long x = 0; q && x < width; ++x) {
      const ML::Quantum v = ScaleCharToQuantum(row[x]);
      q[x].red = q[x].green = q[x].blue = v;
      q[x].opacity = OpaqueOpacity;
      index[x] = v;
    }
  } else if (q) {
    for (unsigned long x = 0; x < width; ++x, row += 3) {
      q[x].red = ScaleCharToQuantum(row[0]);
      q[x].green = ScaleCharToQuantum(row[1]);
      q[x].blue = ScaleCharToQuantum(row[2]);
      q[x].opacity = OpaqueOpacity;
    }
  }
  if (!q || !ML::SyncCacheViewPixels(view_, &e)) {
    ThrowIf(e);
    ML::DestroyExceptionInfo(&e);
    throw std::runtime_error("Cannot build the picture.");
  }
  ML::DestroyExceptionInfo(&e);
}

void InBands(unsigned long rows, unsigned long minRows, const Band& band) {
  constexpr unsigned kMaxThreads = 8;
  const unsigned cores = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
  const unsigned n = static_cast<unsigned>(std::clamp<unsigned long>(rows / std::max(1ul, minRows), 1, cores));
  std::atomic<bool> stop{false};
  std::vector<std::exception_ptr> errors(n);
  const auto run = [&](unsigned i) {
    try {
      band(rows * i / n, rows * (i + 1) / n, stop);
    } catch (...) {
      errors[i] = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < n; ++i) threads.emplace_back(run, i);
  run(0);
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

void DitherFloydSteinberg(std::uint8_t* grey, unsigned long width, unsigned long height, PureTones pure) {
  const bool keepPure = pure == PureTones::kKeep;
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
      // Plain paper and solid ink are what they are; the error that reaches
      // them dies there instead of turning up as a dot further on.
      if (keepPure && (row[x] == 0 || row[x] == 255)) continue;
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
    std::swap(cur, next);
  }
}

void StretchPaperAndInk(std::uint8_t* grey, size_t count) {
  std::array<std::uint8_t, 256> lut;
  for (int v = 0; v < 256; ++v) {
    const int scaled = ((v - kInkLevel) * 255 + (kPaperLevel - kInkLevel) / 2) / (kPaperLevel - kInkLevel);
    lut[v] = static_cast<std::uint8_t>(std::clamp(v <= kInkLevel ? 0 : scaled, 0, 255));
  }
  for (size_t i = 0; i < count; ++i) grey[i] = lut[grey[i]];
}

namespace {

// Weights of source cells for every target cell along one axis (area average).
struct Span {
  unsigned long first;
  std::vector<float> weights;
};

std::vector<Span> AreaSpans(unsigned long from, unsigned long to) {
  std::vector<Span> spans(to);
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  for (unsigned long i = 0; i < to; ++i) {
    double a = i * scale, b = (i + 1) * scale;
    unsigned long first = static_cast<unsigned long>(a);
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
    double c = (i + 0.5) * scale - 0.5;
    if (c < 0) c = 0;
    unsigned long k = static_cast<unsigned long>(c);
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

namespace {

// Rows below this are not worth a thread of their own.
constexpr unsigned long kMinBandRows = 64;

// Target rows [y0, y1) of a resize: every source row they need is scaled
// across once into a small ring (the rows needed move down monotonically),
// then the rows are blended down. sourceRow(y) gives the samples of source
// row y, targetRow(y, samples) takes a finished target row.
template <typename SourceRow, typename TargetRow>
void ResizeBand(const std::vector<Span>& xs, const std::vector<Span>& ys, size_t c, unsigned long y0,
                unsigned long y1, const std::atomic<bool>& stop, SourceRow sourceRow, TargetRow targetRow) {
  size_t ring = 1;
  for (unsigned long y = y0; y < y1; ++y) ring = std::max(ring, ys[y].weights.size());
  const size_t rowOut = xs.size() * c;
  std::vector<float> rows(ring * rowOut);
  std::vector<long> held(ring, -1);
  std::vector<float> acc(rowOut);
  std::vector<std::uint8_t> out(rowOut);
  for (unsigned long y = y0; y < y1 && !stop; ++y) {
    const Span& s = ys[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (size_t k = 0; k < s.weights.size(); ++k) {
      const unsigned long sy = s.first + k;
      float* row = rows.data() + (sy % ring) * rowOut;
      if (held[sy % ring] != static_cast<long>(sy)) {
        const std::uint8_t* in = sourceRow(sy);
        for (size_t x = 0; x < xs.size(); ++x) {
          const Span& sx = xs[x];
          for (size_t ch = 0; ch < c; ++ch) {
            float sum = 0;
            const std::uint8_t* p = in + sx.first * c + ch;
            for (size_t j = 0; j < sx.weights.size(); ++j) sum += sx.weights[j] * p[j * c];
            row[x * c + ch] = sum;
          }
        }
        held[sy % ring] = static_cast<long>(sy);
      }
      const float w = s.weights[k];
      for (size_t i = 0; i < rowOut; ++i) acc[i] += w * row[i];
    }
    for (size_t i = 0; i < rowOut; ++i) out[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
    targetRow(y, out.data());
  }
}

std::vector<Span> SpansFor(unsigned long from, unsigned long to) {
  return to <= from ? AreaSpans(from, to) : LinearSpans(from, to);
}

}  // namespace

Magick::Image ResizePicture(const Magick::Image& image, Samples samples, unsigned long newWidth,
                            unsigned long newHeight, const ReportFraction& report) {
  const unsigned long width = image.columns(), height = image.rows();
  const size_t c = static_cast<size_t>(samples);
  NewPicture target(newWidth, newHeight, samples);
  if (width == 0 || height == 0) return target.Finish();
  const auto xs = SpansFor(width, newWidth), ys = SpansFor(height, newHeight);
  InBands(newHeight, kMinBandRows, [&](unsigned long y0, unsigned long y1, const std::atomic<bool>& stop) {
    PixelRows source(image, samples);
    NewPicture::Rows rows(target);
    std::vector<std::uint8_t> in(static_cast<size_t>(width) * c);
    ResizeBand(
        xs, ys, c, y0, y1, stop,
        [&](unsigned long sy) {
          source.Read(sy, 1, in.data());
          return in.data();
        },
        [&](unsigned long y, const std::uint8_t* row) {
          rows.Write(y, row);
          if (y0 == 0 && report) report(double(y + 1) / double(y1));
        });
  });
  return target.Finish();
}

namespace {

// The eight neighbours of a pixel.
static constexpr int kNeighbours[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Whether, going from (x, y) in steps of (dx, dy), the stroke ends within
// two pixels and is followed by three pixels of paper: the gaps in a
// dithered tone are narrower than that.
template <typename Ink>
bool PaperBeside(const Ink& ink, long x, long y, int dx, int dy) {
  long k = 1;
  if (ink(x + dx, y + dy)) k = 2;
  for (long n = k; n < k + 3; ++n)
    if (ink(x + n * dx, y + n * dy)) return false;
  return true;
}

// One row of a black-and-white picture with only the ink of thin lines kept
// (everything else white): black pixels that the line passes through (ink
// on two roughly opposite sides, at least 135 degrees apart) with paper on
// both sides of the line, looked for up and down for a flat line, left and
// right for a steep one, both ways for a diagonal. The dots, checkerboards
// and tight stripes of a dithered tone are no lines and stay out.
void LineInkRow(const std::uint8_t* bw, unsigned long width, unsigned long height, unsigned long y,
                std::uint8_t* out) {
  const long w = static_cast<long>(width), h = static_cast<long>(height), yy = static_cast<long>(y);
  const auto ink = [&](long x, long row) {
    return x >= 0 && x < w && row >= 0 && row < h && bw[static_cast<size_t>(row) * width + x] < 128;
  };
  const auto paperAcross = [&](long x, int dx, int dy) {
    return PaperBeside(ink, x, yy, dx, dy) && PaperBeside(ink, x, yy, -dx, -dy);
  };
  for (long x = 0; x < w; ++x) {
    const std::uint8_t v = bw[static_cast<size_t>(y) * width + x];
    out[x] = 255;
    if (v >= 128) continue;
    bool around[8];
    for (int i = 0; i < 8; ++i) around[i] = ink(x + kNeighbours[i][0], yy + kNeighbours[i][1]);
    bool line = false;
    // Neighbours i and j = i + 3 or i + 4 (mod 8) lie 135 or 180 degrees apart.
    for (int i = 0; i < 8 && !line; ++i) {
      if (!around[i]) continue;
      for (int j : {(i + 3) % 8, (i + 4) % 8}) {
        if (!around[j]) continue;
        const int dx = std::abs(kNeighbours[i][0] - kNeighbours[j][0]);
        const int dy = std::abs(kNeighbours[i][1] - kNeighbours[j][1]);
        if ((dx < dy || paperAcross(x, 0, 1)) && (dy < dx || paperAcross(x, 1, 0))) {
          line = true;
          break;
        }
      }
    }
    if (line) out[x] = v;
  }
}

}  // namespace

std::vector<std::uint8_t> ResizeBlackAndWhite(const std::uint8_t* bw, unsigned long width,
                                              unsigned long height, unsigned long newWidth,
                                              unsigned long newHeight) {
  std::vector<std::uint8_t> avg(static_cast<size_t>(newWidth) * newHeight);
  if (avg.empty() || width == 0 || height == 0) return avg;
  auto xs = newWidth <= width ? AreaSpans(width, newWidth) : LinearSpans(width, newWidth);
  auto ys = newHeight <= height ? AreaSpans(height, newHeight) : LinearSpans(height, newHeight);
  // Strokes only thin out when shrinking; the less the picture shrinks, the
  // more a dither pattern survives in the average and must not be taken for
  // strokes.
  const double scale = std::max(double(newWidth) / width, double(newHeight) / height);
  const float gain = static_cast<float>(1.5 * std::clamp((1.0 - scale) / 0.3, 0.0, 1.0));

  // One target row at a time from the source rows it covers: the area
  // average and the darkest line ink under each target pixel. Nothing
  // larger than a few rows is held.
  std::vector<std::uint8_t> darkest(gain > 0 ? avg.size() : 0);
  std::vector<float> rowAvg(newWidth), acc(newWidth);
  std::vector<std::uint8_t> rowMin(newWidth), accMin(newWidth);
  std::vector<std::uint8_t> lines(gain > 0 ? width : 0);
  unsigned long linesRow = height;  // the source row held in lines (none yet)
  for (unsigned long y = 0; y < newHeight; ++y) {
    const Span& sy = ys[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    std::fill(accMin.begin(), accMin.end(), 255);
    for (size_t k = 0; k < sy.weights.size(); ++k) {
      const std::uint8_t* in = bw + static_cast<size_t>(sy.first + k) * width;
      // Neighbouring target rows share a source row at their border.
      if (gain > 0 && linesRow != sy.first + k) {
        linesRow = sy.first + k;
        LineInkRow(bw, width, height, linesRow, lines.data());
      }
      for (unsigned long x = 0; x < newWidth; ++x) {
        const Span& sx = xs[x];
        const std::uint8_t* p = in + sx.first;
        float a = 0;
        std::uint8_t m = 255;
        for (size_t j = 0; j < sx.weights.size(); ++j) a += sx.weights[j] * p[j];
        if (gain > 0)
          for (size_t j = 0; j < sx.weights.size(); ++j) m = std::min(m, lines[sx.first + j]);
        rowAvg[x] = a;
        rowMin[x] = m;
      }
      const float w = sy.weights[k];
      for (unsigned long x = 0; x < newWidth; ++x) {
        acc[x] += w * rowAvg[x];
        accMin[x] = std::min(accMin[x], rowMin[x]);
      }
    }
    std::uint8_t* dst = avg.data() + static_cast<size_t>(y) * newWidth;
    for (unsigned long x = 0; x < newWidth; ++x)
      dst[x] = static_cast<std::uint8_t>(std::clamp(acc[x] + 0.5f, 0.0f, 255.0f));
    if (!darkest.empty()) std::copy(accMin.begin(), accMin.end(), darkest.begin() + static_cast<size_t>(y) * newWidth);
  }
  if (gain <= 0) return avg;

  std::vector<std::uint8_t> result(avg.size());
  std::vector<std::uint8_t> colMax(newWidth);  // lightest of three rows, per column
  for (unsigned long y = 0; y < newHeight; ++y) {
    const std::uint8_t* up = avg.data() + static_cast<size_t>(y ? y - 1 : 0) * newWidth;
    const std::uint8_t* mid = avg.data() + static_cast<size_t>(y) * newWidth;
    const std::uint8_t* down = avg.data() + static_cast<size_t>(std::min(newHeight - 1, y + 1)) * newWidth;
    for (unsigned long x = 0; x < newWidth; ++x) colMax[x] = std::max({up[x], mid[x], down[x]});
    const std::uint8_t* mn = darkest.data() + static_cast<size_t>(y) * newWidth;
    std::uint8_t* out = result.data() + static_cast<size_t>(y) * newWidth;
    for (unsigned long x = 0; x < newWidth; ++x) {
      // Paper around the pixel: the lightest average next to it.
      const int bg = std::max({colMax[x ? x - 1 : 0], colMax[x], colMax[std::min(newWidth - 1, x + 1)]});
      const int a = mid[x];
      // A thin stroke averages to a light grey that dithering would break
      // up; on light paper, pixels over line ink are darkened in proportion
      // to how much darker than the paper they are (never past the darkest
      // ink they cover). Tone areas (halftones, dithered photographs) are
      // dots rather than lines, or have no light paper around them, and
      // keep their average.
      if (mn[x] == 255) {
        out[x] = static_cast<std::uint8_t>(a);
        continue;
      }
      const float paper = std::clamp((bg - 160) / 70.0f, 0.0f, 1.0f);
      const float v = a - gain * paper * static_cast<float>(bg - a);
      out[x] = static_cast<std::uint8_t>(std::clamp(std::max(v, static_cast<float>(mn[x])), 0.0f, 255.0f));
    }
  }
  return result;
}

bool IsGray(const Magick::Image& image) {
  ML::ExceptionInfo e;
  ML::GetExceptionInfo(&e);
  bool gray = ML::IsGrayImage(image.constImage(), &e);
  ML::DestroyExceptionInfo(&e);
  return gray;
}

void AdviseLargePages(void* memory, size_t bytes) {
  // Only whole large pages inside the memory can be advised.
  constexpr std::uintptr_t kLargePage = kLargePageBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t from = (start + kLargePage - 1) / kLargePage * kLargePage;
  const std::uintptr_t to = (start + bytes) / kLargePage * kLargePage;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a hint only
}

std::vector<std::uint8_t> LargeBuffer(size_t count) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(count);
  AdviseLargePages(buffer.data(), count);
  buffer.resize(count);
  return buffer;
}

int BitsOf(const Magick::Image& image) {
  const ML::Image* im = image.constImage();
  if (im->storage_class == ML::PseudoClass && im->colors > 0) {
    // One bit means black and white here (that is what every one-bit path
    // of the library makes of a picture); two other colours keep their
    // palette as a four-bit picture, or saving and resizing would lose them.
    const auto blackOrWhite = [](const ML::PixelPacket& c) {
      return c.red == c.green && c.green == c.blue && (c.red == 0 || c.red == MaxRGB);
    };
    if (im->colors <= 2 && std::all_of(im->colormap, im->colormap + im->colors, blackOrWhite)) return 1;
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
