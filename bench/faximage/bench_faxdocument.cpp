// A text document of 20 pages (the tests' QPdfWriter document: 11-point
// text, the page number in large type) made a fax TIFF of 20 pages by
// `telvora-send --fax-only`, beside the usual tools doing the same job in the
// same run: Poppler's `pdftoppm -r 204 -gray` rendering the pages, then
// `gm convert` making them one Group 3 fax TIFF of 1728 x 2200 pages. Each is
// run whole under /usr/bin/time -v; wall time is the median of the
// repetitions (each runs both, in turn), memory the peak resident size of
// the largest process. Goals: at most 0.7 of the tools' time, under 200 MB.
// pdftoppm's rendering alone is shown as a yardstick: the part of the
// tools' work that no fax program can skip.
//
//   bench_faxdocument [--repetitions N] [--pages N] [--keep DIR]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/textpdf.h"

namespace {

struct Run {
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs `argv` to its end under time(1): wall time, peak memory, success.
Run Timed(const QStringList& argv, const QString& report) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start("/usr/bin/time", QStringList{"-v", "-o", report} + argv);
  Run r;
  if (!p.waitForFinished(600000)) return r;
  r.seconds = clock.nsecsElapsed() / 1e9;
  QFile f(report);
  if (!f.open(QIODevice::ReadOnly)) return r;
  const QString text = QString::fromUtf8(f.readAll());
  const QRegularExpressionMatch peak = QRegularExpression("Maximum resident set size \\(kbytes\\): (\\d+)").match(text);
  if (peak.hasMatch()) r.peakKb = peak.captured(1).toLong();
  r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && text.contains("Exit status: 0");
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int TiffPages(const QString& path) {
  QProcess info;
  info.start("tiffinfo", {path});
  info.waitForFinished(60000);
  return int(info.readAllStandardOutput().count("TIFF Directory"));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int repetitions = 5, pages = 20;
  QString keep;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--repetitions") repetitions = std::max(1, args[i + 1].toInt());
    if (args[i] == "--pages") pages = std::clamp(args[i + 1].toInt(), 1, 100);
    if (args[i] == "--keep") keep = args[i + 1];
  }

  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* sub : {"/config", "/data", "/program", "/peer"}) QDir().mkpath(root + sub);
  // telvora-send keeps away from the user's home and finds its tag-line font.
  qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
  qputenv("TELVORA_PROGRAM_DIR", (root + "/program").toLocal8Bit());
  const QString bin = QCoreApplication::applicationDirPath();
  for (const QString& name : QDir(bin).entryList({"*.pcf"})) QFile::copy(bin + "/" + name, root + "/program/" + name);
  const QString send = bin + "/telvora-send";
  const QString settings = root + "/settings.ini";
  {
    QFile f(settings);
    f.open(QIODevice::WriteOnly);
    f.write("[UserInfo]\nName=Ann Sender\nFitImageToPage=1\nTiffFormat=1\nFaxNumber=+1 555 0199\n"
            "TagLine=%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t\n");
  }
  const QString pdf = root + "/document.pdf";
  if (!textpdf::Write(pdf, pages)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(pdf));
    return 1;
  }

  const QString ours = root + "/ours.tif", peer = root + "/peer.tif";
  // The tools: every page rendered in grey at the fax's 204 dpi, then all of
  // them made one fax TIFF of fitted pages.
  const QString peerScript =
      QStringLiteral("rm -f '%1'/page-*.pgm && pdftoppm -r 204 -gray '%2' '%1/page' && "
                     "gm convert '%1'/page-*.pgm -resize '1728x2200!' -monochrome -compress Group3 '%3'")
          .arg(root + "/peer", pdf, peer);
  const QString renderScript =
      QStringLiteral("rm -f '%1'/page-*.pgm && pdftoppm -r 204 -gray '%2' '%1/page'").arg(root + "/peer", pdf);
  std::vector<double> ourTimes, peerTimes, renderTimes;
  long ourPeak = 0, peerPeak = 0, renderPeak = 0;
  bool ok = true;
  for (int r = 0; r < repetitions; ++r) {
    const Run a = Timed({send, "--settings", settings, "--fax-only", ours, pdf}, root + "/time-ours");
    const Run b = Timed({"/bin/sh", "-c", peerScript}, root + "/time-peer");
    const Run c = Timed({"/bin/sh", "-c", renderScript}, root + "/time-render");
    ok = ok && a.ok && b.ok && c.ok;
    ourTimes.push_back(a.seconds);
    peerTimes.push_back(b.seconds);
    renderTimes.push_back(c.seconds);
    ourPeak = std::max(ourPeak, a.peakKb);
    peerPeak = std::max(peerPeak, b.peakKb);
    renderPeak = std::max(renderPeak, c.peakKb);
  }
  const int ourPages = TiffPages(ours), peerPages = TiffPages(peer);
  ok = ok && ourPages == pages && peerPages == pages;
  const double ourTime = Median(ourTimes), peerTime = Median(peerTimes), ratio = ourTime / peerTime;
  const bool fast = ratio <= 0.7, small = ourPeak < 200 * 1024;
  std::printf("%d-page text PDF to a fax TIFF, %d repetitions (interleaved), median wall time\n", pages, repetitions);
  std::printf("%-34s %8s %8s %6s\n", "", "seconds", "peak MB", "pages");
  std::printf("%-34s %8.3f %8.1f %6d\n", "telvora-send --fax-only", ourTime, ourPeak / 1024.0, ourPages);
  std::printf("%-34s %8.3f %8.1f %6d\n", "pdftoppm -r 204 -gray + gm convert", peerTime, peerPeak / 1024.0, peerPages);
  std::printf("%-34s %8.3f %8.1f %6s\n", "(yardstick: pdftoppm alone)", Median(renderTimes), renderPeak / 1024.0,
              "");
  std::printf("time ratio %.2f (goal <= 0.70): %s; peak memory %.1f MB (goal < 200): %s\n", ratio,
              fast ? "met" : "MISSED", ourPeak / 1024.0, small ? "met" : "MISSED");
  if (!ok) std::printf("A RUN FAILED: the figures prove nothing\n");
  std::printf("%s\n", ok && fast && small ? "every goal met" : "some goal missed");
  if (!keep.isEmpty()) {
    QDir().mkpath(keep);
    for (const QString& file : {pdf, ours, peer}) {
      const QString to = keep + "/" + QFileInfo(file).fileName();
      QFile::remove(to);
      QFile::copy(file, to);
    }
  }
  return 0;
}
