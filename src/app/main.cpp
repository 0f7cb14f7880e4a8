// telvora: the desktop fax program.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "platform/qtmessagebox.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  platform::QtMessageBox boxes;
  platform::SetMessageBoxService(&boxes);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("TelVora! by Quillbrook Systems Inc."));
  QMenu* file = w.menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("E&xit"), &w, &QWidget::close);
  w.show();
  return qapp.exec();
}
