// Fuzz target: the Group 3 row decoder on arbitrary bytes.
//
// The first byte picks the fill order, the data format and the row width;
// the rest is the coded data. Every clean row is coded again by our encoder
// and must decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "faximage/faxcodec.h"

using faximage::FaxDataFormat;
using faximage::FaxDecoder;
using faximage::FaxEncoder;

namespace {
constexpr int kWidths[16] = {1728, 1728, 1728, 1728, 2048, 2432, 1216, 864, 1, 7, 8, 63, 100, 1729, 2625, 5200};
constexpr int kMaxRows = 3000;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int fillOrder = (data[0] & 1) ? 2 : 1;
  const FaxDataFormat format = (data[0] & 2) ? FaxDataFormat::TwoDimensional : FaxDataFormat::OneDimensional;
  const int width = kWidths[(data[0] >> 2) & 15];
  const bool probe = (data[0] & 0x40) != 0;
  const uint8_t* begin = data + 1;
  const uint8_t* end = data + size;

  FaxDecoder dec;
  dec.Setup(begin, end, fillOrder, format);
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t> row(stride), again(stride);
  for (int r = 0; r < kMaxRows && !dec.AtEnd(); ++r) {
    if (probe) dec.NextRowIsOneDimensional();
    const bool clean = dec.DecodeRow(row.data(), width);
    Check(dec.Position() >= begin && dec.Position() <= end);
    Check(dec.FirstUnconsumedByte() >= begin && dec.FirstUnconsumedByte() <= end);
    // Padding bits after the last pixel stay white.
    if (width % 8) Check((row[stride - 1] & (0xFF >> (width % 8))) == 0);
    if (!clean) continue;
    FaxEncoder enc;
    enc.Setup(fillOrder, format);
    enc.Encode(row.data(), width, 1);
    FaxDecoder check;
    check.Setup(enc.Data(), enc.Data() + enc.Size(), fillOrder, format);
    Check(check.DecodeRow(again.data(), width));
    Check(std::memcmp(row.data(), again.data(), stride) == 0);
  }
  return 0;
}
