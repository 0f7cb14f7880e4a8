// Configure's security and login column: the fields reach the settings, the
// port follows the chosen security, and Test talks to a real submission
// server (tests/peers/securepeer.py) and shows what it said.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/helpengine.h"

#include "app/configuredialog.h"
#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

using app::CConfigureDialog;
using faximage::OutputKind;
using mail::SmtpSecurity;

// Controls are looked up by dialog id and cast without a check, so each id must belong to a
// control of the cast type.
QLineEdit* Edit(CConfigureDialog& d, int id) { return static_cast<QLineEdit*>(d.Control(id)); }
QComboBox* Security(CConfigureDialog& d) { return static_cast<QComboBox*>(d.Control(CConfigureDialog::kIdSecurity)); }

TEST(ConfigureSecurity, FieldsComeFromAndGoToTheSettings) {
  mail::MailSettings s;
  s.smtpSecurity = SmtpSecurity::Tls;
  s.smtpUser = QStringLiteral("ann");
  s.smtpPassword = QStringLiteral("pw");
  // The dialog is filled from these settings when it is built, so the combo and fields show them
  // before any input.
  CConfigureDialog d(s, OutputKind::Tiff);
  EXPECT_EQ(Security(d)->currentText(), QStringLiteral("TLS"));
  EXPECT_EQ(Edit(d, CConfigureDialog::kIdUser)->text(), QStringLiteral("ann"));
  EXPECT_EQ(Edit(d, CConfigureDialog::kIdSmtpPassword)->echoMode(), QLineEdit::Password);

  // A usual port follows the security chosen; a port the user typed stays.
  Edit(d, 101)->setText(QStringLiteral("25"));
  // setCurrentIndex does not emit activated, so the signal is emitted by hand to act as the user's
  // choice.
  Security(d)->setCurrentIndex(1);
  emit Security(d)->activated(1);
  // Index 1 is StartTls, as CopyTo shows below, and moves the usual port 25 to 587; index 2 moves
  // it to 465.
  EXPECT_EQ(Edit(d, 101)->text(), QStringLiteral("587"));
  emit Security(d)->activated(2);
  EXPECT_EQ(Edit(d, 101)->text(), QStringLiteral("465"));
  // A port that is not one of the usual ones counts as typed by the user, and a later security
  // change leaves it alone.
  Edit(d, 101)->setText(QStringLiteral("2525"));
  emit Security(d)->activated(1);
  EXPECT_EQ(Edit(d, 101)->text(), QStringLiteral("2525"));

  Edit(d, CConfigureDialog::kIdUser)->setText(QStringLiteral("bob"));
  Edit(d, CConfigureDialog::kIdSmtpPassword)->setText(QStringLiteral("new"));
  mail::MailSettings out;
  OutputKind kind = OutputKind::Tiff;
  // CopyTo writes the current controls back, so the security, login and port chosen above are what
  // the settings get.
  d.CopyTo(out, kind);
  EXPECT_EQ(out.smtpSecurity, SmtpSecurity::StartTls);
  EXPECT_EQ(out.smtpUser, QStringLiteral("bob"));
  EXPECT_EQ(out.smtpPassword, QStringLiteral("new"));
  EXPECT_EQ(out.smtpPort, 2525);
}

// Before each test the socket layer is prepared and earlier message boxes are cleared, so the box
// read afterwards belongs to that test.
class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailtest::EnsureSocketLayer();
    testenv::Boxes().Clear();
  }
  // SSL_CERT_FILE is set per peer in Test, so it is removed again to keep the peer's CA out of
  // later tests.
  void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

  // Fills the fields for the peer, clicks Test and waits for its box.
  testenv::RecordingMessageBox::Shown Test(const mailtest::SmtpPeer& peer, int security, const char* password) {
    // Pointing SSL_CERT_FILE at the peer's ca.pem lets the TLS handshake with the local peer
    // succeed.
    qputenv("SSL_CERT_FILE", QFile::encodeName(peer.Dir() + QStringLiteral("/ca.pem")));
    mail::MailSettings s;
    CConfigureDialog d(s, OutputKind::Tiff);
    Edit(d, 100)->setText(QStringLiteral("localhost"));
    Edit(d, 101)->setText(QString::number(peer.Port()));
    Security(d)->setCurrentIndex(security);
    Edit(d, CConfigureDialog::kIdUser)->setText(QStringLiteral("ann"));
    Edit(d, CConfigureDialog::kIdSmtpPassword)->setText(QString::fromLatin1(password));
    auto* test = static_cast<QPushButton*>(d.Control(CConfigureDialog::kIdTest));
    QTest::mouseClick(test, Qt::LeftButton);
    // While the exchange runs, the button reads Stop; once the result box is shown it reads Test
    // again.
    EXPECT_EQ(test->text(), QStringLiteral("Stop")) << "Test can be stopped while it runs";
    EXPECT_TRUE(mailtest::WaitUntil([] { return !testenv::Boxes().shown.empty(); }, 20000));
    EXPECT_EQ(test->text(), QStringLiteral("Test"));
    // When no box appeared, an empty Shown is returned, so the callers' checks fail instead of
    // reading past an empty list.
    return testenv::Boxes().shown.empty() ? testenv::RecordingMessageBox::Shown{} : testenv::Boxes().shown.back();
  }
};

