#pragma once
// Drives modal dialogs in widget tests: the script runs as soon as a modal
// dialog of the wanted type is active, inside that dialog's own event loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace apptest {

template <typename Dialog>
void WhenModalShows(QObject* context, std::function<void(Dialog*)> script, int attempts = 500) {
  QTimer::singleShot(10, context, [context, script, attempts] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      script(dialog);
    } else if (attempts > 0) {
      WhenModalShows<Dialog>(context, script, attempts - 1);
    }
  });
}

}  // namespace apptest
