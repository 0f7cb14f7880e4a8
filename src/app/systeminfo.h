#pragma once
// Memory and free disk space for the About box.
#include <QString>

#include <cstdint>
#include <optional>

namespace app {

struct DiskFree {
  std::uint64_t bytes = 0;  // free space a normal user may use
  QString mountPoint;       // where the file system is mounted ("/", "/home")
};

// Total physical memory in bytes (0 when it cannot be read).
std::uint64_t TotalMemoryBytes();
// Free space of the file system that holds `dir`; nullopt when the query fails.
std::optional<DiskFree> QueryDiskFree(const QString& dir);

// "%lu KB": bytes / 1024.
QString FormatMemory(std::uint64_t bytes);
// "N KB free on /home" (the disk named by its mount point), or
// "Unavailable" without an answer.
QString FormatDiskFree(const std::optional<DiskFree>& free);

}  // namespace app
