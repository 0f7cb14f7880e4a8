// The mail sender from Send to the user's message, against a real SMTP server.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "mail/faxattachment.h"
#include "mail/mailsender.h"
#include "mail/mimecomposer.h"
#include "mailtestkit.h"
#include "platform/paths.h"
#include "support/filesizelimit.h"
#include "support/testenv.h"

namespace {

// The message file of a delivery, in the run's work folder.
QString MessageFilePath() { return platform::WorkFolder() + QStringLiteral("mail001.tmp"); }


using mail::CMailSender;
using mailtest::RecordingUi;
using mailtest::SmtpPeer;

// A fax page made for one delivery and removed afterwards, as the picture's
// fax file is.
class TemporaryPage : public mail::CFaxAttachmentSource {
 public:
  explicit TemporaryPage(QByteArray bytes) : bytes_(std::move(bytes)) {}
  QString ProduceFaxFile() override {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes_);
    return path;
  }
  void ReleaseFaxFile() override {
    QFile::remove(path);
    ++released;
  }
  const QString path = QDir(testenv::ProgramDir()).filePath(QStringLiteral("fax.tif"));
  int released = 0;

 private:
  QByteArray bytes_;
};

QByteArray RandomBytes(int n) {
  QByteArray b(n, '\0');
  QRandomGenerator gen(99);
  for (char& c : b) c = static_cast<char>(gen.bounded(256));
  return b;
}

const QString kAddress = QStringLiteral("remote-printer.Ann_Bo@4930123.iddd.tpc.int");

void Configure(CMailSender& sender, quint16 port) {
  mail::MailSettings& s = sender.Job().settings;
  s.smtpServer = QStringLiteral("127.0.0.1");
  s.smtpPort = port;
  s.senderName = QStringLiteral("Ann Sender");
  s.senderAddress = QStringLiteral("ann@example.org");
}

// A real server, the windows around the sender, and a sender set up for it.
struct Rig {
  explicit Rig(const QStringList& peerOptions = {}) : peer(peerOptions), sender(&ui) {
    Configure(sender, peer.Port());
  }
  SmtpPeer peer;
  RecordingUi ui;
  CMailSender sender;
};

class MailSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    testenv::Boxes().Clear();
  }
  void TearDown() override { EXPECT_EQ(mailtest::TakeFatalErrors(), 0); }

  // Sends one fax and waits for its end; returns the boxes shown.
  bool SendAndWait(CMailSender& sender, RecordingUi& ui, mail::CFaxAttachmentSource* page) {
    sender.Job().Prepare(kAddress, QStringLiteral("Please sign."), page);
    const int before = ui.ended;
    ui.sendFaxEnabled = false;  // the form disables it before Send
    if (!sender.Send(sender.Job())) return false;
    return mailtest::WaitUntil([&] { return ui.ended > before; }, 20000);
  }
};

TEST_F(MailSenderTest, DeliversTheFaxAndCleansUp) {
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  const QByteArray pageBytes = RandomBytes(30000);
  TemporaryPage page(pageBytes);

  ASSERT_TRUE(SendAndWait(sender, ui, &page));
  EXPECT_EQ(ui.result, mail::CSMTP::kDelivered);
  ASSERT_GE(ui.status.size(), 2);
  EXPECT_EQ(ui.status.first(), QStringLiteral("Sending..."));
  EXPECT_EQ(ui.status.last(), QStringLiteral("Ready"));
  for (const QString& s : ui.status.mid(1, ui.status.size() - 2))
    EXPECT_TRUE(s.contains(QRegularExpression(QStringLiteral("^Sending\\.\\.\\. [0-9]+%$")))) << s.toStdString();
  EXPECT_TRUE(ui.sendFaxEnabled);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.LastReport(), QStringLiteral("Sending Completed."));
  EXPECT_EQ(ui.reports[0].Caption(), QStringLiteral("Telvora Windows Application"));
  EXPECT_TRUE(testenv::Boxes().shown.empty());  // the user interface tells, not the sender
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
  EXPECT_FALSE(QFile::exists(page.path));
  EXPECT_EQ(page.released, 1);
  EXPECT_EQ(peer.Envelope(1), QStringLiteral("MAIL FROM ann@example.org\nRCPT TO %1\n").arg(kAddress));
  EXPECT_TRUE(sender.Job().recipients == nullptr);
  EXPECT_TRUE(sender.Job().envelope.attachmentPath.isEmpty());

  // What arrived is the fax: the page decodes back to the same bytes.
  const QString received = QDir(testenv::ProgramDir()).filePath(QStringLiteral("received.eml"));
  QFile out(received);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(peer.Message(1));
  out.close();
  const QByteArray message = peer.Message(1);
  const qsizetype start = message.indexOf("base64\r\n\r\n");
  ASSERT_GT(start, 0);
  const qsizetype end = message.indexOf("\r\n\r\n--=_ Boundary", start);
  ASSERT_GT(end, start);
  EXPECT_EQ(QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", "")),
            pageBytes);
}

