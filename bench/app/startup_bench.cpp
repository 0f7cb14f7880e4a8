// Start-up to a shown main window and shutdown, offscreen, with a configured
// settings file (so no Configure dialog waits for a click).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "settings/secretstore.h"
#include "app/telvoraapp.h"
#include "platform/messagebox.h"
#include "support/recordingmessagebox.h"

namespace {

void BM_StartUpAndShutDown(benchmark::State& state) {
  QTemporaryDir root;
  QDir().mkpath(root.path() + "/telvora");
  // Both variables point at the temporary folder, so the program under test reads and writes its
  // settings there and not in the user's home.
  qputenv("XDG_CONFIG_HOME", root.path().toLocal8Bit());
  qputenv("TELVORA_PROGRAM_DIR", root.path().toLocal8Bit());
  const QString ini = root.path() + "/telvora/telvora.ini";
  QFile f(ini);
  f.open(QIODevice::WriteOnly);
  f.write("[SMTP]\nServer=mail.example.com\nPort=25\n");
  f.close();
  // One secret store, keyed by a file beside the settings file, is made before the timed loop and
  // shared by every iteration.
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(ini));
  for (auto _ : state) {
    app::CTelvoraApp telvora({"telvora"}, &secrets);
    if (!telvora.InitInstance()) state.SkipWithError("start-up failed");
    // Handles the events that start-up left queued, such as showing the window, before shutting
    // down.
    QApplication::processEvents();
    telvora.ExitInstance();
  }
}
BENCHMARK(BM_StartUpAndShutDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs without a display unless the caller already chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Every message box the program raises goes to this recorder for the whole run, so none of them
  // waits for a click.
  testenv::RecordingMessageBox boxes;
  platform::SetMessageBoxService(&boxes);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Clears the service before `boxes` is destroyed at the end of main.
  platform::SetMessageBoxService(nullptr);
  return 0;
}
