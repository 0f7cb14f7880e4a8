#include "programstarter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace launcher {

namespace {
// What WinExec answers: above 31 for a started program, else an error code.
constexpr unsigned kStarted = 33;
constexpr unsigned kFileNotFound = 2;
}  // namespace

QStringList SplitCommandLine(const QString& commandLine) {
  QStringList words;
  QString word;
  bool inWord = false;
  bool quoted = false;
  for (QChar c : commandLine) {
    if (c == u'"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == u' ' || c == u'\t')) {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return words;
}

QString LocalPath(const QString& windowsPath) {
  QString path = windowsPath;
  // Windows ignores blanks at the end of a file name.
  while (path.endsWith(u' ')) path.chop(1);
  path.replace(u'\\', u'/');
#ifndef Q_OS_WIN
  // One file system here: every drive is its root.
  if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) {
    path = path.mid(2);
    if (!path.startsWith(u'/')) path.prepend(u'/');
  }
#endif
  return path;
}

unsigned SystemProgramStarter::WinExec(const QString& commandLine, int showCommand) {
  QStringList words = SplitCommandLine(commandLine);
  if (words.isEmpty()) return kFileNotFound;
  QProcess process;
  process.setProgram(LocalPath(words.takeFirst()));
  process.setArguments(words);
#ifdef Q_OS_WIN
  process.setCreateProcessArgumentsModifier([showCommand](QProcess::CreateProcessArguments* args) {
    args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
    args->startupInfo->wShowWindow = static_cast<WORD>(showCommand);
  });
#else
  // X11 and Wayland leave the size of a new window to the program and the
  // window manager; there is nothing to pass on.
  Q_UNUSED(showCommand);
#endif
  return process.startDetached() ? kStarted : kFileNotFound;
}

bool SystemProgramStarter::FileExists(const QString& name) {
  QFileInfo info(LocalPath(name));
  return info.exists() && !info.isDir();
}

bool SystemProgramStarter::OpenDocument(const QUrl& url) { return QDesktopServices::openUrl(url); }

void SystemProgramStarter::ShowMessage(const QString& text) {
  QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quorvane"), text);
}

QString DataFolder() {
  const QString override = qEnvironmentVariable("TELVORA_PROGRAM_DIR");
  if (!override.isEmpty()) return QDir(override).absolutePath();
  const QString own = QCoreApplication::applicationDirPath();
  const QString installed = own + QStringLiteral("/../share/telvora");
  if (QFileInfo(installed).isDir()) return QDir(installed).absolutePath();
  return own;
}

}  // namespace launcher
