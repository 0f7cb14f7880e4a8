#pragma once
// Where a picture becomes the fax page of a delivery: the attachment of a
// mail made from an image object. The fax file is produced when the mail is
// composed and removed afterwards. An object without a picture gives no
// file, and the mail goes out without one. What went wrong while the page was
// made is shown through the message-box service of the program (boxes on the
// desktop, stderr for telvora-send).
#include <QString>

#include "faximage/faxresult.h"
#include "mail/faxattachment.h"

class CImageObject;

namespace fax {

class CImageFaxAttachment : public mail::CFaxAttachmentSource {
 public:
  // Without a tag line a page still goes out (after the boxes that say why)
  // unless `requireTagLine`.
  CImageFaxAttachment(CImageObject* image, QString faxFilePath, bool fitToPage, bool requireTagLine = false)
      : image_(image), path_(std::move(faxFilePath)), fit_(fitToPage), requireTagLine_(requireTagLine) {}

  QString ProduceFaxFile() override;
  bool ProductionFailed() const override { return failed_; }
  void ReleaseFaxFile() override;

  const faximage::FaxResult& Result() const { return result_; }

 private:
  CImageObject* image_;
  QString path_;
  bool fit_;
  bool requireTagLine_;
  bool failed_ = false;
  faximage::FaxResult result_;
};

// Shows every message of `result` in its box.
void ShowFaxMessages(const faximage::FaxResult& result);

}  // namespace fax
