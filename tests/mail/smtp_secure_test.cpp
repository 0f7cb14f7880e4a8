// The SMTP client against real submission servers on loopback: aiosmtpd with
// STARTTLS and AUTH, or behind TLS from the first byte, each with a CA made
// for the run (tests/peers/securepeer.py). Every case also checks the raw
// bytes that crossed the wire: the password is never readable there.
#include <QFile>
#include <gtest/gtest.h>


#include "mail/smtp.h"
#include "mailtestkit.h"

namespace {

using mail::CSMTP;
using mail::SmtpSecurity;
using mailtest::HostName;
using mailtest::MessageFile;
using mailtest::SmtpPeer;

class TestSMTP : public CSMTP {
 public:
  int done = 0;

 protected:
  void OnDone() override { ++done; }
};

constexpr char kUser[] = "ann@example.org";
constexpr char kPassword[] = "s3cret-Pa55";

const QByteArray kMessage =
    "From: Sender <sender@example.org>\n"
    "To: remote-printer.Ann@4930123.iddd.tpc.int\n"
    "Subject: Fax Message\n"
    "\n"
    "Hello.\n"
    ".dot line\n";

// The password in every form a client could put it on the wire.
void ExpectNoPasswordOnWire(const SmtpPeer& peer) {
  const QByteArray wire = peer.File(QStringLiteral("wire.bin"));
  const QByteArray password(kPassword);
  const QByteArray user(kUser);
  for (const QByteArray& form : {password, password.toBase64(),
                                 (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64()})
    EXPECT_FALSE(wire.contains(form)) << "on the wire in clear: " << form.toStdString();
}

class SmtpSecureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    mailtest::TakeFatalErrors();
  }
  void TearDown() override {
    EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
    qunsetenv("SSL_CERT_FILE");
  }

  // Trusts the peer's CA, runs one delivery (or probe) and waits for its end.
  void Run(TestSMTP& smtp, SmtpPeer& peer, const QString& host, MessageFile* file) {
    ASSERT_TRUE(peer.Running());
    qputenv("SSL_CERT_FILE", QFile::encodeName(peer.Dir() + QStringLiteral("/ca.pem")));
    const int before = smtp.done;
    if (file)
      ASSERT_TRUE(smtp.Start(host, peer.Port(), file->device(), QStringLiteral("sender@example.org"),
                             {QStringLiteral("fax@4930123.example")}));
    else
      ASSERT_TRUE(smtp.StartProbe(host, peer.Port()));
    ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done > before; }, 20000));
    mailtest::Pump(20);
    EXPECT_EQ(smtp.done, before + 1) << "the end is reported once";
  }
};

struct Case {
  const char* name;
  QStringList peer;           // securepeer.py options
  SmtpSecurity security;
  const char* host;
  const char* password;       // empty: no login
  int messageBytes;           // 0: the short message
  int result;
  const char* reason;         // part of the failure reason; empty for success
  const char* authLog;        // what the server logged of the login, "" for nothing
};

QStringList Login(const char* mechanisms = "PLAIN,LOGIN") {
  return {QStringLiteral("--user"), QString::fromLatin1(kUser), QStringLiteral("--password"),
          QString::fromLatin1(kPassword), QStringLiteral("--mechanisms"), QString::fromLatin1(mechanisms)};
}

