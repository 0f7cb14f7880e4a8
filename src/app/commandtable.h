#pragma once
// The shell's command table: for every command number its menu text, the
// status-bar prompt and tooltip of the string table, and its toolbar picture;
// and the layout of the two toolbars and the two menu bars.
#include <QString>

#include <span>

namespace app {

struct CommandText {
  int id;
  const char* menuText;   // with mnemonic and "\t" accelerator hint, or nullptr
  const char* prompt;     // string table entry: status-bar prompt "\n" tooltip
  const char* themeIcon;  // freedesktop icon name, or nullptr
  const char* ownIcon;    // our picture in resources/icons (":/icons/NAME-16.png"), or nullptr
};

// The entry of `id`, or nullptr.
const CommandText* FindCommand(int id);
std::span<const CommandText> AllCommands();
// The prompt (before the line feed) and the tooltip (after it; the prompt
// when there is none) of a string-table entry.
QString PromptOf(const CommandText& c);
QString TooltipOf(const CommandText& c);

// Toolbar entries left to right; 0 marks a separator.
inline constexpr int kSeparator = 0;
std::span<const int> ImageToolbarLayout();        // 28 entries
std::span<const int> AddressBookToolbarLayout();  // 12 entries
std::span<const int> PagesToolbarLayout();

// Menus: a title and its item numbers (0 a separator; cmd::kRecentFirst
// stands for the whole recent-file block).
struct MenuLayout {
  const char* title;
  std::span<const int> items;
};
std::span<const MenuLayout> FaxWindowMenus();  // menu 109
std::span<const MenuLayout> NoWindowMenus();   // menu 2

}  // namespace app
