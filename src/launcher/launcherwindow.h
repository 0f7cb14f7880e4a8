#pragma once
// The launcher's one window: "Fax Words" opens the fax web page in a browser,
// "Fax Image" runs the set-up program.
#include <QWidget>

class QLabel;
class QPushButton;

namespace launcher {

class ProgramStarter;

// Outer frame of the window on the screen, in pixels.
inline constexpr QRect kFormFrame{106, 96, 188, 117};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // The starter is kept, not owned. The data folder, where our fax.html
  // sits, defaults to DataFolder() (programstarter.h).
  explicit TForm1(ProgramStarter& starter, const QString& dataFolder = QString(),
                  QWidget* parent = nullptr);

  void Button1Click();
  void Button2Click();

  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label1;
  QLabel* Label2;

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitFrame();

  ProgramStarter& starter_;
  QString dataFolder_;
  QMargins fittedFor_;
};

}  // namespace launcher
