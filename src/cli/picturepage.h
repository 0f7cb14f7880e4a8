#pragma once
// The fax page that telvora-send makes from a picture. It lives in a module
// of its own, loaded only when a picture is given: a mail with a ready file
// or a text alone then starts without loading the imaging library and all
// the picture codecs behind it.
#include <QString>
#include <QStringList>

#include <memory>

#include "mail/faxattachment.h"

namespace cli {

class PicturePage {
 public:
  virtual ~PicturePage() = default;
  // Reads the picture, at no more than the fax page needs; false when the
  // imaging library reported an error (it has been told).
  virtual bool Load(const QString& path, bool fitToPage) = 0;
  // Writes the fax page of the picture to faxFilePath; false after telling
  // why, when anything failed, a missing tag line included.
  virtual bool MakeFaxFile(const QString& faxFilePath, bool fitToPage) = 0;
  // The page as the attachment of a delivery; it must not outlive this.
  virtual std::unique_ptr<mail::CFaxAttachmentSource> Attachment(const QString& faxFilePath, bool fitToPage) = 0;
  // Writes every page of the fax file as a PNG with square pixels: `out`
  // for one page, "OUT-1.png", "OUT-2.png", ... for several. Empty when it
  // worked, else why not; `written` gets the files written.
  virtual QString WritePreview(const QString& faxFilePath, const QString& out, QStringList& written) = 0;
};

}  // namespace cli

// The module's entry point: a new page maker, owned by the caller.
extern "C" cli::PicturePage* telvora_new_picture_page();
