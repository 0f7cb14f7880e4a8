#pragma once
// Helpers for the socket and SMTP tests: running the event loop until
// something happens, a real SMTP peer process, a started socket layer.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include "mail/mailsender.h"

namespace mailtest {

// Stands in for the status bar, the Send Fax button and the fax window's picture.
class RecordingUi : public mail::CMailSenderUi {
 public:
  void SetStatusText(const QString& text) override { status << text; }
  void EnableSendFax(bool enable) override { sendFaxEnabled = enable; }
  void Report(const mail::MailStatus& status) override { reports.push_back(status); }
  void DeliveryEnded(int r) override {
    result = r;
    ++ended;
  }
  QStringList status;
  std::vector<mail::MailStatus> reports;
  // The text of the last report, as the user would read it.
  QString LastReport() const { return reports.empty() ? QString() : reports.back().Message(); }
  bool sendFaxEnabled = false;
  int result = -1;
  int ended = 0;
};

// Runs the Qt event loop until done() or the time is up; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the event loop for a while.
void Pump(int ms);

// Starts the socket layer and the event window once per test program, and
// records fatal socket errors instead of exiting. Call from SetUp.
void EnsureSocketLayer();
// Fatal errors seen since the last call of TakeFatalErrors().
int TakeFatalErrors();

// A loopback port on which nothing listens.
quint16 ClosedPort();

// This machine's name as the client gives it in HELO/EHLO.
QByteArray HostName();

// A message file written in the working directory and opened for reading;
// removed again at the end.
class MessageFile {
 public:
  explicit MessageFile(const QByteArray& content, const QString& name = QStringLiteral("mail001.tmp"));
  ~MessageFile();
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;
  QIODevice* device() { return &file_; }

 private:
  QFile file_;
};

// The aiosmtpd peer of tests/peers/smtppeer.py with its options.
class SmtpPeer {
 public:
  explicit SmtpPeer(const QStringList& options = {});
  // Another peer script of tests/peers, e.g. "securepeer.py".
  SmtpPeer(const QString& script, const QStringList& options);
  ~SmtpPeer();
  bool Running() const { return port_ != 0; }
  quint16 Port() const { return port_; }
  QByteArray ClientBytes() const;     // everything clients sent
  QStringList Dialogue() const;       // "OPEN", "S: ...", "CLOSED"
  QByteArray Message(int n) const;    // n-th accepted message, from 1
  QString Envelope(int n) const;
  QString Dir() const { return dir_.path(); }
  QByteArray File(const QString& name) const;  // a file the peer wrote in its folder
  // Waits until the dialogue log holds a line starting with prefix.
  bool WaitForDialogue(const QString& prefix, int timeoutMs = 10000) const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
};

}  // namespace mailtest
