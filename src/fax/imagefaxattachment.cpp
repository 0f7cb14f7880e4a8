/*
 * Makes the fax file of an image attachment, shows each message that making it produced, and
 * removes the file afterwards.
 */
#include "fax/imagefaxattachment.h"

#include <QFile>

#include "platform/messagebox.h"

namespace fax {

void ShowFaxMessages(const faximage::FaxResult& result) {
  for (const faximage::FaxMessage& m : result.messages) platform::MessageBox(m.text, m.caption, platform::MB_OK);
}

// A page source, when set, is used in place of the page list.
QString CImageFaxAttachment::ProduceFaxFile() {
  result_ = source_ ? faximage::ProduceFaxDocument(*source_, path_, fit_, tagLine_, progress_)
                    : faximage::ProduceFaxDocument(pages_, path_, fit_, tagLine_, progress_);
  ShowFaxMessages(result_);
  // No picture is not a failure: the path is empty and the mail goes without a file.
  if (result_.error == faximage::FaxError::kNoPicture) {
    failed_ = false;
    return {};
  }
  failed_ = requireTagLine_ ? !result_.ok() : !result_.PageUsable();
  return failed_ ? QString() : path_;
}

void CImageFaxAttachment::ReleaseFaxFile() { QFile::remove(path_); }

}  // namespace fax
