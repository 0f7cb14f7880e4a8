// telvora-send against submission servers with STARTTLS or TLS and a login:
// the options, the settings file's "Submission" section, the password from
// the environment or from what telvora stored, and the reasons it prints.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

using mailtest::SmtpPeer;

constexpr char kUser[] = "ann@example.org";
// These are the credentials each peer in this file is started to accept.
constexpr char kPassword[] = "c0rrect horse";

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

// A settings file for the peer; `submission` is added as it is.
QString WriteSettings(quint16 port, const QByteArray& submission = {}) {
  const QString path = Path(QStringLiteral("secure.ini"));
  // The one settings file is removed first, so nothing from an earlier test remains in it.
  QFile::remove(path);
  testenv::WriteFile(path, QStringLiteral("[SMTP]\nServer=localhost\nPort=%1\n[UserInfo]\nName=Ann Sender\n"
                                          "Address=ann@example.org\nPrefix=remote-printer.\nPostfix=.fax.example\n")
                               .arg(port)
                               .toUtf8() +
                               submission);
  return path;
}

class TelvoraSendSecure : public ::testing::Test {
 protected:
  void TearDown() override {
    // The password and certificate variables are cleared, so no later test inherits them.
    qunsetenv("TELVORA_SMTP_PASSWORD");
    qunsetenv("SSL_CERT_FILE");
  }
  testenv::ProgramRun Send(const SmtpPeer& peer, const QString& settings, const QStringList& more) {
    // SSL_CERT_FILE names the peer's own CA file, so the program's TLS check accepts the peer's
    // certificate.
    qputenv("SSL_CERT_FILE", QFile::encodeName(peer.Dir() + QStringLiteral("/ca.pem")));
    return testenv::RunProgram(QStringLiteral("telvora-send"),
                               QStringList{"--settings", settings, "--number", "4930123", "--message", "Hi."} +
                                   more);
  }
};

QStringList PeerLogin(const char* mode) {
  // The peer demands this security mode and accepts only this user and password.
  return {"--mode", mode, "--user", kUser, "--password", kPassword};
}

TEST_F(TelvoraSendSecure, OptionsAndPasswordFromTheEnvironment) {
  SmtpPeer peer(QStringLiteral("securepeer.py"), PeerLogin("starttls"));
  ASSERT_TRUE(peer.Running());
  qputenv("TELVORA_SMTP_PASSWORD", kPassword);
  // Only the user is given on the command line; the password is taken from TELVORA_SMTP_PASSWORD.
  const auto r = Send(peer, WriteSettings(peer.Port()), {"--security", "starttls", "--user", kUser});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("Sending Completed."))) << r.out.toStdString();
  // auth.log holds one line for each login the peer accepted.
  EXPECT_EQ(peer.File(QStringLiteral("auth.log")), QByteArray("OK PLAIN ann@example.org\n"));
  EXPECT_TRUE(peer.Message(1).contains("Hi."));
}

TEST_F(TelvoraSendSecure, SettingsSectionWithTheStoredPassword) {
  SmtpPeer peer(QStringLiteral("securepeer.py"), PeerLogin("tls"));
  ASSERT_TRUE(peer.Running());
  const QString settings = WriteSettings(peer.Port());
  // Stored as the desktop program stores it when no keychain answers.
  mail::MailSettings s;
  s.smtpSecurity = mail::SmtpSecurity::Tls;
  s.smtpUser = QString::fromLatin1(kUser);
  s.smtpPassword = QString::fromLatin1(kPassword);
  // The sealed store keeps its key in a file beside the settings file.
  settings::SealedSecretStore sealed(settings::SealedSecretStore::KeyFileBeside(settings));
  ASSERT_TRUE(settings::SaveSubmission(s, settings, sealed));
  // The saved settings must not hold the password as plain text.
  ASSERT_FALSE(testenv::ReadFile(settings).contains(kPassword));

  // No options are given, so security, user and password all come from the settings file.
  const auto r = Send(peer, settings, {});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(peer.File(QStringLiteral("auth.log")), QByteArray("OK PLAIN ann@example.org\n"));
}

// A password kept in the keychain is asked for through the keychain module;
// with no keychain to answer here, the run says the password is missing.
TEST_F(TelvoraSendSecure, PasswordInAKeychainThatDoesNotAnswer) {
  SmtpPeer peer(QStringLiteral("securepeer.py"), PeerLogin("tls"));
  ASSERT_TRUE(peer.Running());
  const auto r = Send(peer,
                      WriteSettings(peer.Port(), "[Submission]\nSecurity=TLS\nUser=ann@example.org\n"
                                                 "Password={keychain}\n"),
                      {});
  // A missing password is a usage error, exit code 2, and nothing reaches the peer.
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("the stored SMTP password could not be recovered"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("needs a password"))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("module"))) << r.err.toStdString();
  EXPECT_TRUE(peer.File(QStringLiteral("wire.bin")).isEmpty()) << "nothing was sent";
}

TEST_F(TelvoraSendSecure, WrongPasswordFailsWithTheReason) {
  SmtpPeer peer(QStringLiteral("securepeer.py"), PeerLogin("starttls"));
  ASSERT_TRUE(peer.Running());
  qputenv("TELVORA_SMTP_PASSWORD", "wrong");
  const auto r = Send(peer, WriteSettings(peer.Port(), "[Submission]\nSecurity=STARTTLS\nUser=ann@example.org\n"), {});
  // A refused login is a failed send, exit code 1, not a usage error.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("Sending Failed."))) << r.err.toStdString();
  EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("refused the user name or password: 535"))) << r.err.toStdString();
  // No message reached the peer after the refused login.
  EXPECT_TRUE(peer.Message(1).isEmpty());
}

TEST_F(TelvoraSendSecure, BadUsageExitsWithTwo) {
  SmtpPeer peer(QStringLiteral("securepeer.py"), PeerLogin("starttls"));
  ASSERT_TRUE(peer.Running());
  const QString settings = WriteSettings(peer.Port());
  const QStringList rows[] = {
      {"--security", "ssl3"},
      {"--security", "starttls", "--user", kUser},  // no password anywhere
      {"--user", kUser, "--password", kPassword},    // never from an argument
  };
  for (const QStringList& args : rows) {
    const auto r = Send(peer, settings, args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_FALSE(r.err.isEmpty());
  }
  // None of the three runs wrote anything to the peer.
  EXPECT_TRUE(peer.File(QStringLiteral("wire.bin")).isEmpty()) << "nothing was sent";
}

}  // namespace
