/*
 * Runs an OpenSSL client session over memory BIOs. ReadSocket moves cipher text from the lower
 * stream into in_, Advance drives the handshake and decrypts into plain_, and FlushOutput drains
 * out_ into the lower stream's Send, queueing chunks that have to wait. StreamCallback turns the
 * lower stream's events into kSecured, kFailed, kReadable, kWriteDone and kClosed for the
 * listener. A listener called through Tell may Reset or Close the channel, so callers save
 * session_ first and stop when it has changed.
 */
#include "mail/tlschannel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "platform/wsaerrors.h"

namespace mail {
namespace {

constexpr int kReadChunk = 16 * 1024;
// Decrypted text the listener has not taken; an SMTP client takes every
// reply as it comes, so more than this is a server flooding us.
constexpr qsizetype kMaxPlainBacklog = 1024 * 1024;

QString LastSslError() {
  const unsigned long e = ERR_peek_last_error();
  if (e == 0) return QStringLiteral("the connection was broken off");
  const char* reason = ERR_reason_error_string(e);
  return reason ? QString::fromLatin1(reason) : QStringLiteral("error %1").arg(e);
}

QString NameText(X509_NAME* name) {
  if (!name) return {};
  // The common name when there is one, else the whole name in one line.
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (at >= 0) {
    unsigned char* text = nullptr;
    // ASN1_STRING_to_UTF8 allocates text and returns its length; a negative result falls through
    // to the one-line form below.
    const int n = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (n >= 0) {
      QString s = QString::fromUtf8(reinterpret_cast<const char*>(text), n);
      OPENSSL_free(text);
      return s;
    }
  }
  char line[256];
  X509_NAME_oneline(name, line, sizeof line);
  return QString::fromUtf8(line);
}

bool IsDottedAddress(const QByteArray& host) {
  in_addr a;
  // Only IPv4 dotted text counts; anything else, IPv6 text included, takes the host-name route in
  // Start.
  return ::inet_pton(AF_INET, host.constData(), &a) == 1;
}

}  // namespace

CTlsChannel::~CTlsChannel() { Reset(); }

void CTlsChannel::Reset() {
  if (ssl_) SSL_free(ssl_);  // frees both memory BIOs
  if (ctx_) SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  in_ = out_ = nullptr;
  secured_ = false;
  broken_ = false;
  plainGreeting_ = false;
  firstBytes_ = true;
  plain_.clear();
  pending_.clear();
  // Any Advance or StreamCallback still on the stack compares its saved session_ with this and
  // returns.
  ++session_;
}

void CTlsChannel::Close() {
  // The lower stream is closed only while a session exists, so Close after Reset leaves it alone.
  if (lower_ && ssl_) lower_->Close();
  Reset();
}

bool CTlsChannel::Start(CByteStream* lower, const QByteArray& host, CStreamListener* listener, int cookie) {
  Reset();
  failure_.clear();
  lower_ = lower;
  listener_ = listener;
  cookie_ = cookie;
  host_ = host;
  // An embedded NUL would cut the name the C calls below see, so the certificate would be checked
  // against a shorter name.
  if (host_.isEmpty() || host_.contains('\0')) {
    failure_ = QStringLiteral("No mail server name to check its certificate against.");
    return false;
  }
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_) {
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(ctx_);  // honours SSL_CERT_FILE and SSL_CERT_DIR
    ssl_ = SSL_new(ctx_);
  }
  if (ssl_) {
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
  }
  if (!ssl_ || !in_ || !out_) {
    // If SSL_new worked but one BIO failed, the other is not yet owned by ssl_, so it is freed
    // here before Reset frees ssl_.
    if (in_) BIO_free(in_);
    if (out_) BIO_free(out_);
    in_ = out_ = nullptr;
    failure_ = QStringLiteral("The secure connection could not be prepared: %1.").arg(LastSslError());
    Reset();
    return false;
  }
  SSL_set_bio(ssl_, in_, out_);
  bool named;
  // An address is matched against the certificate's IP entries and sent without SNI, which carries
  // names only; a name is sent as SNI and matched as a host name.
  if (IsDottedAddress(host_)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.constData()) == 1;
  } else {
    named = SSL_set_tlsext_host_name(ssl_, host_.constData()) == 1 && SSL_set1_host(ssl_, host_.constData()) == 1;
  }
  if (!named) {
    failure_ = QStringLiteral("The mail server name \"%1\" cannot be checked against a certificate.")
                   .arg(QString::fromUtf8(host_));
    Reset();
    return false;
  }
  SSL_set_connect_state(ssl_);
  lower_->SetListener(this, 0);
  Advance();  // the first flight goes out now; its end is reported later
  return true;
}

