#include "mail/smtp.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "mail/smtptext.h"
#include "mail/sockettransport.h"
#include "platform/wsaerrors.h"

namespace mail {

CSMTP::CSMTP(std::unique_ptr<CTransport> transport)
    : transport_(transport ? std::move(transport) : std::make_unique<CSocketTransport>()),
      block_(new char[kBodyBlockSize]),
      in_(new char[kInSize]) {
  command_[0] = '\0';
  silence_.setSingleShot(true);
  // A coarse timer may fire up to 5% early: a server still within the time
  // the user gave it would be cut off.
  silence_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&silence_, &QTimer::timeout, [this] { Run(kTimedOut); });
}

CSMTP::~CSMTP() { Abort(false); }

bool CSMTP::Start(const QString& server, std::uint16_t port, QIODevice* body, const QString& senderAddress,
                  const QStringList& recipients) {
  if (Busy()) return false;
  d_ = Delivery{};
  d_.number = ++deliveries_;
  d_.probe = std::exchange(probeNext_, false);
  d_.server = server.trimmed().toUtf8();
  d_.port = port;
  d_.body = body;
  d_.sender = CommandArgument(senderAddress);
  for (const QString& r : recipients) d_.recipients.append(CommandArgument(r));
  HeardFromServer();
  state_ = &CSMTP::Connect;
  Run(kStep);
  return true;
}

void CSMTP::Abort(bool notify) {
  d_.notify = notify;
  Run(kAbort);
}

void CSMTP::HeardFromServer() {
  if (replyTimeoutMs_ > 0) silence_.start(replyTimeoutMs_);
}

void CSMTP::NoteFailure(const QString& reason) {
  if (d_.failure.isEmpty()) d_.failure = reason;
}

void CSMTP::OnConnected(int, int result) {
  HeardFromServer();
  if (result == CConnMgr::kConnected) {
    Run(kConnected);
  } else if (result == CConnMgr::kFailed) {
    d_.lastError = transport_->OpenError();
    Run(kConnectFailed);
  }
}

void CSMTP::StreamCallback(int, int event, int error, const void* tag) {
  d_.lastError = error;
  HeardFromServer();
  switch (event) {
    case CStreamSocket::kReadable:
      ReadReplies();
      break;
    case CStreamSocket::kWriteDone:
      // A block given up with an error is followed by a failing send or
      // the close of the connection, which end the delivery.
      if (tag == block_.get()) {
        d_.writeBlocked = false;
        Run(kBlockDone);
      } else if (tag == command_) {
        Run(kBlockDone);
      }
      break;
    case CTlsChannel::kSecured:
      Run(kSecured);
      break;
    case CTlsChannel::kFailed:
      NoteFailure(tls_.Failure());
      Run(kTlsFailed);
      break;
    case CStreamSocket::kClosed:
      if (error != 0)
        NoteFailure(QStringLiteral("Lost the connection to the mail server: %1.").arg(platform::WsaErrorText(error)));
      Run(kClosed);
      break;
    default:
      NoteFailure(QStringLiteral("Unexpected event %1 from the mail server connection.").arg(event));
      Run(kBroken);
      break;
  }
}

void CSMTP::Run(int event) {
  bool changed = (this->*state_)(event);
  while (changed) changed = (this->*state_)(kStep);
}

bool CSMTP::Fail(StateFn next, int result, const QString& reason) {
  d_.result = result;
  NoteFailure(reason);
  return Go(next);
}

// ------------------------------------------------------------ replies

QString CSMTP::ReplyText() const { return Printable(d_.replies.LastLine()); }

void CSMTP::ReadReplies() {
  CReplyFramer& replies = d_.replies;
  if (int size = replies.Room(); size > 0) {
    const int error = Stream().Receive(replies.Space(), size);
    if (error != 0 && error != platform::WSAEWOULDBLOCK) {
      d_.lastError = error;
      NoteFailure(QStringLiteral("Lost the connection to the mail server: %1.").arg(platform::WsaErrorText(error)));
      Run(kBroken);
      return;
    }
    replies.Added(size);
  }
  const unsigned delivery = d_.number;
  for (;;) {
    QByteArray line;
    const CReplyFramer::Frame frame = replies.Next(line);
    if (frame == CReplyFramer::Frame::kMore) return;
    if (frame == CReplyFramer::Frame::kTooLong) {
      NoteFailure(QStringLiteral("The mail server sent a reply line longer than %1 characters.")
                      .arg(CReplyFramer::kSize - 2));
      Run(kBroken);
      return;
    }
    Record(QStringLiteral("S: ") + Printable(line));
    if (frame == CReplyFramer::Frame::kLine) continue;
    if (frame == CReplyFramer::Frame::kInvalid) {
      NoteFailure(QStringLiteral("The mail server sent an invalid reply: %1").arg(ReplyText()));
      Run(kBroken);
      return;
    }
    Run(kReply1 + replies.Digit() - 1);
    // A reply may end this delivery and the next may start from inside the
    // completion report; its replies must not be mixed with these.
    if (delivery != d_.number || !Busy()) return;
  }
}

