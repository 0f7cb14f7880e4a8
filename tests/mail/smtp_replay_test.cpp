// The SMTP client against scripted server dialogues on an in-memory
// connection, whose replies arrive in random-sized pieces, and against broken
// and random reply bytes: every delivery ends exactly once, and nothing the
// server sends ends the program.
#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "mail/smtp.h"
#include "platform/wsaerrors.h"
#include "mailtestkit.h"
#include "support/scriptednetwork.h"
#include "support/scriptedstream.h"
#include "support/testenv.h"

namespace {

using mail::CSMTP;

class TestSMTP : public CSMTP {
 public:
  TestSMTP() = default;
  explicit TestSMTP(std::unique_ptr<mail::CTransport> transport) : CSMTP(std::move(transport)) {}
  int done = 0;

 protected:
  void OnDone() override { ++done; }
};

// The server's end of an in-memory connection: answers each command from a
// table and cuts every reply into random pieces, each its own arrival.
class ScriptedServer {
 public:
  ScriptedServer(unsigned seed, int maxPiece) : rng_(seed), maxPiece_(maxPiece) {}

  // The client's side of the connection to this server.
  std::unique_ptr<mail::CTransport> Connection() {
    auto stream = std::make_unique<testenv::ScriptedStream>();
    stream_ = stream.get();
    stream->onOpen = [this] { Accept(); };
    stream->onClientBytes = [this](const QByteArray& data) { Read(data); };
    return stream;
  }
  testenv::ScriptedStream& Stream() { return *stream_; }

  QByteArray greeting = "220 scripted ready\r\n";
  std::map<QByteArray, QByteArray> replies = {
      {"HELO", "250 hello\r\n"}, {"MAIL", "250 ok\r\n"},   {"RCPT", "250 ok\r\n"},
      {"DATA", "354 go on\r\n"}, {".", "250 queued\r\n"},  {"QUIT", "221 bye\r\n"}};
  bool resetAfterGreeting = false;
  bool resetDuringBody = false;  // stop reading after the go-ahead for DATA, then reset
  bool closeAfterGreeting = false;
  bool resetAfterAccept = false;  // reset together with the reply to the end of data
  bool wholeReplies = false;      // every reply in one piece
  // Once this many bytes of the message have come: refuse it with this
  // reply, stop reading, and reset the connection.
  int refuseBodyAfter = 0;
  QByteArray bodyRefusal = "552 5.3.4 Message size exceeds fixed limit\r\n";
  QByteArray wire;  // what the client sent

 private:
  void Accept() {
    Queue(greeting);
    if (resetAfterGreeting) stream_->HangUp(platform::WSAECONNRESET);
    if (closeAfterGreeting) stream_->HangUp();
    hungUp_ = resetAfterGreeting || closeAfterGreeting;
  }
  void Read(const QByteArray& data) {
    wire += data;
    // A server that hangs up after its greeting answers nothing, however
    // quickly the client speaks.
    if (hungUp_) return;
    pending_ += data;
    if (inData_) bodyBytes_ += data.size();
    if (inData_ && refuseBodyAfter > 0 && bodyBytes_ > refuseBodyAfter) {
      Queue(bodyRefusal);
      StallThenReset();
      return;
    }
    qsizetype end;
    while ((end = pending_.indexOf("\r\n")) >= 0) {
      QByteArray line = pending_.left(end);
      pending_.remove(0, end + 2);
      if (inData_) {
        if (line == ".") {
          inData_ = false;
          Queue(replies["."]);
          if (resetAfterAccept) stream_->HangUp(platform::WSAECONNRESET);
        }
        continue;
      }
      QByteArray verb = line.left(4).toUpper();
      if (verb == "DATA") inData_ = true;
      if (verb == "DATA" && resetDuringBody) {
        Queue(replies["DATA"]);
        StallThenReset();
        return;
      }
      auto it = replies.find(verb);
      if (it != replies.end()) Queue(it->second);
    }
  }
  void StallThenReset() {
    hungUp_ = true;
    stream_->StopReading();
    stream_->HangUp(platform::WSAECONNRESET);
  }
  void Queue(const QByteArray& bytes) {
    std::uniform_int_distribution<int> size(1, maxPiece_);
    for (int at = 0; at < bytes.size();) {
      int n = wholeReplies ? static_cast<int>(bytes.size()) : std::min<int>(size(rng_), static_cast<int>(bytes.size()) - at);
      stream_->Say(bytes.mid(at, n));
      at += n;
    }
  }

