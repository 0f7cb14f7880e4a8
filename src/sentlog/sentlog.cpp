/*
 * Stores each sent fax as a row in a per-user SQLite file and keeps the fax files in a folder
 * beside it. SentLog owns one named Qt connection. Every public call goes through Open(), which
 * runs TryOpen() once, or twice when SetAside() moved an unusable file away, and caches success in
 * open_. TryOpen() switches to WAL, creates the tables and indexes in one write transaction and
 * stamps the schema version. Times are stored as fixed-width UTC text, so the started column sorts
 * and compares by time. Remove() and ExpireFiles() reach kept files only through FaxFilePath().
 */
#include "sentlog/sentlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QVariant>

#include <atomic>

#include "platform/paths.h"
#include "platform/profile.h"

namespace sentlog {

namespace {

// Passed to the driver as QSQLITE_BUSY_TIMEOUT: a statement that meets another program's write
// lock waits up to 15 seconds before it fails.
constexpr int kBusyTimeoutMs = 15000;
// SQLite's answer for a file that is no database.
const QString kNotADatabase = QStringLiteral("26");
// DefaultDatabasePath() appends this file name to the user data folder, and KeptFolderFor() puts
// the kept-files folder named below in the same directory.
const QString kDatabaseName = QStringLiteral("sent.sqlite");
const QString kKeptFolderName = QStringLiteral("sent");

// Run in this order inside TryOpen()'s transaction; every statement uses IF NOT EXISTS, so running
// them against an existing database changes nothing.
constexpr const char* kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sent_faxes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " started TEXT NOT NULL, ended TEXT NOT NULL,"
    " name TEXT NOT NULL DEFAULT '', company TEXT NOT NULL DEFAULT '',"
    " number TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',"
    " pages INTEGER NOT NULL DEFAULT 0, bytes INTEGER NOT NULL DEFAULT 0,"
    " format TEXT NOT NULL DEFAULT '', outcome TEXT NOT NULL,"
    " reply TEXT NOT NULL DEFAULT '', fax_file TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS sent_faxes_started ON sent_faxes (started)",
    // Sorting the list by any column it shows reads the first rows from an
    // index instead of sorting the whole record first.
    "CREATE INDEX IF NOT EXISTS sent_faxes_name ON sent_faxes (name)",
    "CREATE INDEX IF NOT EXISTS sent_faxes_company ON sent_faxes (company)",
    "CREATE INDEX IF NOT EXISTS sent_faxes_number ON sent_faxes (number)",
    "CREATE INDEX IF NOT EXISTS sent_faxes_address ON sent_faxes (address)",
    "CREATE INDEX IF NOT EXISTS sent_faxes_pages ON sent_faxes (pages)",
    "CREATE INDEX IF NOT EXISTS sent_faxes_outcome ON sent_faxes (outcome)",
    "CREATE INDEX IF NOT EXISTS sent_faxes_reply ON sent_faxes (reply)",
};

// Shared by List() and Find(); FromRecord() reads the columns by name, so their order here does
// not matter.
constexpr char kColumns[] =
    "id, started, ended, name, company, number, address, pages, bytes, format, outcome, reply, fax_file";

// Each SentLog gets its own connection name (…-0, …-1, …), so two instances in one process never
// share or remove each other's connection; the atomic counter keeps names distinct across threads.
QString NewConnectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("telvora-sentlog-%1").arg(counter.fetch_add(1));
}

// Prefers the SQLite message, then Qt's text, and never returns an empty string, so error_ always
// says something once it is set.
QString SqlText(const QSqlError& error) {
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

}  // namespace

