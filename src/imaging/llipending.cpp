// Entry points still being written.
#include "imaging/llicore.h"

using namespace lli;
using namespace lli::core;

namespace {
// Reports the call as a bad-argument error on the given handle, with the action as its action
// text; each entry point below returns 0 after it.
void NotYet(LlHandle h, const char* action) {
  Raise(h, {kErrBadArgument, "Not available in this build yet.", action, 0, 0});
}
}  // namespace

LlHandle LloClipboard(LlHandle application, LlHandle, int, int, LlValue, LlValue) {
  NotYet(application, "Clipboard");
  return 0;
}
LlHandle LliCreateImage(LlHandle application, int, int, int, int, int, int, LlValue, LlValue,
                        LlValue, LlValue, LlValue, LlValue) {
  NotYet(application, "Create image");
  return 0;
}
int LliOutput(LlHandle image, int, int, int, int, int, LlValue, LlValue, LlValue, LlValue,
              LlValue, LlValue, LlValue, LlValue, LlValue) {
  NotYet(image, "Output");
  return 0;
}
LlHandle LliProcess(LlHandle image, int, int, int, int, int, LlValue, LlValue, LlValue, LlValue,
                    LlValue, LlValue) {
  NotYet(image, "Process");
  return 0;
}
// Ignores the chooser it is given.
void LliSetScanChooser(LliScanChooser) {}
