#pragma once
// The SMTP client: delivers one composed message file to one server,
// asynchronously, driven by socket events. HELO, MAIL, one RCPT per
// recipient, DATA, the file line by line (dot-stuffed, 7-bit), the end of
// data and QUIT, each command only after the reply to the one before.
//
// The message file is read through a QIODevice that the caller opened for
// reading and keeps open until OnDone. The recipient addresses are copied at
// Start. Nothing from the caller's texts that could end or split a command
// (CR, LF, other control characters) reaches the wire.
//
// With security or a login set (SetSecurity), the dialogue is extended SMTP:
// EHLO, STARTTLS (RFC 3207) and EHLO again, or TLS from the start; then AUTH
// PLAIN or LOGIN (RFC 4954), never before the connection is secured; and the
// server's SIZE limit (RFC 1870) checked before the message goes out. Without
// them the dialogue is the plain one above, byte for byte.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "mail/bytestream.h"
#include "mail/mailsettings.h"
#include "mail/smtpreply.h"
#include "mail/tlschannel.h"

namespace mail {

class CSMTP : public CConnectionListener, public CStreamListener {
 public:
  enum Result : int { kAborted = 0, kDelivered = 1, kFailed = 2 };

  // Speaks over `transport`; none: a socket to the server (sockettransport.h).
  explicit CSMTP(std::unique_ptr<CTransport> transport = nullptr);
  ~CSMTP() override;
  CSMTP(const CSMTP&) = delete;
  CSMTP& operator=(const CSMTP&) = delete;

  // Starts a delivery; false if one is still running. The end is reported
  // through OnDone (possibly before Start returns, when connecting fails at
  // once).
  bool Start(const QString& server, std::uint16_t port, QIODevice* body, const QString& senderAddress,
             const QStringList& recipients);
  // Stops a running delivery at once, without QUIT; result 0. With notify
  // the end is reported through OnDone.
  void Abort(bool notify);
  // Security and login for the deliveries from the next Start on. No user
  // name: no login.
  void SetSecurity(SmtpSecurity security, const QString& user, const QString& password);
  // Connects, greets, secures and logs in as a delivery would, then says QUIT
  // without sending a message; result 1 when all of that went through.
  bool StartProbe(const QString& server, std::uint16_t port);
  // What was said on the last connection: "S: " the server's lines, "C: " our
  // commands (login data masked), "TLS: " the secure connection. The message
  // itself is not in it.
  const QStringList& Transcript() const { return d_.transcript; }
  // A delivery fails when the server has neither answered nor taken any of
  // the message for this long; 0 (the default) waits without limit.
  void SetReplyTimeout(int milliseconds) { replyTimeoutMs_ = milliseconds; }

  // Result of the last delivery (0 aborted, 1 delivered, 2 failed).
  int Result() const { return d_.result; }
  int LastError() const { return d_.lastError; }
  // Why the last delivery failed, for the user: the server's refusing reply
  // line, or what went wrong with the connection. Empty after success/abort.
  QString FailureReason() const { return d_.failure; }
  // The server's reply accepting the last message (many servers name the
  // queue id in it); empty unless the last delivery was accepted.
  QString AcceptReply() const { return d_.acceptReply; }
  bool Busy() const { return state_ != static_cast<StateFn>(&CSMTP::Idle); }

  void OnConnected(int cookie, int result) override;
  void StreamCallback(int cookie, int event, int error, const void* tag) override;

 protected:
  // The end of a delivery, when notify is set; Result() holds the result.
  virtual void OnDone() = 0;

 private:
  enum Event : int {
    kStep = 0,
    kConnected = 1,
    kClosed = 2,
    kReply1 = 3,
    kReply2 = 4,
    kReply3 = 5,
    kReply4 = 6,
    kReply5 = 7,
    kBlockDone = 8,
    kConnectFailed = 9,
    kAbort = 10,
    kBroken = 11,  // the server's replies cannot be read or make no sense
    kTimedOut = 12,
    kSecured = 13,    // the TLS handshake is through, the certificate checked
    kTlsFailed = 14,  // the TLS handshake or the secure connection failed
  };
  using StateFn = bool (CSMTP::*)(int event);
  static constexpr int kCommandSize = 1000;
  static constexpr int kMaxLine = 998;
  // Body lines go out many to a send: one block of up to this many bytes is
  // filled with prepared lines and handed to the stream, and refilled only
  // once the stream has finished with it.
  static constexpr int kBodyBlockSize = 64 * 1024;
  static constexpr int kMaxLineOut = 1 + kMaxLine + 2;  // dot, line, CR LF
  static constexpr int kMaxTranscript = 300;  // lines kept of one connection
  // The message file is read a large piece at a time into in_; the lines
  // are taken from [inPos, inEnd).
  static constexpr int kReadSize = 64 * 1024;
  static constexpr int kInSize = kReadSize + kCommandSize + 1;  // room for a whole line left over
  // How the reading of the message file stopped, when it stopped early.
  enum class BodyFault { kNone, kLineTooLong, kReadError };

