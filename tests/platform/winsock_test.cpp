// The socket layer: message routing through the registry, the emulated
// socket events, the send queue, host lookups and the error reporters.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "mail/mailtestkit.h"
#include "platform/winsock.h"
#include "platform/wsaerrors.h"
#include "support/scriptednetwork.h"
#include "support/testenv.h"

namespace {

using namespace platform;

// Keeps every message handed to it, in arrival order. It makes the protected register and
// deregister calls public so that a test can put it in the registry under any handle and kind.
class RecordingCallback : public CWinsockEventCallback {
 public:
  struct Seen {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Seen> seen;
  long HandleEvent(EventWindow*, unsigned message, WPARAM wParam, LPARAM lParam) override {
    seen.push_back({message, wParam, lParam});
    return 0;
  }
  using CWinsockEventCallback::DeregisterCallback;
  using CWinsockEventCallback::RegisterCallback;
};

// One recorded listener call. The defaulted equality lets whole event lists be compared at once.
struct StreamEvent {
  int event;
  int error;
  const void* tag;
  bool operator==(const StreamEvent&) const = default;
};

// Records stream events; optionally reads a few bytes on every read event.
class StreamRecorder : public CStreamListener {
 public:
  explicit StreamRecorder(CStreamSocket* socket = nullptr, int readSize = 0) : socket_(socket), readSize_(readSize) {}
  std::vector<StreamEvent> events;
  QByteArray received;
  // Reads inside the callback, as a listener would. With a read size of 2 and seven bytes sent,
  // the socket must keep raising read events while data waits, giving reads of 2, 2, 2 and 1
  // bytes.
  void StreamCallback(int, int event, int error, const void* tag) override {
    events.push_back({event, error, tag});
    if (event == CStreamSocket::kReadable && socket_ && readSize_ > 0) {
      char buf[64];
      int size = readSize_;
      // size goes in as the room in buf and is then used as the count to keep. Bytes are appended
      // only when Receive returns 0.
      if (socket_->Receive(buf, size) == 0) received.append(buf, size);
    }
  }
  int Count(int event) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const StreamEvent& e) { return e.event == event; }));
  }

 private:
  CStreamSocket* socket_;
  int readSize_;
};

sockaddr_in Loopback(quint16 port) {
  sockaddr_in a = EmptySocketAddress();
  a.sin_addr.s_addr = ::inet_addr("127.0.0.1");
  a.sin_port = htons(port);
  return a;
}

class WinsockTest : public ::testing::Test {
 protected:
  // Drains the fatal errors and boxes left by earlier tests, so each test's counts start at zero.
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    mailtest::TakeFatalErrors();
    testenv::Boxes().Clear();
  }
  // Connects socket to a loopback server; returns the server's end.
  QTcpSocket* ConnectTo(CStreamSocket& socket, CStreamListener& listener) {
    // One server serves the whole test. Port 0 lets the system pick a free port, which is read
    // back through serverPort.
    if (!server_.isListening()) server_.listen(QHostAddress::LocalHost, 0);
    socket.SetListener(&listener, 5);
    int rc = socket.Connect(Loopback(server_.serverPort()));
    // A non-blocking connect may finish at once or report WSAEWOULDBLOCK. The wait below covers
    // both.
    EXPECT_TRUE(rc == 0 || rc == platform::WSAEWOULDBLOCK) << rc;
    // Waits for both ends, so that nextPendingConnection has a connection to return.
    EXPECT_TRUE(mailtest::WaitUntil([&] { return socket.State() == CStreamSocket::kOpen && server_.hasPendingConnections(); }));
    return server_.nextPendingConnection();
  }
  // Sends blocks of size bytes (kept in blocks) until a send is refused.
  static int FillUntilRefused(CStreamSocket& socket, std::vector<QByteArray>& blocks, int size) {
    int rc = 0;
    // Stops at the first nonzero return or after 400 blocks. blocks keeps every buffer alive for
    // the whole test, because a refused block is sent later from the caller's own memory.
    for (int i = 0; i < 400 && rc == 0; ++i) {
      // Each block is filled with its own letter, cycling through a to z, so bytes sent out of
      // order would not match.
      blocks.push_back(QByteArray(size, static_cast<char>('a' + i % 26)));
      rc = socket.Send(blocks.back().constData(), static_cast<int>(blocks.back().size()));
    }
    return rc;
  }

  QTcpServer server_;
};

