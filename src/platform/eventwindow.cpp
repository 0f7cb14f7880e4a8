/*
 * Emulates asynchronous socket notification on POSIX sockets. Each socket gets a record with two
 * Qt socket notifiers, and their activations become FD_* events posted to the socket's
 * EventWindow. The window queues these events and hands them to its window procedure one per
 * event-loop turn. A notifier is enabled only while an event can still follow, and Recv and Send
 * re-arm it, so FD_READ and FD_WRITE fire once per cycle rather than continuously. Host lookups go
 * through QHostInfo or an installed seam and write a count-then-addresses entry into the caller's
 * buffer before their completion is posted.
 */
#include "platform/eventwindow.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/wsaerrors.h"

namespace platform {

// ---------------------------------------------------------------- window

namespace {
// Registry of live windows: WindowAlive checks it so nothing is posted to a destroyed window, and
// CloseSocket walks it to purge queued messages.
std::vector<EventWindow*> g_windows;
}

EventWindow::EventWindow(WindowProc proc, QObject* parent) : QObject(parent), proc_(proc) {
  g_windows.push_back(this);
}

EventWindow::~EventWindow() { std::erase(g_windows, this); }

void EventWindow::Post(unsigned message, WPARAM wParam, LPARAM lParam) {
  queue_.push_back({message, wParam, lParam});
  SchedulePump();
}

// Only socket-event messages for this descriptor are removed; lookup completions stay queued.
void EventWindow::DropSocketMessages(SOCKET s) {
  std::erase_if(queue_, [s](const Message& m) {
    return m.message == kMsgSocket && m.wParam == static_cast<WPARAM>(s);
  });
}

void EventWindow::SchedulePump() {
  // pumpScheduled_ keeps at most one DeliverOne pending at a time; an empty queue schedules
  // nothing.
  if (pumpScheduled_ || queue_.empty()) return;
  pumpScheduled_ = true;
  QMetaObject::invokeMethod(this, &EventWindow::DeliverOne, Qt::QueuedConnection);
}

// One message per turn of the event loop, like a message queue: a handler
// that opens a modal dialog lets the following messages through in order.
void EventWindow::DeliverOne() {
  // Cleared first so that the SchedulePump below can queue the next delivery.
  pumpScheduled_ = false;
  if (queue_.empty()) return;
  Message m = queue_.front();
  queue_.pop_front();
  SchedulePump();
  // With no window procedure the message is simply dropped.
  if (proc_) proc_(this, m.message, m.wParam, m.lParam);
}

namespace wsa {
namespace {

using platform::WsaErrorFromErrno;

int g_lastError = 0;
// Count of Startup calls not yet matched by Cleanup; Socket and AsyncGetHostByName refuse to run
// while it is zero.
int g_started = 0;
NetworkSeam* g_seam = nullptr;

// Returns -1, which for Socket() is also INVALID_SOCKET.
int Fail(int wsaError) {
  g_lastError = wsaError;
  return -1;
}
int FailErrno() { return Fail(WsaErrorFromErrno(errno)); }

bool WindowAlive(EventWindow* w) {
  return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end();
}

// What the emulation knows about one socket.
struct SocketRecord {
  EventWindow* window = nullptr;
  unsigned message = 0;
  long mask = 0;
  std::unique_ptr<QSocketNotifier> readable;
  std::unique_ptr<QSocketNotifier> writable;
  bool connecting = false;   // connect started, FD_CONNECT not yet seen
  bool readPosted = false;   // FD_READ posted, waits for a Recv
  bool writeWanted = false;  // a Send was refused; FD_WRITE when possible
  bool closePosted = false;  // peer close seen and reported
};

// Keyed by descriptor; a record lives from Socket() to CloseSocket().
std::map<SOCKET, SocketRecord> g_sockets;

// Nothing is posted unless the window is alive and the event is in the mask, but callers still set
// their flags, so an unselected event is treated as reported.
void PostTo(SocketRecord& r, SOCKET s, unsigned event, int error) {
  if (WindowAlive(r.window) && (r.mask & event))
    r.window->Post(r.message, static_cast<WPARAM>(s), MakeEventParam(event, static_cast<unsigned>(error)));
}

void UpdateNotifiers(SocketRecord& r) {
  // With FD_READ selected on a connected socket, reading is watched until FD_READ is posted and
  // then stays off until the next Recv. While a connect is pending, reading is off, so FD_CONNECT
  // always comes first. Writing is watched regardless of the mask.
  bool wantRead = (r.mask & (FD_READ | FD_CLOSE)) && !r.connecting && !r.readPosted && !r.closePosted;
  bool wantWrite = r.connecting || r.writeWanted;
  if (r.readable) r.readable->setEnabled(wantRead);
  if (r.writable) r.writable->setEnabled(wantWrite);
}

void OnReadable(SOCKET s) {
  auto it = g_sockets.find(s);
  if (it == g_sockets.end()) return;
  SocketRecord& r = it->second;
  char probe;
  // Peeks one byte without consuming it: more than zero means data, zero means orderly close, and
  // a would-block or interrupted read posts nothing and keeps watching.
  ssize_t n = ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    // Data waits. Without FD_READ selected nobody reads it; stay quiet
    // until the next Recv rather than spin.
    r.readPosted = true;
    PostTo(r, s, FD_READ, 0);
  } else if (n == 0) {
    // closePosted disables the read notifier for good, even when FD_CLOSE is not selected.
    r.closePosted = true;
    PostTo(r, s, FD_CLOSE, 0);
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    r.closePosted = true;
    PostTo(r, s, FD_CLOSE, WsaErrorFromErrno(errno));
  }
  UpdateNotifiers(r);
}

void OnWritable(SOCKET s) {
  auto it = g_sockets.find(s);
  if (it == g_sockets.end()) return;
  SocketRecord& r = it->second;
  // The socket becoming writable ends a non-blocking connect, and SO_ERROR gives its outcome; if
  // that query itself fails, its errno is reported instead.
  if (r.connecting) {
    r.connecting = false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    PostTo(r, s, FD_CONNECT, WsaErrorFromErrno(err));
  } else if (r.writeWanted) {
    // One FD_WRITE per refused Send; a later refusal sets the flag again.
    r.writeWanted = false;
    PostTo(r, s, FD_WRITE, 0);
  }
  UpdateNotifiers(r);
}

SocketRecord* Record(SOCKET s) {
  auto it = g_sockets.find(s);
  return it == g_sockets.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- lookups

struct LookupRecord {
  // The buffer belongs to the caller and is written at completion, so it must stay valid until
  // then or until the request is cancelled.
  EventWindow* window;
  unsigned message;
  char* buffer;
  int length;
  int qtId = -1;  // -1 for a scripted answer
};

std::map<AsyncHandle, LookupRecord> g_lookups;
// Handles start at 1 because 0 signals failure; CancelAsyncRequest compares against this to tell a
// finished request from one never issued.
AsyncHandle g_nextHandle = 1;

void CompleteLookup(AsyncHandle handle, const std::vector<std::uint32_t>& addresses, int error) {
  auto it = g_lookups.find(handle);
  if (it == g_lookups.end()) return;  // cancelled meanwhile
  // The record is copied and erased before posting, so any later completion or cancel for the
  // handle finds nothing.
  LookupRecord rec = it->second;
  g_lookups.erase(it);
  // The size for every address, e.g. 3 addresses give 4+12=16, reported even when fewer fit; it is
  // capped at 0xFFFF because it travels in 16 bits.
  int needed = kHostEntryHeader + 4 * static_cast<int>(addresses.size());
  if (error == 0 && addresses.empty()) error = platform::WSANO_DATA;
  if (error == 0) {
    // As many addresses as the caller's buffer holds; the count says how many.
    std::uint32_t count = 0;
    // For example, length 12 gives room (12-4)/4 = 2, so with 3 addresses the count written is 2.
    int room = (rec.length - kHostEntryHeader) / 4;
    for (std::uint32_t a : addresses) {
      if (static_cast<int>(count) >= room) break;
      std::memcpy(rec.buffer + kHostEntryHeader + 4 * count, &a, 4);
      ++count;
    }
    if (rec.length >= kHostEntryHeader) std::memcpy(rec.buffer, &count, 4);
    else error = platform::WSAENOBUFS;
  }
  if (WindowAlive(rec.window))
    rec.window->Post(rec.message, handle,
                     MakeEventParam(static_cast<unsigned>(std::min(needed, 0xFFFF)),
                                    static_cast<unsigned>(error)));
}

}  // namespace

int Startup(std::uint16_t requested, StartupData* data) {
  // A seam error is returned directly, not stored, and the start-up count is left unchanged.
  if (g_seam && g_seam->StartupError()) return g_seam->StartupError();
  // A major version byte of 0 is refused.
  if ((requested & 0xFF) < 1) return platform::WSAVERNOTSUPPORTED;
  ++g_started;
  if (data) {
    data->version = requested > MakeVersion(2, 2) && (requested & 0xFF) > 2 ? MakeVersion(2, 2) : requested;
    data->highVersion = MakeVersion(2, 2);
    data->description = QStringLiteral("Telvora sockets over POSIX and Qt");
    data->systemStatus = QStringLiteral("Running");
  }
  return 0;
}

int Cleanup() {
  if (g_started == 0) return Fail(platform::WSANOTINITIALISED);
  --g_started;
  return 0;
}

int GetLastError() { return g_lastError; }

SOCKET Socket() {
  if (g_started == 0) return Fail(platform::WSANOTINITIALISED);
  // The socket starts blocking: Send and Recv pass MSG_DONTWAIT on each call, but Connect only
  // returns early after SetNonBlocking.
  SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return FailErrno();
  // Notifiers start disabled until Connect or AsyncSelect arms them; the lambdas capture only the
  // descriptor and look the record up again, so they do nothing once it is erased.
  SocketRecord& r = g_sockets[s];
  r.readable = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
  r.writable = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Write);
  r.readable->setEnabled(false);
  r.writable->setEnabled(false);
  QObject::connect(r.readable.get(), &QSocketNotifier::activated, [s] { OnReadable(s); });
  QObject::connect(r.writable.get(), &QSocketNotifier::activated, [s] { OnWritable(s); });
  g_lastError = 0;
  return s;
}

int SetNonBlocking(SOCKET s, bool on) {
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return FailErrno();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(s, F_SETFL, flags) < 0) return FailErrno();
  g_lastError = 0;
  return 0;
}

