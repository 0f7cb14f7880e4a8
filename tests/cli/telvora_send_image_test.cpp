// telvora-send with a picture: the fax page it makes and the mail it sends.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "support/testenv.h"

namespace {

using CliRun = testenv::ProgramRun;

CliRun SendRun(const QStringList& args) {
  // The tag-line font sits beside the program.
  const QString font = testenv::ProgramDir() + "/lutRS18.pcf";
  if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  return testenv::RunProgram("telvora-send", args, 60000);
}

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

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

struct PageInfo {
  uint32_t width = 0, length = 0;
  uint16_t compression = 0;
};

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
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r20", "-o", png, ps});
  ASSERT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  EXPECT_FALSE(QImage(png).isNull());
}

TEST(TelvoraSendImage, APictureThatCannotBeReadFails) {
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
  for (const auto& r : rows) {
    const CliRun run = SendRun(r.args);
    EXPECT_EQ(run.exitCode, r.exit) << r.args.join(' ').toStdString();
    EXPECT_FALSE(run.err.isEmpty());
  }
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
  encoded.replace("\r", "").replace("\n", "");
  const QString decoded = Path("decoded.tif");
  QFile d(decoded);
  d.open(QIODevice::WriteOnly | QIODevice::Truncate);
  d.write(QByteArray::fromBase64(encoded));
  d.close();
  EXPECT_EQ(Read(decoded).width, 1728u);
  EXPECT_EQ(Read(decoded).length, 2200u);
  // The fax file lived only for the composition.
  EXPECT_FALSE(QFile::exists(Path("fax.tif")));
}

}  // namespace
