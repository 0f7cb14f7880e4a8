#pragma once
// The fax page of a delivery: the picture of an image object reduced to one
// bit, scaled to the 1728-pixel fax width, written by the imaging library as
// a Group 4 TIFF ("tmp.tif" in the run's work folder) and rewritten either
// as the Group 3 fax TIFF with a tag line or as a PostScript page.
#include <QString>

#include "faximage/faxresult.h"

class CImageObject;

namespace faximage {

inline constexpr int kFaxPageWidth = 1728;
inline constexpr int kFittedPageLength = 2200;

// Makes the fax file at `faxFilePath` (its extension, in any case, picks
// ".TIF" or ".PS") from the picture of `image`, which afterwards shows the
// same picture at 1:1 without fit. `fitToPage` stretches the page to 2200
// lines; otherwise the aspect ratio is kept (a fax TIFF page shorter than
// the fine-resolution rows gets half its rows, as it is printed at 98 lines
// per inch). kNoPicture when the object holds no picture (nothing is written
// then); any other failure leaves no fax file unless PageUsable() (the page
// without its tag line). The messages are for the caller to show.
FaxResult ProduceFaxFile(CImageObject* image, const QString& faxFilePath, bool fitToPage);

// True when `image` holds a picture that makes a page: not the stand-in that
// a failed load or scan leaves, which mailed would print black.
bool HoldsFaxPicture(const CImageObject* image);

// Rewrites the one-bit TIFF `sourcePath` as a one-strip, big-endian Group 3
// fax TIFF at `faxFilePath` and imprints the tag line on it.
FaxResult ConvertToFaxTiff(const QString& sourcePath, const QString& faxFilePath);

}  // namespace faximage