  testenv::ScriptedStream* stream_ = nullptr;  // owned by the client
  QByteArray pending_;
  bool inData_ = false;
  qsizetype bodyBytes_ = 0;
  bool hungUp_ = false;
  std::mt19937 rng_;
  int maxPiece_;
};

class SmtpReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    mailtest::TakeFatalErrors();
    QFile f(QStringLiteral("replay.tmp"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("Subject: replay\n\n.dot\nbody\n");
    f.close();
  }
  void TearDown() override { EXPECT_EQ(mailtest::TakeFatalErrors(), 0) << "network input ended the program"; }

  // Runs one delivery against the server at the other end of the client's
  // connection, stepping the connection until the delivery ends; false if it
  // never ended. Once nothing is left to step, only the client's own timers
  // can end it.
  bool Run(ScriptedServer& server, TestSMTP& smtp) {
    QFile body(QStringLiteral("replay.tmp"));
    body.open(QIODevice::ReadOnly);
    if (!smtp.Start(QStringLiteral("mail.example"), 25, &body, QStringLiteral("s@example.org"),
                    {QStringLiteral("r@example.org")}))
      return false;
    testenv::ScriptedStream& stream = server.Stream();
    bool ended = true;
    for (int steps = 0; smtp.done == 0 && ended; ++steps) {
      if (steps > 1000000 || !stream.Step()) ended = mailtest::WaitUntil([&] { return smtp.done > 0; }, 10000);
    }
    if (!ended) smtp.Abort(false);
    while (stream.Step()) {  // whatever comes late must not end it again
    }
    return ended;
  }
};

struct Dialogue {
  const char* name;
  std::function<void(ScriptedServer&)> script;
  int result;
  const char* reasonHas;
};
void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }

class SmtpChunkTest : public SmtpReplayTest, public ::testing::WithParamInterface<Dialogue> {};

TEST_P(SmtpChunkTest, SameOutcomeHoweverTheRepliesAreCut) {
  const Dialogue& d = GetParam();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    ScriptedServer server(seed, seed % 3 == 0 ? 40 : 3);
    d.script(server);
    TestSMTP smtp(server.Connection());
    // Some runs have every send, or every third or fifth, wait in the queue,
    // as on a full socket.
    server.Stream().queueEvery = seed % 2 == 1 ? static_cast<int>(seed) : 0;
    ASSERT_TRUE(Run(server, smtp));
    EXPECT_EQ(smtp.done, 1);
    EXPECT_EQ(smtp.Result(), d.result) << smtp.FailureReason().toStdString();
    EXPECT_TRUE(smtp.FailureReason().contains(QLatin1String(d.reasonHas))) << smtp.FailureReason().toStdString();
    if (d.result == CSMTP::kDelivered) {
      EXPECT_TRUE(server.wire.endsWith("DATA\r\nSubject: replay\r\n\r\n..dot\r\nbody\r\n.\r\nQUIT\r\n"))
          << server.wire.toStdString();
    }
  }
}

const QByteArray kLongLine(600, 'x');