// ------------------------------------------------------------ sending

bool CSMTP::SendCommand(const QByteArray& command, StateFn next, const char* shown) {
  if (command.size() > kCommandSize)
    return Fail(&CSMTP::Finish, kFailed, QStringLiteral("The sender or recipient address is too long."));
  std::memcpy(command_, command.constData(), static_cast<size_t>(command.size()));
  command_[command.size()] = '\0';
  Record(QStringLiteral("C: ") + (shown ? QString::fromLatin1(shown) : Printable(command.chopped(2))));
  const int error = Stream().Send(command_, static_cast<int>(command.size()));
  d_.commandQueued = error == platform::WSAEWOULDBLOCK;
  if (error != 0 && !d_.commandQueued) return FailSend(error);
  return Go(next);
}

bool CSMTP::FailSend(int error) {
  d_.lastError = error;
  return Fail(&CSMTP::Finish, kFailed,
              QStringLiteral("Could not send to the mail server: %1.").arg(platform::WsaErrorText(error)));
}

// ------------------------------------------------------------ states

bool CSMTP::Common(int event, bool& changed) {
  switch (event) {
    case kReply1:
    case kReply2:
    case kReply3:
    case kReply4:
    case kReply5:
      changed = Fail(&CSMTP::SendQuit, kFailed, ReplyText());
      return true;
    case kClosed:
      changed = Fail(&CSMTP::Finish, kFailed, QStringLiteral("The mail server closed the connection."));
      return true;
    case kAbort:
      d_.result = kAborted;
      d_.failure.clear();
      changed = Go(&CSMTP::Finish);
      return true;
    case kBroken:
      changed = Fail(&CSMTP::Finish, kFailed, QStringLiteral("The mail server connection failed."));
      return true;
    case kTlsFailed:  // nothing more can be said on the connection
      changed = Fail(&CSMTP::Finish, kFailed, tls_.Failure());
      return true;
    case kTimedOut:
      changed = Fail(&CSMTP::Finish, kFailed, QStringLiteral("Timed out waiting for the mail server."));
      return true;
    default:
      changed = false;
      return false;
  }
}

bool CSMTP::Connect(int) {
  if (!user_.isEmpty() && security_ == SmtpSecurity::None)
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("A login is only made over a secure connection: choose STARTTLS or TLS."));
  state_ = &CSMTP::AwaitConnection;
  // A report made during this call is handled by AwaitConnection.
  if (!transport_->Open(d_.server, d_.port, this, this))
    return Fail(&CSMTP::Finish, kFailed, QStringLiteral("The connection to the mail server is still busy."));
  return true;
}

bool CSMTP::AwaitConnection(int event) {
  switch (event) {
    case kConnected:
      if (security_ == SmtpSecurity::Tls) return StartSecuring();  // the greeting comes over TLS
      return Go(&CSMTP::AwaitGreeting);
    case kConnectFailed: {
      // The port is named: a port setting that is not a number is stored as
      // 0, and "connection refused" alone would not tell the user why.
      QString reason = QStringLiteral("Could not connect to the mail server %1 (port %2): %3.")
                           .arg(QString::fromUtf8(d_.server))
                           .arg(d_.port)
                           .arg(platform::WsaErrorText(d_.lastError));
      if (transport_->LookupFailed())
        reason.prepend(QStringLiteral("Winsocket error <%1> occured, Send failed!\n").arg(d_.lastError));
      return Fail(&CSMTP::Finish, kFailed, reason);
    }
    case kAbort:
      transport_->AbortOpen();
      d_.result = kAborted;
      d_.failure.clear();
      return Go(&CSMTP::Finish);
    case kTimedOut:
      transport_->AbortOpen();
      return Fail(&CSMTP::Finish, kFailed, QStringLiteral("Timed out waiting for the mail server."));
    default:
      return false;
  }
}

