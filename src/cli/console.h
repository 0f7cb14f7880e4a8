#pragma once
// How telvora-send talks to its user: one line per message on stdout or
// stderr, the progress of a delivery, and its exit codes.
#include <QString>

#include <cstdio>

#include "mail/mailsender.h"
#include "platform/messagebox.h"

namespace cli {

enum ExitCode : int { kDelivered = 0, kFailed = 1, kUsage = 2 };

// One line as command-line tools write it: "telvora-send: <text>", the lines
// of a longer text joined by blanks.
void Say(FILE* stream, const QString& text);

// Says what is wrong with the command line and how to get help; kUsage.
int UsageError(const QString& text);

// Messages from the shared code that would be boxes in the desktop program:
// errors and warnings on stderr, information on stdout; no box caption.
class ConsoleMessages : public platform::MessageBoxService {
 public:
  int Show(const QString& text, const QString&, unsigned flags) override;
};

// Prints the status line and waits for the end of the delivery.
class ConsoleUi : public mail::CMailSenderUi {
 public:
  void SetStatusText(const QString& text) override;
  void EnableSendFax(bool) override {}
  void Report(const mail::MailStatus& status) override;
  void DeliveryEnded(int r) override;
  int result = mail::CSMTP::kFailed;
  bool ended = false;

 private:
  bool progressShown_ = false;
};

}  // namespace cli
