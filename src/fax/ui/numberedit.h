#pragma once
// CNumberEdit: a one-line field that takes only what belongs in a telephone
// number. Typed characters are sorted into classes; a character whose class
// is not in the accepted mask is refused: the parent hears of it (command
// notification 0x8000 from this control) and, unless it answers -1, the
// system beeps. Editing keys (control characters, Backspace, Ctrl+V) always
// pass, and pasted text is taken as it is.
#include <QLineEdit>

namespace fax {

// A parent that wants to hear of refused input implements this; `sender` is
// the field, `id` its control id.
class EditNotifyTarget {
 public:
  virtual ~EditNotifyTarget() = default;
  // -1 silences the beep.
  virtual int OnEditNotify(int id, int code, QWidget* sender) = 0;
};

class CNumberEdit : public QLineEdit {
  Q_OBJECT

 public:
  // Character classes, as bits of the accepted mask.
  static constexpr unsigned kControl = 255;  // codes 0..31: passes any mask
  static constexpr unsigned kNumber = 8;     // digits and "( )-./"
  static constexpr unsigned kOther = 4;      // every other printable character
  static constexpr int kBadInputNotification = 0x8000;
  // Scroll requests the field answers: count the number up or down.
  enum ScrollRequest { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3 };
  static constexpr int kMaxNumber = 32767;

  explicit CNumberEdit(int controlId, QWidget* parent = nullptr);

  static unsigned ClassOf(QChar c);
  unsigned AcceptedClasses() const { return accepted_; }
  void SetAcceptedClasses(unsigned mask) { accepted_ = mask; }
  int ControlId() const { return id_; }

  // A vertical scroll request: line up adds one to the number in the field,
  // line down takes one away (0..32767; anything else is refused); the whole
  // text is then selected. Other requests are ignored.
  void OnVScroll(int request);

 protected:
  // Refused input: tell the parent, then beep unless it answered -1.
  virtual void OnBadInput();
  virtual void Beep();

  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  bool Accepts(const QString& typed) const;

  int id_;
  unsigned accepted_ = kNumber;
};

}  // namespace fax
