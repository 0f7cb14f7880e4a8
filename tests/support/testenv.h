#pragma once
// Test environment: every test program runs with a private settings folder,
// program folder and working directory, and with message boxes recorded.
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

// Message boxes shown during the test program's run.
platform::RecordingMessageBox& Boxes();

}  // namespace testenv
