// The image window's long operations on a 24-bit 5000 x 7000 picture (open,
// fit, rotate 90, arbitrary rotate, zoom, effect, save) next to the same
// operations done by GraphicsMagick's `gm convert` in the same run. gm has to
// decode the file for every operation, so the fair ratio puts the open in
// on our side too: (open + operation) / gm. The picture is a JPEG file.
//
// The work runs as in the program: pictures this large are worked on away
// from the event loop (LliRunAside). Per operation the bench reports the
// longest gap between two turns of the event loop (a 5 ms timer), which is
// the longest time the window could not repaint, and how often the progress
// bar moved. Zoom and effect also run on the picture in grey (a scan kept in
// 8-bit grey), against gm on the same grey file.
#include <QElapsedTimer>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "imaging/imageobject.h"
#include "imaging/lli.h"

namespace {

QString g_picture;
QString g_greyPicture;  // the same in 8-bit grey
QString g_folder;
// TELVORA_BENCH_MARKS=1 prints every gap of the event loop over 50 ms.
const bool g_showMarks = qEnvironmentVariableIsSet("TELVORA_BENCH_MARKS");

LlValue CountError(LlHandle error) {
  std::fprintf(stderr, "imaging error %ld: %s\n", static_cast<long>(LloGetProperty(error, lli::kPropErrCode)),
               LloGetText(error, lli::kPropErrMessage).c_str());
  return 0;
}

QString MakePicture(const QString& folder) {
  QImage img(5000, 7000, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 5000, 7000);
  g.setColorAt(0, QColor(30, 60, 20));
  g.setColorAt(0.5, QColor(200, 170, 120));
  g.setColorAt(1, QColor(90, 140, 220));
  p.fillRect(img.rect(), g);
  for (int i = 0; i < 200; ++i)
    p.fillRect((i * 397) % 4800, (i * 613) % 6800, 200, 200, QColor::fromHsv((i * 37) % 360, 200, 200));
  p.end();
  const QString path = folder + "/big.jpg";
  img.save(path, "JPG", 90);
  img.convertToFormat(QImage::Format_Grayscale8).save(folder + "/grey.jpg", "JPG", 90);
  return path;
}

// Counts the steps of the progress bar and measures the longest gap
// between two ticks of a timer on the event loop while the operation runs.
class StallMeter : public ProgressBarHost {
 public:
  StallMeter() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] { Mark(); });
  }
  void ShowProgressBar(int) override {}
  void StepProgressBar() override { ++steps; }
  void HideProgressBar() override {}
  void Start() {
    clock.start();
    last = 0;
    timer.start();
  }
  void Stop() {
    Mark();
    timer.stop();
  }
  void Mark() {
    const qint64 now = clock.elapsed();
    if (g_showMarks && now - last > 50) std::fprintf(stderr, "  +%lld ms\n", static_cast<long long>(now - last));
    longest = std::max(longest, now - last);
    last = now;
  }
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  int steps = 0;
};

std::map<std::string, StallMeter> g_stalls;
constexpr int kRuns = 3;

struct Imaging {
  Imaging() {
    app = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
    LloSetProperty(app, lli::kPropErrorCallback, LlFunction(&CountError));
    CImageObject::SetApplication(app);
    // TELVORA_BENCH_IN_PLACE=1: all work on the event loop's thread, to
    // compare.
    if (!qEnvironmentVariableIsSet("TELVORA_BENCH_IN_PLACE")) CImageObject::SetWorkRunner(&LliRunAside);
  }
  ~Imaging() {
    CImageObject::SetWorkRunner(nullptr);
    CImageObject::SetProgressBarHost(nullptr);
    CImageObject::SetApplication(0);
    LloDestroyObject(app);
  }
  LlHandle app;
};

using Operation = std::function<void(CImageObject&)>;

void RunOurs(benchmark::State& state, const std::string& name, const Operation& op, bool withOpen,
             const QString& picture) {
  Imaging imaging;
  StallMeter& meter = g_stalls[name];
  CImageObject::SetProgressBarHost(&meter);
  CImageObject loaded;
  loaded.LoadFile(picture);
  std::unique_ptr<CImageObject> obj;
  for (auto _ : state) {
    state.PauseTiming();
    obj = std::make_unique<CImageObject>();  // the previous one goes untimed
    obj->SetViewSize(1000, 800);
    if (!withOpen) obj->Attach(loaded.MasterHandle());
    state.ResumeTiming();
    meter.Start();
    if (withOpen) obj->LoadFile(picture);
    op(*obj);
    meter.Stop();
  }
}

