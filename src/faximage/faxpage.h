#pragma once
// The picture of an image object as the one-bit page of a fax: scaled to the
// 1728-pixel fax width (and to 2200 lines when fitted) in grey, dithered
// once at that size, and written as the one-bit TIFF that the fax file and
// the PostScript page are made from.
#include <QString>

class CImageObject;
typedef struct tiff TIFF;

namespace faximage {

enum class PageWrite { kWritten, kNoPage, kWriteFailed };

// Writes the page of `image` to `path` (a one-strip uncompressed TIFF, white is
// zero). The object itself is not changed. `halfShortPages` halves the rows
// of an unfitted page shorter than kFineRows (it is labelled 98 lines per
// inch). kNoPage: no picture or a size the library refuses (it has said
// why); kWriteFailed: the file could not be written (nothing is left there).
// `writeError` receives the system's error number of a failed write.
PageWrite WriteFaxPageImage(const CImageObject& image, bool fitToPage, bool halfShortPages, const QString& path,
                            int* writeError);

// The same page appended to the open TIFF `tif` as its next directory: the
// pages of a document, one after the other, in one file. On kWriteFailed the
// file is left for the caller to remove.
PageWrite AppendFaxPageImage(const CImageObject& image, bool fitToPage, bool halfShortPages, TIFF* tif,
                             int* writeError);

// A picture wider than it is tall goes onto the portrait fax page a quarter
// turn to the left (its top along the page's left edge) when it is fitted to
// the page, as a sender turns a landscape sheet; unfitted pages keep their
// shape.
bool TurnsToPortrait(const CImageObject& image, bool fitToPage);

}  // namespace faximage
