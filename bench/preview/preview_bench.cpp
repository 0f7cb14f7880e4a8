// Opening the preview of a three-page fax (decode every page and paint the
// first) against libtiff decoding the same three pages alone, and the Sent
// Faxes window over 10,000 rows: opening it and sorting by a column, each a
// single stretch of the event loop (the user's "freeze").
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <vector>

#include "app/sentfaxeswindow.h"
#include "fax/ui/faxpreview.h"
#include "platform/messagebox.h"
#include "sentlog/sentlog.h"
#include "support/recordingmessagebox.h"

namespace {

// Three fine 1728 x 2200 Group 3 pages with text-like strokes.
QString ThreePageFax(const QString& path) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  std::vector<uint8_t> row(216);
  for (int page = 0; page < 3; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2200u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0f);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2200u);
    for (uint32_t y = 0; y < 2200; ++y) {
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = (y / 24) % 2 == 0 && (y % 24) < 16 ? uint8_t(((i * 37 + y * 11 + page) % 7) < 3 ? 0x3C : 0x00) : 0;
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

QString Fixture() {
  static QTemporaryDir dir;
  static const QString path = ThreePageFax(dir.filePath("three.tif"));
  return path;
}

void BM_LibtiffDecodesThreePages(benchmark::State& state) {
  const QString path = Fixture();
  std::vector<uint8_t> row(216);
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    do {
      uint32_t h = 0;
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
      for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(tif, row.data(), y, 0);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK(BM_LibtiffDecodesThreePages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Decode + first paint, as the user waits for it.
void BM_OpenPreviewOfThreePages(benchmark::State& state) {
  const QString path = Fixture();
  for (auto _ : state) {
    fax::CFaxPreview preview;
    preview.resize(760, 900);
    if (!preview.LoadFaxFile(path)) state.SkipWithError("not read");
    preview.show();
    const QPixmap painted = preview.grab();
    benchmark::DoNotOptimize(painted.cacheKey());
  }
}
BENCHMARK(BM_OpenPreviewOfThreePages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

QString TenThousandRows() {
  static QTemporaryDir dir;
  static QString path;
  if (!path.isEmpty()) return path;
  path = dir.filePath("sent.sqlite");
  sentlog::SentLog log(path);
  log.Open();
  QSqlDatabase db = log.Database();
  db.transaction();
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
  for (int i = 0; i < 10000; ++i) {
    sentlog::SentFax f;
    f.started = start.addSecs(i * 3000);
    f.ended = f.started.addSecs(20);
    f.name = QStringLiteral("Recipient %1").arg((i * 7919) % 10000);
    f.company = QStringLiteral("Company %1").arg(i % 97);
    f.number = QString::number(4930000000LL + i);
    f.address = QStringLiteral("remote-printer.%1@%2.fax.example").arg(f.name, f.number);
    f.pages = 1 + i % 5;
    f.bytes = 40000 + i;
    f.format = "TIFF";
    f.outcome = i % 10 ? sentlog::kCompleted : sentlog::kFailed;
    f.reply = QStringLiteral("250 2.0.0 Ok: queued as %1").arg(i, 8, 16, QLatin1Char('0'));
    log.Add(f);
  }
  db.commit();
  return path;
}

// The longest single stretch: opening the window (first rows fetched and
// painted), then each sort by a column and its repaint.
void BM_SentFaxesOpenAndSortTenThousand(benchmark::State& state) {
  const QString path = TenThousandRows();
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    app::CSentFaxesWindow window(path);
    window.show();
    benchmark::DoNotOptimize(window.grab().cacheKey());
    worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    for (int column : {app::CSentFaxesWindow::kName, app::CSentFaxesWindow::kNumber,
                       app::CSentFaxesWindow::kOutcome, app::CSentFaxesWindow::kStarted}) {
      t.restart();
      window.Table()->sortByColumn(column, Qt::AscendingOrder);
      benchmark::DoNotOptimize(window.grab().cacheKey());
      worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_SentFaxesOpenAndSortTenThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testenv::RecordingMessageBox boxes;
  platform::SetMessageBoxService(&boxes);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  platform::SetMessageBoxService(nullptr);
  return 0;
}
