// A document of several pages sent by telvora-send to a real SMTP server:
// one fax file of all pages that libtiff's tools read, each page numbered.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "mail/mailtestkit.h"
#include "support/testenv.h"
#include "support/testpdf.h"
#include "support/testtiff.h"
#include "support/textpdf.h"

namespace {

using CliRun = testenv::ProgramRun;

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

CliRun Send(const QStringList& args) {
  const QString font = testenv::ProgramDir() + "/lutRS18.pcf";
  if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  return testenv::RunProgram(QStringLiteral("telvora-send"), args, 120000);
}

QString Settings(quint16 port, bool tiff = true) {
  const QString path = Path("document.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\nName=Ann Sender\n"
                         "Address=ann@example.org\nFitImageToPage=1\nTiffFormat=%2\nFaxNumber=+1 555 0199\n"
                         "TagLine=%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t\n")
              .arg(port)
              .arg(tiff ? 1 : 0)
              .toUtf8());
  return path;
}

// Three Letter pages of 11-point text with the page number in large type.
QString ThreePagePdf() {
  const QString path = Path("letter.pdf");
  EXPECT_TRUE(textpdf::Write(path, 3));
  return path;
}

// The fax file of the first accepted message.
QString ReceivedFax(const QByteArray& message) {
  const qsizetype start = message.indexOf("base64\r\n\r\n", message.indexOf("name=\"fax.tif\""));
  const qsizetype end = message.indexOf("\r\n\r\n--", start);
  EXPECT_GT(start, 0);
  EXPECT_GT(end, start);
  const QString path = Path("received.tif");
  QFile out(path);
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  out.write(QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", "")));
  return path;
}

// The decoded rows of page `index` of a fax TIFF.
QByteArray PageBytes(const QString& tiff, int index) {
  TIFF* tif = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
  if (!tif) return {};
  TIFFSetDirectory(tif, uint16_t(index));
  uint32_t h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  QByteArray bytes;
  std::vector<uint8_t> row(TIFFScanlineSize(tif));
  for (uint32_t y = 0; y < h && TIFFReadScanline(tif, row.data(), y, 0) >= 0; ++y)
    bytes.append(reinterpret_cast<const char*>(row.data()), qsizetype(row.size()));
  TIFFClose(tif);
  return bytes;
}

TEST(TelvoraSendDocument, AThreePagePdfArrivesAsOneFaxOfThreePages) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const CliRun run = Send({"--settings", Settings(peer.Port()), "--number", "4930123", ThreePagePdf()});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QString fax = ReceivedFax(peer.Message(1));

  QProcess info;
  info.start("tiffinfo", {fax});
  ASSERT_TRUE(info.waitForFinished(20000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_EQ(text.count("TIFF Directory"), 3) << text.toStdString();
  EXPECT_EQ(text.count("Image Width: 1728"), 3);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(text.contains(QStringLiteral("Page Number: %1-3").arg(n))) << text.toStdString();

  // Each page is its own: the bar of large type carries its number in
  // different rows of the page, and the pages differ.
  EXPECT_NE(PageBytes(fax, 0), PageBytes(fax, 1));
  EXPECT_NE(PageBytes(fax, 1), PageBytes(fax, 2));
}

// ---------------------------------------------------------------- legibility

// Page `index` of a fax TIFF as a grey picture with square pixels, as the
// fax machine prints it (204 dots across, 196 lines down, an inch).
QImage FaxPageImage(const QString& tiff, int index) {
  TIFF* tif = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
  if (!tif) return {};
  QImage page;
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, photometric = PHOTOMETRIC_MINISWHITE;
  if (TIFFSetDirectory(tif, uint16_t(index)) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) &&
      bits == 1) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool oneIsBlack = photometric == PHOTOMETRIC_MINISWHITE;
    page = QImage(int(w), int(h), QImage::Format_Grayscale8);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return {};
      uchar* out = page.scanLine(int(y));
      for (uint32_t x = 0; x < w; ++x) {
        const bool one = row[x / 8] & (0x80 >> (x % 8));
        out[x] = one == oneIsBlack ? 0 : 255;
      }
    }
  }
  TIFFClose(tif);
  if (page.isNull()) return {};
  return page.scaled(page.width(), qRound(page.height() * 204.0 / 196.0), Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation);
}

// What tesseract reads in a picture; `psm` its page layout (6 a block of
// text, 7 one line).
QString Ocr(const QImage& picture, const QString& name, int psm = 6) {
  const QString png = Path(name + ".png");
  if (!picture.save(png)) return {};
  QProcess tesseract;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OMP_THREAD_LIMIT", "1");  // its own threads only spin on a busy machine
  tesseract.setProcessEnvironment(env);
  tesseract.start("tesseract", {png, "stdout", "--psm", QString::number(psm)});
  EXPECT_TRUE(tesseract.waitForFinished(120000));
  return QString::fromUtf8(tesseract.readAllStandardOutput());
}

