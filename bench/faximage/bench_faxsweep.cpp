// The fax page from picture files of 1 to 50 megapixels, made by
// telvora-send --fax-only next to the ImageMagick and GraphicsMagick
// one-liners that do the same job, in the same run, on the same files. Each
// is a whole program reading the file and writing the fax TIFF; wall time is
// the median of the repetitions (each runs every program once, in turn),
// memory the peak resident size of the process. `gm convert IN null:`
// (decoding alone) gives the memory yardstick and, for the 1 MP picture,
// whose page is mostly fixed cost, the time yardstick.
//
//   bench_faxsweep [--repetitions N] [--sizes 1,8.7,25,50] [--keep DIR]
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QRadialGradient>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
  QString label;
  QString path;
  int width, height;
};

// A photograph-like picture: soft gradients, blobs of colour and grain.
QImage Photo(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient sky(0, 0, width * 0.3, height);
  sky.setColorAt(0, QColor(70, 110, 190));
  sky.setColorAt(0.55, QColor(220, 200, 170));
  sky.setColorAt(1, QColor(40, 70, 30));
  p.fillRect(img.rect(), sky);
  QRandomGenerator rng(11);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 60; ++i) {
    const double r = (0.03 + rng.generateDouble() * 0.15) * width;
    const QPointF c(rng.generateDouble() * width, rng.generateDouble() * height);
    QRadialGradient g(c, r);
    g.setColorAt(0, QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(160), 40 + rng.bounded(200)));
    g.setColorAt(1, Qt::transparent);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
  }
  p.end();
  // Grain, as a camera gives it; cheap enough for 50 megapixels.
  uint32_t s = 12345;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      s = s * 1664525u + 1013904223u;
      const int n = static_cast<int>(s >> 28) - 8;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                     std::clamp(qBlue(c) + n, 0, 255));
    }
  }
  return img;
}

// An A4 letter scanned at 300 dpi: text, a heading and a photograph.
QImage Letter() {
  QImage img(2480, 3508, QImage::Format_RGB32);
  img.fill(QColor(250, 248, 240));
  QPainter p(&img);
  QFont heading("DejaVu Sans");
  heading.setPixelSize(100);
  p.setFont(heading);
  p.setPen(QColor(20, 20, 90));
  p.drawText(200, 300, "Quarterly Report");
  QFont body("DejaVu Serif");
  body.setPixelSize(42);
  p.setFont(body);
  p.setPen(QColor(30, 30, 30));
  for (int line = 0; line < 40; ++line)
    p.drawText(200, 450 + line * 52, "The quick brown fox jumps over the lazy dog; 0123456789 fax lines keep their text.");
  p.drawImage(QRect(200, 2600, 2080, 700), Photo(2080, 700));
  p.end();
  return img;
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs a program to its end; wall time and the child's peak resident size.
Run Exec(const QStringList& argv) {
  std::vector<std::string> args;
  for (const QString& a : argv) args.push_back(a.toStdString());
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(cargs[0], cargs.data());
    _exit(127);
  }
  Run r;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return r;
}

struct Summary {
  double seconds = 0;
  long peakKb = 0;
  bool ok = true;
};

