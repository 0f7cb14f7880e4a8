#pragma once
// Inside of the imaging library: the object table, error reporting and the
// progress bracket shared by the files that implement the entry points.
// Nothing outside src/lli includes this.
#include "lli/lli.h"
#include "lli/llidesktop.h"

#include <Magick++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace lli::core {

// One picture. Black-and-white pictures made by the library itself (dithered,
// resized, scanned in line-art) are kept as a plain buffer of 0/255 values:
// the fax page goes from colour to a one-bit file without ever building a
// 16-bit-per-channel image of it. Pictures read only to become such a page
// are kept as a buffer of grey values in the same way. A GraphicsMagick image
// is made from the buffer only when an operation needs one.
class ImageData {
 public:
  ImageData() = default;
  ImageData(Magick::Image image, int bits) : bits(bits), image_(std::move(image)) {}
  static std::unique_ptr<ImageData> FromBlackAndWhite(unsigned long width, unsigned long height,
                                                      std::vector<std::uint8_t> bw, double dpi);
  // An 8-bit grey picture (0 black .. 255 white), one byte a pixel.
  static std::unique_ptr<ImageData> FromGrey(unsigned long width, unsigned long height,
                                             std::vector<std::uint8_t> grey, double dpi);

  // The GraphicsMagick image (made on first use for buffered pictures).
  Magick::Image& Gm();
  const Magick::Image& Gm() const;

  // The 0/255 buffer of a buffered black-and-white picture, else nullptr.
  const std::vector<std::uint8_t>* BlackAndWhite() const { return bits == 1 ? buffer_.get() : nullptr; }
  // The buffer of a buffered picture, black-and-white or grey, else nullptr.
  const std::vector<std::uint8_t>* GreyBuffer() const { return buffer_.get(); }
  // Grey values (0..255) of the picture, from the buffer when there is one.
  std::vector<std::uint8_t> Grey() const;

  unsigned long Width() const;
  unsigned long Height() const;
  double Density() const;  // dots per inch
  void SetDensity(double dpi);

  int bits = 24;          // 1, 4, 8 or 24: what the picture is, not how it is held
  LlValue backColor = 0;  // background for rotations (0x00BBGGRR)
  // The picture as drawn, made on first use (images never change after
  // creation; every operation makes a new one).
  std::shared_ptr<const Raster> raster;

 private:
  mutable std::optional<Magick::Image> image_;
  std::shared_ptr<const std::vector<std::uint8_t>> buffer_;
  unsigned long width_ = 0, height_ = 0;
  double dpi_ = 0;
};

struct Object {
  std::uint32_t classId = 0;
  std::string name;
  LlHandle application = 0;  // owning application (itself for an application)
  std::map<std::uint32_t, LlValue> values;
  std::map<std::uint32_t, std::string> texts;
  std::map<std::uint32_t, LlValue> indexes;  // index given with a value (progress steps)
  std::unique_ptr<ImageData> image;          // class kClassImage only
};

// Starts GraphicsMagick once, with resource limits for this machine.
void EnsureInitialised();

Object* Find(LlHandle handle);
Object* FindImage(LlHandle handle);  // nullptr unless an image
LlHandle Add(std::unique_ptr<Object> object);
// Removes and releases an object; nothing when there is none.
void Erase(LlHandle handle);
// A new image object owned by `application` holding `data`.
LlHandle AddImage(LlHandle application, std::unique_ptr<ImageData> data);

// What went wrong, for the error object.
struct Failure {
  int code = 0;
  std::string message;
  std::string action;           // the entry point and what it was asked to do
  std::uint32_t propertyId = 0;
  LlValue parameter = 0;
};

// Builds an error object, hands it to the error callback of the application
// that owns `failing` (or of `application` when given, or the first one) and
// destroys it again.
void Raise(LlHandle failing, const Failure& failure, LlHandle application = 0);

// Turns the exception in flight into a Failure (call inside catch (...)).
Failure FromCurrentException(int defaultCode, const std::string& action);
// "The picture is larger than the limits of ...": the fixed limits, named.
std::string TooLargeText(long long pixelLimit);

// Progress reports for one entry-point call: start on construction, steps
// through Step(fraction), end on destruction. Returns false from Step when the
// callback asked to stop.
class Progress {
 public:
  Progress(LlHandle application, LlHandle image, int group, int operation, LlValue p1);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // fraction 0..1 of the work done; sends the steps reached since last time.
  bool Step(double fraction);
  bool cancelled() const { return cancelled_; }
  void SetImage(LlHandle image) { image_ = image; }

 private:
  void Send(int event);
  LliProgressCallback callback_ = nullptr;
  int steps_ = 0;
  int sent_ = 0;
  bool cancelled_ = false;
  LlHandle image_;
  int group_, operation_;
  LlValue p1_;
  Progress* outer_ = nullptr;        // the bracket open before on this thread
  bool shared_ = false;              // also the target of helper threads
  Progress* sharedOuter_ = nullptr;  // the target before this one
};

// The progress bracket currently open on this thread, else the one helper
// threads report to (GraphicsMagick's monitor reports to it).
Progress* CurrentProgress();

// Rectangle arguments: right or bottom below 0 run to the edge, an empty
// rectangle means the whole image. False when it lies outside the picture.
struct Rect {
  long x = 0, y = 0;
  unsigned long width = 0, height = 0;
  bool whole = true;
};
bool ResolveRect(const ImageData& image, int left, int top, int right, int bottom, Rect& out);

// The raster of an image for drawing (cached).
std::shared_ptr<const Raster> RasterOf(ImageData& data);

// Human-readable property name (error objects).
const char* PropertyName(std::uint32_t propertyId);

}  // namespace lli::core
