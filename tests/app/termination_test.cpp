// The desktop program told to terminate (logout, kill, Ctrl-C) ends the
// orderly way and saves its settings, also while the first-run Configure
// dialog is open.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <csignal>

#include "support/testenv.h"

namespace {

// Whether process `pid` has a handler for `signal` (the SigCgt mask of
// /proc/PID/status).
bool CatchesSignal(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    return ok && (mask >> (signal - 1)) & 1u;
  }
  return false;
}

// Whether the main thread of process `pid` sits in poll or ppoll (the first
// number of /proc/PID/syscall): the program waits in an event loop, which
// start-up first reaches with its dialog or its main window open.
bool WaitsForEvents(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool ok = false;
  const int call = file.readAll().split(' ').value(0).toInt(&ok);
  return ok && (call == SYS_poll || call == SYS_ppoll);
}

// Waits until the program handles `signal` and has been idle in its event
// loop for a few looks in a row (a single look could meet a short wait
// inside start-up); false after a minute.
bool ReadyForSignal(qint64 pid, int signal) {
  QElapsedTimer clock;
  clock.start();
  int idle = 0;
  while (clock.elapsed() < 60000) {
    idle = CatchesSignal(pid, signal) && WaitsForEvents(pid) ? idle + 1 : 0;
    if (idle == 5) return true;
    QThread::msleep(20);
  }
  return false;
}

QByteArray RunAndTerminate(const QByteArray& initialSettings, int signal, int* exitCode) {
  const QString config = testenv::Root() + "/term-config";
  QDir(config).removeRecursively();
  QDir().mkpath(config + "/telvora");
  const QString file = config + "/telvora/telvora.ini";
  if (!initialSettings.isNull()) { EXPECT_TRUE(testenv::WriteFile(file, initialSettings)); }
  QProcess telvora;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", config);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // No session bus: the password is sealed in the test folder, never put in
  // the keychain of whoever runs the tests.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + testenv::Root() + "/no-bus");
  telvora.setProcessEnvironment(env);
  telvora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  telvora.start(testenv::BuildProgramDir() + "/telvora", {});
  if (!telvora.waitForStarted() || telvora.processId() <= 0) {
    ADD_FAILURE() << "telvora did not start: " << telvora.errorString().toStdString();
    return {};
  }
  // The signal comes while the dialog or the main window is open, as the
  // user's would.
  EXPECT_TRUE(ReadyForSignal(telvora.processId(), signal)) << "telvora never settled in its event loop";
  EXPECT_EQ(telvora.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(telvora.processId()), signal);
  EXPECT_TRUE(telvora.waitForFinished(20000));
  *exitCode = telvora.exitStatus() == QProcess::NormalExit ? telvora.exitCode() : -1;
  return testenv::ReadFile(file);
}

TEST(Termination, SignalsEndTheRunAndSaveEverySetting) {
  const struct {
    const char* name;
    QByteArray settings;  // null: first run, Configure is open
    int signal;
  } cases[] = {
      {"first run, Configure open, SIGTERM", QByteArray(), SIGTERM},
      {"configured, main window, SIGTERM", "[SMTP]\nServer=mail.example.com\n[Other]\nKeep=1\n", SIGTERM},
      {"configured, main window, SIGINT", "[SMTP]\nServer=mail.example.com\n", SIGINT},
      {"configured, main window, SIGHUP", "[SMTP]\nServer=mail.example.com\n", SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = -2;
    const QByteArray saved = RunAndTerminate(c.settings, c.signal, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // Every key is written, unknown sections are kept.
    EXPECT_TRUE(saved.contains("TiffFormat=1")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("FitImageToPage=1"));
    EXPECT_TRUE(saved.contains("Password={secretbox}"));
    if (c.settings.contains("[Other]")) { EXPECT_TRUE(saved.contains("[Other]\nKeep=1")); }
    EXPECT_TRUE(saved.contains(c.settings.isNull() ? "Server=Enter server here" : "Server=mail.example.com"));
  }
}

}  // namespace