// Each repetition runs every command once, in turn (the order rotating), so
// that a change of the machine's load falls on all of them alike.
std::vector<Summary> Interleaved(const std::vector<QStringList>& argvs, int repetitions) {
  std::vector<std::vector<double>> times(argvs.size());
  std::vector<Summary> s(argvs.size());
  for (int i = 0; i < repetitions; ++i)
    for (size_t k = 0; k < argvs.size(); ++k) {
      const size_t j = (k + size_t(i)) % argvs.size();
      const Run r = Exec(argvs[j]);
      s[j].ok = s[j].ok && r.ok;
      times[j].push_back(r.seconds);
      s[j].peakKb = std::max(s[j].peakKb, r.peakKb);
    }
  for (size_t j = 0; j < argvs.size(); ++j) {
    std::sort(times[j].begin(), times[j].end());
    const size_t n = times[j].size();
    s[j].seconds = n % 2 ? times[j][n / 2] : (times[j][n / 2 - 1] + times[j][n / 2]) / 2;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Fonts for the letter need a GUI application; no display is needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int repetitions = 3;
  QStringList sizes = {"1", "8.7", "25", "50"};
  QString keep;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--repetitions") repetitions = std::max(1, args[i + 1].toInt());
    if (args[i] == "--sizes") sizes = args[i + 1].split(',');
    if (args[i] == "--keep") keep = args[i + 1];
  }

  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* sub : {"/config", "/data", "/program"}) QDir().mkpath(root + sub);
  // telvora-send keeps away from the user's home and finds its tag-line font.
  qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
  qputenv("TELVORA_PROGRAM_DIR", (root + "/program").toLocal8Bit());
  const QString bin = QCoreApplication::applicationDirPath();
  for (const QString& name : QDir(bin).entryList({"*.pcf"})) QFile::copy(bin + "/" + name, root + "/program/" + name);
  const QString send = bin + "/telvora-send";

  std::vector<Picture> pictures;
  for (const QString& size : sizes) {
    const double mp = size.toDouble();
    Picture pic;
    if (std::abs(mp - 8.7) < 0.05) {
      // The A4 letter, as a JPEG and as a PNG (which no decoder can reduce).
      const QImage letter = Letter();
      for (const char* format : {"JPEG", "PNG"}) {
        pic = {QString("8.7 MP letter %1").arg(format == QLatin1String("JPEG") ? "jpg" : "png"),
               root + "/letter." + (format == QLatin1String("JPEG") ? "jpg" : "png"), letter.width(), letter.height()};
        letter.save(pic.path, format, 90);
        pictures.push_back(pic);
      }
      continue;
    }
    const int w = static_cast<int>(std::lround(std::sqrt(mp * 1e6 * 1.5)));
    const int h = static_cast<int>(std::lround(mp * 1e6 / w));
    pic = {QString("%1 MP photo jpg").arg(size), root + QString("/photo%1.jpg").arg(size), w, h};
    Photo(w, h).save(pic.path, "JPEG", 90);
    pictures.push_back(pic);
  }

  std::printf("repetitions %d (interleaved), median wall time; peak memory of the process\n", repetitions);
  std::printf("%-20s %8s %8s %8s %8s %8s %8s %8s  %7s %7s %7s %7s  %s\n", "picture", "ours s", "im s", "gm s",
              "dec s", "/im", "/gm", "/dec", "ours MB", "im MB", "gm MB", "dec MB",
              "goals (0.5 im, 0.6 gm, dec+64 MB; 1 MP: 1.5 dec)");
  bool all = true;
  for (const Picture& pic : pictures) {
    const QString out = root + "/out";
    const std::vector<Summary> runs = Interleaved(
        {{send, "--fax-only", out + "-ours.tif", pic.path},
         {"convert-im6.q16", pic.path, "-colorspace", "Gray", "-resize", "1728x2200!", "-dither", "FloydSteinberg",
          "-monochrome", "-compress", "Fax", out + "-im.tif"},
         {"gm", "convert", pic.path, "-colorspace", "Gray", "-resize", "1728x2200!", "-dither", "-monochrome",
          "-compress", "Fax", out + "-gm.tif"},
         {"gm", "convert", pic.path, "null:"}},
        repetitions);
    const Summary &ours = runs[0], &im = runs[1], &gm = runs[2], &decode = runs[3];
    const double mb = 1024.0;
    // A small picture's page is fixed cost: its goal is a multiple of
    // decoding the picture alone.
    const bool small1 = pic.width * pic.height <= 1'100'000;
    const bool fast = ours.seconds <= 0.5 * im.seconds && ours.seconds <= 0.6 * gm.seconds &&
                      (!small1 || ours.seconds <= 1.5 * decode.seconds);
    const bool small = ours.peakKb <= decode.peakKb + 64 * 1024;
    const bool ok = ours.ok && im.ok && gm.ok && decode.ok;
    all = all && fast && small && ok;
    // A run that failed proves nothing: its row says so and misses.
    std::printf("%-20s %8.3f %8.3f %8.3f %8.3f %8.2f %8.2f %8.2f  %7.0f %7.0f %7.0f %7.0f  %s\n",
                qPrintable(pic.label), ours.seconds, im.seconds, gm.seconds, decode.seconds,
                ours.seconds / im.seconds, ours.seconds / gm.seconds, ours.seconds / decode.seconds, ours.peakKb / mb, im.peakKb / mb, gm.peakKb / mb, decode.peakKb / mb,
                !ours.ok ? "OURS FAILED"
                : !ok    ? "A PEER FAILED"
                : fast && small ? "time ok, memory ok"
                : fast ? "time ok, MEMORY MISSED"
                : small ? "TIME MISSED, memory ok"
                        : "TIME MISSED, MEMORY MISSED");
    std::fflush(stdout);
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      QFile::remove(keep + "/" + QFileInfo(pic.path).fileName());
      QFile::copy(pic.path, keep + "/" + QFileInfo(pic.path).fileName());
      for (const char* who : {"ours", "im", "gm"}) {
        const QString to = keep + "/" + QFileInfo(pic.path).completeBaseName() + "-" + who + ".tif";
        QFile::remove(to);
        QFile::copy(out + "-" + who + ".tif", to);
      }
    }
  }
  std::printf("%s\n", all ? "every goal met" : "some goal missed");
  return 0;
}
