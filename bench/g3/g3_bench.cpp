// Group 3 rows: our codec against libtiff's on the same 1728 x 2200 pages
// (a sparse letter, dense small print, a dithered photograph, text around a
// halftone), in memory, in one run.
// Prints rows per second for each and the ratio (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "faximage/faxcodec.h"
#include "lli/tiffquiet.h"

namespace {

constexpr int kWidth = 1728;
constexpr int kRows = 2200;
// One bit per pixel, so a row is 216 bytes and a page 216 × 2200 = 475200 bytes.
constexpr size_t kStride = kWidth / 8;

// The kinds of page a fax carries; each stresses the codec differently.
enum PageKind { kSparseText, kDenseText, kPhoto, kMixed, kKinds };
// Indexed by PageKind; these names end every benchmark's name.
constexpr const char* kKindNames[kKinds] = {"sparse", "dense", "photo", "mixed"};

using Page = std::vector<uint8_t>;

// Most significant bit first: x = 10 sets mask 0x20 in byte 1. A set bit is black. There is no
// bounds check, so callers keep x and y inside the page.
void Set(Page& page, int x, int y) { page[y * kStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
void Fill(Page& page, int x0, int y0, int x1, int y1) {
  // The rectangle is half-open, [x0, x1) × [y0, y1), and is clipped at the right and bottom edges
  // only.
  for (int y = y0; y < y1 && y < kRows; ++y)
    for (int x = x0; x < x1 && x < kWidth; ++x) Set(page, x, y);
}

// Lines of letter-like strokes from row `from` to `to`, `pitch` rows apart.
void Text(Page& page, std::mt19937& rng, int from, int to, int pitch, int left, int right) {
  // A line takes about 30 rows; the loop stops before a line would run past `to`.
  for (int line = from; line + 30 < to; line += pitch) {
    // Letters start 0 to 19 pixels in from `left` and advance 13 to 20 pixels each.
    for (int x = left + static_cast<int>(rng() % 20); x + 16 < right; x += 13 + static_cast<int>(rng() % 8)) {
      // About one letter in six becomes a word space of 12 extra pixels.
      if (rng() % 6 == 0) { x += 12; continue; }
      // A stem 3 pixels wide and 16 to 25 rows tall, standing on the baseline at line + 26, a bar
      // across rows 12 and 13, and on half the letters a second stem.
      const int h = 16 + static_cast<int>(rng() % 10);
      Fill(page, x, line + 26 - h, x + 3, line + 26);
      Fill(page, x, line + 12, x + 9, line + 14);
      if (rng() % 2) Fill(page, x + 8, line + 12, x + 11, line + 26);
    }
  }
}

// A smooth tone (a radial gradient) error-diffused as a scanned photograph
// comes out of the fax page: mostly runs of one to four pixels.
void Photo(Page& page, int x0, int y0, int x1, int y1) {
  // The row buffers are one pixel wider on each side, so the neighbours of x0 and x1 - 1 stay in
  // range; err[x - x0 + 1] is the error carried to pixel x.
  std::vector<int> err(static_cast<size_t>(x1 - x0) + 2, 0), next(err.size(), 0);
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // The distance from the centre to a corner, so d runs from 0 to 1 and the tone from 40 (dark) at
  // the centre to 220 at the corners.
  const double reach = std::hypot(x1 - cx, y1 - cy);
  for (int y = y0; y < y1; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (int x = x0; x < x1; ++x) {
      const double d = std::hypot(x - cx, y - cy) / reach;
      const int v = static_cast<int>(40 + 180 * d) + err[x - x0 + 1];
      const int out = v < 128 ? 0 : 255;
      if (out == 0) Set(page, x, y);
      const int e = v - out;
      // Floyd–Steinberg weights: 7/16 to the right, 3/16, 5/16 and 1/16 to the next row. Integer
      // division drops a little of each error.
      err[x - x0 + 2] += e * 7 / 16;
      next[x - x0] += e * 3 / 16;
      next[x - x0 + 1] += e * 5 / 16;
      next[x - x0 + 2] += e / 16;
    }
    // The next row's errors become the current ones; the old buffer is cleared at the top of the
    // next row.
    std::swap(err, next);
  }
}

Page MakePage(PageKind kind) {
  Page page(kStride * kRows, 0);
  // A fixed seed makes each page the same in every run and for both codecs.
  std::mt19937 rng(42);
  switch (kind) {
    case kSparseText:  // a short note: a heading, a few lines, mostly paper
      Fill(page, 150, 150, 700, 190);
      Text(page, rng, 300, 560, 44, 150, 1500);
      break;
    case kDenseText:  // small print over the whole page, two columns
      Text(page, rng, 40, kRows - 40, 32, 60, 850);
      Text(page, rng, 40, kRows - 40, 32, 880, 1670);
      break;
    case kPhoto:
      Photo(page, 0, 0, kWidth, kRows);
      break;
    case kMixed: {  // text with a halftone picture in the middle
      Text(page, rng, 60, 900, 40, 100, kWidth - 100);
      Text(page, rng, 1500, kRows, 40, 100, kWidth - 100);
      static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
      for (int y = 920; y < 1480; ++y)
        for (int x = 300; x < 1428; ++x) {
          const int dx = x - 864, dy = y - 1200;
          // Ordered dither of a radial tone centred at (864, 1200). For example, dx = 300 and dy =
          // 0 give 90000 / 12000 = 7, so the 7 of the 16 cells with thresholds below 7 are black.
          // Level 0 gives white, and level 16 gives solid black.
          const int level = std::min(16, (dx * dx + dy * dy) / 12000);
          if (level > kBayer[y & 3][x & 3]) Set(page, x, y);
        }
      break;
    }
    // Not a page kind: it leaves the page blank.
    case kKinds:
      break;
  }
  return page;
}

const Page& PageOf(PageKind kind) {
  // The pages are built once, on first use, outside any timed loop, and all benchmarks share them.
  static const Page pages[kKinds] = {MakePage(kSparseText), MakePage(kDenseText), MakePage(kPhoto),
                                     MakePage(kMixed)};
  return pages[kind];
}

// A growable in-memory file for libtiff.
struct MemFile {
  std::vector<uint8_t> data;
  // The read and write position, in bytes from the start of `data`.
  toff_t pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Reading at or past the end returns 0 bytes; a read near the end returns only what is left.
  const toff_t avail = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
  const tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(avail));
  std::memcpy(buf, f->data.data() + f->pos, static_cast<size_t>(k));
  f->pos += static_cast<toff_t>(k);
  return k;
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Writing past the end grows the vector, and resize zero-fills any gap left by a seek beyond the
  // end.
  if (f->pos + n > f->data.size()) f->data.resize(f->pos + n);
  std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
  f->pos += static_cast<toff_t>(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  if (whence == SEEK_CUR) off += f->pos;
  if (whence == SEEK_END) off += f->data.size();
  // SEEK_SET keeps `off` as given. There is no bounds check, so the position may lie past the end
  // until the next write.
  f->pos = off;
  return off;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Returning 0 refuses mapping, so libtiff reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMem(MemFile& f, const char* mode) {
  // Rewinds, so a reused MemFile is read or rewritten from its start. The MemFile must outlive the
  // returned TIFF.
  f.pos = 0;
  return TIFFClientOpen("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// The whole page is one strip, in fine-mode fax resolution (204 × 196 dpi). MINISWHITE makes a set
// bit black, as Set draws it.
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
MemFile LibTiffFile(const Page& page, uint32_t group3Options) {
  MemFile f;
  TIFF* t = OpenMem(f, "w");
  SetG3Fields(t, group3Options);
  // The write call takes a non-const buffer, so it is given a copy and not the shared page.
  Page copy = page;
  TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
  TIFFClose(t);
  return f;
}

// Returns only the coded bytes of the strip, without the TIFF header, cut to the count actually
// read.
std::vector<uint8_t> RawStrip(MemFile f) {
  TIFF* t = OpenMem(f, "r");
  std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
  raw.resize(static_cast<size_t>(TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()))));
  TIFFClose(t);
  return raw;
}

void OursEncode(benchmark::State& state, PageKind kind) {
  const Page& page = PageOf(kind);
  faximage::FaxEncoder enc;
  for (auto _ : state) {
    // Each iteration sets the encoder up again for 1D and MSB-first coding, the same as libtiff's
    // FILLBITS-only options in LibTiffEncode.
    enc.Setup(faximage::kFillOrderMsbFirst, faximage::FaxDataFormat::OneDimensional);
    enc.Encode(page.data(), kWidth, kRows);
    benchmark::DoNotOptimize(enc.Data());
  }
  // Counting rows as items lets the figures read as rows per second.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void LibTiffEncode(benchmark::State& state, PageKind kind) {
  Page page = PageOf(kind);
  MemFile f;
  // Reserving 1 MB, and clearing without freeing, keeps the vector's growth out of the timing.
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

void OursDecode(benchmark::State& state, PageKind kind, uint32_t group3Options) {
  const Page& page = PageOf(kind);
  // Our decoder reads what libtiff coded; this preparation happens once, untimed.
  const std::vector<uint8_t> raw = RawStrip(LibTiffFile(page, group3Options));
  const auto format = (group3Options & GROUP3OPT_2DENCODING) ? faximage::FaxDataFormat::TwoDimensional
                                                             : faximage::FaxDataFormat::OneDimensional;
  Page out(page.size());
  faximage::FaxDecoder dec;
  for (auto _ : state) {
    dec.Setup(raw.data(), raw.data() + raw.size(), faximage::kFillOrderMsbFirst, format);
    for (int r = 0; r < kRows; ++r) dec.DecodeRow(out.data() + r * kStride, kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  // Checked after timing: a wrong decode marks the run as an error, and the reporter then ignores
  // it.
  if (out != page) state.SkipWithError("our decoder disagrees with the page");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void LibTiffDecode(benchmark::State& state, PageKind kind, uint32_t group3Options) {
  const Page& page = PageOf(kind);
  MemFile f = LibTiffFile(page, group3Options);
  Page out(page.size());
  for (auto _ : state) {
    // Each iteration reopens the file, so libtiff's time includes parsing the header, which our
    // decoder never has.
    TIFF* t = OpenMem(f, "r");
    TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(t);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != page) state.SkipWithError("libtiff disagrees with the page");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Keeps each benchmark's time per page so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  std::set<std::string> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions, the median aggregate replaces any iteration figure, and once a name has
      // a median, later iteration runs cannot overwrite it.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const std::string name = r.run_name.function_name;
      if (median || (r.run_type == Run::RT_Iteration && !medians.count(name)))
        seconds[name] = r.GetAdjustedRealTime() / 1e6;  // microseconds per page
      if (median) medians.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  imaging::SilenceLibTiff();
  struct Pair {
    std::string label, ours, peer;
  };
  std::vector<Pair> pairs;
  // Each kind registers one encode pair (1D only) and two decode pairs (1D and 2D), and records
  // the names so that the table can find them.
  for (int k = 0; k < kKinds; ++k) {
    const auto kind = static_cast<PageKind>(k);
    const std::string page = kKindNames[k];
    const std::string ours = "OursEncode/" + page, peer = "LibTiffEncode/" + page;
    benchmark::RegisterBenchmark(ours.c_str(), OursEncode, kind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(peer.c_str(), LibTiffEncode, kind)->Unit(benchmark::kMicrosecond);
    pairs.push_back({"encode 1D " + page, ours, peer});
    for (const auto& [dim, options] : {std::pair<std::string, uint32_t>{"1D", GROUP3OPT_FILLBITS},
                                       {"2D", GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING}}) {
      const std::string o = "OursDecode/" + dim + "/" + page, l = "LibTiffDecode/" + dim + "/" + page;
      benchmark::RegisterBenchmark(o.c_str(), OursDecode, kind, options)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(l.c_str(), LibTiffDecode, kind, options)->Unit(benchmark::kMicrosecond);
      pairs.push_back({"decode " + dim + " " + page, o, l});
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-18s %16s %16s %8s\n", "", "ours rows/s", "libtiff rows/s", "ratio");
  for (const Pair& p : pairs) {
    const auto ours = reporter.seconds.find(p.ours);
    const auto peer = reporter.seconds.find(p.peer);
    // A pair with either side filtered out or failed has no entry and no row.
    if (ours == reporter.seconds.end() || peer == reporter.seconds.end()) continue;
    // The ratio is libtiff's time over ours. For example, ours at 500 µs and libtiff at 1000 µs
    // give 4400000 and 2200000 rows/s and a ratio of 2.00.
    std::printf("%-18s %16.0f %16.0f %8.2f\n", p.label.c_str(), kRows / ours->second, kRows / peer->second,
                peer->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
