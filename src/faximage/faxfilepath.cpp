#include "faximage/faxfilepath.h"

#include "platform/paths.h"

namespace faximage {

QString ComputeProgramFolder() { return platform::ProgramFolder(); }

namespace {
QString FaxFileName(OutputKind kind) {
  return kind == OutputKind::PostScript ? QStringLiteral("fax.ps") : QStringLiteral("fax.tif");
}
}  // namespace

QString ComputeFaxFilePath(const QString& folder, OutputKind kind) { return folder + FaxFileName(kind); }

QString ComputeFaxFilePath(OutputKind kind) { return platform::WorkFile(FaxFileName(kind)); }

}  // namespace faximage
