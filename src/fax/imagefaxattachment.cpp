#include "fax/imagefaxattachment.h"

#include <QFile>

#include "faximage/faxattachment.h"
#include "platform/messagebox.h"

namespace fax {

void ShowFaxMessages(const faximage::FaxResult& result) {
  for (const faximage::FaxMessage& m : result.messages) platform::MessageBox(m.text, m.caption, platform::MB_OK);
}

QString CImageFaxAttachment::ProduceFaxFile() {
  result_ = faximage::ProduceFaxFile(image_, path_, fit_);
  ShowFaxMessages(result_);
  if (result_.error == faximage::FaxError::kNoPicture) {
    failed_ = false;
    return {};
  }
  failed_ = requireTagLine_ ? !result_.ok() : !result_.PageUsable();
  return failed_ ? QString() : path_;
}

void CImageFaxAttachment::ReleaseFaxFile() { QFile::remove(path_); }

}  // namespace fax
