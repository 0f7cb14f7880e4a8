// LliOutput (draw, save, print) and LloClipboard.
#include "lli/llicodec.h"
#include "lli/llicore.h"
#include "lli/llipixels.h"

#include <QFileInfo>

using namespace lli;
using namespace lli::core;

namespace lli {
namespace {
// Not owned here; it stays null until a program with a display installs one, and until then
// drawing, printing and the clipboard raise errors.
DesktopServices* g_desktop = nullptr;
}
void SetDesktopServices(DesktopServices* services) { g_desktop = services; }
DesktopServices* CurrentDesktopServices() { return g_desktop; }
}  // namespace lli

namespace lli::core {

namespace {

// The screen pixels of part of a picture.
std::shared_ptr<Raster> MakeRaster(const ImageData& d, long x, long y, unsigned long w, unsigned long h) {
  auto r = std::make_shared<Raster>();
  r->width = static_cast<int>(w);
  r->height = static_cast<int>(h);
  r->density = d.Density();
  r->pixels.resize(static_cast<size_t>(w) * h);
  // Black-and-white bytes are read directly. The stride is the whole picture width, so with x=10,
  // y=2 and a width of 100 the first byte read is index 210. A non-zero byte becomes white and
  // zero becomes black.
  if (const auto* bw = d.BlackAndWhite()) {
    const unsigned long stride = d.Width();
    for (unsigned long row = 0; row < h; ++row) {
      const std::uint8_t* from = bw->data() + (static_cast<size_t>(y) + row) * stride + x;
      std::uint32_t* to = r->pixels.data() + static_cast<size_t>(row) * w;
      for (unsigned long i = 0; i < w; ++i) to[i] = from[i] ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return r;
  }
  // `d` is const here, so the const Gm() runs and the buffer is kept. Only the requested area is
  // exported, as 8-bit RGB triples that are packed into opaque 0xFFRRGGBB.
  auto rgb = ExportRgb(d.Gm(), x, y, w, h);
  for (size_t i = 0; i < r->pixels.size(); ++i)
    r->pixels[i] = 0xFF000000u | (std::uint32_t(rgb[i * 3]) << 16) |
                   (std::uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
  return r;
}

// From this size on, a picture drawn only in part (a window shows a piece of
// it) is turned into screen pixels for that part alone: the whole would
// take seconds and hundreds of megabytes.
constexpr long long kDrawInPartPixels = 4'000'000;

}  // namespace

std::shared_ptr<const Raster> RasterOf(ImageData& d) {
  // The whole-picture raster is built once, stored on the ImageData and shared with every later
  // draw, print and clipboard copy.
  if (!d.raster) d.raster = MakeRaster(d, 0, 0, d.Width(), d.Height());
  return d.raster;
}

}  // namespace lli::core

namespace {

// Format by the file name's extension, for saves that name none (format 0).
int FormatFromPath(const std::string& path, LlValue& parameter) {
  // The extension is upper-cased first, so "scan.jpeg" and "scan.JPEG" both match JPEG.
  const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toUpper();
  struct Ext {
    const char* ext;
    int format;
    LlValue parameter;
  };
  static constexpr Ext kExtensions[] = {
      {"BMP", kFormatBmp, 1}, {"GIF", kFormatGif, 0},      {"JPG", kFormatJpg, 75},
      {"JPEG", kFormatJpg, 75}, {"PCX", kFormatPcx, 100},  {"PNG", kFormatPng, 0},
      {"TGA", kFormatTga, 0}, {"TIF", kFormatTif, kTiffLzw}, {"TIFF", kFormatTif, kTiffLzw},
  };
  for (const auto& e : kExtensions) {
    if (ext == QLatin1String(e.ext)) {
      // A caller's non-zero parameter wins; only zero takes the table's value.
      if (parameter == 0) parameter = e.parameter;
      return e.format;
    }
  }
  // An unknown or missing extension saves as BMP with the same parameter the BMP entry gives.
  if (parameter == 0) parameter = 1;
  return kFormatBmp;
}

}  // namespace

int LliOutput(LlHandle image, int left, int top, int right, int bottom, int operation, LlValue p1,
              LlValue p2, LlValue p3, LlValue p4, LlValue p5, LlValue /*p6*/, LlValue /*p7*/,
              LlValue /*p8*/, LlValue /*p9*/) {
  const char* action = operation == kOutputSave    ? "Save picture"
                       : operation == kOutputDraw  ? "Draw picture"
                       : operation == kOutputPrint ? "Print picture"
                                                   : "Output";
  Object* o = FindImage(image);
  if (!o) {
    Raise(image, {kErrBadHandle, "No such image.", action, 0, 0});
    return 0;
  }
  ImageData& d = *o->image;
  switch (operation) {
    case kOutputSave: {
      // For a save, p4 is the file name as a C string, p1 the format and p5 the format parameter.
      const char* path = reinterpret_cast<const char*>(p4);
      if (!path || !*path) {
        Raise(image, {kErrBadArgument, "No file name given.", action, 0, 0});
        return 0;
      }
      int format = static_cast<int>(p1);
      LlValue parameter = p5;
      if (format == kFormatAuto) format = FormatFromPath(path, parameter);
      Rect rc;
      // ResolveRect fails when the rectangle lies outside the picture; rc.whole marks one that
      // covers all of it.
      if (!ResolveRect(d, left, top, right, bottom, rc)) {
        Raise(image, {kErrBadArgument, "The rectangle lies outside the picture.", action, 0, left});
        return 0;
      }
      // Progress starts before writing and reaches its end only on success.
      Progress progress(0, image, kGroupOutput, operation, format);
      Failure failure;
      bool ok;
      if (rc.whole) {
        ok = WriteImageFile(d, path, format, parameter, failure);
      } else {
        try {
          // The const cast keeps `d` and its buffer untouched, and the copy is what gets cropped.
          // Clearing the page geometry afterwards removes the offset that the crop leaves, so the
          // saved file starts at 0,0.
          Magick::Image img = static_cast<const ImageData&>(d).Gm();
          img.crop(Magick::Geometry(rc.width, rc.height, rc.x, rc.y));
          img.page(Magick::Geometry(0, 0, 0, 0));
          ok = WriteImageFile(ImageData(std::move(img), d.bits), path, format, parameter, failure);
        } catch (...) {
          failure = FromCurrentException(kErrWriteFailed, action);
          ok = false;
        }
      }
      if (!ok) {
        Raise(image, failure);
        return 0;
      }
      progress.Step(1.0);
      return 1;
    }
    case kOutputDraw:
    case kOutputPrint: {
      DesktopServices* desktop = CurrentDesktopServices();
      // Drawing takes the device from p4 and printing from p1. Both use p2 and p3 as the
      // destination corner.
      const LlValue device = operation == kOutputDraw ? p4 : p1;
      const int dx = static_cast<int>(p2), dy = static_cast<int>(p3);
      if (!device) {
        Raise(image, {kErrBadArgument, "No device to draw on.", action, 0, 0});
        return 0;
      }
      if (!desktop) {
        Raise(image, {kErrOutputFailed, "Drawing and printing need the desktop.", action, 0, 0});
        return 0;
      }
      Rect rc;
      // Unlike a save, an area outside the picture counts as success here.
      if (!ResolveRect(d, left, top, right, bottom, rc)) {
        // Nothing of the picture lies in the area asked for: nothing to draw.
        return 1;
      }
      std::unique_ptr<Progress> progress;
      if (operation == kOutputPrint)
        progress = std::make_unique<Progress>(0, image, kGroupOutput, operation, p1);
      std::string error;
      try {
        const long long whole = static_cast<long long>(d.Width()) * d.Height();
        // Example: an 8000×6000 picture has 48,000,000 pixels, at least 4,000,000, and a 1920×1080
        // view times 4 is 8,294,400, no more than 48,000,000. So only that part is rasterised, and
        // it is painted from its own origin (0,0). This happens only when drawing and when no
        // whole raster is cached yet; printing always uses the whole raster.
        const bool inPart = operation == kOutputDraw && !d.raster && whole >= kDrawInPartPixels &&
                            static_cast<long long>(rc.width) * static_cast<long long>(rc.height) * 4 <= whole;
        const auto raster = inPart ? MakeRaster(d, rc.x, rc.y, rc.width, rc.height) : RasterOf(d);
        // With the whole raster, the source offset is the rectangle's own corner.
        if (!desktop->Paint(device, *raster, inPart ? 0 : static_cast<int>(rc.x), inPart ? 0 : static_cast<int>(rc.y),
                            static_cast<int>(rc.width), static_cast<int>(rc.height), dx, dy, error)) {
          Raise(image, {kErrOutputFailed, error.empty() ? "Cannot draw the picture." : error, action, 0, 0});
          return 0;
        }
      } catch (...) {
        Raise(image, FromCurrentException(kErrOutputFailed, action));
        return 0;
      }
      if (progress) progress->Step(1.0);
      return 1;
    }
    default:
      Raise(image, {kErrBadArgument, "Unknown output operation.", action, 0, operation});
      return 0;
  }
}

LlHandle LloClipboard(LlHandle application, LlHandle image, int action, int kind, LlValue window,
                      LlValue /*reserved*/) {
  EnsureInitialised();
  DesktopServices* desktop = CurrentDesktopServices();
  if (action == kClipboardCopy) {
    const char* what = "Copy to clipboard";
    Object* o = FindImage(image);
    if (!o) {
      Raise(image, {kErrBadHandle, "No such image.", what, 0, 0}, application);
      return 0;
    }
    if (kind != kClipboardCopyKind) {
      Raise(image, {kErrBadArgument, "Unknown clipboard kind.", what, 0, kind}, application);
      return 0;
    }
    if (!desktop) {
      Raise(image, {kErrClipboard, "The clipboard needs the desktop.", what, 0, 0}, application);
      return 0;
    }
    std::string error;
    try {
      // The cached whole raster is reused. Copy returns 0 whatever the outcome and reports a
      // failure only through Raise.
      if (!desktop->CopyToClipboard(*RasterOf(*o->image), o->image->bits, window, error)) {
        Raise(image, {kErrClipboard, error.empty() ? "Cannot use the clipboard." : error, what, 0, 0},
              application);
      }
    } catch (...) {
      Raise(image, FromCurrentException(kErrClipboard, what), application);
    }
    return 0;
  }
  if (action == kClipboardPaste) {
    const char* what = "Paste from clipboard";
    // Pasting needs an application object, because the new image is added to it.
    Object* app = Find(application);
    if (!app || app->classId != kClassApplication) {
      Raise(application, {kErrBadHandle, "No such application object.", what, 0, 0});
      return 0;
    }
    if (kind != kClipboardPasteKind) {
      Raise(application, {kErrBadArgument, "Unknown clipboard kind.", what, 0, kind});
      return 0;
    }
    if (!desktop) {
      Raise(application, {kErrClipboard, "The clipboard needs the desktop.", what, 0, 0});
      return 0;
    }
    Raster raster;
    std::string error;
    try {
      if (!desktop->PasteFromClipboard(raster, window, error)) {
        Raise(application,
              {kErrClipboard, error.empty() ? "The clipboard holds no picture." : error, what, 0, 0});
        return 0;
      }
      // The loop stops at the smaller of the pixel count and the RGB buffer, so a pixel vector
      // that does not match width×height cannot overrun. Any pixels it lacks stay black.
      std::vector<std::uint8_t> rgb(static_cast<size_t>(raster.width) * raster.height * 3);
      for (size_t i = 0; i < raster.pixels.size() && i * 3 + 2 < rgb.size(); ++i) {
        rgb[i * 3] = (raster.pixels[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (raster.pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = raster.pixels[i] & 0xFF;
      }
      Magick::Image img = ImportRgb(raster.width, raster.height, rgb.data());
      // Raster density 0 means unknown, so the default density is used.
      const double dpi = raster.density > 0 ? raster.density : kDefaultDensity;
      img.resolutionUnits(Magick::PixelsPerInchResolution);
      img.density(Magick::Geometry(dpi, dpi));
      // BitsOf judges the pixels; anything other than 1 bit is normalised as 24, while the
      // ImageData records the bit count BitsOf found.
      const int bits = BitsOf(img);
      Normalise(img, bits == 1 ? 1 : 24);
      return AddImage(application, std::make_unique<ImageData>(std::move(img), bits));
    } catch (...) {
      Raise(application, FromCurrentException(kErrClipboard, what));
      return 0;
    }
  }
  // An unknown action is reported against the image when one is given, else against the
  // application.
  Raise(image ? image : application, {kErrBadArgument, "Unknown clipboard action.", "Clipboard", 0, action},
        application);
  return 0;
}
