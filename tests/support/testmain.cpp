// Shared main() of the test programs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "support/testenv.h"

namespace testenv {
namespace {
// The folder exists only between its creation in main and the reset at exit, so Root() and the
// paths built on it may be used only while tests run.
std::unique_ptr<QTemporaryDir> g_root;
testenv::RecordingMessageBox g_boxes;
}  // namespace

QString Root() { return g_root->path(); }
QString ConfigHome() { return Root() + QStringLiteral("/config"); }
QString DataHome() { return Root() + QStringLiteral("/data"); }
QString ProgramDir() { return Root() + QStringLiteral("/program"); }
QString BuildProgramDir() { return QString::fromLocal8Bit(qgetenv("TELVORA_BIN_DIR")); }
QString SourceDir() { return QString::fromLocal8Bit(qgetenv("TELVORA_SOURCE_DIR")); }
testenv::RecordingMessageBox& Boxes() { return g_boxes; }

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // True only when every byte was written and flushed. A failed mkpath is not checked on its own;
  // it shows up as open failing.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

ProgramRun RunProgram(const QString& name, const QStringList& args, int timeoutMs) {
  QProcess p;
  p.setWorkingDirectory(ProgramDir());
  // The program is taken from the build's folder but runs in the private program folder.
  p.start(BuildProgramDir() + QLatin1Char('/') + name, args);
  EXPECT_TRUE(p.waitForFinished(timeoutMs)) << name.toStdString() << " did not end";
  // A crash gives -1. Output is read only after the process has finished.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace testenv

int main(int argc, char** argv) {
  // Without a display the offscreen platform is used, unless the caller chose one. This must be
  // set before QApplication is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testenv::g_root = std::make_unique<QTemporaryDir>();
  QDir().mkpath(testenv::ConfigHome());
  QDir().mkpath(testenv::ProgramDir());
  // The folders are made and the variables set before QApplication and any test, so settings and
  // data paths resolve inside the temporary root.
  qputenv("XDG_CONFIG_HOME", testenv::ConfigHome().toLocal8Bit());
  qputenv("XDG_DATA_HOME", testenv::DataHome().toLocal8Bit());
  qputenv("TELVORA_PROGRAM_DIR", testenv::ProgramDir().toLocal8Bit());
  QDir::setCurrent(testenv::ProgramDir());
  // Every message box of the run is recorded and answered by g_boxes instead of being shown.
  platform::SetMessageBoxService(&testenv::g_boxes);

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // The service is unregistered before the root folder, with everything the tests wrote, is
  // removed.
  platform::SetMessageBoxService(nullptr);
  testenv::g_root.reset();
  return rc;
}
