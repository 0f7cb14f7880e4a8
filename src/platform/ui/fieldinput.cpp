/*
 * Reads a range-checked number from a line edit. On failure Refuse warns the user, focuses the
 * field, selects its text and returns false, so callers can return its result directly.
 */
#include "platform/ui/fieldinput.h"

#include <QLineEdit>
#include <QLocale>

#include "platform/messagebox.h"

namespace platform {

namespace {

bool Refuse(QLineEdit* edit, const QString& text) {
  MessageBox(text, ApplicationTitle(), MB_OK | MB_ICONEXCLAMATION);
  edit->setFocus();
  edit->selectAll();
  return false;
}

}  // namespace

bool ReadIntegerField(QLineEdit* edit, int min, int max, int& out) {
  bool ok = false;
  // Parsing as long long lets the range check reject values beyond int instead of letting them
  // wrap.
  const long long value = edit->text().trimmed().toLongLong(&ok);
  if (!ok || value < min || value > max)
    return Refuse(edit, QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max));
  out = static_cast<int>(value);
  return true;
}

bool ReadNumberField(QLineEdit* edit, double max, double& out) {
  bool ok = false;
  const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
  if (!ok || value < 0 || value > max)
    return Refuse(edit, QStringLiteral("Please enter a number between 0 and %1.").arg(max));
  out = value;
  return true;
}

}  // namespace platform
