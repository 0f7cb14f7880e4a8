// The PCF reader against fonts made by bdftopcf from a BDF font written here,
// in every storage variant bdftopcf offers, and against damaged files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "faximage/pcffont.h"
#include "support/testenv.h"

// Readable failure output for message lists.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using faximage::PCFFont;

// One glyph of the BDF source: its bounding box and pixels (row-major).
struct SourceGlyph {
  int code;
  int width, height, xoff, yoff, advance;
  std::vector<std::vector<bool>> rows;
};

struct SourceFont {
  int ascent = 13;
  int descent = 4;
  int defaultChar = -1;  // none
  std::vector<SourceGlyph> glyphs;

  const SourceGlyph* Find(int code) const {
    for (const SourceGlyph& g : glyphs)
      if (g.code == code) return &g;
    return nullptr;
  }
};

// Glyphs of many widths (crossing the 8, 16 and 32 pixel boundaries that the
// padding and scan units care about), bearings on both sides of the origin
// and random pixels. `wideAdvance` adds a glyph whose advance does not fit
// the compressed metrics form, so bdftopcf stores plain metrics.
SourceFont MakeSourceFont(bool wideAdvance, int defaultChar) {
  SourceFont font;
  font.defaultChar = defaultChar;
  std::mt19937 rng(4711);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int widths[] = {1, 3, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 40, 47};
  int i = 0;
  for (int code = 33; code <= 90; ++code, ++i) {
    SourceGlyph g;
    g.code = code;
    g.width = widths[i % std::size(widths)];
    g.height = pick(1, 16);
    g.yoff = pick(-4, 1);
    g.xoff = pick(-2, 3);
    g.advance = g.width + g.xoff + pick(0, 2);
    for (int r = 0; r < g.height; ++r) {
      std::vector<bool> row(size_t(g.width));
      for (int c = 0; c < g.width; ++c) row[size_t(c)] = pick(0, 2) == 0;
      row[0] = true;  // so that every glyph shows its left edge
      g.rows.push_back(row);
    }
    font.glyphs.push_back(g);
  }
  // Encoded but beyond the signed character range: never reachable.
  font.glyphs.push_back({200, 4, 4, 0, 0, 5, std::vector<std::vector<bool>>(4, std::vector<bool>(4, true))});
  // Too wide to draw: skipped without moving the pen.
  font.glyphs.push_back({91, 50, 2, 0, 0, 52, std::vector<std::vector<bool>>(2, std::vector<bool>(50, true))});
  if (wideAdvance)
    font.glyphs.push_back({92, 2, 2, 0, 0, 140, std::vector<std::vector<bool>>(2, std::vector<bool>(2, true))});
  return font;
}

std::string ToBdf(const SourceFont& font) {
  std::string s = "STARTFONT 2.1\nFONT -telvora-test-medium-r-normal--17-170-75-75-p-100-ISO8859-1\n"
                  "SIZE 17 75 75\nFONTBOUNDINGBOX 50 20 -2 -4\n";
  s += "STARTPROPERTIES " + std::to_string(font.defaultChar >= 0 ? 3 : 2) + "\n";
  s += "FONT_ASCENT " + std::to_string(font.ascent) + "\nFONT_DESCENT " + std::to_string(font.descent) + "\n";
  if (font.defaultChar >= 0) s += "DEFAULT_CHAR " + std::to_string(font.defaultChar) + "\n";
  s += "ENDPROPERTIES\nCHARS " + std::to_string(font.glyphs.size()) + "\n";
  for (const SourceGlyph& g : font.glyphs) {
    s += "STARTCHAR c" + std::to_string(g.code) + "\nENCODING " + std::to_string(g.code) + "\nSWIDTH 500 0\n";
    s += "DWIDTH " + std::to_string(g.advance) + " 0\nBBX " + std::to_string(g.width) + " " +
         std::to_string(g.height) + " " + std::to_string(g.xoff) + " " + std::to_string(g.yoff) + "\nBITMAP\n";
    for (const auto& row : g.rows) {
      for (int byte = 0; byte < (g.width + 7) / 8; ++byte) {
        int v = 0;
        for (int b = 0; b < 8; ++b)
          if (byte * 8 + b < g.width && row[size_t(byte * 8 + b)]) v |= 0x80 >> b;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(v & 0xFF));
        s += hex;
      }
      s += "\n";
    }
    s += "ENDCHAR\n";
  }
  return s + "ENDFONT\n";
}

