// The SMTP client against a real SMTP server (aiosmtpd) on loopback.
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <array>


#include "mail/smtp.h"
#include "mailtestkit.h"

namespace {

using mail::CSMTP;
using mailtest::HostName;
using mailtest::MessageFile;
using mailtest::SmtpPeer;

// Counts the end reports; can start the next delivery from inside one.
class TestSMTP : public CSMTP {
 public:
  // Raised once per OnDone, so a test can check that each delivery reports its end exactly once.
  int done = 0;
  // Runs inside OnDone after the count is raised. This lets a test record timing or call Start
  // again from within the end report.
  std::function<void()> onDone;

 protected:
  void OnDone() override {
    ++done;
    if (onDone) onDone();
  }
};

// The To line uses the fax-gateway form of address. Tests that read the message back expect these
// LF endings as CRLF.
const QByteArray kSimpleMessage =
    "From: Sender <sender@example.org>\n"
    "To: remote-printer.Ann@4930123.iddd.tpc.int\n"
    "Subject: Fax Message\n"
    "\n"
    "Hello.\n";

class SmtpPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    // Called here and again in TearDown, where the count must be zero, so that only fatal errors
    // raised during this test are counted.
    mailtest::TakeFatalErrors();
  }
  void TearDown() override { EXPECT_EQ(mailtest::TakeFatalErrors(), 0); }

  // Runs one delivery to the peer and waits for its end.
  void Deliver(TestSMTP& smtp, SmtpPeer& peer, MessageFile& file, const QStringList& recipients) {
    ASSERT_TRUE(peer.Running());
    // The count is taken before Start, so the wait also works for a client that has already
    // finished earlier deliveries.
    int before = smtp.done;
    ASSERT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), peer.Port(), file.device(),
                           QStringLiteral("sender@example.org"), recipients));
    ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done > before; }));
    // Keeps the event loop running a little past the first end report, so that a second, duplicate
    // report would show up in the check below.
    mailtest::Pump(20);
    EXPECT_EQ(smtp.done, before + 1) << "the end is reported once";
  }
};

TEST_F(SmtpPeerTest, WireCarriesTheWholeDialogueInOrder) {
  // Dot lines are stuffed, also those that begin with a dot once the top bit
  // is cleared (0xAE); the top bit is cleared, 998 characters still go.
  QByteArray longLine(998, 'L');
  // Both 0xAE and 0xE9 lose their top bit on the wire. 0xAE & 0x7F = 0x2E, a dot, so "\xAEtop"
  // must be stuffed like ".hidden". The 998 L's are the longest line allowed and must pass
  // unchanged.
  QByteArray body = "Subject: Fax Message\n\n.hidden\n.\n\xAEtop\n\xAE\nna\xE9ve\n" + longLine + "\nend\n";
  MessageFile file(body);
  SmtpPeer peer;
  TestSMTP smtp;
  Deliver(smtp, peer, file, {QStringLiteral("a@one.example"), QStringLiteral("b@two.example")});

  EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
  EXPECT_TRUE(smtp.FailureReason().isEmpty());
  // The HELO argument comes from HostName(), so this expectation follows the machine's name. The
  // dialogue must be exactly one MAIL, one RCPT per recipient in the given order, DATA, the
  // stuffed body, the end dot, then QUIT.
  QByteArray expected = "HELO " + HostName() + "\r\n" +
                        "MAIL FROM:<sender@example.org>\r\n"
                        "RCPT TO:<a@one.example>\r\n"
                        "RCPT TO:<b@two.example>\r\n"
                        "DATA\r\n"
                        "Subject: Fax Message\r\n\r\n"
                        "..hidden\r\n"
                        "..\r\n"
                        "..top\r\n"
                        "..\r\n"
                        "naive\r\n" +  // 233 & 127 = 105, 'i'
                        longLine + "\r\n"
                        "end\r\n"
                        ".\r\n"
                        "QUIT\r\n";
  EXPECT_EQ(peer.ClientBytes(), expected);
  // The server removes the stuffing, so the stored message shows single dots while the wire shows
  // doubled ones.
  EXPECT_EQ(peer.Message(1), "Subject: Fax Message\r\n\r\n.hidden\r\n.\r\n.top\r\n.\r\nnaive\r\n" + longLine + "\r\nend\r\n");
  // The envelope is the peer's own record of MAIL and RCPT, one line each, separate from the raw
  // bytes.
  EXPECT_EQ(peer.Envelope(1), QStringLiteral("MAIL FROM sender@example.org\nRCPT TO a@one.example\nRCPT TO b@two.example\n"));
}