// The bytes on the wire, pinned whole: a page whose size is no multiple of
// 3, of the 51 bytes of a base64 line or of the blocks the message is read
// and sent in, and text lines that begin with dots.
TEST_F(MailSenderTest, WireBytesOfAMessageWithAttachment) {
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  const QByteArray pageBytes = RandomBytes(2 * 51 * 1284 + 1000);
  TemporaryPage page(pageBytes);
  sender.Job().Prepare(kAddress, QStringLiteral(".dot\r\n..\r\nend"), &page);
  ASSERT_TRUE(sender.Send(sender.Job()).Ok());
  ASSERT_TRUE(mailtest::WaitUntil([&] { return ui.ended == 1; }, 20000));
  ASSERT_EQ(ui.result, mail::CSMTP::kDelivered);

  const QByteArray sent = peer.ClientBytes();
  const qsizetype start = sent.indexOf("\r\nDATA\r\n");
  ASSERT_GT(start, 0);
  const QByteArray wire = sent.mid(start + 8);
  const QRegularExpression variable(QStringLiteral("^(Date: [^\r]+)\r\n.*\r\n(Message-ID: <[^\r]+>)\r\n.*"
                                                   "boundary=\"(=_ Boundary [^\"]{17})\""),
                                    QRegularExpression::DotMatchesEverythingOption);
  const auto m = variable.match(QString::fromLatin1(wire.left(2000)));
  ASSERT_TRUE(m.hasMatch()) << wire.left(2000).toStdString();
  const QByteArray boundary = m.captured(3).toLatin1();
  QByteArrayList lines = {m.captured(1).toLatin1(),
                          "From: Ann Sender <ann@example.org>",
                          "To: " + kAddress.toLatin1(),
                          "Subject: Fax Message",
                          m.captured(2).toLatin1(),
                          "MIME-Version: 1.0",
                          "X-Mail-Agent: Mail Client",
                          QByteArray("X-Mail-Agent: ") + mail::mime::kMakerCredit,
                          QByteArray("\tE-MAIL: ") + mail::mime::kMakerMailbox,
                          "Content-Type: multipart/mixed;",
                          "    boundary=\"" + boundary + "\"",
                          "",
                          "",
                          "--" + boundary,
                          "Content-Type: text/plain; charset=us-ascii",
                          "Content-Transfer-Encoding: 7bit",
                          "",
                          "..dot",
                          "...",
                          "end",
                          "",
                          "--" + boundary,
                          "Content-Type: image/tiff; name=\"fax.tif\"",
                          "Content-Transfer-Encoding: base64",
                          ""};
  const QByteArray base64 = pageBytes.toBase64();
  for (qsizetype i = 0; i < base64.size(); i += 68) lines.append(base64.mid(i, 68));
  lines += QByteArrayList{"", "--" + boundary + "--", ".", "QUIT", ""};
  EXPECT_TRUE(wire == lines.join("\r\n")) << "the wire differs from byte "
                                             << std::mismatch(wire.begin(), wire.end(), lines.join("\r\n").begin(),
                                                              lines.join("\r\n").end())
                                                        .first -
                                                    wire.begin();
}

