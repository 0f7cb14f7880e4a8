// The tag line spliced into Group 3 fax pages that libtiff writes, and the
// result read back through libtiff.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/resource.h>
#include <tiffio.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <random>
#include <cstdarg>
#include <string>
#include <vector>

#include "faximage/group3tiff.h"
#include "faximage/pcffont.h"
#include "faximage/tagline.h"
#include "support/testenv.h"

namespace {

using faximage::PCFFont;
using faximage::TagLine;

constexpr int kWidth = 1728;
constexpr int kStride = kWidth / 8;

using Page = std::vector<std::vector<uint8_t>>;  // rows of kStride bytes, 1 = black

// A page with something on every row, so that a changed row shows.
Page MakePage(int rows, int seed) {
  // Each row starts white; a pixel is set black when it falls in vertical bands 13+seed pixels
  // wide that shift every 7 rows, or on a two-pixel diagonal. Bits go most significant first, so x
  // = 9 sets mask 0x40 in byte 1. A different seed gives a different page.
  Page page(size_t(rows), std::vector<uint8_t>(kStride, 0));
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < kWidth; ++x)
      if ((x / (13 + seed) + r / 7) % 4 == 0 || (x + 3 * r + seed) % 97 < 2) page[size_t(r)][size_t(x / 8)] |= 0x80 >> (x % 8);
  return page;
}

// Built with one value, as in {2200}, a layout sets only the row count and keeps the defaults
// below. Later values fill the fields in declaration order.
struct PageLayout {
  int rows;
  int fillOrder = FILLORDER_LSB2MSB;
  uint32_t group3 = GROUP3OPT_FILLBITS;  // 1D with byte-aligned EOLs
  uint32_t rowsPerStrip = 256;
};

// Writes one directory per layout, with the rows of the page of the same index. Each pages[p] must
// hold at least layouts[p].rows rows.
void WriteFaxTiff(const QString& path, const std::vector<PageLayout>& layouts, const std::vector<Page>& pages) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  ASSERT_NE(t, nullptr);
  for (size_t p = 0; p < layouts.size(); ++p) {
    const PageLayout& s = layouts[p];
    faximage::Group3Page fields;
    fields.width = kWidth;
    fields.rows = uint32_t(s.rows);
    fields.options = s.group3;
    fields.fillOrder = uint16_t(s.fillOrder);
    fields.rowsPerStrip = s.rowsPerStrip;
    faximage::SetGroup3Fields(t, fields);
    // Set after the shared Group 3 fields, so libtiff ends each page's data without the
    // return-to-control sequence.
    TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_NORTC);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    for (int r = 0; r < s.rows; ++r)
      ASSERT_GE(TIFFWriteScanline(t, const_cast<uint8_t*>(pages[p][size_t(r)].data()), uint32_t(r), 0), 0);
    // Closes this page's directory before the next page's fields are set.
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
}

// Bumped by CountReport for every libtiff error or warning, whatever its module or text.
// ReadFaxTiff resets it for each page.
int g_tiffReports = 0;
void CountReport(const char*, const char*, va_list) { ++g_tiffReports; }

// Fields stay 0 when the tag is absent, because a failed TIFFGetField leaves its target untouched.
struct ReadPage {
  uint32_t subfileType = 0, width = 0, length = 0, rowsPerStrip = 0, group3 = 0;
  uint16_t fillOrder = 0, compression = 0, photometric = 0, resUnit = 0, orientation = 0;
  float xres = 0, yres = 0;
  Page rows;
  int reports = 0;  // libtiff errors and warnings while decoding
};