// The share of the true text's characters that a reading has, in order (the
// longest common subsequence of the two, whitespace made single spaces).
double Legibility(const QString& truth, const QString& reading) {
  const QString t = truth.simplified(), r = reading.simplified();
  if (t.isEmpty()) return 0;
  std::vector<int> previous(size_t(r.size()) + 1, 0), current(previous.size(), 0);
  for (qsizetype i = 1; i <= t.size(); ++i) {
    for (qsizetype j = 1; j <= r.size(); ++j)
      current[size_t(j)] = t[i - 1] == r[j - 1] ? previous[size_t(j - 1)] + 1
                                                : std::max(previous[size_t(j)], current[size_t(j - 1)]);
    std::swap(previous, current);
  }
  return double(previous.back()) / double(t.size());
}

// The same page as the usual tools make a fax page of it: Poppler's pdftoppm
// at the fax resolution, then ImageMagick's one-liner.
QImage PeerFaxPage(const QString& pdf, int n) {
  const QString stem = Path(QStringLiteral("peer-%1").arg(n));
  QProcess render;
  render.start("pdftoppm", {"-r", "204", "-gray", "-f", QString::number(n), "-l", QString::number(n), "-singlefile",
                            pdf, stem});
  EXPECT_TRUE(render.waitForFinished(60000));
  QProcess convert;
  convert.start("convert-im6.q16", {stem + ".pgm", "-colorspace", "Gray", "-resize", "1728x2200!", "-dither",
                                    "FloydSteinberg", "-monochrome", "-compress", "Fax", stem + ".tif"});
  EXPECT_TRUE(convert.waitForFinished(60000));
  EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  return FaxPageImage(stem + ".tif", 0);
}

// Each page of a PDF sent as a fax reads, in tesseract, as its own text, as
// well as the same page made a fax page by the usual tools; its tag line
// reads its own page number. As PostScript the document is three pages that
// Ghostscript draws, as legible.
TEST(TelvoraSendDocument, EachPageOfASentPdfReadsAsItsOwnText) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString pdf = ThreePagePdf();
  const QString settings = Settings(peer.Port());
  const CliRun run = Send({"--settings", settings, "--number", "4930123", pdf});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QString fax = ReceivedFax(peer.Message(1));

  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const QImage page = FaxPageImage(fax, n - 1);
    ASSERT_FALSE(page.isNull());
    const QString reading = Ocr(page, QStringLiteral("page-%1").arg(n));
    const QString truth = textpdf::PageLines(n).join(' ');
    EXPECT_TRUE(reading.contains(QStringLiteral("%1 number %2").arg(textpdf::PageWord(n)).arg(n)))
        << reading.toStdString();
    for (int other = 1; other <= 3; ++other)
      if (other != n) {
        EXPECT_FALSE(reading.contains(textpdf::PageWord(other) + " number")) << other;
      }
    const double ours = Legibility(truth, reading);
    const double peers = Legibility(truth, Ocr(PeerFaxPage(pdf, n), QStringLiteral("peer-%1").arg(n)));
    EXPECT_GE(ours, 0.97) << reading.toStdString();
    EXPECT_GE(ours, peers);
    std::printf("page %d legibility: ours %.4f, pdftoppm + ImageMagick %.4f\n", n, ours, peers);

    // The tag line, the top rows of the page, made large enough to read.
    const QImage strip = page.copy(0, 0, page.width(), 48).scaled(page.width() * 2, 96, Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
    const QString tagLine = Ocr(strip, QStringLiteral("tagline-%1").arg(n), 7);
    EXPECT_TRUE(tagLine.contains(QStringLiteral("Page %1 of 3").arg(n))) << tagLine.toStdString();
    EXPECT_TRUE(tagLine.contains("From Ann Sender")) << tagLine.toStdString();
  }

  // The same document as PostScript.
  const QString ps = Path("letter.ps");
  ASSERT_EQ(Send({"--settings", Settings(peer.Port(), false), pdf, "--fax-only", ps}).exitCode, 0);
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r204", "-o", Path("ps-%d.png"), ps});
  ASSERT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(Path("ps-3.png")));
  EXPECT_FALSE(QFile::exists(Path("ps-4.png")));
  const QString second = Ocr(QImage(Path("ps-2.png")), "ps-page-2");
  EXPECT_GE(Legibility(textpdf::PageLines(2).join(' '), second), 0.97) << second.toStdString();
}

