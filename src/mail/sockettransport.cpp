#include "mail/sockettransport.h"

namespace mail {

CSocketTransport::~CSocketTransport() {
  connMgr_.Abort(false);
  socket_.Close();
}

bool CSocketTransport::Open(const QByteArray& host, std::uint16_t port, CConnectionListener* listener,
                            CStreamListener* events) {
  if (!connMgr_.IsIdle()) return false;
  listener_ = listener;
  return connMgr_.Connect(host, port, &socket_, events, 0);
}

void CSocketTransport::OnConnected(int cookie, int result) {
  // Every command waits for the reply to the one before, so holding a small
  // write back only delays: the end of data after the last block of the
  // message would wait for the server's delayed acknowledgement. A failure
  // here costs only that time.
  if (result == CConnMgr::kConnected) wsa::SetNoDelay(socket_.Handle(), true);
  if (listener_) listener_->OnConnected(cookie, result);
}

}  // namespace mail