TEST_F(MailSenderTest, SecondDeliveryReusesTheClientWithNewBoundaryAndNextId) {
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  TemporaryPage page("page");
  ASSERT_TRUE(SendAndWait(sender, ui, &page));
  const mail::CNotifySMTP* client = sender.Job().smtp.get();
  ASSERT_TRUE(SendAndWait(sender, ui, &page));
  EXPECT_EQ(sender.Job().smtp.get(), client);
  EXPECT_EQ(ui.LastReport(), QStringLiteral("Sending Completed."));

  const QRegularExpression id(QStringLiteral(R"(Message-ID: <[0-9]+\.([0-9]+)\.)"));
  const QRegularExpression boundary(QStringLiteral(R"re(boundary="([^"]+)")re"));
  const QString first = QString::fromLatin1(peer.Message(1)), second = QString::fromLatin1(peer.Message(2));
  EXPECT_EQ(id.match(second).captured(1).toInt(), id.match(first).captured(1).toInt() + 1);
  EXPECT_NE(boundary.match(second).captured(1), boundary.match(first).captured(1));
  EXPECT_EQ(boundary.match(second).captured(1).size(), 29);
}

TEST_F(MailSenderTest, RefusedDeliveryIsReportedWithTheServersReason) {
  struct Row {
    QStringList peerOptions;
    const char* reasonPart;
  };
  const Row rows[] = {
      {{QStringLiteral("--refuse-rcpt"), QStringLiteral("1")}, "550 5.1.1"},
      {{QStringLiteral("--data-reply"), QStringLiteral("554 5.3.4 Message too big for system")},
       "554 5.3.4"},
  };
  for (const Row& r : rows) {
    Rig rig(r.peerOptions);
    ASSERT_TRUE(rig.peer.Running());
    auto& [peer, ui, sender] = rig;
    ASSERT_TRUE(SendAndWait(sender, ui, nullptr));
    EXPECT_EQ(ui.result, mail::CSMTP::kFailed);
    ASSERT_EQ(ui.reports.size(), 1u);
    EXPECT_TRUE(ui.LastReport().startsWith(QStringLiteral("Sending Failed.\n"))) << ui.LastReport().toStdString();
    EXPECT_TRUE(ui.LastReport().contains(QLatin1String(r.reasonPart))) << ui.LastReport().toStdString();
    EXPECT_TRUE(ui.sendFaxEnabled);
    EXPECT_EQ(ui.status.last(), QStringLiteral("Ready"));
    EXPECT_FALSE(QFile::exists(MessageFilePath()));
  }
}

// A server that replies out of turn while the message comes, and then
// refuses the end of data, has not taken the fax: wherever the stray reply
// falls, read already or still waiting in the socket, the user hears of a
// failure in the server's words and nothing is stored.
TEST_F(MailSenderTest, StrayReplyDuringTheMessageIsNoDelivery) {
  const QStringList refuse{QStringLiteral("--message-reply"), QStringLiteral("554 5.7.1 Message refused")};
  struct Row {
    const char* when;  // --stray-at: "start", "end" or a byte count
    int pageBytes;     // 0: the text alone
    bool stall;        // the server stops reading a while, so the client waits mid-message
  };
  const Row rows[] = {{"start", 0, false},      {"300", 0, false},           {"end", 0, false},
                      {"start", 200000, false}, {"100000", 200000, false}, {"end", 200000, false},
                      {"start", 4 << 20, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.when) + (r.pageBytes ? " with a page" : " text only") + (r.stall ? ", stalled" : ""));
    QStringList options = refuse + QStringList{QStringLiteral("--stray-at"), QLatin1String(r.when)};
    if (r.stall) options << QStringLiteral("--stall-data") << QStringLiteral("1");
    Rig rig(options);
    ASSERT_TRUE(rig.peer.Running());
    auto& [peer, ui, sender] = rig;
    TemporaryPage page(RandomBytes(r.pageBytes));
    ASSERT_TRUE(SendAndWait(sender, ui, r.pageBytes ? &page : nullptr));
    EXPECT_EQ(ui.result, mail::CSMTP::kFailed);
    ASSERT_EQ(ui.reports.size(), 1u);
    const QString report = ui.LastReport();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Sending Failed.\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("250 2.0.0 stray")) ||
                report.contains(QLatin1String("554 5.7.1 Message refused")))
        << report.toStdString();
    EXPECT_TRUE(peer.Message(1).isEmpty());
    EXPECT_TRUE(ui.sendFaxEnabled);
    // Heard while the message was still going out: no end of data follows.
    if (r.stall) {
      ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
      EXPECT_FALSE(peer.ClientBytes().contains("\r\n.\r\n"));
      EXPECT_TRUE(report.contains(QLatin1String("250 2.0.0 stray"))) << report.toStdString();
    }
  }
}

TEST_F(MailSenderTest, ConnectionRefusedFails) {
  RecordingUi ui;
  CMailSender sender(&ui);
  Configure(sender, mailtest::ClosedPort());
  ASSERT_TRUE(SendAndWait(sender, ui, nullptr) || ui.ended == 1);
  EXPECT_EQ(ui.ended, 1);
  EXPECT_EQ(ui.result, mail::CSMTP::kFailed);
  ASSERT_FALSE(ui.reports.empty());
  EXPECT_TRUE(ui.LastReport().startsWith(QStringLiteral("Sending Failed.\n"))) << ui.LastReport().toStdString();
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
}