// A TIFF of three pages arrives with three pages.
TEST(TelvoraSendDocument, AThreePageTiffArrivesWithThreePages) {
  const QString source = Path("three.tif");
  TIFF* tif = TIFFOpen(QFile::encodeName(source).constData(), "w");
  ASSERT_NE(tif, nullptr);
  for (int n = 0; n < 3; ++n) {
    const uint32_t w = 850, h = 1100;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> pixels(size_t(w) * h, 255);
    std::fill_n(pixels.begin() + (100 + n * 300) * w, 50 * w, 0);
    TIFFWriteEncodedStrip(tif, 0, pixels.data(), tmsize_t(pixels.size()));
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const CliRun run = Send({"--settings", Settings(peer.Port()), "--number", "4930123", source});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QProcess info;
  info.start("tiffinfo", {ReceivedFax(peer.Message(1))});
  ASSERT_TRUE(info.waitForFinished(20000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_EQ(text.count("TIFF Directory"), 3) << text.toStdString();
  EXPECT_TRUE(text.contains("Page Number: 2-3"));
}

// The peak memory of a run of telvora-send, measured by time(1), in kB.
struct MeasuredRun {
  CliRun run;
  long peakKb = -1;
};
MeasuredRun SendMeasured(const QStringList& args) {
  const QString font = testenv::ProgramDir() + "/lutRS18.pcf";
  if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  const QString report = Path("time.txt");
  QFile::remove(report);
  QProcess p;
  p.setWorkingDirectory(testenv::ProgramDir());
  p.start("/usr/bin/time", QStringList{"-f", "%M", "-o", report, testenv::BuildProgramDir() + "/telvora-send"} + args);
  EXPECT_TRUE(p.waitForFinished(120000)) << "telvora-send did not end";
  MeasuredRun measured;
  measured.run = {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                  QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  // time(1) writes "Command exited with non-zero status 1" before the figure.
  bool ok = false;
  const long kb = QString::fromUtf8(testenv::ReadFile(report)).trimmed().split('\n').last().toLong(&ok);
  if (ok) measured.peakKb = kb;
  return measured;
}

// Documents that cannot be faxed: each is refused with a message that says
// why, exit code 1, in little memory, before the mail server hears anything.
TEST(TelvoraSendDocument, BadDocumentsAreRefusedAndSendNothing) {
  const QString pdf = ThreePagePdf();
  const QByteArray whole = testenv::ReadFile(pdf);
  ASSERT_FALSE(whole.isEmpty());
  const QString cut = Path("cut.pdf");
  ASSERT_TRUE(testenv::WriteFile(cut, whole.left(3000)));
  // One page object, while the page tree claims ten thousand.
  const QString claims = Path("claims.pdf");
  ASSERT_TRUE(testenv::WriteFile(claims, testpdf::PageTreePdf(10000, {"612 792"})));
  const QString huge = Path("huge.pdf");
  ASSERT_TRUE(testenv::WriteFile(huge, testpdf::PageTreePdf(1, {"14400 14400"})));
  const QString locked = Path("locked.pdf");
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
                  "-sUserPassword=secret", "-dEncryptionR=3", "-dKeyLength=128", "-o", locked, pdf});
  ASSERT_TRUE(gs.waitForFinished(60000));
  ASSERT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  const QString manyTiff = Path("many.tif");
  ASSERT_TRUE(testtiff::WriteTiffOfDirectories(manyTiff, 500));

  const struct {
    QString file;
    const char* says;
  } rows[] = {
      {cut, "\"cut.pdf\" is not a complete PDF file: it has been cut short."},
      {claims, "\"claims.pdf\" claims 10000 pages; a fax takes at most 100."},
      {huge, "Page 1 of \"huge.pdf\" is 200.0 x 200.0 inches; a fax takes pages of at most 50 inches a side."},
      {locked, "\"locked.pdf\" is protected by a password; it cannot be opened without it."},
      {manyTiff, "\"many.tif\" has more than 100 pages; a fax takes at most 100."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.toStdString());
    mailtest::SmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    const MeasuredRun measured = SendMeasured({"--settings", Settings(peer.Port()), "--number", "4930123", row.file});
    EXPECT_EQ(measured.run.exitCode, 1);
    EXPECT_TRUE(measured.run.err.contains(QString::fromUtf8(row.says))) << measured.run.err.toStdString();
    EXPECT_TRUE(peer.ClientBytes().isEmpty()) << peer.ClientBytes().toStdString();
    EXPECT_GT(measured.peakKb, 0);
    EXPECT_LT(measured.peakKb, 1536L * 1024) << "peak " << measured.peakKb / 1024 << " MB";
  }
}

}  // namespace
