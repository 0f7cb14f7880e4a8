// The Sent Faxes window over a record of our own: newest first and selected,
// Enter opens the kept fax, filter and sort, CSV export, delete, the
// transmission report as a PDF that Poppler renders, and rows fetched as
// they are needed.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "settings/secretstore.h"
#include "app/sentfaxeswindow.h"
#include "app/telvoraapp.h"
#include "app/mainframe.h"
#include "fax/ui/faxpreview.h"
#include "faximage/faxpages.h"
#include "platform/messagebox.h"
#include "sentlog/sentlog.h"
#include "support/testenv.h"

namespace {

using app::CSentFaxesWindow;

// A one-page fax with a black band across its middle.
void WriteFax(const QString& path) {
  // Writes 1728 pixels across at one bit each, so each scanline is 216 bytes. Rows 500 to 599 are
  // all 0xFF, which MINISWHITE shows as black, so the band is 100 rows deep and sits just past the
  // middle of the 1100 rows.
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1100u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 98.0f);
  std::vector<uint8_t> row(216);
  for (uint32_t y = 0; y < 1100; ++y) {
    std::fill(row.begin(), row.end(), y >= 500 && y < 600 ? 0xFF : 0);
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

// Each test gets a fresh temporary folder holding a log of three faxes. The shared message-box
// record is cleared first, so a test sees only the boxes it caused.
class SentFaxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::Boxes().Clear();
    sentlog::SentLog log(Database());
    ASSERT_TRUE(log.Open()) << log.Error().toStdString();
    // Starts are three days back plus 0, 5 and 30 hours. Newest first, the list is Cy, then the
    // formula name, then Bo, and only Cy's record names a kept file.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-3);
    struct Row {
      const char* name;
      const char* company;
      const char* outcome;
      int hours;
      bool kept;
    } rows[] = {{"Bo", "Acme", "Sending Completed.", 0, false},
                {"=HYPERLINK(\"x\")", "Zeta, Inc.", "Sending Failed.", 5, false},
                {"Cy", "Acme", "Sending Completed.", 30, true}};  // the newest
    for (const Row& r : rows) {
      sentlog::SentFax f;
      f.started = t0.addSecs(r.hours * 3600);
      f.ended = f.started.addSecs(12);
      f.name = r.name;
      f.company = r.company;
      f.number = "555";
      // The address carries the name, so a preview title proves which row was opened.
      f.address = QStringLiteral("remote-printer.%1@555.fax.example").arg(r.name);
      f.pages = 1;
      f.outcome = r.outcome;
      f.reply = "250 2.0.0 Ok: queued as 4F2A";
      if (r.kept) {
        // The file goes into the log's own kept folder while the record stores only its name,
        // kept.tif.
        QDir().mkpath(log.KeptFolder());
        f.faxFile = "kept.tif";
        WriteFax(log.KeptFolder() + "/kept.tif");
      }
      ASSERT_TRUE(log.Add(f));
    }
  }
  QString Database() const { return dir_.filePath("sent.sqlite"); }
  QTemporaryDir dir_;
};

TEST_F(SentFaxesTest, NewestSelectedEnterOpensItsPreview) {
  // The test selects nothing by hand: the window itself must select the newest row and focus the
  // table, so Return reaches the view directly.
  CSentFaxesWindow window(Database());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(window.Model()->rowCount(), 3);
  ASSERT_TRUE(window.CurrentFax());
  EXPECT_EQ(window.CurrentFax()->name, "Cy");
  EXPECT_TRUE(window.Table()->hasFocus());
  QTest::keyClick(window.Table(), Qt::Key_Return);
  fax::CFaxPreview* preview = window.LastPreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->PageCount(), 1);
  // 2200 is twice the 1100 rows that WriteFax wrote.
  EXPECT_EQ(preview->Page(0).height(), 2200);  // the 98-line page at its proportions
  EXPECT_EQ(preview->windowTitle(), "Sent Fax - remote-printer.Cy@555.fax.example - 1 page");
  preview->close();

  // A fax whose file is not kept says so.
  window.Table()->selectRow(2);
  // Row 2 of the newest-first list is Bo, whose record has no fax file, so Return must show a
  // message box instead of a preview.
  QTest::keyClick(window.Table(), Qt::Key_Return);
  ASSERT_FALSE(testenv::Boxes().shown.empty());
  EXPECT_EQ(testenv::Boxes().shown.back().text, "The fax file of this fax is no longer kept.");
}

