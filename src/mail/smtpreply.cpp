/*
 * Splits buffered server bytes at the first CR LF, gathering dash-marked lines until a final line
 * completes the reply and yields its first digit.
 */
#include "mail/smtpreply.h"

#include <cstring>
#include <utility>

namespace mail {

CReplyFramer::Frame CReplyFramer::Next(QByteArray& line) {
  int end = -1;
  for (int i = 0; i + 1 < count_; ++i)
    if (bytes_[i] == '\r' && bytes_[i + 1] == '\n') {
      end = i;
      break;
    }
  if (end < 0) {
    if (count_ < kSize) return Frame::kMore;
    count_ = 0;
    return Frame::kTooLong;
  }
  line = QByteArray(bytes_, end);
  count_ -= end + 2;
  std::memmove(bytes_, bytes_ + end + 2, static_cast<size_t>(count_));
  if (end >= 4 && line[3] == '-') {  // more lines of the same reply follow
    if (lines_.size() < kMaxLines) lines_.append(line);
    return Frame::kLine;
  }
  last_ = line;
  reply_ = std::exchange(lines_, {});
  reply_.append(line);
  // An empty last line gives '\0', which fails the digit check and returns kInvalid.
  const char first = end > 0 ? line[0] : '\0';
  if (first < '1' || first > '5') return Frame::kInvalid;
  digit_ = first - '0';
  return Frame::kReply;
}

}  // namespace mail
