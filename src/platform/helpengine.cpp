#include "platform/helpengine.h"

#include <utility>

namespace platform {

namespace {
HelpHandler& Handler() {
  static HelpHandler handler;
  return handler;
}
}  // namespace

HelpHandler SetHelpHandler(HelpHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void ShowHelp(const QString& file, unsigned long context) {
  if (Handler()) Handler()(file, context);
}

}  // namespace platform
