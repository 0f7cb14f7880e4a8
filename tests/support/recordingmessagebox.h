#pragma once
// A message-box service for tests and benchmarks: remembers every box and
// answers with the queued replies, then with the default button.
#include <deque>
#include <vector>

#include "platform/messagebox.h"

namespace testenv {

class RecordingMessageBox : public platform::MessageBoxService {
 public:
  struct Shown {
    QString text;
    QString caption;
    unsigned flags;
  };
  int Show(const QString& text, const QString& caption, unsigned flags) override {
    shown.push_back({text, caption, flags});
    if (replies.empty()) return platform::DefaultAnswer(flags);
    const int reply = replies.front();
    replies.pop_front();
    return reply;
  }

  std::vector<Shown> shown;
  std::deque<int> replies;
  void Clear() {
    shown.clear();
    replies.clear();
  }
};

}  // namespace testenv
