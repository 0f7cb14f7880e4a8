// telvora-send as a user runs it: exit codes, the message it writes, and a
// delivery to a real SMTP server.
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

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

QString WriteFile(const QString& name, const QByteArray& bytes) {
  const QString path = Path(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
  return path;
}

// What Python's email package reads from a message file.
QJsonObject ParseMessage(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {testenv::SourceDir() + QStringLiteral("/tests/mail/parse_message.py"), path});
  EXPECT_TRUE(p.waitForFinished(20000));
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray ReadBack(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
      s + QStringList{"--number", "555"},                    // nothing to send
      s + QStringList{"--number", "555", "--message", ""},   // still nothing
      s + QStringList{"--number", "1", "--message", "a", "--timeout", "soon"},
      {"--settings", "no-such.ini", "--number", "1", "--message", "a"},
  };
  for (const QStringList& args : rows) {
    const CliRun r = TelvoraSend(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("telvora-send: "))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Options:"))) << r.err.toStdString();  // no help text
    EXPECT_TRUE(r.out.isEmpty());
  }
  const CliRun missing = TelvoraSend({"--settings", "no-such.ini", "--number", "1", "--message", "a"});
  EXPECT_EQ(missing.err, QStringLiteral("telvora-send: settings file \"no-such.ini\" not found.\n"));
  // A number with nothing left for the domain part is as blank as an empty one.
  for (const char* number : {"", "+", "( ) - . /"}) {
    const CliRun blank = TelvoraSend(s + QStringList{"--number", number, "--message", "a"});
    EXPECT_EQ(blank.exitCode, 2) << number;
    EXPECT_EQ(blank.err, QStringLiteral("telvora-send: Fax Number cannot be blank !\n")) << number;
  }
}

// A settings file that is there but cannot be read is not mistaken for one
// without a mail server.
TEST(TelvoraSend, UnreadableSettingsFileIsSaidSo) {
  const CliRun r = TelvoraSend({"--settings", "/proc/self/mem", "--number", "1", "--message", "a"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("telvora-send: The settings file can't be read. \"/proc/self/mem\"")))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("No mail server")));
}

// The number goes into the domain part: "+" and blanks go, so the README's
// international example is a valid address.
TEST(TelvoraSend, InternationalNumberMakesAValidDomain) {
  const QString out = Path(QStringLiteral("intl.eml"));
  const CliRun r = TelvoraSend({"--settings", WriteSettings(25), "--number", "+49 30 1234567", "--name",
                                "Ann Bo", "--message", "Please sign and return.", "--mime-only", out});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(ReadBack(out).contains("\nTo: remote-printer.Ann_Bo@49301234567.fax.example\n"));
}

// --number takes what the form's number field takes, and a leading "+";
// anything else is a usage error naming the first character refused.
TEST(TelvoraSend, NumberRefusesWhatTheFormRefuses) {
  const struct {
    const char* number;
    const char* named;
  } rows[] = {
      {"abc", "\"a\""}, {"030 12,34", "\",\""}, {"49+30", "\"+\""}, {"++49", "\"+\""},
      {"+49 30\t1", "U+0009"}, {"12\x1b[2J", "U+001B"}, {"0\xc3\xa9", "\"\u00e9\""},
  };
  for (const auto& r : rows) {
    const CliRun run = TelvoraSend({"--settings", WriteSettings(25), "--number", QString::fromUtf8(r.number),
                                    "--message", "x", "--mime-only", Path(QStringLiteral("refused.eml"))});
    EXPECT_EQ(run.exitCode, 2) << r.number;
    EXPECT_EQ(run.err.toStdString(), QStringLiteral("telvora-send: --number takes digits, blanks and ( ) - . / "
                                                    "(and a leading +), not %1.\n")
                                         .arg(QString::fromUtf8(r.named))
                                         .toStdString());
  }
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("refused.eml"))));
  // A name and company without letters of their own stay readable; with
  // neither, the local part does not end in the prefix's dot.
  const struct {
    const char* name;
    const char* company;
    const char* to;
  } addresses[] = {
      {"J\xc3\xbcrgen M\xc3\xbcller", "Stra\xc3\x9f" "e AG", "remote-printer.Jurgen_Muller/Strasse_AG@1"},
      {"", "", "remote-printer@1"},
  };
  for (const auto& a : addresses) {
    const QString out = Path(QStringLiteral("address.eml"));
    const CliRun run = TelvoraSend({"--settings", WriteSettings(25), "--number", " +1", "--name",
                                    QString::fromUtf8(a.name), "--company", QString::fromUtf8(a.company),
                                    "--message", "x", "--mime-only", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(ReadBack(out).contains("\nTo: " + QByteArray(a.to) + ".fax.example\n")) << ReadBack(out).toStdString();
  }
}

// A large settings file is read once in a run, not once for every key.
TEST(TelvoraSend, SettingsFileIsReadOnce) {
  QByteArray text;
  for (int i = 0; i < 20000; ++i) text += "[Junk" + QByteArray::number(i) + "]\nKey=" + QByteArray(40, 'j') + "\n";
  text += "[SMTP]\nServer=127.0.0.1\n[UserInfo]\nAddress=ann@example.org\nPostfix=.big.example\n";
  const QString settings = WriteFile(QStringLiteral("big.ini"), text);
  // Closes are watched too: equal events in a row would be counted as one.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(settings).constData(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  const QString out = Path(QStringLiteral("big.eml"));
  const CliRun run = TelvoraSend({"--settings", settings, "--number", "1", "--message", "x", "--mime-only", out});
  int opened = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opened;
  ::close(watch);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(ReadBack(out).contains("\nTo: remote-printer@1.big.example\n"));
}

// A settings file without the sender's address reads the prompt text in its
// place: nothing is sent from it, and a prompt name is no name.
TEST(TelvoraSend, PromptTextIsNoSender) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString noUser = WriteFile(QStringLiteral("nouser.ini"),
                                   QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n").arg(peer.Port()).toUtf8());
  for (const QStringList& extra : {QStringList{}, QStringList{"--mime-only", Path(QStringLiteral("n.eml"))}}) {
    const CliRun run = TelvoraSend(QStringList{"--settings", noUser, "--number", "1", "--message", "Hi"} + extra);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.toStdString(), QStringLiteral("telvora-send: No sender address is set up in \"%1\". Enter "
                                                    "it in telvora's Setup Mail dialog, or name a settings file "
                                                    "with --settings.\n")
                                         .arg(noUser)
                                         .toStdString());
  }
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("n.eml"))));
  const QString noName = WriteFile(
      QStringLiteral("noname.ini"),
      QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\nAddress=ann@example.org\n").arg(peer.Port()).toUtf8());
  const CliRun sent = TelvoraSend({"--settings", noName, "--number", "1", "--message", "Hi"});
  EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
  EXPECT_TRUE(peer.Message(1).contains("\r\nFrom: <ann@example.org>\r\n")) << peer.Message(1).toStdString();
  EXPECT_TRUE(peer.Message(2).isEmpty());
  EXPECT_FALSE(peer.ClientBytes().contains("Enter"));
}

