// Fuzz target: picture files in the seven formats on arbitrary bytes, then
// the work every loaded picture can meet (black and white, resize, drawing
// raster, saving as TIFF) on whatever decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lli/llicodec.h"
#include "lli/llicore.h"

namespace {
LlValue Quiet(LlHandle) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LlHandle app = [] {
    LlHandle a = LloCreateObject(lli::kClassApplication, 0, 1, 0, "fuzz");
    LloSetProperty(a, lli::kPropErrorCallback, LlFunction(&Quiet));
    // The program allows pictures as large as the machine can hold; the
    // fuzzer runs in 2 GB, so its pictures are held to 50 million pixels.
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, 50000000);
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 1200ll << 20);
    return a;
  }();
  lli::core::Failure failure;
  auto picture = lli::core::DecodeImage(std::string(reinterpret_cast<const char*>(data), size), 0, failure);
  if (!picture) {
    if (failure.code == 0 || failure.message.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  // Keep the follow-up work small whatever size the file declares.
  if (picture->Width() * picture->Height() > 4000000) return 0;
  LlHandle h = lli::core::AddImage(app, std::move(picture));
  LlHandle bw = LliProcess(h, 0, 0, -1, -1, lli::kProcessReduceColors, lli::kDither, lli::kGrayScale, -1);
  LlHandle small = LliProcess(bw ? bw : h, 0, 0, -1, -1, lli::kProcessResize, 17, 11);
  LliOutput(small, 0, 0, -1, -1, lli::kOutputSave, lli::kFormatTif, 0, 0, LlText("image_decode_fuzz_out.tif"), lli::kTiffGroup4);
  for (LlHandle x : {h, bw, small}) LloDestroyObject(x);
  return 0;
}
