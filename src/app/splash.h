#pragma once
// The splash window: our picture (520 x 317) over the main window while it
// is being built. It goes 750 ms after start-up has handed over to the event
// loop, or at once when a key or a mouse button is pressed anywhere in the
// program; that press still reaches the widget it was meant for.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace app {

class CSplashWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShowMs = 750;

  // Start-up sets this from the command line (off with /Embedding or
  // -Automation).
  static void EnableSplashScreen(bool enable);
  // Shows the splash over `owner` unless it is disabled, already shown, or
  // its picture cannot be loaded.
  static void ShowSplashScreen(QWidget* owner);
  // The splash window while it exists, else nullptr.
  static CSplashWnd* Current();
  static void HideSplashScreen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CSplashWnd(const QPixmap& picture, QWidget* owner);
  ~CSplashWnd() override;

  QPixmap picture_;
  QPointer<QWidget> owner_;
  QTimer timer_;
};

}  // namespace app
