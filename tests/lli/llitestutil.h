#pragma once
// Small helpers shared by the imaging library tests.
#include "lli/lli.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <string>
#include <vector>

namespace llitest {

struct SeenError {
  LlHandle failing = 0;
  int code = 0;
  std::uint32_t propertyId = 0;
  std::string propertyName, message, action, appName;
};

// Errors reported to the test application since it was made.
std::vector<SeenError>& Errors();

// An application object whose error callback records into Errors().
class App {
 public:
  App();
  ~App();
  LlHandle handle() const { return handle_; }
  operator LlHandle() const { return handle_; }

 private:
  LlHandle handle_ = 0;
};

// Pixel (x, y) of an image as 0xRRGGBB, read back through a saved PNG is too
// slow: the library's own export is used.
std::uint32_t PixelAt(LlHandle image, int x, int y);
// Mean grey level (0..255) of the rectangle.
double MeanGray(LlHandle image, int left, int top, int right, int bottom);

inline int Width(LlHandle h) { return static_cast<int>(LloGetProperty(h, lli::kPropImageWidth)); }
inline int Height(LlHandle h) { return static_cast<int>(LloGetProperty(h, lli::kPropImageHeight)); }
inline int Bits(LlHandle h) { return static_cast<int>(LloGetProperty(h, lli::kPropImageBitsPerPixel)); }

// Points SANE at a private configuration folder (the same one each time: SANE
// reads SANE_CONFIG_DIR once per process) whose dll.conf lists only the test
// backend, or nothing, and whose test.conf holds the given options. False
// when a file could not be written.
bool ConfigureSane(bool withDevices, const QByteArray& testOptions);

// A temporary folder's file path.
std::string TempPath(const std::string& name);
// A file's bytes (empty when it cannot be read), and writing them (a failure
// fails the test).
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// A 24-bit test picture: left half a horizontal grey ramp, right half red,
// green and blue bands.
LlHandle ColourPicture(LlHandle app, int width, int height);

}  // namespace llitest
