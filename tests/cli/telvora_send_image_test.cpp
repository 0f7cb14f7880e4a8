// telvora-send with a picture: the fax page it makes and the mail it sends.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "support/testenv.h"
#include "support/testpdf.h"
#include "support/testtiff.h"

namespace {

using CliRun = testenv::ProgramRun;

// Every test in this file runs telvora-send through here, so the tag-line font is put beside the
// program before the first run; the copy is made only when the font is absent, so later runs reuse
// it.
CliRun SendRun(const QStringList& args) {
  // The tag-line font sits beside the program.
  const QString font = testenv::ProgramDir() + "/lutRS18.pcf";
  if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  return testenv::RunProgram("telvora-send", args, 60000);
}

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

// Each call rewrites the same image.ini from scratch, so no setting from an earlier call lingers;
// no Port is written. Settings(true, false) gives FitImageToPage=1 and TiffFormat=0, the
// PostScript case.
QString Settings(bool fit, bool tiff = true) {
  const QString path = Path("image.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QString("[SMTP]\nServer=127.0.0.1\n[UserInfo]\nName=Ann\nAddress=ann@example.org\n"
                  "FitImageToPage=%1\nTiffFormat=%2\n")
              .arg(fit ? 1 : 0)
              .arg(tiff ? 1 : 0)
              .toUtf8());
  return path;
}

// A white picture with a blue block over its middle half in each direction: for 1000 x 500 the
// block starts at (250, 125) and is 500 x 250. Every call overwrites the same picture.jpg.
QString Picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(w / 4, h / 4, w / 2, h / 2, QColor(40, 90, 160));
  p.end();
  const QString path = Path("picture.jpg");
  img.save(path, "JPG", 90);
  return path;
}

// Fields still zero mean the page could not be opened or lacked that tag.
struct PageInfo {
  uint32_t width = 0, length = 0;
  uint16_t compression = 0;
};

// Returns all zeros when the file cannot be opened, so a missing page fails the width and length
// checks instead of crashing.
PageInfo Read(const QString& path) {
  PageInfo info;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return info;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.length);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &info.compression);
  TIFFClose(tif);
  return info;
}