// Runs bdftopcf on `font` with `args`; returns the PCF file's name inside
// the program folder (where ReadFont looks).
QString MakePcf(const SourceFont& font, const QStringList& args, const QString& name) {
  const QString dir = testenv::ProgramDir() + "/";
  QFile bdf(dir + name + ".bdf");
  EXPECT_TRUE(bdf.open(QIODevice::WriteOnly));
  bdf.write(QByteArray::fromStdString(ToBdf(font)));
  bdf.close();
  QProcess p;
  p.start("bdftopcf", args + QStringList{"-o", dir + name, dir + name + ".bdf"});
  EXPECT_TRUE(p.waitForFinished(10000)) << "bdftopcf did not run";
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return name;
}

constexpr int kW = 400, kH = 60;

struct Raster {
  std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(PCFFont::RasterStride(kW) * kH), 0);
  bool At(int x, int y) const { return bits[size_t(y * PCFFont::RasterStride(kW) + x / 8)] & (0x80 >> (x % 8)); }
};

// Every drawable glyph, drawn alone, shows exactly the source's pixels at the
// place its metrics give.
void ExpectGlyphsMatchSource(const PCFFont& pcf, const SourceFont& font, const std::string& variant) {
  const int startX = 20, top = 2;
  for (const SourceGlyph& g : font.glyphs) {
    if (g.code > 127 || g.width >= 48) continue;
    Raster r;
    const char text[2] = {char(g.code), 0};
    pcf.RenderText(text, r.bits.data(), kW, kH, startX, 2, top, 2);
    const int baseline = top + font.ascent;
    const int glyphTop = baseline - (g.height + g.yoff);
    int mismatches = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int gx = x - (startX + g.xoff), gy = y - glyphTop;
        const bool want = gx >= 0 && gx < g.width && gy >= 0 && gy < g.height && g.rows[size_t(gy)][size_t(gx)];
        if (r.At(x, y) != want) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << variant << ": glyph " << g.code;
  }
}

std::string AllCodes(const SourceFont& font) {
  std::string s;
  for (const SourceGlyph& g : font.glyphs) s += char(g.code);
  return s;
}

// Padding 1/2/4, scan unit 1/2/4, bit order and byte order each MSB or LSB.
// Where the scan unit is wider than the padding and the two orders differ,
// bdftopcf itself drops bytes of the bitmap data (the last partial unit of
// every run is lost), so those files cannot draw the font and are left out.
// bdftopcf's -p8 writes a 1-byte format word over cut data; padding 8 is made
// below from its padding-4 files instead.
std::vector<QStringList> AllVariants() {
  std::vector<QStringList> v;
  for (int pad : {1, 2, 4})
    for (int unit : {1, 2, 4})
      for (const char* bit : {"-m", "-l"})
        for (const char* byte : {"-M", "-L"}) {
          if (unit > pad && bit[1] != char(byte[1] + 32)) continue;
          v.push_back({QString("-p%1").arg(pad), QString("-u%1").arg(unit), bit, byte});
        }
  return v;
}

uint32_t Le32(const QByteArray& d, int at) {
  return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
         uint32_t(uint8_t(d[at + 3])) << 24;
}

uint32_t Get32(const QByteArray& d, int at, bool msb) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(d[at + i])) << (msb ? 8 * (3 - i) : 8 * i);
  return v;
}
void Put32(QByteArray& d, int at, uint32_t v, bool msb) {
  for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (msb ? 8 * (3 - i) : 8 * i));
}

