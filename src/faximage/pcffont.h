#pragma once
// Reader for bitmap fonts in the X Window System's portable compiled format
// (PCF) and a small text renderer into one-bit rasters. The tag line of every
// fax page is drawn with it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>
#include <vector>

namespace faximage {

class PCFFont {
 public:
  struct Extent {
    int width = 0;
    int height = 0;
  };

  // Reads the font file `name` from the read-only data folder (beside the
  // program in the build tree, <prefix>/share/telvora once installed, or
  // TELVORA_PROGRAM_DIR). Anything loaded before
  // is discarded first. Problems leave the font unloaded; Messages() tells
  // them (each meant for an "Error" box).
  bool ReadFont(const QString& name);
  // Same, from bytes already in memory; `path` names them in error messages.
  bool ReadFontData(const QByteArray& data, const QString& path);

  bool IsLoaded() const { return loaded_; }
  // What went wrong in the last read ("PCFFont: <file>: <problem>").
  const QStringList& Messages() const { return messages_; }
  int FontAscent() const { return fontAscent_; }
  int FontDescent() const { return fontDescent_; }
  int FontHeight() const { return fontAscent_ + fontDescent_; }

  // Width: the sum of the advance widths of the text's glyphs (0 without a
  // font); height: the font's ascent plus descent.
  Extent TextWidth(std::string_view text) const;

  // Draws `text` into a one-bit raster of w x h pixels (1 = black), rows of
  // RasterStride(w) bytes, leftmost pixel in the top bit of each byte. Text
  // that reaches the right margin continues on a new line while one fits
  // above the bottom margin. Returns the last baseline + bottom margin + font
  // descent, or 0 without a font.
  int RenderText(std::string_view text, uint8_t* raster, int w, int h, int startX,
                 int rightMargin, int topMargin, int bottomMargin) const;

  // Bytes per raster row for RenderText: whole 16-bit units.
  static int RasterStride(int w) { return (w + 15) / 16 * 2; }

 private:
  struct Glyph {
    int16_t leftSideBearing = 0;
    int16_t rightSideBearing = 0;
    int16_t characterWidth = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
    uint32_t offset = 0;  // into bitmap_, rows padded to 2 bytes
    int Columns() const { return rightSideBearing > leftSideBearing ? rightSideBearing - leftSideBearing : 0; }
    int Rows() const { return ascent + descent > 0 ? ascent + descent : 0; }
    int RowBytes() const { return (Columns() + 15) / 16 * 2; }
  };

  class Reader;
  struct TocEntry {
    uint32_t type, format, size, offset;
  };

  void Clear();
  bool Load(const QByteArray& data);
  bool ReadToc(Reader& in);
  bool SeekTable(Reader& in, uint32_t type, uint32_t& format);
  bool ReadMetrics(Reader& in);
  bool ReadBitmaps(Reader& in);
  bool ReadEncodings(Reader& in);
  bool ReadAccelerators(Reader& in);
  void Report(const QString& message) const;
  const Glyph* Lookup(char c) const;

  bool loaded_ = false;
  int fontAscent_ = 0;
  int fontDescent_ = 0;
  int firstColumn_ = 0;
  int lastColumn_ = -1;
  std::vector<Glyph> glyphs_;
  std::vector<uint8_t> bitmap_;
  std::vector<uint16_t> encoding_;  // glyph index per code, kNoGlyph for none
  int defaultGlyph_ = -1;
  std::vector<TocEntry> toc_;
  QString path_;  // while reading only
  mutable QStringList messages_;
};

}  // namespace faximage
