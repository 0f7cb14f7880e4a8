// Fuzz target: the settings file reader on arbitrary bytes as telvora.ini,
// and the settings it gives saved and read again.
//
// Whatever the file holds, reading gives settings; saving them and reading
// once more gives the same settings, except for what the file format itself
// changes: a value between double quotes loses them, line breaks inside a
// value become blanks, blanks around a value go.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "mail/mailsettings.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Whether `value` comes back from the file as it went in.
bool Keeps(const QString& value) {
  if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') return false;
  return !value.contains(u'\r') && !value.contains(u'\n');
}

// A value is trimmed before it is cut to its buffer, so a cut can leave
// blanks at its end, which the next reading trims (a sealed password keeps
// them).
QByteArray WithoutEndBlanks(QString value) {
  while (value.endsWith(u' ') || value.endsWith(u'\t')) value.chop(1);
  return value.toUtf8();
}

void CheckSame(const QString& before, const QString& after) {
  if (Keeps(before)) Check(WithoutEndBlanks(before) == WithoutEndBlanks(after));
}

struct Loaded {
  mail::MailSettings settings;
  faximage::OutputKind kind = faximage::OutputKind::Tiff;
  QStringList recent;
};

Loaded Load(const QString& file, settings::SecretStore& secrets) {
  Loaded l;
  settings::LoadSettings(l.settings, l.kind, file, secrets);
  settings::LoadSubmission(l.settings, file, secrets);
  l.recent = settings::ReadRecentFiles(file);
  return l;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  Check(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("telvora.ini"));
  {
    QFile f(file);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size));
  }
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  const Loaded first = Load(file, secrets);

  Check(settings::SaveSettings(first.settings, first.kind, file, secrets,
                          settings::SubmissionEntries(first.settings, file, secrets)));
  const Loaded second = Load(file, secrets);
  const mail::MailSettings& a = first.settings;
  const mail::MailSettings& b = second.settings;
  for (auto field : {&mail::MailSettings::smtpServer, &mail::MailSettings::popServer,
                     &mail::MailSettings::popMailbox, &mail::MailSettings::popPassword,
                     &mail::MailSettings::senderName, &mail::MailSettings::senderAddress,
                     &mail::MailSettings::addressPrefix, &mail::MailSettings::addressPostfix,
                     &mail::MailSettings::smtpUser, &mail::MailSettings::smtpPassword})
    CheckSame(a.*field, b.*field);
  Check(a.smtpPort == b.smtpPort && a.popPort == b.popPort);
  Check(a.scannerDisabled == b.scannerDisabled && a.fitImageToPage == b.fitImageToPage);
  Check(a.smtpSecurity == b.smtpSecurity && first.kind == second.kind);
  // The recent-file list is never written, so saving leaves it alone.
  Check(first.recent == second.recent);
  return 0;
}
