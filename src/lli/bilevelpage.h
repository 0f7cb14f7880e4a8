#pragma once
// A picture of the imaging library made into a black-and-white page of a
// given size, as a fax needs it: the grey values are scaled to the page
// first (the area average when shrinking, a smooth cubic when enlarging),
// then paper and ink are stretched and the page is dithered once, at its own
// size. Small pictures so keep their letters whole instead of enlarging a
// dither's grain, and big ones cost little more than reading their pixels.
#include <cstdint>
#include <vector>

#include "lli/lli.h"

namespace imaging {

struct BilevelPage {
  unsigned long width = 0, length = 0;
  // Rows of (width + 7) / 8 bytes, leftmost pixel in the most significant
  // bit, 1 = black.
  std::vector<std::uint8_t> bits;
  bool empty() const { return bits.empty(); }
};

// The page of `image` (all of it) at width x length pixels. On failure the
// page is empty and the library has reported why through the error callback
// of the image's application, as its entry points do.
BilevelPage MakeBilevelPage(LlHandle image, unsigned long width, unsigned long length);

}  // namespace imaging
