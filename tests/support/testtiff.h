#pragma once
// Test TIFF files for the readers of several-page documents.
#include <QFile>
#include <QString>

#include <cstdint>

#include <tiffio.h>

namespace testtiff {

// A TIFF at `path` of `count` directories, each a blank one-bit page of 8 x 1
// pixels: a file that claims many pages while costing nothing to read.
inline bool WriteTiffOfDirectories(const QString& path, int count) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  bool ok = true;
  for (int n = 0; n < count && ok; ++n) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    uint8_t row = 0;
    ok = TIFFWriteScanline(tif, &row, 0, 0) == 1 && TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace testtiff