// Rewrites the bitmap table of a padding-4 file with rows padded to 8 bytes,
// appended at the end of the file. Rows stay whole scan units, so the file's
// bit and byte order carry over unchanged.
QByteArray RepadTo8(const QByteArray& pcf, const SourceFont& font) {
  QByteArray out = pcf;
  const int tables = int(Le32(pcf, 4));
  for (int i = 0; i < tables; ++i) {
    const int entry = 8 + 16 * i;
    if (Le32(pcf, entry) != 8) continue;
    const int at = int(Le32(pcf, entry + 12));
    const uint32_t format = Le32(pcf, at);
    EXPECT_EQ(format & 3, 2u);
    const bool msb = format & 4;
    const int count = int(Get32(pcf, at + 4, msb));
    EXPECT_EQ(size_t(count), font.glyphs.size());
    const int dataAt = at + 8 + 4 * count + 16;
    QByteArray data;
    std::vector<uint32_t> offsets;
    for (int g = 0; g < count; ++g) {
      const SourceGlyph& glyph = font.glyphs[size_t(g)];
      const int row4 = ((glyph.width + 7) / 8 + 3) / 4 * 4, row8 = ((glyph.width + 7) / 8 + 7) / 8 * 8;
      offsets.push_back(uint32_t(data.size()));
      const int src = dataAt + int(Get32(pcf, at + 8 + 4 * g, msb));
      for (int r = 0; r < glyph.height; ++r)
        data += pcf.mid(src + r * row4, row4) + QByteArray(row8 - row4, '\0');
    }
    QByteArray table(8 + 4 * count + 16, '\0');
    Put32(table, 0, (format & ~3u) | 3, false);
    Put32(table, 4, uint32_t(count), msb);
    for (int g = 0; g < count; ++g) Put32(table, 8 + 4 * g, offsets[size_t(g)], msb);
    for (int k = 0; k < 4; ++k) Put32(table, 8 + 4 * count + 4 * k, uint32_t(data.size()), msb);
    table += data;
    Put32(out, entry + 4, (format & ~3u) | 3, false);
    Put32(out, entry + 8, uint32_t(table.size()), false);
    Put32(out, entry + 12, uint32_t(out.size()), false);
    out += table;
  }
  return out;
}

TEST(PCFFont, EveryStorageVariantDrawsTheSourceGlyphs) {
  for (bool wide : {false, true}) {
    const SourceFont font = MakeSourceFont(wide, '?');
    Raster reference;
    bool haveReference = false;
    auto check = [&](const QString& name, const std::string& variant) {
      // The metrics table (TOC type 4) is stored in the form this case tests.
      const QByteArray file = testenv::ReadFile(testenv::ProgramDir() + "/" + name);
      for (uint32_t i = 0; i < Le32(file, 4); ++i)
        if (Le32(file, 8 + 16 * int(i)) == 4) {
          EXPECT_EQ(Le32(file, 8 + 16 * int(i) + 4) >= 0x100, !wide) << variant;
        }

      testenv::Boxes().Clear();
      PCFFont pcf;
      ASSERT_TRUE(pcf.ReadFont(name)) << variant;
      EXPECT_TRUE(pcf.Messages().isEmpty()) << variant << ": " << pcf.Messages().join(' ').toStdString();
      EXPECT_EQ(pcf.FontAscent(), font.ascent);
      EXPECT_EQ(pcf.FontDescent(), font.descent);
      ExpectGlyphsMatchSource(pcf, font, variant);

      // A whole line (with wrapping) comes out byte for byte the same in
      // every variant.
      Raster line;
      pcf.RenderText(AllCodes(font), line.bits.data(), kW, kH, 3, 2, 2, 2);
      if (!haveReference) {
        reference = line;
        haveReference = true;
      } else {
        EXPECT_EQ(line.bits, reference.bits) << variant;
      }
    };
    const std::string metrics = wide ? "plain metrics " : "compressed metrics ";
    int padded8 = 0;
    for (const QStringList& args : AllVariants()) {
      const std::string variant = metrics + args.join(' ').toStdString();
      const QString name = MakePcf(font, args, "variant.pcf");
      check(name, variant);
      if (args[0] == "-p4") {
        EXPECT_TRUE(testenv::WriteFile(testenv::ProgramDir() + "/variant8.pcf", RepadTo8(testenv::ReadFile(testenv::ProgramDir() + "/" + name), font)));
        check("variant8.pcf", variant + " repadded to 8");
        ++padded8;
      }
    }
    EXPECT_EQ(padded8, 12);
  }
}

