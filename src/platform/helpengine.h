#pragma once
// Context help: open a help file at a context number. The help files of this
// program are in a format no viewer here reads, so by default a request does
// nothing; a front end (or a test) installs a handler that does more.
#include <QString>

#include <functional>

namespace platform {

using HelpHandler = std::function<void(const QString& file, unsigned long context)>;

// Installs the handler for help requests; an empty function restores the
// default (do nothing). Returns the previous handler.
HelpHandler SetHelpHandler(HelpHandler handler);

// Asks for `file` (a full path) at `context`.
void ShowHelp(const QString& file, unsigned long context);

}  // namespace platform