// Converted to UTC with milliseconds and a trailing Z, every value has the same width, so
// comparing the text as SQL does orders the times correctly.
QString StoredTime(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Reads back what StoredTime() wrote and marks the result as UTC; text that does not parse gives
// an invalid QDateTime.
QDateTime ParseStoredTime(const QString& text) {
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  t.setTimeSpec(Qt::UTC);
  return t;
}

// Any KeepFiles value other than "0" (after trimming) keeps files, so a missing or empty key means
// keep. KeepDays must be a positive whole number: "30" gives 30, while "0", "-5" or "abc" leave
// the default of 90.
KeepPolicy LoadKeepPolicy(const QString& settingsFile) {
  KeepPolicy policy;
  const QString keep =
      platform::ReadProfileString(settingsFile, kKeepSection, QStringLiteral("KeepFiles"), QStringLiteral("1"), 16);
  policy.keepFiles = keep.trimmed() != QLatin1String("0");
  bool number = false;
  const int days = platform::ReadProfileString(settingsFile, kKeepSection, QStringLiteral("KeepDays"),
                                               QStringLiteral("90"), 16)
                       .trimmed()
                       .toInt(&number);
  if (number && days > 0) policy.days = days;
  return policy;
}

// Writes both keys in one call, as "1"/"0" and the number of days, the forms LoadKeepPolicy()
// reads back.
bool SaveKeepPolicy(const KeepPolicy& policy, const QString& settingsFile) {
  return platform::WriteProfileStrings(
      settingsFile, {{kKeepSection, QStringLiteral("KeepFiles"), policy.keepFiles ? QStringLiteral("1") : QStringLiteral("0")},
                     {kKeepSection, QStringLiteral("KeepDays"), QString::number(policy.days)}});
}

QString DefaultDatabasePath() { return platform::UserDataFolder() + kDatabaseName; }

// The kept folder is the "sent" folder in the same directory as the database file, whatever that
// file is called.
QString KeptFolderFor(const QString& databasePath) {
  return QFileInfo(databasePath).absoluteDir().filePath(kKeptFolderName);
}

// Nothing is opened here; the first call that needs the database opens it.
SentLog::SentLog(QString databasePath) : path_(std::move(databasePath)), connection_(NewConnectionName()) {}

// The QSqlDatabase handle lives in its own block so it is destroyed before removeDatabase(); Qt
// warns about a connection removed while a handle to it still exists.
SentLog::~SentLog() {
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(connection_)) QSqlDatabase::removeDatabase(connection_);
}

QSqlDatabase SentLog::Database() const { return QSqlDatabase::database(connection_, false); }

// Returns at once when already open. Otherwise clears the messages of an earlier attempt and
// tries. Example: the file holds no database, the first TryOpen() renames it and reports
// kSetAside, the second makes a fresh file and succeeds, leaving Notice() set.
bool SentLog::Open() {
  if (open_) return true;
  error_.clear();
  notice_.clear();
  OpenResult r = TryOpen();
  // A set-aside database makes room for a new one: one more try.
  if (r == OpenResult::kSetAside) r = TryOpen();
  open_ = r == OpenResult::kOk;
  // Guarantees a non-empty Error() on every failure, even one whose step left no message.
  if (!open_ && error_.isEmpty()) error_ = QStringLiteral("The database could not be opened.");
  return open_;
}

SentLog::OpenResult SentLog::TryOpen() {
  // The folder of the database is made first, since SQLite creates the file but not the folders
  // above it.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    error_ = QStringLiteral("The folder \"%1\" cannot be made.").arg(QFileInfo(path_).absolutePath());
    return OpenResult::kUnusable;
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    error_ = QStringLiteral("Qt's SQLite driver is not installed.");
    return OpenResult::kUnusable;
  }
  // On the retry after SetAside() the connection already exists and is reused with the same path,
  // which now names no file, so open() makes a new one.
  QSqlDatabase db = QSqlDatabase::contains(connection_) ? QSqlDatabase::database(connection_, false)
                                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db.setDatabaseName(path_);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  if (!db.open()) {
    error_ = SqlText(db.lastError());
    return OpenResult::kUnusable;
  }
  QSqlQuery q(db);
  // The first statement reads the file's header: a file that is no database
  // says so here.
  if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
    const QSqlError e = q.lastError();
    // Finished before SetAside() closes the connection, so no statement stays active on it.
    q.finish();
    // Only this error code leads to setting the file aside; any other failure leaves the file
    // where it is and reports the error.
    if (e.nativeErrorCode() == kNotADatabase)
      return SetAside(QStringLiteral("it is not a database")) ? OpenResult::kSetAside : OpenResult::kUnusable;
    error_ = SqlText(e);
    db.close();
    return OpenResult::kUnusable;
  }
  q.finish();
  // One writer at a time makes the tables and the version row.
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    error_ = SqlText(q.lastError());
    db.close();
    return OpenResult::kUnusable;
  }
  // From here on every failure rolls back the transaction, so a half-made set of tables is never
  // committed, and closes the connection before reporting kUnusable.
  auto fail = [&](const QSqlError& e) {
    error_ = SqlText(e);
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    db.close();
    return OpenResult::kUnusable;
  };
  for (const char* statement : kCreateStatements)
    if (!q.exec(QString::fromLatin1(statement))) return fail(q.lastError());
  // MAX over an empty table gives one row holding NULL, so a new database reads as a null version.
  if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version"))) return fail(q.lastError());
  const QVariant version = q.next() ? q.value(0) : QVariant();
  q.finish();
  // Only a higher version sets the file aside; the same or a lower version is opened as it is.
  if (!version.isNull() && version.toInt() > kSchemaVersion) {
    // Rolled back before the rename so nothing of this attempt is written into the file being set
    // aside.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return SetAside(QStringLiteral("a newer telvora made it (version %1)").arg(version.toInt()))
               ? OpenResult::kSetAside
               : OpenResult::kUnusable;
  }
  // A fresh database gets exactly one version row; BEGIN IMMEDIATE keeps a second program from
  // inserting its own at the same time.
  if (version.isNull()) {
    q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
    q.addBindValue(kSchemaVersion);
    if (!q.exec()) return fail(q.lastError());
  }
  if (!q.exec(QStringLiteral("COMMIT"))) return fail(q.lastError());
  return OpenResult::kOk;
}

