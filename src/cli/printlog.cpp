/*
 * Prints the record of sent faxes for --log, either as one compact JSON object a line or as a
 * table with aligned columns, holding only the faxes from `since` on. A log file that is not there
 * counts as success with no output. A log that cannot be opened or listed says why on stderr and
 * returns kFailed.
 */
#include "cli/printlog.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include "cli/console.h"
#include "sentlog/sentlog.h"

namespace cli {
namespace {

// An invalid time gives an empty cell; a valid one is shown in local time, to the second.
QString LocalTime(const QDateTime& t) {
  return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

}  // namespace

// The record of sent faxes: a table for people, or one JSON object a line.
int PrintLog(const QDateTime& since, bool json) {
  sentlog::SentLog log;
  // No file means nothing has been sent yet: success with nothing printed, not an error.
  if (!QFileInfo::exists(log.Path())) return kDelivered;  // nothing sent yet
  if (!log.Open()) {
    Say(stderr, QStringLiteral("the record of sent faxes \"%1\" cannot be read: %2").arg(log.Path(), log.Error()));
    return kFailed;
  }
  // A notice from opening goes to stderr but does not stop the listing.
  if (!log.Notice().isEmpty()) Say(stderr, log.Notice());
  const std::vector<sentlog::SentFax> rows = log.List(since);
  // List can fail after Open worked, so the error is checked again before anything is printed.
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
      // Compact output has no line breaks, so each fax is exactly one line.
      out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    }
    return kDelivered;
  }
  const QStringList head{QStringLiteral("Started"), QStringLiteral("Name"), QStringLiteral("Company"),
                         QStringLiteral("Number"), QStringLiteral("Pages"), QStringLiteral("Outcome"),
                         QStringLiteral("Server reply")};
  std::vector<QStringList> table{head};
  // Line breaks in a server reply become blanks so each fax stays one table row.
  for (const sentlog::SentFax& f : rows)
    table.push_back({LocalTime(f.started), f.name, f.company, f.number, QString::number(f.pages), f.outcome,
                     QString(f.reply).replace(QLatin1Char('\n'), QLatin1Char(' '))});
  std::vector<qsizetype> widths(head.size(), 0);
  // Widths are taken over the header and every row, for each column but the last, which is never
  // padded.
  for (const QStringList& row : table)
    for (qsizetype i = 0; i < row.size() - 1; ++i) widths[i] = std::max(widths[i], row[i].size());
  for (const QStringList& row : table) {
    QString line;
    // Each padded column takes its widest cell plus two blanks; with widths 7 and 4, the second
    // column starts at position 9.
    for (qsizetype i = 0; i < row.size(); ++i)
      line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
    // trimmed() drops the trailing blanks a row gets when its last cells are empty.
    out << line.trimmed() << "\n";
  }
  return kDelivered;
}

}  // namespace cli
