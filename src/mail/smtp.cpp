#include "mail/smtp.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/wsaerrors.h"

namespace mail {
namespace {

// Texts from settings and forms go into commands: keep only what cannot end
// or split a command line.
QByteArray CommandArgument(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out.append(c);
  }
  return out;
}
QByteArray CommandArgument(const QString& text) { return CommandArgument(text.toUtf8()); }

// A reply line as it may be shown to the user.
QString Printable(const QByteArray& line) {
  QByteArray out;
  for (char c : line.left(300)) {
    auto u = static_cast<unsigned char>(c);
    out.append(u >= 0x20 && u < 0x7F ? c : '?');
  }
  return QString::fromLatin1(out);
}

}  // namespace

CSMTP::CSMTP() : connMgr_(this, 0), block_(new char[kBodyBlockSize]), in_(new char[kInSize]) {
  reply_[0] = '\0';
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
  ++delivery_;
  probe_ = std::exchange(probeNext_, false);
  server_ = server.trimmed().toUtf8();
  port_ = port;
  body_ = body;
  sender_ = CommandArgument(senderAddress);
  recipients_.clear();
  for (const QString& r : recipients) recipients_.append(CommandArgument(r));
  nextRecipient_ = 0;
  notify_ = true;
  replyCount_ = 0;
  writeBlocked_ = false;
  bodyFault_ = BodyFault::kNone;
  inPos_ = inEnd_ = 0;
  lastReply_.clear();
  acceptReply_.clear();
  failure_.clear();
  replyLines_.clear();
  lastReplyLines_.clear();
  extensions_.clear();
  transcript_.clear();
  dataEndSent_ = false;
  HeardFromServer();
  state_ = &CSMTP::Connect;
  Run(kStep);
  return true;
}

void CSMTP::Abort(bool notify) {
  notify_ = notify;
  Run(kAbort);
}

void CSMTP::HeardFromServer() {
  if (replyTimeoutMs_ > 0) silence_.start(replyTimeoutMs_);
}

void CSMTP::NoteFailure(const QString& reason) {
  if (failure_.isEmpty()) failure_ = reason;
}

void CSMTP::OnConnected(int, int result) {
  HeardFromServer();
  if (result == CConnMgr::kConnected) {
    Run(kConnected);
  } else if (result == CConnMgr::kFailed) {
    lastError_ = connMgr_.LastError();
    Run(kConnectFailed);
  }
}