int SetNoDelay(SOCKET s, bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) < 0) return FailErrno();
  g_lastError = 0;
  return 0;
}

int Connect(SOCKET s, const sockaddr_in& address) {
  SocketRecord* r = Record(s);
  if (!r) return Fail(platform::WSAENOTSOCK);
  // A scripted failure skips the real connect: FD_CONNECT with the fault is queued at once and the
  // call reports a pending connect.
  if (const int fault = g_seam ? g_seam->ConnectError(address.sin_addr.s_addr) : 0) {
    PostTo(*r, s, FD_CONNECT, fault);
    return Fail(platform::WSAEWOULDBLOCK);
  }
  int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // EINPROGRESS is the normal outcome on a non-blocking socket.
  if (rc != 0 && errno != EINPROGRESS) return FailErrno();
  // Finished or not, the connect event comes through the event window.
  r->connecting = true;
  UpdateNotifiers(*r);
  if (rc == 0) {
    g_lastError = 0;
    return 0;
  }
  return Fail(platform::WSAEWOULDBLOCK);
}

int Send(SOCKET s, const char* data, int length) {
  SocketRecord* r = Record(s);
  if (!r) return Fail(platform::WSAENOTSOCK);
  // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE.
  ssize_t n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    // Only a would-block refusal arms FD_WRITE; other errors are just stored.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      r->writeWanted = true;
      UpdateNotifiers(*r);
    }
    return FailErrno();
  }
  g_lastError = 0;
  return static_cast<int>(n);
}

