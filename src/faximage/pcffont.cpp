/*
 * Parses a PCF font held in memory and draws text with it. Load runs the table readers in a fixed
 * order: table of contents, metrics, bitmaps, encodings, accelerators. The bitmap reader needs the
 * glyph count from the metrics, and the encoding reader drops glyph indices beyond it. Any failure
 * clears all state, so IsLoaded stays false. After loading, glyph rows sit in bitmap_ with the
 * leftmost pixel in the top bit, each row padded to 2 bytes. TextWidth and RenderText find glyphs
 * through Lookup.
 */
#include "faximage/pcffont.h"

#include <QFile>

#include <algorithm>
#include <new>

#include "platform/paths.h"
#include "platform/paths.h"

namespace faximage {
namespace {

constexpr uint32_t kPcfVersion = 0x70636601;  // "\1fcp" read least significant byte first

// Table types that the renderer needs; the others are ignored.
constexpr uint32_t kMetricsTable = 1u << 2;
constexpr uint32_t kBitmapsTable = 1u << 3;
constexpr uint32_t kEncodingsTable = 1u << 5;
constexpr uint32_t kAcceleratorsTable = 1u << 8;

// Bits of a table's format word.
constexpr uint32_t kPaddingMask = 0x3;     // glyph rows padded to 1 << n bytes
constexpr uint32_t kByteOrderMsb = 1u << 2;
constexpr uint32_t kBitOrderMsb = 1u << 3;
constexpr uint32_t kScanUnitShift = 4;     // scan unit 1 << n bytes, bits 4-5
constexpr uint32_t kCompressedMetrics = 0x100;

constexpr uint16_t kNoGlyph = 0xFFFF;

// A glyph wider than this is not drawn (no font for a fax header needs one).
constexpr int kMaxGlyphColumns = 48;
// Upper bound for the bitmap area after re-padding; several glyphs may share
// bytes of the file, so the file size alone does not bound it.
constexpr size_t kMaxPaddedBitmapBytes = 64u << 20;
// Ascent and descent of a sane bitmap font, in pixels.
constexpr long kMaxFontExtent = 32767;

// Swaps the two nibbles, then the bit pairs in each nibble, then neighbouring bits. Example: 0x01
// becomes 0x10, then 0x40, then 0x80.
constexpr uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// Example: RoundUp(3, 4) is 4, RoundUp(8, 4) is 8 and RoundUp(0, 4) is 0. `unit` must not be 0.
size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// Sizes are checked against the file before this; an allocation can still
// fail when memory is short, and that is reported like any other problem.
template <typename T>
bool Allocate(std::vector<T>& v, size_t n) {
  try {
    v.assign(n, T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

// Cursor over the font file in memory. Every read is checked against the end
// of the data by the caller through Has().
class PCFFont::Reader {
 public:
  // Keeps a pointer into `data`, so the byte array must outlive the reader. Load's parameter does
  // for the whole load.
  explicit Reader(const QByteArray& data)
      : data_(reinterpret_cast<const uint8_t*>(data.constData())), size_(size_t(data.size())) {}

  // Takes a 64-bit count so that callers can pass products such as count * 16 without wrapping. It
  // relies on pos_ not being past size_, because the subtraction is unsigned.
  bool Has(uint64_t n) const { return n <= size_ - pos_; }
  size_t Size() const { return size_; }
  void Seek(size_t pos) { pos_ = pos; }
  void Skip(size_t n) { pos_ += n; }
  void SetMsbFirst(bool msb) { msb_ = msb; }
  const uint8_t* Here() const { return data_ + pos_; }

  // Byte order is chosen by msb_. Example: the bytes 01 02 03 04 give 0x04030201 least significant
  // byte first, and 0x01020304 otherwise.
  uint32_t U32() {
    const uint8_t* p = data_ + pos_;
    pos_ += 4;
    return msb_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  uint16_t U16() {
    const uint8_t* p = data_ + pos_;
    pos_ += 2;
    return msb_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  uint8_t U8() { return data_[pos_++]; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool msb_ = false;
};

// lastColumn_ -1 below firstColumn_ 0 puts every code outside the column range, and defaultGlyph_
// -1 then makes Lookup return nullptr.
void PCFFont::Clear() {
  loaded_ = false;
  fontAscent_ = fontDescent_ = 0;
  firstColumn_ = 0;
  lastColumn_ = -1;
  glyphs_.clear();
  bitmap_.clear();
  encoding_.clear();
  defaultGlyph_ = -1;
  toc_.clear();
}

// messages_ is mutable so that const members can report too.
void PCFFont::Report(const QString& message) const {
  const QString file = path_.isEmpty() ? QStringLiteral("<unknown file>") : path_;
  messages_ << QStringLiteral("PCFFont: %1: %2").arg(file, message);
}

// path_ is set only for the length of the load, so Report can name the file. It is cleared on
// every way out.
bool PCFFont::ReadFont(const QString& name) {
  Clear();
  messages_.clear();
  path_ = platform::DataFolder() + name;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) {
    Report(QStringLiteral("Can not open file"));
    path_.clear();
    return false;
  }
  const QByteArray data = file.readAll();
  file.close();
  const bool ok = Load(data);
  path_.clear();
  return ok;
}

bool PCFFont::ReadFontData(const QByteArray& data, const QString& path) {
  Clear();
  messages_.clear();
  path_ = path;
  const bool ok = Load(data);
  path_.clear();
  return ok;
}

// The && chain stops at the first failing reader, whose Report has already said why.
bool PCFFont::Load(const QByteArray& data) {
  Reader in(data);
  const bool ok = ReadToc(in) && ReadMetrics(in) && ReadBitmaps(in) && ReadEncodings(in) &&
                  ReadAccelerators(in);
  toc_.clear();
  if (!ok) {
    Clear();
    return false;
  }
  loaded_ = true;
  return true;
}

// The version and the entry count are always read least significant byte first. The count is
// checked against 16 bytes per entry before anything is allocated, so a huge count fails at Has.
bool PCFFont::ReadToc(Reader& in) {
  in.SetMsbFirst(false);
  const uint32_t version = in.Has(4) ? in.U32() : 0;
  if (version != kPcfVersion) {
    Report(QString::asprintf("Cannot read TOC; bad version number %lu", static_cast<unsigned long>(version)));
    return false;
  }
  if (!in.Has(4)) {
    Report(QStringLiteral("Cannot read TOC; the file ends after the version number"));
    return false;
  }
  const uint32_t count = in.U32();
  if (!in.Has(uint64_t(count) * 16)) {
    Report(QString::asprintf("Cannot read TOC; no space for %lu records", static_cast<unsigned long>(count)));
    return false;
  }
  if (!Allocate(toc_, count)) {
    Report(QString::asprintf("Cannot read TOC; no space for %lu records", static_cast<unsigned long>(count)));
    return false;
  }
  for (TocEntry& e : toc_) {
    e.type = in.U32();
    e.format = in.U32();
    e.size = in.U32();
    e.offset = in.U32();
  }
  return true;
}

// Positions the reader behind the format word of the first table of `type`
// and sets the table's byte order.
bool PCFFont::SeekTable(Reader& in, uint32_t type, uint32_t& format) {
  // Only the first entry of a type is used, and later duplicates are ignored.
  const auto it = std::find_if(toc_.begin(), toc_.end(), [type](const TocEntry& e) { return e.type == type; });
  if (it == toc_.end()) {
    Report(QStringLiteral("Can not seek; no such entry in the TOC"));
    return false;
  }
  // Adds in 64 bits so that an offset near 2^32 cannot wrap. The check ensures the format word
  // lies inside the file.
  if (uint64_t(it->offset) + 4 > in.Size()) {
    Report(QStringLiteral("Can not seek; fseek failed"));
    return false;
  }
  in.Seek(it->offset);
  // The format word itself is least significant byte first. Its byte-order bit then sets the order
  // for the rest of the table.
  in.SetMsbFirst(false);
  format = in.U32();
  in.SetMsbFirst(format & kByteOrderMsb);
  return true;
}

bool PCFFont::ReadMetrics(Reader& in) {
  uint32_t format = 0;
  if (!SeekTable(in, kMetricsTable, format)) {
    Report(QStringLiteral("Can not seek to font metric information"));
    return false;
  }
  const QString noSpace = QStringLiteral("No space for font metric information");
  // The whole format word is compared. Below 0x100 the metrics are uncompressed: a 32-bit count,
  // then six 16-bit fields per glyph. From 0x100 to 0x1FF they are compressed: a 16-bit count,
  // then five bytes per glyph.
  if (format < kCompressedMetrics) {
    if (!in.Has(4)) return Report(noSpace), false;
    const uint32_t count = in.U32();
    if (!in.Has(uint64_t(count) * 12) || !Allocate(glyphs_, count)) return Report(noSpace), false;
    for (Glyph& g : glyphs_) {
      g.leftSideBearing = int16_t(in.U16());
      g.rightSideBearing = int16_t(in.U16());
      g.characterWidth = int16_t(in.U16());
      g.ascent = int16_t(in.U16());
      g.descent = int16_t(in.U16());
      in.U16();  // attributes
    }
  } else if (format <= 0x1FF) {
    if (!in.Has(2)) return Report(noSpace), false;
    const uint16_t count = in.U16();
    if (!in.Has(uint64_t(count) * 5) || !Allocate(glyphs_, count)) return Report(noSpace), false;
    for (Glyph& g : glyphs_) {
      // Compressed bytes carry a bias of 128. Example: byte 133 gives 5, and byte 126 gives -2.
      g.leftSideBearing = int16_t(in.U8() - 128);
      g.rightSideBearing = int16_t(in.U8() - 128);
      g.characterWidth = int16_t(in.U8() - 128);
      g.ascent = int16_t(in.U8() - 128);
      g.descent = int16_t(in.U8() - 128);
    }
  } else {
    Report(QString::asprintf("Bad font metric format 0x%lx", static_cast<unsigned long>(format)));
    return false;
  }
  return true;
}

// Table layout after the format word: a 32-bit glyph count, one offset per glyph, four sizes (one
// per padding of 1, 2, 4 or 8 bytes), then the bitmap data.
bool PCFFont::ReadBitmaps(Reader& in) {
  uint32_t format = 0;
  if (!SeekTable(in, kBitmapsTable, format)) {
    Report(QStringLiteral("Can not seek to bitmap data"));
    return false;
  }
  if (format > 0xFF) {
    Report(QString::asprintf("Bad bitmap data format 0x%lx", static_cast<unsigned long>(format)));
    return false;
  }
  if (!in.Has(4)) return Report(QStringLiteral("No space for bitmap offsets array")), false;
  const uint32_t count = in.U32();
  // The 16 covers the four sizes that follow the offsets.
  if (!in.Has(uint64_t(count) * 4 + 16))
    return Report(QStringLiteral("No space for bitmap offsets array")), false;
  // offsets is indexed by glyph alongside glyphs_, so the two counts must agree.
  if (count != glyphs_.size()) {
    Report(QString::asprintf("Bitmap table holds %lu glyphs, metrics table %lu", static_cast<unsigned long>(count),
                             static_cast<unsigned long>(glyphs_.size())));
    return false;
  }
  std::vector<uint32_t> offsets;
  if (!Allocate(offsets, count)) return Report(QStringLiteral("No space for bitmap offsets array")), false;
  for (uint32_t& o : offsets) o = in.U32();
  uint32_t sizes[4];
  for (uint32_t& s : sizes) s = in.U32();
  const uint32_t padIndex = format & kPaddingMask;
  // The size for the file's own padding is used. Example: padIndex 2 means rows padded to 4 bytes,
  // with the data length taken from sizes[2].
  const uint32_t length = sizes[padIndex];
  if (!in.Has(length)) return Report(QStringLiteral("Error reading bitmap data")), false;
  std::vector<uint8_t> data;
  if (!Allocate(data, length)) return Report(QStringLiteral("No space for bitmap data array")), false;
  std::copy_n(in.Here(), length, data.begin());

  // Normalise to most significant bit = leftmost pixel, bytes in pixel order.
  if (!(format & kBitOrderMsb))
    for (uint8_t& b : data) b = ReverseBits(b);
  // When byte and bit order differ, the bytes of each scan unit are reversed. Example: with unit
  // 4, bytes b0 b1 b2 b3 become b3 b2 b1 b0. Trailing bytes short of a whole unit stay put. An
  // 8-byte unit is only reported, and loading goes on.
  if (bool(format & kByteOrderMsb) != bool(format & kBitOrderMsb)) {
    const int unit = 1 << ((format >> kScanUnitShift) & 3);
    if (unit == 2) {
      for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
    } else if (unit == 4) {
      for (size_t i = 0; i + 3 < data.size(); i += 4) {
        std::swap(data[i], data[i + 3]);
        std::swap(data[i + 1], data[i + 2]);
      }
    } else if (unit != 1) {  // single bytes have no order to undo
      Report(QString::asprintf("Unknown scan unit format %d", unit));
    }
  }

  // Every glyph's rows must lie inside the data before anything is copied.
  const size_t pad = size_t(1) << padIndex;
  uint64_t paddedTotal = 0;
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    const Glyph& g = glyphs_[i];
    // Example: a glyph of 10 columns and 12 rows with pad 4 takes 2 bytes rounded up to 4 per row,
    // 48 bytes in all. Testing offsets[i] first keeps the unsigned subtraction from wrapping.
    const uint64_t oldBytes = uint64_t(g.Rows()) * RoundUp((g.Columns() + 7) / 8, pad);
    if (offsets[i] > data.size() || oldBytes > data.size() - offsets[i]) {
      Report(QString::asprintf("Bitmap of glyph %lu lies outside the bitmap data", static_cast<unsigned long>(i)));
      return false;
    }
    // Counts the same glyph at 2-byte rows: (10 + 15) / 16 * 2 is 2 bytes, times 12 rows is 24.
    paddedTotal += uint64_t(g.Rows()) * g.RowBytes();
  }

  // At pad 2 the file's rows already match RowBytes, so the data is kept as it is and the file's
  // offsets serve directly. Odd offsets are refused.
  if (pad == 2) {
    for (size_t i = 0; i < glyphs_.size(); ++i) {
      if (offsets[i] & 1) {
        Report(QStringLiteral("Internal error, bitmap data not word-aligned"));
        return false;
      }
      glyphs_[i].offset = offsets[i];
    }
    bitmap_ = std::move(data);
    return true;
  }

  // Glyphs may share bytes in the file, so this total can exceed the data read. The limit caps it
  // before allocating.
  if (paddedTotal > kMaxPaddedBitmapBytes) {
    Report(QStringLiteral("No space for padded bitmap data array"));
    return false;
  }
  if (!Allocate(bitmap_, size_t(paddedTotal))) {
    Report(QStringLiteral("No space for padded bitmap data array"));
    return false;
  }
  size_t next = 0;
  // Glyphs are laid out one after another. Each row copies the smaller of the two widths. Example:
  // 17 columns at pad 1 gives an old row of 3 bytes and a new row of 4, and the fourth byte keeps
  // the zero from Allocate. At pad 4 a row of 4 bytes keeps only its first 2.
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    Glyph& g = glyphs_[i];
    const size_t oldRow = RoundUp((g.Columns() + 7) / 8, pad);
    const size_t newRow = g.RowBytes();
    const size_t copy = std::min(oldRow, newRow);
    for (int r = 0; r < g.Rows(); ++r)
      std::copy_n(data.begin() + offsets[i] + r * oldRow, copy, bitmap_.begin() + next + r * newRow);
    g.offset = uint32_t(next);
    next += newRow * g.Rows();
  }
  return true;
}

// After the format word come five 16-bit values: first and last column, first and last row, and
// the default character. Then one 16-bit glyph index per cell, columns varying fastest. Example:
// columns 32 to 126 in a single row give 95 entries.
bool PCFFont::ReadEncodings(Reader& in) {
  uint32_t format = 0;
  if (!SeekTable(in, kEncodingsTable, format)) {
    Report(QStringLiteral("Can not seek to encoding data"));
    return false;
  }
  if (format > 0xFF) {
    Report(QString::asprintf("Bad encodings format 0x%lx", static_cast<unsigned long>(format)));
    return false;
  }
  const QString noSpace = QStringLiteral("No space for character encoding vector");
  if (!in.Has(10)) return Report(noSpace), false;
  const int firstCol = in.U16();
  const int lastCol = in.U16();
  const int firstRow = in.U16();
  const int lastRow = in.U16();
  const int defaultChar = in.U16();
  // Reversed ranges are refused before the entry count is computed from them.
  if (lastCol < firstCol || lastRow < firstRow) return Report(noSpace), false;
  const size_t columns = size_t(lastCol - firstCol + 1);
  const size_t entries = columns * size_t(lastRow - firstRow + 1);
  if (!in.Has(uint64_t(entries) * 2) || !Allocate(encoding_, entries)) return Report(noSpace), false;
  for (uint16_t& e : encoding_) {
    e = in.U16();
    if (e >= glyphs_.size()) e = kNoGlyph;  // also covers the file's own "none"
  }
  firstColumn_ = firstCol;
  lastColumn_ = lastCol;

  defaultGlyph_ = -1;
  // 0xFFFF means no default. Otherwise the high byte is the row and the low byte the column.
  // Example: 0x0020 is row 0, column 32, found at entry (32 - firstCol) + columns * (0 -
  // firstRow). A default outside the table or mapped to no glyph leaves defaultGlyph_ at -1.
  if (defaultChar != 0xFFFF) {
    const int row = defaultChar >> 8;
    const int col = defaultChar & 0xFF;
    if (row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol) {
      const uint16_t g = encoding_[size_t(col - firstCol) + columns * size_t(row - firstRow)];
      if (g != kNoGlyph) defaultGlyph_ = g;
    }
  }
  return true;
}

bool PCFFont::ReadAccelerators(Reader& in) {
  uint32_t format = 0;
  if (!SeekTable(in, kAcceleratorsTable, format)) {
    Report(QStringLiteral("Can not seek to BDF accelerator information"));
    return false;
  }
  if (format >= 0x200) {
    Report(QString::asprintf("Bad BDF accelerator format 0x%lx", static_cast<unsigned long>(format)));
    return false;
  }
  // Covers the 8 bytes skipped plus the 32-bit ascent and descent.
  if (!in.Has(16)) {  // the table ends before the ascent and descent
    Report(QStringLiteral("Can not seek to BDF accelerator information"));
    return false;
  }
  in.Skip(8);  // flags: no overlap, constant metrics, terminal font, ...
  // Both are read as signed 32-bit values. The range check keeps each non-negative and within
  // 32767, so FontHeight's sum fits an int.
  const long ascent = int32_t(in.U32());
  const long descent = int32_t(in.U32());
  if (ascent < 0 || descent < 0 || ascent > kMaxFontExtent || descent > kMaxFontExtent) {
    Report(QString::asprintf("Bad font ascent %ld or descent %ld", ascent, descent));
    return false;
  }
  fontAscent_ = int(ascent);
  fontDescent_ = int(descent);
  return true;
}

const PCFFont::Glyph* PCFFont::Lookup(char c) const {
  // The char goes through signed char, so bytes from 0x80 up become negative codes. Only codes
  // within firstColumn_ to lastColumn_ index the table, by column offset alone. Any other code
  // gets defaultGlyph_. A code inside the range with no glyph gives nullptr rather than the
  // default.
  const int code = static_cast<signed char>(c);
  int index = defaultGlyph_;
  if (code >= firstColumn_ && code <= lastColumn_) {
    const uint16_t e = encoding_[size_t(code - firstColumn_)];
    index = e == kNoGlyph ? -1 : e;
  }
  return index < 0 ? nullptr : &glyphs_[size_t(index)];
}

PCFFont::Extent PCFFont::TextWidth(std::string_view text) const {
  Extent e;
  // Height is filled in even without a font, and is then 0, since Clear zeroes ascent and descent.
  e.height = fontAscent_ + fontDescent_;
  if (!loaded_) return e;
  for (char c : text)
    if (const Glyph* g = Lookup(c)) e.width += g->characterWidth;
  return e;
}

int PCFFont::RenderText(std::string_view text, uint8_t* raster, int w, int h, int startX, int rightMargin,
                        int topMargin, int bottomMargin) const {
  if (!loaded_) return 0;
  const int stride = RasterStride(w);
  // The first baseline sits one ascent below topMargin.
  int penX = startX;
  int baseline = topMargin + fontAscent_;
  for (char c : text) {
    const Glyph* g = Lookup(c);
    if (!g) continue;
    // Wraps when the glyph's advance would pass w - rightMargin. Example: topMargin 2, ascent 12,
    // descent 3 gives baseline 14. A wrap moves it to 29, and with h 40 and bottomMargin 10 that
    // fits below 30. The next wrap would reach 44 and stops the text, and the function returns 29
    // + 10 + 3 = 42.
    if (w - rightMargin < penX + g->characterWidth) {
      const int next = baseline + fontAscent_ + fontDescent_;
      if (next >= h - bottomMargin) break;
      baseline = next;
      penX = startX;
    }
    const int columns = g->Columns();
    // A glyph of 48 columns or more is skipped entirely.
    if (columns >= kMaxGlyphColumns) continue;
    const int rowBytes = g->RowBytes();
    const int top = baseline - g->ascent;
    const int left = penX + g->leftSideBearing;
    for (int r = 0; r < g->Rows(); ++r) {
      const int y = top + r;
      // Clips pixel by pixel to the raster, so glyphs may hang over any edge.
      if (y < 0 || y >= h) continue;
      const uint8_t* src = bitmap_.data() + g->offset + size_t(r) * rowBytes;
      uint8_t* dst = raster + size_t(y) * stride;
      for (int col = 0; col < columns; ++col) {
        const int x = left + col;
        if (x < 0 || x >= w) continue;
        const uint8_t mask = uint8_t(0x80 >> (x & 7));
        // Clear source bits are written as white too. Every pixel of the glyph's box overwrites
        // what the raster held there.
        if (src[col >> 3] & (0x80 >> (col & 7)))
          dst[x >> 3] |= mask;
        else
          dst[x >> 3] &= uint8_t(~mask);
      }
    }
    penX += g->characterWidth;
  }
  return baseline + bottomMargin + fontDescent_;
}

}  // namespace faximage