TEST(PCFFont, TextWidthAddsAdvancesAndUsesTheDefaultGlyph) {
  const SourceFont font = MakeSourceFont(false, '?');
  PCFFont pcf;
  ASSERT_TRUE(pcf.ReadFont(MakePcf(font, {}, "width.pcf")));
  const int a = font.Find('A')->advance, q = font.Find('?')->advance, wide = font.Find(91)->advance;
  struct Row {
    std::string text;
    int width;
  } rows[] = {
      {"", 0},
      {"A", a},
      {"AA", 2 * a},
      {"A~", a},           // inside the encoded range without a glyph: skipped
      {"A ", a + q},       // below the range: default glyph
      {"\xC8", q},         // code 200 is encoded, but counts as out of range
      {"[", wide},         // too wide to draw, still measured
  };
  for (const Row& row : rows) {
    const PCFFont::Extent e = pcf.TextWidth(row.text);
    EXPECT_EQ(e.width, row.width) << row.text;
    EXPECT_EQ(e.height, font.ascent + font.descent);
  }
}

TEST(PCFFont, CharactersOutsideTheFontUseTheDefaultGlyphOrNothing) {
  for (int defaultChar : {int('?'), -1}) {
    const SourceFont font = MakeSourceFont(false, defaultChar);
    PCFFont pcf;
    ASSERT_TRUE(pcf.ReadFont(MakePcf(font, {}, "default.pcf")));
    Raster outside, question, empty;
    pcf.RenderText(" ", outside.bits.data(), kW, kH, 20, 2, 2, 2);
    pcf.RenderText("?", question.bits.data(), kW, kH, 20, 2, 2, 2);
    if (defaultChar >= 0) {
      EXPECT_EQ(outside.bits, question.bits);
    } else {
      EXPECT_EQ(outside.bits, empty.bits);
      EXPECT_EQ(pcf.TextWidth(" ~\xC8").width, 0);
    }
  }
}

TEST(PCFFont, WrapsOnlyWhileAWholeLineFitsAboveTheBottomMargin) {
  const SourceFont font = MakeSourceFont(false, '?');
  PCFFont pcf;
  ASSERT_TRUE(pcf.ReadFont(MakePcf(font, {}, "wrap.pcf")));
  const int lineHeight = font.ascent + font.descent;
  const int adv = font.Find('A')->advance;
  const std::string text(100, 'A');  // far wider than the raster
  // Raster heights for one, two and three lines; the baseline of each next
  // line must stay above h - bottom margin.
  for (int lines = 1; lines <= 3; ++lines) {
    const int h = 2 + font.ascent + (lines - 1) * lineHeight + 2 + 1;
    std::vector<uint8_t> bits(size_t(PCFFont::RasterStride(kW) * (h + 3)), 0);
    const int end = pcf.RenderText(text, bits.data(), kW, h, 0, 2, 2, 2);
    EXPECT_EQ(end, 2 + font.ascent + (lines - 1) * lineHeight + 2 + font.descent) << lines;
    // Nothing is drawn past the raster, and the lines are full to the margin.
    for (size_t i = size_t(PCFFont::RasterStride(kW) * h); i < bits.size(); ++i) ASSERT_EQ(bits[i], 0);
    const int perLine = (kW - 2) / adv;
    EXPECT_EQ(pcf.TextWidth(std::string(size_t(perLine), 'A')).width <= kW - 2, true);
  }
}

