#pragma once
// How a fax mail ended or why it could not start, as a plain value. The mail
// code returns these; only the edges (the desktop program's windows,
// telvora-send) turn them into message boxes or printed lines.
#include <QString>

namespace mail {

enum class MailError : int {
  kNone = 0,               // delivered
  kAborted,                // the user stopped the delivery
  kBusy,                   // a delivery is running already
  kBadSetting,             // a setting cannot go into a mail (detail: which)
  kNoSenderAddress,        // the sender's address has not been set up
  kAttachmentMissing,      // the fax page file is not there
  kAttachmentUnreadable,   // the fax page could not be read completely
  kMessageFileCreate,      // the message file cannot be created
  kMessageFileWrite,       // the message file cannot be written completely
  kMessageFileRead,        // the message file cannot be read for sending
  kDeliveryFailed,         // the server refused, or the connection failed
  kSocketLayer,            // the socket layer could not start (detail: the whole text)
};

// The short text of each error, as the user reads it first ("Sending Failed.").
QString MailErrorText(MailError error);

// What one delivery attempt came to: the error and, where there is one, the
// particulars (the server's reply, the system's reason, the setting's name).
struct MailStatus {
  MailError error = MailError::kNone;
  QString detail;

  bool Ok() const { return error == MailError::kNone; }
  explicit operator bool() const { return Ok(); }
  // The whole text for the user: the error's text, then the particulars on a
  // line of their own.
  QString Message() const;
  // The caption a message box would carry: "Can't Send Message" for a mail
  // that could not be put together, "Winsock Error" for the socket layer,
  // the program's title otherwise.
  QString Caption() const;
  // The mail could not be put together (or another one is under way).
  bool NotComposed() const;
  // True for the outcomes that are no failure (delivered, or stopped by the user).
  bool Informational() const { return error == MailError::kNone || error == MailError::kAborted; }
};

}  // namespace mail