// Two programs sending in the same second must not share a Message-ID: both
// start counting at 0, so the process part must tell them apart.
TEST(TelvoraSend, MessageIdsOfTwoRunsDiffer) {
  const QRegularExpression id(QStringLiteral("\nMessage-ID: <[0-9]+\\.0\\.([^@]+)@"));
  QStringList parts;
  for (const QString& name : {QStringLiteral("a.eml"), QStringLiteral("b.eml")}) {
    const CliRun r = TelvoraSend({"--settings", WriteSettings(25), "--number", "1", "--message", "x",
                                  "--mime-only", Path(name)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QRegularExpressionMatch m = id.match(QString::fromLatin1(ReadBack(Path(name))));
    ASSERT_TRUE(m.hasMatch());
    parts << m.captured(1);
  }
  EXPECT_NE(parts[0], parts[1]);
}

// A message text with a line that is the run's first boundary gets the next
// boundary, so a mail reader still finds a text part and the page.
TEST(TelvoraSend, TextHoldingTheFirstBoundaryStaysOnePart) {
  const QString text = QStringLiteral("Before\n--=_ Boundary FFI83A8SqI7pJtJLz\nAfter");
  const QString out = Path(QStringLiteral("boundary.eml"));
  const CliRun r = TelvoraSend({"--settings", WriteSettings(25), "--number", "1", "--message", text,
                                "--attach", WritePage(QByteArray("II*\0page", 8)), "--mime-only", out});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject m = ParseMessage(out);
  EXPECT_TRUE(m["defects"].toArray().isEmpty());
  const QJsonArray parts = m["parts"].toArray();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].toObject()["text"].toString().trimmed(), text);
  EXPECT_EQ(parts[1].toObject()["filename"].toString(), QStringLiteral("page.tif"));
  EXPECT_EQ(parts[1].toObject()["hex"].toString(), QString::fromLatin1(QByteArray("II*\0page", 8).toHex()));
}

