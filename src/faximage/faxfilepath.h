#pragma once
// Where the fax attachment is built: the fax file is written in the run's
// private work folder (platform::WorkFolder, never the program folder), under
// a name that follows the chosen output kind. The program folder is only read.
#include <QString>

namespace faximage {

enum class OutputKind { Tiff, PostScript };

// The fax file of this run, in its work folder: "fax.tif" for TIFF output,
// "fax.ps" for PostScript (empty when there is no work folder).
QString ComputeFaxFilePath(OutputKind kind);

}  // namespace faximage
