// The record of sent faxes as telvora-send writes and prints it, and the
// preview pictures of the fax pages.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>
#include <vector>

#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

using CliRun = testenv::ProgramRun;

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

CliRun Send(const QStringList& args) {
  // The font is copied from the build folder only when it is absent from the program folder, so
  // later calls in the same run reuse the copy.
  const QString font = Path("lutRS18.pcf");
  if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  // Each run is given at most 60000 ms.
  return testenv::RunProgram("telvora-send", args, 60000);
}

QString Settings(quint16 port, bool fit = true) {
  // The file is named after the port, so two peers' settings do not overwrite each other; port
  // 2525 gives log-2525.ini.
  const QString path = Path(QStringLiteral("log-%1.ini").arg(port));
  // FitImageToPage is written as 1 or 0 from `fit`; the peer's port goes into Port.
  testenv::WriteFile(path, QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\nName=Ann\n"
                                          "Address=ann@example.org\nPrefix=fax.\nPostfix=.gw.example\n"
                                          "FitImageToPage=%2\nTiffFormat=1\n")
                               .arg(port)
                               .arg(fit ? 1 : 0)
                               .toUtf8());
  return path;
}

// A white picture with a black band across it, `band` tenths of the way down.
QString Picture(const QString& name, int band, int height = 1000) {
  QImage img(1000, height, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // The band starts band/20 of the height down and is height/40 rows thick: band 5 at height 1000
  // fills rows 250 to 274.
  p.fillRect(0, band * height / 20, 1000, height / 40, Qt::black);
  // Painting is ended before the image is saved, so the saved file holds the band.
  p.end();
  const QString path = Path(name);
  img.save(path, "PNG");
  return path;
}

// Each test writes its own record: a fresh data folder for the programs it runs.
class SentRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary folder, removed with data_, and XDG_DATA_HOME points every
    // program started afterwards at it.
    data_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", data_->path().toLocal8Bit());
  }
  // The shared data folder is put back, so later tests do not write into a removed temporary
  // folder.
  void TearDown() override { qputenv("XDG_DATA_HOME", testenv::DataHome().toLocal8Bit()); }
  // This is where the programs keep the record, below the XDG_DATA_HOME that SetUp set.
  QString Database() const { return data_->path() + "/telvora/sent.sqlite"; }

  // Each non-empty line of `--log --json` output is parsed as one row; a line that is not a JSON
  // object gives an empty object.
  std::vector<QJsonObject> Log(const QStringList& more = {}) {
    const CliRun r = Send(QStringList{"--log", "--json"} + more);
    // EXPECT rather than ASSERT, so the rows read so far are still returned to the caller.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::vector<QJsonObject> rows;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
      rows.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return rows;
  }

  std::unique_ptr<QTemporaryDir> data_;
};

