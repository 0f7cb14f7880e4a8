#pragma once
// The fax document that telvora-send makes from pictures and PDF files. It
// lives in a module of its own, loaded only when a picture is given: a mail
// with a ready file or a text alone then starts without loading the imaging
// library and all the picture codecs behind it.
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

#include "faximage/tagline.h"
#include "mail/faxattachment.h"

namespace cli {

// Pages picked by --pages: ranges of page numbers, from 1, both ends
// included, in the order given.
using PageRanges = std::vector<std::pair<int, int>>;

class PicturePage {
 public:
  virtual ~PicturePage() = default;
  // Opens the files in order and counts their pages (a PDF's or a TIFF's
  // every page, a picture's one); `pages`, when not empty, picks pages of a
  // single file. Pages are decoded only when the fax is made, one at a
  // time. False after telling why (a file that cannot be read, a protected
  // PDF, pages that are not there, more pages than a fax takes).
  virtual bool Load(const QStringList& paths, const PageRanges& pages, bool fitToPage) = 0;
  virtual int PageCount() const = 0;
  // Writes the fax file of the document to faxFilePath; false after telling
  // why, when anything failed, a missing tag line included.
  virtual bool MakeFaxFile(const QString& faxFilePath, bool fitToPage, const faximage::TagLineValues& tagLine) = 0;
  // The document as the attachment of a delivery; it must not outlive this.
  virtual std::unique_ptr<mail::CFaxAttachmentSource> Attachment(const QString& faxFilePath, bool fitToPage,
                                                                 const faximage::TagLineValues& tagLine) = 0;
  // Writes every page of the fax file as a PNG with square pixels: `out`
  // for one page, "OUT-1.png", "OUT-2.png", ... for several. Empty when it
  // worked, else why not; `written` gets the files written.
  virtual QString WritePreview(const QString& faxFilePath, const QString& out, QStringList& written) = 0;
};

}  // namespace cli

// The module's entry point: a new page maker, owned by the caller.
extern "C" cli::PicturePage* telvora_new_picture_page();
