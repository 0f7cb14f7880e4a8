/*
 * Converts dialog-unit layout values into pixels for one font: the constructor measures the font's
 * base width and height once, and X, Y, Rect and Size then scale by them with rounding.
 */
#include "faximage/dialogunits.h"

#include <QFontMetrics>

namespace faximage {

QFont DialogFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // The average over the mixed-case alphabet, rounded, as dialog templates
  // are measured.
  static const QString kSample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The advance of all 52 letters divided by 26 is twice the average width; adding 1 and halving
  // rounds it. For example, an advance of 364 gives 14, then (14+1)/2 = 7.
  baseX_ = (fm.horizontalAdvance(kSample) / 26 + 1) / 2;
  baseY_ = fm.height();
  // A font with zero metrics still gets bases of at least 1.
  if (baseX_ < 1) baseX_ = 1;
  if (baseY_ < 1) baseY_ = 1;
}

// Rounds units*baseX/4 to the nearest pixel. With baseX 7, 10 units gives (70+2)/4 = 18.
int DialogUnits::X(int units) const { return (units * baseX_ + 2) / 4; }
int DialogUnits::Y(int units) const { return (units * baseY_ + 4) / 8; }
QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return {X(x), Y(y), X(width), Y(height)};
}
QSize DialogUnits::Size(int width, int height) const { return {X(width), Y(height)}; }

}  // namespace faximage
