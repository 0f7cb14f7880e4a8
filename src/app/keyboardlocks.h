#pragma once
// The lock keys' state as the display server tells it.
namespace app {

struct LockKeys {
  bool known = false;  // false: the display server cannot say (no X11)
  bool capsLock = false;
  bool numLock = false;
  bool scrollLock = false;
};

// Asks the X server's keyboard extension for the Caps, Num and Scroll Lock
// indicators. On other platforms (offscreen, Wayland) nothing is known.
LockKeys QueryLockKeys();

}  // namespace app
