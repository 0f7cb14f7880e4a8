#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QString kOwnerFile = QStringLiteral("owner");
constexpr qint64 kOwnerlessAgeSeconds = 24 * 60 * 60;
constexpr qint64 kSaveFileAgeSeconds = 60;

// When the process `pid` started, in clock ticks after boot (field 22 of
// /proc/<pid>/stat); empty when it cannot be read. With the process id it
// tells a program from a later one that was given the same id.
QByteArray ProcessStartTime(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = stat.readAll();
  // The command name in parentheses may hold blanks: count after its end.
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0) return {};
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // Fields from the state (field 3) on; the start time is field 22.
  return fields.size() > 19 ? fields[19] : QByteArray();
}

bool Running(qint64 pid, const QByteArray& startTime) {
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A running process of that id: the same program unless its start time
  // tells otherwise.
  if (startTime.isEmpty()) return true;
  const QByteArray now = ProcessStartTime(pid);
  return now.isEmpty() || now == startTime;
}

bool OwnedByUs(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::getuid();
}

qint64 SecondsSinceChange(const QFileInfo& info) {
  return info.lastModified().secsTo(QDateTime::currentDateTime());
}

}  // namespace

QString ProgramFilePath() {
  QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  const QByteArray override = qgetenv("TELVORA_PROGRAM_DIR");
  if (!override.isEmpty())
    return QDir(QString::fromLocal8Bit(override)).absoluteFilePath(QFileInfo(exe).fileName());
  return exe;
}

QString ProgramFolder() {
  QString dir = QFileInfo(ProgramFilePath()).absolutePath();
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

QString DataFolder() {
  if (!qgetenv("TELVORA_PROGRAM_DIR").isEmpty()) return ProgramFolder();
  const QString installed = QFileInfo(ProgramFilePath()).absolutePath() + QStringLiteral("/../share/telvora");
  if (QFileInfo(installed).isDir()) return QDir(installed).absolutePath() + QLatin1Char('/');
  return ProgramFolder();
}

QString WorkFolder() {
  static std::unique_ptr<QTemporaryDir> folder;
  if (!folder || !folder->isValid()) {
    RemoveStaleWorkFolders(QDir::tempPath());
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/telvora-XXXXXX"));
    if (!folder->isValid()) return {};
    // QTemporaryDir makes it 0700; say so rather than rely on it.
    QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
    // Whose it is, so that a later run can tell a leftover from a folder in use.
    const qint64 pid = QCoreApplication::applicationPid();
    QFile owner(folder->path() + QLatin1Char('/') + kOwnerFile);
    if (owner.open(QIODevice::WriteOnly))
      owner.write(QByteArray::number(pid) + ' ' + ProcessStartTime(pid) + '\n');
  }
  return folder->path() + QLatin1Char('/');
}

int RemoveStaleWorkFolders(const QString& parent) {
  static const QRegularExpression name(QStringLiteral("^telvora-[A-Za-z0-9]{6}$"));
  int removed = 0;
  const QFileInfoList entries =
      QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!name.match(entry.fileName()).hasMatch() || !OwnedByUs(entry.filePath())) continue;
    QFile owner(entry.filePath() + QLatin1Char('/') + kOwnerFile);
    bool stale = false;
    if (owner.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> words = owner.read(256).simplified().split(' ');
      bool ok = false;
      const qint64 pid = words.value(0).toLongLong(&ok);
      // An owner file being written right now may still be empty: only a
      // readable id that is not running counts.
      stale = ok && !Running(pid, words.value(1));
    } else {
      stale = SecondsSinceChange(entry) > kOwnerlessAgeSeconds;
    }
    if (stale && QDir(entry.filePath()).removeRecursively()) ++removed;
  }
  return removed;
}

int RemoveStaleSaveFiles(const QString& file) {
  const QFileInfo target(file);
  const QRegularExpression name(QStringLiteral("^") + QRegularExpression::escape(target.fileName()) +
                                QStringLiteral("\\.[A-Za-z0-9]{6}$"));
  int removed = 0;
  const QFileInfoList entries = target.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!name.match(entry.fileName()).hasMatch() || !OwnedByUs(entry.filePath())) continue;
    if (SecondsSinceChange(entry) > kSaveFileAgeSeconds && QFile::remove(entry.filePath())) ++removed;
  }
  return removed;
}

QString WorkFile(const QString& name) {
  const QString folder = WorkFolder();
  return folder.isEmpty() ? QString() : folder + name;
}

QString SettingsFilePath() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/telvora/telvora.ini");
}

QString UserDataFolder() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/telvora/");
}

}  // namespace platform
