#include "faximage/faxfilepath.h"

#include "platform/paths.h"

namespace faximage {

QString ComputeProgramFolder() { return platform::ProgramFolder(); }

QString ComputeFaxFilePath(const QString& folder, OutputKind kind) {
  return folder + (kind == OutputKind::PostScript ? QStringLiteral("fax.ps")
                                                  : QStringLiteral("fax.tif"));
}

QString ComputeFaxFilePath(OutputKind kind) { return ComputeFaxFilePath(platform::WorkFolder(), kind); }

}  // namespace faximage