void CSMTP::StreamCallback(int, int event, int error, const void* tag) {
  lastError_ = error;
  HeardFromServer();
  switch (event) {
    case CStreamSocket::kReadable:
      ReadReplies();
      break;
    case CStreamSocket::kWriteDone:
      // A block given up with an error is followed by a failing send or
      // the close of the connection, which end the delivery.
      if (tag == block_.get()) {
        writeBlocked_ = false;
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
  result_ = result;
  NoteFailure(reason);
  return Go(next);
}

// ------------------------------------------------------------ replies

QString CSMTP::ReplyText() const { return Printable(lastReply_); }

void CSMTP::ReadReplies() {
  int size = kReplySize - replyCount_;
  if (size > 0) {
    int error = Collect(reply_ + replyCount_, size);
    if (error != 0 && error != platform::WSAEWOULDBLOCK) {
      lastError_ = error;
      NoteFailure(QStringLiteral("Lost the connection to the mail server: %1.").arg(platform::WsaErrorText(error)));
      Run(kBroken);
      return;
    }
    replyCount_ += size;
  }
  const unsigned delivery = delivery_;
  for (;;) {
    const char* end = nullptr;
    for (int i = 0; i + 1 < replyCount_; ++i)
      if (reply_[i] == '\r' && reply_[i + 1] == '\n') {
        end = reply_ + i;
        break;
      }
    if (!end) break;
    int length = static_cast<int>(end - reply_);
    QByteArray line(reply_, length);
    replyCount_ -= length + 2;
    std::memmove(reply_, end + 2, static_cast<size_t>(replyCount_));
    Record(QStringLiteral("S: ") + Printable(line));
    if (length >= 4 && line[3] == '-') {  // more lines of the same reply follow
      if (replyLines_.size() < kMaxReplyLines) replyLines_.append(line);
      continue;
    }
    lastReply_ = line;
    lastReplyLines_ = std::exchange(replyLines_, {});
    lastReplyLines_.append(line);
    char first = length > 0 ? line[0] : '\0';
    if (first < '1' || first > '5') {
      NoteFailure(QStringLiteral("The mail server sent an invalid reply: %1").arg(ReplyText()));
      Run(kBroken);
      return;
    }
    Run(kReply1 + (first - '1'));
    // A reply may end this delivery and the next may start from inside the
    // completion report; its replies must not be mixed with these.
    if (delivery != delivery_ || !Busy()) return;
  }
  if (replyCount_ == kReplySize) {
    NoteFailure(QStringLiteral("The mail server sent a reply line longer than %1 characters.").arg(kReplySize - 2));
    replyCount_ = 0;
    Run(kBroken);
  }
}

// ------------------------------------------------------------ sending

bool CSMTP::SendCommand(const QByteArray& command, StateFn next, const char* shown) {
  if (command.size() > kCommandSize)
    return Fail(&CSMTP::Finish, kFailed, QStringLiteral("The sender or recipient address is too long."));
  std::memcpy(command_, command.constData(), static_cast<size_t>(command.size()));
  command_[command.size()] = '\0';
  Record(QStringLiteral("C: ") + (shown ? QString::fromLatin1(shown) : Printable(command.chopped(2))));
  int error = Transmit(command_, static_cast<int>(command.size()));
  if (error != 0 && error != platform::WSAEWOULDBLOCK) {
    lastError_ = error;
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("Could not send to the mail server: %1.").arg(platform::WsaErrorText(error)));
  }
  return Go(next);
}

bool CSMTP::NextBodyLine(const char*& line, int& length) {
  auto find = [this](int from) {
    return static_cast<const char*>(std::memchr(in_.get() + from, '\n', static_cast<size_t>(inEnd_ - from)));
  };
  const char* lf = find(inPos_);
  if (!lf && body_ && !body_->atEnd()) {
    // Too little left for a whole line: keep the rest and read on behind it,
    // until a line end comes, the body ends or the line is too long anyway.
    std::memmove(in_.get(), in_.get() + inPos_, static_cast<size_t>(inEnd_ - inPos_));
    inEnd_ -= inPos_;
    inPos_ = 0;
    while (!lf && inEnd_ < kInSize && !body_->atEnd()) {
      const qint64 n = body_->read(in_.get() + inEnd_, kInSize - inEnd_);
      if (n <= 0) {  // nothing although not at the end: the file cannot be read
        bodyFault_ = BodyFault::kReadError;
        return false;
      }
      const int searched = inEnd_;
      inEnd_ += static_cast<int>(n);
      lf = find(searched);
    }
  }
  const char* start = in_.get() + inPos_;
  if (inPos_ == inEnd_) return false;
  // No line end: the body ends without one, or the line is too long anyway.
  const char* end = lf ? lf : in_.get() + inEnd_;
  length = static_cast<int>(end - start);
  inPos_ += length + (lf ? 1 : 0);
  if (length > 0 && start[length - 1] == '\r') --length;  // the file may have CR LF ends
  if (length > kMaxLine) {
    bodyFault_ = BodyFault::kLineTooLong;
    return false;
  }
  line = start;
  return true;
}

// Fills the body block with as many prepared lines as it holds (7-bit, dot-
// stuffed, CR LF ended) and sends it as one piece: a few large sends instead
// of one per line, with the same bytes on the wire. The block is refilled
// only after the socket has finished with it (the write-blocked flag). At
// the end of the file the end-of-data line follows, once the last block is
// gone. A line that cannot be sent ends the delivery only after the lines
// before it have left, as if each had been sent on its own.
bool CSMTP::SendNextLines() {
  if (bodyFault_ != BodyFault::kNone) return FailBody(bodyFault_);
  if (BodyAtEnd()) {
    // Whatever the server has said by now, it said before it could have seen
    // the end of data: a reply out of turn, which only a server that refuses
    // the message sends. Bytes still waiting in the socket count as well, or
    // they would be taken for the answer to the end of data. The end of data
    // is then not sent at all, so the server cannot take the message as whole.
    PullWaitingBytes();
    if (replyCount_ > 0) return ReplyDuringBody();
    const bool changed = SendCommand(QByteArrayLiteral(".\r\n"), &CSMTP::AwaitDataEnd);
    dataEndSent_ = socket_.LastError() == 0;  // else it waits in the send queue
    return changed;
  }
  char* const block = block_.get();
  int filled = 0;
  const char* line = nullptr;
  int length = 0;
  while (filled + kMaxLineOut <= kBodyBlockSize && NextBodyLine(line, length)) {
    // Stuffed after the top bit is cleared: a byte like 0xAE goes out as a dot.
    if (length > 0 && (line[0] & 0x7F) == '.') block[filled++] = '.';
    std::memcpy(block + filled, line, static_cast<size_t>(length));
    filled += length;
    block[filled++] = '\r';
    block[filled++] = '\n';
  }
  if (filled == 0) return FailBody(bodyFault_);
  // The channel is 7-bit: the top bit of every byte goes, a word at a time.
  // CR, LF and the stuffing dots have it clear already.
  int i = 0;
  for (; i + 8 <= filled; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, block + i, 8);
    word &= 0x7F7F7F7F7F7F7F7FULL;
    std::memcpy(block + i, &word, 8);
  }
  for (; i < filled; ++i) block[i] = static_cast<char>(block[i] & 0x7F);
  int error = Transmit(block, filled);
  if (error == 0) return true;  // stay, and come straight back for the next block
  if (error == platform::WSAEWOULDBLOCK) {
    writeBlocked_ = true;
    return false;
  }
  lastError_ = error;
  return Fail(&CSMTP::Finish, kFailed,
              QStringLiteral("Could not send to the mail server: %1.").arg(platform::WsaErrorText(error)));
}