// Counts each page's libtiff reports with CountReport, then restores the caller's handlers. A
// failed open is only an EXPECT, so the handlers are restored and an empty list is returned.
std::vector<ReadPage> ReadFaxTiff(const QString& path) {
  std::vector<ReadPage> out;
  const TIFFErrorHandler oldError = TIFFSetErrorHandler(CountReport);
  const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(CountReport);
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  EXPECT_NE(t, nullptr);
  if (t) {
    do {
      ReadPage p;
      g_tiffReports = 0;
      TIFFGetField(t, TIFFTAG_SUBFILETYPE, &p.subfileType);
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.length);
      TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
      TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &p.group3);
      TIFFGetField(t, TIFFTAG_FILLORDER, &p.fillOrder);
      TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
      TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
      TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &p.resUnit);
      TIFFGetField(t, TIFFTAG_ORIENTATION, &p.orientation);
      TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xres);
      TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yres);
      // Rows are read from 0 upward, the order a coded strip is decoded in. A row that fails still
      // goes into rows and is counted, so rows.size() always equals length.
      for (uint32_t r = 0; r < p.length; ++r) {
        std::vector<uint8_t> row(kStride);
        if (TIFFReadScanline(t, row.data(), r, 0) < 0) ++g_tiffReports;
        p.rows.push_back(row);
      }
      p.reports = g_tiffReports;
      out.push_back(std::move(p));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  return out;
}

// True for an all-zero row, which is white here. An empty row also counts as blank.
bool Blank(const std::vector<uint8_t>& row) {
  for (uint8_t b : row)
    if (b) return false;
  return true;
}

// Work files of the tag line left in the fax file's folder.
QStringList WorkFilesLeft() { return QDir(testenv::ProgramDir()).entryList({"t.*"}, QDir::Files); }

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts with the font copied next to the program, no fax file, and no recorded message
// boxes.
class TagLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fontPath = testenv::ProgramDir() + "/lutRS18.pcf";
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier test is
    // removed first.
    QFile::remove(fontPath);
    ASSERT_TRUE(QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", fontPath));
    ASSERT_TRUE(font.ReadFont("lutRS18.pcf"));
    faxPath = testenv::ProgramDir() + "/fax.tif";
    QFile::remove(faxPath);
    testenv::Boxes().Clear();
  }
  void TearDown() override { testenv::Boxes().Clear(); }

  // The tag rows as drawn on a fine page: one field per text, each centred
  // in its share of the width.
  Page Reference(const std::vector<std::string>& fields) const {
    // The tag rows are 4 more than the font height. With two fields, each share is 1728 / 2 = 864
    // pixels, so a 300-pixel text starts at 864 * i + 282.
    const int h = font.FontHeight() + 4;
    std::vector<uint8_t> raster(size_t(PCFFont::RasterStride(kWidth) * h), 0);
    const int share = kWidth / int(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const int tw = font.TextWidth(fields[i]).width;
      font.RenderText(fields[i], raster.data(), kWidth, h, int(i) * share + (share - tw) / 2, 2, 2, 2);
    }
    Page page;
    // Slices the raster into rows of kStride bytes. This matches only while RasterStride(kWidth)
    // is 216.
    for (int r = 0; r < h; ++r)
      page.emplace_back(raster.begin() + r * kStride, raster.begin() + (r + 1) * kStride);
    return page;
  }

  QString fontPath, faxPath;
  PCFFont font;
};