// Moves the database (and its write-ahead files) to a dated name beside it.
bool SentLog::SetAside(const QString& why) {
  {
    // Closed before the rename so the connection holds no handle on the file being moved.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  const QFileInfo info(path_);
  // The stamp uses local time to the second; the loop adds -1, -2, … when a name is taken, giving
  // sent-<stamp>.sqlite, then sent-<stamp>-1.sqlite.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
  QString target;
  for (int n = 0;; ++n) {
    target = info.absoluteDir().filePath(QStringLiteral("%1-%2%3.%4")
                                             .arg(info.completeBaseName(), stamp,
                                                  n ? QStringLiteral("-%1").arg(n) : QString(), info.suffix()));
    if (!QFileInfo::exists(target)) break;
  }
  // When the main file cannot be moved the open fails with this explanation, and the WAL and
  // shared-memory files stay where they are.
  if (!QFile::rename(path_, target)) {
    error_ = QStringLiteral("The record of sent faxes \"%1\" cannot be used (%2), and it could not be set aside.")
                 .arg(path_, why);
    return false;
  }
  // The -wal and -shm files follow the database to the new name, each only if it exists; a failed
  // move of one of them is not reported.
  for (const char* extra : {"-wal", "-shm"})
    if (QFile::exists(path_ + QLatin1String(extra))) QFile::rename(path_ + QLatin1String(extra), target + QLatin1String(extra));
  notice_ = QStringLiteral("The record of sent faxes \"%1\" could not be used (%2). It was set aside as \"%3\" and a "
                           "new one begun.")
                .arg(path_, why, target);
  return true;
}

// Opens on demand, binds the twelve values in column order and, on success, writes the new row id
// back into `fax`.
bool SentLog::Add(SentFax& fax) {
  if (!Open()) return false;
  QSqlQuery q(Database());
  q.prepare(QStringLiteral("INSERT INTO sent_faxes (started, ended, name, company, number, address, pages, bytes, "
                           "format, outcome, reply, fax_file) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
  for (const QVariant& v :
       {QVariant(StoredTime(fax.started)), QVariant(StoredTime(fax.ended)), QVariant(fax.name), QVariant(fax.company),
        QVariant(fax.number), QVariant(fax.address), QVariant(fax.pages), QVariant(fax.bytes), QVariant(fax.format),
        QVariant(fax.outcome), QVariant(fax.reply), QVariant(fax.faxFile)})
    q.addBindValue(v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QString(QLatin1String(""))) : v);
  if (!q.exec()) {
    error_ = SqlText(q.lastError());
    return false;
  }
  fax.id = q.lastInsertId().toLongLong();
  return true;
}

SentFax SentLog::FromRecord(const QSqlRecord& r) {
  SentFax f;
  f.id = r.value(QStringLiteral("id")).toLongLong();
  f.started = ParseStoredTime(r.value(QStringLiteral("started")).toString());
  f.ended = ParseStoredTime(r.value(QStringLiteral("ended")).toString());
  f.name = r.value(QStringLiteral("name")).toString();
  f.company = r.value(QStringLiteral("company")).toString();
  f.number = r.value(QStringLiteral("number")).toString();
  f.address = r.value(QStringLiteral("address")).toString();
  f.pages = r.value(QStringLiteral("pages")).toInt();
  f.bytes = r.value(QStringLiteral("bytes")).toLongLong();
  f.format = r.value(QStringLiteral("format")).toString();
  f.outcome = r.value(QStringLiteral("outcome")).toString();
  f.reply = r.value(QStringLiteral("reply")).toString();
  f.faxFile = r.value(QStringLiteral("fax_file")).toString();
  return f;
}

std::vector<SentFax> SentLog::List(const QDateTime& since) {
  std::vector<SentFax> rows;
  if (!Open()) return rows;
  QSqlQuery q(Database());
  // Forward-only, since the rows are read once, in order.
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1 FROM sent_faxes WHERE started >= ? ORDER BY started, id")
                .arg(QLatin1String(kColumns)));
  // An invalid `since` binds "", and every stored time compares as not less than the empty text,
  // so all rows come back; ordering by id breaks ties between faxes started in the same
  // millisecond.
  q.addBindValue(since.isValid() ? StoredTime(since) : QString(QLatin1String("")));
  if (!q.exec()) {
    error_ = SqlText(q.lastError());
    return rows;
  }
  while (q.next()) rows.push_back(FromRecord(q.record()));
  return rows;
}

// A missing row and a failed query both give nullopt; a failed lookup does not set Error().
std::optional<SentFax> SentLog::Find(qint64 id) {
  if (!Open()) return std::nullopt;
  QSqlQuery q(Database());
  q.prepare(QStringLiteral("SELECT %1 FROM sent_faxes WHERE id = ?").arg(QLatin1String(kColumns)));
  q.addBindValue(id);
  if (!q.exec() || !q.next()) return std::nullopt;
  return FromRecord(q.record());
}

// Example: "fax-12.tif" gives <kept folder>/fax-12.tif, while "../x", ".hidden" or "a/b" give "".
QString SentLog::FaxFilePath(const SentFax& fax) const {
  // Only a plain name inside the kept folder: a row cannot point elsewhere.
  if (fax.faxFile.isEmpty() || fax.faxFile.contains(QLatin1Char('/')) || fax.faxFile.startsWith(QLatin1Char('.')))
    return {};
  return QDir(KeptFolder()).filePath(fax.faxFile);
}

// Looks up every row first so the kept file names are known before the rows are gone; ids with no
// row add no file. Each DELETE runs on its own, so a failure part way leaves the earlier rows
// deleted and returns false before any file is removed.
bool SentLog::Remove(const std::vector<qint64>& ids) {
  if (!Open()) return false;
  QSqlDatabase db = Database();
  std::vector<QString> files;
  for (qint64 id : ids)
    if (const std::optional<SentFax> f = Find(id)) files.push_back(FaxFilePath(*f));
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM sent_faxes WHERE id = ?"));
  for (qint64 id : ids) {
    q.addBindValue(id);
    if (!q.exec()) {
      error_ = SqlText(q.lastError());
      return false;
    }
  }
  // Files are removed only after every row is deleted; a row whose name FaxFilePath() refuses has
  // no file removed.
  for (const QString& f : files)
    if (!f.isEmpty()) QFile::remove(f);
  return true;
}

// Example: with days = 90, rows started more than 90 days before now (UTC) lose their kept file
// and their fax_file becomes "", so the next run no longer selects them. Zero or negative days do
// nothing.
void SentLog::ExpireFiles(int days) {
  if (!Open() || days <= 0) return;
  const QString before = StoredTime(QDateTime::currentDateTimeUtc().addDays(-days));
  QSqlQuery q(Database());
  q.prepare(QStringLiteral("SELECT id, fax_file FROM sent_faxes WHERE started < ? AND fax_file <> ''"));
  q.addBindValue(before);
  if (!q.exec()) return;
  std::vector<std::pair<qint64, QString>> expired;
  while (q.next()) expired.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
  // The ids are collected and the query finished before the UPDATEs run, so no read is still
  // stepping through sent_faxes while it is changed.
  q.finish();
  QSqlQuery clear(Database());
  clear.prepare(QStringLiteral("UPDATE sent_faxes SET fax_file = '' WHERE id = ?"));
  for (const auto& [id, file] : expired) {
    SentFax f;
    f.faxFile = file;
    const QString path = FaxFilePath(f);
    // The column is cleared even when the file was already gone or its name was refused; failures
    // of the remove or the update are not reported.
    if (!path.isEmpty()) QFile::remove(path);
    clear.addBindValue(id);
    clear.exec();
  }
}

}  // namespace sentlog
