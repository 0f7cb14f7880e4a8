/*
 * Reads the Caps, Num and Scroll Lock indicator lights from the X server's keyboard extension,
 * through the display connection that Qt's X11 native interface exposes. When built without X11
 * support or run without an X11 display, it returns a LockKeys with every field false, known
 * included.
 */
#include "app/keyboardlocks.h"

#include <QGuiApplication>

#if __has_include(<X11/XKBlib.h>) && defined(TELVORA_HAVE_X11)
#define TELVORA_QUERY_X11 1
#include <X11/XKBlib.h>
#endif

namespace app {

LockKeys QueryLockKeys() {
  LockKeys keys;
#ifdef TELVORA_QUERY_X11
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return keys;
  auto lit = [display](const char* name, bool* on) {
    Bool state = False;
    // With only_if_exists set to True, a name the server has never interned yields None; that
    // indicator then counts as unreadable, and no atom is created.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None || !XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr)) return false;
    *on = state;
    return true;
  };
  const bool caps = lit("Caps Lock", &keys.capsLock);
  const bool num = lit("Num Lock", &keys.numLock);
  const bool scroll = lit("Scroll Lock", &keys.scrollLock);
  // known is true when at least one of the three indicators could be read; any unread ones keep
  // false.
  keys.known = caps || num || scroll;
#endif
  return keys;
}

}  // namespace app
