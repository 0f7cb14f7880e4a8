#pragma once
// The byte stream of real deliveries: a non-blocking stream socket, opened
// by the connection manager (name lookup, the host's addresses in turn).
#include "mail/bytestream.h"
#include "mail/connmgr.h"

namespace mail {

class CSocketTransport : public CTransport, private CConnectionListener {
 public:
  CSocketTransport() : connMgr_(this, 0) {}
  ~CSocketTransport() override;

  bool Open(const QByteArray& host, std::uint16_t port, CConnectionListener* listener,
            CStreamListener* events) override;
  void AbortOpen() override { connMgr_.Abort(false); }
  int OpenError() const override { return connMgr_.LastError(); }
  bool LookupFailed() const override { return connMgr_.LookupFailed(); }

  int Send(const char* data, int length) override { return socket_.Send(data, length); }
  int Receive(char* buffer, int& size) override { return socket_.Receive(buffer, size); }
  void SetListener(CStreamListener* listener, int cookie) override { socket_.SetListener(listener, cookie); }
  void Close() override { socket_.Close(); }

 private:
  void OnConnected(int cookie, int result) override;

  CConnMgr connMgr_;
  CStreamSocket socket_;
  CConnectionListener* listener_ = nullptr;
};

}  // namespace mail
