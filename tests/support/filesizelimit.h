#pragma once
// A disk that fills up, for one process: while a FileSizeLimit is alive no
// file this process writes may grow past the given size, and writes beyond
// fail with EFBIG rather than a signal.
#include <QtGlobal>
#include <sys/resource.h>

#include <csignal>

namespace testenv {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(qint64 bytes) : oldSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldSignal_)(int);
};

}  // namespace testenv