TEST_F(WinsockTest, MessagesAreRoutedByKindInOrderAndUnknownOnesDropped) {
  RecordingCallback request, socket;
  // Both register the same handle under different kinds, so routing has to choose by kind and not
  // only by handle.
  request.RegisterCallback(900001, kRequestCallback);
  socket.RegisterCallback(900001, kSocketCallback);
  EventWindow* w = EventWindowHandle();
  ASSERT_NE(w, nullptr);
  // Each message carries its own number as lParam, so the arrival order can be compared directly.
  for (unsigned m : {1024u, 1025u, 1026u, 1029u, 1030u, 1031u}) w->Post(m, 900001, m);
  w->Post(1025, 900002, 1);  // nobody waits for this handle
  w->Post(1030, 900001, MakeEventParam(FD_READ, 10054));
  mailtest::Pump(50);
  std::vector<LPARAM> toRequest, toSocket;
  for (auto& s : request.seen) toRequest.push_back(s.lParam);
  for (auto& s : socket.seen) toSocket.push_back(s.lParam);
  // 1024, 1025, 1026 and 1029 reach the request callback and 1030 reaches the socket callback.
  // 1031 and the message for the unknown handle reach no one, and dropping them is not fatal.
  EXPECT_EQ(toRequest, (std::vector<LPARAM>{1024, 1025, 1026, 1029}));
  EXPECT_EQ(toSocket, (std::vector<LPARAM>{1030, MakeEventParam(FD_READ, 10054)}));
  // MakeEventParam packs an event and an error into one value, and EventOf and ErrorOf take them
  // out again. FD_READ comes back as 1.
  EXPECT_EQ(EventOf(toSocket[1]), 1u);
  EXPECT_EQ(ErrorOf(toSocket[1]), 10054u);
  request.DeregisterCallback(900001, kRequestCallback);
  socket.DeregisterCallback(900001, kSocketCallback);
  EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
}

TEST_F(WinsockTest, RegistryMisuseIsFatal) {
  RecordingCallback a;
  // Registering the same handle and kind twice is one fatal error with its own box. Deregistering
  // it once more than it was registered is another.
  a.RegisterCallback(900010, kSocketCallback);
  a.RegisterCallback(900010, kSocketCallback);
  a.DeregisterCallback(900010, kSocketCallback);
  a.DeregisterCallback(900010, kSocketCallback);
  EXPECT_EQ(mailtest::TakeFatalErrors(), 2);
  auto& shown = testenv::Boxes().shown;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Can't register CWinsockEventCallback object."));
  EXPECT_EQ(shown[1].text, QStringLiteral("Can't deregister CWinsockEventCallback object."));
  EXPECT_EQ(shown[0].caption, QStringLiteral("Winsock Classes Fatal Error"));
  // The event window already exists from the socket layer started in SetUp, so creating a second
  // one must fail.
  EXPECT_FALSE(CreateEventWindow()) << "one event window per program";
}

TEST_F(WinsockTest, WinsockErrorTextFormatsUnknownErrorsAndCutsLongTexts) {
  // The result is the text, then CRLF, then the code in brackets, then the code's message. This
  // code gets the fallback message.
  EXPECT_EQ(WinsockErrorText(QStringLiteral("Error: Can't startup Winsock."), 10091),
            QStringLiteral("Error: Can't startup Winsock.\r\n[10091] Unknown Error."));
  const QString cut = WinsockErrorText(QString(200, 'x'), 0);
  // The suffix CRLF, '[10000]' and ' Unknown Error.' is 24 characters. The 200 x's are cut to 139,
  // giving 163 in all. Error 0 is printed as 10000.
  EXPECT_EQ(cut.size(), 163);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("xx\r\n[10000] Unknown Error.")));
}

