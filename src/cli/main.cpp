// telvora-send: sends one fax mail from the command line, through the same
// recipient address, composer, mail sender and SMTP client as the desktop
// program.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <memory>
#include <optional>

#include "cli/console.h"
#include "cli/modules.h"
#include "cli/options.h"
#include "cli/printlog.h"
#include "fax/recipientaddress.h"
#include "fax/taglinevalues.h"
#include "faximage/faxfilepath.h"
#include "mail/faxattachment.h"
#include "mail/mailjob.h"
#include "mail/mailsender.h"
#include "mail/mimecomposer.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "sentlog/recorder.h"
#include "settings/secretstore.h"
#include "settings/settings.h"

namespace {

using cli::kDelivered;
using cli::kFailed;
using cli::kGoOn;
using cli::kUsage;
using cli::Options;
using cli::Say;
using cli::UsageError;

// The command line needs no POP password (nor the stored SMTP password when
// the environment gives one); nothing is revealed or stored.
class NoSecrets : public settings::SecretStore {
 public:
  QString Protect(const QString&) override { return {}; }
  std::optional<QString> Reveal(const QString&) override { return QString(); }
};

// Puts the fax file made in the work folder where the user wants it, through
// a save file: OUT is replaced whole or, on failure, left as it was. Empty
// when it worked, else why not.
QString SaveFaxFile(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  // A device or pipe standing at OUT is written to, never replaced by a
  // regular file.
  const QFileInfo target(to);
  if (target.exists() && !target.isFile() && !target.isDir()) {
    QFile device(to);
    if (!device.open(QIODevice::WriteOnly)) return device.errorString();
    const QByteArray page = in.readAll();
    if (device.write(page) != page.size() || !device.flush()) return device.errorString();
    return {};
  }
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0) return in.errorString();
    if (n == 0) break;
    if (out.write(buffer, n) != n) return out.errorString();
  }
  if (!out.commit()) return out.errorString();
  return {};
}

// Message text from a file: UTF-8, or Latin-1 for files that are not UTF-8.
// The decoder works on the whole file at once, so a sequence cut off at its
// end counts as invalid too ("caf\xe9" is Latin-1, not "caf").
std::optional<QString> ReadMessageFile(const QString& path, QString& error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    return std::nullopt;
  }
  const QByteArray bytes = f.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

// The settings of the run: the settings file, then what the command line and
// the environment override. kGoOn, or the exit code after saying why not.
int LoadRunSettings(const Options& o, const QString& settingsFile, mail::MailSettings& settings,
                    faximage::OutputKind& kind) {
  if (o.settingsFile && !QFileInfo(settingsFile).isFile()) {
    // A plain mistake on the command line: one line says it all.
    Say(stderr, QStringLiteral("settings file \"%1\" not found.").arg(settingsFile));
    return kUsage;
  }
  NoSecrets secrets;
  const platform::ProfileSnapshot settingsText(settingsFile);  // read once, however large
  if (const settings::SettingsStatus loaded =
          settings::LoadSettings(settings, kind, settingsText, settingsFile, secrets);
      !loaded.Ok()) {
    Say(stderr, loaded.Message());
    return kFailed;
  }
  if (o.security && *o.security != QLatin1String("none") && *o.security != QLatin1String("starttls") &&
      *o.security != QLatin1String("tls"))
    return UsageError(QStringLiteral("--security takes none, starttls or tls."));
  {
    // The SMTP password: from the environment when it is set there, else the
    // one telvora stored (keychain, else sealed beside the settings file).
    // Runs that send nothing do not ask the keychain at all.
    cli::StoredPasswords stored(settingsFile);
    const bool fromEnvironment = qEnvironmentVariableIsSet("TELVORA_SMTP_PASSWORD");
    settings::LoadSubmission(settings, settingsText,
                             fromEnvironment || !o.Sends() ? static_cast<settings::SecretStore&>(secrets) : stored);
    if (fromEnvironment) settings.smtpPassword = qEnvironmentVariable("TELVORA_SMTP_PASSWORD");
  }
  if (o.security) settings.smtpSecurity = settings::SecurityFromText(*o.security);
  if (o.user) settings.smtpUser = *o.user;
  if (o.kind) kind = *o.kind;

  // A run that sends needs a mail server; it is told before a picture is read.
  if (o.Sends() && mail::NoSmtpServer(settings.smtpServer)) {
    Say(stderr, QStringLiteral("No mail server is set up in \"%1\". Enter it in telvora's "
                               "Setup Mail dialog, or name a settings file with --settings.")
                    .arg(settingsFile));
    return kFailed;
  }
  // The same for the sender: a mail from the prompt text would go nowhere.
  if (!o.faxOnly && mail::NoSenderAddress(settings.senderAddress)) {
    Say(stderr, QStringLiteral("No sender address is set up in \"%1\". Enter it in telvora's "
                               "Setup Mail dialog, or name a settings file with --settings.")
                    .arg(settingsFile));
    return kFailed;
  }
  return kGoOn;
}

