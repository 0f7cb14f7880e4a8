#pragma once
// The two paths the fax attachment is built around: the program folder, and
// the fax file, written in the run's work folder under a name that follows
// the chosen output kind.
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
