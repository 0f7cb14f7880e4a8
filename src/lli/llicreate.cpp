// LliCreateImage: blank pictures, picture files and scans.
#include "lli/llicodec.h"
#include "lli/llicore.h"
#include "lli/llipixels.h"
#include "lli/lliscan.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

using namespace lli;
using namespace lli::core;

namespace {

// The size of the placeholder image asks for this depth.
constexpr int kPlaceholderBits = 0xFFFF;

std::unique_ptr<ImageData> Blank(int bits, unsigned long w, unsigned long h, LlValue colour) {
  // The colour is 0x00BBGGRR, so red is the low byte and blue the third.
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  if (bits == 1) {
    // Black or white, whichever is nearer to the colour asked for.
    const int lum = (r * 299 + g * 587 + b * 114) / 1000;
    // The buffer has one byte per pixel, w*h bytes counted in size_t. Example: 0x00808080 gives
    // lum (128*299 + 128*587 + 128*114)/1000 = 128, so every byte is 255 (white); 0x007F7F7F gives
    // 127, so every byte is 0.
    return ImageData::FromBlackAndWhite(
        w, h, std::vector<std::uint8_t>(static_cast<size_t>(w) * h, lum >= 128 ? 255 : 0), kDefaultDensity);
  }
  // ColorRGB takes fractions 0..1, hence the division by 255. The image is held as DirectClass
  // even for 4 or 8 bits; `bits` only records what the picture is meant to be.
  Magick::Image img(Magick::Geometry(w, h), Magick::ColorRGB(r / 255.0, g / 255.0, b / 255.0));
  img.classType(Magick::DirectClass);
  img.resolutionUnits(Magick::PixelsPerInchResolution);
  img.density(Magick::Geometry(kDefaultDensity, kDefaultDensity));
  return std::make_unique<ImageData>(std::move(img), bits);
}

}  // namespace

// Rejects a zero side or a buffer whose length is not width*height (100x50 needs exactly 5000
// bytes). The application handle itself is not checked here.
LlHandle LliCreateGreyImage(LlHandle application, unsigned long width, unsigned long height,
                            std::vector<std::uint8_t> grey, double dpi) {
  EnsureInitialised();
  if (width == 0 || height == 0 || grey.size() != static_cast<size_t>(width) * height) {
    Raise(application, {kErrBadArgument, "The grey picture's size does not match its pixels.", "Create image", 0, 0});
    return 0;
  }
  return AddImage(application, ImageData::FromGrey(width, height, std::move(grey), dpi));
}

// Every failure is raised on the application and answered with handle 0; the application must be
// an existing application object before any source is tried.
LlHandle LliCreateImage(LlHandle application, int source, int mode, int left, int top, int right,
                        int bottom, LlValue p1, LlValue p2, LlValue p3, LlValue /*p4*/,
                        LlValue /*p5*/, LlValue /*p6*/) {
  EnsureInitialised();
  Object* app = Find(application);
  if (!app || app->classId != kClassApplication) {
    Raise(application, {kErrBadHandle, "No such application object.", "Create image", 0, 0});
    return 0;
  }
  switch (source) {
    case kSourceBlank: {
      const char* action = "Create blank image";
      int bits = mode;
      // Both mode 0 and the placeholder depth mean direct colour.
      if (bits == kPlaceholderBits || bits == 0) bits = 24;
      if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        Raise(application, {kErrBadArgument, "Bits per pixel must be 1, 4, 8 or 24.", action, 0, mode});
        return 0;
      }
      // The sides are computed in long so the int subtraction cannot overflow. Example: left 10,
      // right 110 gives w 100. The error parameter is the width when it is out of range, else the
      // height.
      const long w = static_cast<long>(right) - left, h = static_cast<long>(bottom) - top;
      if (w < 1 || h < 1 || w > 65535 || h > 65535) {
        Raise(application, {kErrBadArgument, "The size must be between 1 and 65535 pixels.", action,
                            0, w < 1 || w > 65535 ? w : h});
        return 0;
      }
      // The bracket's destructor sends the end report on every return, including the one after an
      // exception.
      Progress progress(application, 0, kGroupCreate, source, p1);
      try {
        // The product is compared in double, so 65535*65535 cannot overflow. Throwing here sends
        // the limit case through the same catch as allocation failures in Blank, where the default
        // code is kErrTooLarge.
        if (static_cast<double>(w) * h >
            static_cast<double>(MagickLib::GetMagickResourceLimit(MagickLib::PixelsResource)))
          throw Magick::ErrorResourceLimit("too many pixels");
        auto d = Blank(bits, static_cast<unsigned long>(w), static_cast<unsigned long>(h), p1);
        LlHandle h2 = AddImage(application, std::move(d));
        progress.SetImage(h2);
        return h2;
      } catch (...) {
        Raise(application, FromCurrentException(kErrTooLarge, action));
        return 0;
      }
    }
    case kSourceFile: {
      // For files, p1 carries a pointer to a NUL-terminated path.
      const char* path = reinterpret_cast<const char*>(p1);
      if (!path || !*path) {
        Raise(application, {kErrBadArgument, "No file name given.", "Read picture file", 0, 0});
        return 0;
      }
      Failure failure;
      FileBytes bytes;
      if (!LoadFileBytes(path, bytes, failure)) {
        Raise(application, failure);
        return 0;
      }
      // The progress report names the format found, which tells the
      // program how costly the decoding will be.
      const int format = mode ? mode
                              : DetectFormat(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             bytes.size());
      Progress progress(application, 0, kGroupCreate, source, format);
      // Right and bottom act as the least size a reducing decoder must keep, only when both are
      // positive; otherwise 0 asks for full size.
      const unsigned long atLeastWidth = right > 0 && bottom > 0 ? static_cast<unsigned long>(right) : 0;
      const unsigned long atLeastHeight = right > 0 && bottom > 0 ? static_cast<unsigned long>(bottom) : 0;
      // When both detection and mode give 0, DecodeImage receives 0 and recognises the format by
      // content. p3 selects the page.
      auto d = DecodeImage(bytes, format ? format : mode, failure, atLeastWidth, atLeastHeight,
                           p2 == kFileGreyIsEnough, static_cast<unsigned>(p3));
      if (!d) {
        failure.message = "\"" + std::string(path) + "\": " + failure.message;
        Raise(application, failure);
        return 0;
      }
      // A stop asked for during decoding discards the decoded picture instead of adding it.
      if (progress.cancelled()) {
        Raise(application, {kErrCancelled, "The operation was stopped.", "Read picture file", 0, 0});
        return 0;
      }
      LlHandle h = AddImage(application, std::move(d));
      progress.SetImage(h);
      return h;
    }
    case kSourceScan:
      return ScanImage(application);
    default:
      Raise(application, {kErrBadArgument, "Unknown image source.", "Create image", 0, source});
      return 0;
  }
}

