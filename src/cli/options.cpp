/*
 * Turns the program's arguments into an Options value. CommandLine declares each option once and
 * registers them with one QCommandLineParser. ParseOptions parses the arguments and answers
 * --help. A --log run is settled early and never reaches CheckCombinations. Any other run has its
 * option combinations checked first and its values converted after, with --pages, --timeout and
 * --number checked as they are read. The result is kGoOn, or the exit code of a run that stops,
 * after UsageError or Say has written the reason to stderr.
 */
#include "cli/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "cli/console.h"
#include "fax/recipientaddress.h"
#include "platform/paths.h"

namespace cli {
namespace {

// "2026-12-17" (local midnight) or a date and time in ISO 8601.
QDateTime ParseSince(const QString& text) {
  // A bare date is tried first, and startOfDay gives its local midnight. Text that is neither form
  // yields an invalid QDateTime, which ParseOptions refuses.
  const QDate day = QDate::fromString(text, Qt::ISODate);
  if (day.isValid()) return day.startOfDay();
  return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// "2-4,7": page numbers and ranges, from 1, in the order given; nothing
// when the text is not such a list (a range running backwards included).
std::optional<PageRanges> ParsePageRanges(const QString& text) {
  // Example "2-4,7": the parts "2-4" and "7" give (2,4) and (7,7). "4-2" is refused by to < from.
  // "3-" is refused because the empty end fails toInt, and an empty text fails the same way. No
  // upper page bound is checked here.
  PageRanges ranges;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QStringList ends = part.trimmed().split(QLatin1Char('-'));
    // "1-2-3" splits into three ends and is refused.
    if (ends.size() > 2) return std::nullopt;
    bool ok1 = false, ok2 = false;
    const int from = ends[0].trimmed().toInt(&ok1);
    const int to = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : from;
    // The test from < 1 rejects page 0 and negative numbers; a single number has to equal from, so
    // it only needs ok1.
    if (!ok1 || (ends.size() == 2 && !ok2) || from < 1 || to < from) return std::nullopt;
    ranges.emplace_back(from, to);
  }
  return ranges;
}

// The options of telvora-send, in the order --help lists them.
struct CommandLine {
  CommandLine();

