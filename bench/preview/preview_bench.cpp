// Opening the preview of a three-page fax (decode and paint the first page)
// against libtiff decoding the same three pages alone; Preview Fax as the
// user waits for it in a fax window of three A4 pictures (making the fax
// file, reading it back, painting the first page), with the making alone
// beside it; and the Sent Faxes window over 10,000 rows: opening it and
// sorting by a column, each a single stretch of the event loop (the user's
// "freeze").
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "app/sentfaxeswindow.h"
#include "fax/imagefaxattachment.h"
#include "fax/ui/faxpreview.h"
#include "fax/ui/sendfaxview.h"
#include "faximage/faxfilepath.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "mail/mailsender.h"
#include "platform/messagebox.h"
#include "sentlog/sentlog.h"
#include "support/recordingmessagebox.h"

namespace {

// Three fine 1728 x 2200 Group 3 pages with text-like strokes.
QString ThreePageFax(const QString& path) {
  // Writes the file with libtiff, one directory per page; each page gets its tags, then 2200
  // scanlines, then TIFFWriteDirectory closes it and opens the next.
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  // 1728 pixels at one bit each fill 1728 / 8 = 216 bytes per scanline.
  std::vector<uint8_t> row(216);
  for (int page = 0; page < 3; ++page) {
    // The tags are set again for every page, since each TIFFWriteDirectory starts a new directory
    // with its own fields.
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
    // One strip holds a whole page of 2200 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2200u);
    for (uint32_t y = 0; y < 2200; ++y) {
      // Rows fall into 48-row periods: the first 16 rows carry strokes, the other 32 stay white.
      // For example, y = 5 gives 5 / 24 = 0 and 5 < 16, so strokes; y = 30 gives 30 / 24 = 1, odd,
      // so blank. Within a stroke row a byte is set where (i*37 + y*11 + page) % 7 < 3, and the
      // page term shifts the pattern from page to page.
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = (y / 24) % 2 == 0 && (y % 24) < 16 ? uint8_t(((i * 37 + y * 11 + page) % 7) < 3 ? 0x3C : 0x00) : 0;
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

// The static locals are built on the first call only, so every benchmark reads the same file, and
// the directory lasts until the program exits.
QString Fixture() {
  static QTemporaryDir dir;
  static const QString path = ThreePageFax(dir.filePath("three.tif"));
  return path;
}

// The libtiff baseline: each page's scanlines are decoded into one reused row buffer, with nothing
// painted.
void BM_LibtiffDecodesThreePages(benchmark::State& state) {
  const QString path = Fixture();
  std::vector<uint8_t> row(216);
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // TIFFReadDirectory moves to the next page and returns 0 after the third, which ends the loop.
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
    // A new preview in each iteration, so its construction is timed with the decode and paint.
    fax::CFaxPreview preview;
    preview.resize(760, 900);
    if (!preview.LoadFaxFile(path)) state.SkipWithError("not read");
    preview.show();
    // grab() renders the widget into a pixmap, which forces the first paint to happen inside the
    // timed loop.
    const QPixmap painted = preview.grab();
    benchmark::DoNotOptimize(painted.cacheKey());
  }
}
BENCHMARK(BM_OpenPreviewOfThreePages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A fax window of three pictures, as the fax window gives them to its form.
class ThreePictureWindow : public fax::FaxWindowLink {
 public:
  CImageObject* Picture() override { return &pages[0]; }
  void ScanImage() override {}
  std::vector<CImageObject*> FaxPages() override { return {&pages[0], &pages[1], &pages[2]}; }
  CImageObject pages[3];
};

// Acts both as the form's host and as the mail sender's UI, so the sender is built with this
// object as its UI.
class Host : public fax::FormHost, public mail::CMailSenderUi {
 public:
  Host() : sender(this) {}
  mail::CMailSender* MailSender() override { return &sender; }
  QString FaxFilePath() override {
    return faximage::ComputeFaxFilePath(faximage::ComputeProgramFolder(), faximage::OutputKind::Tiff);
  }
  void RunConfigureDialog() override {}
  void ShowAbout() override {}
  void DeliveryStarting(fax::CSendFaxView*) override {}
  void SetStatusText(const QString&) override {}
  void EnableSendFax(bool) override {}
  void Report(const mail::MailStatus&) override {}
  mail::CMailSender sender;
};

// An A4 page scanned at 200 dpi: lines of small print and a grey photograph.
QString A4Picture(int n) {
  static QTemporaryDir dir;
  // A4 at 200 dpi: 210 mm / 25.4 * 200 ≈ 1654 and 297 mm / 25.4 * 200 ≈ 2339 pixels.
  QImage img(1654, 2339, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(22);
  p.setFont(font);
  // 60 text lines spaced 34 pixels apart from y = 160; the last one sits at 160 + 59*34 = 2166,
  // inside the 2339-pixel page.
  for (int line = 0; line < 60; ++line)
    p.drawText(120, 160 + line * 34, QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog 0123456789")
                                         .arg(n + 1)
                                         .arg(line + 1));
  QLinearGradient g(0, 0, 800, 500);
  g.setColorAt(0, QColor(40, 40, 40));
  g.setColorAt(1, QColor(220, 200, 180));
  // The gradient block moves 50 pixels down per page, so the three pages differ.
  p.fillRect(700, 1500 + n * 50, 800, 500, g);
  p.end();
  const QString path = dir.filePath(QStringLiteral("page%1.jpg").arg(n + 1));
  img.save(path, "JPG", 90);
  return path;
}

struct PreviewForm {
  // host and window are declared before form, so both already exist when form is built with their
  // addresses.
  PreviewForm() : form(&host, &window) {
    // The pictures are loaded before InitialUpdate, so the form starts with all three pages in
    // place.
    for (int i = 0; i < 3; ++i) window.pages[i].LoadFile(A4Picture(i));
    form.InitialUpdate();
    // Fills the combo box and the line edit, each found by its object name.
    form.findChild<QComboBox*>("id1037")->setEditText("Ann Bo");
    form.findChild<QLineEdit*>("id1000")->setText("555 1234");
  }
  Host host;
  ThreePictureWindow window;
  fax::CSendFaxView form;
};

// Preview Fax pressed in a fax window of three pictures, to its first page
// painted: what the user waits for.
void BM_PreviewFaxOfThreePictures(benchmark::State& state) {
  PreviewForm f;
  QPushButton* preview = f.form.findChild<QPushButton*>("id1056");
  for (auto _ : state) {
    // The click runs the whole preview path inside the timed region; the result is then read
    // through PreviewWindow.
    preview->click();
    fax::CFaxPreview* window = f.form.PreviewWindow();
    if (!window || window->PageCount() != 3) {
      state.SkipWithError("no preview of three pages");
      break;
    }
    benchmark::DoNotOptimize(window->grab().cacheKey());
    // Closing the window is left out of the timing; sendPostedEvents with DeferredDelete carries
    // out pending deleteLater deletions now, so windows from earlier iterations do not pile up.
    state.PauseTiming();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PreviewFaxOfThreePictures)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The making of the same fax file alone, for the share of the above.
void BM_MakeFaxFileOfThreePictures(benchmark::State& state) {
  PreviewForm f;
  QTemporaryDir out;
  for (auto _ : state) {
    // Each iteration rewrites the same output file from the three loaded pictures.
    fax::CImageFaxAttachment made(f.window.FaxPages(), out.filePath("fax.tif"), true);
    if (made.ProduceFaxFile().isEmpty()) state.SkipWithError("not made");
  }
}
BENCHMARK(BM_MakeFaxFileOfThreePictures)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Builds the database on the first call only; after that the cached path is returned.
QString TenThousandRows() {
  static QTemporaryDir dir;
  static QString path;
  if (!path.isEmpty()) return path;
  path = dir.filePath("sent.sqlite");
  sentlog::SentLog log(path);
  log.Open();
  QSqlDatabase db = log.Database();
  // One transaction around all 10,000 Add calls, committed at the end.
  db.transaction();
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
  for (int i = 0; i < 10000; ++i) {
    sentlog::SentFax f;
    // Rows 3000 s apart cover 10,000 * 3000 s ≈ 347 days, starting 400 days back, so every start
    // time lies in the past.
    f.started = start.addSecs(i * 3000);
    f.ended = f.started.addSecs(20);
    // 7919 shares no factor with 10000, so (i * 7919) % 10000 runs through every number once: the
    // names are unique but out of insertion order, which gives the sort by name real work.
    f.name = QStringLiteral("Recipient %1").arg((i * 7919) % 10000);
    f.company = QStringLiteral("Company %1").arg(i % 97);
    f.number = QString::number(4930000000LL + i);
    f.address = QStringLiteral("remote-printer.%1@%2.fax.example").arg(f.name, f.number);
    f.pages = 1 + i % 5;
    f.bytes = 40000 + i;
    f.format = "TIFF";
    // Every row with i divisible by 10 (one in ten) is marked failed.
    f.outcome = i % 10 ? sentlog::kCompleted : sentlog::kFailed;
    // The row number in hexadecimal, padded with zeros to 8 digits.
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
  std::vector<double> opens, sorts;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    // Opening is timed from construction of the window to its first grab, each stretch on its own
    // timer, apart from the benchmark's total time.
    app::CSentFaxesWindow window(path);
    window.show();
    benchmark::DoNotOptimize(window.grab().cacheKey());
    opens.push_back(double(t.nsecsElapsed()) / 1e6);
    // Four sorts per iteration: 5 iterations give 5 open times and 20 sort times.
    for (int column : {app::CSentFaxesWindow::kName, app::CSentFaxesWindow::kNumber,
                       app::CSentFaxesWindow::kOutcome, app::CSentFaxesWindow::kStarted}) {
      t.restart();
      window.Table()->sortByColumn(column, Qt::AscendingOrder);
      benchmark::DoNotOptimize(window.grab().cacheKey());
      sorts.push_back(double(t.nsecsElapsed()) / 1e6);
    }
  }
  // Takes the element at size / 2, which for an even count such as 20 sorts is the upper middle
  // one, v[10].
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["open_median_ms"] = median(opens);
  state.counters["sort_median_ms"] = median(sorts);
  // max_element needs non-empty vectors; the fixed 5 iterations always fill both.
  state.counters["worst_ms"] = std::max(*std::max_element(opens.begin(), opens.end()),
                                        *std::max_element(sorts.begin(), sorts.end()));
}
BENCHMARK(BM_SentFaxesOpenAndSortTenThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform unless the environment names one, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testenv::RecordingMessageBox boxes;
  platform::SetMessageBoxService(&boxes);
  QTemporaryDir home;
  // Config and data go under a temporary home, keeping the user's own files out of the run.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  // The imaging object is created and handed to CImageObject before any benchmark loads a picture.
  const LlHandle imaging = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
  LloSetProperty(imaging, lli::kPropAppShowErrors, 0);
  CImageObject::SetApplication(imaging);
  // Runs after QApplication has taken its own options out of argc and argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The application is unset from CImageObject before the object is destroyed.
  CImageObject::SetApplication(0);
  LloDestroyObject(imaging);
  // The message box service is reset before boxes goes out of scope.
  platform::SetMessageBoxService(nullptr);
  return 0;
}
