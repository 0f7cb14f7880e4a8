#pragma once
// Turns a TIFF into a PostScript level 1 document: every image becomes one US
// Letter page, the picture stretched over the whole page, written as hex text
// with CR LF line breaks.
#include <QString>

#include "faximage/faxresult.h"

namespace faximage {

// Writes the document for `tiffPath` to `outputPath`. Fails with
// kCannotOpenOutput when the output file cannot be created and kWriteFailed
// when the document cannot be written out whole (it is removed then). An
// unreadable TIFF leaves the output empty and images this writer cannot draw
// give no page; neither is an error here.
FaxResult TiffToPostScript(const QString& tiffPath, const QString& outputPath);

}  // namespace faximage
