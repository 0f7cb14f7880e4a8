#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace platform {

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
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/telvora-XXXXXX"));
    if (!folder->isValid()) return {};
    // QTemporaryDir makes it 0700; say so rather than rely on it.
    QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
  }
  return folder->path() + QLatin1Char('/');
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
