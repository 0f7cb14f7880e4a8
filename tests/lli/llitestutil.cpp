/*
 * Helpers for the imaging library tests. An App makes an application object whose error callback,
 * Record, copies each error's properties into the process-wide Errors() list; App's constructor
 * clears that list, so a test sees only errors raised since its App was made. PixelAt and MeanGray
 * read pixels straight from the library's core image store and return 0xFFFFFFFF or -1 when the
 * handle names no image. ConfigureSane writes dll.conf and test.conf under the test root before
 * pointing SANE_CONFIG_DIR there, and ColourPicture registers a 24-bit image built in memory.
 */
#include "llitestutil.h"

#include "lli/llicore.h"
#include "lli/llipixels.h"
#include "support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

#include <numeric>

namespace llitest {

// A function-local static, so the list exists on first use and lives for the whole process, across
// every App.
std::vector<SeenError>& Errors() {
  static std::vector<SeenError> e;
  return e;
}

namespace {
// Reads the error object's fields and the owning application's name, then appends one entry per
// reported error; it always returns 0.
LlValue Record(LlHandle e) {
  SeenError s;
  s.failing = static_cast<LlHandle>(LloGetProperty(e, lli::kPropErrFailingObject));
  s.code = static_cast<int>(LloGetProperty(e, lli::kPropErrCode));
  s.propertyId = static_cast<std::uint32_t>(LloGetProperty(e, lli::kPropErrPropertyId));
  s.propertyName = LloGetText(e, lli::kPropErrPropertyName);
  s.message = LloGetText(e, lli::kPropErrMessage);
  s.action = LloGetText(e, lli::kPropErrAction);
  const auto app = static_cast<LlHandle>(LloGetProperty(e, lli::kPropOwningApplication));
  s.appName = LloGetText(app, lli::kPropAppName);
  Errors().push_back(s);
  return 0;
}
}  // namespace

App::App() {
  Errors().clear();
  handle_ = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
  // Errors go to Record, and kPropAppShowErrors is set to 0 for this application.
  LloSetProperty(handle_, lli::kPropErrorCallback, LlFunction(Record));
  LloSetProperty(handle_, lli::kPropAppShowErrors, 0);
}

App::~App() { LloDestroyObject(handle_); }

std::uint32_t PixelAt(LlHandle image, int x, int y) {
  auto* o = lli::core::FindImage(image);
  // A real result never sets the top byte, so 0xFFFFFFFF cannot be mistaken for a pixel.
  if (!o) return 0xFFFFFFFF;
  const lli::core::ImageData& d = *o->image;
  auto rgb = lli::core::ExportRgb(d.Gm(), x, y, 1, 1);
  return (std::uint32_t(rgb[0]) << 16) | (std::uint32_t(rgb[1]) << 8) | rgb[2];
}

double MeanGray(LlHandle image, int left, int top, int right, int bottom) {
  auto* o = lli::core::FindImage(image);
  if (!o) return -1;
  const lli::core::ImageData& d = *o->image;
  std::vector<std::uint8_t> g;
  // One byte per pixel, row-major with a stride of Width(); rows top to bottom-1 and columns left
  // to right-1 are taken.
  if (const auto* bw = d.BlackAndWhite()) {
    for (int y = top; y < bottom; ++y)
      g.insert(g.end(), bw->begin() + y * d.Width() + left, bw->begin() + y * d.Width() + right);
  } else {
    Magick::Image part = d.Gm();
    part.crop(Magick::Geometry(right - left, bottom - top, left, top));
    // Clears the page offset the crop leaves behind before the grey export.
    part.page(Magick::Geometry(0, 0, 0, 0));
    g = lli::core::ExportGray(part);
  }
  // An empty rectangle, such as right equal to left, gives -1 rather than dividing by zero.
  return g.empty() ? -1 : std::accumulate(g.begin(), g.end(), 0.0) / g.size();
}

bool ConfigureSane(bool withDevices, const QByteArray& testOptions) {
  const QString dir = testenv::Root() + "/sane";
  if (!testenv::WriteFile(dir + "/dll.conf", withDevices ? "test\n" : "# none\n") ||
      !testenv::WriteFile(dir + "/test.conf", testOptions))
    return false;
  // The variable is set only after both files were written; on a write failure it is left as it
  // was.
  qputenv("SANE_CONFIG_DIR", dir.toUtf8());
  return true;
}

std::string TempPath(const std::string& name) {
  return (testenv::Root() + "/" + QString::fromStdString(name)).toStdString();
}

LlHandle ColourPicture(LlHandle app, int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      if (x < width / 2) {
        // Example with width 100: the divisor is 49, so x 0 gives 0 and x 49 gives 255. std::max
        // keeps the divisor at least 1 when width is below 4.
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 255 / std::max(1, width / 2 - 1));
      } else {
        // y * 3 / height is 0, 1 or 2; with height 30, rows 0 to 9 are band 0 (red), 10 to 19 band
        // 1 (green), 20 to 29 band 2 (blue).
        const int band = y * 3 / height;
        p[0] = band == 0 ? 220 : 20;
        p[1] = band == 1 ? 200 : 30;
        p[2] = band == 2 ? 210 : 40;
      }
    }
  auto d = std::make_unique<lli::core::ImageData>(lli::core::ImportRgb(width, height, rgb.data()), 24);
  d->SetDensity(150);
  return lli::core::AddImage(app, std::move(d));
}

std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // A file that does not open reads as an empty string.
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  QFile f(QString::fromStdString(path));
  // ASSERT_TRUE returns from this function on failure, so nothing is written.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace llitest
