#include "platform/ui/dialogunits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace platform {
namespace {

// Rounds a * b / c to the nearest integer, as dialog-unit arithmetic does.
int Scale(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

}  // namespace

QFont DialogUnits::DialogFont() {
  // DejaVu Sans keeps the line height of the original face at 8 pt; the
  // Helvetica-like faces come out taller and crowd the captions.
  static const char* const kFaces[] = {"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans",
                                       "Liberation Sans", "Arial", "Nimbus Sans"};
  const QStringList installed = QFontDatabase::families();
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  for (const char* face : kFaces) {
    // Families may carry their foundry: "Nimbus Sans [urw]".
    const QString name = QString::fromLatin1(face);
    const bool found = std::any_of(installed.begin(), installed.end(), [&](const QString& f) {
      return f.compare(name, Qt::CaseInsensitive) == 0 ||
             f.startsWith(name + QStringLiteral(" ["), Qt::CaseInsensitive);
    });
    if (found) {
      font.setFamily(QString::fromLatin1(face));
      break;
    }
  }
  font.setPointSize(8);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  // The average width of the 52 letters, rounded, and the full line height.
  QFontMetrics fm(font);
  const int letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = std::max(1, (letters / 26 + 1) / 2);
  baseY_ = std::max(1, fm.height());
}

int DialogUnits::X(int units) const { return Scale(units, baseX_, 4); }
int DialogUnits::Y(int units) const { return Scale(units, baseY_, 8); }

QRect DialogUnits::Rect(int x, int y, int w, int h) const {
  // Both corners are mapped, so neighbouring controls meet without gaps.
  return QRect(QPoint(X(x), Y(y)), QPoint(X(x + w) - 1, Y(y + h) - 1));
}

QSize DialogUnits::Size(int w, int h) const { return QSize(X(w), Y(h)); }

void DialogUnits::Place(QWidget* widget, int x, int y, int w, int h) const {
  widget->setGeometry(Rect(x, y, w, h));
}

}  // namespace platform