// Body lines go out many to a send; what the server receives must not show
// where one send ended and the next began.
TEST_F(SmtpPeerTest, LargeMessageArrivesWholeAcrossManySends) {
  QByteArray body = "Subject: many lines\n\n";
  QByteArray expected = "Subject: many lines\r\n\r\n";
  for (int i = 0; i < 3000; ++i) {
    // Lengths from 0 to 998 in an uneven pattern, some starting with a dot,
    // some with bytes above 127, so that lines straddle every block edge.
    const int length = (i * 337) % 999;
    // Worked example: i = 3 gives 1011 % 999 = 12 characters of 'd'. i = 0 gives an empty line, so
    // the dot rule on the next line skips it.
    QByteArray line(length, static_cast<char>('a' + i % 26));
    if (i % 7 == 0 && length > 0) line[0] = '.';
    // 0xC1 & 0x7F = 0x41. The expected copy below applies the same mask to every byte.
    if (i % 11 == 0 && length > 2) line[length / 2] = static_cast<char>(0xC1);
    body += line + '\n';
    // Builds the expected line from the same bytes after the top bit is cleared. Dots are not
    // doubled here, because the peer's message is compared after unstuffing.
    for (char& c : line) c = static_cast<char>(c & 0x7F);
    expected += line + "\r\n";
  }
  MessageFile file(body);
  SmtpPeer peer;
  TestSMTP smtp;
  Deliver(smtp, peer, file, {QStringLiteral("a@one.example")});
  EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
  const QByteArray received = peer.Message(1);
  EXPECT_EQ(received.size(), expected.size());
  // Compared with == and not EXPECT_EQ so that a mismatch does not print two messages of several
  // megabytes.
  EXPECT_TRUE(received == expected) << "the received message differs from the file";
  EXPECT_TRUE(peer.ClientBytes().endsWith("\r\n.\r\nQUIT\r\n"));
}

// Every line before the over-long one leaves, nothing after it, and no QUIT;
// also when the lines before it fill more than one send.
TEST_F(SmtpPeerTest, LineOf999CharactersFailsWithoutQuit) {
  // With 0 lines, the over-long line is the first body line. With 300 lines of 997 characters plus
  // LF, about 300 KB go out before it, more than one send.
  for (int linesBefore : {0, 300}) {
    SCOPED_TRACE(linesBefore);
    QByteArray before = "Subject: x\n\n";
    for (int i = 0; i < linesBefore; ++i) before += QByteArray(997, static_cast<char>('a' + i % 26)) + '\n';
    // The 999-character line is one over the limit. The "not sent" line after it must never reach
    // the wire.
    MessageFile file(before + QByteArray(999, 'x') + "\nnot sent\n");
    SmtpPeer peer;
    TestSMTP smtp;
    Deliver(smtp, peer, file, {QStringLiteral("a@one.example")});
    EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
    EXPECT_TRUE(smtp.FailureReason().contains(QStringLiteral("998")));
    ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
    QByteArray wire = peer.ClientBytes();
    // The wire must end with exactly the lines before the bad one, converted to CRLF, right after
    // DATA, and nothing from the bad line itself.
    EXPECT_TRUE(wire.endsWith("DATA\r\n" + QByteArray(before).replace("\n", "\r\n")))
        << wire.right(200).toStdString();
    EXPECT_FALSE(wire.contains("QUIT"));
    // Without the end dot the server stores no message.
    EXPECT_TRUE(peer.Message(1).isEmpty());
  }
}

TEST_F(SmtpPeerTest, ControlCharactersInAddressesNeverReachTheWire) {
  MessageFile file(kSimpleMessage);
  SmtpPeer peer;
  TestSMTP smtp;
  // Carriage return, line feed, tab and DEL in the sender and recipient must not let the client
  // inject RSET or QUIT as commands of their own.
  ASSERT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), peer.Port(), file.device(),
                         QStringLiteral("sender@example.org\r\nRSET\t"), {QStringLiteral("a@one.example\r\nQUIT\x7f")}));
  ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done == 1; }));
  QList<QByteArray> lines = peer.ClientBytes().split('\n');
  ASSERT_GE(lines.size(), 4);
  // Splitting on LF leaves the CR at the end of each line. The control bytes are removed, and the
  // text around them is joined.
  EXPECT_EQ(lines[1], "MAIL FROM:<sender@example.orgRSET>\r");
  EXPECT_EQ(lines[2], "RCPT TO:<a@one.exampleQUIT>\r");
  EXPECT_EQ(lines[3], "DATA\r");
}

