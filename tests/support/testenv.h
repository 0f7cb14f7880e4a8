#pragma once
// Test environment: every test program runs with a private settings folder,
// program folder and working directory, and with message boxes recorded.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/recordingmessagebox.h"

namespace testenv {

// The temporary root of this test program's run (removed at exit).
QString Root();
// Paths that the test environment points the program at.
QString ConfigHome();    // XDG_CONFIG_HOME
QString DataHome();      // XDG_DATA_HOME
QString ProgramDir();    // TELVORA_PROGRAM_DIR, also the working directory
// The build's program folder (fonts and data files that the build puts
// beside the executables) and the source tree.
QString BuildProgramDir();
QString SourceDir();

// Whole-file helpers: the bytes of a file (empty when it cannot be read), and
// a file written whole, its folder made first (false when that failed).
QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& bytes);

// A program of the build run to its end in the program folder: its exit code
// (-1 when it crashed or never ended) and what it wrote.
struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};
ProgramRun RunProgram(const QString& name, const QStringList& args, int timeoutMs = 30000);

// Message boxes shown during the test program's run.
testenv::RecordingMessageBox& Boxes();

}  // namespace testenv