const Case kCases[] = {
    {"StartTlsPlain", Login("PLAIN"), SmtpSecurity::StartTls, "localhost", kPassword, 0, CSMTP::kDelivered, "",
     "OK PLAIN ann@example.org\n"},
    {"StartTlsLogin", Login("LOGIN"), SmtpSecurity::StartTls, "localhost", kPassword, 0, CSMTP::kDelivered, "",
     "OK LOGIN ann@example.org\n"},
    {"ImplicitTls", QStringList{"--mode", "tls"} + Login(), SmtpSecurity::Tls, "127.0.0.1", kPassword, 0,
     CSMTP::kDelivered, "", "OK PLAIN ann@example.org\n"},
    {"StartTlsWithoutLogin", {}, SmtpSecurity::StartTls, "127.0.0.1", "", 0, CSMTP::kDelivered, "", ""},
    // A few MB, so the socket's queue fills and TLS records wait for it.
    {"LargeMessageOverTls", QStringList{"--mode", "tls"} + Login(), SmtpSecurity::Tls, "localhost", kPassword,
     6 << 20, CSMTP::kDelivered, "", "OK PLAIN ann@example.org\n"},
    {"WrongPassword", Login(), SmtpSecurity::StartTls, "localhost", "not-the-password", 0, CSMTP::kFailed,
     "refused the user name or password: 535", "BAD PLAIN ann@example.org\n"},
    {"UntrustedCertificate", QStringList{"--cert", "untrusted"} + Login(), SmtpSecurity::StartTls, "localhost",
     kPassword, 0, CSMTP::kFailed, "certificate is not trusted", ""},
    {"CertificateForAnotherName", QStringList{"--cert", "other-name"} + Login(), SmtpSecurity::StartTls,
     "localhost", kPassword, 0, CSMTP::kFailed, "certificate is not made out to \"localhost\"", ""},
    {"CertificateForAnotherAddress", QStringList{"--cert", "other-name", "--mode", "tls"}, SmtpSecurity::Tls,
     "127.0.0.1", "", 0, CSMTP::kFailed, "certificate is not made out to \"127.0.0.1\"", ""},
    {"StartTlsNotOffered", QStringList{"--mode", "plain"}, SmtpSecurity::StartTls, "localhost", kPassword, 0,
     CSMTP::kFailed, "does not offer STARTTLS", ""},
    {"LoginNotOffered", QStringList{"--mode", "tls"}, SmtpSecurity::Tls, "localhost", kPassword, 0,
     CSMTP::kFailed, "offers no login (AUTH)", ""},
    {"TlsAskedOfAStartTlsPort", Login(), SmtpSecurity::Tls, "localhost", kPassword, 0, CSMTP::kFailed,
     "answered without TLS", ""},
    {"LoginWithoutSecurity", Login(), SmtpSecurity::None, "localhost", kPassword, 0, CSMTP::kFailed,
     "only made over a secure connection", ""},
    {"SizeExceeded", QStringList{"--size", "1000"} + Login(), SmtpSecurity::StartTls, "localhost", kPassword,
     1001, CSMTP::kFailed, "1001 bytes, more than the 1000 bytes", "OK PLAIN ann@example.org\n"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SecureCase : public SmtpSecureTest, public ::testing::WithParamInterface<Case> {};

// Lines of `length` bytes in all, each ending in LF, some starting with a dot.
QByteArray MessageOf(int length) {
  QByteArray m = "Subject: big\n\n";
  for (int i = 0; m.size() < length; ++i) {
    QByteArray line = (i % 7 == 0 ? "." : "") + QByteArray::number(i) + QByteArray(i % 300, 'x') + "\n";
    m += line;
  }
  if (m.size() > length) {
    m.truncate(length - 1);
    m += '\n';
  }
  return m;
}

// The message as the server stores it: CR LF line ends, dots unstuffed.
QByteArray AsReceived(const QByteArray& file) {
  QByteArray out = file;
  return out.replace("\n", "\r\n");
}

TEST_P(SecureCase, EndsAsExpected) {
  const Case& c = GetParam();
  const QByteArray body = c.messageBytes ? MessageOf(c.messageBytes) : kMessage;
  MessageFile file(body, QStringLiteral("secure.tmp"));
  SmtpPeer peer(QStringLiteral("securepeer.py"), QStringList{"--mode", "starttls"} + c.peer);
  TestSMTP smtp;
  smtp.SetSecurity(c.security, *c.password ? QString::fromLatin1(kUser) : QString(),
                   QString::fromLatin1(c.password));
  Run(smtp, peer, QString::fromLatin1(c.host), &file);
  SCOPED_TRACE(smtp.Transcript().join('\n').toStdString());

  EXPECT_EQ(smtp.Result(), c.result) << smtp.FailureReason().toStdString();
  if (*c.reason)
    EXPECT_TRUE(smtp.FailureReason().contains(QString::fromLatin1(c.reason)))
        << smtp.FailureReason().toStdString();
  else
    EXPECT_TRUE(smtp.FailureReason().isEmpty()) << smtp.FailureReason().toStdString();
  EXPECT_EQ(peer.File(QStringLiteral("auth.log")), QByteArray(c.authLog));
  if (c.result == CSMTP::kDelivered) {
    EXPECT_TRUE(peer.Message(1) == AsReceived(body)) << "message differs, " << peer.Message(1).size() << " bytes";
    // Once secured the client introduces itself again, and the server's
    // first answer (before TLS) is not trusted for what it offers.
    const QByteArray ehlo = "EHLO " + HostName() + "\r\n";
    const QByteArray seen = peer.ClientBytes();
    EXPECT_TRUE(seen.startsWith(c.security == SmtpSecurity::StartTls ? ehlo + "STARTTLS\r\n" + ehlo : ehlo))
        << seen.left(200).toStdString();
    EXPECT_TRUE(seen.contains("MAIL FROM:<sender@example.org>\r\n")) << "no SIZE announced, none added";
  } else {
    EXPECT_EQ(peer.Message(1), QByteArray());
    EXPECT_FALSE(peer.ClientBytes().contains("MAIL FROM")) << "nothing sent after a failed set-up";
  }
  ExpectNoPasswordOnWire(peer);
}

INSTANTIATE_TEST_SUITE_P(Submission, SecureCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that announces SIZE hears the message's size with MAIL.
TEST_F(SmtpSecureTest, SizeIsAnnouncedWithMail) {
  MessageFile file(kMessage, QStringLiteral("secure.tmp"));
  SmtpPeer peer(QStringLiteral("securepeer.py"), {"--mode", "tls", "--size", "100000"});
  TestSMTP smtp;
  smtp.SetSecurity(SmtpSecurity::Tls, QString(), QString());
  Run(smtp, peer, QStringLiteral("localhost"), &file);
  EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
  EXPECT_TRUE(peer.ClientBytes().contains(
      "MAIL FROM:<sender@example.org> SIZE=" + QByteArray::number(kMessage.size()) + "\r\n"));
}

// The "Test" of the settings: greeting, security and login, then QUIT; the
// transcript shows what the server said and never the password.
TEST_F(SmtpSecureTest, ProbeLogsInAndQuitsWithoutMail) {
  SmtpPeer peer(QStringLiteral("securepeer.py"), QStringList{"--mode", "starttls"} + Login());
  TestSMTP smtp;
  smtp.SetSecurity(SmtpSecurity::StartTls, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
  Run(smtp, peer, QStringLiteral("localhost"), nullptr);
  EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
  const QString transcript = smtp.Transcript().join('\n');
  EXPECT_TRUE(peer.ClientBytes().endsWith("QUIT\r\n")) << peer.ClientBytes().toStdString();
  EXPECT_FALSE(peer.ClientBytes().contains("MAIL"));
  EXPECT_TRUE(transcript.contains("S: 220 ")) << transcript.toStdString();
  EXPECT_TRUE(transcript.contains("TLS: TLSv1.")) << transcript.toStdString();
  EXPECT_TRUE(transcript.contains("issued by \"Telvora Test CA\"")) << transcript.toStdString();
  EXPECT_TRUE(transcript.contains("C: AUTH PLAIN ********")) << transcript.toStdString();
  EXPECT_TRUE(transcript.contains("S: 235 ")) << transcript.toStdString();
  EXPECT_FALSE(transcript.contains(kPassword));
  EXPECT_FALSE(transcript.contains(QString::fromLatin1(QByteArray(kPassword).toBase64())));
  ExpectNoPasswordOnWire(peer);

  // The same client then delivers a message with the plain dialogue: nothing
  // of the probe or of TLS is left over.
  MessageFile file(kMessage, QStringLiteral("secure.tmp"));
  SmtpPeer plain;
  smtp.SetSecurity(SmtpSecurity::None, QString(), QString());
  ASSERT_TRUE(smtp.Start(QStringLiteral("127.0.0.1"), plain.Port(), file.device(),
                         QStringLiteral("sender@example.org"), {QStringLiteral("fax@4930123.example")}));
  ASSERT_TRUE(mailtest::WaitUntil([&] { return smtp.done == 2; }));
  EXPECT_EQ(smtp.Result(), CSMTP::kDelivered) << smtp.FailureReason().toStdString();
  EXPECT_TRUE(plain.ClientBytes().startsWith("HELO " + HostName() + "\r\nMAIL FROM:<sender@example.org>\r\n"));
}

}  // namespace
