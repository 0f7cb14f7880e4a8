// Fuzz target: the PCF font reader on arbitrary bytes, and drawing with
// whatever font it accepts.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "faximage/pcffont.h"
#include "platform/messagebox.h"

namespace {

// Error boxes are part of every rejected file; keep them off the terminal.
class SilentBoxes : public platform::MessageBoxService {
 public:
  int Show(const QString&, const QString&, unsigned) override { return platform::IDOK; }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentBoxes boxes;
  platform::SetMessageBoxService(&boxes);

  faximage::PCFFont font;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (!font.ReadFontData(bytes, QStringLiteral("fuzz"))) {
    Check(!font.IsLoaded());
    return 0;
  }
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  Check(font.TextWidth(all).height == font.FontHeight());

  // A tag-line sized raster and a tiny one, with margins that push the pen
  // outside the raster on both sides.
  for (int w : {1728, 9}) {
    const int h = font.FontHeight() + 4 > 64 ? 64 : font.FontHeight() + 4;
    std::vector<uint8_t> raster(static_cast<size_t>(faximage::PCFFont::RasterStride(w)) * static_cast<size_t>(h));
    font.RenderText(all, raster.data(), w, h, -20, 2, 2, 2);
    font.RenderText(all, raster.data(), w, h, w / 2, -5, -3, 2);
  }
  return 0;
}