// A Latin-1 file ending in a non-ASCII byte keeps its last letter.
TEST(TelvoraSend, Latin1MessageFileKeepsItsLastCharacter) {
  const QString out = Path(QStringLiteral("latin1.eml"));
  const CliRun r = TelvoraSend({"--settings", WriteSettings(25), "--number", "1", "--message-file",
                                WriteFile(QStringLiteral("note.txt"), "caf\xe9"), "--mime-only", out});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonArray parts = ParseMessage(out)["parts"].toArray();
  ASSERT_EQ(parts.size(), 1);
  EXPECT_EQ(parts[0].toObject()["text"].toString().trimmed(), QStringLiteral("caf\u00e9"));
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
  EXPECT_TRUE(QString::fromLatin1(m).contains(
      QRegularExpression(QStringLiteral("\nMessage-ID: <[0-9]+\\.0\\.[0-9a-f]+\\.[0-9a-f]+@"))));  // first of the run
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
  EXPECT_EQ(ok.out, QStringLiteral("telvora-send: Sending...\ntelvora-send: Sending Completed.\n"));
  EXPECT_TRUE(ok.err.isEmpty()) << ok.err.toStdString();
  EXPECT_EQ(peer.Envelope(1),
            QStringLiteral("MAIL FROM ann@example.org\nRCPT TO remote-printer.Bo@4930123.fax.example\n"));
  EXPECT_TRUE(peer.Message(1).contains("name=\"page.tif\""));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("mail001.tmp"))));

  mailtest::SmtpPeer refusing({QStringLiteral("--refuse-rcpt"), QStringLiteral("1")});
  ASSERT_TRUE(refusing.Running());
  const CliRun bad =
      TelvoraSend({"--settings", WriteSettings(refusing.Port()), "--number", "1", "--message", "Hi"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.err.startsWith(QStringLiteral("telvora-send: Sending Failed. 550"))) << bad.err.toStdString();

  const CliRun refused =
      TelvoraSend({"--settings", WriteSettings(mailtest::ClosedPort()), "--number", "1", "--message", "Hi"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.startsWith(QStringLiteral("telvora-send: Sending Failed."))) << refused.err.toStdString();

  // A page that cannot be read to its end stops the delivery before it starts.
  const CliRun unreadable = TelvoraSend({"--settings", WriteSettings(peer.Port()), "--number", "1",
                                         "--attach", "/proc/self/mem"});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_TRUE(unreadable.err.startsWith(QStringLiteral("telvora-send: Sending Failed. The fax page \"mem\"")))
      << unreadable.err.toStdString();
  EXPECT_TRUE(peer.Message(2).isEmpty());
}

// What the server said is what the user reads: a refusal during the message
// stays the reason when the server then resets, and a reply that came before
// the end of data was sent cannot complete the delivery.
TEST(TelvoraSend, RepliesDuringTheMessageRefuseIt) {
  struct Row {
    QStringList peerOptions;
    QString attachment;
    const char* reason;  // ends the one line on stderr
  };
  const Row rows[] = {
      // Whether the refusal comes before or after the client has sent the
      // end of data depends on the socket buffers; either way it is the reason.
      {{"--refuse-body-then-reset", "65536"}, WritePage(QByteArray(2 * 1024 * 1024, 'p')),
       "552 5.3.4 Message size exceeds fixed limit\n"},
      {{"--stray-after-354", "250 2.0.0 stray", "--message-reply", "554 5.7.1 Message refused"}, QString(),
       "The mail server interrupted the message: 250 2.0.0 stray\n"},
  };
  for (const Row& r : rows) {
    mailtest::SmtpPeer peer(r.peerOptions);
    ASSERT_TRUE(peer.Running());
    QStringList args{"--settings", WriteSettings(peer.Port()), "--number", "1", "--message", "Hi"};
    if (!r.attachment.isEmpty()) args << "--attach" << r.attachment;
    const CliRun run = TelvoraSend(args);
    EXPECT_EQ(run.exitCode, 1) << r.reason;
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("telvora-send: Sending Failed. "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(QLatin1String(r.reason))) << run.err.toStdString();
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(run.out, QStringLiteral("telvora-send: Sending...\n"));
  }
}

// A stray reply while the message goes out, then a refusal of the end of
// data: the fax did not go, whenever the stray reply came.
TEST(TelvoraSend, StrayReplyAtAnyMomentFailsTheRun) {
  const QString page = WritePage(QByteArray(200000, 'p'));
  for (const char* when : {"start", "300", "end"}) {
    for (const bool withPage : {false, true}) {
      SCOPED_TRACE(std::string(when) + (withPage ? " with a page" : " text only"));
      mailtest::SmtpPeer peer({"--stray-at", when, "--message-reply", "554 5.7.1 Message refused"});
      ASSERT_TRUE(peer.Running());
      QStringList args{"--settings", WriteSettings(peer.Port()), "--number", "1", "--message", "Hi"};
      if (withPage) args << "--attach" << page;
      const CliRun run = TelvoraSend(args);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(run.err.startsWith(QStringLiteral("telvora-send: Sending Failed. "))) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(QLatin1String("250 2.0.0 stray")) ||
                  run.err.contains(QLatin1String("554 5.7.1 Message refused")))
          << run.err.toStdString();
      EXPECT_FALSE(run.out.contains(QLatin1String("Completed")));
    }
  }
}

TEST(TelvoraSend, ServerThatNeverAnswersTimesOut) {
  mailtest::SmtpPeer mute({QStringLiteral("--mute")});
  ASSERT_TRUE(mute.Running());
  QElapsedTimer t;
  t.start();
  const CliRun r = TelvoraSend(
      {"--settings", WriteSettings(mute.Port()), "--number", "1", "--message", "Hi", "--timeout", "1"});
  EXPECT_LT(t.elapsed(), 15000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, QStringLiteral("telvora-send: Sending Failed. Timed out waiting for the mail server.\n"));
  EXPECT_TRUE(mute.WaitForDialogue(QStringLiteral("CLOSED")));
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
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("telvora-send: Send Aborted!\n"));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("mail001.tmp"))));
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("CLOSED")));
  EXPECT_FALSE(peer.ClientBytes().contains("QUIT\r\n"));
}

}  // namespace
