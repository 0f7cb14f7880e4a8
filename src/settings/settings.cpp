/*
 * Maps mail::MailSettings and the output kind to and from the profile file's SMTP, POP, UserInfo
 * and submission sections. Each loader reads all its keys in one ProfileSnapshot::Read() call and
 * takes the values by position, so a query list and its indexes must change together. Passwords
 * never go to the file in clear: loading opens them with a SecretStore, saving stores what
 * Protect() returns, and a protected value that cannot be opened now is written back unchanged.
 * Each file-taking overload builds a snapshot and calls the snapshot overload, which also hands
 * that snapshot to WriteProfileStrings().
 */
#include "settings/settings.h"

#include <QTextStream>

#include "settings/secretstore.h"
#include "platform/profile.h"

namespace settings {
namespace {

const QString kSmtp = QStringLiteral("SMTP");
const QString kPop = QStringLiteral("POP");
const QString kUser = QStringLiteral("UserInfo");

// A sealed password is longer than the 127 characters kept of clear text.
constexpr int kStoredPasswordBufferSize = 8192;

// What the file gets under "POP" "Password". While the prompt stands in for a
// password that could not be recovered at start (a keychain that did not
// answer in time, a key file that is missing for now), the protected value
// already in the file is kept: it may open again later, whereas sealing the
// prompt over it would lose the password for good.
QString StoredPassword(const QString& password, const platform::ProfileSnapshot& profile, SecretStore& secrets) {
  // Only the prompt text triggers the check, because LoadSettings() puts it in place of a password
  // it could not open; if the stored value opens now, the prompt is protected like any other
  // password.
  if (password == kPasswordPrompt) {
    const QString stored = profile.Read(kPop, QStringLiteral("Password"), QString(), kStoredPasswordBufferSize);
    if (IsProtectedForm(stored) && !secrets.Reveal(stored)) return stored;
  }
  return secrets.Protect(password);
}

// Matches the blank and the range \t to \r: tab, line feed, vertical tab, form feed and carriage
// return.
bool IsSpace(QChar c) {
  // The C library's white space: blank, tab, and the line and page breaks.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Reads like atoi into 16 bits: leading white space and one sign are skipped, and digits stop at
// the first other character. Examples: " 25abc" gives 25, "" gives 0, "70000" gives 70000 mod
// 65536 = 4464, "-1" gives 65535.
std::uint16_t PortFromText(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only the low 16 bits are kept, so the number is accumulated modulo 2^16
  // and no length of digits can overflow.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = (value * 10 + std::uint32_t(text[i].unicode() - '0')) & 0xFFFFu;
  // Negation modulo 2^16; the outer mask makes "-0" give 0 instead of 65536.
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  return std::uint16_t(value);
}

// Only the exact text "1" is true; " 1" or "true" are false.
bool FlagFromText(const QString& text) { return text == QStringLiteral("1"); }
QString FlagText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// "1" means TIFF; any other value, the empty one included, means PostScript.
faximage::OutputKind OutputKindFromText(const QString& text) {
  return text == QStringLiteral("1") ? faximage::OutputKind::Tiff : faximage::OutputKind::PostScript;
}
QString OutputKindText(faximage::OutputKind kind) {
  return kind == faximage::OutputKind::Tiff ? QStringLiteral("1") : QStringLiteral("0");
}

QString SettingsErrorText(SettingsError error) {
  switch (error) {
    case SettingsError::kNone:
      return {};
    case SettingsError::kUnreadable:
      return QStringLiteral("The settings file can't be read.");
  }
  // Reached only by a value outside the enum.
  return {};
}

QString SettingsStatus::Message() const {
  const QString text = SettingsErrorText(error);
  // The detail goes on a second line when there is one.
  return detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
}

SettingsStatus LoadSettings(mail::MailSettings& s, faximage::OutputKind& kind, const QString& file,
                            SecretStore& secrets) {
  return LoadSettings(s, kind, platform::ProfileSnapshot(file), file, secrets);
}

SettingsStatus LoadSettings(mail::MailSettings& s, faximage::OutputKind& kind, const platform::ProfileSnapshot& profile,
                            const QString& file, SecretStore& secrets) {
  SettingsStatus status;
  // An unreadable file is reported, but loading goes on with whatever the snapshot returns for
  // each key.
  if (const QString& reason = profile.Unreadable(); !reason.isEmpty())
    status = {SettingsError::kUnreadable, QStringLiteral("\"%1\": %2.").arg(file, reason)};
  const QString port = QStringLiteral("Port");
  // The order of these entries fixes the indexes v[0] to v[14] used below.
  const QStringList v = profile.Read({
      {kSmtp, QStringLiteral("Server"), kServerPrompt, kTextBufferSize},
      {kSmtp, port, kPortPrompt, kPortBufferSize},
      {kPop, QStringLiteral("Server"), kPopServerPrompt, kTextBufferSize},
      {kPop, port, kPortPrompt, kPortBufferSize},
      {kPop, QStringLiteral("Mailbox"), kMailboxPrompt, kTextBufferSize},
      {kPop, QStringLiteral("Password"), kPasswordPrompt, kStoredPasswordBufferSize},
      {kUser, QStringLiteral("Name"), kNamePrompt, kTextBufferSize},
      {kUser, QStringLiteral("Address"), kAddressPrompt, kTextBufferSize},
      {kUser, QStringLiteral("Prefix"), mail::kDefaultAddressPrefix, kTextBufferSize},
      {kUser, QStringLiteral("Postfix"), mail::kDefaultAddressPostfix, kTextBufferSize},
      {kUser, QStringLiteral("DisbleScanner"), QStringLiteral("0"), kTextBufferSize},
      {kUser, QStringLiteral("FitImageToPage"), QStringLiteral("1"), kTextBufferSize},
      {kUser, QStringLiteral("TiffFormat"), QStringLiteral("1"), kTextBufferSize},
      {kUser, QStringLiteral("FaxNumber"), QString(), kTextBufferSize},
      {kUser, QStringLiteral("TagLine"), QString(), kTextBufferSize},
  });
  s.smtpServer = v[0];
  s.smtpPort = PortFromText(v[1]);
  s.popServer = v[2];
  s.popPort = PortFromText(v[3]);
  s.popMailbox = v[4];

  // v[5] may be clear text, a keychain marker or a sealed value; the store tells them apart.
  std::optional<QString> password = secrets.Reveal(v[5]);
  if (!password) {
    // The key file or keychain entry has gone: the user has to type the
    // password again. Say so without showing anything of the stored value.
    QTextStream(stderr) << "telvora: the stored POP password could not be recovered\n";
    // The prompt stands in for the lost password; StoredPassword() recognises it at the next save
    // and keeps the stored value.
    password = kPasswordPrompt;
  }
  // Cut to kTextBufferSize - 1 characters, whatever the store returned.
  s.popPassword = password->left(kTextBufferSize - 1);

  s.senderName = v[6];
  s.senderAddress = v[7];
  s.addressPrefix = v[8];
  s.addressPostfix = v[9];
  s.scannerDisabled = FlagFromText(v[10]);
  s.fitImageToPage = FlagFromText(v[11]);
  kind = OutputKindFromText(v[12]);
  s.faxNumber = v[13];
  s.tagLine = v[14];
  return status;
}

bool SaveSettings(const mail::MailSettings& s, faximage::OutputKind kind, const QString& file,
                  SecretStore& secrets, const std::vector<platform::ProfileEntry>& more) {
  return SaveSettings(s, kind, platform::ProfileSnapshot(file), file, secrets, more);
}

bool SaveSettings(const mail::MailSettings& s, faximage::OutputKind kind, const platform::ProfileSnapshot& profile,
                  const QString& file, SecretStore& secrets, const std::vector<platform::ProfileEntry>& more) {
  // Written in this order; the password entry comes from StoredPassword() against the same
  // snapshot that WriteProfileStrings() later gets.
  std::vector<platform::ProfileEntry> entries = {
      {kSmtp, QStringLiteral("Server"), s.smtpServer},
      {kSmtp, QStringLiteral("Port"), QString::number(s.smtpPort)},
      {kPop, QStringLiteral("Server"), s.popServer},
      {kPop, QStringLiteral("Port"), QString::number(s.popPort)},
      {kPop, QStringLiteral("Mailbox"), s.popMailbox},
      {kPop, QStringLiteral("Password"), StoredPassword(s.popPassword, profile, secrets)},
      {kUser, QStringLiteral("Name"), s.senderName},
      {kUser, QStringLiteral("Address"), s.senderAddress},
      {kUser, QStringLiteral("Prefix"), s.addressPrefix},
      {kUser, QStringLiteral("Postfix"), s.addressPostfix},
      {kUser, QStringLiteral("DisbleScanner"), FlagText(s.scannerDisabled)},
      {kUser, QStringLiteral("FitImageToPage"), FlagText(s.fitImageToPage)},
      {kUser, QStringLiteral("TiffFormat"), OutputKindText(kind)},
  };
  // The sender's fax number and the tag line's format join the file once
  // they are set (or were there before): a file with only the thirteen keys
  // above stays as it is.
  const auto optional = [&](const QString& key, const QString& value) {
    // A default that no real value is expected to equal tells a missing key from one stored empty:
    // an empty FaxNumber is written only when the key is already in the file, and a non-empty one
    // always.
    const QString absent = QStringLiteral("\x01absent");
    if (!value.isEmpty() || profile.Read(kUser, key, absent, kTextBufferSize) != absent) entries.push_back({kUser, key, value});
  };
  optional(QStringLiteral("FaxNumber"), s.faxNumber);
  optional(QStringLiteral("TagLine"), s.tagLine);
  // Entries from the caller are appended after the settings' own.
  entries.insert(entries.end(), more.begin(), more.end());
  return platform::WriteProfileStrings(file, profile, entries);
}

// Empty or "None" (any case) means none; "TLS" or "SSL" means implicit TLS; any other text,
// "STARTTLS" or a typo alike, means STARTTLS.
mail::SmtpSecurity SecurityFromText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0) return mail::SmtpSecurity::None;
  if (t.compare(QStringLiteral("TLS"), Qt::CaseInsensitive) == 0 || t.compare(QStringLiteral("SSL"), Qt::CaseInsensitive) == 0)
    return mail::SmtpSecurity::Tls;
  return mail::SmtpSecurity::StartTls;
}

// Writes the forms SecurityFromText() reads back; "None" also comes from the fall-through after
// the switch.
QString SecurityText(mail::SmtpSecurity security) {
  switch (security) {
    case mail::SmtpSecurity::StartTls: return QStringLiteral("STARTTLS");
    case mail::SmtpSecurity::Tls: return QStringLiteral("TLS");
    case mail::SmtpSecurity::None: break;
  }
  return QStringLiteral("None");
}

namespace {
const QString kSecurityKey = QStringLiteral("Security");
const QString kUserKey = QStringLiteral("User");
const QString kPasswordKey = QStringLiteral("Password");
// Stands in for a key that is not in the file.
const QString kAbsent = QStringLiteral("\x01absent");
}  // namespace

void LoadSubmission(mail::MailSettings& s, const QString& file, SecretStore& secrets) {
  LoadSubmission(s, platform::ProfileSnapshot(file), secrets);
}

void LoadSubmission(mail::MailSettings& s, const platform::ProfileSnapshot& profile, SecretStore& secrets) {
  const QStringList v = profile.Read({{kSubmissionSection, kSecurityKey, kAbsent, kTextBufferSize},
                                      {kSubmissionSection, kUserKey, kAbsent, kTextBufferSize},
                                      {kSubmissionSection, kPasswordKey, kAbsent, kStoredPasswordBufferSize}});
  const QString& security = v[0];
  // A missing key means no security; a present one goes through SecurityFromText().
  s.smtpSecurity = security == kAbsent ? mail::SmtpSecurity::None : SecurityFromText(security);
  const QString& user = v[1];
  s.smtpUser = user == kAbsent ? QString() : user;
  const QString& stored = v[2];
  // Cleared first so a missing, empty or unopenable value leaves no earlier password behind.
  s.smtpPassword.clear();
  if (stored == kAbsent || stored.isEmpty()) return;
  // Unlike the POP password, an SMTP password that cannot be opened stays empty rather than being
  // replaced by a prompt.
  if (std::optional<QString> password = secrets.Reveal(stored))
    s.smtpPassword = password->left(kTextBufferSize - 1);
  else
    QTextStream(stderr) << "telvora: the stored SMTP password could not be recovered\n";
}

std::vector<platform::ProfileEntry> SubmissionEntries(const mail::MailSettings& s, const QString& file,
                                                      SecretStore& secrets) {
  return SubmissionEntries(s, platform::ProfileSnapshot(file), secrets);
}

std::vector<platform::ProfileEntry> SubmissionEntries(const mail::MailSettings& s,
                                                      const platform::ProfileSnapshot& profile, SecretStore& secrets) {
  // Read in a different order than in LoadSubmission(): here v[0] is the password.
  const QStringList v = profile.Read({{kSubmissionSection, kPasswordKey, kAbsent, kStoredPasswordBufferSize},
                                      {kSubmissionSection, kSecurityKey, kAbsent, kTextBufferSize},
                                      {kSubmissionSection, kUserKey, kAbsent, kTextBufferSize}});
  const QString& stored = v[0];
  const bool inFile = stored != kAbsent || v[1] != kAbsent || v[2] != kAbsent;
  if (!inFile && s.smtpSecurity == mail::SmtpSecurity::None && s.smtpUser.isEmpty() && s.smtpPassword.isEmpty())
    return {};  // never used: the file stays as it was
  // A new password is protected; an empty one keeps a stored value that cannot be opened now;
  // otherwise the key is written empty, which drops a stored password that did open.
  QString password;
  if (!s.smtpPassword.isEmpty())
    password = secrets.Protect(s.smtpPassword);
  else if (IsProtectedForm(stored) && !secrets.Reveal(stored))
    password = stored;  // could not be opened at start; it may open again later
  return {{kSubmissionSection, kSecurityKey, SecurityText(s.smtpSecurity)},
          {kSubmissionSection, kUserKey, s.smtpUser},
          {kSubmissionSection, kPasswordKey, password}};
}

bool SaveSubmission(const mail::MailSettings& s, const QString& file, SecretStore& secrets) {
  const platform::ProfileSnapshot profile(file);
  const std::vector<platform::ProfileEntry> entries = SubmissionEntries(s, profile, secrets);
  // No entries means nothing to write, which counts as success.
  return entries.empty() || platform::WriteProfileStrings(file, profile, entries);
}

QStringList ReadRecentFiles(const QString& file) {
  std::vector<platform::ProfileQuery> keys;
  // Queries File1 to File4 of the recent list in that order.
  for (int i = 1; i <= 4; ++i)
    keys.push_back({QStringLiteral("Recent File List"), QStringLiteral("File%1").arg(i), QString(), 260});
  QStringList files = platform::ProfileSnapshot(file).Read(keys);
  // Missing and empty entries are dropped, since QString() compares equal to an empty string; the
  // rest keep their order.
  files.removeAll(QString());
  return files;
}

}  // namespace settings
