// telvora-send: sends one fax mail from the command line, through the same
// recipient address, composer, mail sender and SMTP client as the desktop
// program.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextStream>

#include <memory>
#include <optional>

#include <unistd.h>

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "cli/modules.h"
#include "fax/taglinevalues.h"
#include "fax/recipientaddress.h"
#include "faximage/faxfilepath.h"
#include "mail/faxattachment.h"
#include "mail/mailjob.h"
#include "mail/mailsender.h"
#include "mail/mimecomposer.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "sentlog/recorder.h"
#include "sentlog/sentlog.h"

namespace {

enum ExitCode : int { kDelivered = 0, kFailed = 1, kUsage = 2 };

constexpr int kDefaultTimeoutSeconds = 300;

// One line as command-line tools write it: "telvora-send: <text>", the lines
// of a longer text joined by blanks.
void Say(FILE* stream, const QString& text) {
  QString line = text;
  line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  std::fprintf(stream, "telvora-send: %s\n", qPrintable(line));
  std::fflush(stream);
}

// Messages from the shared code that would be boxes in the desktop program:
// errors and warnings on stderr, information on stdout; no box caption.
class ConsoleMessages : public platform::MessageBoxService {
 public:
  int Show(const QString& text, const QString&, unsigned flags) override {
    const bool information = (flags & 0xF0) == platform::MB_ICONINFORMATION;
    Say(information ? stdout : stderr, text);
    return (flags & 0xF) == platform::MB_YESNO || (flags & 0xF) == platform::MB_YESNOCANCEL
               ? platform::IDYES
               : platform::IDOK;
  }
};

// The command line needs no POP password (nor the stored SMTP password when
// the environment gives one); nothing is revealed or stored.
class NoSecrets : public settings::SecretStore {
 public:
  QString Protect(const QString&) override { return {}; }
  std::optional<QString> Reveal(const QString&) override { return QString(); }
};

// Prints the status line and waits for the end of the delivery.
class ConsoleUi : public mail::CMailSenderUi {
 public:
  void SetStatusText(const QString& text) override {
    if (text == QLatin1String("Ready")) {
      // The delivery has ended: finish the progress line before the result.
      if (progressShown_) QTextStream(stdout) << "\n" << Qt::flush;
      progressShown_ = false;
      return;
    }
    // Progress ("Sending... 40%") rewrites one line on a terminal and is left
    // out of logs and pipes.
    const bool progress = text.endsWith(QLatin1Char('%'));
    if (progress && !isatty(STDOUT_FILENO)) return;
    if (progress) {
      QTextStream(stdout) << "\rtelvora-send: " << text << Qt::flush;
      progressShown_ = true;
    } else {
      Say(stdout, text);
    }
  }
  void EnableSendFax(bool) override {}
  void Report(const mail::MailStatus& status) override {
    Say(status.Ok() ? stdout : stderr, status.Message());
  }
  void DeliveryEnded(int r) override {
    result = r;
    ended = true;
    QCoreApplication::exit(0);
  }
  int result = mail::CSMTP::kFailed;
  bool ended = false;

