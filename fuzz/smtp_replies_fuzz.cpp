// Fuzz target: the SMTP client against a server whose every reply comes from
// the fuzzer's bytes.
//
// The first byte picks the client's security (bits 0-1: none, STARTTLS, TLS
// from the first byte) and whether it logs in (bit 2). The rest is the
// server's side, cut at each zero byte into pieces: the first piece is the
// greeting, then each line the client sends outside the message gets the next
// piece as its answer. A client that goes quiet gets the next piece anyway,
// after a few milliseconds, and once the pieces are used up the server hangs
// up. Whatever the server sends, the delivery ends exactly once, as delivered
// or failed, and the login never goes out over the plain connection.
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "mail/smtp.h"
#include "platform/winsock.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class Client : public mail::CSMTP {
 public:
  int done = 0;
  QEventLoop* loop = nullptr;

 protected:
  void OnDone() override {
    ++done;
    if (loop) loop->quit();
  }
};

// The server's side of one connection.
class Server {
 public:
  explicit Server(std::deque<QByteArray> pieces) : pieces_(std::move(pieces)) {
    nudge_.setSingleShot(true);
    nudge_.setInterval(3);
    QObject::connect(&nudge_, &QTimer::timeout, [this] { Answer(); });
  }
  ~Server() { delete socket_; }

  void Accept(QTcpSocket* socket) {
    if (socket_) {  // one connection a delivery
      socket->abort();
      socket->deleteLater();
      return;
    }
    socket_ = socket;
    QObject::connect(socket_, &QTcpSocket::readyRead, [this] { Read(); });
    Answer();
  }
  const QByteArray& Wire() const { return wire_; }

 private:
  void Read() {
    const QByteArray data = socket_->readAll();
    wire_ += data;
    pending_ += data;
    qsizetype end;
    while ((end = pending_.indexOf("\r\n")) >= 0) {
      const QByteArray line = pending_.left(end);
      pending_.remove(0, end + 2);
      if (inMessage_) {
        inMessage_ = line != ".";
        if (inMessage_) continue;
      }
      const bool dataCommand = line.toUpper() == "DATA";
      const bool goOn = Answer();
      inMessage_ = dataCommand && goOn;
    }
  }
  // Sends the next piece, or hangs up when there is none; true when the piece
  // invites the message.
  bool Answer() {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    if (pieces_.empty()) {
      socket_->disconnectFromHost();
      return false;
    }
    const QByteArray piece = pieces_.front();
    pieces_.pop_front();
    socket_->write(piece);
    nudge_.start();
    return piece.startsWith('3');
  }

  std::deque<QByteArray> pieces_;
  QTcpSocket* socket_ = nullptr;
  QByteArray wire_;
  QByteArray pending_;
  bool inMessage_ = false;
  QTimer nudge_;
};

QTcpServer* g_listener = nullptr;
Server* g_server = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  static platform::CWinsockStartup startup;
  Check(startup.Started());
  Check(platform::CreateEventWindow());
  g_listener = new QTcpServer;
  Check(g_listener->listen(QHostAddress::LocalHost, 0));
  QObject::connect(g_listener, &QTcpServer::newConnection, [] {
    while (QTcpSocket* socket = g_listener->nextPendingConnection()) {
      if (g_server) {
        g_server->Accept(socket);
      } else {
        socket->abort();
        socket->deleteLater();
      }
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 3;
  const mail::SmtpSecurity security = mode == 1   ? mail::SmtpSecurity::StartTls
                                      : mode == 2 ? mail::SmtpSecurity::Tls
                                                  : mail::SmtpSecurity::None;
  const bool login = data[0] & 4;
  std::deque<QByteArray> pieces;
  for (const QByteArray& piece :
       QByteArray(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1)).split('\0'))
    pieces.push_back(piece);

  Server server(std::move(pieces));
  g_server = &server;
  QBuffer body;
  body.setData("Subject: fuzz\n\n.dot\nbody\n");
  Check(body.open(QIODevice::ReadOnly));
  Client client;
  client.SetSecurity(security, login ? QStringLiteral("user") : QString(), QStringLiteral("secret"));
  client.SetReplyTimeout(2000);
  Check(client.Start(QStringLiteral("127.0.0.1"), g_listener->serverPort(), &body,
                     QStringLiteral("sender@example.org"), {QStringLiteral("fax@example.org")}));
  QEventLoop loop;
  client.loop = &loop;
  // The client's reply timeout ends every delivery long before this.
  QTimer hang;
  hang.setSingleShot(true);
  QObject::connect(&hang, &QTimer::timeout, [] { Check(false); });
  hang.start(20000);
  if (client.done == 0) loop.exec();
  client.loop = nullptr;
  // Late events must not end it a second time.
  QCoreApplication::processEvents();
  Check(client.done == 1);
  Check(!client.Busy());
  Check(client.Result() == Client::kDelivered || client.Result() == Client::kFailed);
  if (client.Result() == Client::kDelivered) Check(server.Wire().contains("\r\n..dot\r\nbody\r\n.\r\n"));
  // This server never completes a TLS handshake, so a login would be in the clear.
  Check(!server.Wire().contains("AUTH"));
  g_server = nullptr;
  return 0;
}
