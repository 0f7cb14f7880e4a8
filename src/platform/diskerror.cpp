/*
 * Turns a system write error into one sentence for the user that names what failed and the folder
 * it was going to, and sorts out the errno values that mean the disk has no room for the file.
 */
#include "platform/diskerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace platform {

bool NoRoomForFile(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

QString WriteFailureText(const QString& what, const QString& path, int error) {
  // Only the containing folder is shown, in native separators, so the message names a place the
  // user can recognise.
  const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
  QString head;
  if (error == ENOSPC)
    head = QStringLiteral("The disk is full: could not write %1 in %2");
  else if (error == EDQUOT)
    head = QStringLiteral("The disk quota is used up: could not write %1 in %2");
  else if (error == EFBIG)
    head = QStringLiteral("The file would be larger than this system allows: could not write %1 in %2");
  else
    head = QStringLiteral("Could not write %1 in %2");
  head = head.arg(what, folder);
  // With error 0 no system text is added: "Could not write X in F."; otherwise the system's
  // wording follows in parentheses.
  return error != 0 ? QStringLiteral("%1 (%2).").arg(head, qt_error_string(error)) : head + QLatin1Char('.');
}

}  // namespace platform