  QCommandLineParser parser;
  // The default path in the help text is taken when each CommandLine is constructed.
  const QCommandLineOption settings{QStringLiteral("settings"),
                                    QStringLiteral("Settings file (default: %1).").arg(platform::SettingsFilePath()),
                                    QStringLiteral("FILE")};
  const QCommandLineOption number{QStringLiteral("number"), QStringLiteral("Fax number."), QStringLiteral("N")};
  const QCommandLineOption name{QStringLiteral("name"), QStringLiteral("Recipient's name."), QStringLiteral("NAME")};
  const QCommandLineOption company{QStringLiteral("company"), QStringLiteral("Recipient's company."),
                                   QStringLiteral("C")};
  const QCommandLineOption message{QStringLiteral("message"), QStringLiteral("Message text."),
                                   QStringLiteral("TEXT")};
  const QCommandLineOption messageFile{QStringLiteral("message-file"),
                                       QStringLiteral("Read the message text from a file."), QStringLiteral("F")};
  const QCommandLineOption attach{QStringLiteral("attach"), QStringLiteral("Attach a file as it is."),
                                  QStringLiteral("FILE")};
  const QCommandLineOption postscript{QStringLiteral("postscript"),
                                      QStringLiteral("Make the fax page a PostScript file.")};
  const QCommandLineOption tiff{QStringLiteral("tiff"), QStringLiteral("Make the fax page a fax TIFF file.")};
  const QCommandLineOption mimeOnly{QStringLiteral("mime-only"),
                                    QStringLiteral("Write the composed message to OUT; send nothing."),
                                    QStringLiteral("OUT")};
  const QCommandLineOption timeout{
      QStringLiteral("timeout"),
      QStringLiteral("Give up when the mail server has not answered for SECONDS (default %1; 0 waits "
                     "without limit).")
          .arg(kDefaultTimeoutSeconds),
      QStringLiteral("SECONDS")};
  const QCommandLineOption faxOnly{
      QStringLiteral("fax-only"),
      QStringLiteral("Write the fax file made from the IMAGE pages to OUT; send nothing."), QStringLiteral("OUT")};
  const QCommandLineOption pages{
      QStringLiteral("pages"),
      QStringLiteral("Send only these pages of a single PDF or TIFF IMAGE, in this order, e.g. 2-4,7."),
      QStringLiteral("LIST")};
  const QCommandLineOption security{
      QStringLiteral("security"),
      QStringLiteral("How the connection to the mail server is secured: none, starttls (usually port 587) "
                     "or tls (usually port 465). Default: the settings file's."),
      QStringLiteral("MODE")};
  const QCommandLineOption user{
      QStringLiteral("user"),
      QStringLiteral("Log in at the mail server as NAME (only over starttls or tls). The password comes from "
                     "the environment variable TELVORA_SMTP_PASSWORD, else from what telvora stored."),
      QStringLiteral("NAME")};
  const QCommandLineOption preview{
      QStringLiteral("preview"),
      QStringLiteral("Write the fax pages made from IMAGE as PNG pictures with square pixels: OUT for one "
                     "page, OUT-1.png, OUT-2.png, ... for several; send nothing."),
      QStringLiteral("OUT")};
  const QCommandLineOption log{QStringLiteral("log"), QStringLiteral("Print the record of sent faxes.")};
  const QCommandLineOption json{QStringLiteral("json"), QStringLiteral("With --log: one JSON object a line.")};
  const QCommandLineOption since{QStringLiteral("since"),
                                 QStringLiteral("With --log: only faxes sent from DATE on (2026-12-17, or a "
                                                "date and time)."),
                                 QStringLiteral("DATE")};
};

// --help lists the options in the order they are passed to addOptions.
CommandLine::CommandLine() {
  parser.setApplicationDescription(
      QStringLiteral("Sends a fax mail to the remote-printing gateway with the settings of telvora."));
  // ParseOptions looks this option up by its name "help", not through a member.
  parser.addHelpOption();
  parser.addOptions({settings, number, name, company, message, messageFile, attach, postscript, tiff, mimeOnly,
                     faxOnly, pages, preview, timeout, security, user, log, json, since});
  parser.addPositionalArgument(QStringLiteral("IMAGE"),
                               QStringLiteral("Pictures and PDF files whose pages, in order, make the fax "
                                              "(every page of a PDF or a multi-page TIFF)."),
                               QStringLiteral("[IMAGE...]"));
}

// An option that was given with an empty value, such as --attach=, still yields a value; only an
// option that was not given at all yields nullopt.
std::optional<QString> ValueOf(const QCommandLineParser& parser, const QCommandLineOption& option) {
  return parser.isSet(option) ? std::optional<QString>(parser.value(option)) : std::nullopt;
}

// --number takes what the form's number field takes, and the "+" of an
// international number; a letter or a comma is more likely a mistake than a
// number. kGoOn, or the exit code after saying why not.
int CheckNumber(const QString& number) {
  // An empty result means every character of the number is accepted.
  const QString refused = fax::RefusedNumberCharacter(number);
  if (refused.isEmpty()) return kGoOn;
  // A control character is named by its code, never written to the terminal.
  const uint code = refused.toUcs4().value(0);
  const QString shown = refused[0].isPrint() ? QStringLiteral("\"%1\"").arg(refused)
                                             : QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
  Say(stderr, QStringLiteral("--number takes digits, blanks and ( ) - . / (and a leading +), not %1.").arg(shown));
  return kUsage;
}

// The options that go together and those that exclude each other, checked in
// this order so that the first mistake is the one reported.
int CheckCombinations(const CommandLine& c, const QStringList& images) {
  const QCommandLineParser& p = c.parser;
  // CheckCombinations runs only without --log, so any --json or --since that reaches this point
  // lacks --log.
  if (p.isSet(c.json) || p.isSet(c.since)) return UsageError(QStringLiteral("--json and --since go with --log."));
  if (p.isSet(c.preview) && images.isEmpty()) return UsageError(QStringLiteral("--preview needs an IMAGE."));
  if (p.isSet(c.preview) && (p.isSet(c.faxOnly) || p.isSet(c.mimeOnly)))
    return UsageError(QStringLiteral("give one of --preview, --fax-only and --mime-only."));
  // Same test as Options::PageOnly: a run that only writes pages needs no fax number.
  const bool pageOnly = p.isSet(c.faxOnly) || p.isSet(c.preview);
  if (p.isSet(c.faxOnly) && images.isEmpty()) return UsageError(QStringLiteral("--fax-only needs an IMAGE."));
  if (p.isSet(c.faxOnly) && p.isSet(c.mimeOnly))
    return UsageError(QStringLiteral("give either --fax-only or --mime-only."));
  if (!p.isSet(c.number) && !pageOnly) return UsageError(QStringLiteral("--number is required."));
  if (p.isSet(c.message) && p.isSet(c.messageFile))
    return UsageError(QStringLiteral("give either --message or --message-file."));
  // Because this check and the next run before ParseOptions converts --pages, the dereference of
  // ParsePageRanges there always has a value.
  if (p.isSet(c.pages) && images.size() != 1)
    return UsageError(QStringLiteral("--pages needs exactly one IMAGE, a PDF or TIFF file."));
  if (p.isSet(c.pages) && !ParsePageRanges(p.value(c.pages)))
    return UsageError(QStringLiteral("--pages takes page numbers and ranges such as 2-4,7, not \"%1\".")
                          .arg(p.value(c.pages)));
  if (p.isSet(c.attach) && !images.isEmpty()) return UsageError(QStringLiteral("give either --attach or an IMAGE."));
  if (p.isSet(c.postscript) && p.isSet(c.tiff))
    return UsageError(QStringLiteral("give either --postscript or --tiff."));
  // Options that take a value are refused when repeated. The plain switches (--postscript, --tiff,
  // --log, --json) are left out of this list; names()[0] is the long name used in the message.
  for (const QCommandLineOption* o : {&c.settings, &c.number, &c.name, &c.company, &c.message, &c.messageFile,
                                      &c.attach, &c.mimeOnly, &c.faxOnly, &c.pages, &c.preview, &c.timeout,
                                      &c.security, &c.user})
    if (p.values(*o).size() > 1) return UsageError(QStringLiteral("--%1 is given more than once.").arg(o->names()[0]));
  return kGoOn;
}

}  // namespace

// Reads the command line into `o`. kGoOn, or the exit code of a run that
// ends here (--help, a usage mistake).
int ParseOptions(Options& o) {
  CommandLine c;
  QCommandLineParser& p = c.parser;
  // parse fails on unknown options and missing values, and errorText says which.
  if (!p.parse(QCoreApplication::arguments())) return UsageError(p.errorText());
  if (p.isSet(QStringLiteral("help"))) {
    QTextStream(stdout) << p.helpText();
    // The help text ends the run with the same code as a delivered run.
    return kDelivered;
  }
  o.images = p.positionalArguments();
  // A --log run checks only --json, --since and IMAGE; every other option given with it is ignored
  // without a message.
  if (p.isSet(c.log)) {
    o.log = true;
    o.json = p.isSet(c.json);
    if (p.isSet(c.since)) {
      o.since = ParseSince(p.value(c.since));
      if (!o.since.isValid())
        return UsageError(
            QStringLiteral("--since needs a date such as 2026-12-17, not \"%1\".").arg(p.value(c.since)));
    }
    // This check comes after --since, so a bad date is reported before a stray IMAGE.
    if (!o.images.isEmpty()) return UsageError(QStringLiteral("--log takes no IMAGE."));
    return kGoOn;
  }
  if (const int stop = CheckCombinations(c, o.images); stop != kGoOn) return stop;
  if (p.isSet(c.pages)) o.pageRanges = *ParsePageRanges(p.value(c.pages));
  if (p.isSet(c.timeout)) {
    bool isNumber = false;
    // "1.5", "abc" and an empty value fail toInt; 0 passes and means waiting without limit.
    o.timeoutSeconds = p.value(c.timeout).toInt(&isNumber);
    if (!isNumber || o.timeoutSeconds < 0)
      return UsageError(
          QStringLiteral("--timeout needs a number of seconds, not \"%1\".").arg(p.value(c.timeout)));
  }
  o.number = ValueOf(p, c.number);
  // CheckNumber has already said why the number was refused, so only the code is returned.
  if (o.number && CheckNumber(*o.number) != kGoOn) return kUsage;
  // value() of an option that was not given is an empty string, so name, company and message need
  // no optional.
  o.name = p.value(c.name);
  o.company = p.value(c.company);
  o.message = p.value(c.message);
  o.messageFile = ValueOf(p, c.messageFile);
  o.attach = ValueOf(p, c.attach);
  o.mimeOnly = ValueOf(p, c.mimeOnly);
  o.faxOnly = ValueOf(p, c.faxOnly);
  o.preview = ValueOf(p, c.preview);
  // A mail needs something to say: a page or a text.
  if (!o.PageOnly() && o.images.isEmpty() && !o.attach && o.message.isEmpty() && !o.messageFile)
    return UsageError(QStringLiteral("nothing to send: give an IMAGE, --attach FILE, --message or "
                                     "--message-file."));
  o.settingsFile = ValueOf(p, c.settings);
  // CheckCombinations allows at most one of these two switches; with neither, kind stays empty.
  if (p.isSet(c.postscript)) o.kind = faximage::OutputKind::PostScript;
  if (p.isSet(c.tiff)) o.kind = faximage::OutputKind::Tiff;
  // The mode is only lower-cased here, so "TLS" becomes "tls"; it is not checked against the known
  // modes.
  if (p.isSet(c.security)) o.security = p.value(c.security).toLower();
  o.user = ValueOf(p, c.user);
  return kGoOn;
}

}  // namespace cli
