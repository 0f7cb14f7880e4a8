#include "faximage/faxcodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace faximage {
namespace {

struct Code {
  uint16_t bits;  // the code word, last bit in the least significant place
  uint8_t len;
};

// Terminating codes, run lengths 0 to 63.
static constexpr Code kWhiteTerminating[64] = {
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},     {0b1100, 4},
    {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},    {0b00111, 5},    {0b01000, 5},
    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},   {0b110101, 6},   {0b101010, 6},   {0b101011, 6},
    {0b0100111, 7},  {0b0001100, 7},  {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},
    {0b0101000, 7},  {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8}, {0b00010100, 8},
    {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8}, {0b00101001, 8}, {0b00101010, 8},
    {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8}, {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8},
    {0b00001011, 8}, {0b01010010, 8}, {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8},
    {0b00100101, 8}, {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8},
};

static constexpr Code kBlackTerminating[64] = {
    {0b0000110111, 10},   {0b010, 3},           {0b11, 2},            {0b10, 2},
    {0b011, 3},           {0b0011, 4},          {0b0010, 4},          {0b00011, 5},
    {0b000101, 6},        {0b000100, 6},        {0b0000100, 7},       {0b0000101, 7},
    {0b0000111, 7},       {0b00000100, 8},      {0b00000111, 8},      {0b000011000, 9},
    {0b0000010111, 10},   {0b0000011000, 10},   {0b0000001000, 10},   {0b00001100111, 11},
    {0b00001101000, 11},  {0b00001101100, 11},  {0b00000110111, 11},  {0b00000101000, 11},
    {0b00000010111, 11},  {0b00000011000, 11},  {0b000011001010, 12}, {0b000011001011, 12},
    {0b000011001100, 12}, {0b000011001101, 12}, {0b000001101000, 12}, {0b000001101001, 12},
    {0b000001101010, 12}, {0b000001101011, 12}, {0b000011010010, 12}, {0b000011010011, 12},
    {0b000011010100, 12}, {0b000011010101, 12}, {0b000011010110, 12}, {0b000011010111, 12},
    {0b000001101100, 12}, {0b000001101101, 12}, {0b000011011010, 12}, {0b000011011011, 12},
    {0b000001010100, 12}, {0b000001010101, 12}, {0b000001010110, 12}, {0b000001010111, 12},
    {0b000001100100, 12}, {0b000001100101, 12}, {0b000001010010, 12}, {0b000001010011, 12},
    {0b000000100100, 12}, {0b000000110111, 12}, {0b000000111000, 12}, {0b000000100111, 12},
    {0b000000101000, 12}, {0b000001011000, 12}, {0b000001011001, 12}, {0b000000101011, 12},
    {0b000000101100, 12}, {0b000001011010, 12}, {0b000001100110, 12}, {0b000001100111, 12},
};

// Make-up codes for 64, 128, ... 1728 (index n is the run 64 * (n + 1)).
static constexpr Code kWhiteMakeUp[27] = {
    {0b11011, 5},      {0b10010, 5},      {0b010111, 6},     {0b0110111, 7},    {0b00110110, 8},
    {0b00110111, 8},   {0b01100100, 8},   {0b01100101, 8},   {0b01101000, 8},   {0b01100111, 8},
    {0b011001100, 9},  {0b011001101, 9},  {0b011010010, 9},  {0b011010011, 9},  {0b011010100, 9},
    {0b011010101, 9},  {0b011010110, 9},  {0b011010111, 9},  {0b011011000, 9},  {0b011011001, 9},
    {0b011011010, 9},  {0b011011011, 9},  {0b010011000, 9},  {0b010011001, 9},  {0b010011010, 9},
    {0b011000, 6},     {0b010011011, 9},
};

static constexpr Code kBlackMakeUp[27] = {
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},
    {0b000000110011, 12},  {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13},
    {0b0000001101101, 13}, {0b0000001001010, 13}, {0b0000001001011, 13}, {0b0000001001100, 13},
    {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13}, {0b0000001110100, 13},
    {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13},
    {0b0000001011011, 13}, {0b0000001100100, 13}, {0b0000001100101, 13},
};