TEST(PCFFont, WithoutAFontNothingIsMeasuredOrDrawn) {
  PCFFont pcf;
  testenv::Boxes().Clear();
  EXPECT_FALSE(pcf.ReadFont("no-such-font.pcf"));
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  EXPECT_EQ(pcf.Messages(),
            QStringList{"PCFFont: " + testenv::ProgramDir() + "/no-such-font.pcf: Can not open file"});
  EXPECT_FALSE(pcf.IsLoaded());
  EXPECT_EQ(pcf.TextWidth("ABC").width, 0);
  Raster r, empty;
  EXPECT_EQ(pcf.RenderText("ABC", r.bits.data(), kW, kH, 0, 2, 2, 2), 0);
  EXPECT_EQ(r.bits, empty.bits);
}

TEST(PCFFont, ShippedFontLoads) {
  const QString shipped = testenv::BuildProgramDir() + "/lutRS18.pcf";
  ASSERT_TRUE(QFile::exists(shipped)) << "the build puts the tag-line font beside the program";
  QFile::remove(testenv::ProgramDir() + "/lutRS18.pcf");
  ASSERT_TRUE(QFile::copy(shipped, testenv::ProgramDir() + "/lutRS18.pcf"));
  testenv::Boxes().Clear();
  PCFFont pcf;
  ASSERT_TRUE(pcf.ReadFont("lutRS18.pcf"));
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  EXPECT_GT(pcf.FontHeight(), 10);
  EXPECT_LT(pcf.FontHeight(), 40);
  const std::string text = "Faxed using TelVora!";
  EXPECT_GT(pcf.TextWidth(text).width, 100);
  Raster r;
  pcf.RenderText(text, r.bits.data(), kW, kH, 0, 2, 2, 2);
  int black = 0;
  for (uint8_t b : r.bits) black += __builtin_popcount(b);
  EXPECT_GT(black, 100);
}

// --- damaged files -------------------------------------------------------

// A valid font file to damage, with helpers to find its tables.
struct FontFile {
  QByteArray data;
  FontFile() : data(testenv::ReadFile(testenv::ProgramDir() + "/" + MakePcf(MakeSourceFont(true, '?'), {}, "sample.pcf"))) {}
  int TocIndex(uint32_t type) const {
    for (uint32_t i = 0; i < Le32(data, 4); ++i)
      if (Le32(data, 8 + 16 * int(i)) == type) return int(i);
    return -1;
  }
  int TableOffset(uint32_t type) const { return int(Le32(data, 8 + 16 * TocIndex(type) + 12)); }
  void PutLe32(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char(v >> (8 * i));
  }
  // Numbers inside the tables follow the table's byte order (MSB here).
  void PutBe32(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char(v >> (8 * (3 - i)));
  }
  void PutBe16(int at, uint16_t v) {
    data[at] = char(v >> 8);
    data[at + 1] = char(v);
  }
};

std::vector<QString> Messages(const PCFFont& pcf, const QString& path) {
  std::vector<QString> out;
  for (const QString& text : pcf.Messages()) {
    EXPECT_TRUE(text.startsWith("PCFFont: " + path + ": ")) << text.toStdString();
    out.push_back(text.mid(QString("PCFFont: " + path + ": ").size()));
  }
  return out;
}

