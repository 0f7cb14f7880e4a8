// The message part of the SMTP client: the body read from the message file
// in large pieces, sent in large blocks, 7-bit and dot-stuffed, and the end
// of data, which goes out only if the server has kept quiet until then.
#include <cstdint>
#include <cstring>

#include "mail/smtp.h"
#include "mail/smtptext.h"
#include "platform/wsaerrors.h"

namespace mail {

bool CSMTP::SendBody(int event) {
  // The block is refilled only once the stream has let go of it.
  if (event == kStep || event == kBlockDone) return d_.writeBlocked ? false : SendNextLines();
  // No QUIT: within the message the server would take it for a line of it.
  // Closing mid-message tells it the message is not whole.
  if (event >= kReply1 && event <= kReply5)
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("The mail server interrupted the message: %1").arg(ReplyText()));
  bool changed;
  return Common(event, changed) ? changed : false;
}

bool CSMTP::NextBodyLine(const char*& line, int& length) {
  auto find = [this](int from) {
    return static_cast<const char*>(std::memchr(in_.get() + from, '\n', static_cast<size_t>(d_.inEnd - from)));
  };
  const char* lf = find(d_.inPos);
  if (!lf && d_.body && !d_.body->atEnd()) {
    // Too little left for a whole line: keep the rest and read on behind it,
    // until a line end comes, the body ends or the line is too long anyway.
    std::memmove(in_.get(), in_.get() + d_.inPos, static_cast<size_t>(d_.inEnd - d_.inPos));
    d_.inEnd -= d_.inPos;
    d_.inPos = 0;
    while (!lf && d_.inEnd < kInSize && !d_.body->atEnd()) {
      const qint64 n = d_.body->read(in_.get() + d_.inEnd, kInSize - d_.inEnd);
      if (n <= 0) {  // nothing although not at the end: the file cannot be read
        d_.bodyFault = BodyFault::kReadError;
        return false;
      }
      const int searched = d_.inEnd;
      d_.inEnd += static_cast<int>(n);
      lf = find(searched);
    }
  }
  const char* start = in_.get() + d_.inPos;
  if (d_.inPos == d_.inEnd) return false;
  // No line end: the body ends without one, or the line is too long anyway.
  const char* end = lf ? lf : in_.get() + d_.inEnd;
  length = static_cast<int>(end - start);
  d_.inPos += length + (lf ? 1 : 0);
  if (length > 0 && start[length - 1] == '\r') --length;  // the file may have CR LF ends
  if (length > kMaxLine) {
    d_.bodyFault = BodyFault::kLineTooLong;
    return false;
  }
  line = start;
  return true;
}

// Sends the body block by block: a few large sends instead of one per line,
// with the same bytes on the wire. The block is refilled only after the
// stream has finished with it (the write-blocked flag). At the end of the
// file the end-of-data line follows, once the last block is gone. A line
// that cannot be sent ends the delivery only after the lines before it have
// left, as if each had been sent on its own.
bool CSMTP::SendNextLines() {
  if (d_.bodyFault != BodyFault::kNone) return FailBody(d_.bodyFault);
  if (BodyAtEnd()) {
    // Whatever the server has said by now, it said before it could have seen
    // the end of data: a reply out of turn, which only a server that refuses
    // the message sends. Bytes still waiting in the stream count as well, or
    // they would be taken for the answer to the end of data. The end of data
    // is then not sent at all, so the server cannot take the message as whole.
    PullWaitingBytes();
    if (d_.replies.Pending() > 0) return ReplyDuringBody();
    const bool changed = SendCommand(QByteArrayLiteral(".\r\n"), &CSMTP::AwaitDataEnd);
    d_.dataEndSent = !d_.commandQueued;
    return changed;
  }
  const int filled = FillBlock();
  if (filled == 0) return FailBody(d_.bodyFault);
  const int error = Stream().Send(block_.get(), filled);
  if (error == 0) return true;  // stay, and come straight back for the next block
  if (error == platform::WSAEWOULDBLOCK) {
    d_.writeBlocked = true;
    return false;
  }
  return FailSend(error);
}

// Fills the body block with as many prepared lines as it holds: 7-bit,
// dot-stuffed, CR LF ended.
int CSMTP::FillBlock() {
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
  return filled;
}

void CSMTP::PullWaitingBytes() {
  CByteStream& stream = Stream();
  stream.PullWaiting();
  CReplyFramer& replies = d_.replies;
  while (replies.Room() > 0) {
    int size = replies.Room();
    if (stream.Receive(replies.Space(), size) != 0 || size == 0) break;  // nothing more now, or closed
    replies.Added(size);
  }
}

// The server spoke while the message was still coming. Its first line is the
// reason; when the line is not whole yet, the rest is waited for (ReadReplies
// then hands it to SendBody).
bool CSMTP::ReplyDuringBody() {
  QByteArray line;
  switch (d_.replies.Next(line)) {
    case CReplyFramer::Frame::kMore:
      return false;
    case CReplyFramer::Frame::kTooLong:
      return Fail(&CSMTP::Finish, kFailed,
                  QStringLiteral("The mail server sent a reply line longer than %1 characters.")
                      .arg(CReplyFramer::kSize - 2));
    default:
      Record(QStringLiteral("S: ") + Printable(line));
      d_.replies.Clear();
      return Fail(&CSMTP::Finish, kFailed,
                  QStringLiteral("The mail server interrupted the message: %1").arg(Printable(line)));
  }
}

bool CSMTP::FailBody(BodyFault fault) {
  if (fault == BodyFault::kLineTooLong)
    return Fail(&CSMTP::Finish, kFailed,
                QStringLiteral("The message has a line longer than %1 characters.").arg(kMaxLine));
  return Fail(&CSMTP::Finish, kFailed, QStringLiteral("Could not read the message file."));
}

}  // namespace mail