QString CTlsChannel::Description() const {
  if (!ssl_ || !secured_) return {};
  QString text = QStringLiteral("%1, %2").arg(QString::fromLatin1(SSL_get_version(ssl_)),
                                              QString::fromLatin1(SSL_get_cipher_name(ssl_)));
  if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
    text += QStringLiteral(", certificate of \"%1\" issued by \"%2\"")
                .arg(NameText(X509_get_subject_name(cert)), NameText(X509_get_issuer_name(cert)));
    X509_free(cert);
  }
  return text;
}

void CTlsChannel::Tell(int event, int error, const void* tag) {
  if (listener_) listener_->StreamCallback(cookie_, event, error, tag);
}

void CTlsChannel::Fail(const QString& reason) {
  broken_ = true;
  failure_ = reason;
  Tell(kFailed, 0, nullptr);
}

// Hands every byte OpenSSL has produced to the socket. The last chunk carries
// the tag of the Send it belongs to, so the caller hears when its text has
// really left.
int CTlsChannel::FlushOutput(const void* plainTag) {
  while (BIO_ctrl_pending(out_) > 0) {
    const int size = static_cast<int>(std::min<size_t>(BIO_ctrl_pending(out_), 1 << 20));
    Chunk chunk{QByteArray(size, Qt::Uninitialized), nullptr};
    const int got = BIO_read(out_, chunk.bytes.data(), size);
    if (got <= 0) break;
    chunk.bytes.truncate(got);
    // The chunk is queued before Send because on WSAEWOULDBLOCK the lower stream later reports
    // kWriteDone with these bytes' address as its tag.
    pending_.push_back(std::move(chunk));
    const QByteArray& bytes = pending_.back().bytes;  // stays put while queued
    const int error = lower_->Send(bytes.constData(), static_cast<int>(bytes.size()));
    if (error == 0) {
      pending_.pop_back();
    } else if (error != platform::WSAEWOULDBLOCK) {
      pending_.pop_back();
      return error;
    }
  }
  if (pending_.empty()) return 0;
  // Only the last chunk carries the tag, so the caller hears kWriteDone once all cipher text of
  // its Send has left. Example: a 40-byte Send whose record would block is queued with tag = data,
  // and WSAEWOULDBLOCK is returned.
  if (plainTag) pending_.back().plainTag = plainTag;
  return platform::WSAEWOULDBLOCK;
}

int CTlsChannel::Send(const char* data, int length) {
  if (!ssl_ || !secured_ || broken_) return platform::WSAENOTCONN;
  if (length <= 0) return 0;
  ERR_clear_error();
  // Without partial writes SSL_write takes all of data or fails, so any other count is a failure.
  if (SSL_write(ssl_, data, length) != length) {
    failure_ = QStringLiteral("The secure connection to the mail server failed: %1.").arg(LastSslError());
    return platform::WSAECONNABORTED;
  }
  return FlushOutput(data);
}

int CTlsChannel::Receive(char* buffer, int& size) {
  // A negative size counts as zero. Example: size 100 with 30 bytes in plain_ copies 30, sets size
  // to 30 and returns 0; an empty plain_ returns WSAEWOULDBLOCK.
  const int n = static_cast<int>(std::min<qsizetype>(std::max(size, 0), plain_.size()));
  std::memcpy(buffer, plain_.constData(), static_cast<size_t>(n));
  plain_.remove(0, n);
  size = n;
  return n > 0 ? 0 : platform::WSAEWOULDBLOCK;
}

void CTlsChannel::PullWaiting() {
  if (!ssl_ || broken_ || !secured_ || ReadSocket() != 0) return;
  char buffer[kReadChunk];
  // Stops once the backlog passes kMaxPlainBacklog; the rest stays inside OpenSSL until Receive
  // drains plain_.
  while (plain_.size() <= kMaxPlainBacklog) {
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n <= 0) break;
    plain_.append(buffer, n);
  }
}

