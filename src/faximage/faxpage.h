#pragma once
// The picture of an image object as the one-bit page of a fax: scaled to the
// 1728-pixel fax width (and to 2200 lines when fitted) in grey, dithered
// once at that size, and written as the Group 4 TIFF that the fax file and
// the PostScript page are made from.
#include <QString>

class CImageObject;

namespace faximage {

// Writes the page of `image` to `path` (a one-strip Group 4 TIFF, white is
// zero). The object itself is not changed. False when there is no page: no
// picture, a size the library refuses (it has said why) or a failed write
// (then nothing is left at `path`).
bool WriteFaxPageImage(const CImageObject& image, bool fitToPage, const QString& path);

}  // namespace faximage