// --preview: the fax pages as PNG pictures.
int WritePreview(cli::PicturePage& picture, const QString& faxFilePath, const QString& out, bool fit,
                 const faximage::TagLineValues& tagLine) {
  if (!picture.MakeFaxFile(faxFilePath, fit, tagLine)) {
    platform::MessageBox(QStringLiteral("The fax page could not be made; no preview was written."));
    return kFailed;
  }
  QStringList written;
  const QString error = picture.WritePreview(faxFilePath, out, written);
  QFile::remove(faxFilePath);
  if (!error.isEmpty()) {
    platform::MessageBox(QStringLiteral("The preview could not be written: %1").arg(error));
    return kFailed;
  }
  return kDelivered;
}

// --fax-only: the whole fax file to OUT.
int WriteFaxOnly(cli::PicturePage& picture, const QString& faxFilePath, const QString& out, bool fit,
                 const faximage::TagLineValues& tagLine) {
  // Every failure fails the run here, a page without its tag line too.
  if (!picture.MakeFaxFile(faxFilePath, fit, tagLine)) {
    platform::MessageBox(QStringLiteral("The fax page could not be made; \"%1\" is left as it was.").arg(out));
    return kFailed;
  }
  const QString saveError = SaveFaxFile(faxFilePath, out);
  QFile::remove(faxFilePath);
  if (!saveError.isEmpty()) {
    platform::MessageBox(QStringLiteral("The fax page could not be written to \"%1\": %2").arg(out, saveError));
    return kFailed;
  }
  return kDelivered;
}

// --mime-only: the composed message to OUT.
int WriteMimeOnly(const mail::MailSettings& settings, const QString& address, const QString& message,
                  mail::CFaxAttachmentSource* page, const QString& out) {
  mail::CMailJob job;
  job.settings = settings;
  job.Prepare(address, message, page);
  job.messageFileName = out;
  job.pending = false;  // the message file is the result here: it stays
  // Settings that cannot go into a mail stop the run before the page is made.
  mail::MailStatus written = mail::CheckSettingsForSending(settings);
  if (!written.Ok()) {
    Say(stderr, written.Message());
    return kFailed;
  }
  job.envelope.attachmentPath = page ? page->ProduceFaxFile() : QString();
  if (page && page->ProductionFailed()) {
    page->ReleaseFaxFile();
    return kFailed;
  }
  mail::CMimeComposer composer;
  written = composer.Compose(job);
  if (page) page->ReleaseFaxFile();
  if (!written.Ok()) Say(stderr, written.Message());
  return written.Ok() ? kDelivered : kFailed;
}

