/*
 * Runs one non-blocking connection attempt as a state machine whose current step is held in
 * state_, a pointer to one of the private member functions. Connect stores the target and enters
 * Resolve. The lookup and socket callbacks feed events into Run, which steps through the states. A
 * dotted host skips the lookup; a name is looked up and its addresses are tried in turn. Every
 * path ends in Notify, which gives the socket to the hand-over listener, returns to Idle and
 * reports result_.
 */
#include "mail/connmgr.h"

#include <arpa/inet.h>

#include "platform/wsaerrors.h"

namespace mail {

CConnMgr::CConnMgr(CConnectionListener* listener, int cookie) : listener_(listener), cookie_(cookie) {}

CConnMgr::~CConnMgr() = default;  // the lookup cancels itself

bool CConnMgr::Connect(const QByteArray& host, std::uint16_t port, CStreamSocket* socket,
                       CStreamListener* handOver, int handOverCookie) {
  if (!IsIdle()) return false;
  result_ = kWorking;
  host_ = host;
  port_ = port;
  socket_ = socket;
  handOver_ = handOver;
  handOverCookie_ = handOverCookie;
  notify_ = true;
  lookupFailed_ = false;
  // The manager hears the socket's events itself until Notify passes the socket on to the
  // hand-over listener.
  socket_->SetListener(this, 0);
  socket_->Close();
  state_ = &CConnMgr::Resolve;
  Run(kStep);
  return true;
}

void CConnMgr::Abort(bool notify) {
  notify_ = notify;
  Run(kAbort);
}

void CConnMgr::OnLookupDone(int, int error) {
  lastError_ = error;
  Run(kLookupDone);
}

void CConnMgr::StreamCallback(int, int event, int error, const void*) {
  lastError_ = error;
  // Events other than kConnected only matter while a connect is pending; in every other state they
  // are ignored.
  if (event == CStreamSocket::kConnected) {
    Run(kConnectDone);
    return;
  }
  // Anything else before the hand-over comes from the network, not from a
  // mistake of ours: fail this attempt rather than the program.
  if (state_ == &CConnMgr::AwaitConnect) {
    socket_->Close();
    // A drop that comes without an error code still leaves a nonzero LastError beside the failed
    // result.
    if (lastError_ == 0) lastError_ = platform::WSAECONNABORTED;
    result_ = kFailed;
    state_ = &CConnMgr::Notify;
    Run(kStep);
  }
}

void CConnMgr::Run(int event) {
  // A state returns true once Go has set the next state, and the loop runs that state with kStep.
  // Resolve, Connect and Notify can therefore follow each other in one call, while a waiting state
  // returns false on kStep and ends the loop until its callback comes.
  bool changed = (this->*state_)(event);
  while (changed) changed = (this->*state_)(kStep);
}

bool CConnMgr::Resolve(int) {
  in_addr_t value = ::inet_addr(host_.constData());
  if (value != INADDR_NONE) {
    numeric_ = true;
    address_ = EmptySocketAddress();
    address_.sin_addr.s_addr = value;
    // The cast picks the private state overload of the overloaded name Connect.
    return Go(static_cast<StateFn>(&CConnMgr::Connect));
  }
  numeric_ = false;
  lookup_.SetHostName(host_.constData());
  // A nonzero result means the lookup never started, so the failure is reported at once.
  lastError_ = lookup_.Start(this, 0);
  if (lastError_ != 0) {
    result_ = kFailed;
    return Go(&CConnMgr::Notify);
  }
  return Go(&CConnMgr::AwaitLookup);
}

bool CConnMgr::AwaitLookup(int event) {
  if (event == kAbort) {
    lookup_.Cancel();
    result_ = kAborted;
    return Go(&CConnMgr::Notify);
  }
  // While waiting, kStep and other events change nothing, and returning false ends Run.
  if (event != kLookupDone) return false;
  if (lastError_ != 0) {
    lookupFailed_ = true;
    result_ = kFailed;
    return Go(&CConnMgr::Notify);
  }
  bool found = false;
  address_ = lookup_.FirstAddress(found);
  if (!found) {
    // A name without any usable address is a failed lookup, not a reason to
    // end the program.
    lastError_ = platform::WSANO_DATA;
    result_ = kFailed;
    return Go(&CConnMgr::Notify);
  }
  return Go(static_cast<StateFn>(&CConnMgr::Connect));
}

bool CConnMgr::Connect(int) {
  // The port is set on every try, so an address taken from NextAddress gets it too.
  address_.sin_port = htons(port_);
  lastError_ = socket_->Connect(address_);
  // WSAEWOULDBLOCK means the non-blocking connect is under way; its end arrives later as
  // kConnected through StreamCallback.
  if (lastError_ != 0 && lastError_ != platform::WSAEWOULDBLOCK) {
    socket_->Close();
    result_ = kFailed;
    return Go(&CConnMgr::Notify);
  }
  return Go(&CConnMgr::AwaitConnect);
}

bool CConnMgr::AwaitConnect(int event) {
  if (event == kAbort) {
    socket_->Close();
    result_ = kAborted;
    return Go(&CConnMgr::Notify);
  }
  if (event != kConnectDone) return false;
  if (lastError_ == 0) {
    result_ = kConnected;
    return Go(&CConnMgr::Notify);
  }
  // Only these two errors move on to the next address; any other error, such as a refusal, fails
  // the attempt. A dotted host has no lookup, so numeric_ keeps it from taking another address.
  if (lastError_ == platform::WSAENETUNREACH || lastError_ == platform::WSAETIMEDOUT) {
    bool found = false;
    sockaddr_in next = lookup_.NextAddress(found);
    if (!numeric_ && found) {
      address_ = next;
      socket_->Close();
      return Go(static_cast<StateFn>(&CConnMgr::Connect));
    }
  }
  result_ = kFailed;
  socket_->Close();
  return Go(&CConnMgr::Notify);
}

bool CConnMgr::Notify(int) {
  host_.clear();
  socket_->SetListener(handOver_, handOverCookie_);
  // Idle before the report: the listener may start the next attempt.
  state_ = &CConnMgr::Idle;
  if (notify_ && listener_) listener_->OnConnected(cookie_, result_);
  return true;
}

// Idle ignores every event, so callbacks arriving after the report do nothing.
bool CConnMgr::Idle(int) { return false; }

}  // namespace mail
