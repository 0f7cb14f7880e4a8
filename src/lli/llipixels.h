#pragma once
// Pixel buffers in and out of GraphicsMagick images, and the grey-level work
// that the library does itself because a fax page needs it done well and
// fast: error-diffusion dithering and area-averaging resize.
#include <Magick++.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace lli::core {

// 8 bits a sample, rows top to bottom, no padding.
std::vector<std::uint8_t> ExportGray(const Magick::Image& image);
std::vector<std::uint8_t> ExportRgb(const Magick::Image& image, long x, long y,
                                    unsigned long width, unsigned long height);
Magick::Image ImportGray(unsigned long width, unsigned long height, const std::uint8_t* grey);
Magick::Image ImportRgb(unsigned long width, unsigned long height, const std::uint8_t* rgb);
// What a pixel is in the row buffers below: three 8-bit samples (red, green,
// blue; the values ExportRgb gives and ImportRgb takes) or one grey level
// (the values of ExportGray and ImportGray).
enum class Samples { kGrey = 1, kRgb = 3 };

// Rows of a picture read straight from GraphicsMagick's pixel cache through
// a view of the reader's own: one reader for each thread.
class PixelRows {
 public:
  PixelRows(const Magick::Image& image, Samples samples);
  ~PixelRows();
  PixelRows(const PixelRows&) = delete;
  PixelRows& operator=(const PixelRows&) = delete;
  // `count` rows from row `y` on into `out`, width * samples bytes a row.
  void Read(unsigned long y, unsigned long count, std::uint8_t* out);

 private:
  MagickLib::ViewInfo* view_;
  unsigned long width_;
  Samples samples_;
};

// A new picture, the same as ImportRgb or ImportGray makes, whose rows may be
// written by several threads at once, each through a Rows of its own. Every
// row must be written.
class NewPicture {
 public:
  NewPicture(unsigned long width, unsigned long height, Samples samples);
  class Rows {
   public:
    explicit Rows(NewPicture& picture);
    ~Rows();
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    // Row `y` from width * samples bytes.
    void Write(unsigned long y, const std::uint8_t* row);

   private:
    MagickLib::Image* image_;
    MagickLib::ViewInfo* view_;
    Samples samples_;
  };
  // The picture, once every row is written.
  Magick::Image& Finish();

 private:
  Magick::Image image_;
  Samples samples_;
};

// Runs band(y0, y1, stop) over the rows [0, rows), split into one band for
// each core (as many as pay: at least minRows rows each). The first band runs
// on the calling thread, so it alone may report progress. When a band
// throws, `stop` becomes true for the others (long bands look at it now and
// then and return early), and the first exception is thrown again once every
// band has ended.
using Band = std::function<void(unsigned long y0, unsigned long y1, const std::atomic<bool>& stop)>;
void InBands(unsigned long rows, unsigned long minRows, const Band& band);

// Reports the share of the work done (0..1) on the calling thread; may throw
// to stop the work.
using ReportFraction = std::function<void(double)>;

// A two-colour (black, white) palette image from 0/255 values.
Magick::Image ImportBilevel(unsigned long width, unsigned long height, const std::uint8_t* bw);

// What error diffusion does with pixels that are already pure white or
// black. kKeep: they stay so and soak up the error that reaches them, so
// that no stray dot appears in plain paper or solid ink (right for a
// continuous-tone picture, where 255 is paper). kDiffuse: they take part like
// any other value (right where 255 only means "no dot nearby", as in the
// average of a dithered tone).
enum class PureTones { kKeep, kDiffuse };

// Floyd-Steinberg with alternating direction, in place: every value becomes
// 0 or 255 and mid-tones become patterns of the same average brightness.
void DitherFloydSteinberg(std::uint8_t* grey, unsigned long width, unsigned long height, PureTones pure);

// Grey levels at and beyond which a scanned page is taken for paper and for
// ink: scanners give paper as 235..250 with noise and ink well above 0.
inline constexpr int kPaperLevel = 232;
inline constexpr int kInkLevel = 24;  // kInkLevel + kPaperLevel = 256 keeps mid-grey

// Stretches [kInkLevel, kPaperLevel] linearly to [0, 255] in place, so that
// near-white paper becomes white and near-black ink black before dithering,
// while mid-tones keep their place.
void StretchPaperAndInk(std::uint8_t* grey, size_t count);

// A picture resized: each target sample is the exact area-weighted average
// of the 8-bit source samples it covers (shrinking) or a bilinear blend
// (enlarging), in float, rounded. The picture is read as ExportRgb
// (ExportGray) gives it and the result is made as ImportRgb (ImportGray)
// would, on all cores, without whole-picture copies between.
Magick::Image ResizePicture(const Magick::Image& image, Samples samples, unsigned long newWidth,
                            unsigned long newHeight, const ReportFraction& report);

// Resizing of a black-and-white picture into grey ready for dithering: the
// area average, with thin strokes on light paper darkened so that they stay
// unbroken lines after dithering.
std::vector<std::uint8_t> ResizeBlackAndWhite(const std::uint8_t* bw, unsigned long width,
                                              unsigned long height, unsigned long newWidth,
                                              unsigned long newHeight);

// 1, 4, 8 or 24: what the picture needs (palette size, or grey, or colour).
int BitsOf(const Magick::Image& image);
bool IsGray(const Magick::Image& image);

// A zero-filled buffer of `count` bytes in memory that the system
// may back with large pages: a picture-sized buffer then costs a few page
// faults instead of one for every 4 KB.
std::vector<std::uint8_t> LargeBuffer(size_t count);
// Asks the system to back the untouched memory with large pages (a hint).
// The size of the large pages the system may back memory with.
inline constexpr size_t kLargePageBytes = size_t(2) << 20;
void AdviseLargePages(void* memory, size_t bytes);

// Default density of pictures whose file gives none (dots per inch).
inline constexpr double kDefaultDensity = 96.0;

}  // namespace lli::core
