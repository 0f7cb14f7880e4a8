// Loaded into a Qt program with LD_PRELOAD by startup_ratio.sh: ends the
// program (exit status 0) as soon as its main window has been painted, so
// that the time from start to exit is the time a user waits for the window.
// The same for every program measured; nothing in them knows about it.
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && qobject_cast<QMainWindow*>(widget->window())) {
        done_ = true;
        // The next turn of the event loop: this paint has been flushed.
        QTimer::singleShot(0, [] {
          std::fflush(nullptr);
          _exit(0);
        });
      }
    }
    return false;
  }

 private:
  bool done_ = false;
};

void Install() { QCoreApplication::instance()->installEventFilter(new FirstPaint); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