TEST_F(TagLineTest, JobTagLineExpandsTheJobCodesAndCountsFields) {
  TagLine tag;
  const std::string advert = TagLine::AdvertisingText();
  EXPECT_EQ(advert.rfind("Faxed using TelVora!. Get it at http://", 0), 0u);
  struct Row {
    std::string format, tagLine;
    int fields;
  } rows[] = {
      {"%%$", advert, 1},
      {"", "", 0},
      {"%%i %%j [%%d] %%t", "  [] 0", 1},  // no job of a fax server here
      {"%%p of %%t|%%x|%%", "%p of 0|%x|%", 3},  // page number later; unknown codes stay
      {"|a", "|a", 1},                           // a "|" in front starts no field
      {"a||b", "a||b", 3},
  };
  // One TagLine serves every row, so each SetFormat and PrepareTagLine pair must replace what the
  // previous row left. Field counts follow "|" separators: "a||b" gives 3, while a leading "|"
  // adds none.
  for (const Row& row : rows) {
    tag.SetFormat(row.format);
    tag.PrepareTagLine();
    EXPECT_EQ(tag.JobTagLine(), row.tagLine) << row.format;
    EXPECT_EQ(tag.FieldCount(), row.fields) << row.format;
  }
  // PrepareTagLine loads the font without showing any message box.
  EXPECT_TRUE(tag.Font()->IsLoaded());
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

// The user's format from the settings and the sender's values: our codes
// take the values, strftime the date and time; a value is never expanded
// again and cannot add a field.
TEST_F(TagLineTest, SettingsFormatTakesTheSendersValues) {
  // The second value holds a "|" and a "%s". In the expected line the "|" comes out as "/", so it
  // cannot split a field, and "%s" stays literal because a value is not expanded again.
  struct Row {
    QString format;
    std::string tagLine;
    int fields;
  } rows[] = {
      {"", TagLine::AdvertisingText(), 1},  // the default
      {"%$", TagLine::AdvertisingText(), 1},
      {"From %s (%n)|%m|%l", "From Ann /Bea %s (+1 555 0199)|ann@example.org|Ann /Bea %s", 3},
      {"%Y|Page %p of %t", "2026|Page %p of 0", 2},  // page values come per page
      {"100%% sure", "100% sure", 1},
  };
  TagLine tag;
  for (const Row& row : rows) {
    tag.SetValues({row.format, "Ann |Bea %s", "ann@example.org", "+1 555 0199"});
    tag.PrepareTagLine();
    std::string expected = row.tagLine;
    // The year depends on the clock, so the first four expected characters are replaced with the
    // local year. tm_year counts from 1900.
    if (row.format.startsWith("%Y")) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      expected.replace(0, 4, std::to_string(1900 + local.tm_year));
    }
    EXPECT_EQ(tag.JobTagLine(), expected) << row.format.toStdString();
    EXPECT_EQ(tag.FieldCount(), row.fields) << row.format.toStdString();
  }
  // Only the sender and page codes (s, n, p, t) get their % doubled. The strftime codes keep a
  // single %.
  EXPECT_EQ(TagLine::FormatFromSettings("%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t"),
            "%a %d %b %Y %H:%M|From %%s (%%n)|Page %%p of %%t");
}

struct PageCase {
  const char* name;
  PageLayout layout;
  bool fine;
  bool tagged;  // false: the first strip holds too few rows for the tag line
};

// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class TagLinePages : public TagLineTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(TagLinePages, TagRowsReplaceTheTopRowsAndTheRestIsUnchanged) {
  const PageCase& c = GetParam();
  const Page source = MakePage(c.layout.rows, 1);
  WriteFaxTiff(faxPath, {c.layout}, {source});
  TagLine tag;
  // Rewrites the fax file in place. On success there are no messages and no t.* work file is left
  // behind.
  const faximage::FaxResult result = tag.ImprintTagLine(faxPath);
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.messages.empty());
  EXPECT_TRUE(WorkFilesLeft().isEmpty());

  const std::vector<ReadPage> pages = ReadFaxTiff(faxPath);
  ASSERT_EQ(pages.size(), 1u);
  const ReadPage& p = pages[0];
  EXPECT_EQ(p.reports, 0) << "every row decodes cleanly";
  EXPECT_EQ(p.subfileType, uint32_t(FILETYPE_PAGE));
  EXPECT_EQ(p.width, uint32_t(kWidth));
  EXPECT_EQ(p.length, uint32_t(c.layout.rows));
  // By the table, pages of 1500 rows or more read back at 196 dpi vertically and pages of 1499 or
  // fewer at 98 dpi. The horizontal resolution is always 204.
  EXPECT_EQ(p.xres, 204.0f);
  EXPECT_EQ(p.yres, c.fine ? 196.0f : 98.0f);
  EXPECT_EQ(p.resUnit, RESUNIT_INCH);
  // Fill order comes back LSB2MSB even for pages written MSB2LSB. The Group 3 options and rows per
  // strip come back as they were written.
  EXPECT_EQ(p.fillOrder, FILLORDER_LSB2MSB);
  EXPECT_EQ(p.compression, COMPRESSION_CCITTFAX3);
  EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(p.group3, c.layout.group3);
  EXPECT_EQ(p.rowsPerStrip, c.layout.rowsPerStrip);
  EXPECT_EQ(p.orientation, ORIENTATION_TOPLEFT);
  ASSERT_EQ(p.rows.size(), source.size());

  const int f = font.FontHeight();
  // A normal page squeezes the tag to half height. If FontHeight were 18, th would be 22 on a fine
  // page and 9 + 4 = 13 on a normal one.
  const int th = c.fine ? f + 4 : f / 2 + 4;
  // When the first strip is too short for the tag, every row must come back exactly as written.
  if (!c.tagged) {
    EXPECT_EQ(p.rows, source);
    return;
  }
  // Two-dimensional data may give up to four more rows to reach a row coded
  // without reference; those come out white.
  const bool twoD = c.layout.group3 & GROUP3OPT_2DENCODING;
  for (size_t r = size_t(th); r < source.size(); ++r) {
    if (twoD && r < size_t(th + 4) && Blank(p.rows[r])) continue;
    ASSERT_EQ(p.rows[r], source[r]) << "row " << r;
  }

  // On a fine page the tag rows must match the reference bit for bit.
  const Page reference = Reference({TagLine::AdvertisingText()});
  if (c.fine) {
    for (int r = 0; r < th; ++r) EXPECT_EQ(p.rows[size_t(r)], reference[size_t(r)]) << "tag row " << r;
  } else {
    // Squeezed to half height: the same columns are inked, on half the rows.
    auto inkRows = [](const Page& pg, int from, int to) {
      int n = 0;
      for (int r = from; r < to; ++r) n += !Blank(pg[size_t(r)]);
      return n;
    };
    // ORs the rows together byte by byte, giving the columns of bytes that hold any ink.
    auto inkColumns = [](const Page& pg, int from, int to) {
      std::vector<uint8_t> any(kStride, 0);
      for (int r = from; r < to; ++r)
        for (int i = 0; i < kStride; ++i) any[size_t(i)] |= pg[size_t(r)][size_t(i)];
      return any;
    };
    const int full = inkRows(reference, 0, f + 4);
    EXPECT_EQ(inkColumns(p.rows, 0, th), inkColumns(reference, 0, f + 4));
    // If the reference had 15 inked rows, the squeezed tag must ink between 7 and 9 rows.
    EXPECT_GE(inkRows(p.rows, 0, th), full / 2);
    EXPECT_LE(inkRows(p.rows, 0, th), (full + 1) / 2 + 1);
    EXPECT_TRUE(Blank(p.rows[0]) && Blank(p.rows[1]));
  }
}