namespace {

// Size, colours and format from the header in the bytes given; empty facts
// when they do not tell.
LliFileFacts PingBytes(const char* data, size_t size) {
  LliFileFacts facts;
  const auto* head = reinterpret_cast<const unsigned char*>(data);
  const int format = DetectFormat(head, size);
  const char* coder = FormatName(format);
  if (!coder) return facts;
  // PNG offsets: the type of the first chunk is at byte 12, its width at 16 and height at 20
  // (big-endian), then depth at 24 and colour type at 25. Sides are clamped to kMaxPictureSide.
  if (format == kFormatPng) {
    // The header chunk says it all.
    if (size < 26 || std::memcmp(head + 12, "IHDR", 4) != 0) return facts;
    const auto u32 = [&](size_t i) {
      return (std::uint32_t(head[i]) << 24) | (std::uint32_t(head[i + 1]) << 16) |
             (std::uint32_t(head[i + 2]) << 8) | head[i + 3];
    };
    const int depth = head[24], colourType = head[25];
    facts.width = static_cast<int>(std::min<std::uint32_t>(u32(16), kMaxPictureSide));
    facts.height = static_cast<int>(std::min<std::uint32_t>(u32(20), kMaxPictureSide));
    // Grey types 0 and 4 give 1 bit only at depth 1. Palette type 3 at depth 2 gives 4; at depth 8
    // it gives 8. Other types give 24.
    facts.bits = colourType == 0 || colourType == 4 ? (depth == 1 ? 1 : 8)
                 : colourType == 3                  ? (depth <= 4 ? 4 : 8)
                                                    : 24;
    facts.format = format;
    return facts;
  }
  try {
    // Only the decoder of the format found reads the header, as for loading.
    Magick::Image probe;
    probe.quiet(true);
    probe.subRange(1);
    probe.magick(coder);
    probe.fileName(std::string(coder) + ":");
    probe.ping(Magick::Blob(data, size));
    const MagickLib::Image* im = probe.constImage();
    if (probe.columns() == 0 || probe.rows() == 0 || probe.columns() > kMaxPictureSide ||
        probe.rows() > kMaxPictureSide)
      return facts;
    facts.width = static_cast<int>(probe.columns());
    facts.height = static_cast<int>(probe.rows());
    // Palette images are sized by colour count: 2 gives 1 bit, 16 gives 4, 200 gives 8.
    if (im->storage_class == MagickLib::PseudoClass && im->colors > 0)
      facts.bits = im->colors <= 2 ? 1 : im->colors <= 16 ? 4 : 8;
    else
      facts.bits = probe.colorSpace() == Magick::GRAYColorspace ? 8 : 24;
    facts.format = format;
  } catch (...) {
    // Any exception leaves the facts empty, as when the header does not tell.
    facts = LliFileFacts{};
  }
  return facts;
}

}  // namespace

LliFileFacts LliPingFile(const char* path) {
  EnsureInitialised();
  if (!path || !*path) return {};
  // Only a plain file: what a pipe or device gives is there only once, for
  // the reading of the picture itself.
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // Headers are at the start: the first part of the file is read, the whole
  // file only when that part does not tell (a TIFF keeps its directory
  // where it likes).
  constexpr qint64 kHeadBytes = 256 * 1024;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(kHeadBytes);
  const LliFileFacts facts = PingBytes(head.constData(), static_cast<size_t>(head.size()));
  // A second, full read happens only when the head told nothing and the file is longer than what
  // was read. A 100 KB file is already whole in the 256 KB head.
  if (facts.format != 0 || info.st_size <= head.size()) return facts;
  FileBytes bytes;
  Failure failure;
  // The whole file is read under the same limits as loading a picture.
  if (!LoadFileBytes(path, bytes, failure)) return {};
  return PingBytes(bytes.data(), bytes.size());
}
