#pragma once
// The desktop program's message boxes: modal Qt dialogs.
#include "platform/messagebox.h"

class QFont;
class QMessageBox;

namespace platform {

class QtMessageBox : public MessageBoxService {
 public:
  int Show(const QString& text, const QString& caption, unsigned flags) override;

  // Fills `box` as Show does: text, caption, icon and buttons, and at least
  // the width its caption needs in a title bar.
  static void Prepare(QMessageBox& box, const QString& text, const QString& caption, unsigned flags);
  static int MinimumWidthFor(const QString& caption, const QFont& font);
};

}  // namespace platform
