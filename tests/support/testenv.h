#pragma once
// Test environment: every test program runs with a private settings folder,
// program folder and working directory, and with message boxes recorded.
#include <QByteArray>
#include <QString>

#include "platform/messagebox.h"

namespace testenv {

// The temporary root of this test program's run (removed at exit).
QString Root();
// Paths that the test environment points the program at.
QString ConfigHome();    // XDG_CONFIG_HOME
QString ProgramDir();    // TELVORA_PROGRAM_DIR, also the working directory
// The build's program folder (fonts and data files that the build puts
// beside the executables) and the source tree.
QString BuildProgramDir();
QString SourceDir();

// Whole-file helpers: the bytes of a file (empty when it cannot be read), and
// a file written whole, its folder made first (false when that failed).
QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& bytes);

// Message boxes shown during the test program's run.
platform::RecordingMessageBox& Boxes();

}  // namespace testenv
