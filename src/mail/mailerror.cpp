/*
 * Turns a delivery outcome into what the user reads. MailErrorText gives the short line for each
 * error, and MailStatus puts it together with its detail into the message text and the message box
 * caption.
 */
#include "mail/mailerror.h"

#include "platform/messagebox.h"

namespace mail {

QString MailErrorText(MailError error) {
  switch (error) {
    case MailError::kNone:
      return QStringLiteral("Sending Completed.");
    case MailError::kAborted:
      return QStringLiteral("Send Aborted!");
    case MailError::kBusy:
      return QStringLiteral("A fax is being sent already. Wait for it or press Stop.");
    case MailError::kBadSetting:
      return QStringLiteral("A mail setting holds characters that cannot go into a mail.");
    case MailError::kNoSenderAddress:
      return QStringLiteral("No sender address is set up. Enter it in the Setup Mail dialog.");
    case MailError::kAttachmentMissing:
      return QStringLiteral("Attachment file can't be opened.");
    case MailError::kMessageFileCreate:
      return QStringLiteral("The message file can't be created.");
    case MailError::kMessageFileWrite:
      return QStringLiteral("The message file can't be written completely.");
    case MailError::kMessageFileRead:
      return QStringLiteral("The message file can't be read.");
    case MailError::kAttachmentUnreadable:
    case MailError::kDeliveryFailed:
      return QStringLiteral("Sending Failed.");
    case MailError::kSocketLayer:
      return QStringLiteral("The socket layer could not start.");
  }
  // Reached only by a value outside the named enumerators, such as an int cast into MailError.
  return QStringLiteral("Sending Failed.");
}

QString MailStatus::Message() const {
  // For the socket layer the detail already is the complete message, so the short text is not put
  // in front of it.
  if (error == MailError::kSocketLayer && !detail.isEmpty()) return detail;
  if (error == MailError::kBadSetting)
    return QStringLiteral("The setting \"%1\" holds characters other than printable ASCII, which cannot "
                          "go into a mail. Correct it in the Setup Mail dialog.")
        .arg(detail);
  const QString text = MailErrorText(error);
  // For example, kDeliveryFailed with detail "x" gives "Sending Failed." and then "x" on the next
  // line; with no detail only the short text remains.
  return detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
}

// kAttachmentUnreadable and kDeliveryFailed are left out, so they count as failed deliveries and
// take the program's title as caption.
bool MailStatus::NotComposed() const {
  switch (error) {
    case MailError::kBusy:
    case MailError::kAttachmentMissing:
    case MailError::kMessageFileCreate:
    case MailError::kMessageFileWrite:
    case MailError::kMessageFileRead:
    case MailError::kBadSetting:
    case MailError::kNoSenderAddress:
      return true;
    default:
      return false;
  }
}

QString MailStatus::Caption() const {
  if (NotComposed()) return QStringLiteral("Can't Send Message");
  if (error == MailError::kSocketLayer) return QStringLiteral("Winsock Error");
  return platform::ApplicationTitle();
}

}  // namespace mail
