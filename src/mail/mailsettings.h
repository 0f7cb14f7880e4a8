#pragma once
// The user's mail and fax settings as the mail job holds them. The settings
// store reads and writes them; the mail transport, the send-fax form and the
// fax attachment use them.
#include <QString>

#include <cstdint>

#include "mail/mailerror.h"

namespace mail {

// Domain suffix of the remote-printing gateway (RFC 1528).
inline const QString kDefaultAddressPostfix = QStringLiteral(".iddd.tpc.int");
inline const QString kDefaultAddressPrefix = QStringLiteral("remote-printer.");
// What the SMTP server field holds until the user names a server.
inline const QString kSmtpServerPrompt = QStringLiteral("Enter server here");
// What the sender's name and address hold until the user gives them.
inline const QString kSenderNamePrompt = QStringLiteral("Enter Name");
inline const QString kSenderAddressPrompt = QStringLiteral("Enter e-mail address");

// How the connection to the SMTP server is protected: not at all (the plain
// dialogue of old), STARTTLS after the greeting (port 587), or TLS from the
// first byte (port 465).
enum class SmtpSecurity : int { None = 0, StartTls = 1, Tls = 2 };

struct MailSettings {
  QString smtpServer;
  std::uint16_t smtpPort = 25;
  QString popServer;
  std::uint16_t popPort = 110;
  QString popMailbox;
  QString popPassword;
  QString senderName;
  QString senderAddress;
  QString addressPrefix = kDefaultAddressPrefix;
  QString addressPostfix = kDefaultAddressPostfix;
  bool scannerDisabled = true;
  bool fitImageToPage = true;
  // The sender's own fax number and the tag line's format (empty: the
  // program's default), for the tag line on every page.
  QString faxNumber;
  QString tagLine;
  // Submission: security and login at the SMTP server. No user name means no
  // login; a login is only ever made over TLS.
  SmtpSecurity smtpSecurity = SmtpSecurity::None;
  QString smtpUser;
  QString smtpPassword;
};

// Refuses settings that cannot go into a mail as they are: no sender address
// (blank, or still the prompt), or a sender address, prefix or postfix
// holding characters outside printable ASCII. The error's detail names the
// setting as the Setup Mail dialog labels it.
MailStatus CheckSettingsForSending(const MailSettings& settings);

// True when no SMTP server has been named yet (blank, or still the prompt).
inline bool NoSmtpServer(const QString& server) {
  return server.trimmed().isEmpty() || server == kSmtpServerPrompt;
}

// True when no sender address has been given yet (blank, or still the prompt).
inline bool NoSenderAddress(const QString& address) {
  return address.trimmed().isEmpty() || address == kSenderAddressPrompt;
}

// The sender's name as a mail shows it: none while it is still the prompt.
inline QString SenderName(const QString& name) { return name == kSenderNamePrompt ? QString() : name; }

}  // namespace mail