int Recv(SOCKET s, char* buffer, int length) {
  SocketRecord* r = Record(s);
  if (!r) return Fail(platform::WSAENOTSOCK);
  ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
  // Saved before the notifier calls below, which may change errno.
  int err = errno;
  // Reading re-enables FD_READ (and lets a pending close be seen).
  r->readPosted = false;
  UpdateNotifiers(*r);
  if (n < 0) return Fail(WsaErrorFromErrno(err));
  g_lastError = 0;
  return static_cast<int>(n);
}

int CloseSocket(SOCKET s) {
  auto it = g_sockets.find(s);
  if (it == g_sockets.end()) return Fail(platform::WSAENOTSOCK);
  g_sockets.erase(it);  // notifiers go before the descriptor can be reused
  // Purged in every window, since a socket may have been selected to any of them.
  for (EventWindow* w : g_windows) w->DropSocketMessages(s);
  if (::close(s) != 0) return FailErrno();
  g_lastError = 0;
  return 0;
}

int AsyncSelect(SOCKET s, EventWindow* window, unsigned message, long mask) {
  SocketRecord* r = Record(s);
  if (!r) return Fail(platform::WSAENOTSOCK);
  // A mask of 0 is accepted with any window and just turns both notifiers off.
  if (mask != 0 && !WindowAlive(window)) return Fail(platform::WSAEINVAL);  // events would go nowhere
  r->window = window;
  r->message = message;
  r->mask = mask;
  UpdateNotifiers(*r);
  g_lastError = 0;
  return 0;
}

