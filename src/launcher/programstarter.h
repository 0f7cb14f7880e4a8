#pragma once
// The few system services the launcher needs: starting a program from a
// Windows-style command line, the file-existence test, handing a page to the
// desktop's default browser and telling the user what could not be done. The
// window talks only to this interface so that tests can record what it does.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace launcher {

// Show states understood by WinExec.
enum ShowCommand : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMAXIMIZED = 3 };

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts the program named by the command line's first word with the rest
  // as its arguments. Returns a value above 31 when the program started, as
  // the Windows call does; callers may ignore it.
  virtual unsigned WinExec(const QString& commandLine, int showCommand) = 0;
  // True when a file exists under exactly this (Windows-style) name.
  virtual bool FileExists(const QString& name) = 0;
  // Opens a document with the desktop's default application.
  virtual bool OpenDocument(const QUrl& url) = 0;
  // A message box over the launcher.
  virtual void ShowMessage(const QString& text) = 0;
};

// Where the launcher finds its fax page: TELVORA_PROGRAM_DIR when set; else
// <prefix>/share/telvora beside an installed launcher (in <prefix>/bin); else
// the launcher's own folder, as in the build tree.
QString DataFolder();

// Splits a command line into words the way the Windows start-up code does for
// the common cases: blanks separate words, double quotes group them.
QStringList SplitCommandLine(const QString& commandLine);

// Turns a Windows path into one for this system: a drive letter or a leading
// backslash means the root of the file system, backslashes become slashes.
// Trailing blanks are dropped, as the Windows file system drops them.
QString LocalPath(const QString& windowsPath);

// The real thing: QProcess::startDetached with the program and its arguments
// kept apart, never through a shell.
class SystemProgramStarter : public ProgramStarter {
 public:
  unsigned WinExec(const QString& commandLine, int showCommand) override;
  bool FileExists(const QString& name) override;
  bool OpenDocument(const QUrl& url) override;
  void ShowMessage(const QString& text) override;
};

}  // namespace launcher
