#pragma once
// One message-box service for the whole program. The desktop program installs
// a Qt implementation, telvora-send one that writes to stderr, tests one that
// records what would have been shown and answers from a script. Core code
// shows messages only through here and never includes a widget header.
#include <QString>

namespace platform {

// Button sets and icons, with the values of the original flags.
enum MessageBoxFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  // Before changes are thrown away: "Save As...", "Discard", "Cancel", or
  // without Save As when what would be lost cannot be saved. Save As answers
  // IDYES, Discard IDNO; nobody choosing keeps the changes (IDCANCEL).
  MB_SAVEASDISCARDCANCEL = 0x8,
  MB_DISCARDCANCEL = 0x9,
  MB_ICONHAND = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  // The second button is the default (No of Yes/No, Cancel of OK/Cancel).
  MB_DEFBUTTON2 = 0x100,
};
// Answers.
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Caption of every message box unless a caller names another.
QString ApplicationTitle();  // "Telvora Windows Application"

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(const QString& text, const QString& caption, unsigned flags) = 0;
};

// Installs the service used by MessageBox(); nullptr restores the default
// (stderr). The caller keeps ownership.
void SetMessageBoxService(MessageBoxService* service);
MessageBoxService& CurrentMessageBoxService();

int MessageBox(const QString& text, const QString& caption = ApplicationTitle(),
               unsigned flags = MB_OK);

// The button a box answers when nobody chooses: OK, or Yes for a question;
// the second button with MB_DEFBUTTON2.
int DefaultAnswer(unsigned flags);

// Writes "caption: text" to stderr and answers the default button (OK/Yes).
class StderrMessageBox : public MessageBoxService {
 public:
  int Show(const QString& text, const QString& caption, unsigned flags) override;
};

// Installs a service for the lifetime of this object and restores the
// previous one afterwards.
class ScopedMessageBoxService {
 public:
  explicit ScopedMessageBoxService(MessageBoxService* service);
  ~ScopedMessageBoxService();
  ScopedMessageBoxService(const ScopedMessageBoxService&) = delete;
  ScopedMessageBoxService& operator=(const ScopedMessageBoxService&) = delete;

 private:
  MessageBoxService* previous_;
};

}  // namespace platform