// One server behaviour, set by peerOptions. Each listed byte string must or must not appear on the
// wire, and reasonHas must appear in FailureReason. An empty reasonHas matches any reason,
// including none.
struct Scenario {
  const char* name;
  QStringList peerOptions;
  int result;
  QList<QByteArray> wireHas;
  QList<QByteArray> wireLacks;
  const char* reasonHas;
};

// Lets gtest print a scenario by its name instead of its raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class SmtpScenarioTest : public SmtpPeerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SmtpScenarioTest, EndsAsTheServerDecides) {
  const Scenario& s = GetParam();
  MessageFile file(kSimpleMessage);
  SmtpPeer peer(s.peerOptions);
  TestSMTP smtp;
  Deliver(smtp, peer, file, {QStringLiteral("a@one.example"), QStringLiteral("b@two.example")});
  EXPECT_EQ(smtp.Result(), s.result) << smtp.FailureReason().toStdString();
  EXPECT_TRUE(smtp.FailureReason().contains(QLatin1String(s.reasonHas))) << smtp.FailureReason().toStdString();
  // Waits for the peer to see the connection close, so the wire bytes checked below are complete.
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
  QByteArray wire = peer.ClientBytes();
  for (const QByteArray& w : s.wireHas) EXPECT_TRUE(wire.contains(w)) << w.toStdString() << " in\n" << wire.toStdString();
  for (const QByteArray& w : s.wireLacks) EXPECT_FALSE(wire.contains(w)) << w.toStdString() << " in\n" << wire.toStdString();
}

// Expected outcomes: a refused RCPT ends with QUIT and no DATA. A 250 reply to DATA is a failure
// and no body is sent. A refused greeting gets no HELO and no QUIT. A server that closes right
// after accepting the message still counts as delivered.
INSTANTIATE_TEST_SUITE_P(
    Dialogues, SmtpScenarioTest,
    ::testing::Values(
        Scenario{"MultiLineGreetingInOnePacket", {"--greeting-lines", "4"}, CSMTP::kDelivered,
                 {"HELO ", "\r\n.\r\nQUIT\r\n"}, {}, ""},
        Scenario{"SecondRecipientRefused", {"--refuse-rcpt", "2"}, CSMTP::kFailed,
                 {"RCPT TO:<b@two.example>\r\nQUIT\r\n"}, {"DATA"}, "550 5.1.1 <b@two.example>"},
        Scenario{"DataAnsweredWith250", {"--data-reply", "250 2.0.0 not today"}, CSMTP::kFailed,
                 {"DATA\r\nQUIT\r\n"}, {"Subject"}, "250 2.0.0 not today"},
        Scenario{"GreetingRefused", {"--greeting-code", "554"}, CSMTP::kFailed, {}, {"HELO", "QUIT"},
                 "554 Telvora test peer refuses service"},
        Scenario{"ServerClosesRightAfterAccepting", {"--close-after-accept"}, CSMTP::kDelivered,
                 {"\r\n.\r\n"}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpPeerTest, RefusedConnectionIsReportedOnceWithTheReason) {
  MessageFile file(kSimpleMessage);
  TestSMTP smtp;
  // ClosedPort is expected to have no listener, so the connect attempt is refused.
  const quint16 port = mailtest::ClosedPort();
  ASSERT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), port, file.device(), QStringLiteral("sender@example.org"),
                         {QStringLiteral("a@one.example")}));
  ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done > 0; }));
  mailtest::Pump(50);
  EXPECT_EQ(smtp.done, 1);
  EXPECT_EQ(smtp.Result(), CSMTP::kFailed);
  // The error code appears both in LastError and inside the text of the reason.
  EXPECT_EQ(smtp.LastError(), 10061);
  EXPECT_EQ(smtp.FailureReason(),
            QStringLiteral("Could not connect to the mail server 127.0.0.1 (port %1): connection refused (10061).")
                .arg(port));
  EXPECT_FALSE(smtp.Busy());
}

