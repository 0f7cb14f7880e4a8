/*
 * Runs a connection as a queue of events: Open queues the opening, Say and HangUp queue what the
 * peer does, and a blocked Send queues its bytes. Step takes one event off the front and calls the
 * connection listener or the stream listener. Client bytes reach wire_ and onClientBytes either
 * inside Send or when their kSent event is stepped. Arrived bytes wait in inbox_ until Receive
 * copies them out. Close and a second Open drop every pending event.
 */
#include "support/scriptedstream.h"

#include <algorithm>
#include <cstring>

#include "mail/connmgr.h"
#include "platform/wsaerrors.h"

namespace testenv {

// The test's settings (onOpen, onClientBytes, openError, queueEvery) survive the reset. Open
// always returns true; a nonzero openError shows only when the kOpened event is stepped.
bool ScriptedStream::Open(const QByteArray&, std::uint16_t, mail::CConnectionListener* listener,
                          mail::CStreamListener* events) {
  // One connection a stream: a second Open starts from nothing.
  events_.clear();
  inbox_.clear();
  wire_.clear();
  sends_ = queuedSends_ = 0;
  opened_ = stalled_ = peerClosed_ = false;
  closeError_ = 0;
  opener_ = listener;
  listener_ = events;
  events_.push_back({Kind::kOpened, {}});
  return true;
}

void ScriptedStream::AbortOpen() {
  // Only the pending opening is dropped; bytes the peer already queued with Say stay in the queue.
  std::erase_if(events_, [](const Event& e) { return e.kind == Kind::kOpened; });
}

void ScriptedStream::Say(const QByteArray& bytes) {
  // Empty bytes queue nothing, so the client never gets kReadable with an empty inbox.
  if (!bytes.isEmpty()) events_.push_back({Kind::kArrive, bytes});
}

void ScriptedStream::HangUp(int error) { events_.push_back({Kind::kHangUp, {}, nullptr, error}); }

void ScriptedStream::Take(const QByteArray& bytes) {
  wire_ += bytes;
  if (onClientBytes) onClientBytes(bytes);
}

bool ScriptedStream::Step() {
  if (events_.empty()) return false;
  Event e = std::move(events_.front());
  events_.pop_front();
  switch (e.kind) {
    case Kind::kOpened:
      // opened_ stays false here, so Send and Receive then answer WSAENOTCONN.
      if (openError != 0) {
        opener_->OnConnected(0, mail::CConnMgr::kFailed);
        break;
      }
      opened_ = true;
      // onOpen runs before OnConnected, so a greeting the peer queues with Say is stepped only
      // after the client has heard that it is connected.
      if (onOpen) onOpen();
      opener_->OnConnected(0, mail::CConnMgr::kConnected);
      break;
    case Kind::kArrive:
      inbox_ += e.bytes;
      if (listener_) listener_->StreamCallback(cookie_, platform::CStreamSocket::kReadable, 0, nullptr);
      break;
    case Kind::kSent:
      --queuedSends_;
      Take(e.bytes);
      // The tag is the data pointer the blocked Send was given, handed back with kWriteDone.
      if (listener_) listener_->StreamCallback(cookie_, platform::CStreamSocket::kWriteDone, 0, e.tag);
      break;
    case Kind::kHangUp:
      // What still waited to be sent is lost with the connection.
      std::erase_if(events_, [](const Event& q) { return q.kind == Kind::kSent; });
      queuedSends_ = 0;
      // After this, Send fails with closeError_ or WSAECONNRESET, and Receive reports the close
      // once the inbox is empty.
      peerClosed_ = true;
      closeError_ = e.error;
      if (listener_) listener_->StreamCallback(cookie_, platform::CStreamSocket::kClosed, e.error, nullptr);
      break;
  }
  return true;
}

int ScriptedStream::Send(const char* data, int length) {
  if (!opened_) return platform::WSAENOTCONN;
  if (peerClosed_) return closeError_ != 0 ? closeError_ : platform::WSAECONNRESET;
  const QByteArray bytes(data, length);
  ++sends_;
  // A stalled send is counted but queued nowhere, so its bytes never reach wire_ and no kWriteDone
  // follows.
  if (stalled_) return platform::WSAEWOULDBLOCK;  // never leaves
  // Once one send waits, later ones wait behind it so bytes keep their order. With queueEvery 3,
  // sends 1 and 2 leave, 3 waits, 4 also waits while 3 is queued; after both are stepped, 5 leaves
  // and 6 waits.
  if (queuedSends_ > 0 || (queueEvery > 0 && sends_ % queueEvery == 0)) {
    ++queuedSends_;
    events_.push_back({Kind::kSent, bytes, data});
    return platform::WSAEWOULDBLOCK;
  }
  Take(bytes);
  return 0;
}

int ScriptedStream::Receive(char* buffer, int& size) {
  if (!opened_) {
    size = 0;
    return platform::WSAENOTCONN;
  }
  // A negative size counts as zero. With 10 bytes waiting and size 4, four are copied and six stay
  // for the next call.
  const int n = std::min<int>(std::max(size, 0), static_cast<int>(inbox_.size()));
  std::memcpy(buffer, inbox_.constData(), static_cast<size_t>(n));
  inbox_.remove(0, n);
  size = n;
  // Data gives 0. An empty inbox after a clean hang-up gives 0 with size 0; after one with an
  // error, that error. An open, empty stream gives WSAEWOULDBLOCK.
  if (n > 0 || peerClosed_) return n > 0 || closeError_ == 0 ? 0 : closeError_;
  return platform::WSAEWOULDBLOCK;
}

void ScriptedStream::Close() {
  // A closed socket reports nothing more.
  opened_ = false;
  // wire_ is kept, so a test can still read what the peer took in after the client closed.
  events_.clear();
  inbox_.clear();
  queuedSends_ = 0;
}

}  // namespace testenv
