#pragma once
// The TIFF fields of one Group 3 fax page, written the same way by every
// writer of fax files (the fax attachment, the tag line's copy of it).
#include <tiffio.h>

#include <cstdint>

namespace faximage {

struct Group3Page {
  std::uint32_t width = 1728;
  std::uint32_t rows = 0;
  bool fine = true;  // 196 lines an inch, else 98
  std::uint32_t options = GROUP3OPT_FILLBITS;  // 1D, EOLs on byte boundaries
  std::uint16_t fillOrder = FILLORDER_LSB2MSB;
  std::uint32_t rowsPerStrip = 0xFFFFFFFF;  // one strip a page
};

// Size, one bit a sample with white as 0, Group 3 coding with its options,
// bit order, strips, and 204 dots an inch across by 196 or 98 down. The
// directory's other fields (orientation, page number, software) are the
// caller's.
void SetGroup3Fields(TIFF* tif, const Group3Page& page);

}  // namespace faximage
