#pragma once
// Turns a TIFF into a PostScript level 1 document: every image becomes one US
// Letter page, the picture stretched over the whole page, written as hex text
// with CR LF line breaks.
#include <QString>

namespace faximage {

// Writes the document for `tiffPath` to `outputPath`. Returns 0 when the output
// file cannot be created (a message box says so), 1 otherwise: an unreadable
// TIFF leaves the output empty, images this writer cannot draw give no page,
// and a document that cannot be written out whole is removed. libtiff's error
// and warning handlers receive the reasons.
int TiffToPostScript(const QString& tiffPath, const QString& outputPath);

}  // namespace faximage
