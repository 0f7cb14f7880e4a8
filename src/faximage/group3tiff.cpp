/*
 * Sets the TIFF tags of one Group 3 page from a Group3Page on an open TIFF handle, so that libtiff
 * can code the page's rows that the caller writes afterwards.
 */
#include "faximage/group3tiff.h"

namespace faximage {

void SetGroup3Fields(TIFF* tif, const Group3Page& page) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_CCITTFAX3));
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, page.options);
  TIFFSetField(tif, TIFFTAG_FILLORDER, page.fillOrder);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0);
  // Across is always 204 dots an inch. Fine gives 196 lines, otherwise 98, so the pixels of a
  // normal page are twice as tall as they are wide.
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.fine ? 196.0 : 98.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(RESUNIT_INCH));
}

}  // namespace faximage
