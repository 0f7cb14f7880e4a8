/*
 * Reads total memory and free disk space from the kernel and formats both in kilobytes for
 * display.
 */
#include "app/systeminfo.h"

#include <QFile>
#include <QStorageInfo>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

namespace app {

std::uint64_t TotalMemoryBytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes, so the two are multiplied in 64 bits.
  return std::uint64_t{info.totalram} * std::uint64_t{info.mem_unit};
}

std::optional<DiskFree> QueryDiskFree(const QString& dir) {
  struct statvfs fs {};
  const QByteArray path = QFile::encodeName(dir);
  if (path.isEmpty() || statvfs(path.constData(), &fs) != 0) return std::nullopt;
  // f_bavail counts fragments, so f_frsize is its unit, with f_bsize used when that is zero.
  DiskFree free;
  // 64-bit product: several terabytes do not wrap.
  free.bytes = std::uint64_t{fs.f_bavail} * std::uint64_t{fs.f_frsize ? fs.f_frsize : fs.f_bsize};
  free.mountPoint = QStorageInfo(dir).rootPath();
  if (free.mountPoint.isEmpty()) free.mountPoint = QStringLiteral("/");
  return free;
}

// Integer division drops the remainder: 1535 bytes show as "1 KB".
QString FormatMemory(std::uint64_t bytes) { return QStringLiteral("%1 KB").arg(bytes / 1024); }

QString FormatDiskFree(const std::optional<DiskFree>& free) {
  if (!free) return QStringLiteral("Unavailable");
  return QStringLiteral("%1 KB free on %2").arg(free->bytes / 1024).arg(free->mountPoint);
}

}  // namespace app