TEST_F(SentFaxesTest, FilterSortExportAndDelete) {
  CSentFaxesWindow window(Database());
  // The user's text is matched literally, quotes and wildcards included.
  const struct {
    const char* text;
    int rows;
  } filters[] = {{"acme", 2}, {"Zeta, Inc.", 1}, {"%", 0}, {"'", 0}, {"\"x\"", 1}, {"", 3}};
  // Typing restarts a short delay; the filter applies when it runs out.
  const auto* delay = window.findChild<QTimer*>("filterDelay");
  ASSERT_NE(delay, nullptr);
  // acme matches Bo and Cy regardless of case. % and ' match nothing, so neither works as a
  // pattern or breaks the query. The quoted x matches only the formula name, and empty text shows
  // all three.
  for (const auto& f : filters) {
    window.Filter()->setText(f.text);
    // setText must restart the delay timer. The wait then allows it up to ten seconds to fire
    // before the row count is read.
    ASSERT_TRUE(delay->isActive()) << f.text;
    ASSERT_TRUE(QTest::qWaitFor([delay] { return !delay->isActive(); }, 10000)) << f.text;
    EXPECT_EQ(window.Model()->rowCount(), f.rows) << f.text;
  }
  // Ascending by name puts the formula first, because '=' sorts below the capitals B and C, and
  // puts Cy last.
  window.Table()->sortByColumn(CSentFaxesWindow::kName, Qt::AscendingOrder);
  EXPECT_EQ(window.Model()->record(0).value("name").toString(), "=HYPERLINK(\"x\")");
  EXPECT_EQ(window.Model()->record(2).value("name").toString(), "Cy");

  const QString csv = dir_.filePath("out.csv");
  // ExportCsv returns an error text that is empty on success. Splitting on CRLF and dropping empty
  // pieces ignores the final line end, so a header plus three rows makes four lines.
  ASSERT_EQ(window.ExportCsv(csv), "");
  const QStringList lines = QString::fromUtf8(testenv::ReadFile(csv)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4);
  // The name sort is still on, so lines[1] is the formula row.
  EXPECT_TRUE(lines[0].startsWith("Started,Ended,Name,Company,"));
  // A formula is written as text, quotes doubled, a comma kept in its field.
  EXPECT_TRUE(lines[1].contains(",\"'=HYPERLINK(\"\"x\"\")\",\"Zeta, Inc.\",")) << lines[1].toStdString();

  // Row 0 is the formula row, and the scripted Cancel reply must leave all three rows in place.
  window.Table()->selectRow(0);
  testenv::Boxes().replies = {platform::IDCANCEL};
  window.DeleteSelected();
  EXPECT_EQ(window.Model()->rowCount(), 3);
  testenv::Boxes().replies = {platform::IDOK};
  window.Table()->selectRow(2);  // Cy, with the kept file
  // With OK, deleting Cy must remove its kept file and its record on disk; a fresh SentLog on the
  // same path checks the record.
  window.DeleteSelected();
  EXPECT_EQ(window.Model()->rowCount(), 2);
  EXPECT_FALSE(QFile::exists(sentlog::KeptFolderFor(Database()) + "/kept.tif"));
  EXPECT_EQ(sentlog::SentLog(Database()).List().size(), 2u);
}

TEST_F(SentFaxesTest, TransmissionReportIsAOnePagePdfWithTheFacts) {
  CSentFaxesWindow window(Database());
  // The test makes no selection, so the report is for the fax the window selected on opening, the
  // newest, Cy, whose kept page makes the one page checked.
  window.ShowReport();
  ASSERT_TRUE(window.LastPreview());
  EXPECT_EQ(window.LastPreview()->PageCount(), 1);
  const std::optional<sentlog::SentFax> fax = window.CurrentFax();
  ASSERT_TRUE(fax);
  // The same report is written straight to a file from the kept page, so the Poppler tools can
  // inspect the PDF.
  const faximage::FaxPages pages = faximage::ReadFaxPages(sentlog::KeptFolderFor(Database()) + "/kept.tif");
  ASSERT_TRUE(pages.ok());
  const QString pdf = dir_.filePath("report.pdf");
  ASSERT_EQ(app::WriteTransmissionReport(pdf, *fax, fax::FaxPageImage(pages.pages[0])), "");
  // Poppler reads one page; its text holds the facts.
  QProcess info;
  // Each tool gets twenty seconds. The Pages line is matched together with its line breaks, so a
  // count such as 10 or 11 cannot pass.
  info.start("pdfinfo", {pdf});
  ASSERT_TRUE(info.waitForFinished(20000));
  EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("\nPages: +1\n")));
  QProcess text;
  text.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(text.waitForFinished(20000));
  const QString words = QString::fromUtf8(text.readAllStandardOutput());
  for (const char* fact : {"Transmission Report", "Sending Completed.", "remote-printer.Cy@555.fax.example",
                           "250 2.0.0 Ok: queued as 4F2A", "Acme"})
    EXPECT_TRUE(words.contains(fact)) << fact;
  // The reduced page is on it: the black band shows as a dark row.
  QProcess render;
  // Renders at 40 dpi into report.png, since -singlefile drops the page suffix. The loop walks the
  // middle column of the lower half and counts pixels darker than grey 80.
  render.start("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, dir_.filePath("report")});
  ASSERT_TRUE(render.waitForFinished(20000));
  const QImage shot(dir_.filePath("report.png"));
  ASSERT_FALSE(shot.isNull());
  int darkRows = 0;
  for (int y = shot.height() / 2; y < shot.height(); ++y)
    darkRows += qGray(shot.pixel(shot.width() / 2, y)) < 80;
  EXPECT_GT(darkRows, 0);
}

