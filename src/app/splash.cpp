#include "app/splash.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QEvent>
#include <QPainter>
#include <QScreen>

namespace app {
namespace {
bool g_enabled = false;
QPointer<CSplashWnd> g_splash;
}  // namespace

void CSplashWnd::EnableSplashScreen(bool enable) { g_enabled = enable; }

CSplashWnd* CSplashWnd::Current() { return g_splash; }

void CSplashWnd::ShowSplashScreen(QWidget* owner) {
  if (!g_enabled || g_splash) return;
  QPixmap picture(QStringLiteral(":/pictures/splash.png"));
  if (picture.isNull()) return;
  g_splash = new CSplashWnd(picture, owner);
  g_splash->show();
  // Start-up goes on without an event loop: let the window reach the screen
  // and paint it now, or nobody would see it until start-up is over.
  QElapsedTimer clock;
  clock.start();
  while (g_splash && g_splash->windowHandle() && !g_splash->windowHandle()->isExposed() && clock.elapsed() < 500)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  if (g_splash) g_splash->repaint();
  // Its time counts from the first moment the program waits for the user:
  // start-up goes on without an event loop, and a timer started now would
  // end the splash as soon as the main window is up, however long start-up
  // took (on a busy machine it was seen for a blink).
  QTimer::singleShot(0, g_splash, [] {
    if (g_splash) g_splash->timer_.start(kShowMs);
  });
}

void CSplashWnd::HideSplashScreen() {
  if (!g_splash) return;
  CSplashWnd* splash = g_splash;
  g_splash = nullptr;
  QPointer<QWidget> owner = splash->owner_;
  splash->hide();
  splash->deleteLater();
  if (owner && owner->isVisible()) owner->repaint();
}

CSplashWnd::CSplashWnd(const QPixmap& picture, QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(picture),
      owner_(owner) {
  setObjectName(QStringLiteral("splash"));
  setAttribute(Qt::WA_DeleteOnClose);
  setCursor(Qt::ArrowCursor);
  setFixedSize(picture_.deviceIndependentSize().toSize());
  // Over the owner when it is on screen, else in the middle of the screen.
  QRect area;
  if (owner && owner->isVisible()) area = owner->frameGeometry();
  else if (QScreen* screen = QApplication::primaryScreen()) area = screen->availableGeometry();
  if (area.isValid()) move(area.center() - rect().center());
  qApp->installEventFilter(this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [] { HideSplashScreen(); });
}

CSplashWnd::~CSplashWnd() {
  qApp->removeEventFilter(this);
  if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      if (g_splash == this) HideSplashScreen();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);  // never swallows the event
}

}  // namespace app
