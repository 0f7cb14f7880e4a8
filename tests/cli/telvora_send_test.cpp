// telvora-send as a user runs it: exit codes, the message it writes, and a
// delivery to a real SMTP server.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

using CliRun = testenv::ProgramRun;

CliRun TelvoraSend(const QStringList& args) { return testenv::RunProgram(QStringLiteral("telvora-send"), args); }

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

QString WriteSettings(quint16 port) {
  const QString path = Path(QStringLiteral("send.ini"));
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\nName=Ann Sender\n"
                         "Address=ann@example.org\nPrefix=remote-printer.\nPostfix=.fax.example\n")
              .arg(port)
              .toUtf8());
  return path;
}

QString WritePage(const QByteArray& bytes) {
  const QString path = Path(QStringLiteral("page.tif"));
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
  return path;
}

TEST(TelvoraSend, BadUsageExitsWithTwo) {
  const QString settings = WriteSettings(25);
  const QStringList s{QStringLiteral("--settings"), settings};
  const QStringList rows[] = {
      s,                                                                     // no number
      s + QStringList{"--number", "1", "--message", "a", "--message-file", "f"},
      s + QStringList{"--number", "1", "--bogus"},
      s + QStringList{"--number", "1", "--attach", "a.tif", "image.png"},
      s + QStringList{"--number", "1", "--tiff", "--postscript"},
      s + QStringList{"--number", "1", "--message-file", "no-such-file.txt"},
      {"--settings", "no-such.ini", "--number", "1"},
  };
  for (const QStringList& args : rows) {
    const CliRun r = TelvoraSend(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_FALSE(r.err.isEmpty());
  }
  const CliRun blank = TelvoraSend(s + QStringList{"--number", ""});
  EXPECT_EQ(blank.exitCode, 2);
  EXPECT_TRUE(blank.err.contains(QStringLiteral("Fax Number cannot be blank !"))) << blank.err.toStdString();
}

TEST(TelvoraSend, MimeOnlyWritesTheMessageOfAFreshRun) {
  const QString settings = WriteSettings(25);
  const QString out = Path(QStringLiteral("out.eml"));
  const CliRun r = TelvoraSend({"--settings", settings, "--number", "(030) 123-45", "--name", "Ann Bo",
                             "--company", "Smith, Jones", "--message", "Hello.", "--attach",
                             WritePage("II*\0page"), "--mime-only", out});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray m = f.readAll();
  EXPECT_TRUE(m.contains("\nTo: remote-printer.Ann_Bo/Smith__Jones@03012345.fax.example\n"));
  EXPECT_TRUE(m.contains("\nFrom: Ann Sender <ann@example.org>\n"));
  // The first message of every run carries the same boundary.
  EXPECT_TRUE(m.contains("\n    boundary=\"=_ Boundary FFI83A8SqI7pJtJLz\"\n"));
  EXPECT_TRUE(m.contains("Content-Type: image/tiff; name=\"page.tif\"\n"));
  EXPECT_TRUE(m.contains(".0@"));  // first Message-ID of the run
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("page.tif"))));  // a given file stays
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("mail001.tmp"))));
}

TEST(TelvoraSend, MissingImageFails) {
  const CliRun r = TelvoraSend({"--settings", WriteSettings(25), "--number", "1", "picture.png"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("not found"))) << r.err.toStdString();
}

TEST(TelvoraSend, DeliversOrReportsTheFailure) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString page = WritePage(QByteArray(5000, 'p'));
  const CliRun ok = TelvoraSend({"--settings", WriteSettings(peer.Port()), "--number", "4930123",
                              "--name", "Bo", "--message", "Hi", "--attach", page});
  EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
  EXPECT_EQ(ok.out, QStringLiteral("Sending...\n"));
  EXPECT_TRUE(ok.err.contains(QStringLiteral("Sending Completed."))) << ok.err.toStdString();
  EXPECT_EQ(peer.Envelope(1),
            QStringLiteral("MAIL FROM ann@example.org\nRCPT TO remote-printer.Bo@4930123.fax.example\n"));
  EXPECT_TRUE(peer.Message(1).contains("name=\"page.tif\""));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("mail001.tmp"))));

  mailtest::SmtpPeer refusing({QStringLiteral("--refuse-rcpt"), QStringLiteral("1")});
  ASSERT_TRUE(refusing.Running());
  const CliRun bad = TelvoraSend({"--settings", WriteSettings(refusing.Port()), "--number", "1"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.err.contains(QStringLiteral("Sending Failed."))) << bad.err.toStdString();
  EXPECT_TRUE(bad.err.contains(QStringLiteral("550"))) << bad.err.toStdString();

  const CliRun refused = TelvoraSend({"--settings", WriteSettings(mailtest::ClosedPort()), "--number", "1"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("Sending Failed."))) << refused.err.toStdString();
}

TEST(TelvoraSend, TerminatingStopsTheDelivery) {
  mailtest::SmtpPeer peer({QStringLiteral("--stall-data"), QStringLiteral("2")});
  ASSERT_TRUE(peer.Running());
  const QString page = WritePage(QByteArray(4 * 1024 * 1024, 'p'));
  QProcess p;
  p.setWorkingDirectory(testenv::ProgramDir());
  p.start(testenv::BuildProgramDir() + QStringLiteral("/telvora-send"),
          {"--settings", WriteSettings(peer.Port()), "--number", "1", "--attach", page});
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("S: 354")));
  mailtest::Pump(200);
  p.terminate();  // SIGTERM, as Ctrl-C gives SIGINT
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Send Aborted!")));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("mail001.tmp"))));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
  EXPECT_FALSE(peer.ClientBytes().contains("QUIT\r\n"));
}

}  // namespace