TEST_F(MailSenderTest, StopEndsTheDeliveryWithSendAborted) {
  RecordingUi ui;
  CMailSender sender(&ui);
  sender.Stop();  // before any delivery: nothing happens
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.ended, 0);

  // The server stops reading the message, so the body is still being sent.
  SmtpPeer peer({QStringLiteral("--stall-data"), QStringLiteral("3")});
  ASSERT_TRUE(peer.Running());
  Configure(sender, peer.Port());
  TemporaryPage page(RandomBytes(4 * 1024 * 1024));
  sender.Job().Prepare(kAddress, QStringLiteral("Stop me."), &page);
  ASSERT_TRUE(sender.Send(sender.Job()));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("S: 354")));
  mailtest::Pump(600);
  ASSERT_EQ(ui.ended, 0);
  // A long message shows how far it has got.
  EXPECT_TRUE(ui.status.last().contains(QRegularExpression(QStringLiteral("^Sending\\.\\.\\. [0-9]{1,3}%$"))))
      << ui.status.join(QLatin1Char('|')).toStdString();
  sender.Stop();
  EXPECT_EQ(ui.ended, 1);
  EXPECT_EQ(ui.result, mail::CSMTP::kAborted);
  EXPECT_EQ(ui.LastReport(), QStringLiteral("Send Aborted!"));
  EXPECT_TRUE(ui.sendFaxEnabled);
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
  EXPECT_FALSE(peer.ClientBytes().contains("QUIT\r\n"));
  EXPECT_TRUE(peer.Message(1).isEmpty());
}

TEST_F(MailSenderTest, FailedCompositionStartsNothing) {
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  mail::CGivenFileAttachment missing(QStringLiteral("no-such-page.tif"));
  sender.Job().Prepare(kAddress, QStringLiteral("x"), &missing);
  EXPECT_FALSE(sender.Send(sender.Job()));
  mailtest::Pump(100);
  EXPECT_EQ(ui.LastReport(), QStringLiteral("Attachment file can't be opened."));
  EXPECT_TRUE(ui.sendFaxEnabled);
  EXPECT_EQ(ui.status, QStringList{QStringLiteral("Ready")});
  EXPECT_EQ(ui.ended, 0);
  EXPECT_TRUE(peer.Dialogue().isEmpty());
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
}

// The settings' prompts are not values: a sender address still reading
// "Enter e-mail address" is refused before any connection, as a missing
// server is; a name still reading "Enter Name" is left out of the From line.
TEST_F(MailSenderTest, PromptTextsAreNoSender) {
  {
    Rig rig;
    ASSERT_TRUE(rig.peer.Running());
    auto& [peer, ui, sender] = rig;
    for (const QString& address : {QStringLiteral("Enter e-mail address"), QStringLiteral("  ")}) {
      sender.Job().settings.senderAddress = address;
      sender.Job().Prepare(kAddress, QStringLiteral("x"), nullptr);
      EXPECT_EQ(sender.Send(sender.Job()).error, mail::MailError::kNoSenderAddress);
      EXPECT_EQ(ui.LastReport(), QStringLiteral("No sender address is set up. Enter it in the Setup Mail dialog."));
      EXPECT_TRUE(ui.sendFaxEnabled);
    }
    mailtest::Pump(100);
    EXPECT_EQ(ui.ended, 0);
    EXPECT_TRUE(peer.Dialogue().isEmpty());
    EXPECT_FALSE(QFile::exists(MessageFilePath()));
  }
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  sender.Job().settings.senderName = QStringLiteral("Enter Name");
  ASSERT_TRUE(SendAndWait(sender, ui, nullptr));
  EXPECT_EQ(ui.result, mail::CSMTP::kDelivered);
  EXPECT_TRUE(peer.Message(1).contains("\r\nFrom: <ann@example.org>\r\n")) << peer.Message(1).toStdString();
  EXPECT_FALSE(peer.Message(1).contains("Enter"));
}

// Settings that would put raw bytes into MAIL/RCPT or, top bit cleared, a line
// feed into a header are refused before any connection, naming the setting.
TEST_F(MailSenderTest, SettingsBeyondPrintableAsciiAreRefusedBeforeConnecting) {
  struct Row {
    QString mail::MailSettings::*field;
    QString value;
    const char* name;
  };
  const Row rows[] = {
      {&mail::MailSettings::senderAddress, QStringLiteral("ann\u008a@example.org"), "\"Address\""},
      {&mail::MailSettings::senderAddress, QStringLiteral("j\u00fcrgen@example.org"), "\"Address\""},
      {&mail::MailSettings::addressPrefix, QStringLiteral("remote\tprinter."), "\"E-mail Prefix\""},
      {&mail::MailSettings::addressPostfix, QStringLiteral(".fax.\u00e9xample"), "\"E-mail Postfix\""},
  };
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  for (const Row& r : rows) {
    Configure(sender, peer.Port());
    sender.Job().settings.*r.field = r.value;
    sender.Job().Prepare(kAddress, QStringLiteral("x"), nullptr);
    const mail::MailStatus status = sender.Send(sender.Job());
    EXPECT_EQ(status.error, mail::MailError::kBadSetting) << r.name;
    EXPECT_TRUE(ui.LastReport().contains(QLatin1String(r.name))) << ui.LastReport().toStdString();
    EXPECT_TRUE(ui.sendFaxEnabled);
    sender.Job().settings = mail::MailSettings();
  }
  mailtest::Pump(100);
  EXPECT_TRUE(peer.Dialogue().isEmpty());
  EXPECT_EQ(ui.ended, 0);
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
}

