#pragma once
// Cuts what an SMTP server sends into lines and whole replies. A reply is
// one or more lines, each ended by CR LF; every line but the last has a dash
// behind the three-digit code ("250-SIZE 1000"). The bytes are read straight
// into the framer's buffer, which holds one line of at most kSize bytes.
#include <QByteArray>
#include <QList>

namespace mail {

class CReplyFramer {
 public:
  static constexpr int kSize = 512;      // the longest line taken, with its CR LF
  static constexpr int kMaxLines = 100;  // kept of one multi-line reply

  enum class Frame {
    kMore,     // no whole line yet
    kLine,     // a line after which the reply goes on
    kReply,    // the last line of a reply: Reply() now holds all of it
    kInvalid,  // a last line that does not start with a reply digit 1 to 5
    kTooLong,  // a full buffer without a line end; the buffer is emptied
  };

  // Where the next bytes go, and how many fit there.
  char* Space() { return bytes_ + count_; }
  int Room() const { return kSize - count_; }
  void Added(int n) { count_ += n; }
  // Bytes received and not yet taken as lines.
  int Pending() const { return count_; }
  void Clear() { count_ = 0; }

  // Takes the next line, without its CR LF, out of what has come.
  Frame Next(QByteArray& line);

  // Every line of the last complete reply, the last one last.
  const QList<QByteArray>& Reply() const { return reply_; }
  // The last line of the last complete (or invalid) reply.
  const QByteArray& LastLine() const { return last_; }
  // The first digit of the last complete reply, 1 to 5.
  int Digit() const { return digit_; }

 private:
  char bytes_[kSize];
  int count_ = 0;
  QList<QByteArray> lines_;  // the lines so far of a reply being read
  QList<QByteArray> reply_;
  QByteArray last_;
  int digit_ = 0;
};

}  // namespace mail