// Each case is named after its name field. StripTooShort puts 4 rows in each strip, fewer than the
// tag needs, so its page is left untagged.
INSTANTIATE_TEST_SUITE_P(
    Table, TagLinePages,
    ::testing::Values(PageCase{"Fine2200", {2200}, true, true},
                      PageCase{"Normal1000", {1000}, false, true},
                      PageCase{"Fine1500", {1500}, true, true},
                      PageCase{"Normal1499", {1499}, false, true},
                      PageCase{"FillOrder1Fine", {2200, FILLORDER_MSB2LSB}, true, true},
                      PageCase{"FillOrder1Normal", {1000, FILLORDER_MSB2LSB}, false, true},
                      PageCase{"TwoDimensionalFine", {2200, FILLORDER_LSB2MSB, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS}, true, true},
                      PageCase{"UnalignedEolsFillOrder1", {2200, FILLORDER_MSB2LSB, 0}, true, true},
                      PageCase{"TwoDimensionalNormalFillOrder1",
                               {1000, FILLORDER_MSB2LSB, GROUP3OPT_2DENCODING}, false, true},
                      PageCase{"OneStrip", {2200, FILLORDER_LSB2MSB, GROUP3OPT_FILLBITS, 2200}, true, true},
                      PageCase{"StripTooShort", {1000, FILLORDER_LSB2MSB, GROUP3OPT_FILLBITS, 4}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With "Page %%p of %%t|%%$" each page gets two fields: its own number from 1 to 3 and a total of
// 3, then the advertising text.
TEST_F(TagLineTest, ThreePagesNumberTheirFieldsAndCentreThem) {
  const std::vector<PageLayout> layouts = {{2200}, {1600}, {2000}};
  const std::vector<Page> sources = {MakePage(2200, 1), MakePage(1600, 2), MakePage(2000, 3)};
  WriteFaxTiff(faxPath, layouts, sources);
  TagLine tag;
  tag.SetFormat("Page %%p of %%t|%%$");
  EXPECT_TRUE(tag.ImprintTagLine(faxPath).ok());
  const std::vector<ReadPage> pages = ReadFaxTiff(faxPath);
  ASSERT_EQ(pages.size(), 3u);
  const int th = font.FontHeight() + 4;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].reports, 0);
    EXPECT_EQ(pages[i].length, uint32_t(layouts[i].rows));
    const Page reference = Reference({"Page " + std::to_string(i + 1) + " of 3", TagLine::AdvertisingText()});
    for (int r = 0; r < th; ++r) EXPECT_EQ(pages[i].rows[size_t(r)], reference[size_t(r)]) << "page " << i + 1;
    for (size_t r = size_t(th); r < sources[i].size(); ++r) ASSERT_EQ(pages[i].rows[r], sources[i][r]);
  }
  // The first field's ink sits in the middle of the left half.
  int left = kWidth, right = 0;
  // Finds the leftmost and rightmost inked pixel in the left half of page 1's tag rows.
  for (int r = 0; r < th; ++r)
    for (int x = 0; x < kWidth / 2; ++x)
      if (pages[0].rows[size_t(r)][size_t(x / 8)] & (0x80 >> (x % 8))) left = std::min(left, x), right = std::max(right, x);
  // The first share is 864 pixels wide, so a centred field has its middle near 432, allowed 4
  // pixels either way.
  EXPECT_NEAR((left + right) / 2, kWidth / 4, 4);
}

// Without the font the result is kFontUnreadable but the page stays usable. The three messages
// come back in the result instead of being shown.
TEST_F(TagLineTest, WithoutTheFontPagesGetTheirFieldsButNoTagLine) {
  ASSERT_TRUE(QFile::remove(fontPath));
  const Page source = MakePage(1000, 1);
  WriteFaxTiff(faxPath, {{1000, FILLORDER_MSB2LSB}}, {source});
  TagLine tag;
  const faximage::FaxResult result = tag.ImprintTagLine(faxPath);
  EXPECT_EQ(result.error, faximage::FaxError::kFontUnreadable);
  EXPECT_TRUE(result.PageUsable());
  EXPECT_TRUE(testenv::Boxes().shown.empty());  // the caller shows them
  const QString pcfMessage = "PCFFont: " + fontPath + ": Can not open file";
  const auto& shown = result.messages;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, pcfMessage);
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[1].text, "lutRS18.pcf: Problem reading font");
  EXPECT_EQ(shown[1].caption, "Fatal error");
  EXPECT_EQ(shown[2].text, pcfMessage);
  const std::vector<ReadPage> pages = ReadFaxTiff(faxPath);
  ASSERT_EQ(pages.size(), 1u);
  // The page is still rewritten: it is marked as a page at 98 dpi with LSB2MSB fill order, while
  // its rows are unchanged.
  EXPECT_EQ(pages[0].subfileType, uint32_t(FILETYPE_PAGE));
  EXPECT_EQ(pages[0].yres, 98.0f);
  EXPECT_EQ(pages[0].fillOrder, FILLORDER_LSB2MSB);
  EXPECT_EQ(pages[0].reports, 0);
  EXPECT_EQ(pages[0].rows, source);
}