TEST_F(MailSenderTest, PageThatCannotBeReadCompletelyStopsTheDelivery) {
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  mail::CGivenFileAttachment unreadable(QStringLiteral("/proc/self/mem"));
  sender.Job().Prepare(kAddress, QStringLiteral("x"), &unreadable);
  EXPECT_EQ(sender.Send(sender.Job()).error, mail::MailError::kAttachmentUnreadable);
  mailtest::Pump(100);
  EXPECT_TRUE(ui.LastReport().startsWith(QStringLiteral("Sending Failed.\n"))) << ui.LastReport().toStdString();
  EXPECT_TRUE(peer.Dialogue().isEmpty());
  EXPECT_TRUE(ui.sendFaxEnabled);
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
}

// The message goes out while it is being composed; when the rest cannot be
// written (the disk is full) the delivery ends before the end of data: the
// server keeps no mail and the user hears about the message file.
TEST_F(MailSenderTest, MessageThatCannotBeComposedWholeIsNotDelivered) {
  Rig rig;
  ASSERT_TRUE(rig.peer.Running());
  auto& [peer, ui, sender] = rig;
  TemporaryPage page(RandomBytes(3 * 1024 * 1024));
  sender.Job().Prepare(kAddress, QStringLiteral("x"), &page);
  {
    testenv::FileSizeLimit limit(3 * 1024 * 1024);  // the page fits, its message does not
    ui.sendFaxEnabled = false;
    ASSERT_TRUE(sender.Send(sender.Job()));
    ASSERT_TRUE(mailtest::WaitUntil([&] { return ui.ended > 0; }, 20000));
  }
  EXPECT_EQ(ui.result, mail::CSMTP::kFailed);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].error, mail::MailError::kMessageFileWrite);
  // What happened and where, not "Unknown error".
  EXPECT_EQ(ui.LastReport().toStdString(),
            ("The message file can't be written completely.\nThe file would be larger than this system allows: could "
             "not write the mail in " + QFileInfo(MessageFilePath()).absolutePath() + " (" + qt_error_string(EFBIG) + ").")
                .toStdString());
  EXPECT_TRUE(ui.sendFaxEnabled);
  EXPECT_EQ(ui.status.last(), QStringLiteral("Ready"));
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
  EXPECT_EQ(page.released, 1);
  EXPECT_FALSE(QFile::exists(page.path));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
  EXPECT_TRUE(peer.Dialogue().join(QLatin1Char('\n')).contains(QStringLiteral("S: 354")))
      << peer.Dialogue().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(peer.Message(1).isEmpty());
}

TEST_F(MailSenderTest, BusySenderRefusesAndExitStopsSilently) {
  SmtpPeer peer({QStringLiteral("--stall-data"), QStringLiteral("2")});
  ASSERT_TRUE(peer.Running());
  RecordingUi ui;
  auto sender = std::make_unique<CMailSender>(&ui);
  Configure(*sender, peer.Port());
  TemporaryPage page(RandomBytes(4 * 1024 * 1024));
  sender->Job().Prepare(kAddress, QStringLiteral("x"), &page);
  ASSERT_TRUE(sender->Send(sender->Job()));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("S: 354")));
  const QByteArray messageFile = [] {
    QFile f(MessageFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_FALSE(messageFile.isEmpty());

  // A second Send while the first runs leaves the running one alone.
  sender->Job().Prepare(kAddress, QStringLiteral("second"), nullptr);
  EXPECT_FALSE(sender->Send(sender->Job()));
  EXPECT_TRUE(ui.LastReport().contains(QStringLiteral("being sent already"))) << ui.LastReport().toStdString();
  QFile f(MessageFilePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), messageFile);
  f.close();

  // The program ends during the delivery: no message, nothing left behind.
  ui.reports.clear();
  sender.reset();
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.ended, 0);
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
  EXPECT_FALSE(peer.ClientBytes().contains("QUIT\r\n"));
}

}  // namespace
