#pragma once
// TLS for the SMTP client, over the byte stream it already has (a socket,
// or the scripted stream of the tests), and itself a byte stream.
//
// Why OpenSSL with memory BIOs and not QSslSocket: QSslSocket brings its own
// TCP socket and its own event delivery, so the connection manager, the
// send queue and the event window would have to be bypassed or rebuilt for
// secure connections. With memory BIOs OpenSSL never touches the socket: the
// channel feeds it the bytes that CStreamSocket reads and hands the bytes it
// produces to CStreamSocket::Send. The state machine, the socket layer and
// the event delivery stay as they are; the channel is one more listener
// between the stream and the SMTP client.
//
// Trust: the system's certificate store (OpenSSL's default paths; the
// environment variable SSL_CERT_FILE names another CA file, SSL_CERT_DIR
// another folder), the server's name (or address) checked against the
// certificate, TLS 1.2 at least. There is no way to accept a certificate that
// fails these checks.
#include <QByteArray>
#include <QString>

#include <deque>

#include "mail/bytestream.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace mail {

class CTlsChannel : public CByteStream, public CStreamListener {
 public:
  // Events given to the listener besides the socket's kReadable (plain text
  // can be read), kWriteDone (tag: the buffer given to Send) and kClosed.
  enum Event : int { kSecured = 5, kFailed = 6 };

  CTlsChannel() = default;
  ~CTlsChannel() override;
  CTlsChannel(const CTlsChannel&) = delete;
  CTlsChannel& operator=(const CTlsChannel&) = delete;

  // Takes the events of `lower` and starts the handshake with `host` (a name
  // or a dotted address, checked against the certificate). The end of the
  // handshake comes as kSecured or kFailed. False when it could not even
  // start; Failure() says why.
  bool Start(CByteStream* lower, const QByteArray& host, CStreamListener* listener, int cookie);
  // Forgets the session. The stream below is closed by its owner, before this.
  void Reset();

  bool Active() const { return ssl_ != nullptr; }
  bool Secured() const { return secured_; }
  // Why the handshake or the connection failed, for the user.
  const QString& Failure() const { return failure_; }
  // "TLSv1.3, TLS_AES_256_GCM_SHA384" once secured.
  QString Description() const;

  // Encrypts all of `data`. 0: it has left; WSAEWOULDBLOCK: it waits in the
  // socket's queue and `data` comes back as the tag of a kWriteDone (unlike
  // the socket, the channel does not read `data` again after this returns).
  int Send(const char* data, int length) override;
  // Decrypted text received so far, at most `size` bytes.
  int Receive(char* buffer, int& size) override;
  // Takes in and decrypts what the stream below holds now, for Receive,
  // without telling the listener. A failure is left to the events that follow.
  void PullWaiting() override;
  void SetListener(CStreamListener* listener, int cookie) override {
    listener_ = listener;
    cookie_ = cookie;
  }
  // Closes the stream below and forgets the session.
  void Close() override;

  void StreamCallback(int cookie, int event, int error, const void* tag) override;

 private:
  struct Chunk {
    QByteArray bytes;      // cipher text, in the send queue of the stream below
    const void* plainTag;  // the Send it finishes, or null
  };
  int FlushOutput(const void* plainTag);
  int ReadSocket();
  void Advance();
  QString HandshakeFailure() const;
  void Fail(const QString& reason);
  void Tell(int event, int error, const void* tag);

  CByteStream* lower_ = nullptr;
  CStreamListener* listener_ = nullptr;
  int cookie_ = 0;
  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_st* in_ = nullptr;   // cipher text from the socket, owned by ssl_
  bio_st* out_ = nullptr;  // cipher text for the socket, owned by ssl_
  bool secured_ = false;
  bool broken_ = false;
  bool firstBytes_ = true;      // nothing received yet in this session
  bool plainGreeting_ = false;  // the server's first bytes were an SMTP greeting
  QByteArray host_;
  QByteArray plain_;            // decrypted, not yet taken by Receive
  std::deque<Chunk> pending_;   // sent to the socket, not yet finished
  QString failure_;
  unsigned session_ = 0;        // counts Starts and Resets: a listener may end the session
};

}  // namespace mail