// Rows of a one-bit TIFF page as libtiff decodes them, 1 black.
struct Page {
  int width = 0, height = 0;
  float yres = 0;
  // One entry per scanline, each holding TIFFScanlineSize bytes.
  std::vector<QByteArray> rows;
};
std::vector<Page> DecodeWithLibtiff(const QString& path) {
  std::vector<Page> pages;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  // An unopenable file yields no pages, which the callers' size checks then report.
  if (!tif) return pages;
  do {
    Page page;
    uint32_t w = 0, h = 0;
    // This default is used when the tag is absent, so the bits are then left as read.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yres);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    page.width = int(w);
    page.height = int(h);
    QByteArray row(TIFFScanlineSize(tif), 0);
    for (uint32_t y = 0; y < h; ++y) {
      TIFFReadScanline(tif, row.data(), y, 0);
      // For a min-is-black page the bytes are inverted, so that a set bit means black in every
      // Page.
      if (photometric == PHOTOMETRIC_MINISBLACK)
        for (char& b : row) b = static_cast<char>(~b);
      page.rows.push_back(row);
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// Bits run from the most significant down: x = 10 reads byte 1, shifted right by 5.
bool Black(const QByteArray& row, int x) { return (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1; }

// The first row below the tag line that is mostly black, as a fraction of the page.
double BandPosition(const Page& page) {
  // Rows 0 to 59 are skipped, so the tag line is never taken for the band.
  for (int y = 60; y < page.height; ++y) {
    int black = 0;
    // Every 16th pixel is sampled. A page 1728 wide gives 108 samples and needs more than 81 black
    // ones to count as the band.
    for (int x = 0; x < page.width; x += 16) black += Black(page.rows[y], x);
    if (black > page.width / 16 * 3 / 4) return double(y) / page.height;
  }
  // Returning -1 when no row qualifies makes any EXPECT_NEAR against a real position fail.
  return -1;
}

TEST_F(SentRecord, DeliveredFailedAndAbortedFaxesAreRecorded) {
  mailtest::SmtpPeer peer;
  // This peer answers the end of the message with 554, so the second send records a failure.
  mailtest::SmtpPeer refusing({"--message-reply", "554 5.7.1 No faxes today"});
  ASSERT_TRUE(peer.Running() && refusing.Running());
  const QString picture = Picture("band.png", 5);
  const CliRun ok = Send({"--settings", Settings(peer.Port()), "--number", "030 1234", "--name", "Bo Li",
                          "--company", "Acme", "--message", "Hi", picture});
  ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
  const CliRun failed = Send({"--settings", Settings(refusing.Port()), "--number", "777", "--message", "Hi", picture});
  EXPECT_EQ(failed.exitCode, 1);

  // Stopped half-way through a large page.
  mailtest::SmtpPeer stalling({"--stall-data", "2"});
  ASSERT_TRUE(stalling.Running());
  // 4 MiB of data keeps the client still sending when the stalling peer stops reading.
  testenv::WriteFile(Path("big.tif"), QByteArray(4 * 1024 * 1024, 'p'));
  QProcess p;
  p.setWorkingDirectory(testenv::ProgramDir());
  p.start(testenv::BuildProgramDir() + "/telvora-send",
          {"--settings", Settings(stalling.Port()), "--number", "888", "--attach", Path("big.tif")});
  // After the peer has sent 354 the data phase has begun; 200 ms later the run is terminated
  // midway.
  ASSERT_TRUE(stalling.WaitForDialogue("S: 354"));
  mailtest::Pump(200);
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "telvora-send: Send Aborted!\n");

  const std::vector<QJsonObject> rows = Log();
  // Rows come back in the order the three runs were made.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["outcome"].toString(), "Sending Completed.");
  EXPECT_EQ(rows[0]["reply"].toString(), "250 2.0.0 Message accepted for delivery");
  EXPECT_EQ(rows[0]["name"].toString(), "Bo Li");
  EXPECT_EQ(rows[0]["company"].toString(), "Acme");
  EXPECT_EQ(rows[0]["number"].toString(), "030 1234");
  // The blank in the name becomes "_", the company follows a "/", and the number keeps only its
  // digits before the postfix.
  EXPECT_EQ(rows[0]["address"].toString(), "fax.Bo_Li/Acme@0301234.gw.example");
  EXPECT_EQ(rows[0]["pages"].toInt(), 1);
  EXPECT_EQ(rows[0]["format"].toString(), "TIFF");
  EXPECT_LE(rows[0]["started"].toString(), rows[0]["ended"].toString());
  // The kept file is the page that was mailed.
  const QByteArray kept = testenv::ReadFile(rows[0]["fax_file"].toString());
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_EQ(rows[0]["bytes"].toInteger(), kept.size());
  // 60 bytes is a whole number of base64 groups, so the first 40 characters of their encoding also
  // begin the encoded attachment in the mail.
  EXPECT_TRUE(peer.Message(1).contains(kept.left(60).toBase64().left(40)));

  EXPECT_EQ(rows[1]["outcome"].toString(), "Sending Failed.");
  EXPECT_TRUE(rows[1]["reply"].toString().contains("554 5.7.1 No faxes today")) << rows[1]["reply"].toString().toStdString();
  EXPECT_EQ(rows[2]["outcome"].toString(), "Send Aborted!");
  EXPECT_EQ(rows[2]["number"].toString(), "888");

  // --since leaves out what went before; the table prints a header and a row each.
  EXPECT_TRUE(Log({"--since", "2999-01-01"}).empty());
  EXPECT_EQ(Log({"--since", "2000-01-01"}).size(), 3u);
  const CliRun table = Send({"--log"});
  // 4 lines: the header and one per fax.
  EXPECT_EQ(table.out.count('\n'), 4) << table.out.toStdString();
  EXPECT_TRUE(table.out.startsWith("Started")) << table.out.toStdString();
  // A date that cannot be parsed is a usage error, exit code 2.
  EXPECT_EQ(Send({"--log", "--since", "yesterday"}).exitCode, 2);
}

TEST_F(SentRecord, ParallelRunsLoseNoRow) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString settings = Settings(peer.Port());
  constexpr int kRuns = 16;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int i = 0; i < kRuns; ++i) {
    // Run i draws its band at (2 + i)/20, so run 15 puts it at 17/20 and each row can be matched
    // to its run.
    const QString picture = Picture(QStringLiteral("band%1.png").arg(i), 2 + i);
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(testenv::ProgramDir());
    // All 16 processes are started before any is waited for, so they write to the record at the
    // same time.
    p->start(testenv::BuildProgramDir() + "/telvora-send",
             {"--settings", settings, "--number", QString::number(1000 + i), "--message", "x", picture});
    runs.push_back(std::move(p));
  }
  for (auto& p : runs) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  const std::vector<QJsonObject> rows = Log();
  ASSERT_EQ(rows.size(), size_t(kRuns));
  std::vector<bool> seen(kRuns, false);
  for (const QJsonObject& row : rows) {
    // The number 1000 + i leads back to the run that sent it.
    const int i = row["number"].toString().toInt() - 1000;
    ASSERT_TRUE(i >= 0 && i < kRuns);
    seen[i] = true;
    EXPECT_EQ(row["outcome"].toString(), "Sending Completed.");
    const std::vector<Page> pages = DecodeWithLibtiff(row["fax_file"].toString());
    ASSERT_EQ(pages.size(), 1u) << i;
    // The band of run i, (2 + i) / 20 of the way down.
    EXPECT_NEAR(BandPosition(pages[0]), (2 + i) / 20.0, 0.01) << i;
  }
  // Each run must have left exactly one row.
  for (int i = 0; i < kRuns; ++i) EXPECT_TRUE(seen[i]) << i;
}

// A database that cannot be read, or that a newer program made, is set aside
// and a new one begun; a data folder that cannot be written still sends.
TEST_F(SentRecord, UnusableDatabaseOrFolderNeverStopsAFax) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QStringList send{"--settings", Settings(peer.Port()), "--number", "5", "--message", "Hi"};
  // The folder is made first so that a file of junk can stand where the database goes.
  QDir().mkpath(data_->path() + "/telvora");

  testenv::WriteFile(Database(), QByteArray(4096, 'x'));
  CliRun r = Send(send);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("it is not a database")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("set aside")) << r.err.toStdString();
  EXPECT_EQ(Log().size(), 1u);
  // The unreadable file is kept beside the new record under a sent-*.sqlite name, with its bytes
  // unchanged.
  const QStringList aside = QDir(data_->path() + "/telvora").entryList({"sent-*.sqlite"});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(testenv::ReadFile(data_->path() + "/telvora/" + aside[0]), QByteArray(4096, 'x'));

  {
    // A named connection is opened and closed inside the block, so no QSqlDatabase still uses it
    // when removeDatabase is called.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
    db.setDatabaseName(Database());
    ASSERT_TRUE(db.open());
    // A schema version above the program's own marks the file as made by a newer program.
    QSqlQuery(db).exec("UPDATE schema_version SET version = 99");
    db.close();
  }
  QSqlDatabase::removeDatabase("newer");
  r = Send(send);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("a newer telvora made it")) << r.err.toStdString();
  // The database holding version 99 was set aside, so the new record holds only this fax.
  EXPECT_EQ(Log().size(), 1u);  // a new record, with this fax alone

  // A data folder that is a file: nothing can be made there (tests run as
  // root, for whom permissions alone would not stop the write).
  testenv::WriteFile(data_->path() + "/blocked", "file");
  // A path that is a file cannot hold the telvora folder, whatever the permissions.
  qputenv("XDG_DATA_HOME", (data_->path() + "/blocked").toLocal8Bit());
  r = Send(send);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Sending Completed.")) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("could not be recorded")) << r.err.toStdString();
  // The third fax of this test still reached the peer, although nothing was recorded.
  EXPECT_EQ(peer.Message(3).isEmpty(), false);
}