// Hands the mail to the server and waits for the end of the delivery, which
// goes into the record of sent faxes.
int Deliver(QCoreApplication& app, const Options& o, const QString& settingsFile, const mail::MailSettings& settings,
            const QString& address, const QString& message, mail::CFaxAttachmentSource* page) {
  if (!settings.smtpUser.isEmpty() && settings.smtpPassword.isEmpty())
    return UsageError(QStringLiteral("a login as \"%1\" needs a password: set TELVORA_SMTP_PASSWORD, or "
                                     "store it in telvora's Setup Mail dialog.")
                          .arg(settings.smtpUser));
  cli::ConsoleUi ui;
  mail::CMailSender sender(&ui);
  sender.SetReplyTimeout(o.timeoutSeconds);
  sentlog::DeliveryRecorder recorder(settingsFile);
  recorder.Expect({o.name, o.company, o.number.value_or(QString()), address});
  sender.SetObserver(&recorder);
  mail::CMailJob& job = sender.Job();
  job.settings = settings;
  job.Prepare(address, message, page);
  // Ctrl-C and SIGTERM stop the delivery as the Stop button does, so the
  // message file is removed and the server hears no half message as complete.
  platform::OnTerminationRequest(&app, [&sender] { sender.Stop(); });
  if (!sender.Send(job).Ok()) return kFailed;
  if (!ui.ended) QCoreApplication::exec();
  return ui.result == mail::CSMTP::kDelivered ? kDelivered : kFailed;
}

// The run the options ask for, after the command line has been read.
int Run(QCoreApplication& app, const Options& o) {
  if (o.log) return cli::PrintLog(o.since, o.json);
  const QString settingsFile = o.settingsFile.value_or(platform::SettingsFilePath());
  mail::MailSettings settings;
  faximage::OutputKind kind = faximage::OutputKind::Tiff;
  if (const int stop = LoadRunSettings(o, settingsFile, settings, kind); stop != kGoOn) return stop;

  // The fax page made from a picture, as the desktop program makes it from
  // the picture in its window.
  std::unique_ptr<cli::PicturePage> picture;
  // The preview always shows the fax pages, whatever the output kind.
  const QString faxFilePath = faximage::ComputeFaxFilePath(o.preview ? faximage::OutputKind::Tiff : kind);
  const faximage::TagLineValues tagLine = fax::TagLineValuesFrom(settings);
  if (!o.images.isEmpty()) {
    for (const QString& image : o.images) {
      if (!QFileInfo(image).isFile()) {
        platform::MessageBox(QStringLiteral("Picture \"%1\" not found.").arg(image));
        return kFailed;
      }
    }
    picture = cli::LoadPicturePage();
    if (!picture || !picture->Load(o.images, o.pageRanges, settings.fitImageToPage)) return kFailed;
  }
  if (o.preview) return WritePreview(*picture, faxFilePath, *o.preview, settings.fitImageToPage, tagLine);
  if (o.faxOnly) return WriteFaxOnly(*picture, faxFilePath, *o.faxOnly, settings.fitImageToPage, tagLine);

  const fax::RecipientAddress address = fax::MakeRecipientAddress(
      o.name, o.company, o.number.value_or(QString()), settings.addressPrefix, settings.addressPostfix);
  if (!address.ok) {
    Say(stderr, address.error);
    return kUsage;
  }
  QString message = o.message;
  if (o.messageFile) {
    QString error;
    const std::optional<QString> text = ReadMessageFile(*o.messageFile, error);
    if (!text)
      return UsageError(QStringLiteral("can't read the message file \"%1\": %2.").arg(*o.messageFile, error));
    message = *text;
  }
  std::unique_ptr<mail::CFaxAttachmentSource> page;
  if (o.attach)
    page = std::make_unique<mail::CGivenFileAttachment>(*o.attach);
  else if (picture)
    page = picture->Attachment(faxFilePath, settings.fitImageToPage, tagLine);
  if (o.mimeOnly) return WriteMimeOnly(settings, address.address, message, page.get(), *o.mimeOnly);
  return Deliver(app, o, settingsFile, settings, address.address, message, page.get());
}

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreFileSizeSignal();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("telvora-send"));
  cli::ConsoleMessages console;
  platform::ScopedMessageBoxService boxes(&console);
  Options options;
  if (const int stop = cli::ParseOptions(options); stop != kGoOn) return stop;
  return Run(app, options);
}
