#pragma once
// Group 3 (T.4) row codec used to splice the tag line into a fax page's coded
// data without going through libtiff: FaxDecoder walks and drops the top rows,
// FaxEncoder codes the rows that carry the text.
//
// Coded data may be in either TIFF fill order: 1 = first bit in the most
// significant bit of each byte, 2 = first bit in the least significant bit.
// Bitmaps are one bit a pixel, 0 white and 1 black, leftmost pixel in the
// most significant bit of each byte.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace faximage {

enum class FaxDataFormat { OneDimensional, TwoDimensional };

inline constexpr int kFillOrderMsbFirst = 1;
inline constexpr int kFillOrderLsbFirst = 2;

class FaxDecoder {
 public:
  // Starts decoding the bytes [data, end). Nothing at or past end is ever
  // read. Clears the bit accumulator, the reference row and the counters.
  void Setup(const uint8_t* data, const uint8_t* end, int fillOrder, FaxDataFormat format);

  // Decodes the next row, which must begin with an end-of-line code (any
  // bits before the next EOL are skipped). Stores the pixels in row
  // ((width + 7) / 8 bytes) unless row is null. Returns true when the row
  // decoded cleanly; a bad code, a run total that misses the width or the
  // end of the data ends the row early (it is then padded with white or cut
  // to the width) and returns false. Decoding always carries on at the next
  // EOL.
  bool DecodeRow(uint8_t* row, int width);

  // Finds the EOL in front of the next row and reports whether that row is
  // coded one-dimensionally (its tag bit), without consuming the EOL: the
  // next DecodeRow still decodes that row. One-dimensional data always
  // answers true and does not move. At the end of the data answers true.
  bool NextRowIsOneDimensional();

  // Where decoding stands: Position() is the address of the next byte to
  // fetch, PendingBits() the number of bits fetched from the bytes before it
  // and not yet consumed. After a row that ended at an EOL, every zero bit of
  // that EOL has been consumed and its closing 1 is the first pending bit, so
  // the byte that holds it carries no bits of earlier rows.
  const uint8_t* Position() const { return in_.p; }
  int PendingBits() const { return in_.count; }
  // The first byte that still holds bits not consumed: Position() minus the
  // whole bytes the pending bits take up.
  const uint8_t* FirstUnconsumedByte() const { return in_.p - (in_.count + 7) / 8; }

  int RowsDecoded() const { return rows_; }
  // Row number (counting from 0) where a run of six or more consecutive
  // empty rows began (the return-to-control sequence), or -1.
  int ReturnToControlRow() const { return rtcRow_; }
  // True once every bit of the data has been consumed or skipped.
  bool AtEnd() const { return in_.count == 0 && in_.p >= in_.end; }

  // The data being read and the bits fetched from it: the next bit in the
  // most significant place of acc, count of them valid.
  struct Bits {
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    uint64_t acc = 0;
    int count = 0;
    bool lsbFirst = false;
  };

  static void Refill(Bits& in);

 private:
  static bool Decode1D(Bits& in, int width, int* cur, int& n, bool& eol);
  static bool Decode2D(Bits& in, int width, const int* ref, int* cur, int& n, bool& eol);
  bool FindEol(int zeros = 0);
  void ConsumeFillToEol();
  void ResetReference(int width);

  Bits in_;
  FaxDataFormat format_ = FaxDataFormat::OneDimensional;
  bool atEol_ = false;
  int rows_ = 0;
  int emptyRows_ = 0;
  int rtcRow_ = -1;
  int refWidth_ = -1;
  // Changing elements: positions where the colour changes, starting from
  // white; the reference row is followed by several copies of the width.
  std::vector<int> cur_;
  std::vector<int> ref_;
};

class FaxEncoder {
 public:
  // Clears the output and sets how the following rows are coded. Rows are
  // always coded one-dimensionally; for two-dimensional data each EOL
  // carries the tag bit 1.
  void Setup(int fillOrder, FaxDataFormat format);

  // Appends rows of bitmap (bytesPerRow apart; 0 means (width + 7) / 8),
  // each after an EOL that ends on a byte boundary. The last byte is padded
  // with zero bits. No return-to-control sequence is written.
  void Encode(const uint8_t* bitmap, int width, int rows, size_t bytesPerRow = 0);

  const uint8_t* Data() const { return out_.data(); }
  size_t Size() const { return size_; }
  // Copy of the coded data.
  std::vector<uint8_t> Bytes() const { return {out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(size_)}; }

 private:
  void Finish();

  std::vector<uint8_t> out_;
  size_t size_ = 0;
  uint64_t acc_ = 0;  // bits not yet emitted, first in the most significant place
  int bits_ = 0;
  bool lsbFirst_ = false;
  FaxDataFormat format_ = FaxDataFormat::OneDimensional;
  std::vector<uint64_t> words_;
};

}  // namespace faximage
