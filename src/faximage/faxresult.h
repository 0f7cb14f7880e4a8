#pragma once
// What became of a step of fax imaging, for the caller to act on and to show:
// an error code, and the messages for the user in the order they arose, with
// the caption of the box each belongs in. Fax imaging shows nothing itself.
#include <QString>

#include <vector>

namespace faximage {

enum class FaxError {
  kNone,
  kNoPicture,          // the image object holds no picture
  kPictureNotScaled,   // the picture could not be scaled to the fax width
  kCannotSavePage,     // the one-bit page ("tmp.tif") could not be written
  kCannotOpenSource,   // a page to convert cannot be read
  kCannotOpenOutput,   // the fax file cannot be created
  kWriteFailed,        // writing the fax file or the tag line's work file failed
  kNotGroup3,          // the tag line needs a Group 3 fax TIFF
  kFontUnreadable,     // the tag-line font cannot be read: the page has no tag line
  kCancelled,          // the user stopped the work between two pages
};

// A short name of the error, for logs and tests.
QString ToString(FaxError error);

struct FaxMessage {
  QString text;
  QString caption;
};

struct FaxResult {
  FaxError error = FaxError::kNone;
  std::vector<FaxMessage> messages;

  bool ok() const { return error == FaxError::kNone; }
  // The fax file stands and can be sent as it is: nothing failed, or only the
  // tag line's font, so the page goes out without its tag line.
  bool PageUsable() const { return ok() || error == FaxError::kFontUnreadable; }
  // Every message in one text, one per line (for the command line).
  QString Text() const;

  // Records a failure: the first error is kept as the result's code, every
  // message is kept for the user.
  FaxResult& Fail(FaxError code, const QString& text, const QString& caption);
  FaxResult& Fail(FaxError code, const QString& text);  // the program's caption
  // Takes over the messages (and the first error) of a later step.
  FaxResult& Add(const FaxResult& later);

 private:
  void Escalate(FaxError code);
};

}  // namespace faximage