// Make-up codes shared by both colours for 1792 to 2560.
static constexpr Code kExtendedMakeUp[13] = {
    {0b00000001000, 11},  {0b00000001100, 11},  {0b00000001101, 11},  {0b000000010010, 12},
    {0b000000010011, 12}, {0b000000010100, 12}, {0b000000010101, 12}, {0b000000010110, 12},
    {0b000000010111, 12}, {0b000000011100, 12}, {0b000000011101, 12}, {0b000000011110, 12},
    {0b000000011111, 12},
};

static constexpr Code kEndOfLine = {0b000000000001, 12};
static constexpr int kLongestMakeUp = 2560;
// Room in the change arrays beyond the width: a row stores at most width + 2
// changes, and the reference row is followed by copies of the width.
static constexpr size_t kSpareChanges = 16;

// Two-dimensional modes.
enum Mode : uint8_t { kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kHorizontal, kPass, kExtension, kModeEol, kModeBad };
struct ModeCode {
  Code code;
  Mode mode;
};
static constexpr ModeCode kModeCodes[] = {
    {{0b0001, 4}, kPass},     {{0b001, 3}, kHorizontal}, {{0b1, 1}, kV0},
    {{0b011, 3}, kVR1},       {{0b000011, 6}, kVR2},     {{0b0000011, 7}, kVR3},
    {{0b010, 3}, kVL1},       {{0b000010, 6}, kVL2},     {{0b0000010, 7}, kVL3},
    {{0b0000001, 7}, kExtension},
};

// Lookup tables indexed by the next N bits of the data.
enum Kind : uint8_t { kBad, kTerminating, kMakeUp, kEol, kLonger };
struct Entry {
  int16_t run;
  uint8_t len;
  uint8_t kind;
};

template <int N>
struct RunTable {
  std::array<Entry, (1 << N)> e{};
  constexpr void Add(Code c, int run, Kind kind) {
    const int shift = N - c.len;
    for (int i = c.bits << shift; i < ((c.bits + 1) << shift); ++i)
      e[i] = Entry{static_cast<int16_t>(run), c.len, kind};
  }
  constexpr RunTable(const Code (&term)[64], const Code (&makeUp)[27]) {
    for (int i = 0; i < 64; ++i) Add(term[i], i, kTerminating);
    for (int i = 0; i < 27; ++i) Add(makeUp[i], 64 * (i + 1), kMakeUp);
    for (int i = 0; i < 13; ++i) Add(kExtendedMakeUp[i], 1792 + 64 * i, kMakeUp);
    // Eleven zeros start an EOL (possibly after fill bits).
    Add(Code{0, 11}, 0, kEol);
  }
};

static constexpr int kWhiteBits = 12;
static constexpr int kBlackBits = 13;
static constexpr RunTable<kWhiteBits> kWhiteTable(kWhiteTerminating, kWhiteMakeUp);
static constexpr RunTable<kBlackBits> kBlackTable(kBlackTerminating, kBlackMakeUp);

// Small first-level tables for the common short codes; kLonger sends the
// lookup on to the full table. They keep the hot data in a few cache lines.
template <int K, int N>
struct ShortTable {
  std::array<Entry, (1 << K)> e{};
  constexpr explicit ShortTable(const RunTable<N>& full) {
    for (int i = 0; i < (1 << K); ++i) {
      const Entry f = full.e[i << (N - K)];
      e[i] = f.len <= K && f.kind != kEol ? f : Entry{0, 0, kLonger};
    }
  }
};
static constexpr int kWhiteShortBits = 9;
static constexpr int kBlackShortBits = 8;
static constexpr ShortTable<kWhiteShortBits, kWhiteBits> kWhiteShort(kWhiteTable);
static constexpr ShortTable<kBlackShortBits, kBlackBits> kBlackShort(kBlackTable);

// Each entry packs the mode (low byte), the code length (next byte) and, for
// the vertical modes, a1 - b1 + 8 (third byte); one 32-bit load per mode.
constexpr uint32_t PackMode(Mode mode, int len, int offset) {
  return static_cast<uint32_t>(mode) | static_cast<uint32_t>(len) << 8 | static_cast<uint32_t>(offset + 8) << 16;
}
struct ModeTable {
  std::array<uint32_t, 128> e{};
  constexpr ModeTable() {
    constexpr int kOffset[] = {0, 1, 2, 3, -1, -2, -3};
    for (int i = 0; i < 128; ++i) e[i] = PackMode(kModeBad, 0, 0);
    for (const ModeCode& m : kModeCodes) {
      const int shift = 7 - m.code.len;
      for (int i = m.code.bits << shift; i < ((m.code.bits + 1) << shift); ++i)
        e[i] = PackMode(m.mode, m.code.len, m.mode <= kVL3 ? kOffset[m.mode] : 0);
    }
    e[0] = PackMode(kModeEol, 0, 0);  // seven zeros: only the start of an EOL can follow
  }
};
static constexpr ModeTable kModeTable;

