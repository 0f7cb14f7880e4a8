#pragma once
// Termination requests from outside (SIGINT, SIGTERM, SIGHUP on POSIX systems)
// delivered on the event loop, so that the program can end its work the
// orderly way (stop a delivery, save the settings) instead of dying mid-way.
#include <functional>

class QObject;

namespace platform {

// From now on a termination request calls `action` on the event loop of
// `owner`'s thread (once per request). Installed once per process; a later
// call replaces the action.
void OnTerminationRequest(QObject* owner, std::function<void()> action);

// A write past the file-size limit (ulimit -f) fails with EFBIG, reported as
// any failed write is, instead of killing the program with SIGXFSZ and
// leaving half-written files behind. Programs call it once at start-up.
void IgnoreFileSizeSignal();

}  // namespace platform
