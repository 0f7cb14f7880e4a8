// The PostScript writer, judged by its exact text and by Ghostscript.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QRgb>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "faximage/postscriptwriter.h"
#include "support/filesizelimit.h"
#include "support/testenv.h"

// Readable failures: byte strings print as text.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

namespace faximage {
namespace {

// One image of a fixture TIFF. Pixels come from a function of (x, y) giving
// the sample value (palette index, grey level, bit).
struct Page {
  uint32_t width = 16;
  uint32_t height = 4;
  uint16_t bits = 1;
  uint16_t samples = 1;
  int photometric = PHOTOMETRIC_MINISBLACK;  // -1: leave the tag out
  uint16_t compression = COMPRESSION_NONE;
  float xres = 0, yres = 0;  // 0: leave out
  uint16_t unit = RESUNIT_INCH;
  uint32_t rowsPerStrip = 0;  // 0: whole image in one strip
  uint16_t planar = PLANARCONFIG_CONTIG;
  std::vector<uint16_t> extra;  // extra sample kinds
  std::vector<uint16_t> colormap;  // red, green, blue entries one after another
  std::function<unsigned(uint32_t x, uint32_t y, int sample)> pixel = [](uint32_t, uint32_t, int) {
    return 0u;
  };
};

// Captures libtiff's error and warning reports while alive.
struct TiffReports {
  static inline std::vector<std::string> messages;
  TIFFErrorHandler oldError, oldWarning;
  static void Catch(const char*, const char* fmt, va_list ap) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    messages.push_back(text);
  }
  TiffReports() {
    messages.clear();
    oldError = TIFFSetErrorHandler(Catch);
    oldWarning = TIFFSetWarningHandler(Catch);
  }
  ~TiffReports() {
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
  }
  bool Saw(const std::string& text) const {
    for (const auto& m : messages)
      if (m == text) return true;
    return false;
  }
};

std::vector<unsigned char> PackRow(const Page& p, uint32_t y, int firstSample, int samplesInRow) {
  const size_t bitsPerRow = size_t{p.width} * samplesInRow * p.bits;
  std::vector<unsigned char> row((bitsPerRow + 7) / 8, 0);
  size_t bit = 0;
  for (uint32_t x = 0; x < p.width; ++x)
    for (int s = firstSample; s < firstSample + samplesInRow; ++s, bit += p.bits) {
      unsigned v = p.pixel(x, y, s);
      for (int i = p.bits - 1; i >= 0; --i) {
        size_t at = bit + (p.bits - 1 - i);
        if ((v >> i) & 1) row[at / 8] |= 0x80 >> (at % 8);
      }
    }
  return row;
}

void WriteTiff(const QString& path, const std::vector<Page>& pages) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  ASSERT_NE(tif, nullptr);
  for (const Page& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    if (p.photometric >= 0) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR) {
      // Hand libtiff RGB rows; it stores them as subsampled YCbCr.
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : p.height);
    if (p.xres > 0) TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
    if (p.yres > 0) TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yres);
    if (p.xres > 0 || p.yres > 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
    if (!p.extra.empty()) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)p.extra.size(), p.extra.data());
    if (!p.colormap.empty()) {
      size_t n = p.colormap.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n,
                   p.colormap.data() + 2 * n);
    }
    if (p.planar == PLANARCONFIG_SEPARATE) {
      for (int s = 0; s < p.samples; ++s)
        for (uint32_t y = 0; y < p.height; ++y) {
          auto row = PackRow(p, y, s, 1);
          ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, s), 1);
        }
    } else {
      for (uint32_t y = 0; y < p.height; ++y) {
        auto row = PackRow(p, y, 0, p.samples);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
      }
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Lines split at CR LF; the creation date, which ends in a bare LF, is
// checked and taken out first.
QList<QByteArray> Lines(QByteArray text) {
  static const QRegularExpression date(
      QStringLiteral("%%CreationDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                     "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                     "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n"));
  QString s = QString::fromLatin1(text);
  s.replace(date, QStringLiteral("%%CreationDate: <date>\r\n"));
  QList<QByteArray> lines = s.toLatin1().split('\n');
  for (QByteArray& l : lines) {
    EXPECT_TRUE(l.endsWith('\r') || &l == &lines.back()) << "bare LF before: " << l.toStdString();
    if (l.endsWith('\r')) l.chop(1);
  }
  EXPECT_TRUE(lines.back().isEmpty()) << "text does not end in a line break";
  lines.removeLast();
  return lines;
}

class PostScriptWriter : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString tif = dir.filePath("tmp.tif");
  QString ps = dir.filePath("fax.ps");
  void SetUp() override { testenv::Boxes().Clear(); }
};

