#pragma once
// The fax page of a delivery: the picture of an image object reduced to one
// bit, scaled to the 1728-pixel fax width, written by the imaging library as
// a Group 4 TIFF ("tmp.tif" in the program folder) and rewritten either as
// the Group 3 fax TIFF with a tag line or as a PostScript page.
#include <QString>

class CImageObject;

namespace faximage {

inline constexpr int kFaxPageWidth = 1728;
inline constexpr int kFittedPageLength = 2200;

// Makes the fax file at `faxFilePath` (its extension, in any case, picks
// ".TIF" or ".PS") from the picture of `image`, which afterwards shows the
// same picture at 1:1 without fit. `fitToPage` stretches the page to 2200
// lines; otherwise the aspect ratio is kept. Returns false only when the
// object holds no picture (nothing is written then); failures of later steps
// are reported by message box and still return true.
bool ProduceFaxFile(CImageObject* image, const QString& faxFilePath, bool fitToPage);

// Rewrites the one-bit TIFF `sourcePath` as a one-strip, big-endian Group 3
// fax TIFF at `faxFilePath` and imprints the tag line on it.
void ConvertToFaxTiff(const QString& sourcePath, const QString& faxFilePath);

}  // namespace faximage