// The preview pictures are the pages of the fax file, pixel for pixel, with
// the rows of a 98-line page doubled so that it shows in its proportions.
TEST_F(SentRecord, PreviewPngsAreTheFaxPages) {
  const struct {
    bool fit;
    int pictureHeight;
    int repeat;
  } cases[] = {{true, 1000, 1}, {false, 500, 2}};
  for (const auto& c : cases) {
    const QString picture = Picture("preview.png", 7, c.pictureHeight);
    // Port 25 is never contacted, since both runs only write files.
    const QString settings = Settings(25, c.fit);
    // The previous case's preview is removed, so an old file cannot pass this case.
    QFile::remove(Path("out.png"));
    ASSERT_EQ(Send({"--settings", settings, picture, "--fax-only", Path("page.tif")}).exitCode, 0);
    const CliRun r = Send({"--settings", settings, picture, "--preview", Path("out.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::vector<Page> pages = DecodeWithLibtiff(Path("page.tif"));
    ASSERT_EQ(pages.size(), 1u);
    const QImage png(Path("out.png"));
    ASSERT_EQ(png.width(), pages[0].width);
    ASSERT_EQ(png.height(), pages[0].height * c.repeat) << c.fit;
    int differences = 0;
    for (int y = 0; y < png.height(); ++y)
      for (int x = 0; x < png.width(); ++x)
        differences += (qGray(png.pixel(x, y)) < 128) != Black(pages[0].rows[y / c.repeat], x);
    EXPECT_EQ(differences, 0) << c.fit;
  }
  // A preview without a picture is a usage error.
  EXPECT_EQ(Send({"--preview", Path("x.png")}).exitCode, 2);  // no picture
}

}  // namespace
