/*
 * Keeps the program-wide message-box service, falling back to a stderr writer when none is
 * installed, and works out the answer a box gives when nobody chooses.
 */
#include "platform/messagebox.h"

#include <cstdio>

namespace platform {
namespace {
StderrMessageBox g_stderrBox;
MessageBoxService* g_service = nullptr;
}  // namespace

int DefaultAnswer(unsigned flags) {
  const bool second = (flags & MB_DEFBUTTON2) != 0;
  // The low four bits pick the button set and icon bits are ignored; for example,
  // MB_YESNO|MB_DEFBUTTON2 answers IDNO.
  switch (flags & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return second ? IDNO : IDYES;
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    case MB_SAVEASDISCARDCANCEL:
    case MB_DISCARDCANCEL:
      // Both discard sets answer Cancel whatever the default-button flag says, which keeps the
      // changes.
      return IDCANCEL;
    default:
      return IDOK;
  }
}

QString ApplicationTitle() { return QStringLiteral("Telvora Windows Application"); }

void SetMessageBoxService(MessageBoxService* service) { g_service = service; }

MessageBoxService& CurrentMessageBoxService() { return g_service ? *g_service : g_stderrBox; }

int MessageBox(const QString& text, const QString& caption, unsigned flags) {
  return CurrentMessageBoxService().Show(text, caption, flags);
}

int StderrMessageBox::Show(const QString& text, const QString& caption, unsigned flags) {
  std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
  std::fflush(stderr);
  return DefaultAnswer(flags);
}

// The current service is saved and restored on destruction, so nested scopes must end in reverse
// order.
ScopedMessageBoxService::ScopedMessageBoxService(MessageBoxService* service)
    : previous_(g_service) {
  g_service = service;
}
ScopedMessageBoxService::~ScopedMessageBoxService() { g_service = previous_; }

}  // namespace platform