// Reverses the bit order inside every byte of a word.
constexpr uint64_t ReverseBitsInBytes(uint64_t w) {
  w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
  w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
  w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
  return w;
}

constexpr uint8_t ReverseByte(uint8_t b) { return static_cast<uint8_t>(ReverseBitsInBytes(b)); }

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// Paints a row from its changing elements (in ascending order): within each
// 64-pixel word the changes flip bits of a mask, and a running XOR across
// the mask gives the pixels. A halftone with hundreds of short runs costs
// little more than text.
void FillRow(uint8_t* row, int width, const int* changes, int n) {
  const size_t words = (static_cast<size_t>(width) + 63) / 64;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (n == 0) {  // a blank row: most rows of a letter
    std::memset(row, 0, rowBytes);
    return;
  }
  uint64_t carry = 0;  // all ones while the colour is black
  int j = 0;
  for (size_t k = 0; k < words; ++k) {
    uint64_t m = 0;
    for (; j < n && static_cast<size_t>(changes[j] >> 6) == k; ++j) m ^= 1ull << (63 - (changes[j] & 63));
    uint64_t w = carry;
    if (m) {
      m ^= m >> 1;
      m ^= m >> 2;
      m ^= m >> 4;
      m ^= m >> 8;
      m ^= m >> 16;
      m ^= m >> 32;
      w ^= m;
      carry = (w & 1) ? ~0ull : 0;
    }
    // Pixels past the width stay white, also when the row ends black.
    if (k + 1 == words && (width & 63)) w &= ~0ull << (64 - (width & 63));
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(row + k * 8, &w, std::min<size_t>(8, rowBytes - k * 8));
  }
}

}  // namespace

// ---------------------------------------------------------------- decoder

void FaxDecoder::Setup(const uint8_t* data, const uint8_t* end, int fillOrder, FaxDataFormat format) {
  in_ = Bits{};
  in_.p = data;
  in_.end = (data && end && end > data) ? end : data;
  in_.lsbFirst = fillOrder == kFillOrderLsbFirst;
  format_ = format;
  atEol_ = false;
  rows_ = 0;
  emptyRows_ = 0;
  rtcRow_ = -1;
  refWidth_ = -1;
}

inline void FaxDecoder::Refill(Bits& in) {
  if (in.count > 56) return;
  if (in.end - in.p >= 8) {
    uint64_t w = LoadBigEndian64(in.p);
    if (in.lsbFirst) w = ReverseBitsInBytes(w);
    // Takes whole bytes only; the part of the next byte that lands in acc
    // is uncounted and is written over with the same bits on the next fill.
    in.acc |= w >> in.count;
    const int bytes = (63 - in.count) >> 3;
    in.p += bytes;
    in.count += bytes * 8;
    return;
  }
  while (in.count <= 56 && in.p < in.end) {
    const uint8_t b = in.lsbFirst ? ReverseByte(*in.p) : *in.p;
    ++in.p;
    in.acc |= static_cast<uint64_t>(b) << (56 - in.count);
    in.count += 8;
  }
}

// Skips to the next EOL (eleven or more zeros followed by a 1) and stops with
// the closing 1 as the next bit. False when the data ends first.
bool FaxDecoder::FindEol(int zeros) {
  Bits& in = in_;
  for (;;) {
    Refill(in);
    if (in.count == 0) return false;
    // Only the counted bits are valid.
    const uint64_t valid = in.acc & (~0ull << (64 - in.count));
    if (valid == 0) {
      zeros += in.count;
      in.acc = 0;
      in.count = 0;
      continue;
    }
    const int lz = std::countl_zero(valid);
    zeros += lz;
    in.acc <<= lz;
    in.count -= lz;
    if (zeros >= 11) {
      atEol_ = true;
      return true;
    }
    in.acc <<= 1;  // a lone 1 after too few zeros: not an EOL
    in.count -= 1;
    zeros = 0;
  }
}

