#pragma once
// The mail code talks through the platform's socket layer (event window,
// stream socket, host lookup, the wsa calls) and names its pieces unqualified.
#include "platform/winsock.h"

namespace mail {
using namespace platform;
}  // namespace mail
