#include "fax/imagefaxattachment.h"

#include <QFile>

#include "faximage/faxattachment.h"

namespace fax {

QString CImageFaxAttachment::ProduceFaxFile() {
  return faximage::ProduceFaxFile(image_, path_, fit_) ? path_ : QString();
}

void CImageFaxAttachment::ReleaseFaxFile() { QFile::remove(path_); }

}  // namespace fax
