#pragma once
#include "lli/llicore.h"

namespace lli::core {
// Scans one page with the chosen SANE device; 0 and error 5002 on failure.
LlHandle ScanImage(LlHandle application);
}  // namespace lli::core
