// telvora: the desktop fax program.
#include <QApplication>
#include <QIcon>

#include "app/telvoraapp.h"
#include "platform/ui/qtmessagebox.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
  // Called first, before the application object or any window exists.
  platform::IgnoreFileSizeSignal();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("telvora"));
  QGuiApplication::setDesktopFileName(QStringLiteral("telvora"));
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/telvora-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
  QApplication::setQuitOnLastWindowClosed(false);  // the application object ends the run
  // The message box service points at this stack object, so it is cleared before boxes goes out of
  // scope.
  platform::QtMessageBox boxes;
  platform::SetMessageBoxService(&boxes);
  int status = 0;
  {
    app::CTelvoraApp telvora(QApplication::arguments());
    platform::OnTerminationRequest(&telvora, [&telvora] { telvora.RequestQuit(); });
    status = telvora.Run();
  }
  platform::SetMessageBoxService(nullptr);
  return status;
}
