// A document of several pages sent by telvora-send to a real SMTP server:
// one fax file of all pages that libtiff's tools read, each page numbered.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

using CliRun = testenv::ProgramRun;

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }

CliRun Send(const QStringList& args) {
  const QString font = testenv::ProgramDir() + "/lutRS18.pcf";
  if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  return testenv::RunProgram(QStringLiteral("telvora-send"), args, 120000);
}

QString Settings(quint16 port) {
  const QString path = Path("document.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\nName=Ann Sender\n"
                         "Address=ann@example.org\nFitImageToPage=1\nTiffFormat=1\nFaxNumber=+1 555 0199\n"
                         "TagLine=%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t\n")
              .arg(port)
              .toUtf8());
  return path;
}

// The words of each page of the test document.
const char* const kPageWords[] = {"Invoice", "Delivery", "Signature"};

// Three Letter pages of 11-point text with the page number in large type.
QString ThreePagePdf() {
  const QString path = Path("letter.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setResolution(600);
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  QPainter p(&writer);
  for (int n = 1; n <= 3; ++n) {
    if (n > 1) writer.newPage();
    QFont big("DejaVu Sans", 48, QFont::Bold);
    p.setFont(big);
    p.drawText(QRect(0, 0, p.viewport().width(), 600), Qt::AlignCenter, QString::number(n));
    QFont body("DejaVu Serif", 11);
    p.setFont(body);
    for (int line = 0; line < 12; ++line)
      p.drawText(0, 900 + line * 130,
                 QStringLiteral("%1 number %2, line %3: the quick brown fox jumps over the lazy dog.")
                     .arg(kPageWords[n - 1])
                     .arg(n)
                     .arg(line + 1));
  }
  p.end();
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

void WriteTiffOfDirectories(const QString& path, int count) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  ASSERT_NE(tif, nullptr);
  for (int n = 0; n < count; ++n) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    uint8_t row = 0;
    TIFFWriteScanline(tif, &row, 0, 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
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
  ASSERT_TRUE(testenv::WriteFile(claims,
                                 "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                 "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 10000 >> endobj\n"
                                 "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
                                 "trailer << /Root 1 0 R >>\n%%EOF\n"));
  const QString huge = Path("huge.pdf");
  ASSERT_TRUE(testenv::WriteFile(huge,
                                 "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                 "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                 "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >> endobj\n"
                                 "trailer << /Root 1 0 R >>\n%%EOF\n"));
  const QString locked = Path("locked.pdf");
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
                  "-sUserPassword=secret", "-dEncryptionR=3", "-dKeyLength=128", "-o", locked, pdf});
  ASSERT_TRUE(gs.waitForFinished(60000));
  ASSERT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
  const QString manyTiff = Path("many.tif");
  WriteTiffOfDirectories(manyTiff, 500);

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