TEST_F(SmtpPeerTest, StopDuringTheBodyClosesWithoutQuit) {
  // Big enough that the socket buffers fill while the server does not read.
  QByteArray line(76, 'A');
  line += '\n';
  // 77 bytes × 600000 lines = 46,200,000 bytes, far more than the socket buffers can hold while
  // the peer stalls.
  QByteArray body = "Subject: big\n\n" + line.repeated(600000);  // about 46 MB
  MessageFile file(body);
  SmtpPeer peer({"--stall-data", "2"});
  TestSMTP smtp;
  ASSERT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), peer.Port(), file.device(),
                         QStringLiteral("sender@example.org"), {QStringLiteral("a@one.example")}));
  // The test waits until the server has granted DATA, so the abort lands while the body is being
  // sent.
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("S: 354")));
  mailtest::Pump(200);
  ASSERT_TRUE(smtp.Busy());
  ASSERT_EQ(smtp.done, 0);
  // Abort reports the end synchronously. The check right after needs no event loop.
  smtp.Abort(true);
  EXPECT_EQ(smtp.done, 1) << "Stop reports the end at once";
  EXPECT_EQ(smtp.Result(), CSMTP::kAborted);
  EXPECT_FALSE(smtp.Busy());
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED"), 20000));
  QByteArray wire = peer.ClientBytes();
  EXPECT_TRUE(wire.contains("DATA\r\nSubject: big\r\n"));
  EXPECT_FALSE(wire.contains("QUIT"));
  EXPECT_FALSE(wire.endsWith("\r\n.\r\n"));
  // The wire stays shorter than the body, which shows that sending stopped partway through.
  EXPECT_LT(wire.size(), body.size());
  EXPECT_EQ(smtp.done, 1);
}

// The reply time-out never gives up before its time: a server that is slow
// but within it must not be cut off. Several clients at once, with lengths
// that a rounding timer would each cut short by a different amount.
TEST_F(SmtpPeerTest, ReplyTimeoutNeverFiresEarly) {
  MessageFile file(kSimpleMessage);
  SmtpPeer mute({QStringLiteral("--mute")});
  ASSERT_TRUE(mute.Running());
  constexpr int kClients = 6;
  std::array<TestSMTP, kClients> clients;
  std::array<QElapsedTimer, kClients> started;
  std::array<qint64, kClients> took{};
  for (int i = 0; i < kClients; ++i) {
    // Timeouts of 1000, 1097, … 1485 ms. The different remainders would expose a timer that rounds
    // to coarse ticks.
    clients[i].SetReplyTimeout(1000 + 97 * i);
    // Records the elapsed time inside OnDone itself, so event-loop delay after the end cannot add
    // to it.
    clients[i].onDone = [&, i] { took[i] = started[i].elapsed(); };
    started[i].start();
    // All six clients read the same file device.
    ASSERT_TRUE(clients[i].Start(QStringLiteral("127.0.0.1"), mute.Port(), file.device(),
                                 QStringLiteral("sender@example.org"), {QStringLiteral("a@one.example")}));
  }
  ASSERT_TRUE(mailtest::WaitUntil([&] {
    for (const TestSMTP& c : clients)
      if (c.done == 0) return false;
    return true;
  }));
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(clients[i].FailureReason(), QStringLiteral("Timed out waiting for the mail server."));
    // Only a lower bound is checked. Finishing late is allowed, finishing early is not.
    EXPECT_GE(took[i], 1000 + 97 * i) << "client " << i;
  }
}

TEST_F(SmtpPeerTest, TwoDeliveriesInOneRunTheSecondStartedFromTheFirstsEnd) {
  MessageFile first(kSimpleMessage, QStringLiteral("first.tmp"));
  MessageFile second("Subject: second\n\nAgain.\n", QStringLiteral("second.tmp"));
  SmtpPeer peer;
  TestSMTP smtp;
  bool restarted = false;
  // The second Start runs from inside the first end report. The flag stops the second end from
  // starting a third delivery.
  smtp.onDone = [&] {
    if (restarted) return;
    restarted = true;
    EXPECT_EQ(smtp.Result(), CSMTP::kDelivered);
    EXPECT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), peer.Port(), second.device(),
                           QStringLiteral("sender@example.org"), {QStringLiteral("c@three.example")}));
  };
  ASSERT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), peer.Port(), first.device(),
                         QStringLiteral("sender@example.org"), {QStringLiteral("a@one.example")}));
  // The peer must receive both messages, each with its own envelope.
  ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done == 2; }));
  EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
  EXPECT_EQ(peer.Message(1), QByteArray(kSimpleMessage).replace("\n", "\r\n"));
  EXPECT_EQ(peer.Message(2), "Subject: second\r\n\r\nAgain.\r\n");
  EXPECT_EQ(peer.Envelope(2), QStringLiteral("MAIL FROM sender@example.org\nRCPT TO c@three.example\n"));
}

}  // namespace