// After a complete row: consumes the zero bits in front of the next EOL so
// that its closing 1 is the next bit. Leaves everything in place when what
// follows is not an EOL.
void FaxDecoder::ConsumeFillToEol() {
  Bits& in = in_;
  Refill(in);
  if (in.count == 0) return;
  const uint64_t valid = in.acc & (~0ull << (64 - in.count));
  if (valid == 0) {
    if (in.count < 12 && in.p >= in.end) return;  // trailing fill at the very end
    // A long stretch of zeros can only be fill in front of an EOL.
    const int zeros = in.count;
    in.acc = 0;
    in.count = 0;
    FindEol(zeros);
    return;
  }
  const int lz = std::countl_zero(valid);
  if (lz >= 11) {
    in.acc <<= lz;
    in.count -= lz;
    atEol_ = true;
  }
}

void FaxDecoder::ResetReference(int width) {
  ref_.assign(static_cast<size_t>(width) + kSpareChanges, width);
  refWidth_ = width;
}

// Reads one run (make-up codes and the terminating code) of one colour.
template <bool Black>
static inline bool ReadRun(FaxDecoder::Bits& in, int& run, bool& eol) {
  constexpr int kShort = Black ? kBlackShortBits : kWhiteShortBits;
  constexpr int kFull = Black ? kBlackBits : kWhiteBits;
  run = 0;
  for (;;) {
    if (in.count < kFull) FaxDecoder::Refill(in);
    Entry e = Black ? kBlackShort.e[in.acc >> (64 - kShort)] : kWhiteShort.e[in.acc >> (64 - kShort)];
    if (e.kind == kTerminating && e.len <= in.count) [[likely]] {
      in.acc <<= e.len;
      in.count -= e.len;
      run += e.run;
      return true;
    }
    if (e.kind == kLonger) e = Black ? kBlackTable.e[in.acc >> (64 - kFull)] : kWhiteTable.e[in.acc >> (64 - kFull)];
    if (e.kind == kEol) {
      eol = true;
      return false;
    }
    if (e.len > in.count || e.kind == kBad) return false;
    in.acc <<= e.len;
    in.count -= e.len;
    run += e.run;
    if (e.kind == kTerminating) return true;
  }
}

bool FaxDecoder::Decode1D(Bits& io, int width, int* cur, int& n, bool& eol) {
  // Local copies keep the bit state and the count in registers.
  Bits in = io;
  int k = n;
  const bool clean = [&] {
    const int maxChanges = width + 2;
    int a0 = 0;
    int run;
    for (;;) {
      if (!ReadRun<false>(in, run, eol)) return false;
      a0 += run;
      if (a0 >= width) return a0 == width;
      if (k >= maxChanges) return false;
      cur[k++] = a0;
      if (!ReadRun<true>(in, run, eol)) {
        --k;  // the rest of a row cut short stays white
        return false;
      }
      a0 += run;
      if (a0 >= width) return a0 == width;
      if (k >= maxChanges) return false;
      cur[k++] = a0;
    }
  }();
  io = in;
  n = k;
  return clean;
}