// Each case writes a fresh fax and then spoils it in its own way. before is taken after arrange,
// so the file must come back byte for byte as the failure found it.
TEST_F(TagLineTest, FailuresLeaveTheFaxFileAsItWas) {
  const Page source = MakePage(1000, 1);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString message;
  } cases[] = {
      {"no fax file", [&] { QFile::remove(faxPath); }, "Cannot open inFile"},
      {"not Group 3",
       [&] {
         TIFF* t = TIFFOpen(QFile::encodeName(faxPath).constData(), "w");
         TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
         TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
         TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
         uint8_t row = 0x55;
         TIFFWriteScanline(t, &row, 0, 0);
         TIFFClose(t);
       },
       "Not a Group 3-encoded TIFF file"},
      {"work file cannot be made", [&] {}, "Cannot open outFile"},
  };
  for (Case& c : cases) {
    WriteFaxTiff(faxPath, {{1000}}, {source});
    c.arrange();
    const QByteArray before = Contents(faxPath);
    testenv::Boxes().Clear();
    TagLine tag;
    // This case leaves the fax intact and points the work folder at a folder that does not exist,
    // so the work file cannot be created.
    if (c.message == "Cannot open outFile") tag.SetWorkFolder(testenv::Root() + "/no-such-folder");
    const faximage::FaxResult result = tag.ImprintTagLine(faxPath);
    EXPECT_FALSE(result.PageUsable()) << c.what;
    ASSERT_EQ(result.messages.size(), 1u) << c.what;
    EXPECT_EQ(result.messages[0].text, c.message) << c.what;
    EXPECT_EQ(result.messages[0].caption, "Fatal error");
    EXPECT_EQ(Contents(faxPath), before) << c.what;
  }
}

// Files named like the work file, in the current directory or beside the fax
// file, are the user's: the tag line neither overwrites nor removes them, and
// leaves no work file of its own behind.
TEST_F(TagLineTest, TheWorkFileTakesNoFileOfTheUsers) {
  const QString folder = testenv::Root() + "/faxes";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString fax = folder + "/fax.tif";
  WriteFaxTiff(fax, {{1000}}, {MakePage(1000, 1)});
  // User files named t.tif, both in the current directory and beside the fax.
  const QStringList users = {QDir::currentPath() + "/t.tif", folder + "/t.tif"};
  for (const QString& path : users) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("a picture of the user's");
  }
  TagLine tag;
  EXPECT_TRUE(tag.ImprintTagLine(fax).ok());
  for (const QString& path : users) {
    EXPECT_EQ(Contents(path), "a picture of the user's") << path.toStdString();
    QFile::remove(path);
  }
  // Only the fax is left in its folder: no work file remains beside it.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"fax.tif"});
  const std::vector<ReadPage> pages = ReadFaxTiff(fax);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].subfileType, uint32_t(FILETYPE_PAGE));
  QDir(folder).removeRecursively();
}

TEST_F(TagLineTest, AWriteErrorIsReportedAndKeepsTheFaxFile) {
  const Page source = MakePage(2200, 1);
  // The whole page sits in a single strip of more than 8192 bytes, larger than the 4096-byte cap
  // set below.
  WriteFaxTiff(faxPath, {{2200, FILLORDER_LSB2MSB, GROUP3OPT_FILLBITS, 2200}}, {source});
  const QByteArray before = Contents(faxPath);
  ASSERT_GT(before.size(), 8192);
  TagLine tag;
  // Reads the font now, because with the cap in place the font could not be read.
  tag.PrepareTagLine();  // read the font before files are capped

  // Cap the size of files this process writes, so that the one strip of the
  // page cannot be written to the work file.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, the write
  // fails with EFBIG instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit capped = old;
  capped.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  const faximage::FaxResult result = tag.ImprintTagLine(faxPath);
  // Restored before any check, so a failed assertion cannot leave later tests under the cap.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  // The page must not go out without its tag line, and the user learns why
  // in one plain message, without the library's line.
  EXPECT_EQ(result.error, faximage::FaxError::kWriteFailed);
  ASSERT_EQ(result.messages.size(), 1u) << result.Text().toStdString();
  EXPECT_TRUE(result.messages[0].text.startsWith(
      "The file would be larger than this system allows: could not write the fax page in "))
      << result.Text().toStdString();
  // The message ends with the system's text for EFBIG in parentheses.
  EXPECT_TRUE(result.messages[0].text.endsWith(" (" + qt_error_string(EFBIG) + ").")) << result.Text().toStdString();
  EXPECT_EQ(Contents(faxPath), before);
  EXPECT_TRUE(WorkFilesLeft().isEmpty());
}

}  // namespace

