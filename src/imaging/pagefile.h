#pragma once
// The pages of a file, for a fax document: a TIFF brings every directory, a
// PDF every page, any other picture its one page. The file is opened once
// and its pages counted; each page is decoded only when it is asked for
// (LoadPage), into an image object the caller owns, so a caller that keeps
// only the pages it shows holds no more than those in memory.
//
// A PDF page is rendered by Poppler straight into grey at the fax page's own
// size: 1728 pixels across the page's width (2200 lines down when fitted to
// the fax page, else 196 lines per inch), anti-aliased, so the fax page is
// made from it without scaling and is dithered once. A fitted page wider
// than it is tall is rendered 2200 across and 1728 down, ready to be turned
// onto the portrait page.
//
// Failures come back as a status with a message for the user; nothing here
// shows anything. Pictures are read through the imaging library, which also
// reports its own errors through the application's error callback.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CImageObject;

namespace imaging {

// The most pages a file may bring; a file with more is refused.
inline constexpr int kMaxDocumentPages = 100;

enum class PageFileError {
  kNone,
  kCannotOpen,     // the file cannot be read
  kDamaged,        // a PDF or TIFF that is damaged or incomplete
  kEncrypted,      // a PDF that needs a password nobody gave
  kTooManyPages,   // more than kMaxDocumentPages
  kPageTooLarge,   // a page that cannot become a fax page (far too large or too long)
  kNoSuchPage,     // an index outside the file's pages
  kPictureFailed,  // the imaging library could not read the picture (it has said why)
};

struct PageFileStatus {
  PageFileError error = PageFileError::kNone;
  QString message;  // for the user; empty for kNone
  bool ok() const { return error == PageFileError::kNone; }
};

// How a page is wanted.
struct PageRequest {
  bool fitToPage = true;      // rendered for a fitted fax page (PDF)
  bool greyIsEnough = false;  // a picture may be read in grey only (telvora-send)
};

// Asked for the password of an encrypted PDF: the file, and whether a
// password given before was wrong. No value: the user gave up.
using PasswordPrompt = std::function<std::optional<QString>(const QString& path, bool wrongBefore)>;

class PageFile {
 public:
  virtual ~PageFile() = default;

  // Opens `path` and counts its pages. Null with `status` saying why on
  // failure: a PDF that is damaged or cut short, an encrypted PDF without
  // `password` (or when it gives up: "... is protected by a password"), more
  // than kMaxDocumentPages pages ("... has N pages; a fax takes at most
  // 100"), a PDF page larger than 50 inches a side. A file that is neither
  // PDF nor TIFF is taken as one picture; its problems show when it is loaded.
  static std::unique_ptr<PageFile> Open(const QString& path, PageFileStatus* status,
                                        const PasswordPrompt& password = {});

  // True when `path` starts like a PDF file.
  static bool LooksLikePdf(const QString& path);

  const QString& Path() const { return path_; }
  virtual int PageCount() const = 0;
  virtual bool IsPdf() const { return false; }

  // Decodes page `index` (from 0) into `image`, replacing what it held. On
  // failure `image` holds the placeholder of a failed load.
  virtual PageFileStatus LoadPage(int index, CImageObject& image, const PageRequest& request) = 0;

 protected:
  explicit PageFile(QString path) : path_(std::move(path)) {}

 private:
  QString path_;
};

}  // namespace imaging