TEST(TelvoraSendImage, FaxOnlyWritesThePageOfThePicture) {
  const QString picture = Picture(1000, 500);
  const struct {
    bool fit;
    uint32_t length;
  } rows[] = {{true, 2200}, {false, 432}};  // not fitted: 864 rows, halved for 98 lines per inch
  for (const auto& r : rows) {
    const QString out = Path("page.tif");
    QFile::remove(out);
    const CliRun run = SendRun({"--settings", Settings(r.fit), picture, "--fax-only", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const PageInfo page = Read(out);
    // The width is the same whether or not the picture is fitted; only the row count differs
    // between the two settings.
    EXPECT_EQ(page.width, 1728u);
    EXPECT_EQ(page.length, r.length);
    EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
    EXPECT_FALSE(QFile::exists(Path("fax.tif")));  // moved, not left behind
  }
  // "TiffFormat" 0: a PostScript page that Ghostscript renders.
  const QString ps = Path("page.ps");
  const CliRun run = SendRun({"--settings", Settings(true, false), picture, "--fax-only", ps});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QFile f(ps);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(4).startsWith("%!"));
  EXPECT_FALSE(QFile::exists(Path("fax.ps")));
  const QString png = Path("page.png");
  QProcess gs;
  // Ghostscript renders the page at 20 dpi into a grayscale PNG; a null QImage afterwards means it
  // produced nothing readable.
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r20", "-o", png, ps});
  ASSERT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  EXPECT_FALSE(QImage(png).isNull());
}

TEST(TelvoraSendImage, APictureThatCannotBeReadFails) {
  // Only the 8-byte PNG signature and some text, so the file looks like a PNG but cannot be
  // decoded.
  QFile bad(Path("broken.png"));
  bad.open(QIODevice::WriteOnly | QIODevice::Truncate);
  bad.write("\x89PNG\r\n\x1a\n but nothing more");
  bad.close();
  const QString out = Path("never.tif");
  const struct {
    QStringList args;
    int exit;
  } rows[] = {
      {{"--settings", Settings(true), Path("broken.png"), "--fax-only", out}, 1},
      {{"--settings", Settings(true), Path("missing.png"), "--fax-only", out}, 1},
      {{"--settings", Settings(true), Path("broken.png"), "--number", "1", "--mime-only", Path("m.eml")}, 1},
      {{"--settings", Settings(true), "--fax-only", out}, 2},  // no picture
  };
  // Unreadable or missing pictures exit 1; a run with no picture at all exits 2.
  for (const auto& r : rows) {
    const CliRun run = SendRun(r.args);
    EXPECT_EQ(run.exitCode, r.exit) << r.args.join(' ').toStdString();
    EXPECT_FALSE(run.err.isEmpty());
  }
  // Checked once after all rows, so none of the runs may have written either output.
  EXPECT_FALSE(QFile::exists(out));
  EXPECT_FALSE(QFile::exists(Path("m.eml")));
}

TEST(TelvoraSendImage, TheMailCarriesTheFaxPage) {
  const QString out = Path("fax.eml");
  const CliRun run =
      SendRun({"--settings", Settings(true), Picture(800, 600), "--number", "4930", "--mime-only", out});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray m = f.readAll();
  EXPECT_TRUE(m.contains("Content-Type: image/tiff; name=\"fax.tif\"")) << m.left(2000).toStdString();
  // Decode the attachment and read it as a fax page.
  const int start = m.indexOf("base64", m.indexOf("name=\"fax.tif\""));
  ASSERT_GT(start, 0);
  const int body = m.indexOf("\n\n", start) + 2;
  const int end = m.indexOf("\n--", body);
  QByteArray encoded = m.mid(body, end - body);
  // Line breaks are removed so fromBase64 receives one unbroken run of text.
  encoded.replace("\r", "").replace("\n", "");
  const QString decoded = Path("decoded.tif");
  QFile d(decoded);
  d.open(QIODevice::WriteOnly | QIODevice::Truncate);
  d.write(QByteArray::fromBase64(encoded));
  d.close();
  EXPECT_EQ(Read(decoded).width, 1728u);
  // 2200 rows, as in the fitted row of the first test, since Settings(true) fits the picture to
  // the page.
  EXPECT_EQ(Read(decoded).length, 2200u);
  // The fax file lived only for the composition.
  EXPECT_FALSE(QFile::exists(Path("fax.tif")));
}

}  // namespace

