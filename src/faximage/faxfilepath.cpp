/*
 * Picks the fax file's name in the run's work folder by output kind.
 */
#include "faximage/faxfilepath.h"

#include "platform/paths.h"

namespace faximage {

QString ComputeFaxFilePath(OutputKind kind) {
  return platform::WorkFile(kind == OutputKind::PostScript ? QStringLiteral("fax.ps") : QStringLiteral("fax.tif"));
}

}  // namespace faximage
