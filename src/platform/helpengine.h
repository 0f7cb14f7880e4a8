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

// The image-editing help ("lliuser.hlp" in the data folder) at `context`.
void ShowImageHelp(unsigned long context);
// The program's help ("telvora.hlp" in the data folder) at `context`.
void ShowProgramHelp(unsigned long context);

// Our help is HTML: one page per context number of each help file, in the
// data folder's help/ folder. The help file's name (without its folder)
// picks the book: "telvora.hlp" the program's, "lliuser.hlp" image editing.
// An unknown context opens the book's first page; an unknown book, the
// program's.
QString HelpPageFor(const QString& file, unsigned long context);
// The page's full path in the data folder.
QString HelpPagePath(const QString& page);

}  // namespace platform
