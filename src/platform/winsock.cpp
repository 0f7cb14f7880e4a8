/*
 * Runs the socket layer on one hidden event window. CWinsockStartup brings the sockets service up
 * and down, and CreateEventWindow makes the window whose procedure, WinsockWindowProc, hands each
 * socket or request message to the object registered for that handle and kind. CStreamSocket and
 * CHostLookup add themselves to that registry when they start an operation and remove themselves
 * when they close, cancel or finish, so a message for a handle nobody holds is dropped. The event
 * window must exist before Connect or Start, since both pass EventWindowHandle() to the
 * asynchronous calls. A refused registration or deregistration ends the program through
 * FatalWinsockError and the replaceable fatal-exit handler.
 */
#include "platform/winsock.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/messagebox.h"
#include "platform/wsaerrors.h"

namespace platform {
namespace {

const QString kWinsockErrorCaption = QStringLiteral("Winsock Error");

// Empty until SetFatalExitHandler stores something; while empty, FatalWinsockError calls
// std::exit(1).
std::function<void()> g_fatalExit;
// A QPointer reads as null once the window is destroyed, so CreateEventWindow can then make
// another.
QPointer<EventWindow> g_eventWindow;

// One registration. The kind keeps a socket apart from a request that happens to have the same
// numeric handle.
struct RegistryEntry {
  std::uintptr_t handle;
  int kind;
  CWinsockEventCallback* receiver;
};
// Newest first; a handful of entries at most, so a linear search is right.
std::vector<RegistryEntry>& Registry() {
  static std::vector<RegistryEntry> entries;
  return entries;
}

}  // namespace

// ------------------------------------------------------------ start-up

CWinsockStartup::CWinsockStartup(std::uint16_t requested, std::uint16_t required) {
  error_ = wsa::Startup(requested, &data_);
  if (error_ != 0) return;
  // Set before the version check, so the destructor still calls Cleanup when the version is
  // refused.
  started_ = true;
  // The major number is in the low byte and the minor in the high byte. A granted 0x0001 is 1.0;
  // against a required 1.1 (0x0101) the majors tie and 0 < 1, so Error() becomes
  // WSAVERNOTSUPPORTED.
  int grantedMajor = data_.version & 0xFF, grantedMinor = data_.version >> 8;
  int requiredMajor = required & 0xFF, requiredMinor = required >> 8;
  if (grantedMajor < requiredMajor || (grantedMajor == requiredMajor && grantedMinor < requiredMinor))
    error_ = platform::WSAVERNOTSUPPORTED;
}

CWinsockStartup::~CWinsockStartup() {
  // Cleanup is called only after a successful start. A failure here can only be reported, in a
  // message box.
  if (started_ && wsa::Cleanup() != 0)
    platform::MessageBox(
        QStringLiteral("Winsock reported error [%1] when shutting down.").arg(wsa::GetLastError()),
        kWinsockErrorCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

bool CreateEventWindow() {
  // A second call leaves the existing window and its registrations alone.
  if (g_eventWindow) return false;
  // Parented to the application so that it goes with it; never shown.
  g_eventWindow = new EventWindow(&WinsockWindowProc, QCoreApplication::instance());
  g_eventWindow->setObjectName(QStringLiteral("WSAEventWindow"));
  return true;
}

// Null before CreateEventWindow runs and after the window is destroyed; callers pass it straight
// to the asynchronous calls.
EventWindow* EventWindowHandle() { return g_eventWindow.data(); }

// ------------------------------------------------------------ registry

namespace registry {

bool Register(std::uintptr_t handle, int kind, CWinsockEventCallback* receiver) {
  // Each handle and kind pair holds one receiver. The same handle under the other kind is a
  // separate entry.
  if (Find(handle, kind)) return false;
  auto& r = Registry();
  // Inserted at the front, so searches reach the newest entry first.
  r.insert(r.begin(), {handle, kind, receiver});
  return true;
}

// Removes only the first match and returns false when nothing matched, which DeregisterCallback
// treats as fatal.
bool Deregister(std::uintptr_t handle, int kind) {
  auto& r = Registry();
  for (auto it = r.begin(); it != r.end(); ++it)
    if (it->handle == handle && it->kind == kind) {
      r.erase(it);
      return true;
    }
  return false;
}

CWinsockEventCallback* Find(std::uintptr_t handle, int kind) {
  for (const auto& e : Registry())
    if (e.handle == handle && e.kind == kind) return e.receiver;
  return nullptr;
}

}  // namespace registry

void CWinsockEventCallback::RegisterCallback(std::uintptr_t handle, int kind) {
  if (!registry::Register(handle, kind, this))
    FatalWinsockError(QStringLiteral("Can't register CWinsockEventCallback object."));
}

void CWinsockEventCallback::DeregisterCallback(std::uintptr_t handle, int kind) {
  if (!registry::Deregister(handle, kind))
    FatalWinsockError(QStringLiteral("Can't deregister CWinsockEventCallback object."));
}

long WinsockWindowProc(EventWindow* window, unsigned message, WPARAM wParam, LPARAM lParam) {
  int kind;
  // The message number picks the kind: any message in the asynchronous range is a request reply,
  // and kMsgSocket is a socket event. wParam carries the handle.
  if (message >= kMsgAsyncFirst && message <= kMsgAsyncLast)
    kind = kRequestCallback;
  else if (message == kMsgSocket)
    kind = kSocketCallback;
  else
    return 0;  // nothing else is ever posted to this window
  // A message for a handle that is no longer registered, for example a lookup reply after Cancel,
  // finds nothing and is dropped.
  if (CWinsockEventCallback* receiver = registry::Find(wParam, kind))
    receiver->HandleEvent(window, message, wParam, lParam);
  return 0;
}

// ------------------------------------------------------------ stream socket

CStreamSocket::~CStreamSocket() { Close(); }

// On failure this returns the error and leaves socket_ invalid, so the next Connect calls Create
// again.
int CStreamSocket::Create() {
  socket_ = wsa::Socket();
  if (socket_ == INVALID_SOCKET) return lastError_ = wsa::GetLastError();
  if (wsa::SetNonBlocking(socket_, true) != 0) {
    lastError_ = wsa::GetLastError();
    wsa::CloseSocket(socket_);
    socket_ = INVALID_SOCKET;
    return lastError_;
  }
  // If the registry already holds this handle, RegisterCallback ends the program instead of
  // returning an error.
  RegisterCallback(static_cast<std::uintptr_t>(socket_), kSocketCallback);
  return lastError_ = 0;
}

int CStreamSocket::Connect(const sockaddr_in& address) {
  if (socket_ == INVALID_SOCKET && Create() != 0) return lastError_;
  // Only FD_CONNECT is selected until the connect completes; HandleEvent widens the selection to
  // read, write and close when it succeeds.
  if (wsa::AsyncSelect(socket_, EventWindowHandle(), kMsgSocket, FD_CONNECT) != 0)
    return lastError_ = wsa::GetLastError();
  if (wsa::Connect(socket_, address) == 0) {
    state_ = kOpen;
    return lastError_ = 0;
  }
  lastError_ = wsa::GetLastError();
  // A connect still under way comes back as WSAEWOULDBLOCK. The state becomes kConnecting and the
  // outcome arrives later as a kConnected event. Any other error leaves the state unchanged.
  if (lastError_ == platform::WSAEWOULDBLOCK) state_ = kConnecting;
  return lastError_;
}

int CStreamSocket::Send(const char* data, int length) {
  // While blocks are waiting, new data goes behind them without a send attempt, so bytes leave in
  // the order Send was called.
  if (!queue_.empty()) {
    queue_.push_back({data, data, length});
    return lastError_ = platform::WSAEWOULDBLOCK;
  }
  const char* next = data;
  int remaining = length;
  while (remaining > 0) {
    int n = wsa::Send(socket_, next, remaining);
    if (n < 0) {
      lastError_ = wsa::GetLastError();
      // A send may take only part of the data. If 100 bytes are given, 60 go out and the next call
      // would block, the queue gets {data, data+60, 40}, keeping data as the tag for the later
      // kWriteDone. Any other error drops the unsent rest.
      if (lastError_ == platform::WSAEWOULDBLOCK) queue_.push_back({data, next, remaining});
      return lastError_;
    }
    next += n;
    remaining -= n;
  }
  // Data sent completely here produces no kWriteDone event.
  return lastError_ = 0;
}

int CStreamSocket::Receive(char* buffer, int& size) {
  // size is the buffer's capacity on entry and the count read on return; on error it is set to 0.
  int n = wsa::Recv(socket_, buffer, size);
  if (n < 0) {
    size = 0;
    return lastError_ = wsa::GetLastError();
  }
  size = n;
  return lastError_ = 0;
}

int CStreamSocket::Close() {
  // Calling Close twice is harmless: an invalid socket returns 0 at once.
  if (socket_ == INVALID_SOCKET) return 0;
  DeregisterCallback(static_cast<std::uintptr_t>(socket_), kSocketCallback);
  // Queued blocks are dropped without a kWriteDone event, so their callers are never told about
  // them.
  queue_.clear();
  int rc = wsa::CloseSocket(socket_);
  socket_ = INVALID_SOCKET;
  state_ = kNoConnection;
  return lastError_ = rc == 0 ? 0 : wsa::GetLastError();
}

long CStreamSocket::HandleEvent(EventWindow*, unsigned, WPARAM, LPARAM lParam) {
  // Without a listener every event is ignored, FD_WRITE included, so queued data stays queued
  // until a later FD_WRITE arrives with a listener set.
  if (!listener_) return 0;
  int event = static_cast<int>(EventOf(lParam));
  int error = static_cast<int>(ErrorOf(lParam));
  switch (event) {
    case FD_READ:
      listener_->StreamCallback(cookie_, kReadable, error, nullptr);
      break;
    case FD_WRITE:
      FlushSendQueue();
      break;
    case FD_ACCEPT:
      listener_->StreamCallback(cookie_, kIncoming, error, nullptr);
      break;
    case FD_CONNECT:
      // A failed connect keeps the narrow FD_CONNECT selection and the state it had; the listener
      // sees the error in its kConnected event.
      if (error == 0) {
        wsa::AsyncSelect(socket_, EventWindowHandle(), kMsgSocket, FD_READ | FD_WRITE | FD_CLOSE);
        state_ = kOpen;
      }
      listener_->StreamCallback(cookie_, kConnected, error, nullptr);
      break;
    case FD_CLOSE:
      listener_->StreamCallback(cookie_, kClosed, error, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

// The listener may queue more data, or close the socket, from inside its
// callback: nothing here holds on to a block across a call.
void CStreamSocket::FlushSendQueue() {
  while (!queue_.empty()) {
    Block& head = queue_.front();
    int error = 0;
    while (head.remaining > 0) {
      int n = wsa::Send(socket_, head.data, head.remaining);
      if (n < 0) {
        error = wsa::GetLastError();
        break;
      }
      head.data += n;
      head.remaining -= n;
    }
    if (error == platform::WSAEWOULDBLOCK) return;  // the next FD_WRITE goes on
    // Completion or any error other than would-block removes the head block and reports kWriteDone
    // with that error and the caller's original pointer, then the next block is tried.
    const char* tag = head.tag;
    queue_.pop_front();
    lastError_ = error;
    if (listener_) listener_->StreamCallback(cookie_, kWriteDone, error, tag);
  }
}

// ------------------------------------------------------------ host lookup

sockaddr_in EmptySocketAddress() {
  sockaddr_in a;
  // Zeroing also clears the port and padding, so only the family is set.
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  return a;
}

CHostLookup::CHostLookup() : result_(new char[kResultSize]) { std::memset(result_, 0, kResultSize); }

CHostLookup::~CHostLookup() {
  // A pending request is cancelled first, so its registry entry does not outlive the object.
  if (state_ == kPending) Cancel();
  delete[] result_;
}

int CHostLookup::IssueRequest() {
  request_ = wsa::AsyncGetHostByName(EventWindowHandle(), kMsgHostLookup, hostName_, result_, kResultSize);
  return request_ ? 0 : wsa::GetLastError();
}

int CHostLookup::Start(CLookupListener* listener, int cookie) {
  // Returns 1, not a socket error number, when a lookup is already pending.
  if (state_ == kPending) return 1;
  state_ = kPending;
  // If the request cannot be issued, the state goes back to kIdle. The listener is stored only
  // once the request exists.
  if (int err = IssueRequest(); err != 0) {
    state_ = kIdle;
    return lastError_ = err;
  }
  listener_ = listener;
  cookie_ = cookie;
  RegisterCallback(request_, kRequestCallback);
  return lastError_ = 0;
}

int CHostLookup::Cancel() {
  // Returns 2 when nothing is pending.
  if (state_ != kPending) return 2;
  state_ = kIdle;
  DeregisterCallback(request_, kRequestCallback);
  listener_ = nullptr;
  cookie_ = 0;
  int err = wsa::CancelAsyncRequest(request_) == 0 ? 0 : wsa::GetLastError();
  // These two mean the request can no longer be cancelled. Its registration is already gone, so
  // any reply is dropped, and the cancel counts as success.
  if (err == platform::WSAEINVAL || err == platform::WSAEALREADY) err = 0;
  return lastError_ = err;
}

long CHostLookup::HandleEvent(EventWindow*, unsigned, WPARAM, LPARAM lParam) {
  int error = static_cast<int>(ErrorOf(lParam));
  CLookupListener* listener = listener_;
  int cookie = cookie_;
  // Cleared before the listener runs: it may start the next lookup.
  listener_ = nullptr;
  DeregisterCallback(request_, kRequestCallback);
  lastError_ = error;
  addressIndex_ = 0;
  // Only an error-free reply reaches kDone, the one state AddressAt reads from. The address cursor
  // restarts at 0.
  state_ = error != 0 ? kIdle : kDone;
  if (listener) listener->OnLookupDone(cookie, error);
  return 0;
}

sockaddr_in CHostLookup::AddressAt(int index, bool& found) const {
  sockaddr_in a = EmptySocketAddress();
  std::uint32_t address;
  // found is false before a successful lookup and past the last address; the returned address then
  // has only its family set.
  found = state_ == kDone && wsa::HostEntryAddress(result_, kResultSize, index, &address);
  if (found) a.sin_addr.s_addr = address;
  return a;
}

sockaddr_in CHostLookup::FirstAddress(bool& found) {
  sockaddr_in a = AddressAt(0, found);
  // Moves the cursor to 1, so NextAddress continues with the second address.
  if (state_ == kDone) addressIndex_ = 1;
  return a;
}

sockaddr_in CHostLookup::NextAddress(bool& found) {
  sockaddr_in a = AddressAt(addressIndex_, found);
  // The cursor moves only on success, so calls past the end keep reporting not found.
  if (found) ++addressIndex_;
  return a;
}

// ------------------------------------------------------------ errors

QString WinsockErrorText(const QString& text, int error) {
  // An error of 0 is shown as 10000.
  if (error == 0) error = 10000;
  // No string-table entries exist for socket errors: always the number.
  QString tail = QStringLiteral("\r\n[%1] Unknown Error.").arg(error);
  constexpr int kMaxMessage = 163;
  // The tail for error 10061 is 24 characters (CR, LF, "[10061]" and " Unknown Error."), so the
  // text keeps 139 of the 163. The tail itself is never cut.
  return text.left(std::max(0, kMaxMessage - static_cast<int>(tail.size()))) + tail;
}

void FatalWinsockError(const QString& text) {
  platform::MessageBox(text, QStringLiteral("Winsock Classes Fatal Error"),
                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
  // A handler that returns lets FatalWinsockError return to its caller, which then carries on.
  if (g_fatalExit)
    g_fatalExit();
  else
    std::exit(1);
}

std::function<void()> SetFatalExitHandler(std::function<void()> handler) {
  // The old handler is moved out before the new one is stored, and the old one is returned.
  std::function<void()> previous = std::move(g_fatalExit);
  g_fatalExit = std::move(handler);
  return previous;
}

}  // namespace platform
