#pragma once
// Where pictures become the fax file of a delivery: the attachment of a mail
// made from the pages of a document (each an image object), or from a single
// picture, its one-page case. The fax file is produced when the mail is
// composed and removed afterwards. No pages, or a single object without a
// picture, give no file, and the mail goes out without one. What went wrong
// while the file was made is shown through the message-box service of the
// program (boxes on the desktop, stderr for telvora-send).
#include <QString>

#include <vector>

#include "faximage/faxattachment.h"
#include "faximage/faxresult.h"
#include "faximage/tagline.h"
#include "mail/faxattachment.h"
#include "mail/mailsettings.h"

class CImageObject;

namespace fax {

class CImageFaxAttachment : public mail::CFaxAttachmentSource {
 public:
  // Without a tag line a page still goes out (after the boxes that say why)
  // unless `requireTagLine`.
  CImageFaxAttachment(CImageObject* image, QString faxFilePath, bool fitToPage, bool requireTagLine = false)
      : pages_{image}, path_(std::move(faxFilePath)), fit_(fitToPage), requireTagLine_(requireTagLine) {}
  // The pages of a document, in order; the caller keeps them.
  CImageFaxAttachment(std::vector<CImageObject*> pages, QString faxFilePath, bool fitToPage,
                      bool requireTagLine = false)
      : pages_(std::move(pages)), path_(std::move(faxFilePath)), fit_(fitToPage), requireTagLine_(requireTagLine) {}
  // Pages handed out one at a time by `source`, which must outlive this.
  CImageFaxAttachment(faximage::FaxPageSource* source, QString faxFilePath, bool fitToPage,
                      bool requireTagLine = false)
      : source_(source), path_(std::move(faxFilePath)), fit_(fitToPage), requireTagLine_(requireTagLine) {}

  // The tag line's format and the sender's values (default: the program's
  // format, no sender).
  void SetTagLine(const faximage::TagLineValues& values) { tagLine_ = values; }
  // Told before each page is made ("Making page n of N"); false stops there,
  // and the delivery with it (ProductionFailed()).
  void SetProgress(faximage::FaxProgress progress) { progress_ = std::move(progress); }

  QString ProduceFaxFile() override;
  bool ProductionFailed() const override { return failed_; }
  void ReleaseFaxFile() override;

  const faximage::FaxResult& Result() const { return result_; }

 private:
  std::vector<CImageObject*> pages_;
  faximage::FaxPageSource* source_ = nullptr;
  QString path_;
  bool fit_;
  bool requireTagLine_;
  bool failed_ = false;
  faximage::TagLineValues tagLine_;
  faximage::FaxProgress progress_;
  faximage::FaxResult result_;
};

// Shows every message of `result` in its box.
void ShowFaxMessages(const faximage::FaxResult& result);

}  // namespace fax
