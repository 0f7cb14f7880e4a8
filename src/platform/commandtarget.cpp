/*
 * Keeps one process-wide refresher hook; RequestCommandUpdate calls it only once installed.
 */
#include "platform/commandtarget.h"

namespace platform {

namespace {
CommandUpdateHook g_hook = nullptr;
}

void RequestCommandUpdate() {
  if (g_hook) g_hook();
}

void SetCommandUpdateHook(CommandUpdateHook hook) { g_hook = hook; }

}  // namespace platform
