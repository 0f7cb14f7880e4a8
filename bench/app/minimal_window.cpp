// The peer of the start-up measure: a minimal Qt 6 main window (menu bar,
// tool bar, a label, status bar), shown and left to the event loop.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
  window.addToolBar(QStringLiteral("Main"))->addAction(QStringLiteral("New"));
  window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
  window.statusBar()->showMessage(QStringLiteral("Ready"));
  window.resize(800, 600);
  window.show();
  return app.exec();
}