bool FaxDecoder::Decode2D(Bits& io, int width, const int* ref, int* cur, int& n, bool& eol) {
  Bits in = io;
  int k = n;
  bool cut = false;  // the row ran past the width and was cut there
  const bool clean = [&] {
    const int maxChanges = width + 2;
    int a0 = -1;  // in front of the first pixel
    int color = 0;
    int i = 0;  // ref[i] is b1: first change right of a0 with parity == colour
    for (;;) {
      if (in.count < 7) Refill(in);
      const uint32_t m = kModeTable.e[in.acc >> 57];
      const unsigned mode = m & 0xFF;
      const int len = static_cast<int>((m >> 8) & 0xFF);
      if (mode <= kVL3) {
        if (len > in.count) return false;
        in.acc <<= len;
        in.count -= len;
        // Vertical: a1 lies within three pixels of b1.
        const int a1 = ref[i] + static_cast<int>(m >> 16) - 8;
        if (a1 < 0 || a1 > width || (a0 >= 0 && a1 <= a0)) return false;
        if (a1 == width) return true;
        if (k >= maxChanges) return false;
        cur[k++] = a1;
        a0 = a1;
        color ^= 1;
        i = i > 0 ? i - 1 : 1;
      } else if (mode == kHorizontal) {
        if (len > in.count) return false;
        in.acc <<= len;
        in.count -= len;
        int r1, r2;
        if (color == 0) {
          if (!ReadRun<false>(in, r1, eol) || !ReadRun<true>(in, r2, eol)) return false;
        } else {
          if (!ReadRun<true>(in, r1, eol) || !ReadRun<false>(in, r2, eol)) return false;
        }
        const int a1 = std::max(a0, 0) + r1;
        const int a2 = a1 + r2;
        if (k + 2 > maxChanges) return false;
        if (a2 > width) {
          if (a1 < width) cur[k++] = a1;
          cut = true;
          return false;
        }
        if (a1 < width) cur[k++] = a1;
        if (a2 < width) cur[k++] = a2;
        a0 = a2;
        if (a0 >= width) return true;
      } else if (mode == kPass) {
        if (len > in.count) return false;
        in.acc <<= len;
        in.count -= len;
        a0 = ref[i + 1];
        if (a0 >= width) return a0 == width;
        i += 2;
      } else {
        if (mode == kModeEol) eol = true;
        return false;  // the EOL of the next row, an extension, a bad code
      }
      while (ref[i] <= a0) i += 2;
    }
  }();
  // A row that stopped early stays white from the last pixel decoded.
  if (!clean && !cut && (k & 1)) --k;
  io = in;
  n = k;
  return clean;
}

bool FaxDecoder::DecodeRow(uint8_t* row, int width) {
  if (width <= 0) return false;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const bool twoD = format_ == FaxDataFormat::TwoDimensional;
  if (twoD && refWidth_ != width) ResetReference(width);
  if (cur_.size() < static_cast<size_t>(width) + kSpareChanges) cur_.resize(static_cast<size_t>(width) + kSpareChanges);
  if (!atEol_ && !FindEol()) {
    if (row) std::memset(row, 0, rowBytes);
    return false;
  }
  Bits in = in_;
  // Consume the closing 1 of the EOL.
  Refill(in);
  in.acc <<= 1;
  in.count -= 1;
  atEol_ = false;

  bool oneD = true;
  if (twoD) {
    Refill(in);
    if (in.count == 0) {
      in_ = in;
      if (row) std::memset(row, 0, rowBytes);
      return false;
    }
    oneD = (in.acc >> 63) != 0;
    in.acc <<= 1;
    in.count -= 1;
  }
  int n = 0;
  bool eol = false;
  const bool clean = oneD ? Decode1D(in, width, cur_.data(), n, eol)
                          : Decode2D(in, width, ref_.data(), cur_.data(), n, eol);
  in_ = in;

  if (eol) {
    // The row stopped at the next EOL.
    FindEol();
    if (n == 0) {
      if (++emptyRows_ == 6 && rtcRow_ < 0) rtcRow_ = rows_ - 5;
    } else {
      emptyRows_ = 0;
    }
  } else {
    emptyRows_ = 0;
    if (clean) ConsumeFillToEol();
  }

  // Every stored change lies inside the row; a row cut short ends white.
  if (row) FillRow(row, width, cur_.data(), n);
  if (twoD) {
    // The reference row for the next one, followed by copies of the width.
    std::swap(ref_, cur_);
    std::fill(ref_.begin() + n, ref_.begin() + n + 8, width);
  }
  ++rows_;
  return clean;
}

bool FaxDecoder::NextRowIsOneDimensional() {
  if (format_ == FaxDataFormat::OneDimensional) return true;
  if (!atEol_ && !FindEol()) return true;
  Refill(in_);
  if (in_.count < 2) return true;
  return ((in_.acc >> 62) & 1) != 0;
}

// ---------------------------------------------------------------- encoder

void FaxEncoder::Setup(int fillOrder, FaxDataFormat format) {
  out_.clear();
  size_ = 0;
  acc_ = 0;
  bits_ = 0;
  lsbFirst_ = fillOrder == kFillOrderLsbFirst;
  format_ = format;
}

namespace {

// Bit writer state kept in locals while a row is coded: bits are added
// below the ones already there and leave in whole 32-bit groups.
struct BitWriter {
  uint64_t acc;
  int bits;
  uint8_t* o;
  bool lsbFirst;

