#pragma once
// The desktop program's message boxes: modal Qt dialogs.
#include "platform/messagebox.h"

namespace platform {

class QtMessageBox : public MessageBoxService {
 public:
  int Show(const QString& text, const QString& caption, unsigned flags) override;
};

}  // namespace platform
