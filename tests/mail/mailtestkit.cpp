/*
 * Test helpers that run the Qt event loop in short slices until a condition holds or time runs
 * out, start the platform socket layer once, and count its fatal errors in a file-local counter
 * instead of exiting. They also write a temporary message file, find a free loopback port, and run
 * a Python SMTP peer script in its own process. The peer writes its port number into a "port" file
 * in the temporary folder passed with --dir. The constructor polls for that file, and the
 * accessors read the logs and messages the peer writes to the same folder. WaitForDialogue builds
 * on WaitUntil, so it pumps events while the peer answers.
 */
#include "mailtestkit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <utility>

#include "platform/winsock.h"
#include "support/testenv.h"

namespace mailtest {
namespace {
// Counts fatal socket errors reported through the handler set in EnsureSocketLayer;
// TakeFatalErrors reads it and resets it to zero.
int g_fatal = 0;

// Lets the event loop run (and sleep while idle) for about ms.
void RunLoopFor(int ms) {
  QEventLoop loop;
  // The loop quits itself after ms, so exec returns even when no other event arrives.
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

// done() is checked before each 5 ms slice and again after it, before the clock is compared, so a
// condition met during the final slice still yields true; one already met returns at once without
// running the loop.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    RunLoopFor(5);
  }
  return true;
}

// Runs slices of at most 5 ms, the last one cut to what remains; for example, Pump(12) runs about
// 5, 5 and 2 ms.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) RunLoopFor(std::min<qint64>(5, ms - t.elapsed()) + 0);
}

void EnsureSocketLayer() {
  // A function-local static is constructed on the first call only, so repeated SetUp calls start
  // the socket layer once.
  static platform::CWinsockStartup startup;  // lives for the program
  // Creates the event window only when none exists yet.
  if (!platform::EventWindowHandle()) platform::CreateEventWindow();
  // The handler is installed on every call and only counts, so a fatal error doesn't end the test
  // program.
  platform::SetFatalExitHandler([] { ++g_fatal; });
}

int TakeFatalErrors() { return std::exchange(g_fatal, 0); }

QByteArray HostName() {
  // One byte more than the size passed to gethostname stays zero, so the name is terminated even
  // when it is truncated.
  char name[81] = {};
  ::gethostname(name, sizeof name - 1);
  return QByteArray(name);
}

// Writes content to name, truncating any old file, then opens the same path for reading through
// file_, which device() hands out.
MessageFile::MessageFile(const QByteArray& content, const QString& name) : file_(name) {
  QFile w(name);
  w.open(QIODevice::WriteOnly | QIODevice::Truncate);
  w.write(content);
  w.close();
  file_.open(QIODevice::ReadOnly);
}

MessageFile::~MessageFile() {
  file_.close();
  file_.remove();
}

// Binds an ephemeral loopback port and releases it, so the returned port had no listener at that
// moment; another process may take it later.
quint16 ClosedPort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  quint16 port = s.serverPort();
  s.close();
  return port;
}

SmtpPeer::SmtpPeer(const QStringList& options) : SmtpPeer(QStringLiteral("smtppeer.py"), options) {}

// Starts python3 with the script from tests/peers, the temporary folder and the options, sending
// the peer's stderr to the test's stderr. It then sleeps in 10 ms steps, without running the event
// loop, for up to 15 s until the port file appears, and stops early if the process exits. If no
// number can be read from the file, port_ stays 0 and Running() is false.
SmtpPeer::SmtpPeer(const QString& name, const QStringList& options) {
  QString script = testenv::SourceDir() + QStringLiteral("/tests/peers/") + name;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("/usr/bin/python3"), QStringList{script, QStringLiteral("--dir"), dir_.path()} + options);
  QString portFile = dir_.path() + QStringLiteral("/port");
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(portFile) && t.elapsed() < 15000 && process_.state() != QProcess::NotRunning)
    QThread::msleep(10);
  QFile f(portFile);
  if (f.open(QIODevice::ReadOnly)) port_ = static_cast<quint16>(f.readAll().trimmed().toUInt());
}

// Asks the peer to end, kills it if it hasn't ended within 5 s, then waits up to 2 s more.
SmtpPeer::~SmtpPeer() {
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(2000);
}

// A missing or unreadable file gives an empty array, so the accessors can be polled before the
// peer has written anything.
static QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray SmtpPeer::File(const QString& name) const { return ReadAll(dir_.path() + QLatin1Char('/') + name); }

QByteArray SmtpPeer::ClientBytes() const { return ReadAll(dir_.path() + QStringLiteral("/client.bin")); }

QStringList SmtpPeer::Dialogue() const {
  // Empty lines are dropped from the log.
  return QString::fromUtf8(ReadAll(dir_.path() + QStringLiteral("/dialogue.log"))).split('\n', Qt::SkipEmptyParts);
}

// Messages and envelopes are stored as msgN.eml and msgN.env, where N is the number given.
QByteArray SmtpPeer::Message(int n) const { return ReadAll(dir_.path() + QStringLiteral("/msg%1.eml").arg(n)); }

QString SmtpPeer::Envelope(int n) const {
  return QString::fromUtf8(ReadAll(dir_.path() + QStringLiteral("/msg%1.env").arg(n)));
}

// Rereads and splits the whole dialogue log on each check, pumping the event loop between checks
// through WaitUntil.
bool SmtpPeer::WaitForDialogue(const QString& prefix, int timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const QString& l : Dialogue())
          if (l.startsWith(prefix)) return true;
        return false;
      },
      timeoutMs);
}

}  // namespace mailtest
