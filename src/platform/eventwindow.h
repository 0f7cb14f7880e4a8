#pragma once
// The socket event window: the place where socket readiness and host-lookup
// completions arrive as (message, handle, event|error) triples, one at a time
// and in the order they happened, on the user-interface thread. Beside it the
// small set of socket calls the mail code makes, with the behaviour of the
// classic asynchronous socket interface emulated on POSIX sockets and Qt:
//
//  - FD_CONNECT is posted once when a non-blocking connect finishes, with its
//    error;
//  - FD_READ is posted when data waits and posted again after each Recv that
//    leaves data behind;
//  - FD_WRITE is posted when the socket can take data again after a Send was
//    refused with WSAEWOULDBLOCK;
//  - FD_CLOSE is posted once the peer has closed and everything it sent
//    before has been read.
//
// Every call stores its error for wsa::GetLastError().
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using SOCKET = int;
using AsyncHandle = std::uintptr_t;  // 0 means none
inline constexpr SOCKET INVALID_SOCKET = -1;

// Message numbers of the event window.
inline constexpr unsigned kMsgUser = 1024;
inline constexpr unsigned kMsgAsyncFirst = 1024;  // request completions
inline constexpr unsigned kMsgHostLookup = 1025;
inline constexpr unsigned kMsgAsyncLast = 1029;
inline constexpr unsigned kMsgSocket = 1030;

// Socket events (low 16 bits of lParam).
enum SocketEventBits : long {
  FD_READ = 1,
  FD_WRITE = 2,
  FD_OOB = 4,
  FD_ACCEPT = 8,
  FD_CONNECT = 16,
  FD_CLOSE = 32,
};

inline LPARAM MakeEventParam(unsigned event, unsigned error) {
  return static_cast<LPARAM>(((error & 0xFFFFu) << 16) | (event & 0xFFFFu));
}
inline unsigned EventOf(LPARAM l) { return static_cast<unsigned>(l) & 0xFFFFu; }
inline unsigned ErrorOf(LPARAM l) { return (static_cast<unsigned>(l) >> 16) & 0xFFFFu; }

class EventWindow;
using WindowProc = long (*)(EventWindow* window, unsigned message, WPARAM wParam, LPARAM lParam);

// A hidden receiver of messages. Posted messages are delivered through the
// window procedure one per turn of the Qt event loop, oldest first.
class EventWindow : public QObject {
  Q_OBJECT
 public:
  EventWindow(WindowProc proc, QObject* parent = nullptr);
  ~EventWindow() override;

  void Post(unsigned message, WPARAM wParam, LPARAM lParam);
  // Forgets queued messages of a socket that is being closed, so that a new
  // socket that gets the same descriptor never sees them.
  void DropSocketMessages(SOCKET s);

 private:
  struct Message {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
  };
  void DeliverOne();
  void SchedulePump();

  WindowProc proc_;
  std::deque<Message> queue_;
  bool pumpScheduled_ = false;
};

namespace wsa {

// Version words: low byte major, high byte minor (1.1 = 0x0101).
inline constexpr std::uint16_t MakeVersion(int major, int minor) {
  return static_cast<std::uint16_t>((major & 0xFF) | ((minor & 0xFF) << 8));
}

struct StartupData {
  std::uint16_t version = 0;      // the version granted
  std::uint16_t highVersion = 0;  // the highest version available
  QString description;
  QString systemStatus;
};

int Startup(std::uint16_t requested, StartupData* data);
int Cleanup();
int GetLastError();

SOCKET Socket();                 // IPv4 stream socket
int SetNonBlocking(SOCKET s, bool on);  // returns 0, or -1 with the error stored
// Small writes go out at once instead of waiting for the peer's
// acknowledgement of earlier ones (no Nagle); 0, or -1 with the error stored.
int SetNoDelay(SOCKET s, bool on);
int Connect(SOCKET s, const sockaddr_in& address);
int Send(SOCKET s, const char* data, int length);   // count sent, or -1
int Recv(SOCKET s, char* buffer, int length);       // count, 0 at end, or -1
int CloseSocket(SOCKET s);
// Selects which events of s are posted to window with message; replaces any
// earlier selection. mask 0 stops all events.
int AsyncSelect(SOCKET s, EventWindow* window, unsigned message, long mask);

// Starts looking up name. On completion (message, handle, MakeEventParam(
// needed length, error)) is posted to window and buffer holds a host entry
// readable with HostEntryAddress(). Returns 0 (error stored) if it cannot
// start. name must stay valid only during the call.
AsyncHandle AsyncGetHostByName(EventWindow* window, unsigned message, const char* name,
                               char* buffer, int length);
int CancelAsyncRequest(AsyncHandle handle);
// IPv4 address number index (network order) of a host entry, false past the end.
bool HostEntryAddress(const char* buffer, int length, int index, std::uint32_t* address);
// Layout of the host entry in the caller's buffer: a count, then addresses.
inline constexpr int kHostEntryHeader = 4;

int GetHostName(char* name, int length);

// The seam for tests: an installed NetworkSeam sees every start-up, host
// lookup and connect first and may answer it in place of the system.
class NetworkSeam {
 public:
  virtual ~NetworkSeam() = default;
  // Non-zero: Startup fails with this error.
  virtual int StartupError() { return 0; }
  // true: the lookup of name completes (asynchronously, like a resolver) with
  // these addresses (network order) or this error instead of asking the
  // system resolver.
  virtual bool AnswerLookup(const QByteArray& name, std::vector<std::uint32_t>* addresses, int* error) {
    (void)name, (void)addresses, (void)error;
    return false;
  }
  // Non-zero: the connect to address (network order) finishes with this error.
  virtual int ConnectError(std::uint32_t address) {
    (void)address;
    return 0;
  }
};
// Installs seam (nullptr: the system alone). The caller keeps ownership.
void SetNetworkSeam(NetworkSeam* seam);

}  // namespace wsa
}  // namespace platform