const QList<QByteArray> kHeader = {
    "%!PS-Adobe-3.0", "%%Creator: telvora", "%%Title: Telvora fax", "%%CreationDate: <date>",
    "%%DocumentData: Clean7Bit", "%%Origin: 0 0", "%%BoundingBox: 0 0 16 4",
    "%%LanguageLevel: 1", "%%Pages: (atend)", "%%EndComments", "%%BeginSetup", "%%EndSetup"};

TEST_F(PostScriptWriter, WritesHeaderPageAndTrailerTextExactly) {
  // 16 x 4 at 72 pixels an inch, black is zero, a different byte per pixel run.
  Page page;
  page.xres = page.yres = 72;
  page.pixel = [](uint32_t x, uint32_t y, int) { return (x + y) % 3 == 0 ? 1u : 0u; };
  WriteTiff(tif, {page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());

  QList<QByteArray> expected = kHeader;
  expected << "%%Page: 1 1" << "gsave" << "100 dict begin" << "612.000000 792.000000 scale"
           << "%%ImageData: 16 4 1 1 0 1 2 \"image\"" << "/scanLine 2 string def" << "16 4 1"
           << "[16 0 0 -4 0 4]" << "{currentfile scanLine readhexstring pop} bind" << "image"
           << "9249249249249249" << "end" << "grestore" << "showpage"
           << "%%Trailer" << "%%Pages: 1" << "%%EOF";
  EXPECT_EQ(Lines(ReadAll(ps)), expected);
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(PostScriptWriter, WritesPalettePagesWithTheColourPrologue) {
  // 4-bit palette with 16-bit map entries, scaled to 8 bits. Rows of 7 pixels
  // take 4 bytes; the padding nibble is drawn too.
  Page page;
  page.width = 7;
  page.height = 4;
  page.bits = 4;
  page.photometric = PHOTOMETRIC_PALETTE;
  page.colormap.assign(48, 0);
  for (int i = 0; i < 16; ++i) {
    page.colormap[i] = i * 0x1111;              // red: i * 0x11
    page.colormap[16 + i] = 0xff00;             // green: fe
    page.colormap[32 + i] = (15 - i) * 0x1111;  // blue
  }
  page.pixel = [](uint32_t x, uint32_t y, int) { return (x + 7 * y) % 15 + 1; };
  WriteTiff(tif, {page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
  QList<QByteArray> lines = Lines(ReadAll(ps));
  ASSERT_GT(lines.size(), 44);
  QList<QByteArray> section = lines.mid(16, 18 + 6);
  QList<QByteArray> expected = {
      "/bwproc {", "    rgbproc", "    dup length 3 idiv string 0 3 0", "    5 -1 roll {",
      "\tadd 2 1 roll 1 sub dup 0 eq {", "\t    pop 3 idiv", "\t    3 -1 roll",
      "\t    dup 4 -1 roll", "\t    dup 3 1 roll", "\t    5 -1 roll put", "\t    1 add 3 0",
      "\t} { 2 1 roll } ifelse", "    } forall", "    pop pop pop", "} def",
      "/colorimage where {pop} {",
      "    /colorimage {pop pop /rgbproc exch def {bwproc} image} bind def", "} ifelse",
      "%%ImageData: 7 4 4 3 0 1 2 \"false 3 colorimage\"", "/scanLine 4 string def", "7 4 8",
      "[7 0 0 -4 0 4]", "{currentfile scanLine readhexstring pop} bind", "false 3 colorimage"};
  EXPECT_EQ(section, expected);
  // Each byte yields 6 colour bytes; the break counter (36) breaks before
  // the sixth byte and then every fifth: 10 pixels a line.
  auto rgb = [](int i) {
    char s[7];
    snprintf(s, sizeof s, "%02xfe%02x", i * 0x11, (15 - i) * 0x11);
    return QByteArray(s);
  };
  QList<QByteArray> data{""};
  int pixels = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      if (pixels++ == 10) {
        data << "";
        pixels = 1;
      }
      data.back() += rgb(x < 7 ? (x + 7 * y) % 15 + 1 : 0);
    }
  ASSERT_EQ(data.size(), 4);
  EXPECT_EQ(lines.mid(40, 4), data);
  EXPECT_EQ(lines.mid(44), (QList<QByteArray>{"end", "grestore", "showpage", "%%Trailer",
                                              "%%Pages: 1", "%%EOF"}));
}

// The data lines of the first page: between "image" (or "false 3
// colorimage") and "end".
QList<QByteArray> DataLines(const QList<QByteArray>& lines) {
  qsizetype from = lines.indexOf("image");
  if (from < 0) from = lines.indexOf("false 3 colorimage");
  qsizetype to = lines.indexOf("end", from);
  if (from < 0 || to < 0) return {};
  return lines.mid(from + 1, to - from - 1);
}

// A fax page as the attachment step hands it over: 1728 x 2200, one bit,
// 204 x 196 pixels an inch, all white, either way round.
struct WhitePage {
  const char* name;
  int photometric;
  uint16_t compression;
  unsigned whiteBit;
};

class AllWhiteFaxPage : public PostScriptWriter, public ::testing::WithParamInterface<WhitePage> {};

TEST_P(AllWhiteFaxPage, IsFfThroughoutIn13577FullLinesAndOneOf10Digits) {
  Page page;
  page.width = 1728;
  page.height = 2200;
  page.photometric = GetParam().photometric;
  page.compression = GetParam().compression;
  page.xres = 204;
  page.yres = 196;
  page.rowsPerStrip = 128;  // the hex lines run on across strips
  unsigned white = GetParam().whiteBit;
  page.pixel = [white](uint32_t, uint32_t, int) { return white; };
  WriteTiff(tif, {page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());

  QList<QByteArray> lines = Lines(ReadAll(ps));
  EXPECT_TRUE(lines.contains("%%BoundingBox: 0 0 610 809"));
  EXPECT_TRUE(lines.contains("%%ImageData: 1728 2200 1 1 0 1 2 \"image\""));
  EXPECT_TRUE(lines.contains("/scanLine 216 string def"));
  EXPECT_TRUE(lines.contains("[1728 0 0 -2200 0 2200]"));
  QList<QByteArray> data = DataLines(lines);
  ASSERT_EQ(data.size(), 13578);
  const QByteArray full(70, 'f');
  int fullLines = 0;
  for (qsizetype i = 0; i + 1 < data.size(); ++i) fullLines += data[i] == full;
  EXPECT_EQ(fullLines, 13577);
  EXPECT_EQ(data.back(), QByteArray(10, 'f'));
}

INSTANTIATE_TEST_SUITE_P(
    BothWaysRound, AllWhiteFaxPage,
    ::testing::Values(WhitePage{"WhiteIsZeroGroup4", PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0},
                      WhitePage{"BlackIsZeroPackBits", PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 1},
                      // No photometric tag: a fax compression means white is zero.
                      WhitePage{"UntaggedGroup3", -1, COMPRESSION_CCITTFAX3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PostScriptWriter, NumbersEveryImageAsAPageAndStartsAfreshEachCall) {
  Page page;
  page.xres = page.yres = 72;
  WriteTiff(tif, {page, page, page});
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
    QList<QByteArray> lines = Lines(ReadAll(ps));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "%!PS-Adobe-3.0");
    EXPECT_EQ(lines.count("%!PS-Adobe-3.0"), 1);
    QList<QByteArray> pageComments;
    for (const QByteArray& l : lines)
      if (l.startsWith("%%Page")) pageComments << l;
    EXPECT_EQ(pageComments, (QList<QByteArray>{"%%Pages: (atend)", "%%Page: 1 1", "%%Page: 2 2",
                                               "%%Page: 3 3", "%%Pages: 3"}));
    EXPECT_EQ(lines.count("showpage"), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3), (QList<QByteArray>{"%%Trailer", "%%Pages: 3", "%%EOF"}));
  }
}

// The printed size follows the resolution and its unit; a resolution that is
// missing, zero or negative counts as 72 pixels an inch.
TEST_F(PostScriptWriter, BoundingBoxFollowsTheResolution) {
  struct {
    float xres, yres;
    uint16_t unit;
    const char* box;
  } cases[] = {
      {0, 0, RESUNIT_INCH, "%%BoundingBox: 0 0 100 50"},
      {144, 36, RESUNIT_INCH, "%%BoundingBox: 0 0 50 100"},
      {10, 10, RESUNIT_CENTIMETER, "%%BoundingBox: 0 0 284 142"},  // 100 px / 25.4 dpi
      {2, 1, RESUNIT_NONE, "%%BoundingBox: 0 0 50 50"},
      {-3, 1e-30f, RESUNIT_INCH, "%%BoundingBox: 0 0 100 50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    Page page;
    page.width = 100;
    page.height = 50;
    page.xres = c.xres;
    page.yres = c.yres;
    page.unit = c.unit;
    WriteTiff(tif, {page});
    if (c.xres < 0) {  // libtiff will not write these; patch them in
      TIFF* t = TIFFOpen(QFile::encodeName(tif).constData(), "r+");
      ASSERT_NE(t, nullptr);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, 0.0f);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, 0.0f);
      TIFFRewriteDirectory(t);
      TIFFClose(t);
    }
    ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
    EXPECT_EQ(Lines(ReadAll(ps)).value(6), c.box);
  }
}

// Images this writer cannot draw give no page; the header stands again for
// every image until one is accepted.
TEST_F(PostScriptWriter, RejectedImagesGiveNoPage) {
  struct Rejected {
    const char* reason;
    Page page;
  };
  auto make = [](uint16_t bits, uint16_t samples, int photometric, std::vector<uint16_t> extra = {}) {
    Page p;
    p.bits = bits;
    p.samples = samples;
    p.photometric = photometric;
    p.extra = extra;
    return p;
  };
  Rejected cases[] = {
      {"Can not handle 16-bit/sample image", make(16, 1, PHOTOMETRIC_MINISBLACK)},
      {"Can not handle image with PhotometricInterpretation=4", make(1, 1, PHOTOMETRIC_MASK)},
      {"Can not handle image with PhotometricInterpretation=8", make(8, 3, PHOTOMETRIC_CIELAB)},
      {"Can not handle image with PhotometricInterpretation=YCbCr", make(8, 3, PHOTOMETRIC_YCBCR)},
      {"Can not handle 4-bit/sample RGB image with alpha",
       make(4, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA})},
  };
  Page good;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TiffReports reports;
    WriteTiff(tif, {c.page});
    ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
    EXPECT_TRUE(reports.Saw(c.reason));
    EXPECT_EQ(Lines(ReadAll(ps)), kHeader);

    WriteTiff(tif, {c.page, c.page, good});
    ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
    QList<QByteArray> lines = Lines(ReadAll(ps));
    EXPECT_EQ(lines.count("%!PS-Adobe-3.0"), 3);
    EXPECT_EQ(lines.count("%%Page: 1 1"), 1);
    EXPECT_EQ(lines.mid(lines.size() - 3), (QList<QByteArray>{"%%Trailer", "%%Pages: 1", "%%EOF"}));
  }
}