TEST_F(WinsockTest, StartupFailureLeavesTheLayerStopped) {
  // Makes the next startup fail with this code. The failed object must keep the code and not count
  // as started.
  testenv::SetStartupFault(platform::WSASYSNOTREADY);
  {
    CWinsockStartup failed;
    EXPECT_EQ(failed.Error(), 10091);
    EXPECT_FALSE(failed.Started());
  }
  // Once the failed object is gone, a startup without a fault must succeed. Neither startup shows
  // a box.
  testenv::SetStartupFault(0);
  CWinsockStartup fine;
  EXPECT_EQ(fine.Error(), 0);
  EXPECT_TRUE(fine.Started());
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(WinsockTest, RefusedConnectReportsOnceWithItsErrorAndStaysConnecting) {
  CStreamSocket socket;
  StreamRecorder rec;
  socket.SetListener(&rec, 5);
  int rc = socket.Connect(Loopback(mailtest::ClosedPort()));
  // A refused connect shows up in one of two ways. Either it comes back as the return code at
  // once, or as WSAEWOULDBLOCK followed by one kConnected event that carries the error; in that
  // case the state stays kConnecting.
  if (rc == platform::WSAEWOULDBLOCK) {
    ASSERT_TRUE(mailtest::WaitUntil([&] { return !rec.events.empty(); }));
    mailtest::Pump(30);
    EXPECT_EQ(rec.events, (std::vector<StreamEvent>{{CStreamSocket::kConnected, 10061, nullptr}}));
    EXPECT_EQ(socket.State(), CStreamSocket::kConnecting);
  } else {
    EXPECT_EQ(rc, 10061);  // refused at once: no event follows
    mailtest::Pump(30);
    EXPECT_TRUE(rec.events.empty());
  }
}

TEST_F(WinsockTest, ReadEventsRepeatWhileDataWaitsThenOneClose) {
  CStreamSocket socket;
  StreamRecorder rec(&socket, 2);  // reads two bytes per event
  QTcpSocket* peer = ConnectTo(socket, rec);
  ASSERT_NE(peer, nullptr);
  peer->write("abcdefg");
  peer->flush();
  // The peer closes right after writing, so the close arrives while unread data remains. The
  // single kClosed must still come after every read.
  peer->disconnectFromHost();
  ASSERT_TRUE(mailtest::WaitUntil([&] { return rec.Count(CStreamSocket::kClosed) > 0; }));
  mailtest::Pump(50);
  EXPECT_EQ(rec.received, "abcdefg");
  EXPECT_EQ(rec.Count(CStreamSocket::kClosed), 1);
  EXPECT_EQ(rec.events.back().event, CStreamSocket::kClosed) << "the close comes after all the data";
  EXPECT_EQ(rec.events.front().event, CStreamSocket::kConnected);
}

TEST_F(WinsockTest, SendQueueKeepsOrderWithoutCopyingAndReportsEachBlock) {
  CStreamSocket socket;
  StreamRecorder rec;
  QTcpSocket* peer = ConnectTo(socket, rec);
  ASSERT_NE(peer, nullptr);
  // The peer does not read yet: fill the socket until a send is refused.
  std::vector<QByteArray> blocks;
  // While the peer does not read, 256 KiB blocks soon fill the buffers. The refused block stays
  // queued.
  ASSERT_EQ(FillUntilRefused(socket, blocks, 256 * 1024), platform::WSAEWOULDBLOCK);
  QByteArray tail = "the last block";
  EXPECT_EQ(socket.Send(tail.constData(), static_cast<int>(tail.size())), platform::WSAEWOULDBLOCK)
      << "queued behind the waiting block";
  QByteArray expected;
  for (auto& b : blocks) expected += b;
  expected += tail;
  QByteArray got;
  ASSERT_TRUE(mailtest::WaitUntil([&] {
    got += peer->readAll();
    return got.size() >= expected.size();
  }, 20000));
  EXPECT_TRUE(got == expected);
  // Only the two queued sends report kWriteDone. Blocks accepted at once report nothing.
  mailtest::WaitUntil([&] { return rec.Count(CStreamSocket::kWriteDone) == 2; });
  std::vector<StreamEvent> done;
  for (auto& e : rec.events)
    if (e.event == CStreamSocket::kWriteDone) done.push_back(e);
  ASSERT_EQ(done.size(), 2u);
  // Tags are the caller's own buffer pointers, each with error 0, in queue order.
  EXPECT_EQ(done[0], (StreamEvent{CStreamSocket::kWriteDone, 0, blocks.back().constData()}));
  EXPECT_EQ(done[1], (StreamEvent{CStreamSocket::kWriteDone, 0, tail.constData()}));
  EXPECT_TRUE(socket.SendQueueEmpty());
}

TEST_F(WinsockTest, CloseDropsQueuedBlocksSilently) {
  CStreamSocket socket;
  StreamRecorder rec;
  QTcpSocket* peer = ConnectTo(socket, rec);
  ASSERT_NE(peer, nullptr);
  std::vector<QByteArray> blocks;
  ASSERT_EQ(FillUntilRefused(socket, blocks, 1 << 20), platform::WSAEWOULDBLOCK);
  std::size_t before = rec.events.size();
  // Close empties the queue without any event for the dropped blocks, and a second Close also
  // returns 0.
  EXPECT_EQ(socket.Close(), 0);
  EXPECT_TRUE(socket.SendQueueEmpty());
  EXPECT_EQ(socket.Close(), 0) << "closing again touches nothing";
  mailtest::Pump(50);
  EXPECT_EQ(rec.events.size(), before);
}

TEST_F(WinsockTest, HostLookupStatesAndLateCompletionAfterCancel) {
  // The script answers this name with two addresses and error 0.
  testenv::SetScriptedLookups({{"mailhost", {{::inet_addr("192.0.2.7"), ::inet_addr("192.0.2.8")}, 0}}});
  struct Done : CLookupListener {
    std::vector<int> errors;
    void OnLookupDone(int, int error) override { errors.push_back(error); }
  } done;
  CHostLookup lookup;
  QByteArray name = "mailhost";
  lookup.SetHostName(name.constData());
  // Cancel before any Start returns 2. A Start while one is running returns 1, and Cancel of a
  // running lookup returns 0.
  EXPECT_EQ(lookup.Cancel(), 2);
  ASSERT_EQ(lookup.Start(&done, 1), 0);
  EXPECT_EQ(lookup.Start(&done, 1), 1);
  EXPECT_EQ(lookup.Cancel(), 0);
  // The scripted answer may still complete after the cancel, but the listener must not hear of it
  // even when the event loop runs.
  mailtest::Pump(50);
  EXPECT_TRUE(done.errors.empty());

  ASSERT_EQ(lookup.Start(&done, 1), 0);
  ASSERT_TRUE(mailtest::WaitUntil([&] { return !done.errors.empty(); }));
  EXPECT_EQ(done.errors, std::vector<int>{0});
  EXPECT_EQ(lookup.State(), CHostLookup::kDone);
  bool found = false;
  // Addresses come back in script order as AF_INET with port 0. Past the last one, found is false
  // and the address is zeroed.
  sockaddr_in a = lookup.FirstAddress(found);
  EXPECT_TRUE(found);
  EXPECT_EQ(a.sin_family, AF_INET);
  EXPECT_EQ(a.sin_port, 0);
  EXPECT_EQ(a.sin_addr.s_addr, ::inet_addr("192.0.2.7"));
  a = lookup.NextAddress(found);
  EXPECT_TRUE(found);
  EXPECT_EQ(a.sin_addr.s_addr, ::inet_addr("192.0.2.8"));
  a = lookup.NextAddress(found);
  EXPECT_FALSE(found);
  EXPECT_EQ(a.sin_addr.s_addr, 0u);
  testenv::SetScriptedLookups({});
  EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
}

}  // namespace
