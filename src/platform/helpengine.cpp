/*
 * Sends help requests to one replaceable handler and maps a help file name plus a context number
 * to an HTML page using a fixed table.
 */
#include "platform/helpengine.h"

#include <QFileInfo>

#include <utility>

#include "platform/paths.h"

namespace platform {

namespace {
// A function-local static, empty by default, so ShowHelp does nothing until a handler is
// installed.
HelpHandler& Handler() {
  static HelpHandler handler;
  return handler;
}
}  // namespace

HelpHandler SetHelpHandler(HelpHandler handler) { return std::exchange(Handler(), std::move(handler)); }

namespace {

struct HelpTopic {
  const char* book;
  unsigned long context;
  const char* page;
};

// The first row of each book is its contents page.
constexpr HelpTopic kTopics[] = {
    {"telvora.hlp", 131074, "index.html"},
    {"telvora.hlp", 131174, "setup-mail.html"},
    {"telvora.hlp", 131300, "preview-fax.html"},
    {"telvora.hlp", 131301, "sent-faxes.html"},
    {"lliuser.hlp", 201000000, "image-editing.html"},
    {"lliuser.hlp", 201002000, "print.html"},
    {"lliuser.hlp", 201003000, "colors.html"},
    {"lliuser.hlp", 201004000, "information.html"},
    {"lliuser.hlp", 201005000, "tiff-format.html"},
    {"lliuser.hlp", 201006000, "jpeg-quality.html"},
    {"lliuser.hlp", 201007000, "effects.html"},
    {"lliuser.hlp", 201008000, "view.html"},
    {"lliuser.hlp", 201009000, "transform.html"},
    {"lliuser.hlp", 201010000, "image-window.html"},
};

}  // namespace

QString HelpPageFor(const QString& file, unsigned long context) {
  // Only the file name picks the book, compared without regard to case.
  const QString book = QFileInfo(file).fileName();
  const HelpTopic* first = nullptr;
  for (const HelpTopic& t : kTopics) {
    if (book.compare(QLatin1String(t.book), Qt::CaseInsensitive) != 0) continue;
    if (t.context == context) return QLatin1String(t.page);
    // The book's first row is remembered as the fallback for an unknown context.
    if (!first) first = &t;
  }
  // For example, "lliuser.hlp" with context 5 gives "image-editing.html", and an unknown book
  // gives the table's first page, "index.html".
  return QLatin1String(first ? first->page : kTopics[0].page);
}

QString HelpPagePath(const QString& page) { return DataFolder() + QStringLiteral("help/") + page; }

void ShowHelp(const QString& file, unsigned long context) {
  if (Handler()) Handler()(file, context);
}

void ShowImageHelp(unsigned long context) {
  ShowHelp(DataFolder() + QStringLiteral("lliuser.hlp"), context);
}

void ShowProgramHelp(unsigned long context) {
  ShowHelp(DataFolder() + QStringLiteral("telvora.hlp"), context);
}

}  // namespace platform
