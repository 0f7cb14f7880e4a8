// The fax page of a 2480 x 3508 colour scan (A4 at 300 dpi), made by the image
// object and the fax attachment, next to ImageMagick's convert doing the same
// job (grey, resize to the fax page, Floyd-Steinberg, Group 3) in the same
// run. Both read the same PNG file. Prints both times and their ratio, with
// reading the file first; with --benchmark_repetitions the medians.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>

#include "faximage/faxattachment.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "platform/paths.h"

namespace {

QString g_page;
QString g_folder;
int g_errors = 0;

LlValue CountError(LlHandle error) {
  ++g_errors;
  std::fprintf(stderr, "imaging error %ld: %s\n", static_cast<long>(LloGetProperty(error, lli::kPropErrCode)),
               LloGetText(error, lli::kPropErrMessage).c_str());
  return 0;
}

// A scanned letter: body text in 10-point lines, a heading, and a
// photograph-like block of gradients and noise.
QString MakePage(const QString& folder) {
  QImage img(2480, 3508, QImage::Format_RGB32);
  img.fill(QColor(250, 248, 240));
  QPainter p(&img);
  QFont heading("DejaVu Sans");
  heading.setPixelSize(100);
  p.setFont(heading);
  p.setPen(QColor(20, 20, 90));
  p.drawText(200, 300, "Quarterly Report");
  QFont body("DejaVu Serif");
  body.setPixelSize(42);  // 10 points at 300 dpi
  p.setFont(body);
  p.setPen(QColor(30, 30, 30));
  for (int line = 0; line < 40; ++line)
    p.drawText(200, 450 + line * 52,
               "The quick brown fox jumps over the lazy dog; 0123456789 fax lines keep their text.");
  QLinearGradient g(200, 2600, 2280, 3300);
  g.setColorAt(0, QColor(30, 60, 20));
  g.setColorAt(0.5, QColor(200, 170, 120));
  g.setColorAt(1, QColor(90, 140, 220));
  p.fillRect(200, 2600, 2080, 700, g);
  QRandomGenerator rng(7);
  for (int i = 0; i < 4000; ++i) {
    const int x = 200 + rng.bounded(2060), y = 2600 + rng.bounded(680);
    p.fillRect(x, y, 20, 20, QColor::fromHsv(rng.bounded(360), 120, 60 + rng.bounded(180)));
  }
  p.end();
  const QString path = folder + "/page.png";
  img.save(path);
  return path;
}

// The imaging application object for one benchmark.
struct Imaging {
  Imaging() {
    app = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
    LloSetProperty(app, lli::kPropErrorCallback, LlFunction(&CountError));
    CImageObject::SetApplication(app);
  }
  ~Imaging() {
    CImageObject::SetApplication(0);
    LloDestroyObject(app);
  }
  LlHandle app;
};

// What Send Fax costs: the picture is already open in its window.
void BM_TelvoraFaxPage(benchmark::State& state) {
  Imaging imaging;
  const QString fax = platform::ProgramFolder() + "fax.tif";
  CImageObject obj;
  obj.LoadFile(g_page);
  for (auto _ : state) faximage::ProduceFaxFile(&obj, fax, true);
}

// The same with reading the picture file, as convert has to.
void BM_TelvoraLoadAndFaxPage(benchmark::State& state) {
  Imaging imaging;
  const QString fax = platform::ProgramFolder() + "fax.tif";
  for (auto _ : state) {
    CImageObject obj;
    obj.LoadFile(g_page);
    faximage::ProduceFaxFile(&obj, fax, true);
  }
}

void BM_ImageMagickConvert(benchmark::State& state) {
  const QString out = g_folder + "/im.tif";
  for (auto _ : state) {
    QProcess convert;
    convert.start("convert-im6.q16", {g_page, "-colorspace", "Gray", "-resize", "1728x2200!", "-dither",
                                      "FloydSteinberg", "-monochrome", "-compress", "Fax", out});
    if (!convert.waitForFinished(120000) || convert.exitCode() != 0) {
      state.SkipWithError("convert-im6.q16 failed");
      break;
    }
  }
}

// Keeps each benchmark's real time for the ratios: the median when the run
// has repetitions (--benchmark_repetitions=N), else the mean of the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  std::set<std::string> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !medians.count(name)))
        seconds[name] = r.GetAdjustedRealTime() / 1e3;  // unit: ms
      if (median) medians.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  qputenv("TELVORA_PROGRAM_DIR", dir.path().toLocal8Bit());
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qapp(argc, argv);
  g_folder = dir.path();
  // The tag-line font, when the build put one beside the program.
  for (const QString& name : QDir(QCoreApplication::applicationDirPath()).entryList({"*.pcf"}))
    QFile::copy(QCoreApplication::applicationDirPath() + "/" + name, g_folder + "/" + name);
  g_page = MakePage(g_folder);

  benchmark::RegisterBenchmark("TelvoraFaxPage", BM_TelvoraFaxPage)->Unit(benchmark::kMillisecond)->MinTime(3);
  benchmark::RegisterBenchmark("TelvoraLoadAndFaxPage", BM_TelvoraLoadAndFaxPage)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(3);
  benchmark::RegisterBenchmark("ImageMagickConvert", BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->MinTime(3);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.seconds["TelvoraFaxPage"];
  const double withLoad = reporter.seconds["TelvoraLoadAndFaxPage"];
  const double peer = reporter.seconds["ImageMagickConvert"];
  if (ours > 0 && withLoad > 0 && peer > 0) {
    // The fair figure first: both read the PNG and write the fax page.
    std::printf("fax page of a 2480x3508 colour page, reading the PNG included: telvora %.3f s, "
                "convert-im6.q16 %.3f s, ratio %.2f (goal at most 0.50)\n",
                withLoad, peer, withLoad / peer);
    std::printf("  beside it, the picture already open (what Send Fax costs in the program): telvora %.3f s, "
                "ratio %.2f\n",
                ours, ours / peer);
  }
  if (g_errors) std::printf("imaging errors: %d\n", g_errors);
  if (qEnvironmentVariableIsSet("BENCH_KEEP_PAGES")) {
    for (const char* name : {"bench-page.png", "bench-fax.tif", "bench-im.tif"}) QFile::remove(name);
    QFile::copy(g_page, "bench-page.png");
    QFile::copy(platform::ProgramFolder() + "fax.tif", "bench-fax.tif");
    QFile::copy(g_folder + "/im.tif", "bench-im.tif");
  }
  return 0;
}