void CSMTP::PullWaitingBytes() {
  if (tls_.Active()) tls_.PullWaiting();
  while (replyCount_ < kReplySize) {
    int size = kReplySize - replyCount_;
    if (Collect(reply_ + replyCount_, size) != 0 || size == 0) break;  // nothing more now, or closed
    replyCount_ += size;
  }
}

// The server spoke while the message was still coming. Its first line is the
// reason; when the line is not whole yet, the rest is waited for (ReadReplies
// then hands it to SendBody).
bool CSMTP::ReplyDuringBody() {
  for (int i = 0; i + 1 < replyCount_; ++i) {
    if (reply_[i] != '\r' || reply_[i + 1] != '\n') continue;
    const QByteArray line(reply_, i);
    Record(QStringLiteral("S: ") + Printable(line));
    replyCount_ = 0;
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("The mail server interrupted the message: %1").arg(Printable(line)));
  }
  if (replyCount_ < kReplySize) return false;
  replyCount_ = 0;
  return Fail(&CSMTP::Finish, kFailed,
              QStringLiteral("The mail server sent a reply line longer than %1 characters.").arg(kReplySize - 2));
}

bool CSMTP::FailBody(BodyFault fault) {
  if (fault == BodyFault::kLineTooLong)
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("The message has a line longer than %1 characters.").arg(kMaxLine));
  return Fail(&CSMTP::Finish, kFailed, QStringLiteral("Could not read the message file."));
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
      result_ = kAborted;
      failure_.clear();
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
  if (!connMgr_.Connect(server_, port_, &socket_, this, 0))
    return Fail(&CSMTP::Finish, kFailed, QStringLiteral("The connection to the mail server is still busy."));
  return true;
}

bool CSMTP::AwaitConnection(int event) {
  switch (event) {
    case kConnected:
      // Every command waits for the reply to the one before, so holding a
      // small write back only delays: the end of data after the last block
      // of the message would wait for the server's delayed acknowledgement.
      // A failure here costs only that time.
      wsa::SetNoDelay(socket_.Handle(), true);
      if (security_ == SmtpSecurity::Tls) return StartSecuring();  // the greeting comes over TLS
      return Go(&CSMTP::AwaitGreeting);
    case kConnectFailed: {
      // The port is named: a port setting that is not a number is stored as
      // 0, and "connection refused" alone would not tell the user why.
      QString reason = QStringLiteral("Could not connect to the mail server %1 (port %2): %3.")
                           .arg(QString::fromUtf8(server_))
                           .arg(port_)
                           .arg(platform::WsaErrorText(lastError_));
      if (connMgr_.LookupFailed())
        reason.prepend(QStringLiteral("Winsocket error <%1> occured, Send failed!\n").arg(lastError_));
      return Fail(&CSMTP::Finish, kFailed, reason);
    }
    case kAbort:
      connMgr_.Abort(false);
      result_ = kAborted;
      failure_.clear();
      return Go(&CSMTP::Finish);
    case kTimedOut:
      connMgr_.Abort(false);
      return Fail(&CSMTP::Finish, kFailed, QStringLiteral("Timed out waiting for the mail server."));
    default:
      return false;
  }
}