namespace {

// A PDF of `pages` Letter pages; page n has a black bar n tenths of the way down.
QString Pdf(const QString& name, int pages) { return testpdf::BarPdf(Path(name), pages); }

// bar stays -1 when no row of the page matched the bar test.
struct Directory {
  uint32_t width = 0;
  uint16_t page = 0, count = 0;
  double bar = -1;  // middle of the bar, as a share of the page's length
};

// Reads every directory of the TIFF, one per page, in file order.
std::vector<Directory> Directories(const QString& path) {
  std::vector<Directory> out;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return out;
  do {
    Directory d;
    uint32_t length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    // PAGENUMBER holds the zero-based page index and the page count.
    TIFFGetField(tif, TIFFTAG_PAGENUMBER, &d.page, &d.count);
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    long first = -1, last = -1;
    for (uint32_t y = 0; y < length; ++y) {
      // A read error ends the scan of this page; the rows found so far still count.
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
      // The byte at width / 16 sits in the middle of a one-bit row: for 1728 pixels it is byte
      // 108, pixels 864 to 871. Rows up to 60 are never counted.
      if (y > 60 && row[d.width / 16] == 0xFF) {
        if (first < 0) first = y;
        last = y;
      }
    }
    // The bar's middle as a share of the length: rows 440 to 460 of 2200 give 450 / 2200, about
    // 0.2045.
    if (first >= 0) d.bar = (first + last) / 2.0 / length;
    out.push_back(d);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return out;
}

// Several IMAGE arguments, a PDF among them, make one fax file of all their
// pages in order; --pages picks and orders pages of a single file.
TEST(TelvoraSendImage, ThePagesOfSeveralFilesMakeOneFax) {
  const QString pdf = Pdf("three.pdf", 3);
  const QString out = Path("document.tif");
  // Three PDF pages and one picture must become four pages in a single file.
  CliRun run = SendRun({"--settings", Settings(true), pdf, Picture(600, 800), "--fax-only", out});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("Making page 4 of 4")) << run.out.toStdString();
  std::vector<Directory> dirs = Directories(out);
  ASSERT_EQ(dirs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(dirs[i].width, 1728u);
    EXPECT_EQ(dirs[i].page, i);
    EXPECT_EQ(dirs[i].count, 4);
    // Page n's bar is expected at n tenths plus 0.0125, within 0.01: page 1 at 0.1125. The picture
    // page has no bar and is not checked.
    if (i < 3) EXPECT_NEAR(dirs[i].bar, (i + 1) / 10.0 + 0.0125, 0.01) << i;
  }

  // "3,1-2" orders the pages 3, 1, 2, so their bars read 0.3, 0.1 and 0.2.
  run = SendRun({"--settings", Settings(true), pdf, "--pages", "3,1-2", "--fax-only", out});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  dirs = Directories(out);
  ASSERT_EQ(dirs.size(), 3u);
  const double bars[] = {0.3, 0.1, 0.2};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(dirs[i].bar, bars[i] + 0.0125, 0.01) << i;

  // The same document as PostScript: three pages that Ghostscript draws.
  const QString ps = Path("document.ps");
  run = SendRun({"--settings", Settings(true, false), pdf, "--fax-only", ps});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QFile f(ps);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The page count line must end in CR LF.
  EXPECT_TRUE(f.readAll().contains("%%Pages: 3\r\n"));
  QProcess gs;
  // The %d in the output name makes one PNG per page, numbered from 1: ps-3 existing and ps-4 not
  // shows exactly three pages.
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r10", "-o", Path("ps-%d.png"), ps});
  ASSERT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitCode(), 0);
  EXPECT_TRUE(QFile::exists(Path("ps-3.png")));
  EXPECT_FALSE(QFile::exists(Path("ps-4.png")));
}

// Files that cannot become a fax, and page lists that do not fit, fail the
// run with a message and write nothing.
TEST(TelvoraSendImage, BadDocumentsFailWithAReason) {
  const QString pdf = Pdf("good.pdf", 3);
  QFile good(pdf);
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray bytes = good.readAll();
  const auto write = [](const QString& name, const QByteArray& data) {
    QFile f(Path(name));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return Path(name);
  };
  // The first half of a valid PDF.
  const QString cut = write("cut.pdf", bytes.left(bytes.size() / 2));
  const QString many = write("many.pdf", testpdf::PageTreePdf(10000, {"612 792"}));
  const QString locked = Path("locked.pdf");
  QProcess gs;
  // Encrypts the good PDF with a user password, so reading it needs that password.
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOwnerPassword=o",
                  "-sUserPassword=u", "-dEncryptionR=3", "-dKeyLength=128", "-o", locked, pdf});
  ASSERT_TRUE(gs.waitForFinished(60000));
  ASSERT_EQ(gs.exitCode(), 0);
  const QString manyTiff = Path("many.tif");
  // A TIFF of 500 directories, well past the 100-page limit in its message.
  ASSERT_TRUE(testtiff::WriteTiffOfDirectories(manyTiff, 500));

  const QString out = Path("never.tif");
  const struct {
    QStringList args;
    int exit;
    const char* says;
  } rows[] = {
      {{cut}, 1, "cut short"},
      {{many}, 1, "10000"},
      {{locked}, 1, "password"},
      {{manyTiff}, 1, "at most 100"},
      {{pdf, "--pages", "2-5"}, 1, "no page 5"},
      {{pdf, "--pages", "3-2"}, 2, "--pages"},
      {{pdf, "--pages", "x"}, 2, "--pages"},
      {{pdf, pdf, "--pages", "1"}, 2, "exactly one IMAGE"},
  };
  // Each row must fail and leave no output: exit 1 for a document that cannot be used, such as
  // "2-5" on three pages, and exit 2 for a malformed page list or a page list with more than one
  // file.
  for (const auto& r : rows) {
    const CliRun run = SendRun(QStringList{"--settings", Settings(true)} + r.args + QStringList{"--fax-only", out});
    EXPECT_EQ(run.exitCode, r.exit) << r.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(r.says)) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
}

}  // namespace