bool CSMTP::AwaitGreeting(int event) {
  if (event == kReply2) {
    char host[81];
    if (wsa::GetHostName(host, sizeof host) != 0) {
      d_.lastError = wsa::GetLastError();
      return Fail(&CSMTP::Finish, kFailed,
                  QStringLiteral("Could not get the name of this computer: %1.").arg(platform::WsaErrorText(d_.lastError)));
    }
    d_.localHost = CommandArgument(QByteArray(host));
    if (Extended()) return SendEhlo();
    return SendCommand("HELO " + d_.localHost + "\r\n", &CSMTP::AwaitHelo);
  }
  // A refusing greeting gets no QUIT.
  if (event >= kReply1 && event <= kReply5) return Fail(&CSMTP::Finish, kFailed, ReplyText());
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitHelo(int event) {
  if (event == kReply2) return BeginMail();
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitMailFrom(int event) {
  if (event == kReply2) {
    d_.nextRecipient = 0;
    if (d_.recipients.isEmpty())
      return Fail(&CSMTP::SendQuit, kFailed, QStringLiteral("The message has no recipient."));
    return SendCommand("RCPT TO:<" + d_.recipients[d_.nextRecipient++] + ">\r\n", &CSMTP::AwaitRcpt);
  }
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitRcpt(int event) {
  if (event == kReply2) {
    if (d_.nextRecipient < d_.recipients.size())
      return SendCommand("RCPT TO:<" + d_.recipients[d_.nextRecipient++] + ">\r\n", &CSMTP::AwaitRcpt);
    return SendCommand(QByteArrayLiteral("DATA\r\n"), &CSMTP::AwaitData);
  }
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitData(int event) {
  if (event == kReply3) return Go(&CSMTP::SendBody);
  bool changed;
  return Common(event, changed) ? changed : false;  // 2xx to DATA is a refusal too
}

bool CSMTP::AwaitDataEnd(int event) {
  if (event == kBlockDone) {
    d_.dataEndSent = true;
    return false;
  }
  // Only the answer to the end of data can complete the delivery; a reply
  // the server sent while the message was still coming is a refusal of it.
  if (event >= kReply1 && event <= kReply5 && !d_.dataEndSent)
    return Fail(&CSMTP::SendQuit, kFailed,
                QStringLiteral("The mail server interrupted the message: %1").arg(ReplyText()));
  if (event == kReply2) {
    d_.result = kDelivered;
    d_.acceptReply = ReplyText();
    d_.failure.clear();
    return Go(&CSMTP::SendQuit);
  }
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::SendQuit(int) {
  const bool delivered = d_.result == kDelivered;
  const bool changed = SendCommand(QByteArrayLiteral("QUIT\r\n"), &CSMTP::AwaitQuit);
  // The server answers for a message it has accepted: a connection that
  // breaks before QUIT leaves it delivered, lest the user send the fax twice.
  if (delivered && state_ == static_cast<StateFn>(&CSMTP::Finish)) d_.result = kDelivered;
  return changed;
}

bool CSMTP::AwaitQuit(int event) {
  switch (event) {
    case kReply4:
    case kReply5:
      // Nobody refuses QUIT: a refusal here answers the end of data, and the
      // reply taken for that answer was one the server sent out of turn while
      // the message came. The message was not taken.
      if (d_.result == kDelivered && !d_.probe) {
        d_.result = kFailed;
        NoteFailure(ReplyText());
      }
      return Go(&CSMTP::Finish);
    case kClosed:
    case kReply1:
    case kReply2:
    case kReply3:
    case kBroken:  // whatever the server says now, the message is where it is
    case kTimedOut:
    case kTlsFailed:
      return Go(&CSMTP::Finish);
    case kAbort:
      d_.result = kAborted;
      d_.failure.clear();
      return Go(&CSMTP::Finish);
    default:
      return false;
  }
}

bool CSMTP::Finish(int) {
  silence_.stop();
  Stream().Close();
  tls_.Reset();  // after the stream: its queue may point into the channel's buffers
  if (d_.result != kFailed) d_.failure.clear();  // e.g. a reset after the message was accepted
  // Idle before the report: the receiver may start the next delivery.
  state_ = &CSMTP::Idle;
  if (d_.notify) OnDone();
  return true;
}

bool CSMTP::Idle(int) { return false; }

CNotifySMTP::~CNotifySMTP() { Abort(false); }

void CNotifySMTP::OnDone() {
  if (notifier_) notifier_->OnSendDone(value_, Result());
}

}  // namespace mail
