#pragma once
// Where the program and its files live.
#include <QString>

namespace platform {

// Full path of the running executable. With TELVORA_PROGRAM_DIR set (tests,
// portable installs) the executable is taken to sit in that folder.
QString ProgramFilePath();

// Folder of the running executable (or TELVORA_PROGRAM_DIR), ending in '/'.
// Data files that belong beside the program (address book, fax files, the
// tag-line font) are found here.
QString ProgramFolder();

// The read-only data folder (tag-line font, help pages), ending in '/':
// TELVORA_PROGRAM_DIR when set; <prefix>/share/telvora/ for an installed
// program (the executable in <prefix>/bin); else the executable's folder, as
// in the build tree.
QString DataFolder();

// The settings file: $XDG_CONFIG_HOME/telvora/telvora.ini, by default
// ~/.config/telvora/telvora.ini. The folder is not created here.
QString SettingsFilePath();

// The user's own data (the address book): $XDG_DATA_HOME/telvora/, by default
// ~/.local/share/telvora/, ending in '/'. The folder is not created here.
QString UserDataFolder();

}  // namespace platform
