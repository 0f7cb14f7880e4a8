// The fax page of a picture: its grey values scaled to the page, then one
// tone map and one dither at the page's size. Source rows are read straight
// from the picture by several threads, each working on a band of page rows,
// so a big picture is neither copied nor converted whole.
#include "lli/bilevelpage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "lli/llicore.h"
#include "lli/llipixels.h"

using namespace lli;
using namespace lli::core;

namespace {
namespace ML = MagickLib;

constexpr unsigned long kMaxSide = 65535;
// Below this many page rows a band is not worth a thread of its own.
constexpr unsigned long kMinBandRows = 96;

// The source cells that make up each target cell along one axis.
struct Axis {
  std::vector<unsigned long> first;  // first source cell of every target cell
  std::vector<unsigned> count;       // how many cells follow from there
  std::vector<unsigned> offset;      // where their weights start in `weights`
  std::vector<float> weights;
  unsigned maxCount = 1;

  void Add(unsigned long from, const float* w, unsigned n) {
    first.push_back(from);
    count.push_back(n);
    offset.push_back(static_cast<unsigned>(weights.size()));
    weights.insert(weights.end(), w, w + n);
    maxCount = std::max(maxCount, n);
  }
};

// Shrinking (or keeping the size): every target cell is the exact
// area-weighted mean of the source cells it covers.
Axis AreaAxis(unsigned long from, unsigned long to) {
  Axis axis;
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  std::vector<float> w;
  for (unsigned long i = 0; i < to; ++i) {
    const double lo = i * scale, hi = (i + 1) * scale;
    const auto first = static_cast<unsigned long>(lo);
    const unsigned long last = std::clamp<unsigned long>(static_cast<unsigned long>(std::ceil(hi)), first + 1, from) - 1;
    w.clear();
    for (unsigned long k = first; k <= last; ++k)
      w.push_back(static_cast<float>(std::max(0.0, std::min(hi, k + 1.0) - std::max(lo, double(k))) / scale));
    axis.Add(first, w.data(), static_cast<unsigned>(w.size()));
  }
  return axis;
}

// Enlarging: a Catmull-Rom cubic through the four nearest source cells;
// smooth in flat areas and still steep at the edge of a stroke. Cells
// beyond the picture repeat its edge.
Axis CubicAxis(unsigned long from, unsigned long to) {
  Axis axis;
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  const long lastCell = static_cast<long>(from) - 1;
  for (unsigned long i = 0; i < to; ++i) {
    const double c = (i + 0.5) * scale - 0.5;
    const double base = std::floor(c);
    const double t = c - base;
    const double t2 = t * t, t3 = t2 * t;
    const double k[4] = {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2,
                         (t3 - t2) / 2};
    const long b = static_cast<long>(base);
    const long lo = std::clamp(b - 1, 0L, lastCell), hi = std::clamp(b + 2, 0L, lastCell);
    float w[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) w[std::clamp(b - 1 + j, lo, hi) - lo] += static_cast<float>(k[j]);
    axis.Add(static_cast<unsigned long>(lo), w, static_cast<unsigned>(hi - lo + 1));
  }
  return axis;
}

Axis MakeAxis(unsigned long from, unsigned long to) { return to <= from ? AreaAxis(from, to) : CubicAxis(from, to); }

// Grey rows of a picture for one thread.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual const std::uint8_t* Row(unsigned long y) = 0;
};

class BufferRows : public RowReader {
 public:
  BufferRows(const std::uint8_t* data, unsigned long width) : data_(data), width_(width) {}
  const std::uint8_t* Row(unsigned long y) override { return data_ + static_cast<size_t>(y) * width_; }

 private:
  const std::uint8_t* data_;
  unsigned long width_;
};

// Grey rows straight from GraphicsMagick's pixel cache, through a view of
// this thread's own.
class PictureRows : public RowReader {
 public:
  explicit PictureRows(const Magick::Image& image) : rows_(image, Samples::kGrey), row_(image.columns()) {}
  const std::uint8_t* Row(unsigned long y) override {
    rows_.Read(y, 1, row_.data());
    return row_.data();
  }

 private:
  PixelRows rows_;
  std::vector<std::uint8_t> row_;
};

