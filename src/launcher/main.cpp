// launcher: the small start window beside the fax program.
#include <QApplication>

#include "launcherwindow.h"
#include "programstarter.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  launcher::SystemProgramStarter starter;
  launcher::TForm1 form(starter);
  form.show();
  return qapp.exec();
}