  void Put(uint32_t code, int len) {
    acc |= static_cast<uint64_t>(code) << (64 - bits - len);
    bits += len;
    if (bits >= 32) {
      uint64_t w = acc >> 32;
      if (lsbFirst) w = ReverseBitsInBytes(w);
      const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(w));
      std::memcpy(o, &be, 4);
      o += 4;
      acc <<= 32;
      bits -= 32;
    }
  }

  template <bool Black>
  void PutRun(int run) {
    constexpr const Code(&term)[64] = Black ? kBlackTerminating : kWhiteTerminating;
    constexpr const Code(&makeUp)[27] = Black ? kBlackMakeUp : kWhiteMakeUp;
    while (run >= kLongestMakeUp + 64) {
      Put(kExtendedMakeUp[12].bits, kExtendedMakeUp[12].len);
      run -= kLongestMakeUp;
    }
    if (run >= 64) {
      const int m = run >> 6;
      const Code& c = m <= 27 ? makeUp[m - 1] : kExtendedMakeUp[m - 28];
      Put(c.bits, c.len);
      run &= 63;
    }
    Put(term[run].bits, term[run].len);
  }
};

// First pixel at or after pos whose colour differs from the given one, or
// width when the row keeps that colour to its end.
inline int NextChange(const uint64_t* words, size_t nWords, int pos, int width, uint64_t flip) {
  size_t wi = static_cast<size_t>(pos) >> 6;
  uint64_t w = (words[wi] ^ flip) & (~0ull >> (pos & 63));
  for (;;) {
    if (w) return std::min(width, static_cast<int>(wi * 64) + std::countl_zero(w));
    if (++wi >= nWords) return width;
    w = words[wi] ^ flip;
  }
}

}  // namespace

void FaxEncoder::Finish() {
  while (bits_ > 0) {
    uint8_t b = static_cast<uint8_t>(acc_ >> 56);
    if (lsbFirst_) b = ReverseByte(b);
    out_[size_++] = b;
    acc_ <<= 8;
    bits_ = bits_ > 8 ? bits_ - 8 : 0;
  }
  acc_ = 0;
}

void FaxEncoder::Encode(const uint8_t* bitmap, int width, int rows, size_t bytesPerRow) {
  if (!bitmap || width <= 0 || rows <= 0) return;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (bytesPerRow == 0) bytesPerRow = rowBytes;
  const size_t nWords = (static_cast<size_t>(width) + 63) / 64;
  words_.assign(nWords + 1, 0);
  // Worst case per row: every run one pixel long at no more than 12 bits a
  // code, make-up codes, the EOL and its padding.
  const size_t rowBound = static_cast<size_t>(width) * 2 + 16;
  BitWriter w{acc_, bits_, nullptr, lsbFirst_};
  for (int r = 0; r < rows; ++r) {
    if (out_.size() < size_ + rowBound + 8) out_.resize(std::max(out_.size() * 2, size_ + rowBound + 8));
    w.o = out_.data() + size_;
    const uint8_t* src = bitmap + static_cast<size_t>(r) * bytesPerRow;
    // Load the row as big-endian words so that runs are found a word at a time.
    const size_t full = rowBytes / 8;
    for (size_t k = 0; k < full; ++k) words_[k] = LoadBigEndian64(src + k * 8);
    if (rowBytes % 8) {
      uint8_t tail[8] = {};
      std::memcpy(tail, src + full * 8, rowBytes % 8);
      words_[full] = LoadBigEndian64(tail);
    }

    // Pad so that the EOL ends on a byte boundary.
    const int free = 8 - (w.bits & 7);
    if (free != 4) w.Put(0, free > 4 ? free - 4 : free + 4);
    if (format_ == FaxDataFormat::TwoDimensional)
      w.Put((kEndOfLine.bits << 1) | 1, kEndOfLine.len + 1);
    else
      w.Put(kEndOfLine.bits, kEndOfLine.len);

    const uint64_t* words = words_.data();
    int pos = 0;
    while (pos < width) {
      const int white = NextChange(words, nWords, pos, width, 0);
      w.PutRun<false>(white - pos);
      if (white >= width) break;
      const int black = NextChange(words, nWords, white, width, ~0ull);
      w.PutRun<true>(black - white);
      pos = black;
    }
    size_ = static_cast<size_t>(w.o - out_.data());
  }
  acc_ = w.acc;
  bits_ = w.bits;
  Finish();
}

}  // namespace faximage