INSTANTIATE_TEST_SUITE_P(
    Dialogues, SmtpChunkTest,
    ::testing::Values(
        Dialogue{"PlainReplies", [](ScriptedServer&) {}, CSMTP::kDelivered, ""},
        Dialogue{"MultiLineReplies",
                 [](ScriptedServer& s) {
                   s.greeting = "220-first\r\n220-second\r\n220 last\r\n";
                   s.replies["HELO"] = "250-peer\r\n250-SIZE 1000\r\n250 HELP\r\n";
                   s.replies["."] = "250-queued\r\n250 as 1234\r\n";
                 },
                 CSMTP::kDelivered, ""},
        Dialogue{"TransientRefusalOfMail", [](ScriptedServer& s) { s.replies["MAIL"] = "451 4.3.0 try later\r\n"; },
                 CSMTP::kFailed, "451 4.3.0 try later"},
        Dialogue{"ReplyNotStartingWithADigit", [](ScriptedServer& s) { s.greeting = "hello there\r\n"; },
                 CSMTP::kFailed, "invalid reply: hello there"},
        Dialogue{"ReplyDigitOutOfRange", [](ScriptedServer& s) { s.replies["RCPT"] = "650 what\r\n"; },
                 CSMTP::kFailed, "invalid reply: 650 what"},
        Dialogue{"ReplyLongerThanTheBuffer", [](ScriptedServer& s) { s.greeting = "220 " + kLongLine + "\r\n"; },
                 CSMTP::kFailed, "longer than 510"},
        // "250" right behind "354" came before the end of data was sent: it
        // cannot be the answer to it, and the real answer refuses the mail.
        Dialogue{"ReplyDuringTheBodyIsARefusal",
                 [](ScriptedServer& s) {
                   s.wholeReplies = true;
                   s.replies["DATA"] = "354 go on\r\n250 2.0.0 stray\r\n";
                   s.replies["."] = "554 5.7.1 Message refused\r\n";
                 },
                 CSMTP::kFailed, "interrupted the message: 250 2.0.0 stray"},
        Dialogue{"ResetAfterGreeting", [](ScriptedServer& s) { s.resetAfterGreeting = true; }, CSMTP::kFailed, ""},
        Dialogue{"ClosedAfterGreeting",
                 [](ScriptedServer& s) {
                   s.closeAfterGreeting = true;
                   s.greeting = "";
                 },
                 CSMTP::kFailed, "closed the connection"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpReplayTest, RandomReplyBytesNeverCrashOrHang) {
  std::mt19937 rng(20261216);
  const char alphabet[] = "12345 -\r\n\r\n250354221xyz";
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    QByteArray garbage;
    int length = std::uniform_int_distribution<int>(0, 1500)(rng);
    for (int i = 0; i < length; ++i)
      garbage.append(rng() % 4 == 0 ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % (sizeof alphabet - 1)]);
    ScriptedServer server(static_cast<unsigned>(round), 1 + round % 50);
    server.greeting = garbage;
    server.replies.clear();
    server.closeAfterGreeting = true;
    TestSMTP smtp(server.Connection());
    ASSERT_TRUE(Run(server, smtp)) << garbage.toHex().toStdString();
    EXPECT_EQ(smtp.done, 1);
    EXPECT_TRUE(smtp.Result() == CSMTP::kFailed || smtp.Result() == CSMTP::kDelivered);
    EXPECT_FALSE(smtp.Busy());
  }
}

// The same for the extended dialogue: random EHLO replies (extensions, SIZE,
// AUTH), and random bytes where the TLS handshake expects records, both after
// STARTTLS and from the first byte.
TEST_F(SmtpReplayTest, RandomReplyBytesOverExtendedSmtp) {
  std::mt19937 rng(20261217);
  const char alphabet[] = "250- STARTTLS SIZE AUTH PLAIN LOGIN 12345\r\n\x16\x03\x01";
  auto random = [&](int most) {
    QByteArray bytes;
    const int length = std::uniform_int_distribution<int>(1, most)(rng);
    for (int i = 0; i < length; ++i)
      bytes.append(rng() % 3 == 0 ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % (sizeof alphabet - 1)]);
    return bytes;
  };
  for (int round = 0; round < 45; ++round) {
    SCOPED_TRACE(round);
    ScriptedServer server(static_cast<unsigned>(round), 1 + round % 50);
    const mail::SmtpSecurity security = round % 3 == 0 ? mail::SmtpSecurity::Tls : mail::SmtpSecurity::StartTls;
    if (security == mail::SmtpSecurity::Tls) {
      server.greeting = random(3000);  // taken as TLS records
    } else {
      server.replies["EHLO"] = "250-scripted\r\n250-STARTTLS\r\n250-SIZE " + random(12) + "\r\n250-" +
                               random(200) + "\r\n250 AUTH " + random(40) + "\r\n";
      server.replies["STAR"] = "220 go ahead\r\n" + random(3000);
    }
    TestSMTP smtp(server.Connection());
    smtp.SetSecurity(security, QStringLiteral("user"), QStringLiteral("password"));
    smtp.SetReplyTimeout(3000);
    ASSERT_TRUE(Run(server, smtp));
    EXPECT_EQ(smtp.done, 1);
    EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
    EXPECT_FALSE(smtp.Busy());
    EXPECT_FALSE(server.wire.contains("AUTH")) << "no login without TLS";
  }
}

void WriteBigBody(int lines) {
  QFile f(QStringLiteral("replay.tmp"));
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write("Subject: big\n\n" + QByteArray(76, 'B').append('\n').repeated(lines));
}

TEST_F(SmtpReplayTest, ResetWhileTheBodyWaitsToBeSentFailsTheDelivery) {
  WriteBigBody(300000);
  ScriptedServer server(1, 40);
  server.resetDuringBody = true;
  TestSMTP smtp(server.Connection());
  ASSERT_TRUE(Run(server, smtp));
  EXPECT_EQ(smtp.done, 1);
  EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
  EXPECT_FALSE(smtp.FailureReason().isEmpty());
  EXPECT_TRUE(smtp.FailureReason().contains(QStringLiteral("reset"))) << smtp.FailureReason().toStdString();
}

