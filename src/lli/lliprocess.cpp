// LliProcess: every operation makes a new image from a part of another.
#include "lli/llicodec.h"
#include "lli/llicore.h"
#include "lli/llipixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

using namespace lli;
using namespace lli::core;

namespace {
namespace ML = MagickLib;

struct Kernel {
  int code;
  int size;  // 3 or 5
  std::array<int, 25> weights;
  int divisor;
  int offset;
};
// Convolution kernels of the filter effects.
static constexpr Kernel kKernels[] = {
    {kEffectSmooth, 3, {1, 1, 1, 1, 5, 1, 1, 1, 1}, 13, 0},
    {kEffectSmoothMore, 5,
     {1, 1, 1, 1, 1, 1, 5, 5, 5, 1, 1, 5, 44, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}, 100, 0},
    {kEffectBlur, 5,
     {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}, 16, 0},
    {kEffectSharpen, 3, {-2, -2, -2, -2, 32, -2, -2, -2, -2}, 16, 0},
    {kEffectDetail, 3, {0, -1, 0, -1, 10, -1, 0, -1, 0}, 6, 0},
    {kEffectEdgeEnhance, 3, {-1, -1, -1, -1, 10, -1, -1, -1, -1}, 2, 0},
    {kEffectEdgeEnhanceMore, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0},
    {kEffectFindEdge, 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 0},
    {kEffectContour, 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 255},
};

const char* OperationName(int op) {
  switch (op) {
    case kProcessCopy: return "Copy";
    case kProcessResize: return "Resize";
    case kProcessRotate: return "Rotate";
    case kProcessReduceColors: return "Colour reduction";
    case kProcessFlip: return "Flip";
    case kProcessEffect: return "Effect";
  }
  return "Process";
}

struct Bad {
  std::string message;
  LlValue parameter;
};

void ReportShare(double fraction) {
  if (Progress* p = CurrentProgress(); p && !p->Step(fraction)) throw Magick::ErrorMonitor("stopped by the user");
}

Magick::Image WithDensityOf(Magick::Image result, const Magick::Image& from) {
  result.resolutionUnits(from.resolutionUnits());
  result.density(from.density());
  return result;
}

// Grey values of a part of a picture.
std::vector<std::uint8_t> GreyOf(const ImageData& d, const Rect& rc) {
  if (rc.whole) return d.Grey();
  if (const auto* bw = d.GreyBuffer()) {
    std::vector<std::uint8_t> out(static_cast<size_t>(rc.width) * rc.height);
    for (unsigned long y = 0; y < rc.height; ++y)
      std::copy_n(bw->data() + static_cast<size_t>(rc.y + y) * d.Width() + rc.x, rc.width,
                  out.data() + static_cast<size_t>(y) * rc.width);
    return out;
  }
  Magick::Image part = d.Gm();
  part.crop(Magick::Geometry(rc.width, rc.height, rc.x, rc.y));
  part.page(Magick::Geometry(0, 0, 0, 0));
  return ExportGray(part);
}

// 1-bit pictures are resized in grey and dithered again, so that tones and
// thin strokes survive instead of being dropped or merged by sampling.
std::unique_ptr<ImageData> ResizeBlackAndWhitePicture(const ImageData& d, const Rect& rc,
                                                      unsigned long w, unsigned long h) {
  std::vector<std::uint8_t> part;
  const std::uint8_t* grey;
  if (rc.whole && d.BlackAndWhite()) {
    grey = d.BlackAndWhite()->data();  // no copy of the whole page
  } else {
    part = GreyOf(d, rc);
    grey = part.data();
  }
  auto out = ResizeBlackAndWhite(grey, rc.width, rc.height, w, h);
  DitherFloydSteinberg(out.data(), w, h, PureTones::kDiffuse);
  return ImageData::FromBlackAndWhite(w, h, std::move(out), d.Density());
}

Magick::Image Resize(const Magick::Image& src, int bits, unsigned long w, unsigned long h) {
  const Samples samples = bits == 8 && IsGray(src) ? Samples::kGrey : Samples::kRgb;
  return WithDensityOf(ResizePicture(src, samples, w, h, ReportShare), src);
}

struct TurnedSize {
  unsigned long width, height;
};
// The box around a w x h picture turned by `degrees`, rounded to whole
// pixels (what the library's own rotation gives).
TurnedSize SizeTurnedBy(unsigned long w, unsigned long h, double degrees) {
  const double a = degrees * M_PI / 180.0;
  const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  const auto side = [](double v) { return std::max(1ul, static_cast<unsigned long>(std::lround(v))); };
  return {side(w * c + h * s), side(w * s + h * c)};
}

// Quarter turns: the library moves the pixels as they are.
Magick::Image RotateQuarters(const Magick::Image& src, int bits, long degrees) {
  Magick::Image img = src;
  if (degrees == 0) return img;
  img.rotate(static_cast<double>(degrees));  // clockwise, as on screen
  img.page(Magick::Geometry(0, 0, 0, 0));
  if (bits == 1) Normalise(img, 1);
  return img;
}

// Any other angle: every target pixel is looked up in the picture (bilinear,
// the background beyond its edges), band by band on all cores. The picture is
// held once as samples and the result written once, so a large photo needs
// little more than its own size twice.
std::unique_ptr<ImageData> RotateAnyAngle(const ImageData& d, const Rect& rc, long degrees, bool clip,
                                          LlValue back) {
  const unsigned long w = rc.width, h = rc.height;
  const TurnedSize full = SizeTurnedBy(w, h, static_cast<double>(degrees));
  const unsigned long outW = clip ? w : full.width, outH = clip ? h : full.height;
  // Where the target's first pixel lies in the whole turned picture.
  const double offX = clip ? static_cast<double>((full.width - w) / 2) : 0.0;
  const double offY = clip ? static_cast<double>((full.height - h) / 2) : 0.0;
  const std::uint8_t backRgb[3] = {static_cast<std::uint8_t>(back & 0xFF), static_cast<std::uint8_t>((back >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((back >> 16) & 0xFF)};
  const bool greyBack = backRgb[0] == backRgb[1] && backRgb[1] == backRgb[2];

  const bool buffered = d.GreyBuffer() != nullptr;
  std::vector<std::uint8_t> samples;
  std::optional<Magick::Image> gm;
  Samples kind = Samples::kGrey;
  if (buffered) {
    samples = GreyOf(d, rc);
  } else {
    gm = d.Gm();
    if (!rc.whole) {
      gm->crop(Magick::Geometry(rc.width, rc.height, rc.x, rc.y));
      gm->page(Magick::Geometry(0, 0, 0, 0));
    }
    kind = IsGray(*gm) && greyBack ? Samples::kGrey : Samples::kRgb;
    const size_t row = static_cast<size_t>(w) * static_cast<size_t>(kind);
    samples = LargeBuffer(row * h);
    InBands(h, 256, [&](unsigned long y0, unsigned long y1, const std::atomic<bool>&) {
      PixelRows rows(*gm, kind);
      rows.Read(y0, y1 - y0, samples.data() + row * y0);
    });
  }
  const int n = static_cast<int>(kind);
  std::uint8_t background[3];
  if (n == 1) {
    background[0] = static_cast<std::uint8_t>(
        std::lround(0.299 * backRgb[0] + 0.587 * backRgb[1] + 0.114 * backRgb[2]));
  } else {
    std::copy_n(backRgb, 3, background);
  }

  // Target pixel centre (x + 0.5, y + 0.5) of the turned picture, taken back
  // by the angle around the centres, lands on source position (sx, sy) in
  // pixel-centre units.
  const double a = static_cast<double>(degrees) * M_PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double halfOutW = full.width / 2.0, halfOutH = full.height / 2.0;
  const double halfW = w / 2.0, halfH = h / 2.0;
  const long lw = static_cast<long>(w), lh = static_cast<long>(h);
  const size_t srcRow = static_cast<size_t>(w) * n;

  std::vector<std::uint8_t> result;
  std::optional<NewPicture> target;
  if (buffered)
    result = LargeBuffer(static_cast<size_t>(outW) * outH);
  else
    target.emplace(outW, outH, kind);

  InBands(outH, 64, [&](unsigned long y0, unsigned long y1, const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> line(buffered ? 0 : static_cast<size_t>(outW) * n);
    std::optional<NewPicture::Rows> rows;
    if (target) rows.emplace(*target);
    for (unsigned long y = y0; y < y1 && !stop; ++y) {
      std::uint8_t* out = buffered ? result.data() + static_cast<size_t>(y) * outW : line.data();
      const double v = y + offY + 0.5 - halfOutH;
      const double u0 = offX + 0.5 - halfOutW;
      // Source position of this row's first pixel, and its step along the row.
      double sx = u0 * c + v * s + halfW - 0.5, sy = -u0 * s + v * c + halfH - 0.5;
      for (unsigned long x = 0; x < outW; ++x, sx += c, sy -= s, out += n) {
        const double fx0 = std::floor(sx), fy0 = std::floor(sy);
        if (fx0 < -1 || fy0 < -1 || fx0 >= lw || fy0 >= lh) {
          std::copy_n(background, n, out);
          continue;
        }
        const long x0 = static_cast<long>(fx0), y0s = static_cast<long>(fy0);
        const float fx = static_cast<float>(sx - fx0), fy = static_cast<float>(sy - fy0);
        const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        if (x0 >= 0 && y0s >= 0 && x0 + 1 < lw && y0s + 1 < lh) {
          const std::uint8_t* p = samples.data() + static_cast<size_t>(y0s) * srcRow + static_cast<size_t>(x0) * n;
          const std::uint8_t* q = p + srcRow;
          for (int k = 0; k < n; ++k)
            out[k] = static_cast<std::uint8_t>(w00 * p[k] + w10 * p[k + n] + w01 * q[k] + w11 * q[k + n] + 0.5f);
          continue;
        }
        // On the edge: the samples beyond it are the background.
        const auto at = [&](long px, long py, int k) -> float {
          if (px < 0 || py < 0 || px >= lw || py >= lh) return background[k];
          return samples[static_cast<size_t>(py) * srcRow + static_cast<size_t>(px) * n + k];
        };
        for (int k = 0; k < n; ++k)
          out[k] = static_cast<std::uint8_t>(w00 * at(x0, y0s, k) + w10 * at(x0 + 1, y0s, k) +
                                             w01 * at(x0, y0s + 1, k) + w11 * at(x0 + 1, y0s + 1, k) + 0.5f);
      }
      if (rows) rows->Write(y, line.data());
      if (y0 == 0) ReportShare(double(y + 1) / double(y1));
    }
  });
  if (buffered) {
    if (d.bits == 1) {
      for (auto& v : result) v = v >= 128 ? 255 : 0;
      return ImageData::FromBlackAndWhite(outW, outH, std::move(result), d.Density());
    }
    return ImageData::FromGrey(outW, outH, std::move(result), d.Density());
  }
  samples = {};
  Magick::Image img = WithDensityOf(target->Finish(), *gm);
  if (d.bits == 1) Normalise(img, 1);
  return std::make_unique<ImageData>(std::move(img), d.bits);
}

// Black and white: our own error diffusion keeps mid-tones as patterns;
// paper and ink of a scan come out clean white and solid black first.
std::unique_ptr<ImageData> ToBlackAndWhite(const ImageData& d, const Rect& rc, bool dither) {
  auto g = GreyOf(d, rc);
  if (dither) {
    StretchPaperAndInk(g.data(), g.size());
    DitherFloydSteinberg(g.data(), rc.width, rc.height, PureTones::kKeep);
  } else {
    for (auto& v : g) v = v >= 128 ? 255 : 0;
  }
  return ImageData::FromBlackAndWhite(rc.width, rc.height, std::move(g), d.Density());
}

Magick::Image ReduceColors(const Magick::Image& src, bool dither, bool grey, int bits,
                           unsigned colours) {
  Magick::Image img = src;
  if (bits == 24) {
    if (img.classType() != Magick::DirectClass) img.classType(Magick::DirectClass);
    if (grey) {
      auto g = ExportGray(img);
      img = WithDensityOf(ImportGray(img.columns(), img.rows(), g.data()), src);
    }
    return img;
  }
  if (img.classType() != Magick::DirectClass) img.classType(Magick::DirectClass);
  img.quantizeColors(colours);
  img.quantizeDither(dither);
  img.quantizeColorSpace(grey ? Magick::GRAYColorspace : Magick::RGBColorspace);
  img.quantize();
  if (img.colorSpace() != Magick::RGBColorspace) img.colorSpace(Magick::RGBColorspace);
  return img;
}

// One row of a filter effect: kernel K over the rows `in` (K.size of them,
// edge rows repeated), samples beyond the left and right edges repeat the
// edge too. N samples a pixel (3: red, green, blue; 1: grey). Only the
// channels in `ch` change; the others keep their value.
template <size_t I, int N>
void FilterRow(const std::uint8_t* const* in, unsigned long w, const bool* ch, std::uint8_t* out) {
  constexpr const Kernel& K = kKernels[I];
  constexpr int r = K.size / 2;
  const auto value = [&](int acc) {
    int v = acc / K.divisor;
    if constexpr (K.offset != 0) v = K.offset - v;
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
  };
  // Near the edges: every sample's column clamped.
  const auto edge = [&](long x) {
    for (int c = 0; c < N; ++c) {
      int acc = 0;
      for (int ky = 0; ky < K.size; ++ky)
        for (int kx = -r; kx <= r; ++kx) {
          const long sx = std::clamp<long>(x + kx, 0, static_cast<long>(w) - 1);
          acc += K.weights[ky * K.size + kx + r] * in[ky][sx * N + c];
        }
      out[x * N + c] = value(acc);
    }
  };
  const long lw = static_cast<long>(w);
  for (long x = 0; x < std::min<long>(r, lw); ++x) edge(x);
  // Inside: sample by sample across the row, all channels alike.
  const size_t from = static_cast<size_t>(r) * N, to = lw > 2 * r ? static_cast<size_t>(lw - r) * N : from;
  for (size_t i = from; i < to; ++i) {
    int acc = 0;
    for (int ky = 0; ky < K.size; ++ky)
      for (int kx = -r; kx <= r; ++kx) acc += K.weights[ky * K.size + kx + r] * in[ky][i + kx * N];
    out[i] = value(acc);
  }
  for (long x = std::max<long>(r, lw - r); x < lw; ++x) edge(x);
  if constexpr (N == 3) {
    const std::uint8_t* mid = in[r];
    for (int c = 0; c < 3; ++c)
      if (!ch[c])
        for (unsigned long x = 0; x < w; ++x) out[x * 3 + c] = mid[x * 3 + c];
  }
}

using RowFilter = void (*)(const std::uint8_t* const*, unsigned long, const bool*, std::uint8_t*);

template <int N, size_t... I>
constexpr std::array<RowFilter, sizeof...(I)> RowFilters(std::index_sequence<I...>) {
  return {&FilterRow<I, N>...};
}
constexpr auto kRgbRowFilters = RowFilters<3>(std::make_index_sequence<std::size(kKernels)>());
constexpr auto kGreyRowFilters = RowFilters<1>(std::make_index_sequence<std::size(kKernels)>());

// Rows below this are not worth a thread of their own.
constexpr unsigned long kMinEffectRows = 64;

// The picture to work on: a GraphicsMagick image, or the grey values of a
// buffered picture (`grey`, w x h).
struct EffectSource {
  const Magick::Image* image = nullptr;
  int bits = 24;
  const std::uint8_t* grey = nullptr;
  unsigned long w = 0, h = 0;
};

// A grey picture with every channel chosen is worked on in grey, one sample
// a pixel; its result is grey too. A buffered grey picture comes back as
// such a buffer (`greyResult`), else the result is an image.
Magick::Image Effect(const EffectSource& src, int code, int mask, int level, std::vector<std::uint8_t>* greyResult) {
  const unsigned long w = src.w, h = src.h;
  const bool allChannels = (mask & 7) == 7;
  const Samples kind =
      src.grey || (allChannels && src.bits == 8 && IsGray(*src.image)) ? Samples::kGrey : Samples::kRgb;
  const int n = static_cast<int>(kind);
  const bool ch[3] = {(mask & kChannelRed) != 0, (mask & kChannelGreen) != 0,
                      (mask & kChannelBlue) != 0};
  std::array<std::uint8_t, 256> lut;
  RowFilter filter = nullptr;
  int reach = 0;  // rows above and below that a target row needs
  if (code == kEffectBrightness || code == kEffectContrast) {
    for (int v = 0; v < 256; ++v) {
      double r;
      if (code == kEffectBrightness) {
        r = v + level * 255.0 / 100.0;
      } else {
        // -100 flattens to mid-grey, +100 is a steep step at the middle.
        const double f = level >= 0 ? 100.0 / std::max(1.0, 100.0 - level * 0.99) : (100.0 + level) / 100.0;
        r = (v - 127.5) * f + 127.5;
      }
      lut[v] = static_cast<std::uint8_t>(std::clamp(std::lround(r), 0L, 255L));
    }
  } else {
    for (size_t i = 0; i < std::size(kKernels); ++i)
      if (kKernels[i].code == code) {
        filter = kind == Samples::kGrey ? kGreyRowFilters[i] : kRgbRowFilters[i];
        reach = kKernels[i].size / 2;
      }
  }
  const size_t row = static_cast<size_t>(w) * n;
  std::optional<NewPicture> target;
  if (src.grey)
    *greyResult = LargeBuffer(row * h);
  else
    target.emplace(w, h, kind);
  InBands(h, kMinEffectRows, [&](unsigned long y0, unsigned long y1, const std::atomic<bool>& stop) {
    const int r = reach;
    std::optional<PixelRows> source;
    std::optional<NewPicture::Rows> rows;
    if (!src.grey) {
      source.emplace(*src.image, kind);
      rows.emplace(*target);
    }
    // The source rows of the band and `r` beyond it on either side, read a
    // few at a time.
    const unsigned long first = y0 >= static_cast<unsigned long>(r) ? y0 - r : 0;
    const unsigned long last = std::min(h, y1 + r);  // one past
    constexpr unsigned long kChunk = 32;
    std::vector<std::uint8_t> in((kChunk + 2 * r) * row), out(row);
    unsigned long held = first, heldCount = 0;  // source rows [held, held + heldCount) in `in`
    std::vector<const std::uint8_t*> lines(2 * r + 1);
    for (unsigned long y = y0; y < y1 && !stop; ++y) {
      const unsigned long need = std::min(last, y + r + 1);
      if (need > held + heldCount) {
        // Keep the 2r rows above, read the next chunk after them.
        const unsigned long keepFrom = y >= static_cast<unsigned long>(r) ? std::max(held, y - r) : held;
        const unsigned long keep = held + heldCount - keepFrom;
        std::copy_n(in.data() + (keepFrom - held) * row, keep * row, in.data());
        held = keepFrom;
        heldCount = keep;
        const unsigned long count = std::min(kChunk, last - (held + heldCount));
        if (source)
          source->Read(held + heldCount, count, in.data() + heldCount * row);
        else
          std::copy_n(src.grey + (held + heldCount) * row, count * row, in.data() + heldCount * row);
        heldCount += count;
      }
      for (int k = -r; k <= r; ++k) {
        const unsigned long sy = static_cast<unsigned long>(std::clamp<long>(static_cast<long>(y) + k, 0, static_cast<long>(h) - 1));
        lines[k + r] = in.data() + (sy - held) * row;
      }
      if (filter) {
        filter(lines.data(), w, ch, out.data());
      } else {
        const std::uint8_t* mid = lines[0];
        if (n == 1)
          for (size_t i = 0; i < row; ++i) out[i] = lut[mid[i]];
        else
          for (size_t i = 0; i < row; ++i) out[i] = ch[i % 3] ? lut[mid[i]] : mid[i];
      }
      if (rows)
        rows->Write(y, out.data());
      else
        std::copy_n(out.data(), row, greyResult->data() + y * row);
      if (y0 == 0) ReportShare(double(y + 1) / double(y1));
    }
  });
  if (!target) return {};
  return WithDensityOf(target->Finish(), *src.image);
}

bool KnownEffect(int code) {
  if (code == kEffectBrightness || code == kEffectContrast) return true;
  for (const auto& k : kKernels)
    if (k.code == code) return true;
  return false;
}

}  // namespace

namespace lli::core {

bool ResolveRect(const ImageData& image, int left, int top, int right, int bottom, Rect& out) {
  const long W = static_cast<long>(image.Width()), H = static_cast<long>(image.Height());
  if (left == right && top == bottom) {  // empty: all of it
    out = Rect{0, 0, static_cast<unsigned long>(W), static_cast<unsigned long>(H), true};
    return true;
  }
  const long l = std::max(0, left), t = std::max(0, top);
  const long r = right < 0 ? W : std::min<long>(right, W);
  const long b = bottom < 0 ? H : std::min<long>(bottom, H);
  if (l >= r || t >= b) return false;
  out = Rect{l, t, static_cast<unsigned long>(r - l), static_cast<unsigned long>(b - t),
             l == 0 && t == 0 && r == W && b == H};
  return true;
}

}  // namespace lli::core

LlHandle LliProcess(LlHandle image, int left, int top, int right, int bottom, int operation,
                    LlValue p1, LlValue p2, LlValue p3, LlValue /*p4*/, LlValue /*p5*/,
                    LlValue /*p6*/) {
  const std::string action = std::string("Process: ") + OperationName(operation);
  Object* o = FindImage(image);
  if (!o) {
    Raise(image, {kErrBadHandle, "No such image.", action, 0, 0});
    return 0;
  }
  const ImageData& d = *o->image;
  Rect rc;
  if (!ResolveRect(d, left, top, right, bottom, rc)) {
    Raise(image, {kErrBadArgument, "The rectangle lies outside the picture.", action, 0, left});
    return 0;
  }
  // Arguments first, so that a wrong call never costs work.
  int bits = d.bits;
  unsigned colours = 0;
  switch (operation) {
    case kProcessCopy:
      break;
    case kProcessResize:
      if (p1 < 1 || p2 < 1 || p1 > 65535 || p2 > 65535) {
        Raise(image, {kErrBadArgument, "The new size must be between 1 and 65535 pixels.", action,
                      0, p1 < 1 || p1 > 65535 ? p1 : p2});
        return 0;
      }
      // Refused before any work: a result beyond the memory of this machine
      // would only be found out after gigabytes had been written.
      if (static_cast<double>(p1) * static_cast<double>(p2) >
          static_cast<double>(ML::GetMagickResourceLimit(ML::PixelsResource))) {
        Raise(image, {kErrTooLarge, "The picture would be too large for this computer at that size.",
                      action, 0, p1});
        return 0;
      }
      break;
    case kProcessRotate:
      break;
    case kProcessReduceColors:
      if ((p1 != kDither && p1 != kNoDither) || (p2 != kGrayScale && p2 != kNoGrayScale)) {
        Raise(image, {kErrBadArgument, "Unknown dither or grey-scale choice.", action, 0,
                      p1 != kDither && p1 != kNoDither ? p1 : p2});
        return 0;
      }
      if (p3 == -1 || p3 == -4 || p3 == -8 || p3 == -24) {
        bits = static_cast<int>(-p3);
        colours = bits == 24 ? 0 : 1u << bits;
      } else if (p3 >= 2 && p3 <= 256) {
        colours = static_cast<unsigned>(p3);
        bits = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
      } else {
        Raise(image, {kErrBadArgument,
                      "The number of colours must be 2 to 256, or -1, -4, -8 or -24 bits.", action,
                      0, p3});
        return 0;
      }
      break;
    case kProcessFlip:
      if (p1 != kFlipHorizontal && p1 != kFlipVertical) {
        Raise(image, {kErrBadArgument, "Unknown flip direction.", action, 0, p1});
        return 0;
      }
      break;
    case kProcessEffect:
      if (!KnownEffect(static_cast<int>(p1))) {
        Raise(image, {kErrBadArgument, "Unknown effect.", action, 0, p1});
        return 0;
      }
      if ((p1 == kEffectBrightness || p1 == kEffectContrast) && (p3 < -100 || p3 > 100)) {
        Raise(image, {kErrBadArgument, "The level must be between -100 and 100.", action, 0, p3});
        return 0;
      }
      break;
    default:
      Raise(image, {kErrBadArgument, "Unknown operation.", action, 0, operation});
      return 0;
  }

  Progress progress(0, image, kGroupProcess, operation, p1);
  try {
    // The part of the picture to work on, as a GraphicsMagick image.
    auto source = [&] {
      Magick::Image src = d.Gm();
      if (!rc.whole) {
        src.crop(Magick::Geometry(rc.width, rc.height, rc.x, rc.y));
        src.page(Magick::Geometry(0, 0, 0, 0));
      }
      return src;
    };
    const bool buffered = d.GreyBuffer() != nullptr;
    // A part of a buffered picture, kept as a buffer of the same kind.
    const auto bufferedPart = [&](std::vector<std::uint8_t> g, unsigned long w, unsigned long h) {
      return d.bits == 1 ? ImageData::FromBlackAndWhite(w, h, std::move(g), d.Density())
                         : ImageData::FromGrey(w, h, std::move(g), d.Density());
    };
    std::unique_ptr<ImageData> result;
    switch (operation) {
      case kProcessCopy:
        if (buffered && rc.whole) {
          result = std::make_unique<ImageData>(d);  // shares the buffer, which never changes
        } else if (buffered) {
          result = bufferedPart(GreyOf(d, rc), rc.width, rc.height);
        } else {
          result = std::make_unique<ImageData>(source(), d.bits);
        }
        break;
      case kProcessResize:
        if (d.bits == 1)
          result = ResizeBlackAndWhitePicture(d, rc, static_cast<unsigned long>(p1), static_cast<unsigned long>(p2));
        else
          result = std::make_unique<ImageData>(
              Resize(source(), d.bits, static_cast<unsigned long>(p1), static_cast<unsigned long>(p2)), d.bits);
        break;
      case kProcessRotate: {
        long turn = static_cast<long>(p1) % 360;
        if (turn < 0) turn += 360;
        if (turn % 90 == 0)
          result = std::make_unique<ImageData>(RotateQuarters(source(), d.bits, turn), d.bits);
        else
          result = RotateAnyAngle(d, rc, turn, p2 != 0, d.backColor);
        break;
      }
      case kProcessReduceColors:
        if (bits == 1)
          result = ToBlackAndWhite(d, rc, p1 == kDither);
        else
          result = std::make_unique<ImageData>(ReduceColors(source(), p1 == kDither, p2 == kGrayScale, bits, colours),
                                               bits);
        break;
      case kProcessFlip:
        if (buffered) {
          auto g = GreyOf(d, rc);
          const unsigned long w = rc.width, h = rc.height;
          if (p1 == kFlipHorizontal) {
            for (unsigned long y = 0; y < h; ++y) std::reverse(g.begin() + y * w, g.begin() + (y + 1) * w);
          } else {
            for (unsigned long y = 0; y < h / 2; ++y)
              std::swap_ranges(g.begin() + y * w, g.begin() + (y + 1) * w, g.begin() + (h - 1 - y) * w);
          }
          result = bufferedPart(std::move(g), w, h);
        } else {
          Magick::Image img = source();
          if (p1 == kFlipHorizontal)
            img.flop();
          else
            img.flip();
          result = std::make_unique<ImageData>(std::move(img), d.bits);
        }
        break;
      case kProcessEffect:
        if ((p2 & 7) == 0) {
          result = std::make_unique<ImageData>(source(), d.bits);  // no channel chosen: nothing changes
        } else {
          if (buffered && (p2 & 7) == 7) {
            // Straight from the buffer, into a buffer: no 16-bit image of it.
            std::vector<std::uint8_t> part;
            const std::uint8_t* grey = d.GreyBuffer()->data();
            if (!rc.whole) {
              part = GreyOf(d, rc);
              grey = part.data();
            }
            std::vector<std::uint8_t> out;
            Effect({nullptr, d.bits, grey, rc.width, rc.height}, static_cast<int>(p1), static_cast<int>(p2),
                   static_cast<int>(p3), &out);
            result = ImageData::FromGrey(rc.width, rc.height, std::move(out), d.Density());
            break;
          }
          const Magick::Image src = source();
          Magick::Image img = Effect({&src, d.bits, nullptr, src.columns(), src.rows()}, static_cast<int>(p1),
                                     static_cast<int>(p2), static_cast<int>(p3), nullptr);
          // A black-and-white picture gains grey levels; palettes are
          // reduced again when the picture is saved.
          const int resultBits = d.bits == 1 ? (IsGray(img) ? 8 : 24) : d.bits;
          result = std::make_unique<ImageData>(std::move(img), resultBits);
        }
        break;
    }
    result->backColor = d.backColor;
    progress.Step(1.0);
    if (progress.cancelled()) throw Magick::ErrorMonitor("stopped by the user");
    return AddImage(o->application, std::move(result));
  } catch (...) {
    Raise(image, FromCurrentException(kErrProcessFailed, action));
    return 0;
  }
}
