#pragma once
// Dialog layouts are given in dialog units: a quarter of the dialog font's
// average character width across, an eighth of its height down. DialogUnits
// turns them into pixels for one font, so a dialog keeps its proportions with
// whatever font and screen it meets.
#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font = DialogFont());

  // "MS Sans Serif" 8 pt where it is installed, else the closest sans-serif
  // face found (DejaVu Sans first).
  static QFont DialogFont();

  int X(int units) const;  // horizontal dialog units -> pixels
  int Y(int units) const;  // vertical dialog units -> pixels
  QRect Rect(int x, int y, int w, int h) const;
  QSize Size(int w, int h) const;

  // Sets the widget's geometry (relative to its parent) from dialog units.
  void Place(QWidget* widget, int x, int y, int w, int h) const;

  int BaseX() const { return baseX_; }  // average character width in pixels
  int BaseY() const { return baseY_; }  // character height in pixels

 private:
  int baseX_;
  int baseY_;
};

}  // namespace platform
