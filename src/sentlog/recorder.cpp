/*
 * Builds one sent-fax record per delivery and writes it to the sent log. Expect stores the
 * recipient for the next delivery. DeliveryStarting turns that recipient and the fax file into a
 * pending record with size, format, page count and, when the keep policy asks, a copy of the file.
 * DeliveryFinished completes the record with the outcome and server reply, adds it to the log and
 * expires old kept files. The expected recipient serves only one DeliveryStarting, and
 * DeliveryFinished without a pending record does nothing.
 */
#include "sentlog/recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <unistd.h>

#include "mail/mailjob.h"
#include "mail/smtp.h"
#include "platform/messagebox.h"

namespace sentlog {

namespace {

QString FormatOf(const QString& path) {
  // Any suffix other than ps, tif or tiff is shown in capitals, so "pdf" gives "PDF" and no suffix
  // gives an empty format.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("ps")) return QStringLiteral("PostScript");
  if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) return QStringLiteral("TIFF");
  return suffix.toUpper();
}

// A name of its own in the kept folder, even for programs sending in the
// same millisecond.
QString KeptName(const QString& faxFile) {
  // The counter separates names made within one process; the process id separates processes.
  static std::atomic<int> counter{0};
  return QStringLiteral("%1-%2-%3.%4")
      .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
      .arg(getpid())
      .arg(counter.fetch_add(1))
      .arg(QFileInfo(faxFile).suffix().toLower());
}

}  // namespace

int CountFaxPages(const QString& path) {
  QFile f(path);
  // An unreadable file counts as 0 pages.
  if (!f.open(QIODevice::ReadOnly)) return 0;
  if (FormatOf(path) == QLatin1String("PostScript")) {
    int pages = 0;
    while (!f.atEnd())
      if (f.readLine(4096).startsWith("%%Page:")) ++pages;
    return pages;
  }
  // The chain of TIFF directories, walked without a TIFF library (telvora-send
  // loads none unless it reads a picture): each directory is a count of
  // 12-byte entries followed by the offset of the next. A chain that loops
  // or leaves the file ends the count.
  const QByteArray header = f.read(8);
  if (header.size() < 8) return 0;
  const bool little = header.startsWith("II");
  if (!little && !header.startsWith("MM")) return 0;
  // Reads size bytes starting at the given position as an unsigned number in the file's byte
  // order; the little-endian bytes 2A 00 give 42.
  auto number = [little](const QByteArray& b, int at, int size) {
    quint32 v = 0;
    for (int i = 0; i < size; ++i) {
      const quint32 byte = static_cast<quint8>(b[at + (little ? size - 1 - i : i)]);
      v = (v << 8) | byte;
    }
    return v;
  };
  // Bytes 2 and 3 must hold 42, and bytes 4 to 7 hold the offset of the first directory.
  if (number(header, 2, 2) != 42) return 0;
  constexpr int kMaxDirectories = 10000;
  QSet<quint32> seen;
  quint32 offset = number(header, 4, 4);
  int pages = 0;
  while (offset != 0 && pages < kMaxDirectories && !seen.contains(offset)) {
    seen.insert(offset);
    if (!f.seek(offset)) break;
    const QByteArray count = f.read(2);
    if (count.size() < 2) break;
    // The next-directory link follows the entries, so a directory at offset 8 with 10 entries has
    // its link at 8 + 2 + 120 = 130. 64-bit arithmetic keeps a large count from wrapping.
    const qint64 next = qint64(offset) + 2 + 12 * qint64(number(count, 0, 2));
    if (!f.seek(next)) break;
    const QByteArray link = f.read(4);
    if (link.size() < 4) break;
    // A page is counted only once its link has been read.
    ++pages;
    offset = number(link, 0, 4);
  }
  return pages;
}

DeliveryRecorder::DeliveryRecorder(QString settingsFile, QString databasePath)
    : settingsFile_(std::move(settingsFile)), databasePath_(std::move(databasePath)) {}

DeliveryRecorder::~DeliveryRecorder() = default;

void DeliveryRecorder::Expect(const Recipient& recipient) { recipient_ = recipient; }

void DeliveryRecorder::DeliveryStarting(const mail::CMailJob& job, const QString& faxFile) {
  SentFax fax;
  fax.started = QDateTime::currentDateTimeUtc();
  fax.name = recipient_.name;
  fax.company = recipient_.company;
  fax.number = recipient_.number;
  fax.address = recipient_.address;
  // When Expect gave no address, the envelope's recipients, joined with commas, are used.
  if (fax.address.isEmpty() && job.envelope.to) {
    QStringList to;
    for (const QString* r = job.envelope.to->First(); r; r = job.envelope.to->Next()) to << *r;
    fax.address = to.join(QStringLiteral(", "));
  }
  // Cleared so the next delivery does not inherit this recipient.
  recipient_ = {};
  keptCopy_.clear();
  if (!faxFile.isEmpty() && QFileInfo(faxFile).isFile()) {
    fax.bytes = QFileInfo(faxFile).size();
    fax.format = FormatOf(faxFile);
    fax.pages = CountFaxPages(faxFile);
    // The file goes once the message is composed: the copy is made now.
    if (LoadKeepPolicy(settingsFile_).keepFiles) {
      const QString folder = KeptFolderFor(databasePath_);
      const QString name = KeptName(faxFile);
      // The record names the copy only when the folder exists and the copy succeeded. faxFile
      // holds the bare name, and keptCopy_ holds the full path so the copy can be removed later.
      if (QDir().mkpath(folder) && QFile::copy(faxFile, QDir(folder).filePath(name))) {
        fax.faxFile = name;
        keptCopy_ = QDir(folder).filePath(name);
      }
    }
  }
  // Replaces any earlier record that never reached DeliveryFinished.
  pending_ = fax;
}

void DeliveryRecorder::DeliveryFinished(int result, const QString& serverReply) {
  if (!pending_) return;
  // Taking the record out makes a second DeliveryFinished do nothing.
  SentFax fax = *std::exchange(pending_, std::nullopt);
  const QString copy = std::exchange(keptCopy_, QString());
  fax.ended = QDateTime::currentDateTimeUtc();
  // Any result other than delivered or aborted counts as failed.
  fax.outcome = result == mail::CSMTP::kDelivered ? kCompleted : result == mail::CSMTP::kAborted ? kAborted : kFailed;
  fax.reply = serverReply;
  SentLog log(databasePath_);
  const bool opened = log.Open();
  // The log's notice is shown even when the log opened.
  if (!log.Notice().isEmpty())
    platform::MessageBox(log.Notice(), platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
  if (!opened || !log.Add(fax)) {
    // A kept copy that no log entry names is removed.
    if (!copy.isEmpty()) QFile::remove(copy);
    platform::MessageBox(QStringLiteral("This fax could not be recorded in the list of sent faxes \"%1\": %2")
                             .arg(databasePath_, log.Error()),
                         platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  // Old files are expired only after the new record is in, and onRecorded_ runs last.
  log.ExpireFiles(LoadKeepPolicy(settingsFile_).days);
  if (onRecorded_) onRecorded_(fax);
}

}  // namespace sentlog