// Page rows [y0, y1): every source row they need is scaled across once into
// a small ring (the rows needed move down monotonically), then the rows are
// blended down and put through the tone map.
void ScaleBand(RowReader& source, const Axis& ax, const Axis& ay, unsigned long y0, unsigned long y1,
               const std::uint8_t* tone, std::uint8_t* page) {
  const size_t width = ax.first.size();
  const unsigned ring = ay.maxCount;
  std::vector<float> rows(static_cast<size_t>(ring) * width);
  std::vector<long> held(ring, -1);
  std::vector<float> acc(width);
  for (unsigned long y = y0; y < y1; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* wy = ay.weights.data() + ay.offset[y];
    for (unsigned k = 0; k < ay.count[y]; ++k) {
      const unsigned long sy = ay.first[y] + k;
      float* row = rows.data() + static_cast<size_t>(sy % ring) * width;
      if (held[sy % ring] != static_cast<long>(sy)) {
        const std::uint8_t* in = source.Row(sy);
        for (size_t x = 0; x < width; ++x) {
          const std::uint8_t* p = in + ax.first[x];
          const float* w = ax.weights.data() + ax.offset[x];
          float sum = 0;
          for (unsigned j = 0; j < ax.count[x]; ++j) sum += w[j] * p[j];
          row[x] = sum;
        }
        held[sy % ring] = static_cast<long>(sy);
      }
      const float f = wy[k];
      for (size_t x = 0; x < width; ++x) acc[x] += f * row[x];
    }
    std::uint8_t* out = page + static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width; ++x)
      out[x] = tone[static_cast<int>(std::clamp(acc[x] + 0.5f, 0.0f, 255.0f))];
  }
}

// Grey page of a continuous-tone picture, tone-mapped for dithering.
std::vector<std::uint8_t> ScaledGreyPage(const ImageData& d, unsigned long width, unsigned long length) {
  const Axis ax = MakeAxis(d.Width(), width);
  const Axis ay = MakeAxis(d.Height(), length);
  // Paper and ink of a scan become clean white and solid black, mid-tones
  // keep their place: the same stretch as for any black-and-white picture.
  std::uint8_t tone[256];
  for (int v = 0; v < 256; ++v) tone[v] = static_cast<std::uint8_t>(v);
  StretchPaperAndInk(tone, 256);
  std::vector<std::uint8_t> page = LargeBuffer(static_cast<size_t>(width) * length);
  InBands(length, kMinBandRows, [&](unsigned long y0, unsigned long y1, const std::atomic<bool>&) {
    if (const auto* buffer = d.GreyBuffer()) {
      BufferRows rows(buffer->data(), d.Width());
      ScaleBand(rows, ax, ay, y0, y1, tone, page.data());
    } else {
      PictureRows rows(d.Gm());
      ScaleBand(rows, ax, ay, y0, y1, tone, page.data());
    }
  });
  return page;
}

}  // namespace

namespace imaging {

BilevelPage MakeBilevelPage(LlHandle image, unsigned long width, unsigned long length) {
  const std::string action = "Process: Fax page";
  Object* o = FindImage(image);
  if (!o) {
    Raise(image, {kErrBadHandle, "No such image.", action, 0, 0});
    return {};
  }
  if (width < 1 || length < 1 || width > kMaxSide || length > kMaxSide) {
    Raise(image, {kErrBadArgument, "The new size must be between 1 and 65535 pixels.", action, 0,
                  static_cast<LlValue>(width < 1 || width > kMaxSide ? width : length)});
    return {};
  }
  const ImageData& d = *o->image;
  try {
    std::vector<std::uint8_t> grey;
    if (d.bits == 1) {
      // Black-and-white pictures (line art, a page scanned as such) keep
      // their thin strokes through the resize; the dither then brings back
      // the tones of what was itself a dither.
      std::vector<std::uint8_t> own;
      const std::vector<std::uint8_t>* bw = d.BlackAndWhite();
      if (!bw) {
        own = d.Grey();
        bw = &own;
      }
      grey = ResizeBlackAndWhite(bw->data(), d.Width(), d.Height(), width, length);
      DitherFloydSteinberg(grey.data(), width, length, PureTones::kDiffuse);
    } else {
      grey = ScaledGreyPage(d, width, length);
      DitherFloydSteinberg(grey.data(), width, length, PureTones::kKeep);
    }
    BilevelPage page;
    page.width = width;
    page.length = length;
    const size_t stride = (width + 7) / 8;
    page.bits.assign(stride * length, 0);
    for (unsigned long y = 0; y < length; ++y) {
      const std::uint8_t* in = grey.data() + static_cast<size_t>(y) * width;
      std::uint8_t* out = page.bits.data() + y * stride;
      for (unsigned long x = 0; x < width; ++x)
        if (in[x] < 128) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
    return page;
  } catch (...) {
    Raise(image, FromCurrentException(kErrProcessFailed, action));
    return {};
  }
}

}  // namespace imaging
