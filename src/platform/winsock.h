#pragma once
// The socket layer of the mail transport: start-up of the sockets service,
// the event window with its callback registry, a non-blocking stream socket
// with a zero-copy send queue, an asynchronous host lookup, and the two error
// reporters. Everything runs on the user-interface thread.
#include <QString>

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/eventwindow.h"

namespace platform {

// ------------------------------------------------------------ start-up

class CWinsockStartup {
 public:
  CWinsockStartup(std::uint16_t requested = wsa::MakeVersion(1, 1),
                  std::uint16_t required = wsa::MakeVersion(1, 1));
  ~CWinsockStartup();
  CWinsockStartup(const CWinsockStartup&) = delete;
  CWinsockStartup& operator=(const CWinsockStartup&) = delete;

  int Error() const { return error_; }  // 0 when usable
  bool Started() const { return started_; }
  const wsa::StartupData& Data() const { return data_; }

 private:
  wsa::StartupData data_;
  int error_ = 0;
  bool started_ = false;
};

// Creates the process-wide event window; false if it exists already or
// cannot be made.
bool CreateEventWindow();
EventWindow* EventWindowHandle();

// ------------------------------------------------------------ registry

enum CallbackKind : int { kRequestCallback = 0, kSocketCallback = 1 };

class CWinsockEventCallback {
 public:
  virtual long HandleEvent(EventWindow* window, unsigned message, WPARAM wParam, LPARAM lParam) = 0;
  virtual ~CWinsockEventCallback() = default;

 protected:
  // Both end the program through FatalWinsockError when the registry refuses.
  void RegisterCallback(std::uintptr_t handle, int kind);
  void DeregisterCallback(std::uintptr_t handle, int kind);
};

namespace registry {
bool Register(std::uintptr_t handle, int kind, CWinsockEventCallback* receiver);
bool Deregister(std::uintptr_t handle, int kind);
CWinsockEventCallback* Find(std::uintptr_t handle, int kind);
}  // namespace registry

// The event window's procedure: routes messages through the registry.
long WinsockWindowProc(EventWindow* window, unsigned message, WPARAM wParam, LPARAM lParam);

// ------------------------------------------------------------ stream socket

class CStreamListener {
 public:
  virtual ~CStreamListener() = default;
  virtual void StreamCallback(int cookie, int event, int error, const void* tag) = 0;
};

class CStreamSocket : public CWinsockEventCallback {
 public:
  // Events given to the stream listener.
  enum Event : int { kConnected = 0, kIncoming = 1, kReadable = 2, kWriteDone = 3, kClosed = 4 };
  enum State : int { kNoConnection = 0, kConnecting = 1, kOpen = 2 };

  CStreamSocket() = default;
  long HandleEvent(EventWindow* window, unsigned message, WPARAM wParam, LPARAM lParam) override;
  ~CStreamSocket() override;
  CStreamSocket(const CStreamSocket&) = delete;
  CStreamSocket& operator=(const CStreamSocket&) = delete;

  int Create();
  int Connect(const sockaddr_in& address);
  // data must stay unchanged until its tag (data itself) comes back with a
  // kWriteDone event, whenever WSAEWOULDBLOCK is returned.
  int Send(const char* data, int length);
  int Receive(char* buffer, int& size);
  int Close();

  void SetListener(CStreamListener* listener, int cookie) {
    listener_ = listener;
    cookie_ = cookie;
  }
  CStreamListener* Listener() const { return listener_; }
  int Cookie() const { return cookie_; }
  int LastError() const { return lastError_; }
  int State() const { return state_; }
  SOCKET Handle() const { return socket_; }
  bool SendQueueEmpty() const { return queue_.empty(); }

 private:
  struct Block {
    const char* tag;
    const char* data;
    int remaining;
  };
  void FlushSendQueue();

  SOCKET socket_ = INVALID_SOCKET;
  int lastError_ = 0;
  CStreamListener* listener_ = nullptr;
  int cookie_ = 0;
  int state_ = kNoConnection;
  std::deque<Block> queue_;  // oldest first; the data is the caller's
};

// ------------------------------------------------------------ host lookup

class CLookupListener {
 public:
  virtual void OnLookupDone(int cookie, int error) = 0;
  virtual ~CLookupListener() = default;
};

class CAsyncRequest : public CWinsockEventCallback {
 public:
  virtual int IssueRequest() = 0;
};

class CHostLookup : public CAsyncRequest {
 public:
  enum State : int { kIdle = 0, kPending = 1, kDone = 2 };
  static constexpr int kResultSize = 1024;

  CHostLookup();
  long HandleEvent(EventWindow* window, unsigned message, WPARAM wParam, LPARAM lParam) override;
  int IssueRequest() override;
  ~CHostLookup() override;
  CHostLookup(const CHostLookup&) = delete;
  CHostLookup& operator=(const CHostLookup&) = delete;

  // The name is not copied: it must live until the lookup completes.
  void SetHostName(const char* name) { hostName_ = name; }
  int Start(CLookupListener* listener, int cookie);
  int Cancel();
  sockaddr_in FirstAddress(bool& found);
  sockaddr_in NextAddress(bool& found);
  int State() const { return state_; }
  int LastError() const { return lastError_; }

 private:
  sockaddr_in AddressAt(int index, bool& found) const;

  char* result_;  // kResultSize bytes, owned
  CLookupListener* listener_ = nullptr;
  int cookie_ = 0;
  int state_ = kIdle;
  AsyncHandle request_ = 0;
  int lastError_ = 0;
  int addressIndex_ = 0;
  const char* hostName_ = nullptr;
};

// An IPv4 socket address with family 2 and everything else zero.
sockaddr_in EmptySocketAddress();

// ------------------------------------------------------------ errors

// "text\r\n[code] Unknown Error.", cut to the 163 characters of the
// original message buffer.
QString WinsockErrorText(const QString& text, int error);
// Message box under "Winsock Classes Fatal Error", then the program ends with
// exit status 1 through the fatal-exit handler.
void FatalWinsockError(const QString& text);
// Replaces what happens after a fatal error (tests record it instead of
// exiting); returns the previous handler. An empty handler restores exit(1).
std::function<void()> SetFatalExitHandler(std::function<void()> handler);

}  // namespace platform
