#pragma once
// The two paths the fax attachment is built around: the program folder, where
// the fax file is written, and the fax file itself, whose name follows the
// chosen output kind.
#include <QString>

namespace faximage {

enum class OutputKind { Tiff, PostScript };

// Folder of the running program (or TELVORA_PROGRAM_DIR), ending in '/'.
QString ComputeProgramFolder();

// folder + "fax.tif" for TIFF output, folder + "fax.ps" for PostScript.
// `folder` is expected to end in '/' as ComputeProgramFolder() returns it.
QString ComputeFaxFilePath(const QString& folder, OutputKind kind);

}  // namespace faximage
