#pragma once
// Where the program and its files live.
#include <QString>

namespace platform {

// Full path of the running executable. With TELVORA_PROGRAM_DIR set (tests,
// portable installs) the executable is taken to sit in that folder.
QString ProgramFilePath();

// Folder of the running executable (or TELVORA_PROGRAM_DIR), ending in '/'.
QString ProgramFolder();

// The read-only data folder (tag-line font, help pages), ending in '/':
// TELVORA_PROGRAM_DIR when set; <prefix>/share/telvora/ for an installed
// program (the executable in <prefix>/bin); else the executable's folder, as
// in the build tree.
QString DataFolder();

// The work folder of this run, ending in '/': a folder of its own under the
// temporary folder ($TMPDIR, else /tmp), readable by the user alone (0700),
// made at the first call and removed with everything in it when the program
// ends. The files of one delivery (tmp.tif, fax.tif or fax.ps, mail001.tmp,
// the tag line's work file) live here, so that two runs never share them.
// Empty when no such folder can be made. The folder holds the file "owner"
// with the process id (and start time) of its program; making it first removes
// the folders that programs no longer running have left (killed, crashed).
QString WorkFolder();
// The work file `name` in that folder; empty (a path nothing can be written
// to) when there is no folder, never a file in the current folder.
QString WorkFile(const QString& name);

// Removes from `parent` the work folders ("telvora-" and six letters or
// digits) of this user whose owner is no longer running, and those without an
// owner file that nobody has touched for a day (made before owners were
// kept). Other files and folders are left alone. Returns how many went.
int RemoveStaleWorkFolders(const QString& parent);

// Removes the save files that an interrupted rewrite of `file` left beside
// it ("<name>.XXXXXX"), once nobody has written to them for a minute: a
// rewrite under way keeps its file fresh. Returns how many went.
int RemoveStaleSaveFiles(const QString& file);

// The settings file: $XDG_CONFIG_HOME/telvora/telvora.ini, by default
// ~/.config/telvora/telvora.ini. The folder is not created here.
QString SettingsFilePath();

// The user's own data (the address book): $XDG_DATA_HOME/telvora/, by default
// ~/.local/share/telvora/, ending in '/'. The folder is not created here.
QString UserDataFolder();

}  // namespace platform
