/*
 * Stands in for the desktop program's message boxes and status line on a terminal. Every message
 * goes out through Say as one prefixed line, and DeliveryEnded stores the result and stops the
 * event loop.
 */
#include "cli/console.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

namespace cli {

void Say(FILE* stream, const QString& text) {
  QString line = text;
  // "\r\n" is replaced first, so it becomes one blank, not two.
  line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  std::fprintf(stream, "telvora-send: %s\n", qPrintable(line));
  // Flushed at once, so lines on stdout and stderr come out in the order they were said.
  std::fflush(stream);
}

int UsageError(const QString& text) {
  Say(stderr, text);
  std::fprintf(stderr, "Try \"telvora-send --help\" for more information.\n");
  return kUsage;
}

int ConsoleMessages::Show(const QString& text, const QString&, unsigned flags) {
  // The icon is in bits 4 to 7 and the buttons in bits 0 to 3.
  const bool information = (flags & 0xF0) == platform::MB_ICONINFORMATION;
  Say(information ? stdout : stderr, text);
  // Yes/no questions are answered yes without asking; everything else gets OK.
  return (flags & 0xF) == platform::MB_YESNO || (flags & 0xF) == platform::MB_YESNOCANCEL
             ? platform::IDYES
             : platform::IDOK;
}

void ConsoleUi::SetStatusText(const QString& text) {
  if (text == QLatin1String("Ready")) {
    // The delivery has ended: finish the progress line before the result.
    if (progressShown_) QTextStream(stdout) << "\n" << Qt::flush;
    progressShown_ = false;
    return;
  }
  // Progress ("Sending... 40%") rewrites one line on a terminal and is left
  // out of logs and pipes.
  const bool progress = text.endsWith(QLatin1Char('%'));
  if (progress && !isatty(STDOUT_FILENO)) return;
  if (progress) {
    // The leading "\r" and the missing newline let the next progress text overwrite this one.
    QTextStream(stdout) << "\rtelvora-send: " << text << Qt::flush;
    progressShown_ = true;
  } else {
    Say(stdout, text);
  }
}

void ConsoleUi::Report(const mail::MailStatus& status) {
  Say(status.Ok() ? stdout : stderr, status.Message());
}

void ConsoleUi::DeliveryEnded(int r) {
  result = r;
  // Lets the caller see that the delivery ended before the event loop was started.
  ended = true;
  QCoreApplication::exit(0);
}

}  // namespace cli
