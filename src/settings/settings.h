#pragma once
// The settings file: sections "SMTP", "POP" and "UserInfo" of telvora.ini.
// Keys are read from one reading of the file and written all in one go with
// their rules, so other sections and keys in the file are left as
// they are.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "faximage/faxfilepath.h"
#include "mail/mailsettings.h"
#include "platform/profile.h"

namespace settings {

class SecretStore;

// Texts used when a key is missing. They double as prompts in the Configure
// dialog; the server prompt also marks a system that was never configured.
inline const QString& kServerPrompt = mail::kSmtpServerPrompt;
inline const QString kPortPrompt = QStringLiteral("Enter Port #");
inline const QString kPopServerPrompt = QStringLiteral("Enter POP server here");
inline const QString kMailboxPrompt = QStringLiteral("Enter Mailbox");
inline const QString kPasswordPrompt = QStringLiteral("Enter Password");
inline const QString& kNamePrompt = mail::kSenderNamePrompt;
inline const QString& kAddressPrompt = mail::kSenderAddressPrompt;

// Room for a value read from the file, counting the terminator of the
// original fixed buffers: texts keep 127 characters, ports 19.
inline constexpr int kTextBufferSize = 128;
inline constexpr int kPortBufferSize = 20;

// Leading signed decimal number of `text` (white space skipped, optional sign,
// digits up to the first other character, none gives 0), reduced to its low
// 16 bits: "25" -> 25, "0x19" -> 0, "70000" -> 4464, "-1" -> 65535.
std::uint16_t PortFromText(const QString& text);

// Booleans are true exactly for the text "1".
bool FlagFromText(const QString& text);
QString FlagText(bool value);

// "TiffFormat": exactly "1" is TIFF, anything else PostScript.
faximage::OutputKind OutputKindFromText(const QString& text);
QString OutputKindText(faximage::OutputKind kind);

enum class SettingsError : int {
  kNone = 0,
  kUnreadable,  // the file is there but cannot be read
};
QString SettingsErrorText(SettingsError error);

struct SettingsStatus {
  SettingsError error = SettingsError::kNone;
  QString detail;  // the file and the system's reason
  bool Ok() const { return error == SettingsError::kNone; }
  QString Message() const;
};

// Reads the thirteen keys into `settings` and `kind`. A missing file or key is
// no error: the prompts and defaults above apply. A file that is there but
// cannot be read gets the defaults too, and the error says why.
SettingsStatus LoadSettings(mail::MailSettings& settings, faximage::OutputKind& kind,
                            const QString& file, SecretStore& secrets);
// The same from the file read once already (`file` names it in messages).
SettingsStatus LoadSettings(mail::MailSettings& settings, faximage::OutputKind& kind,
                            const platform::ProfileSnapshot& profile, const QString& file, SecretStore& secrets);

// Writes the thirteen keys in their fixed order, the file once through a save
// file; the password goes through `secrets` and never reaches the file in
// clear text. Returns false when the write failed (the program does not
// report it).
// `more` entries (the "Submission" section) go into the same single write.
bool SaveSettings(const mail::MailSettings& settings, faximage::OutputKind kind,
                  const QString& file, SecretStore& secrets, const std::vector<platform::ProfileEntry>& more = {});
// The same on the file as `profile` read it just before: a save reads the
// file once, however many keys it writes.
bool SaveSettings(const mail::MailSettings& settings, faximage::OutputKind kind,
                  const platform::ProfileSnapshot& profile, const QString& file, SecretStore& secrets,
                  const std::vector<platform::ProfileEntry>& more = {});

// The "Submission" section: how the SMTP connection is secured and the login
// there. Kept apart from the thirteen keys above, which stay as they are; the
// section is written only once it is in use (a value other than the default,
// or the section already in the file). "Security" is "None", "STARTTLS" or
// "TLS"; an unknown text reads as STARTTLS, so a typing error never leaves
// the connection open. The password goes through `secrets` like the POP one.
inline const QString kSubmissionSection = QStringLiteral("Submission");
mail::SmtpSecurity SecurityFromText(const QString& text);
QString SecurityText(mail::SmtpSecurity security);
void LoadSubmission(mail::MailSettings& settings, const QString& file, SecretStore& secrets);
void LoadSubmission(mail::MailSettings& settings, const platform::ProfileSnapshot& profile, SecretStore& secrets);
// The section's entries as SaveSettings writes them; none while it is not in use.
std::vector<platform::ProfileEntry> SubmissionEntries(const mail::MailSettings& settings, const QString& file,
                                                      SecretStore& secrets);
std::vector<platform::ProfileEntry> SubmissionEntries(const mail::MailSettings& settings,
                                                      const platform::ProfileSnapshot& profile, SecretStore& secrets);
bool SaveSubmission(const mail::MailSettings& settings, const QString& file, SecretStore& secrets);

// "Recent File List" File1..File4 of the settings file, empty entries left
// out. The list is only ever read.
QStringList ReadRecentFiles(const QString& file);

}  // namespace settings
