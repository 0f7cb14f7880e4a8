#pragma once
// The About box (dialog 100): product lines, total memory and the free space
// of the current folder's file system.
#include <QDialog>

#include <functional>
#include <optional>

#include "app/systeminfo.h"

namespace app {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // The two queries are the machine's own unless a caller passes others.
  explicit CAboutDlg(QWidget* parent = nullptr, std::function<std::uint64_t()> memory = TotalMemoryBytes,
                     std::function<std::optional<DiskFree>()> disk = {});
};

}  // namespace app
