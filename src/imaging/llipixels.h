#pragma once
// Pixel buffers in and out of GraphicsMagick images, and the grey-level work
// that the library does itself because a fax page needs it done well and
// fast: error-diffusion dithering and area-averaging resize.
#include <Magick++.h>

#include <cstdint>
#include <vector>

namespace lli::core {

// 8 bits a sample, rows top to bottom, no padding.
std::vector<std::uint8_t> ExportGray(const Magick::Image& image);
std::vector<std::uint8_t> ExportRgb(const Magick::Image& image, long x, long y,
                                    unsigned long width, unsigned long height);
Magick::Image ImportGray(unsigned long width, unsigned long height, const std::uint8_t* grey);
Magick::Image ImportRgb(unsigned long width, unsigned long height, const std::uint8_t* rgb);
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

// Each target pixel is the exact area-weighted average of the source pixels
// it covers (shrinking) or a bilinear blend (enlarging).
std::vector<std::uint8_t> ResizeGray(const std::uint8_t* grey, unsigned long width,
                                     unsigned long height, unsigned long newWidth,
                                     unsigned long newHeight);

// The same for interleaved samples (3 for RGB).
std::vector<std::uint8_t> ResizeSamples(const std::uint8_t* src, unsigned long width,
                                        unsigned long height, int channels,
                                        unsigned long newWidth, unsigned long newHeight);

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

// Default density of pictures whose file gives none (dots per inch).
inline constexpr double kDefaultDensity = 96.0;

}  // namespace lli::core