 private:
  bool progressShown_ = false;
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

int UsageError(const QString& text) {
  Say(stderr, text);
  std::fprintf(stderr, "Try \"telvora-send --help\" for more information.\n");
  return kUsage;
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

// "2026-12-17" (local midnight) or a date and time in ISO 8601.
QDateTime ParseSince(const QString& text) {
  const QDate day = QDate::fromString(text, Qt::ISODate);
  if (day.isValid()) return day.startOfDay();
  return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString LocalTime(const QDateTime& t) {
  return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// The record of sent faxes: a table for people, or one JSON object a line.
int PrintLog(const QDateTime& since, bool json) {
  sentlog::SentLog log;
  if (!QFileInfo::exists(log.Path())) return kDelivered;  // nothing sent yet
  if (!log.Open()) {
    Say(stderr, QStringLiteral("the record of sent faxes \"%1\" cannot be read: %2").arg(log.Path(), log.Error()));
    return kFailed;
  }
  if (!log.Notice().isEmpty()) Say(stderr, log.Notice());
  const std::vector<sentlog::SentFax> rows = log.List(since);
  if (!log.Error().isEmpty()) {
    Say(stderr, QStringLiteral("the record of sent faxes \"%1\" cannot be read: %2").arg(log.Path(), log.Error()));
    return kFailed;
  }
  QTextStream out(stdout);
  if (json) {
    for (const sentlog::SentFax& f : rows) {
      const QJsonObject o{{"id", f.id},
                          {"started", sentlog::StoredTime(f.started)},
                          {"ended", sentlog::StoredTime(f.ended)},
                          {"name", f.name},
                          {"company", f.company},
                          {"number", f.number},
                          {"address", f.address},
                          {"pages", f.pages},
                          {"bytes", f.bytes},
                          {"format", f.format},
                          {"outcome", f.outcome},
                          {"reply", f.reply},
                          {"fax_file", log.FaxFilePath(f)}};
      out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    }
    return kDelivered;
  }
  const QStringList head{QStringLiteral("Started"), QStringLiteral("Name"), QStringLiteral("Company"),
                         QStringLiteral("Number"), QStringLiteral("Pages"), QStringLiteral("Outcome"),
                         QStringLiteral("Server reply")};
  std::vector<QStringList> table{head};
  for (const sentlog::SentFax& f : rows)
    table.push_back({LocalTime(f.started), f.name, f.company, f.number, QString::number(f.pages), f.outcome,
                     QString(f.reply).replace(QLatin1Char('\n'), QLatin1Char(' '))});
  std::vector<qsizetype> widths(head.size(), 0);
  for (const QStringList& row : table)
    for (qsizetype i = 0; i < row.size() - 1; ++i) widths[i] = std::max(widths[i], row[i].size());
  for (const QStringList& row : table) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i)
      line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
    out << line.trimmed() << "\n";
  }
  return kDelivered;
}

// "2-4,7": page numbers and ranges, from 1, in the order given; nothing
// when the text is not such a list (a range running backwards included).
std::optional<cli::PageRanges> ParsePageRanges(const QString& text) {
  cli::PageRanges ranges;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QStringList ends = part.trimmed().split(QLatin1Char('-'));
    if (ends.size() > 2) return std::nullopt;
    bool ok1 = false, ok2 = false;
    const int from = ends[0].trimmed().toInt(&ok1);
    const int to = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : from;
    if (!ok1 || (ends.size() == 2 && !ok2) || from < 1 || to < from) return std::nullopt;
    ranges.emplace_back(from, to);
  }
  return ranges;
}

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreFileSizeSignal();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("telvora-send"));
  ConsoleMessages console;
  platform::ScopedMessageBoxService boxes(&console);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Sends a fax mail to the remote-printing gateway with the settings of telvora."));
  parser.addHelpOption();
  const QCommandLineOption settingsOpt(QStringLiteral("settings"),
                                       QStringLiteral("Settings file (default: %1).")
                                           .arg(platform::SettingsFilePath()),
                                       QStringLiteral("FILE"));
  const QCommandLineOption numberOpt(QStringLiteral("number"), QStringLiteral("Fax number."),
                                     QStringLiteral("N"));
  const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("Recipient's name."),
                                   QStringLiteral("NAME"));
  const QCommandLineOption companyOpt(QStringLiteral("company"),
                                      QStringLiteral("Recipient's company."), QStringLiteral("C"));
  const QCommandLineOption messageOpt(QStringLiteral("message"), QStringLiteral("Message text."),
                                      QStringLiteral("TEXT"));
  const QCommandLineOption messageFileOpt(QStringLiteral("message-file"),
                                          QStringLiteral("Read the message text from a file."),
                                          QStringLiteral("F"));
  const QCommandLineOption attachOpt(QStringLiteral("attach"),
                                     QStringLiteral("Attach a file as it is."),
                                     QStringLiteral("FILE"));
  const QCommandLineOption psOpt(QStringLiteral("postscript"),
                                 QStringLiteral("Make the fax page a PostScript file."));
  const QCommandLineOption tiffOpt(QStringLiteral("tiff"),
                                   QStringLiteral("Make the fax page a fax TIFF file."));
  const QCommandLineOption mimeOnlyOpt(
      QStringLiteral("mime-only"), QStringLiteral("Write the composed message to OUT; send nothing."),
      QStringLiteral("OUT"));
  const QCommandLineOption timeoutOpt(
      QStringLiteral("timeout"),
      QStringLiteral("Give up when the mail server has not answered for SECONDS (default %1; 0 waits "
                     "without limit).")
          .arg(kDefaultTimeoutSeconds),
      QStringLiteral("SECONDS"));
  const QCommandLineOption faxOnlyOpt(
      QStringLiteral("fax-only"),
      QStringLiteral("Write the fax file made from the IMAGE pages to OUT; send nothing."), QStringLiteral("OUT"));
  const QCommandLineOption pagesOpt(
      QStringLiteral("pages"),
      QStringLiteral("Send only these pages of a single PDF or TIFF IMAGE, in this order, e.g. 2-4,7."),
      QStringLiteral("LIST"));
  const QCommandLineOption securityOpt(
      QStringLiteral("security"),
      QStringLiteral("How the connection to the mail server is secured: none, starttls (usually port 587) "
                     "or tls (usually port 465). Default: the settings file's."),
      QStringLiteral("MODE"));
  const QCommandLineOption userOpt(
      QStringLiteral("user"),
      QStringLiteral("Log in at the mail server as NAME (only over starttls or tls). The password comes from "
                     "the environment variable TELVORA_SMTP_PASSWORD, else from what telvora stored."),
      QStringLiteral("NAME"));
  const QCommandLineOption previewOpt(
      QStringLiteral("preview"),
      QStringLiteral("Write the fax pages made from IMAGE as PNG pictures with square pixels: OUT for one "
                     "page, OUT-1.png, OUT-2.png, ... for several; send nothing."),
      QStringLiteral("OUT"));
  const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Print the record of sent faxes."));
  const QCommandLineOption jsonOpt(QStringLiteral("json"),
                                   QStringLiteral("With --log: one JSON object a line."));
  const QCommandLineOption sinceOpt(QStringLiteral("since"),
                                    QStringLiteral("With --log: only faxes sent from DATE on (2026-12-17, or a "
                                                   "date and time)."),
                                    QStringLiteral("DATE"));
  parser.addOptions({settingsOpt, numberOpt, nameOpt, companyOpt, messageOpt, messageFileOpt,
                     attachOpt, psOpt, tiffOpt, mimeOnlyOpt, faxOnlyOpt, pagesOpt, previewOpt, timeoutOpt,
                     securityOpt, userOpt, logOpt, jsonOpt, sinceOpt});
  parser.addPositionalArgument(QStringLiteral("IMAGE"),
                               QStringLiteral("Pictures and PDF files whose pages, in order, make the fax "
                                              "(every page of a PDF or a multi-page TIFF)."),
                               QStringLiteral("[IMAGE...]"));

  if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) {
    QTextStream(stdout) << parser.helpText();
    return kDelivered;
  }
  const QStringList images = parser.positionalArguments();
  if (parser.isSet(logOpt)) {
    QDateTime since;
    if (parser.isSet(sinceOpt)) {
      since = ParseSince(parser.value(sinceOpt));
      if (!since.isValid())
        return UsageError(QStringLiteral("--since needs a date such as 2026-12-17, not \"%1\".")
                              .arg(parser.value(sinceOpt)));
    }
    if (!images.isEmpty()) return UsageError(QStringLiteral("--log takes no IMAGE."));
    return PrintLog(since, parser.isSet(jsonOpt));
  }
  if (parser.isSet(jsonOpt) || parser.isSet(sinceOpt))
    return UsageError(QStringLiteral("--json and --since go with --log."));
  if (parser.isSet(previewOpt) && images.isEmpty())
    return UsageError(QStringLiteral("--preview needs an IMAGE."));
  if (parser.isSet(previewOpt) && (parser.isSet(faxOnlyOpt) || parser.isSet(mimeOnlyOpt)))
    return UsageError(QStringLiteral("give one of --preview, --fax-only and --mime-only."));
  // Writing pages and sending nothing.
  const bool pageOnly = parser.isSet(faxOnlyOpt) || parser.isSet(previewOpt);
  if (parser.isSet(faxOnlyOpt) && images.isEmpty())
    return UsageError(QStringLiteral("--fax-only needs an IMAGE."));
  if (parser.isSet(faxOnlyOpt) && parser.isSet(mimeOnlyOpt))
    return UsageError(QStringLiteral("give either --fax-only or --mime-only."));
  if (!parser.isSet(numberOpt) && !pageOnly)
    return UsageError(QStringLiteral("--number is required."));
  if (parser.isSet(messageOpt) && parser.isSet(messageFileOpt))
    return UsageError(QStringLiteral("give either --message or --message-file."));
  cli::PageRanges pageRanges;
  if (parser.isSet(pagesOpt)) {
    if (images.size() != 1) return UsageError(QStringLiteral("--pages needs exactly one IMAGE, a PDF or TIFF file."));
    const std::optional<cli::PageRanges> ranges = ParsePageRanges(parser.value(pagesOpt));
    if (!ranges)
      return UsageError(QStringLiteral("--pages takes page numbers and ranges such as 2-4,7, not \"%1\".")
                            .arg(parser.value(pagesOpt)));
    pageRanges = *ranges;
  }
  if (parser.isSet(attachOpt) && !images.isEmpty())
    return UsageError(QStringLiteral("give either --attach or an IMAGE."));
  if (parser.isSet(psOpt) && parser.isSet(tiffOpt))
    return UsageError(QStringLiteral("give either --postscript or --tiff."));
  for (const QCommandLineOption* o : {&settingsOpt, &numberOpt, &nameOpt, &companyOpt, &messageOpt,
                                      &messageFileOpt, &attachOpt, &mimeOnlyOpt, &faxOnlyOpt, &pagesOpt, &previewOpt, &timeoutOpt,
                                      &securityOpt, &userOpt})
    if (parser.values(*o).size() > 1)
      return UsageError(QStringLiteral("--%1 is given more than once.").arg(o->names()[0]));

  int timeoutSeconds = kDefaultTimeoutSeconds;
  if (parser.isSet(timeoutOpt)) {
    bool number = false;
    timeoutSeconds = parser.value(timeoutOpt).toInt(&number);
    if (!number || timeoutSeconds < 0)
      return UsageError(QStringLiteral("--timeout needs a number of seconds, not \"%1\".")
                            .arg(parser.value(timeoutOpt)));
  }
  if (parser.isSet(numberOpt)) {
    // What the form's number field takes, and the "+" of an international
    // number; a letter or a comma is more likely a mistake than a number.
    const QString refused = fax::RefusedNumberCharacter(parser.value(numberOpt));
    if (!refused.isEmpty()) {
      // A control character is named by its code, never written to the terminal.
      const uint code = refused.toUcs4().value(0);
      const QString shown = refused[0].isPrint()
                                ? QStringLiteral("\"%1\"").arg(refused)
                                : QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
      Say(stderr,
          QStringLiteral("--number takes digits, blanks and ( ) - . / (and a leading +), not %1.").arg(shown));
      return kUsage;
    }
  }
  // A mail needs something to say: a page or a text.
  const bool hasMessage = !parser.value(messageOpt).isEmpty() || parser.isSet(messageFileOpt);
  if (!pageOnly && images.isEmpty() && !parser.isSet(attachOpt) && !hasMessage)
    return UsageError(QStringLiteral("nothing to send: give an IMAGE, --attach FILE, --message or "
                                     "--message-file."));

  const QString settingsFile =
      parser.isSet(settingsOpt) ? parser.value(settingsOpt) : platform::SettingsFilePath();
  if (parser.isSet(settingsOpt) && !QFileInfo(settingsFile).isFile()) {
    // A plain mistake on the command line: one line says it all.
    Say(stderr, QStringLiteral("settings file \"%1\" not found.").arg(settingsFile));
    return kUsage;
  }
  mail::MailSettings settings;
  faximage::OutputKind kind = faximage::OutputKind::Tiff;
  NoSecrets secrets;
  const platform::ProfileSnapshot settingsText(settingsFile);  // read once, however large
  if (const settings::SettingsStatus loaded =
          settings::LoadSettings(settings, kind, settingsText, settingsFile, secrets);
      !loaded.Ok()) {
    Say(stderr, loaded.Message());
    return kFailed;
  }
  const QString security = parser.value(securityOpt).toLower();
  if (parser.isSet(securityOpt) && security != QLatin1String("none") && security != QLatin1String("starttls") &&
      security != QLatin1String("tls"))
    return UsageError(QStringLiteral("--security takes none, starttls or tls."));
  {
    // The SMTP password: from the environment when it is set there, else the
    // one telvora stored (keychain, else sealed beside the settings file).
    // Runs that send nothing do not ask the keychain at all.
    cli::StoredPasswords stored(settingsFile);
    const bool fromEnvironment = qEnvironmentVariableIsSet("TELVORA_SMTP_PASSWORD");
    const bool sends = !pageOnly && !parser.isSet(mimeOnlyOpt);
    settings::LoadSubmission(settings, settingsText,
                        fromEnvironment || !sends ? static_cast<settings::SecretStore&>(secrets) : stored);
    if (fromEnvironment) settings.smtpPassword = qEnvironmentVariable("TELVORA_SMTP_PASSWORD");
  }
  if (parser.isSet(securityOpt)) settings.smtpSecurity = settings::SecurityFromText(security);
  if (parser.isSet(userOpt)) settings.smtpUser = parser.value(userOpt);
  if (parser.isSet(psOpt)) kind = faximage::OutputKind::PostScript;
  if (parser.isSet(tiffOpt)) kind = faximage::OutputKind::Tiff;

  // A run that sends needs a mail server; it is told before a picture is read.
  if (!pageOnly && !parser.isSet(mimeOnlyOpt) && mail::NoSmtpServer(settings.smtpServer)) {
    Say(stderr, QStringLiteral("No mail server is set up in \"%1\". Enter it in telvora's "
                               "Setup Mail dialog, or name a settings file with --settings.")
                    .arg(settingsFile));
    return kFailed;
  }
  // The same for the sender: a mail from the prompt text would go nowhere.
  if (!parser.isSet(faxOnlyOpt) && mail::NoSenderAddress(settings.senderAddress)) {
    Say(stderr, QStringLiteral("No sender address is set up in \"%1\". Enter it in telvora's "
                               "Setup Mail dialog, or name a settings file with --settings.")
                    .arg(settingsFile));
    return kFailed;
  }

  // The fax page made from a picture, as the desktop program makes it from
  // the picture in its window.
  std::unique_ptr<cli::PicturePage> picture;
  // The preview always shows the fax pages, whatever the output kind.
  const QString faxFilePath =
      faximage::ComputeFaxFilePath(parser.isSet(previewOpt) ? faximage::OutputKind::Tiff : kind);
  const faximage::TagLineValues tagLine = fax::TagLineValuesFrom(settings);
  if (!images.isEmpty()) {
    for (const QString& image : images) {
      if (!QFileInfo(image).isFile()) {
        platform::MessageBox(QStringLiteral("Picture \"%1\" not found.").arg(image));
        return kFailed;
      }
    }
    picture = cli::LoadPicturePage();
    if (!picture || !picture->Load(images, pageRanges, settings.fitImageToPage)) return kFailed;
  }
  if (parser.isSet(previewOpt)) {
    const QString out = parser.value(previewOpt);
    if (!picture->MakeFaxFile(faxFilePath, settings.fitImageToPage, tagLine)) {
      platform::MessageBox(QStringLiteral("The fax page could not be made; no preview was written."));
      return kFailed;
    }
    QStringList written;
    const QString error = picture->WritePreview(faxFilePath, out, written);
    QFile::remove(faxFilePath);
    if (!error.isEmpty()) {
      platform::MessageBox(QStringLiteral("The preview could not be written: %1").arg(error));
      return kFailed;
    }
    return kDelivered;
  }
  if (parser.isSet(faxOnlyOpt)) {
    const QString out = parser.value(faxOnlyOpt);
    // Every failure fails the run here, a page without its tag line too.
    if (!picture->MakeFaxFile(faxFilePath, settings.fitImageToPage, tagLine)) {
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

  const fax::RecipientAddress address =
      fax::MakeRecipientAddress(parser.value(nameOpt), parser.value(companyOpt),
                                parser.value(numberOpt), settings.addressPrefix,
                                settings.addressPostfix);
  if (!address.ok) {
    Say(stderr, address.error);
    return kUsage;
  }

  QString message = parser.value(messageOpt);
  if (parser.isSet(messageFileOpt)) {
    QString error;
    const std::optional<QString> text = ReadMessageFile(parser.value(messageFileOpt), error);
    if (!text)
      return UsageError(QStringLiteral("can't read the message file \"%1\": %2.")
                                    .arg(parser.value(messageFileOpt), error));
    message = *text;
  }

  std::unique_ptr<mail::CFaxAttachmentSource> page;
  if (parser.isSet(attachOpt))
    page = std::make_unique<mail::CGivenFileAttachment>(parser.value(attachOpt));
  else if (picture)
    page = picture->Attachment(faxFilePath, settings.fitImageToPage, tagLine);

  if (parser.isSet(mimeOnlyOpt)) {
    mail::CMailJob job;
    job.settings = settings;
    job.Prepare(address.address, message, page.get());
    job.messageFileName = parser.value(mimeOnlyOpt);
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

  if (!settings.smtpUser.isEmpty() && settings.smtpPassword.isEmpty())
    return UsageError(QStringLiteral("a login as \"%1\" needs a password: set TELVORA_SMTP_PASSWORD, or "
                                     "store it in telvora's Setup Mail dialog.")
                          .arg(settings.smtpUser));

  ConsoleUi ui;
  mail::CMailSender sender(&ui);
  sender.SetReplyTimeout(timeoutSeconds);
  // Every delivery goes into the record of sent faxes.
  sentlog::DeliveryRecorder recorder(settingsFile);
  recorder.Expect({parser.value(nameOpt), parser.value(companyOpt), parser.value(numberOpt), address.address});
  sender.SetObserver(&recorder);
  mail::CMailJob& job = sender.Job();
  job.settings = settings;
  job.Prepare(address.address, message, page.get());
  // Ctrl-C and SIGTERM stop the delivery as the Stop button does, so the
  // message file is removed and the server hears no half message as complete.
  platform::OnTerminationRequest(&app, [&sender] { sender.Stop(); });
  if (!sender.Send(job).Ok()) return kFailed;
  if (!ui.ended) QCoreApplication::exec();
  return ui.result == mail::CSMTP::kDelivered ? kDelivered : kFailed;
}