// The keyboard path in the program itself: Ctrl+Shift+L in the main window
// opens Sent Faxes with the newest fax selected and focused, Enter opens its
// preview with the kept file's page.
TEST_F(SentFaxesTest, InTheProgramCtrlShiftLThenEnterShowsTheNewestFax) {
  // Settings go to a config folder in the temporary folder. Restore puts the old XDG_CONFIG_HOME
  // back when the test ends, after the inner block has destroyed the app.
  const QString config = dir_.filePath("config");
  QDir().mkpath(config + "/telvora");
  struct Restore {
    QByteArray value = qgetenv("XDG_CONFIG_HOME");
    ~Restore() { qputenv("XDG_CONFIG_HOME", value); }
  } restore;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
  const QString ini = config + "/telvora/telvora.ini";
  // A server entry is present, so start-up skips the first-run Configure dialog.
  testenv::WriteFile(ini, "[SMTP]\nServer=mail.example.com\n[UserInfo]\nDisbleScanner=1\n");
  // The program's own record, with the rows of the fixture's.
  const QString record = sentlog::DefaultDatabasePath();
  QDir().mkpath(QFileInfo(record).absolutePath());
  // QFile::copy does not overwrite, so any record left from an earlier run is removed first. The
  // kept file is copied under the new record's kept folder so that Enter finds it.
  QFile::remove(record);
  ASSERT_TRUE(QFile::copy(Database(), record));
  QDir().mkpath(sentlog::KeptFolderFor(record));
  ASSERT_TRUE(QFile::copy(sentlog::KeptFolderFor(Database()) + "/kept.tif", sentlog::KeptFolderFor(record) + "/kept.tif"));
  {
    settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(ini));
    app::CTelvoraApp telvora({"telvora"}, &secrets);
    ASSERT_TRUE(telvora.InitInstance());
    QWidget* frame = telvora.Frame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // Focus reaches the form's first field only once the frame is active, and the shortcut goes to
    // whichever widget holds it.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }));  // the form's first field
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    CSentFaxesWindow* list = nullptr;
    // The test has no other handle on the list, so it looks for a visible one among the top-level
    // widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* l = qobject_cast<CSentFaxesWindow*>(w); l && l->isVisible()) list = l;
    ASSERT_TRUE(list) << "Ctrl+Shift+L opened no Sent Faxes";
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    ASSERT_TRUE(list->CurrentFax());
    EXPECT_EQ(list->CurrentFax()->name, "Cy");
    ASSERT_TRUE(list->Table()->hasFocus());
    // Return goes to the focused widget, which the line above proved to be the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    fax::CFaxPreview* preview = list->LastPreview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), "Sent Fax - remote-printer.Cy@555.fax.example - 1 page");
    EXPECT_EQ(preview->Page(0).height(), 2200);
    preview->close();
    list->close();
    // ExitInstance runs inside the block, so the app shuts down before the secret store and the
    // environment are released.
    telvora.ExitInstance();
  }
}

TEST(SentFaxesLarge, RowsAreFetchedAsNeeded) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sent.sqlite");
  {
    sentlog::SentLog log(path);
    ASSERT_TRUE(log.Open());
    // All 2000 inserts share one transaction, which keeps the setup fast.
    log.Database().transaction();
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < 2000; ++i) {
      sentlog::SentFax f;
      // Starts are a minute apart, so N1999 is the newest.
      f.started = f.ended = t0.addSecs(i * 60);
      f.name = QStringLiteral("N%1").arg(i);
      f.outcome = sentlog::kCompleted;
      ASSERT_TRUE(log.Add(f));
    }
    log.Database().commit();
  }
  CSentFaxesWindow window(path);
  // Fewer than 2000 rows loaded, with more left to fetch, shows that the model reads lazily; even
  // so, the newest row must be the one selected.
  EXPECT_LT(window.Model()->rowCount(), 2000);
  EXPECT_TRUE(window.Model()->canFetchMore());
  EXPECT_EQ(window.CurrentFax()->name, "N1999");
}

}  // namespace