// The server's refusal is the reason the user reads, not the reset that the
// server sends after it.
TEST_F(SmtpReplayTest, RefusalDuringTheBodyStaysTheReasonWhenTheServerThenResets) {
  WriteBigBody(100000);
  ScriptedServer server(1, 40);
  server.wholeReplies = true;
  server.refuseBodyAfter = 64 * 1024;
  TestSMTP smtp(server.Connection());
  ASSERT_TRUE(Run(server, smtp));
  EXPECT_EQ(smtp.done, 1);
  EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
  EXPECT_TRUE(smtp.FailureReason().contains(QStringLiteral("552 5.3.4 Message size exceeds fixed limit")))
      << smtp.FailureReason().toStdString();
}

TEST_F(SmtpReplayTest, SilentServerTimesOut) {
  ScriptedServer server(1, 40);
  server.greeting = "";  // accepts the connection and never says a word
  TestSMTP smtp(server.Connection());
  smtp.SetReplyTimeout(300);
  ASSERT_TRUE(Run(server, smtp));
  EXPECT_EQ(smtp.done, 1);
  EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
  EXPECT_EQ(smtp.FailureReason(), QStringLiteral("Timed out waiting for the mail server."));
}

// Once the server has taken the message, a connection that breaks before
// QUIT can be sent does not turn the delivery into a failure: reporting one
// would have the user send the fax a second time.
TEST_F(SmtpReplayTest, MessageAcceptedThenResetIsStillDelivered) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    ScriptedServer server(seed, seed == 1 ? 40 : 3);
    server.resetAfterAccept = true;
    TestSMTP smtp(server.Connection());
    ASSERT_TRUE(Run(server, smtp));
    EXPECT_EQ(smtp.done, 1);
    EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
    EXPECT_TRUE(smtp.FailureReason().isEmpty()) << smtp.FailureReason().toStdString();
  }
}

// The name lookup and the connection manager behind the socket transport.
TEST_F(SmtpReplayTest, StopWhileLookingUpTheServerEndsAtOnce) {
  testenv::SetScriptedLookups({{"mail.example", {{0x0100007Fu}, 0}}});
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  TestSMTP smtp;
  QFile body(QStringLiteral("replay.tmp"));
  body.open(QIODevice::ReadOnly);
  ASSERT_TRUE(smtp.Start(QStringLiteral("mail.example"), server.serverPort(), &body, QStringLiteral("s@example.org"),
                         {QStringLiteral("r@example.org")}));
  smtp.Abort(true);
  EXPECT_EQ(smtp.done, 1);
  EXPECT_EQ(smtp.Result(), CSMTP::kAborted);
  mailtest::Pump(100);
  EXPECT_EQ(smtp.done, 1);
  EXPECT_FALSE(server.hasPendingConnections());
  testenv::SetScriptedLookups({});
}

TEST_F(SmtpReplayTest, AFailedLookupIsTheReasonOfTheFailureNotABoxOfItsOwn) {
  testenv::SetScriptedLookups({{"nowhere.example", {{}, platform::WSAHOST_NOT_FOUND}}});
  testenv::Boxes().Clear();
  TestSMTP smtp;
  QFile body(QStringLiteral("replay.tmp"));
  body.open(QIODevice::ReadOnly);
  ASSERT_TRUE(smtp.Start(QStringLiteral("nowhere.example"), 25, &body, QStringLiteral("s@example.org"),
                         {QStringLiteral("r@example.org")}));
  ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done == 1; }));
  EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
  EXPECT_TRUE(smtp.FailureReason().startsWith(
      QStringLiteral("Winsocket error <11001> occured, Send failed!\nCould not connect to the mail server "
                     "nowhere.example (port 25): ")))
      << smtp.FailureReason().toStdString();
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  testenv::SetScriptedLookups({});
}

TEST_F(SmtpReplayTest, UnexpectedSocketEventFailsTheDeliveryNotTheProgram) {
  ScriptedServer server(1, 40);
  server.greeting = "";  // keeps the client waiting for its greeting
  TestSMTP smtp(server.Connection());
  QFile body(QStringLiteral("replay.tmp"));
  body.open(QIODevice::ReadOnly);
  ASSERT_TRUE(smtp.Start(QStringLiteral("mail.example"), 25, &body, QStringLiteral("s@example.org"),
                         {QStringLiteral("r@example.org")}));
  while (server.Stream().Step()) {
  }
  ASSERT_TRUE(server.Stream().Opened());
  ASSERT_TRUE(smtp.Busy());
  smtp.StreamCallback(0, platform::CStreamSocket::kIncoming, 0, nullptr);
  EXPECT_EQ(smtp.done, 1);
  EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
}

}  // namespace
