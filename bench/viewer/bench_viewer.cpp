// The image window's long operations on a 24-bit 5000 x 7000 picture (open,
// fit, rotate 90, arbitrary rotate, zoom, effect, save) next to the same
// operations done by GraphicsMagick's `gm convert` in the same run. gm has to
// decode the file for every operation, so the fair ratio is whole work
// against whole work: (open + operation) / gm. The picture is a JPEG file.
// Like is compared with like: our area-average fit against gm's box filter,
// our bilinear zoom against its triangle filter.
//
// Each repetition runs every operation once on our side and once by gm,
// their order alternating, and the table gives the medians. A side that
// fails, or gives a picture of another size than the other side, makes its
// row FAILED: a ratio of work that did not happen means nothing.
//
// The work runs as in the program: pictures this large are worked on away
// from the event loop (LliRunAside). Per operation the bench reports the
// longest gap between two turns of the event loop (a 5 ms timer), which is
// the longest time the window could not repaint, and how often the progress
// bar moved. Zoom and effect also run on the picture in grey (a scan kept in
// 8-bit grey), against gm on the same grey file.
//
//   bench_viewer [--repetitions N] [--only NAME,NAME]
#include <QElapsedTimer>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QImageReader>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "imaging/imageobject.h"
#include "lli/lli.h"

