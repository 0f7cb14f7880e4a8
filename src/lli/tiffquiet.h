#pragma once
#include <tiffio.h>

#include <memory>

namespace imaging {

// Turns libtiff's own warning and error reports off: the program reports
// failures in its own words. Safe to call any number of times.
void SilenceLibTiff();

// An open libtiff file, closed when it goes out of scope.
struct TiffCloser {
  void operator()(TIFF* tif) const {
    if (tif) TIFFClose(tif);
  }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

}  // namespace imaging
