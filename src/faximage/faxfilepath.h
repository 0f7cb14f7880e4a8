#pragma once
// Where the fax attachment is built: the fax file is written in the run's
// private work folder (platform::WorkFolder, never the program folder), under
// a name that follows the chosen output kind. The program folder is only read.
#include <QString>

namespace faximage {

enum class OutputKind { Tiff, PostScript };

// Folder of the running program (or TELVORA_PROGRAM_DIR), ending in '/'.
QString ComputeProgramFolder();

// folder + "fax.tif" for TIFF output, folder + "fax.ps" for PostScript.
// `folder` is expected to end in '/' as ComputeProgramFolder() returns it.
QString ComputeFaxFilePath(const QString& folder, OutputKind kind);
// The fax file of this run, in its work folder (empty when there is none).
QString ComputeFaxFilePath(OutputKind kind);

}  // namespace faximage