// Moves what the socket has received into OpenSSL. 0, or the socket's error.
int CTlsChannel::ReadSocket() {
  char buffer[kReadChunk];
  for (;;) {
    int size = kReadChunk;
    const int error = lower_->Receive(buffer, size);
    if (error == platform::WSAEWOULDBLOCK) return 0;
    if (error != 0) return error;
    if (size == 0) return 0;  // the peer has closed; the close event follows
    if (firstBytes_ && !secured_) {
      // A server that greets in clear text on a port we expected TLS on.
      plainGreeting_ = size >= 4 && std::memcmp(buffer, "220", 3) == 0;
      firstBytes_ = false;
    }
    BIO_write(in_, buffer, size);
  }
}

QString CTlsChannel::HandshakeFailure() const {
  // Certificate errors are checked first; a clear-text greeting or the OpenSSL reason is given
  // only when verification passed.
  const long verify = SSL_get_verify_result(ssl_);
  if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
    return QStringLiteral("The mail server's certificate is not made out to \"%1\".").arg(QString::fromUtf8(host_));
  if (verify != X509_V_OK)
    return QStringLiteral("The mail server's certificate is not trusted: %1.")
        .arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
  if (plainGreeting_)
    return QStringLiteral("The mail server answered without TLS; for this port choose STARTTLS instead of TLS.");
  return QStringLiteral("The secure connection to the mail server could not be set up: %1.").arg(LastSslError());
}

// Runs the handshake on, then decrypts what has come and hands it on.
void CTlsChannel::Advance() {
  const unsigned session = session_;
  ERR_clear_error();
  if (!secured_) {
    const int rc = SSL_do_handshake(ssl_);
    // Flushed whether or not the handshake is done, since each step may leave records for the
    // server.
    const int sendError = FlushOutput(nullptr);
    if (rc != 1) {
      if (SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_READ) return Fail(HandshakeFailure());
      if (sendError != 0 && sendError != platform::WSAEWOULDBLOCK)
        return Fail(QStringLiteral("Could not send to the mail server: %1.").arg(platform::WsaErrorText(sendError)));
      return;  // more from the server first
    }
    secured_ = true;
    Tell(kSecured, 0, nullptr);
    // The listener may have Reset or failed the channel while handling kSecured; reading on would
    // then touch a freed or new session.
    if (session != session_ || broken_) return;
  }
  char buffer[kReadChunk];
  for (;;) {
    ERR_clear_error();
    // Decrypts while whole records sit in in_; a record cut short gives WANT_READ and waits for
    // more bytes.
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
      plain_.append(buffer, n);
      if (plain_.size() > kMaxPlainBacklog)
        return Fail(QStringLiteral("The mail server sent more than it was asked for."));
      continue;
    }
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_ZERO_RETURN) break;  // a close follows the latter
    return Fail(QStringLiteral("The secure connection to the mail server failed: %1.").arg(LastSslError()));
  }
  FlushOutput(nullptr);  // anything OpenSSL answers on its own
  // Tells the listener kReadable until plain_ is empty; a listener that takes nothing ends the
  // loop, as does a Reset or failure.
  while (!plain_.isEmpty()) {
    const qsizetype before = plain_.size();
    Tell(CStreamSocket::kReadable, 0, nullptr);
    if (session != session_ || broken_ || plain_.size() == before) return;
  }
}

void CTlsChannel::StreamCallback(int, int event, int error, const void* tag) {
  // Events arriving after Reset, with no session, are dropped.
  if (!ssl_) return;
  const unsigned session = session_;
  switch (event) {
    case CStreamSocket::kReadable:
    case CStreamSocket::kClosed: {
      if (!broken_) {
        // A read error reaches the listener as kClosed carrying that error, not as kFailed.
        if (int readError = ReadSocket(); readError != 0) {
          Tell(CStreamSocket::kClosed, readError, nullptr);
          return;
        }
        Advance();
        if (session != session_) return;
      }
      // kClosed is passed on only after the last decrypted text was offered, so nothing received
      // is lost.
      if (event == CStreamSocket::kClosed) Tell(CStreamSocket::kClosed, error, nullptr);
      break;
    }
    case CStreamSocket::kWriteDone: {
      // Each kWriteDone is matched only against the oldest queued chunk; any other tag is ignored.
      if (pending_.empty() || pending_.front().bytes.constData() != tag) break;
      const void* plainTag = pending_.front().plainTag;
      pending_.pop_front();
      // Chunks without a plain tag, such as handshake records, finish silently.
      if (plainTag) Tell(CStreamSocket::kWriteDone, error, plainTag);
      break;
    }
    default:
      Tell(event, error, tag);
      break;
  }
}

}  // namespace mail