  // Everything one delivery knows, made afresh by each Start. What it says
  // about its end (result, reason, transcript) stays until the next Start.
  struct Delivery {
    unsigned number = 0;  // counts Starts; lets the reader notice a restart
    bool probe = false;   // this connection only tries greeting, security and login
    bool notify = true;
    QByteArray server;
    std::uint16_t port = 25;
    QIODevice* body = nullptr;
    QByteArray sender;
    QList<QByteArray> recipients;
    qsizetype nextRecipient = 0;
    QByteArray localHost;              // the name given with HELO or EHLO
    QList<QByteArray> extensions;      // the last EHLO reply, one extension a line
    CReplyFramer replies;
    int inPos = 0;
    int inEnd = 0;
    bool writeBlocked = false;                // block_ waits in the stream's send queue
    BodyFault bodyFault = BodyFault::kNone;   // met while filling the last block
    bool commandQueued = false;  // the last command waits in the stream's send queue
    // Replies count for the end of data only once its line has left.
    bool dataEndSent = false;
    int result = kFailed;
    int lastError = 0;
    QString failure;
    QString acceptReply;  // the reply to the end of data that accepted the message
    QStringList transcript;
  };

  void Run(int event);
  bool Go(StateFn next) {
    state_ = next;
    return true;
  }
  bool Fail(StateFn next, int result, const QString& reason);
  // Keeps the first reason of a delivery: a reset that follows a refusal
  // must not hide the refusal.
  void NoteFailure(const QString& reason);
  void HeardFromServer();

  bool Connect(int event);
  bool AwaitConnection(int event);
  bool AwaitGreeting(int event);
  bool AwaitHelo(int event);
  bool AwaitMailFrom(int event);
  bool AwaitRcpt(int event);
  bool AwaitData(int event);
  bool SendBody(int event);
  bool AwaitDataEnd(int event);
  bool SendQuit(int event);
  bool AwaitQuit(int event);
  bool Finish(int event);
  bool Idle(int event);
  // Extended SMTP (smtpextended.cpp).
  bool AwaitHandshake(int event);
  bool AwaitEhlo(int event);
  bool AwaitStartTls(int event);
  bool AwaitAuthUser(int event);
  bool AwaitAuthPassword(int event);
  bool AwaitAuth(int event);
  bool Extended() const { return security_ != SmtpSecurity::None || !user_.isEmpty(); }
  bool StartSecuring();
  bool SendEhlo();
  bool AfterEhlo();
  bool Login();
  bool BeginMail();
  bool EndProbe();
  bool FailLogin();
  // The stream the dialogue runs over now: TLS once it is set up.
  CByteStream& Stream() { return tls_.Active() ? static_cast<CByteStream&>(tls_) : *transport_; }
  void Record(const QString& line);

  // The events every waiting state treats alike; false when not one of them.
  bool Common(int event, bool& changed);
  // `shown` stands in the transcript for a command that carries login data.
  bool SendCommand(const QByteArray& command, StateFn next, const char* shown = nullptr);
  bool SendNextLines();
  // Fills block_ with prepared body lines; how many bytes.
  int FillBlock();
  // The next message line from the read buffer, refilled from the body in
  // large reads: its start and length without the line end, or false at the
  // end of the body or on a fault (bodyFault).
  bool NextBodyLine(const char*& line, int& length);
  bool BodyAtEnd() const { return d_.inPos == d_.inEnd && (!d_.body || d_.body->atEnd()); }
  bool FailBody(BodyFault fault);
  bool FailSend(int error);
  void ReadReplies();
  // Moves what the server has sent and the stream still holds into the
  // reply buffer, without handling it.
  void PullWaitingBytes();
  bool ReplyDuringBody();
  QString ReplyText() const;

  std::unique_ptr<CTransport> transport_;
  CTlsChannel tls_;
  StateFn state_ = &CSMTP::Idle;
  Delivery d_;
  char command_[kCommandSize + 1];
  std::unique_ptr<char[]> block_;  // kBodyBlockSize bytes of body lines
  std::unique_ptr<char[]> in_;     // kInSize bytes read from the message file
  unsigned deliveries_ = 0;
  int replyTimeoutMs_ = 0;
  QTimer silence_;
  SmtpSecurity security_ = SmtpSecurity::None;
  QByteArray user_;
  QByteArray password_;
  bool probeNext_ = false;  // set by StartProbe for the Start it makes
};

// Receives the end of every delivery of a CNotifySMTP.
class CSendDoneNotifier {
 public:
  virtual void OnSendDone(int value, int result) = 0;
  virtual ~CSendDoneNotifier() = default;
};

// The client the mail sender keeps: reports each end to its notifier with
// the value given here and the result.
class CNotifySMTP : public CSMTP {
 public:
  static constexpr int kDoneValue = 1024;
  explicit CNotifySMTP(CSendDoneNotifier* notifier, int value = kDoneValue,
                       std::unique_ptr<CTransport> transport = nullptr)
      : CSMTP(std::move(transport)), notifier_(notifier), value_(value) {}
  ~CNotifySMTP() override;

 protected:
  void OnDone() override;

 private:
  CSendDoneNotifier* notifier_;
  int value_;
};

}  // namespace mail
