#pragma once
// Where a picture becomes the fax page of a delivery: the attachment of a
// mail made from an image object. The fax file is produced when the mail is
// composed and removed afterwards. An object without a picture gives no
// file, and the mail goes out without one.
#include <QString>

#include "mail/faxattachment.h"

class CImageObject;

namespace fax {

class CImageFaxAttachment : public mail::CFaxAttachmentSource {
 public:
  CImageFaxAttachment(CImageObject* image, QString faxFilePath, bool fitToPage)
      : image_(image), path_(std::move(faxFilePath)), fit_(fitToPage) {}

  QString ProduceFaxFile() override;
  void ReleaseFaxFile() override;

 private:
  CImageObject* image_;
  QString path_;
  bool fit_;
};

}  // namespace fax
