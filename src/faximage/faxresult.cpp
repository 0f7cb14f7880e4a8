/*
 * Builds the outcome of a fax imaging step. Fail records a code and a message, Add merges a later
 * step's result into this one, and Escalate decides which code survives. Messages are only ever
 * appended, so they stay in the order the failures arose, and Text joins them for the command
 * line.
 */
#include "faximage/faxresult.h"

#include <QStringList>

#include "platform/messagebox.h"

namespace faximage {

// Values outside the listed enumerators fall through the switch to the last return.
QString ToString(FaxError error) {
  switch (error) {
    case FaxError::kNone: return QStringLiteral("no error");
    case FaxError::kNoPicture: return QStringLiteral("no picture");
    case FaxError::kPictureNotScaled: return QStringLiteral("picture not scaled to the fax width");
    case FaxError::kCannotSavePage: return QStringLiteral("page not saved");
    case FaxError::kCannotOpenSource: return QStringLiteral("source cannot be opened");
    case FaxError::kCannotOpenOutput: return QStringLiteral("output cannot be created");
    case FaxError::kWriteFailed: return QStringLiteral("write failed");
    case FaxError::kNotGroup3: return QStringLiteral("not a Group 3 fax TIFF");
    case FaxError::kFontUnreadable: return QStringLiteral("tag-line font unreadable");
    case FaxError::kCancelled: return QStringLiteral("cancelled");
  }
  return QStringLiteral("unknown error");
}

// Example: from kFontUnreadable, Fail(kWriteFailed) replaces the code, and a later
// Fail(kCancelled) leaves kWriteFailed in place. A kNone passed in by Add never clears a code.
void FaxResult::Escalate(FaxError code) {
  // A page without its tag line still goes out; any later failure is worse.
  if (error == FaxError::kNone || (error == FaxError::kFontUnreadable && code != FaxError::kNone)) error = code;
}

QString FaxResult::Text() const {
  QStringList lines;
  for (const FaxMessage& m : messages) lines << m.text;
  return lines.join(QLatin1Char('\n'));
}

FaxResult& FaxResult::Fail(FaxError code, const QString& text, const QString& caption) {
  Escalate(code);
  messages.push_back({text, caption});
  return *this;
}

FaxResult& FaxResult::Fail(FaxError code, const QString& text) {
  return Fail(code, text, platform::ApplicationTitle());
}

FaxResult& FaxResult::Add(const FaxResult& later) {
  Escalate(later.error);
  messages.insert(messages.end(), later.messages.begin(), later.messages.end());
  return *this;
}

}  // namespace faximage