namespace {

// Coded data that is not Group 3 at all: the page is rewritten without
// reading outside its strip, and stays a readable TIFF of the same size.
TEST_F(TagLineTest, GarbageStripsAreRewrittenWithoutHarm) {
  // A fixed seed gives the same junk on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 24; ++round) {
    // Strips of 1 to 3000 bytes, about a quarter of them zero. The rounds vary the height, the
    // fill order and 1D versus 2D options.
    std::vector<uint8_t> junk(1 + rng() % 3000);
    for (uint8_t& b : junk) b = uint8_t(rng() % 4 == 0 ? 0 : rng());
    TIFF* t = TIFFOpen(QFile::encodeName(faxPath).constData(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, round % 2 ? 2200 : 1000);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, round % 4 < 2 ? FILLORDER_MSB2LSB : FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, round % 8 < 4 ? GROUP3OPT_FILLBITS : GROUP3OPT_2DENCODING);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, round % 2 ? 2200 : 1000);
    // Stores the junk as strip 0 without any encoding.
    ASSERT_GE(TIFFWriteRawStrip(t, 0, junk.data(), tmsize_t(junk.size())), 0);
    TIFFClose(t);

    TagLine tag;
    EXPECT_TRUE(tag.ImprintTagLine(faxPath).ok());
    const std::vector<ReadPage> pages = ReadFaxTiff(faxPath);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].length, round % 2 ? 2200u : 1000u);
    EXPECT_EQ(pages[0].subfileType, uint32_t(FILETYPE_PAGE));
  }
}

}  // namespace

namespace {

// Five fields (one text and four empty ones): the text is wider than its
// fifth of the page, so it starts 2 pixels into its share and is cut at the
// share's end, leaving its neighbours' room white.
TEST_F(TagLineTest, AFieldWiderThanItsShareIsCutAtItsEnd) {
  const Page source = MakePage(2200, 4);
  WriteFaxTiff(faxPath, {{2200}}, {source});
  TagLine tag;
  tag.SetFormat("%%$||||");
  // The result is not checked here. The test looks only at the field count and the rows.
  tag.ImprintTagLine(faxPath);
  ASSERT_EQ(tag.FieldCount(), 5);
  const std::string advert = TagLine::AdvertisingText();
  ASSERT_GT(font.TextWidth(advert).width, kWidth / 5);

  const int h = font.FontHeight() + 4;
  std::vector<uint8_t> raster(size_t(PCFFont::RasterStride(kWidth) * h), 0);
  const int share = kWidth / 5;
  // share is 1728 / 5 = 345 pixels.
  font.RenderText(advert, raster.data(), kWidth, h, 2, kWidth - share, 2, 2);
  const std::vector<ReadPage> pages = ReadFaxTiff(faxPath);
  ASSERT_EQ(pages.size(), 1u);
  bool inked = false;
  for (int r = 0; r < h; ++r) {
    const std::vector<uint8_t>& row = pages[0].rows[size_t(r)];
    EXPECT_EQ(row, std::vector<uint8_t>(raster.begin() + r * kStride, raster.begin() + (r + 1) * kStride))
        << "row " << r;
    for (size_t b = 0; b < row.size(); ++b) {
      inked = inked || row[b] != 0;
      // Byte 44 (pixel 352) and every byte after it lie past the first share and must stay white.
      // Byte 43 starts at pixel 344, which is still inside the share.
      if (b * 8 >= size_t(share)) EXPECT_EQ(row[b], 0) << "row " << r << " byte " << b;
    }
  }
  EXPECT_TRUE(inked);
}

}  // namespace