TEST(PCFFont, DamagedFilesGiveTheirMessageAndStayUnloaded) {
  struct Case {
    const char* what;
    std::function<void(FontFile&)> damage;
    std::vector<QString> messages;
    bool loads = false;
  };
  const FontFile good;
  ASSERT_EQ(Le32(good.data, 8 + 16 * good.TocIndex(4) + 4) & 0x104, 4u) << "plain metrics, MSB first";
  const std::vector<Case> cases = {
      {"bad version", [](FontFile& s) { s.PutLe32(0, 0x70636602); },
       {"Cannot read TOC; bad version number 1885562370"}},
      {"empty file", [](FontFile& s) { s.data.clear(); }, {"Cannot read TOC; bad version number 0"}},
      {"only the version", [](FontFile& s) { s.data.truncate(4); },
       {"Cannot read TOC; the file ends after the version number"}},
      {"absurd TOC count", [](FontFile& s) { s.PutLe32(4, 0xFFFFFFF0); },
       {"Cannot read TOC; no space for 4294967280 records"}},
      {"no accelerators",
       [](FontFile& s) { s.PutLe32(8 + 16 * s.TocIndex(256), 0x4000); },
       {"Can not seek; no such entry in the TOC", "Can not seek to BDF accelerator information"}},
      {"no metrics", [](FontFile& s) { s.PutLe32(8 + 16 * s.TocIndex(4), 0x4000); },
       {"Can not seek; no such entry in the TOC", "Can not seek to font metric information"}},
      {"bitmap table beyond the end", [](FontFile& s) { s.PutLe32(8 + 16 * s.TocIndex(8) + 12, 0x7FFFFFF0); },
       {"Can not seek; fseek failed", "Can not seek to bitmap data"}},
      {"encodings table beyond the end",
       [](FontFile& s) { s.PutLe32(8 + 16 * s.TocIndex(32) + 12, uint32_t(s.data.size()) - 2); },
       {"Can not seek; fseek failed", "Can not seek to encoding data"}},
      {"bad metric format", [](FontFile& s) { s.PutLe32(s.TableOffset(4), 0x20C); },
       {"Bad font metric format 0x20c"}},
      {"absurd metric count", [](FontFile& s) { s.PutBe32(s.TableOffset(4) + 4, 0x10000000); },
       {"No space for font metric information"}},
      {"bad bitmap format", [](FontFile& s) { s.PutLe32(s.TableOffset(8), 0x10E); },
       {"Bad bitmap data format 0x10e"}},
      {"absurd bitmap count", [](FontFile& s) { s.PutBe32(s.TableOffset(8) + 4, 0x40000000); },
       {"No space for bitmap offsets array"}},
      {"glyph offset far outside",
       [](FontFile& s) { s.PutBe32(s.TableOffset(8) + 8 + 4 * 5, 0x7FFFFFFF); },
       {"Bitmap of glyph 5 lies outside the bitmap data"}},
      {"absurd bitmap size",
       [](FontFile& s) {
         const int base = s.TableOffset(8);
         const int glyphs = (uint8_t(s.data[base + 4]) << 24) | (uint8_t(s.data[base + 5]) << 16) |
                            (uint8_t(s.data[base + 6]) << 8) | uint8_t(s.data[base + 7]);
         s.PutBe32(base + 8 + 4 * glyphs + 4 * 2, 0xFFFFFF00);  // size for padding 4 (the file's)
       },
       {"Error reading bitmap data"}},
      {"bad encodings format", [](FontFile& s) { s.PutLe32(s.TableOffset(32), 0x30E); },
       {"Bad encodings format 0x30e"}},
      {"last column before first", [](FontFile& s) { s.PutBe16(s.TableOffset(32) + 4, 0x00FF); },
       {"No space for character encoding vector"}},
      {"absurd row range", [](FontFile& s) { s.PutBe16(s.TableOffset(32) + 10, 0xFFFF); },
       {"No space for character encoding vector"}},
      {"bad accelerator format", [](FontFile& s) { s.PutLe32(s.TableOffset(256), 0x20E); },
       {"Bad BDF accelerator format 0x20e"}},
      {"absurd ascent", [](FontFile& s) { s.PutBe32(s.TableOffset(256) + 12, 0x7FFFFFFF); },
       {"Bad font ascent 2147483647 or descent 4"}},
      {"odd glyph offset with 2-byte padding",
       [](FontFile& s) {
         // Read the padding-4 data as if it were padded to 2 bytes, with
         // the same length, so that only the odd offset is wrong.
         const int base = s.TableOffset(8);
         const int glyphs = (uint8_t(s.data[base + 4]) << 24) | (uint8_t(s.data[base + 5]) << 16) |
                            (uint8_t(s.data[base + 6]) << 8) | uint8_t(s.data[base + 7]);
         const int sizes = base + 8 + 4 * glyphs;
         s.data.replace(sizes + 4, 4, s.data.mid(sizes + 8, 4));
         s.PutLe32(base, 0x0D);
         s.PutBe32(base + 8 + 4 * 5, 1);
       },
       {"Internal error, bitmap data not word-aligned"}},
      // An 8-byte scan unit that would need its bytes swapped: the data is
      // left as it is and the font still loads.
      {"8-byte scan unit", [](FontFile& s) { s.PutLe32(s.TableOffset(8), 0x36); },
       {"Unknown scan unit format 8"}, true},
  };
  for (const Case& c : cases) {
    FontFile s = good;
    c.damage(s);
    const QString path = testenv::ProgramDir() + "/damaged.pcf";
    EXPECT_TRUE(testenv::WriteFile(path, s.data));
    testenv::Boxes().Clear();
    PCFFont pcf;
    EXPECT_EQ(pcf.ReadFont("damaged.pcf"), c.loads) << c.what;
    EXPECT_EQ(pcf.IsLoaded(), c.loads) << c.what;
    EXPECT_EQ(Messages(pcf, path), c.messages) << c.what;
    if (!c.loads) { EXPECT_EQ(pcf.TextWidth("ABC").width, 0) << c.what; }
  }
}

