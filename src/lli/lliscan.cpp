// Scanning through SANE: the device is chosen among those found (the choice
// is remembered for the run) and scans one page with its own defaults, in
// colour where it offers colour.
#include "lli/lliscan.h"

#include "lli/llipixels.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <iterator>

using namespace lli;

namespace {

// The chooser lives in a function-local static, built on first use and shared by every ScanImage
// call in the run; LliSetScanChooser replaces it.
LliScanChooser& chooser() {
  static LliScanChooser c;
  return c;
}
// Name of the device used last, kept for the run so that the next scan preselects it; empty until
// the first device is chosen.
std::string& rememberedDevice() {
  static std::string name;
  return name;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Puts the device into its colour mode when it has one; otherwise it keeps
// its default.
void ChooseColourMode(SANE_Handle h) {
  // Option 0 of a SANE device holds the option count, so the walk starts at 1 and ends when the
  // descriptor comes back null.
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return;
    if (!d->name || std::strcmp(d->name, SANE_NAME_SCAN_MODE) != 0) continue;
    // Only the first option named as the scan mode counts: if it is not a settable string list,
    // the device keeps its default mode.
    if (d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap) ||
        d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
      return;
    for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s) {
      const std::string v = Lower(*s);
      if (v == "color" || v == "colour") {
        // The buffer has the size the option declares (at least 1) and is zero-filled, so the
        // strncpy of at most size-1 characters always leaves a terminating zero.
        std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
        std::strncpy(value.data(), *s, value.size() - 1);
        sane_control_option(h, i, SANE_ACTION_SET_VALUE, value.data(), nullptr);
        return;
      }
    }
    return;
  }
}

// Reads the current resolution option; 0 means "unknown" (no option, inactive, too small,
// unreadable or not a number), and the caller then uses kDefaultDensity.
double Resolution(SANE_Handle h) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return 0;
    if (!d->name || std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) != 0) continue;
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return 0;
    // One spare word beyond the declared size; only the first word is used, so an option holding
    // several values gives its first one.
    std::vector<SANE_Word> v(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
    if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, v.data(), nullptr) != SANE_STATUS_GOOD) return 0;
    if (d->type == SANE_TYPE_INT) return v[0];
    if (d->type == SANE_TYPE_FIXED) return SANE_UNFIX(v[0]);
    return 0;
  }
}

// The scanner library and its backends set signal handlers of their own
// (after a scan, SIGTERM no longer reached the program: a logout killed it
// without saving its settings). The handlers found before the scan are put
// back after it.
struct SignalHandlersKept {
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction saved[std::size(kSignals)] = {};
  bool ok[std::size(kSignals)] = {};
  SignalHandlersKept() {
    // `ok` records which handlers were read, so the destructor restores only those.
    for (size_t i = 0; i < std::size(kSignals); ++i) ok[i] = sigaction(kSignals[i], nullptr, &saved[i]) == 0;
  }
  ~SignalHandlersKept() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
      if (ok[i]) sigaction(kSignals[i], &saved[i], nullptr);
  }
  SignalHandlersKept(const SignalHandlersKept&) = delete;
  SignalHandlersKept& operator=(const SignalHandlersKept&) = delete;
};

// Session of the SANE library for one scan.
struct SaneSession {
  // The destructor runs cancel and close before sane_exit, and skips each step whose set-up never
  // happened.
  bool started = false;
  SANE_Handle device = nullptr;
  ~SaneSession() {
    if (device) {
      sane_cancel(device);
      sane_close(device);
    }
    if (started) sane_exit();
  }
};

// One sample of a frame as 0..255.
inline std::uint8_t Sample(const std::vector<std::uint8_t>& data, const SANE_Parameters& p, int line,
                           int index, bool grayOneIsBlack) {
  // Rows start at line * bytes_per_line; with 16 bits the high byte is kept (0xABCD gives 0xAB);
  // with 1 bit, sample 10 is bit 5 (mask 0x20) of the row's byte 1.
  const size_t row = static_cast<size_t>(line) * p.bytes_per_line;
  if (p.depth == 8) return data[row + index];
  if (p.depth == 16) {
    std::uint16_t v;
    std::memcpy(&v, &data[row + static_cast<size_t>(index) * 2], 2);  // host byte order
    return static_cast<std::uint8_t>(v >> 8);
  }
  const bool bit = (data[row + index / 8] >> (7 - index % 8)) & 1;
  // Grey 1-bit frames use 1 for black, colour ones 1 for full intensity; the caller says which.
  return grayOneIsBlack ? (bit ? 0 : 255) : (bit ? 255 : 0);
}

}  // namespace