TEST_F(PostScriptWriter, ReportsAnOutputFileItCannotCreate) {
  Page page;
  WriteTiff(tif, {page});
  QString blocked = dir.filePath("no-such-folder/fax.ps");
  const faximage::FaxResult result = TiffToPostScript(tif, blocked);
  EXPECT_EQ(result.error, faximage::FaxError::kCannotOpenOutput);
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_TRUE(result.messages[0].text.endsWith(": Cannot open output file."));
  EXPECT_TRUE(result.messages[0].text.contains(blocked));
  EXPECT_FALSE(QFile::exists(blocked));
}

TEST_F(PostScriptWriter, UnreadableTiffLeavesTheOutputEmpty) {
  TiffReports quiet;
  QFile old(ps);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older document");
  old.close();
  QFile junk(tif);
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("this is not a TIFF at all");
  junk.close();
  for (const QString& input : {tif, dir.filePath("missing.tif")}) {
    EXPECT_TRUE(TiffToPostScript(input, ps).ok());
    EXPECT_EQ(QFileInfo(ps).size(), 0);
  }
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(PostScriptWriter, ADocumentCutShortByAFullDiskIsRemovedAndReported) {
  // A fax-wide page: its hex text passes the writer's buffer more than once.
  Page page;
  page.width = 1728;
  page.height = 400;
  page.pixel = [](uint32_t x, uint32_t y, int) { return (x / 7 + y) % 2; };
  WriteTiff(tif, {page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
  const QByteArray whole = ReadAll(ps);
  ASSERT_GT(whole.size(), 128 * 1024);

  // Room for exactly the document still gives it unchanged.
  {
    testenv::FileSizeLimit limit{whole.size()};
    EXPECT_TRUE(TiffToPostScript(tif, ps).ok());
  }
  // The two documents may be dated a second apart: compare them undated.
  EXPECT_EQ(Lines(ReadAll(ps)), Lines(whole));

  // Cut in the first buffer, in the middle, or by the very last byte.
  for (qsizetype room : {qsizetype(4096), whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(room);
    TiffReports reports;
    {
      testenv::FileSizeLimit limit{room};
      const faximage::FaxResult result = TiffToPostScript(tif, ps);
      EXPECT_EQ(result.error, faximage::FaxError::kWriteFailed);
      EXPECT_EQ(result.Text(), "The file would be larger than this system allows: could not write the fax page in " +
                                   QFileInfo(ps).absolutePath() + " (" + qt_error_string(EFBIG) + ").");
    }
    EXPECT_FALSE(QFile::exists(ps));
    EXPECT_TRUE(reports.Saw("Can not write output file " + QFile::encodeName(ps).toStdString()));
  }
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

// With separate planes only the first plane is the picture: the extra
// samples' strips must not run into the page as more image data.
TEST_F(PostScriptWriter, LeavesOutExtraSamplesOfSeparatePlanes) {
  TiffReports reports;
  Page page;
  page.width = 10;
  page.height = 7;
  page.bits = 8;
  page.samples = 2;
  page.planar = PLANARCONFIG_SEPARATE;
  page.extra = {EXTRASAMPLE_UNASSALPHA};
  page.pixel = [](uint32_t x, uint32_t, int sample) { return sample == 0 ? x * 16 : 0x55u; };
  WriteTiff(tif, {page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
  EXPECT_TRUE(reports.Saw("Ignoring extra samples"));
  QByteArray data = DataLines(Lines(ReadAll(ps))).join();
  EXPECT_EQ(data.size(), 2 * 10 * 7);
  EXPECT_FALSE(data.contains("55"));
}

// ---- Ghostscript draws what we wrote ----

struct Raster {
  int width = 0, height = 0;
  QByteArray rgb;  // 3 bytes a pixel
  QRgb At(int x, int y) const {
    const char* p = rgb.constData() + 3 * (size_t(y) * width + x);
    return qRgb(uchar(p[0]), uchar(p[1]), uchar(p[2]));
  }
};

// Renders the document on US Letter at the given resolution as 24-bit RGB.
Raster RenderWithGhostscript(const QString& ps, const QString& resolution) {
  QString out = ps + ".ppm";
  QProcess gs;
  gs.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter", "-dFIXEDMEDIA",
                  "-sDEVICE=ppmraw", "-r" + resolution, "-sOutputFile=" + out, ps});
  EXPECT_TRUE(gs.waitForFinished(60000));
  EXPECT_EQ(gs.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(gs.exitCode(), 0);
  EXPECT_EQ(gs.readAllStandardError(), "");
  EXPECT_EQ(gs.readAllStandardOutput(), "");
  Raster r;
  QByteArray file = ReadAll(out);
  // P6, comments, width, height, maxval, one white-space byte, pixels.
  QList<QByteArray> fields;
  qsizetype at = 0;
  while (fields.size() < 4 && at < file.size()) {
    while (at < file.size() && isspace(uchar(file[at]))) ++at;
    if (at < file.size() && file[at] == '#') {
      while (at < file.size() && file[at] != '\n') ++at;
      continue;
    }
    qsizetype start = at;
    while (at < file.size() && !isspace(uchar(file[at]))) ++at;
    fields << file.mid(start, at - start);
  }
  EXPECT_EQ(fields.value(0), "P6");
  r.width = fields.value(1).toInt();
  r.height = fields.value(2).toInt();
  r.rgb = file.mid(at + 1);
  EXPECT_EQ(r.rgb.size(), qsizetype(3) * r.width * r.height);
  return r;
}

struct Drawn {
  const char* name;
  Page page;
  std::function<QRgb(uint32_t, uint32_t)> expected;
  int tolerance = 1;  // per channel
};

// 170 x 220 pixels over a letter page at 20 dpi: one image pixel to one
// device pixel.
Page Pattern(uint16_t bits, int photometric, std::function<unsigned(uint32_t, uint32_t, int)> pixel) {
  Page p;
  p.width = 170;
  p.height = 220;
  p.bits = bits;
  p.photometric = photometric;
  p.rowsPerStrip = 16;
  p.pixel = std::move(pixel);
  return p;
}
unsigned Checks(uint32_t x, uint32_t y) { return ((x / 5 + y / 7) % 2) ^ (x == y / 2 ? 1 : 0); }
QRgb Grey(unsigned v) { return qRgb(v, v, v); }

std::vector<uint16_t> Palette16() {
  std::vector<uint16_t> map(48);
  for (int i = 0; i < 16; ++i) {
    map[i] = (i * 17) * 257;
    map[16 + i] = ((i * 5) % 16 * 17) * 257;
    map[32 + i] = ((15 - i) * 17) * 257;
  }
  return map;
}

class GhostscriptDraws : public PostScriptWriter, public ::testing::WithParamInterface<Drawn> {};

TEST_P(GhostscriptDraws, ThePageAsTheSourceBitmap) {
  WriteTiff(tif, {GetParam().page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
  Raster r = RenderWithGhostscript(ps, "20");
  ASSERT_EQ(r.width, 170);
  ASSERT_EQ(r.height, 220);
  int wrong = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      QRgb want = GetParam().expected(x, y), got = r.At(x, y);
      const int t = GetParam().tolerance;
      bool same = std::abs(qRed(want) - qRed(got)) <= t && std::abs(qGreen(want) - qGreen(got)) <= t &&
                  std::abs(qBlue(want) - qBlue(got)) <= t;
      if (!same && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                                               << " instead of " << want;
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GhostscriptDraws,
    ::testing::Values(
        Drawn{"WhiteIsZero",
              Pattern(1, PHOTOMETRIC_MINISWHITE, [](uint32_t x, uint32_t y, int) { return Checks(x, y); }),
              [](uint32_t x, uint32_t y) { return Grey(Checks(x, y) ? 0 : 255); }},
        Drawn{"BlackIsZero",
              Pattern(1, PHOTOMETRIC_MINISBLACK, [](uint32_t x, uint32_t y, int) { return Checks(x, y); }),
              [](uint32_t x, uint32_t y) { return Grey(Checks(x, y) ? 255 : 0); }},
        Drawn{"Grey8",
              Pattern(8, PHOTOMETRIC_MINISBLACK, [](uint32_t x, uint32_t y, int) { return (x * 3 + y) & 0xff; }),
              [](uint32_t x, uint32_t y) { return Grey((x * 3 + y) & 0xff); }},
        Drawn{"Palette4", 
              [] {
                Page p = Pattern(4, PHOTOMETRIC_PALETTE,
                                 [](uint32_t x, uint32_t y, int) { return (x / 10 + y / 10) % 16; });
                p.colormap = Palette16();
                return p;
              }(),
              [](uint32_t x, uint32_t y) {
                int i = (x / 10 + y / 10) % 16;
                return qRgb(i * 17, (i * 5) % 16 * 17, (15 - i) * 17);
              }},
        Drawn{"Rgb8",
              [] {
                Page p = Pattern(8, PHOTOMETRIC_RGB,
                                 [](uint32_t x, uint32_t y, int s) { return s == 0 ? x : s == 1 ? y : 200u; });
                p.samples = 3;
                return p;
              }(),
              [](uint32_t x, uint32_t y) { return qRgb(x, y, 200); }},
        // YCbCr stored as JPEG is read back as RGB; JPEG is lossy.
        Drawn{"JpegYCbCr",
              [] {
                Page p = Pattern(8, PHOTOMETRIC_YCBCR,
                                 [](uint32_t x, uint32_t y, int s) { return s == 0 ? x : s == 1 ? y : 200u; });
                p.samples = 3;
                p.compression = COMPRESSION_JPEG;
                return p;
              }(),
              [](uint32_t x, uint32_t y) { return qRgb(x, y, 200); }, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// A full fax page renders without complaint and keeps its pixels where they
// were, at the scale of the page.
TEST_F(PostScriptWriter, GhostscriptDrawsAFullFaxPage) {
  Page page;
  page.width = 1728;
  page.height = 2200;
  page.photometric = PHOTOMETRIC_MINISWHITE;
  page.compression = COMPRESSION_CCITTFAX4;
  page.xres = 204;
  page.yres = 196;
  // A black bar across rows 1000..1099 and one down columns 100..199.
  auto black = [](uint32_t x, uint32_t y) { return (y >= 1000 && y < 1100) || (x >= 100 && x < 200); };
  page.pixel = [black](uint32_t x, uint32_t y, int) { return black(x, y) ? 1u : 0u; };
  WriteTiff(tif, {page});
  ASSERT_TRUE(TiffToPostScript(tif, ps).ok());
  // 1728 / 8.5 and 2200 / 11 dots an inch: the page is 1728 x 2200 pixels.
  Raster r = RenderWithGhostscript(ps, "203.294x200");
  ASSERT_EQ(r.width, 1728);
  ASSERT_EQ(r.height, 2200);
  int wrong = 0;
  for (int y = 0; y < r.height; y += 3)
    for (int x = 0; x < r.width; x += 3) {
      // Allow the edges of the bars a pixel of rounding.
      bool edge = std::abs(y - 1000) <= 1 || std::abs(y - 1100) <= 1 || std::abs(x - 100) <= 1 ||
                  std::abs(x - 200) <= 1;
      if (!edge && (qRed(r.At(x, y)) < 128) != black(x, y)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// Broken files: cut short or with bytes changed, they end in an empty output
// or a document that starts properly; nothing crashes.
// A small file of three pages of different kinds (Group 4 fax, LZW palette,
// PackBits grey); every damaged form of it must give a document or nothing.
class DamagedTiffs : public PostScriptWriter {
 protected:
  void SetUp() override {
    PostScriptWriter::SetUp();
    Page fax = Pattern(1, PHOTOMETRIC_MINISWHITE, [](uint32_t x, uint32_t y, int) { return Checks(x, y); });
    fax.compression = COMPRESSION_CCITTFAX4;
    fax.xres = 204;
    fax.yres = 98;
    Page palette = Pattern(4, PHOTOMETRIC_PALETTE, [](uint32_t x, uint32_t y, int) { return (x + y) % 16; });
    palette.width = 40;
    palette.height = 30;
    palette.colormap = Palette16();
    palette.compression = COMPRESSION_LZW;
    Page grey = Pattern(8, PHOTOMETRIC_MINISBLACK, [](uint32_t x, uint32_t y, int) { return x ^ y; });
    grey.width = 30;
    grey.height = 20;
    grey.compression = COMPRESSION_PACKBITS;
    WriteTiff(tif, {fax, palette, grey});
    good = ReadAll(tif);
    ASSERT_GT(good.size(), 200);
  }
  void Check(const QByteArray& bytes, const std::string& what) {
    QFile f(tif);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(TiffToPostScript(tif, ps).ok()) << what;
    QByteArray out = ReadAll(ps);
    EXPECT_TRUE(out.isEmpty() || out.startsWith("%!PS-Adobe-3.0\r\n")) << what;
  }

  TiffReports quiet;
  QByteArray good;
};

TEST_F(DamagedTiffs, TruncatedFilesGiveADocumentOrNothing) {
  for (qsizetype n = 0; n < good.size(); n += 11) Check(good.left(n), "cut at " + std::to_string(n));
}

TEST_F(DamagedTiffs, CorruptedFilesGiveADocumentOrNothing) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 400; ++round) {
    QByteArray bad = good;
    int changes = 1 + random() % 8;
    for (int i = 0; i < changes; ++i) bad[random() % bad.size()] = char(random());
    Check(bad, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace faximage