TEST(PCFFont, AFailedReadForgetsTheFontLoadedBefore) {
  PCFFont pcf;
  ASSERT_TRUE(pcf.ReadFont(MakePcf(MakeSourceFont(false, '?'), {}, "first.pcf")));
  EXPECT_TRUE(testenv::WriteFile(testenv::ProgramDir() + "/broken.pcf", "not a font"));
  EXPECT_FALSE(pcf.ReadFont("broken.pcf"));
  EXPECT_EQ(pcf.TextWidth("ABC").width, 0);
  EXPECT_TRUE(pcf.ReadFont("first.pcf"));
  EXPECT_GT(pcf.TextWidth("ABC").width, 0);
}

// Every prefix of a good file, and many randomly damaged copies, are refused
// or read without touching memory outside the data (run under ASan too).
TEST(PCFFont, TruncatedAndRandomlyDamagedFilesNeverCrash) {
  for (const char* pad : {"-p1", "-p2"}) {
    const QByteArray good =
        testenv::ReadFile(testenv::ProgramDir() + "/" + MakePcf(MakeSourceFont(false, '?'), {pad, "-l", "-L"}, "fuzz.pcf"));
    // A prefix that ends before the format word of the last table the
    // reader needs cannot be a font; later tables (names, widths) are not read.
    uint32_t lastNeeded = 0;
    for (uint32_t i = 0; i < Le32(good, 4); ++i) {
      const uint32_t type = Le32(good, 8 + 16 * int(i));
      if (type == 4 || type == 8 || type == 32 || type == 256)
        lastNeeded = std::max(lastNeeded, Le32(good, 8 + 16 * int(i) + 12) + 4);
    }
    PCFFont pcf;
    for (int len = 0; len <= good.size(); ++len) {
      testenv::Boxes().Clear();
      // Copy, so that ASan sees the end of the data exactly.
      const QByteArray prefix(good.constData(), len);
      const bool loaded = pcf.ReadFontData(prefix, "prefix");
      EXPECT_EQ(loaded, pcf.Messages().isEmpty()) << len;
      if (uint32_t(len) < lastNeeded) { EXPECT_FALSE(loaded) << len; }
      if (len == good.size()) { EXPECT_TRUE(loaded); }
    }
    std::mt19937 rng(99);
    std::vector<uint8_t> raster(size_t(PCFFont::RasterStride(kW) * kH));
    for (int round = 0; round < 3000; ++round) {
      QByteArray bad = good;
      const int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) bad[int(rng() % uint32_t(bad.size()))] = char(rng());
      testenv::Boxes().Clear();
      if (pcf.ReadFontData(bad, "random")) {
        std::string all;
        for (int c = 1; c < 256; ++c) all += char(c);
        pcf.TextWidth(all);
        pcf.RenderText(all, raster.data(), kW, kH, 0, 2, 2, 2);
      }
    }
  }
  testenv::Boxes().Clear();
}

}  // namespace