AsyncHandle AsyncGetHostByName(EventWindow* window, unsigned message, const char* name,
                               char* buffer, int length) {
  if (g_started == 0) {
    g_lastError = platform::WSANOTINITIALISED;
    return 0;
  }
  if (!WindowAlive(window) || !name || !buffer || length < kHostEntryHeader) {
    g_lastError = platform::WSAEINVAL;
    return 0;
  }
  AsyncHandle handle = g_nextHandle++;
  g_lookups[handle] = {window, message, buffer, length};
  QByteArray key(name);
  std::vector<std::uint32_t> answer;
  int answerError = 0;
  if (g_seam && g_seam->AnswerLookup(key, &answer, &answerError)) {
    // The scripted answer goes through a zero timer in the window's context, so it completes on a
    // later loop turn and never inside this call.
    QTimer::singleShot(0, window, [handle, answer, answerError] { CompleteLookup(handle, answer, answerError); });
  } else {
    g_lookups[handle].qtId = QHostInfo::lookupHost(
        QString::fromUtf8(key), window, [handle](const QHostInfo& info) {
          std::vector<std::uint32_t> addresses;
          for (const QHostAddress& a : info.addresses()) {
            bool ok = false;
            quint32 v4 = a.toIPv4Address(&ok);
            if (ok && a.protocol() == QAbstractSocket::IPv4Protocol) addresses.push_back(htonl(v4));
          }
          CompleteLookup(handle, addresses, platform::WsaErrorFromLookup(info.error()));
        });
  }
  g_lastError = 0;
  return handle;
}

int CancelAsyncRequest(AsyncHandle handle) {
  auto it = g_lookups.find(handle);
  if (it == g_lookups.end()) {
    // A handle that was issued but is no longer pending gives WSAEALREADY; 0 or a handle never
    // issued gives WSAEINVAL.
    g_lastError = (handle != 0 && handle < g_nextHandle) ? platform::WSAEALREADY : platform::WSAEINVAL;
    return -1;
  }
  // Scripted answers have no Qt id; their timer still fires, but CompleteLookup then finds
  // nothing.
  if (it->second.qtId >= 0) QHostInfo::abortHostLookup(it->second.qtId);
  g_lookups.erase(it);
  g_lastError = 0;
  return 0;
}

// For example, with length 12 and count 2, index 1 reads offset 8 (8+4 ≤ 12) and succeeds, while
// index 2 fails on the count.
bool HostEntryAddress(const char* buffer, int length, int index, std::uint32_t* address) {
  if (!buffer || length < kHostEntryHeader || index < 0) return false;
  std::uint32_t count;
  std::memcpy(&count, buffer, 4);
  if (static_cast<std::uint32_t>(index) >= count) return false;
  int at = kHostEntryHeader + 4 * index;
  if (at + 4 > length) return false;
  std::memcpy(address, buffer + at, 4);
  return true;
}

int GetHostName(char* name, int length) {
  if (!name || length <= 0) return Fail(platform::WSAEFAULT);
  if (::gethostname(name, static_cast<size_t>(length)) != 0) return FailErrno();
  // The last byte is forced to zero because a truncated name from gethostname may lack its
  // terminator.
  name[length - 1] = '\0';
  g_lastError = 0;
  return 0;
}

void SetNetworkSeam(NetworkSeam* seam) { g_seam = seam; }

}  // namespace wsa
}  // namespace platform
