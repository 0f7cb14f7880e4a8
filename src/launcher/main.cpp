// launcher: the small start window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QWidget w;
  w.setWindowTitle(QStringLiteral("Quorvane"));
  w.show();
  return qapp.exec();
}
