#pragma once
// Turns "host:port" into a connected stream socket without blocking: looks a
// host name up (a dotted address is used as it is), connects, walks on to the
// host's next address after a time-out or an unreachable network, then hands
// the socket to its user and reports once.
#include <QByteArray>

#include <cstdint>

#include "mail/sockets.h"

namespace mail {

class CConnectionListener {
 public:
  virtual void OnConnected(int cookie, int result) = 0;
  virtual ~CConnectionListener() = default;
};

class CConnMgr : public CLookupListener, public CStreamListener {
 public:
  enum Result : int { kWorking = 0, kAborted = 1, kConnected = 2, kFailed = 3 };

  explicit CConnMgr(CConnectionListener* listener, int cookie = 0);
  ~CConnMgr() override;
  CConnMgr(const CConnMgr&) = delete;
  CConnMgr& operator=(const CConnMgr&) = delete;

  // Starts an attempt; false (and nothing changes) while one is running. The
  // result may be reported before this returns.
  bool Connect(const QByteArray& host, std::uint16_t port, CStreamSocket* socket,
               CStreamListener* handOver, int handOverCookie);
  // Ends a running attempt; with notify the listener hears result 1.
  void Abort(bool notify);

  int Result() const { return result_; }
  int LastError() const { return lastError_; }
  // The last attempt failed because the name lookup reported an error.
  bool LookupFailed() const { return lookupFailed_; }
  bool IsIdle() const { return state_ == static_cast<StateFn>(&CConnMgr::Idle); }

  void OnLookupDone(int cookie, int error) override;
  void StreamCallback(int cookie, int event, int error, const void* tag) override;

 private:
  enum Event : int { kStep = 0, kLookupDone = 1, kConnectDone = 2, kAbort = 3 };
  using StateFn = bool (CConnMgr::*)(int event);

  void Run(int event);
  bool Resolve(int event);
  bool AwaitLookup(int event);
  bool Connect(int event);
  bool AwaitConnect(int event);
  bool Notify(int event);
  bool Idle(int event);
  bool Go(StateFn next) {
    state_ = next;
    return true;
  }

  CConnectionListener* listener_;
  int cookie_;
  int result_ = kWorking;
  QByteArray host_;
  std::uint16_t port_ = 0;
  CStreamSocket* socket_ = nullptr;
  CStreamListener* handOver_ = nullptr;
  int handOverCookie_ = 0;
  StateFn state_ = &CConnMgr::Idle;
  bool numeric_ = false;
  CHostLookup lookup_;
  sockaddr_in address_ = EmptySocketAddress();
  int lastError_ = 0;
  bool lookupFailed_ = false;
  bool notify_ = true;
};

}  // namespace mail
