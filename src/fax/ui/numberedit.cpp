#include "fax/ui/numberedit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace fax {
namespace {

// What people write between the digits of a telephone number.
constexpr char16_t kNumberPunctuation[] = u"( )-./";

}  // namespace

CNumberEdit::CNumberEdit(int controlId, QWidget* parent) : QLineEdit(parent), id_(controlId) {}

unsigned CNumberEdit::ClassOf(QChar c) {
  const char16_t u = c.unicode();
  // Delete (Ctrl+Backspace) is an editing key like the other control codes.
  if (u < 0x20 || u == 0x7F) return kControl;
  // Only the digits of the fax number's own alphabet: the number ends up in
  // an e-mail address.
  if ((u >= u'0' && u <= u'9') || QStringView(kNumberPunctuation).contains(c)) return kNumber;
  return kOther;
}

bool CNumberEdit::Accepts(const QString& typed) const {
  for (QChar c : typed)
    if (!(ClassOf(c) & accepted_)) return false;
  return true;
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
  // Keys without text (arrows, Delete, Home, ...) edit and always pass; so do
  // Ctrl shortcuts such as Ctrl+V, which type a control code (some keyboard
  // drivers report the letter instead).
  const bool shortcut = (event->modifiers() & Qt::ControlModifier) || event->matches(QKeySequence::Paste);
  if (!shortcut && !Accepts(event->text())) {
    event->accept();
    OnBadInput();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CNumberEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Text committed by an input method is typed text too.
  if (!Accepts(event->commitString())) {
    event->accept();
    OnBadInput();
    return;
  }
  QLineEdit::inputMethodEvent(event);
}

void CNumberEdit::OnBadInput() {
  int answer = 0;
  if (auto* target = dynamic_cast<EditNotifyTarget*>(parentWidget()))
    answer = target->OnEditNotify(id_, kBadInputNotification, this);
  if (answer != -1) Beep();
}

void CNumberEdit::Beep() { QApplication::beep(); }

void CNumberEdit::OnVScroll(int request) {
  if (request != kLineUp && request != kLineDown) return;
  bool isNumber = false;
  const long long value = text().toLongLong(&isNumber);
  const long long next = value + (request == kLineUp ? 1 : -1);
  if (!isNumber || next < 0 || next > kMaxNumber)
    OnBadInput();
  else
    setText(QString::number(next));
  selectAll();  // also brings the caret into view
}

}  // namespace fax