void RunGm(benchmark::State& state, const QStringList& args, const QString& out, const QString& picture) {
  for (auto _ : state) {
    QProcess gm;
    gm.start("gm", QStringList{"convert", picture} + args + QStringList{out});
    if (!gm.waitForFinished(600000) || gm.exitCode() != 0) {
      state.SkipWithError("gm convert failed");
      break;
    }
  }
}

struct Case {
  const char* name;
  Operation ours;
  QStringList gmArgs;
  const char* gmOut;
  bool grey = false;  // on the grey picture
};

const Case kCases[] = {
    {"open", [](CImageObject&) {}, {}, "null:"},
    {"fit", [](CImageObject& o) { o.FitBest(0, 0); }, {"-resize", "571x800!"}, "null:"},
    {"rotate90", [](CImageObject& o) { o.Rotate(90, false, 0); }, {"-rotate", "90"}, "null:"},
    {"rotate10", [](CImageObject& o) { o.Rotate(10, false, 0); }, {"-background", "black", "-rotate", "10"}, "null:"},
    {"zoom", [](CImageObject& o) { o.Zoom(1.1, 1.1); }, {"-resize", "110%"}, "null:"},
    {"effect", [](CImageObject& o) { o.ApplyEffect(lli::kEffectSharpen, 0, true, true, true); },
     {"-convolve", "-2,-2,-2,-2,32,-2,-2,-2,-2"}, "null:"},
    {"save", [](CImageObject& o) { o.SaveFile(g_folder + "/ours.jpg", lli::kFormatJpg, 75); }, {"-quality", "75"},
     "gm.jpg"},
    {"opengrey", [](CImageObject&) {}, {}, "null:", true},
    {"zoomgrey", [](CImageObject& o) { o.Zoom(1.1, 1.1); }, {"-resize", "110%"}, "null:", true},
    {"effectgrey", [](CImageObject& o) { o.ApplyEffect(lli::kEffectSharpen, 0, true, true, true); },
     {"-convolve", "-2,-2,-2,-2,32,-2,-2,-2,-2"}, "null:", true},
};

// Keeps every repetition's time, so that the table shows the median.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> runs;
  void ReportRuns(const std::vector<Run>& reported) override {
    for (const Run& r : reported)
      if (r.run_type == Run::RT_Iteration) runs[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(reported);
  }
  double MedianMs(const std::string& name) {
    std::vector<double> v = runs[name];
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qapp(argc, argv);
  g_folder = dir.path();
  g_picture = MakePicture(g_folder);
  g_greyPicture = g_folder + "/grey.jpg";
  for (const Case& c : kCases) {
    const std::string name = c.name;
    const bool open = name == "open" || name == "opengrey";
    const QString picture = c.grey ? g_greyPicture : g_picture;
    benchmark::RegisterBenchmark(("Telvora/" + name).c_str(), [c, open, picture](benchmark::State& s) {
      RunOurs(s, c.name, c.ours, open, picture);
    })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kRuns);
    const QString out = QString::fromLatin1(c.gmOut) == "null:" ? QStringLiteral("null:")
                                                                : g_folder + "/" + QLatin1String(c.gmOut);
    benchmark::RegisterBenchmark(("GmConvert/" + name).c_str(),
                                 [c, out, picture](benchmark::State& s) { RunGm(s, c.gmArgs, out, picture); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nmedians of the repetitions\n%-10s %12s %12s %12s %10s %16s %10s\n", "operation", "telvora ms", "+open ms", "gm ms",
              "ratio", "longest UI gap", "bar steps");
  for (const Case& c : kCases) {
    const std::string n = c.name;
    const double ours = reporter.MedianMs("Telvora/" + n);
    const std::string openName = c.grey ? "opengrey" : "open";
    const double open = reporter.MedianMs("Telvora/" + openName);
    const double withOpen = n == openName ? ours : ours + open;
    const double gm = reporter.MedianMs("GmConvert/" + n);
    std::printf("%-10s %12.0f %12.0f %12.0f %10.2f %13lld ms %10d\n", c.name, ours, withOpen, gm,
                gm > 0 ? withOpen / gm : 0.0, static_cast<long long>(g_stalls[n].longest), g_stalls[n].steps / kRuns);
  }
  g_stalls.clear();  // their timers go before the application
  return 0;
}