// When the chooser tests false, ScanImage asks no one and uses the remembered device or the first
// one.
void LliSetScanChooser(LliScanChooser c) { chooser() = std::move(c); }

namespace lli::core {

LlHandle ScanImage(LlHandle application) {
  const char* action = "Scan";
  // Every failure raises kErrScanFailed for the application and returns the null handle 0.
  auto fail = [&](const std::string& message) -> LlHandle {
    Raise(application, {kErrScanFailed, message, action, 0, 0});
    return 0;
  };
  const SignalHandlersKept handlers;  // outlives the session, so restores after sane_exit
  // Declared after `handlers`, so it is destroyed first: the device is closed and SANE exited
  // before the signal handlers are put back.
  SaneSession session;
  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return fail("The scanner interface cannot be started.");
  session.started = true;

  const SANE_Device** list = nullptr;
  // SANE_FALSE asks for network devices too, not only local ones.
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list || !list[0])
    return fail("No scanner was found.");
  std::vector<LliScanDevice> devices;
  for (const SANE_Device** d = list; *d; ++d)
    devices.push_back({(*d)->name ? (*d)->name : "", (*d)->vendor ? (*d)->vendor : "",
                       (*d)->model ? (*d)->model : "", (*d)->type ? (*d)->type : ""});
  int chosen = 0;
  for (size_t i = 0; i < devices.size(); ++i)
    if (devices[i].name == rememberedDevice()) chosen = static_cast<int>(i);
  if (chooser()) {
    // The chooser gets the list and the preselected index; any index outside the list, such as -1,
    // means the user cancelled.
    chosen = chooser()(devices, chosen);
    if (chosen < 0 || chosen >= static_cast<int>(devices.size()))
      return fail("The scan was cancelled.");
  }
  // The choice is remembered before opening, so it is preselected next time even if opening fails.
  rememberedDevice() = devices[chosen].name;
  const std::string deviceName = devices[chosen].name;

  SANE_Status st = sane_open(deviceName.c_str(), &session.device);
  if (st != SANE_STATUS_GOOD) {
    // Cleared so that the session does not cancel or close a device that never opened.
    session.device = nullptr;
    return fail("The scanner \"" + deviceName + "\" cannot be opened: " + sane_strstatus(st));
  }
  ChooseColourMode(session.device);
  const double dpi = Resolution(session.device);

