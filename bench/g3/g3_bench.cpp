// Group 3 rows: our codec against libtiff's on the same 1728 x 2200 page
// (text-like strokes with a halftone picture), in memory, in one run.
// Prints rows per second for each and the ratio (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "faximage/faxcodec.h"
#include "faximage/tiffquiet.h"

namespace {

constexpr int kWidth = 1728;
constexpr int kRows = 2200;
constexpr size_t kStride = kWidth / 8;

std::vector<uint8_t> MakePage() {
  std::vector<uint8_t> page(kStride * kRows, 0);
  auto set = [&](int x, int y) { page[y * kStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7)); };
  auto fill = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1 && y < kRows; ++y)
      for (int x = x0; x < x1 && x < kWidth; ++x) set(x, y);
  };
  std::mt19937 rng(42);
  // Text: lines of letter-like strokes.
  for (int line = 60; line + 30 < kRows; line += 40) {
    if (line > 900 && line < 1500) continue;  // room for the picture
    for (int x = 100 + static_cast<int>(rng() % 20); x + 16 < kWidth - 100; x += 13 + static_cast<int>(rng() % 8)) {
      if (rng() % 6 == 0) { x += 12; continue; }
      const int h = 16 + static_cast<int>(rng() % 10);
      fill(x, line + 26 - h, x + 3, line + 26);
      fill(x, line + 12, x + 9, line + 14);
      if (rng() % 2) fill(x + 8, line + 12, x + 11, line + 26);
    }
  }
  // Halftone: a dithered radial gradient.
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 920; y < 1480; ++y)
    for (int x = 300; x < 1428; ++x) {
      const int dx = x - 864, dy = y - 1200;
      const int level = std::min(16, (dx * dx + dy * dy) / 12000);
      if (level > kBayer[y & 3][x & 3]) set(x, y);
    }
  return page;
}

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = MakePage();
  return page;
}

// A growable in-memory file for libtiff.
struct MemFile {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const toff_t avail = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
  const tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(avail));
  std::memcpy(buf, f->data.data() + f->pos, static_cast<size_t>(k));
  f->pos += static_cast<toff_t>(k);
  return k;
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + n > f->data.size()) f->data.resize(f->pos + n);
  std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
  f->pos += static_cast<toff_t>(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  if (whence == SEEK_CUR) off += f->pos;
  if (whence == SEEK_END) off += f->data.size();
  f->pos = off;
  return off;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMem(MemFile& f, const char* mode) {
  f.pos = 0;
  return TIFFClientOpen("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

void SetG3Fields(TIFF* t, uint32_t group3Options) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, group3Options);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// The page as a Group 3 TIFF coded by libtiff.
MemFile LibTiffFile(uint32_t group3Options) {
  MemFile f;
  TIFF* t = OpenMem(f, "w");
  SetG3Fields(t, group3Options);
  std::vector<uint8_t> page = Page();
  TIFFWriteEncodedStrip(t, 0, page.data(), static_cast<tmsize_t>(page.size()));
  TIFFClose(t);
  return f;
}

std::vector<uint8_t> RawStrip(MemFile f) {
  TIFF* t = OpenMem(f, "r");
  std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
  raw.resize(static_cast<size_t>(TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()))));
  TIFFClose(t);
  return raw;
}

void OursEncode(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  faximage::FaxEncoder enc;
  for (auto _ : state) {
    enc.Setup(faximage::kFillOrderMsbFirst, faximage::FaxDataFormat::OneDimensional);
    enc.Encode(page.data(), kWidth, kRows);
    benchmark::DoNotOptimize(enc.Data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void LibTiffEncode(benchmark::State& state) {
  std::vector<uint8_t> page = Page();
  MemFile f;
  f.data.reserve(1 << 20);
  for (auto _ : state) {
    f.data.clear();
    TIFF* t = OpenMem(f, "w");
    SetG3Fields(t, GROUP3OPT_FILLBITS);
    TIFFWriteEncodedStrip(t, 0, page.data(), static_cast<tmsize_t>(page.size()));
    TIFFClose(t);
    benchmark::DoNotOptimize(f.data.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void OursDecode(benchmark::State& state, uint32_t group3Options) {
  const std::vector<uint8_t> raw = RawStrip(LibTiffFile(group3Options));
  const auto format = (group3Options & GROUP3OPT_2DENCODING) ? faximage::FaxDataFormat::TwoDimensional
                                                             : faximage::FaxDataFormat::OneDimensional;
  std::vector<uint8_t> out(Page().size());
  faximage::FaxDecoder dec;
  for (auto _ : state) {
    dec.Setup(raw.data(), raw.data() + raw.size(), faximage::kFillOrderMsbFirst, format);
    for (int r = 0; r < kRows; ++r) dec.DecodeRow(out.data() + r * kStride, kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != Page()) state.SkipWithError("our decoder disagrees with the page");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void LibTiffDecode(benchmark::State& state, uint32_t group3Options) {
  MemFile f = LibTiffFile(group3Options);
  std::vector<uint8_t> out(Page().size());
  for (auto _ : state) {
    TIFF* t = OpenMem(f, "r");
    TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(t);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != Page()) state.SkipWithError("libtiff disagrees with the page");
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(OursEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibTiffEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OursDecode, 1D, GROUP3OPT_FILLBITS)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LibTiffDecode, 1D, GROUP3OPT_FILLBITS)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OursDecode, 2D, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LibTiffDecode, 2D, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per page so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  std::set<std::string> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const std::string name = r.run_name.str();
      if (median || (r.run_type == Run::RT_Iteration && !medians.count(name)))
        seconds[name] = r.GetAdjustedRealTime() / 1e6;  // microseconds per page
      if (median) medians.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  faximage::SilenceLibTiff();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[][2] = {
      {{"encode 1D", ""}, {"OursEncode", "LibTiffEncode"}},
      {{"decode 1D", ""}, {"OursDecode/1D", "LibTiffDecode/1D"}},
      {{"decode 2D", ""}, {"OursDecode/2D", "LibTiffDecode/2D"}},
  };
  std::printf("\n%-10s %16s %16s %8s\n", "", "ours rows/s", "libtiff rows/s", "ratio");
  for (const auto& p : pairs) {
    const auto ours = reporter.seconds.find(p[1].first);
    const auto peer = reporter.seconds.find(p[1].second);
    if (ours == reporter.seconds.end() || peer == reporter.seconds.end()) continue;
    std::printf("%-10s %16.0f %16.0f %8.2f\n", p[0].first, kRows / ours->second, kRows / peer->second,
                peer->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