TEST_F(ConfigureTest, TestLogsInAndShowsWhatTheServerSaid) {
  mailtest::SmtpPeer peer(QStringLiteral("securepeer.py"), {"--user", "ann", "--password", "pw"});
  ASSERT_TRUE(peer.Running());
  const auto box = Test(peer, 1, "pw");
  EXPECT_EQ(box.caption, QStringLiteral("Test"));
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("The mail server accepted the connection and the login.")))
      << box.text.toStdString();
  // 235 is the SMTP reply for a successful login; the transcript must show it but not the
  // password, and no MAIL FROM may be sent, since Test only logs in.
  EXPECT_TRUE(box.text.contains(QStringLiteral("S: 235 "))) << box.text.toStdString();
  EXPECT_FALSE(box.text.contains(QStringLiteral("pw\n")));
  EXPECT_FALSE(peer.ClientBytes().contains("MAIL FROM"));
  // The peer's log records one PLAIN login as ann.
  EXPECT_EQ(peer.File(QStringLiteral("auth.log")), QByteArray("OK PLAIN ann\n"));
}

TEST_F(ConfigureTest, TestTellsWhyItFailed) {
  mailtest::SmtpPeer peer(QStringLiteral("securepeer.py"), {"--user", "ann", "--password", "pw"});
  ASSERT_TRUE(peer.Running());
  // A wrong password draws a 535 refusal, which the box reports with the failure wording and an
  // exclamation icon.
  const auto box = Test(peer, 1, "wrong");
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("The test failed: The mail server refused the user name or "
                                                 "password: 535")))
      << box.text.toStdString();
  EXPECT_TRUE(box.flags & platform::MB_ICONEXCLAMATION);
}

TEST_F(ConfigureTest, TestWithoutAServerNameAsksForOne) {
  // The placeholder text, an empty name and a name of spaces all count as no server: exactly one
  // box asks for one, and the button never turns into Stop.
  for (const char* server : {"Enter server here", "", "  "}) {
    testenv::Boxes().Clear();
    mail::MailSettings s;
    CConfigureDialog d(s, OutputKind::Tiff);
    Edit(d, 100)->setText(QString::fromLatin1(server));
    auto* test = static_cast<QPushButton*>(d.Control(CConfigureDialog::kIdTest));
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_EQ(testenv::Boxes().shown.size(), 1u) << server;
    EXPECT_EQ(testenv::Boxes().shown.back().text,
              QStringLiteral("Enter the name of your mail server under Server first."));
    EXPECT_EQ(testenv::Boxes().shown.back().caption, QStringLiteral("Test"));
    EXPECT_EQ(test->text(), QStringLiteral("Test"));  // nothing started
  }
}

TEST_F(ConfigureTest, F1OpensTheHelpOnSettingUpMail) {
  std::vector<std::pair<QString, unsigned long>> help;
  // The help handler is swapped for one that records the requests; the old one is put back before
  // any assertion can end the test.
  const platform::HelpHandler old =
      platform::SetHelpHandler([&](const QString& file, unsigned long context) { help.push_back({file, context}); });
  mail::MailSettings s;
  CConfigureDialog d(s, OutputKind::Tiff);
  QTest::keyClick(Edit(d, 100), Qt::Key_F1);
  platform::SetHelpHandler(old);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_TRUE(help[0].first.endsWith("/telvora.hlp"));
  // HelpPageFor turns the file and context that F1 sent into a help page, which must be the mail
  // setup page.
  EXPECT_EQ(platform::HelpPageFor(help[0].first, help[0].second), QStringLiteral("setup-mail.html"));
}

}  // namespace
