#pragma once
// What the user reads when a file cannot be written: what happened, in plain
// words, and where, rather than a library's line or "Unknown error".
#include <QString>

namespace platform {

// `what` ("the fax page", "the mail") could not be written to `path` for the
// system error `error` (an errno value; 0 when none is known). A full disk
// reads "The disk is full: could not write the fax page in /tmp/telvora-x
// (No space left on device)."; the folder is named, not the work file.
QString WriteFailureText(const QString& what, const QString& path, int error);

// True for the errors of a disk that has no room left for the file (no space,
// quota used up, a file larger than the system allows).
bool NoRoomForFile(int error);

}  // namespace platform
