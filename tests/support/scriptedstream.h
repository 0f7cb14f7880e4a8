#pragma once
// An in-memory stand-in for the connection to a server. What the client
// sends goes to the test's peer (onOpen, onClientBytes); what the peer says,
// and its hanging up, are queued as events and reach the client one at a
// time, only when the test steps the stream. Nothing happens between steps:
// a dialogue runs without sockets, timers or waiting, and the same script
// gives the same run every time.
#include <QByteArray>

#include <deque>
#include <functional>

#include "mail/bytestream.h"

namespace testenv {

class ScriptedStream : public mail::CTransport {
 public:
  // The peer's side, called while the client opens the stream and with
  // every piece of bytes the peer takes in. They may queue what the peer does.
  std::function<void()> onOpen;
  std::function<void(const QByteArray&)> onClientBytes;
  int openError = 0;  // opening fails with this Winsock error (0: it works)
  // Every n-th send waits in the send queue and leaves with a later event,
  // as a send to a full socket does (0: every send leaves at once).
  int queueEvery = 0;

  // What the peer does, in the order called.
  void Say(const QByteArray& bytes);  // bytes arrive as one piece
  void HangUp(int error = 0);         // the peer closes; with an error, e.g. a reset
  void StopReading() { stalled_ = true; }  // from now on sends wait in the queue for good

  // Delivers the next queued event; false when there is none.
  bool Step();
  // Everything the peer has taken in.
  const QByteArray& Wire() const { return wire_; }
  bool Opened() const { return opened_; }

  bool Open(const QByteArray& host, std::uint16_t port, mail::CConnectionListener* listener,
            mail::CStreamListener* events) override;
  void AbortOpen() override;
  int OpenError() const override { return openError; }
  bool LookupFailed() const override { return false; }
  int Send(const char* data, int length) override;
  int Receive(char* buffer, int& size) override;
  void SetListener(mail::CStreamListener* listener, int cookie) override {
    listener_ = listener;
    cookie_ = cookie;
  }
  void Close() override;

 private:
  enum class Kind { kOpened, kArrive, kSent, kHangUp };
  struct Event {
    Kind kind;
    QByteArray bytes;
    const void* tag = nullptr;
    int error = 0;
  };
  void Take(const QByteArray& bytes);

  std::deque<Event> events_;
  mail::CConnectionListener* opener_ = nullptr;
  mail::CStreamListener* listener_ = nullptr;
  int cookie_ = 0;
  QByteArray inbox_;  // arrived, not yet received by the client
  QByteArray wire_;
  int sends_ = 0;
  int queuedSends_ = 0;  // sends waiting in the queue
  bool opened_ = false;
  bool stalled_ = false;
  bool peerClosed_ = false;
  int closeError_ = 0;
};

}  // namespace testenv
