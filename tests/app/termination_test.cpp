// The desktop program told to terminate (logout, kill, Ctrl-C) ends the
// orderly way and saves its settings, also while the first-run Configure
// dialog is open.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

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
  // Start-up has reached its dialog or the main window by then on an idle
  // machine; on a busy one, wait at least until the program catches the
  // signal, so that the test never kills it before its handler is in place.
  QThread::msleep(2500);
  for (int waited = 0; waited < 30000 && !CatchesSignal(telvora.processId(), signal); waited += 100)
    QThread::msleep(100);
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