bool CSMTP::AwaitGreeting(int event) {
  if (event == kReply2) {
    char host[81];
    if (wsa::GetHostName(host, sizeof host) != 0) {
      lastError_ = wsa::GetLastError();
      return Fail(&CSMTP::Finish, kFailed,
                  QStringLiteral("Could not get the name of this computer: %1.").arg(platform::WsaErrorText(lastError_)));
    }
    localHost_ = CommandArgument(QByteArray(host));
    if (Extended()) return SendEhlo();
    return SendCommand("HELO " + localHost_ + "\r\n", &CSMTP::AwaitHelo);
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
    nextRecipient_ = 0;
    if (recipients_.isEmpty())
      return Fail(&CSMTP::SendQuit, kFailed, QStringLiteral("The message has no recipient."));
    return SendCommand("RCPT TO:<" + recipients_[nextRecipient_++] + ">\r\n", &CSMTP::AwaitRcpt);
  }
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitRcpt(int event) {
  if (event == kReply2) {
    if (nextRecipient_ < recipients_.size())
      return SendCommand("RCPT TO:<" + recipients_[nextRecipient_++] + ">\r\n", &CSMTP::AwaitRcpt);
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

bool CSMTP::SendBody(int event) {
  // The block is refilled only once the socket has let go of it.
  if (event == kStep || event == kBlockDone) return writeBlocked_ ? false : SendNextLines();
  // No QUIT: within the message the server would take it for a line of it.
  // Closing mid-message tells it the message is not whole.
  if (event >= kReply1 && event <= kReply5)
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("The mail server interrupted the message: %1").arg(ReplyText()));
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::AwaitDataEnd(int event) {
  if (event == kBlockDone) {
    dataEndSent_ = true;
    return false;
  }
  // Only the answer to the end of data can complete the delivery; a reply
  // the server sent while the message was still coming is a refusal of it.
  if (event >= kReply1 && event <= kReply5 && !dataEndSent_)
    return Fail(&CSMTP::SendQuit, kFailed,
                QStringLiteral("The mail server interrupted the message: %1").arg(ReplyText()));
  if (event == kReply2) {
    result_ = kDelivered;
    acceptReply_ = ReplyText();
    failure_.clear();
    return Go(&CSMTP::SendQuit);
  }
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::SendQuit(int) {
  const bool delivered = result_ == kDelivered;
  const bool changed = SendCommand(QByteArrayLiteral("QUIT\r\n"), &CSMTP::AwaitQuit);
  // The server answers for a message it has accepted: a connection that
  // breaks before QUIT leaves it delivered, lest the user send the fax twice.
  if (delivered && state_ == static_cast<StateFn>(&CSMTP::Finish)) result_ = kDelivered;
  return changed;
}

bool CSMTP::AwaitQuit(int event) {
  switch (event) {
    case kReply4:
    case kReply5:
      // Nobody refuses QUIT: a refusal here answers the end of data, and the
      // reply taken for that answer was one the server sent out of turn while
      // the message came. The message was not taken.
      if (result_ == kDelivered && !probe_) {
        result_ = kFailed;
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
      result_ = kAborted;
      failure_.clear();
      return Go(&CSMTP::Finish);
    default:
      return false;
  }
}

bool CSMTP::Finish(int) {
  silence_.stop();
  socket_.Close();
  tls_.Reset();  // after the socket: its queue may point into the channel's buffers
  if (result_ != kFailed) failure_.clear();  // e.g. a reset after the message was accepted
  server_.clear();
  sender_.clear();
  // Idle before the report: the receiver may start the next delivery.
  state_ = &CSMTP::Idle;
  if (notify_) OnDone();
  return true;
}

bool CSMTP::Idle(int) { return false; }

CNotifySMTP::~CNotifySMTP() { Abort(false); }

void CNotifySMTP::OnDone() {
  if (notifier_) notifier_->OnSendDone(value_, Result());
}

}  // namespace mail
