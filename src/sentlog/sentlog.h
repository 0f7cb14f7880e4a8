#pragma once
// The record of sent faxes: one SQLite database per user
// ($XDG_DATA_HOME/telvora/sent.sqlite) that the desktop program and
// telvora-send both write, each delivery a row, and the fax files kept
// beside it in sent/. Several programs may write at once: the database runs
// in WAL mode and waits for a busy writer instead of failing.
//
// A database that is not SQLite, or that a newer telvora made (a higher
// schema version), is set aside under a dated name and a new one begun; the
// caller gets the message to show. Nothing here ever ends the process.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace sentlog {

// The outcomes as the user reads them.
inline const QString kCompleted = QStringLiteral("Sending Completed.");
inline const QString kAborted = QStringLiteral("Send Aborted!");
inline const QString kFailed = QStringLiteral("Sending Failed.");

struct SentFax {
  qint64 id = 0;
  QDateTime started;  // UTC
  QDateTime ended;    // UTC
  QString name;
  QString company;
  QString number;
  QString address;  // the gateway address the mail went to
  int pages = 0;
  qint64 bytes = 0;
  QString format;   // "TIFF", "PostScript" or "" (no page)
  QString outcome;  // kCompleted, kAborted or kFailed
  QString reply;    // the server's last word: its accepting reply or why it failed
  QString faxFile;  // file name in KeptFolder(), "" when not kept
};

// Keeping the fax files: on by default, for 90 days.
struct KeepPolicy {
  bool keepFiles = true;
  int days = 90;
};
inline const QString kKeepSection = QStringLiteral("SentFaxes");
KeepPolicy LoadKeepPolicy(const QString& settingsFile);
bool SaveKeepPolicy(const KeepPolicy& policy, const QString& settingsFile);

// $XDG_DATA_HOME/telvora/sent.sqlite, and the folder of the kept fax files.
QString DefaultDatabasePath();
QString KeptFolderFor(const QString& databasePath);

class SentLog {
 public:
  static constexpr int kSchemaVersion = 1;

  explicit SentLog(QString databasePath = DefaultDatabasePath());
  ~SentLog();
  SentLog(const SentLog&) = delete;
  SentLog& operator=(const SentLog&) = delete;

  // Opens (and if need be makes) the database. False when it cannot be used
  // at all (Error() says why). Notice() is set when an unusable database was
  // set aside to begin a new one.
  bool Open();
  bool IsOpen() const { return open_; }
  QString Error() const { return error_; }
  QString Notice() const { return notice_; }
  QString Path() const { return path_; }
  QString KeptFolder() const { return KeptFolderFor(path_); }
  QSqlDatabase Database() const;

  // Adds a row; fills in its id. False with Error() when it could not.
  bool Add(SentFax& fax);
  // Every row begun at or after `since` (all when invalid), oldest first.
  std::vector<SentFax> List(const QDateTime& since = {});
  std::optional<SentFax> Find(qint64 id);
  // Removes rows and their kept files.
  bool Remove(const std::vector<qint64>& ids);
  // Drops the kept files of faxes older than `days` (the rows stay).
  void ExpireFiles(int days);
  // The full path of a row's kept file ("" when none).
  QString FaxFilePath(const SentFax& fax) const;

  static SentFax FromRecord(const class QSqlRecord& record);

 private:
  enum class OpenResult { kOk, kUnusable, kSetAside };
  OpenResult TryOpen();
  bool SetAside(const QString& why);

  QString path_;
  QString connection_;
  bool open_ = false;
  QString error_;
  QString notice_;
};

// Times as they are stored: ISO 8601 UTC with milliseconds, so that the text
// sorts as the time does.
QString StoredTime(const QDateTime& time);
QDateTime ParseStoredTime(const QString& text);

}  // namespace sentlog
