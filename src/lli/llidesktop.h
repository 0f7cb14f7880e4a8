#pragma once
// Drawing, printing and the clipboard need the desktop (QtGui). The core
// library reaches them through this interface; telvora_gui provides it
// (lli/ui/lliqt.h) and programs with a display install it at start-up.
#include "lli/lli.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lli {

// A picture as 0xFFRRGGBB words, rows top to bottom (QImage::Format_RGB32).
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  double density = 0;  // dots per inch, 0 = unknown
};

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Paints the part (sx, sy, w, h) of `raster` with its top-left corner at
  // (dx, dy) of `device` (a QPaintDevice*). False with `error` set on failure.
  virtual bool Paint(LlValue device, const Raster& raster, int sx, int sy, int w, int h, int dx,
                     int dy, std::string& error) = 0;
  virtual bool CopyToClipboard(const Raster& raster, int bits, LlValue window, std::string& error) = 0;
  // Fills `raster` from the clipboard; `bits` gets 1 for a black-and-white
  // picture, else 24 (grey is found from the pixels by the library).
  virtual bool PasteFromClipboard(Raster& raster, LlValue window, std::string& error) = 0;
};

// nullptr removes them; the caller keeps ownership.
void SetDesktopServices(DesktopServices* services);
DesktopServices* CurrentDesktopServices();

}  // namespace lli