namespace {

QString g_picture;
QString g_greyPicture;  // the same in 8-bit grey
QString g_folder;
// TELVORA_BENCH_MARKS=1 prints every gap of the event loop over 50 ms.
const bool g_showMarks = qEnvironmentVariableIsSet("TELVORA_BENCH_MARKS");

int g_errors = 0;  // library errors of our current run

LlValue CountError(LlHandle error) {
  ++g_errors;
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

using Operation = std::function<QSize(CImageObject&)>;

QSize MasterSize(const CImageObject& o) { return {o.GetMasterWidth(), o.GetMasterHeight()}; }
QSize ShownSize(const CImageObject& o) { return {o.GetDisplayWidth(), o.GetDisplayHeight()}; }

struct Case {
  const char* name;
  Operation ours;  // does the work, gives the size of the picture it made
  QStringList gmArgs;
  const char* gmOut;  // "info:-" prints the size of gm's result
  bool grey = false;  // on the grey picture
};

QString g_oursSaved;  // where our save writes

const Case kCases[] = {
    {"open", [](CImageObject& o) { return MasterSize(o); }, {}, "info:-"},
    {"fit", [](CImageObject& o) { o.FitBest(0, 0); return ShownSize(o); }, {"-filter", "Box", "-resize", "571x800!"},
     "info:-"},
    {"rotate90", [](CImageObject& o) { o.Rotate(90, false, 0); return MasterSize(o); }, {"-rotate", "90"}, "info:-"},
    {"rotate10", [](CImageObject& o) { o.Rotate(10, false, 0); return MasterSize(o); },
     {"-background", "black", "-rotate", "10"}, "info:-"},
    {"zoom", [](CImageObject& o) { o.Zoom(1.1, 1.1); return ShownSize(o); }, {"-filter", "Triangle", "-resize", "110%"},
     "info:-"},
    {"effect", [](CImageObject& o) { o.ApplyEffect(lli::kEffectSharpen, 0, true, true, true); return MasterSize(o); },
     {"-convolve", "-2,-2,-2,-2,32,-2,-2,-2,-2"}, "info:-"},
    {"save",
     [](CImageObject& o) {
       o.SaveFile(g_oursSaved, lli::kFormatJpg, 75);
       return QImageReader(g_oursSaved).size();
     },
     {"-quality", "75"}, "gm.jpg"},
    {"opengrey", [](CImageObject& o) { return MasterSize(o); }, {}, "info:-", true},
    {"zoomgrey", [](CImageObject& o) { o.Zoom(1.1, 1.1); return ShownSize(o); },
     {"-filter", "Triangle", "-resize", "110%"}, "info:-", true},
    {"effectgrey",
     [](CImageObject& o) { o.ApplyEffect(lli::kEffectSharpen, 0, true, true, true); return MasterSize(o); },
     {"-convolve", "-2,-2,-2,-2,32,-2,-2,-2,-2"}, "info:-", true},
};

struct Timing {
  double ms = 0;      // the operation alone (ours), or the whole program (gm)
  double withOpen = 0;  // ours: open + operation
  QSize size;
  bool ok = false;
};

// Our side: the picture opened (timed apart), then the operation.
Timing RunOurs(const Case& c, const QString& picture, StallMeter& meter) {
  Imaging imaging;
  CImageObject::SetProgressBarHost(&meter);
  CImageObject obj;
  obj.SetViewSize(1000, 800);
  g_errors = 0;
  QElapsedTimer clock;
  meter.Start();
  clock.start();
  obj.LoadFile(picture);
  const qint64 opened = clock.nsecsElapsed();
  Timing t;
  t.size = c.ours(obj);
  const qint64 done = clock.nsecsElapsed();
  meter.Stop();
  t.ms = (done - opened) / 1e6;
  t.withOpen = done / 1e6;
  if (QLatin1String(c.name).startsWith(QLatin1String("open"))) t.ms = t.withOpen;
  t.ok = g_errors == 0 && t.size.isValid() && !t.size.isEmpty();
  CImageObject::SetProgressBarHost(nullptr);
  return t;
}

Timing RunGm(const Case& c, const QString& picture) {
  const QString out = QString::fromLatin1(c.gmOut) == "info:-" ? QStringLiteral("info:-")
                                                              : g_folder + "/" + QLatin1String(c.gmOut);
  QStringList args = QStringList{"convert", picture} + c.gmArgs;
  if (out == "info:-") args << "-format" << "%w %h\n";
  args << out;
  QProcess gm;
  QElapsedTimer clock;
  clock.start();
  gm.start("gm", args);
  const bool finished = gm.waitForFinished(600000);
  Timing t;
  t.ms = t.withOpen = clock.nsecsElapsed() / 1e6;
  t.ok = finished && gm.exitStatus() == QProcess::NormalExit && gm.exitCode() == 0;
  if (!t.ok) {
    std::fprintf(stderr, "gm %s: %s\n", c.name, gm.readAllStandardError().constData());
    return t;
  }
  if (out == "info:-") {
    const QList<QByteArray> wh = gm.readAllStandardOutput().trimmed().split(' ');
    if (wh.size() == 2) t.size = QSize(wh[0].toInt(), wh[1].toInt());
  } else {
    t.size = QImageReader(out).size();
  }
  return t;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

long PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qapp(argc, argv);
  int repetitions = 5;
  QStringList only;
  const QStringList args = qapp.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--repetitions") repetitions = std::max(1, args[i + 1].toInt());
    if (args[i] == "--only") only = args[i + 1].split(',');
  }
  g_folder = dir.path();
  g_picture = MakePicture(g_folder);
  g_greyPicture = g_folder + "/grey.jpg";
  g_oursSaved = g_folder + "/ours.jpg";

  struct Row {
    std::vector<double> ours, withOpen, gm;
    StallMeter meter;
    bool failed = false;
    QString why;
  };
  std::map<std::string, Row> rows;
  for (int rep = 0; rep < repetitions; ++rep) {
    for (const Case& c : kCases) {
      if (!only.isEmpty() && !only.contains(QLatin1String(c.name))) continue;
      Row& row = rows[c.name];
      const QString picture = c.grey ? g_greyPicture : g_picture;
      Timing ours, gm;
      // The order alternates, so that neither side always runs on a warm cache.
      if (rep % 2 == 0) {
        ours = RunOurs(c, picture, row.meter);
        gm = RunGm(c, picture);
      } else {
        gm = RunGm(c, picture);
        ours = RunOurs(c, picture, row.meter);
      }
      if (!ours.ok || !gm.ok || ours.size != gm.size) {
        row.failed = true;
        row.why = !ours.ok ? "ours failed"
                  : !gm.ok ? "gm failed"
                           : QString("sizes differ: ours %1x%2, gm %3x%4")
                                 .arg(ours.size.width()).arg(ours.size.height())
                                 .arg(gm.size.width()).arg(gm.size.height());
      }
      row.ours.push_back(ours.ms);
      row.withOpen.push_back(ours.withOpen);
      row.gm.push_back(gm.ms);
      std::fprintf(stderr, "rep %d %-10s ours %8.0f (+open %8.0f) gm %8.0f ms\n", rep + 1, c.name, ours.ms,
                   ours.withOpen, gm.ms);
    }
  }
  std::printf("\nmedians of %d interleaved repetitions\n%-10s %12s %12s %12s %10s %16s %10s\n", repetitions,
              "operation", "telvora ms", "+open ms", "gm ms", "ratio", "longest UI gap", "bar steps");
  for (const Case& c : kCases) {
    if (!rows.count(c.name)) continue;
    Row& row = rows[c.name];
    const double ours = Median(row.ours), withOpen = Median(row.withOpen), gm = Median(row.gm);
    if (row.failed) {
      std::printf("%-10s %12.0f %12.0f %12.0f %10s %13lld ms %10d  (%s)\n", c.name, ours, withOpen, gm, "FAILED",
                  static_cast<long long>(row.meter.longest), row.meter.steps / repetitions, qPrintable(row.why));
    } else {
      std::printf("%-10s %12.0f %12.0f %12.0f %10.2f %13lld ms %10d\n", c.name, ours, withOpen, gm,
                  gm > 0 ? withOpen / gm : 0.0, static_cast<long long>(row.meter.longest),
                  row.meter.steps / repetitions);
    }
  }
  std::printf("peak memory of this process (all of our operations): %ld MB\n", PeakMb());
  rows.clear();  // their timers go before the application
  return 0;
}
