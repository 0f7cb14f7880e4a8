#pragma once
// What the SMTP client speaks through: an ordered stream of bytes in both
// directions whose events (readable, a queued send finished, closed) go to
// one listener. The plain socket (sockettransport.h), the TLS channel over
// another stream (tlschannel.h) and the scripted stream of the tests are the
// three kinds. The client never touches a socket itself.
#include <QByteArray>

#include <cstdint>

#include "mail/connmgr.h"
#include "mail/sockets.h"

namespace mail {

class CByteStream {
 public:
  virtual ~CByteStream() = default;
  // Sends all of `data`. 0: it has left; WSAEWOULDBLOCK: it waits in a
  // queue, `data` must stay as it is until it comes back as the tag of a
  // kWriteDone event; anything else: the error that ends the connection.
  virtual int Send(const char* data, int length) = 0;
  // Up to `size` bytes of what has come; `size` says how many. 0 with size 0:
  // the peer has closed; WSAEWOULDBLOCK: nothing now; else an error.
  virtual int Receive(char* buffer, int& size) = 0;
  // Takes in what has arrived but has not been announced yet, so that
  // Receive sees it; nothing to do where Receive sees everything anyway.
  virtual void PullWaiting() {}
  // Where the events go: CStreamSocket::kReadable, kWriteDone (tag: the data
  // given to Send), kClosed (error: why, 0 for an orderly close).
  virtual void SetListener(CStreamListener* listener, int cookie) = 0;
  virtual void Close() = 0;
};

// A byte stream that first has to be opened to a server.
class CTransport : public CByteStream {
 public:
  // Starts opening the stream to host:port; false while an attempt is still
  // running. The end comes as `listener->OnConnected(0, CConnMgr::kConnected
  // or kFailed)`, possibly before Open returns; from then on the stream's
  // events go to `events`.
  virtual bool Open(const QByteArray& host, std::uint16_t port, CConnectionListener* listener,
                    CStreamListener* events) = 0;
  // Gives up an attempt that is still running, without a report.
  virtual void AbortOpen() = 0;
  // Why the last attempt failed (a Winsock error number), and whether it was
  // the name lookup that failed.
  virtual int OpenError() const = 0;
  virtual bool LookupFailed() const = 0;
};

}  // namespace mail