  Progress progress(application, 0, kGroupCreate, kSourceScan, kScanMode);
  // Frames as they arrive: one RGB or grey frame, or red, green and blue.
  std::vector<std::uint8_t> frames[3];
  SANE_Parameters params[3] = {};
  SANE_Frame kind = SANE_FRAME_GRAY;
  // At most three passes: a single grey or RGB frame ends at last_frame, a three-pass scan brings
  // red, green and blue in turn.
  for (int pass = 0; pass < 3; ++pass) {
    st = sane_start(session.device);
    if (st != SANE_STATUS_GOOD) return fail(std::string("The scan cannot start: ") + sane_strstatus(st));
    SANE_Parameters p;
    if (sane_get_parameters(session.device, &p) != SANE_STATUS_GOOD)
      return fail("The scanner reports no picture size.");
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) return fail("The scanner sends an unknown sample size.");
    if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0 || p.pixels_per_line > 65535)
      return fail("The scanner reports no picture size.");
    int slot = 0;
    switch (p.format) {
      case SANE_FRAME_GRAY:
      case SANE_FRAME_RGB:
        kind = p.format;
        break;
      case SANE_FRAME_RED: slot = 0; kind = SANE_FRAME_RED; break;
      // Green and blue also set `kind` to RED, which marks a three-pass scan for the code after
      // the loop.
      case SANE_FRAME_GREEN: slot = 1; kind = SANE_FRAME_RED; break;
      case SANE_FRAME_BLUE: slot = 2; kind = SANE_FRAME_RED; break;
      default:
        return fail("The scanner sends a picture format this program does not know.");
    }
    params[slot] = p;
    auto& data = frames[slot];
    const double expected = p.lines > 0 ? double(p.lines) * p.bytes_per_line : 0;
    std::vector<SANE_Byte> buf(64 * 1024);
    // 2^31 bytes: a frame that grows past this is refused rather than read on.
    const size_t limit = size_t(1) << 31;  // far beyond any page
    for (;;) {
      SANE_Int len = 0;
      st = sane_read(session.device, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
      if (st == SANE_STATUS_EOF) break;
      if (st != SANE_STATUS_GOOD) return fail(std::string("The scan failed: ") + sane_strstatus(st));
      data.insert(data.end(), buf.begin(), buf.begin() + len);
      if (data.size() > limit) return fail("The scanner sends more data than a page can hold.");
      // With the line count unknown, each pass shows half-done; for three passes, green at half
      // gives (1 + 0.5) / 3 = 0.5.
      const double part = expected > 0 ? double(data.size()) / expected : 0.5;
      if (!progress.Step((pass + std::min(part, 1.0)) / (p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB ? 1 : 3)))
        return fail("The scan operation was aborted.");
    }
    if (p.last_frame) break;
  }

  const SANE_Parameters& p0 = params[0];
  // A three-pass scan that ended without its red frame has nothing to measure
  // the picture by.
  if (p0.bytes_per_line <= 0) return fail("The scanner sent colour frames that do not match.");
  const int width = p0.pixels_per_line;
  // Whole lines only: 10,000 bytes at 3,000 bytes a line give 3 lines, and the partial fourth is
  // dropped; three-pass scans keep the shortest frame.
  int lines = static_cast<int>(frames[0].size() / static_cast<size_t>(p0.bytes_per_line));
  if (kind == SANE_FRAME_RED) {
    for (int c = 1; c < 3; ++c) {
      if (params[c].pixels_per_line != width || params[c].bytes_per_line <= 0)
        return fail("The scanner sent colour frames that do not match.");
      lines = std::min(lines, static_cast<int>(frames[c].size() / static_cast<size_t>(params[c].bytes_per_line)));
    }
  }
  if (lines <= 0) return fail("The scanner sent no picture.");
  // Every frame read below must hold a whole row of samples in each line;
  // the green and blue frames of a three-pass scan carry their own depth.
  const auto linesHoldWidth = [&](const SANE_Parameters& p) {
    // For a 100-pixel-wide RGB frame at 16 bits: 300 samples × 16 = 4,800 bits, so a line needs at
    // least 600 bytes.
    const size_t samples = static_cast<size_t>(width) * (kind == SANE_FRAME_RGB ? 3 : 1);
    const size_t bits = samples * static_cast<size_t>(p.depth);
    return static_cast<size_t>(p.bytes_per_line) * 8 >= bits;
  };
  for (int c = 0; c < (kind == SANE_FRAME_RED ? 3 : 1); ++c)
    if (!linesHoldWidth(params[c])) return fail("The scanner sent lines shorter than its picture width.");

  try {
    std::unique_ptr<ImageData> d;
    const double density = dpi > 0 ? dpi : kDefaultDensity;
    if (kind == SANE_FRAME_GRAY) {
      std::vector<std::uint8_t> grey(static_cast<size_t>(width) * lines);
      for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x) grey[static_cast<size_t>(y) * width + x] = Sample(frames[0], p0, y, x, true);
      if (p0.depth == 1)
        d = ImageData::FromBlackAndWhite(width, lines, std::move(grey), density);
      else
        d = std::make_unique<ImageData>(ImportGray(width, lines, grey.data()), 8);
    } else {
      std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * lines * 3);
      for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                kind == SANE_FRAME_RGB ? Sample(frames[0], p0, y, x * 3 + c, false)
                                       : Sample(frames[c], params[c], y, x, false);
      d = std::make_unique<ImageData>(ImportRgb(width, lines, rgb.data()), 24);
    }
    d->SetDensity(density);
    LlHandle h = AddImage(application, std::move(d));
    progress.SetImage(h);
    return h;
  } catch (...) {
    // The code is set again after the conversion so that any caught exception reports as a scan
    // failure.
    Failure f = FromCurrentException(kErrScanFailed, action);
    f.code = kErrScanFailed;
    Raise(application, f);
    return 0;
  }
}

}  // namespace lli::core
