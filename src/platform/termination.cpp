/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on the event loop: the handler writes one byte into
 * a socket pair, and a notifier on the other end reads that byte and runs the action. On other
 * systems both functions do nothing.
 */
#include "platform/termination.h"

#include <QObject>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_UNIX
namespace {

// The handler only writes a byte; everything else happens on the event loop.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &c, 1);
}

}  // namespace

void OnTerminationRequest(QObject* owner, std::function<void()> action) {
  static QSocketNotifier* notifier = nullptr;
  // The socket pair is made only once; if making it fails, no handlers are installed.
  if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
  // The previous notifier is dropped, so only the latest action runs.
  delete notifier;
  notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QObject::destroyed, [] { notifier = nullptr; });
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [action = std::move(action)] {
    char c;
    [[maybe_unused]] const auto n = ::read(g_pipe[0], &c, 1);
    action();
  });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
#else
void OnTerminationRequest(QObject*, std::function<void()>) {}
void IgnoreFileSizeSignal() {}
#endif

}  // namespace platform
