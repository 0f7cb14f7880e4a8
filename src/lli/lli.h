#pragma once
// The imaging library: eight entry points over objects addressed by 32-bit
// handles (0 = none or failed). Pixel work, codecs and scanning live behind
// them (GraphicsMagick and SANE). Every failure is reported through the error
// callback of the application object and as a null result; nothing is thrown
// out of these functions.
//
// Values. The original interface passed every value as 32 bits. Texts,
// callbacks and paint devices are pointers, which do not fit in 32 bits on a
// 64-bit machine, so property values and the p1..p9 parameters are LlValue
// (std::intptr_t): an integer, a handle, or a pointer cast with LlText(),
// LlPointer() and friends below. Handles and property ids stay 32 bits.
//
// Texts are UTF-8. A text read with LloGetProperty is owned by the object it
// was read from and stays valid until that property changes or the object is
// destroyed; LloGetText() returns a copy.
//
// Colours are Windows-style 0x00BBGGRR values (LlRgb()).
//
// Threads: the entry points are called from the user-interface thread, or
// from work it has set aside with LliRunAside() while it waits; two threads
// never work on the same image at once. Callbacks are called synchronously
// from inside the entry point that triggers them, and always on the
// user-interface thread (the thread of the Qt application object, if any).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using LlHandle = std::uint32_t;
using LlValue = std::intptr_t;

// Error callback (property 0x00010301 of the application): called with the
// error object while it exists; returns 0.
using LloErrorCallback = LlValue (*)(LlHandle errorObject);

// Progress callback (property 0x01000101 of the application, index = number
// of steps). Arguments: event (10 start, 20 step, 30 end), unused, the image
// concerned (0 before it exists), entry group (10 create, 20 output, 30
// process), operation or source code, that operation's p1, unused. For a
// file read (source 3) and a save (operation 3) the p1 reported is the
// format code of the file (the one recognised when 0 was passed), which is
// what tells the cost of the work.
// Returns 1 to go on; 0 asks the library to stop the operation, which then
// fails (a scan is stopped between reads, other work between steps).
using LliProgressCallback = LlValue (*)(LlValue event, LlValue unused1,
                                        LlHandle image, LlValue group,
                                        LlValue operation, LlValue p1,
                                        LlValue unused2);

inline LlValue LlText(const char* text) { return reinterpret_cast<LlValue>(text); }
template <typename T>
inline LlValue LlPointer(T* p) { return reinterpret_cast<LlValue>(p); }
inline LlValue LlFunction(LloErrorCallback f) { return reinterpret_cast<LlValue>(f); }
inline LlValue LlFunction(LliProgressCallback f) { return reinterpret_cast<LlValue>(f); }
constexpr LlValue LlRgb(int r, int g, int b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

// ---------------------------------------------------------------- entry points

// classId: one of the lli::kClass* values; parent 0, flags 1, reserved 0;
// name: the object's name (the application name for an application).
LlHandle LloCreateObject(std::uint32_t classId, LlHandle parent, LlValue flags,
                         LlValue reserved, const char* name);
// Releases the object (an image's pixels, an application's settings);
// returns 0 so that callers can store the result back into their handle.
LlHandle LloDestroyObject(LlHandle handle);
// Number, handle or text (see above); 0 when the object or property is unknown
// (which is also reported to the error callback).
LlValue LloGetProperty(LlHandle handle, std::uint32_t propertyId, LlValue index = 0);
void LloSetProperty(LlHandle handle, std::uint32_t propertyId, LlValue value,
                    LlValue index = 0);
// Copy (action 20, kind 5): puts `image` on the system clipboard.
// Paste (action 30, kind 4, image 0): returns a new image or 0.
// window: the owning window (QWidget*, may be 0). Needs the desktop services
// (lli/ui/lliqt.h); without them the call fails with an error.
LlHandle LloClipboard(LlHandle application, LlHandle image, int action, int kind,
                      LlValue window, LlValue reserved = 0);
// Source 1 blank: mode = bits per pixel (1, 4, 8, 24), rectangle 0, 0, width,
//   height, p1 = colour.
// Source 3 file: mode = format code (0 = recognise by content), p1 = path.
//   A right and bottom above zero ask for the picture no smaller than that
//   many pixels only: a JPEG is then decoded at 1/2, 1/4 or 1/8 of its size
//   where that still covers them (and the density follows).
//   p2 = kFileGreyIsEnough says the picture is wanted only in grey, as for a
//   black-and-white page: a JPEG or PNG is then read straight into grey
//   values, and a JPEG reduced by any eighth that still covers the size.
//   p3 = the page of a file of several pictures (a TIFF's directory, from 0).
// Source 5 scan: mode 200.
LlHandle LliCreateImage(LlHandle application, int source, int mode, int left,
                        int top, int right, int bottom, LlValue p1 = 0,
                        LlValue p2 = 0, LlValue p3 = 0, LlValue p4 = 0,
                        LlValue p5 = 0, LlValue p6 = 0);
// Operation 2 draw: p1 200, p2 and p3 the device position of the drawn
//   area's top-left corner, p4 the QPaintDevice*, p5 palette 0x1000/0x2000.
// Operation 3 save: p1 format code, p4 path, p5 format parameter.
// Operation 4 print: p1 the printer's QPaintDevice*, p2 and p3 the offset on
//   the page in device pixels.
// The rectangle selects the part of the image (0,0,-1,-1, -1,-1,-1,-1 or an
// empty rectangle = all). Returns 1 on success, 0 on failure.
int LliOutput(LlHandle image, int left, int top, int right, int bottom,
              int operation, LlValue p1 = 0, LlValue p2 = 0, LlValue p3 = 0,
              LlValue p4 = 0, LlValue p5 = 0, LlValue p6 = 0, LlValue p7 = 0,
              LlValue p8 = 0, LlValue p9 = 0);
// Returns a NEW image (or 0); the input image is never changed.
LlHandle LliProcess(LlHandle image, int left, int top, int right, int bottom,
                    int operation, LlValue p1 = 0, LlValue p2 = 0, LlValue p3 = 0,
                    LlValue p4 = 0, LlValue p5 = 0, LlValue p6 = 0);

// ------------------------------------------------------------ conveniences

// Runs `work` (calls of the entry points) on a thread of its own and returns
// when it is done. Meanwhile the calling thread, when it is the Qt
// application's, keeps handling events other than keyboard and mouse input
// (painting, timers) and takes the progress and error callbacks of the work.
// Elsewhere, or without a Qt application, the work runs in place.
void LliRunAside(const std::function<void()>& work);

// What a picture file says about itself before it is decoded: its format
// code (0 when it is none of the seven, or unreadable), size and depth
// (1, 4, 8 or 24, as the picture will be held). Reports no error.
struct LliFileFacts {
  int format = 0;
  int width = 0;
  int height = 0;
  int bits = 0;
};
LliFileFacts LliPingFile(const char* path);

// A new 8-bit grey image (0 black .. 255 white, one byte a pixel, rows
// without padding) made from `grey`, at `dpi` dots per inch; 0 when the size
// and the pixels do not agree.
LlHandle LliCreateGreyImage(LlHandle application, unsigned long width, unsigned long height,
                            std::vector<std::uint8_t> grey, double dpi);

// Copy of a text property ("" when absent).
std::string LloGetText(LlHandle handle, std::uint32_t propertyId, LlValue index = 0);

// Scanner choice. The chooser gets the devices found and the index of the
// one chosen last in this run (or 0) and returns the index to use, or -1 to
// cancel. Without a chooser the remembered device, else the first, is used.
struct LliScanDevice {
  std::string name;    // SANE device name, e.g. "test:0"
  std::string vendor;
  std::string model;
  std::string type;
};
using LliScanChooser =
    std::function<int(const std::vector<LliScanDevice>& devices, int preselected)>;
void LliSetScanChooser(LliScanChooser chooser);

// ------------------------------------------------------------------- codes
namespace lli {

// Object classes: library byte and class byte of the property ids.
inline constexpr std::uint32_t kClassApplication = 0x00030000;
inline constexpr std::uint32_t kClassError = 0x00020000;
inline constexpr std::uint32_t kClassImageApplication = 0x01000000;
inline constexpr std::uint32_t kClassImage = 0x01010000;

inline constexpr char kApplicationName[] = "Telvora Imaging Application";

// Properties of every object.
inline constexpr std::uint32_t kPropOwningApplication = 0x00010101;  // handle
inline constexpr std::uint32_t kPropClassName = 0x00010222;          // text
inline constexpr std::uint32_t kPropErrorCallback = 0x00010301;      // LloErrorCallback
inline constexpr std::uint32_t kPropUserValue = 0x00010401;          // any value
// Error object.
inline constexpr std::uint32_t kPropErrFailingObject = 0x00020001;  // handle
inline constexpr std::uint32_t kPropErrPropertyId = 0x00020003;     // number
inline constexpr std::uint32_t kPropErrPropertyName = 0x00020004;   // text
inline constexpr std::uint32_t kPropErrCode = 0x00020005;           // number
inline constexpr std::uint32_t kPropErrMessage = 0x00020006;        // text
inline constexpr std::uint32_t kPropErrParameter = 0x00020007;      // number
inline constexpr std::uint32_t kPropErrAction = 0x00020009;         // text
// Application.
inline constexpr std::uint32_t kPropAppName = 0x00030002;  // text
// 0: the library shows no message of its own, errors go only to the error
// callback. The library here never shows any, whatever the value.
inline constexpr std::uint32_t kPropAppShowErrors = 0x00030008;
inline constexpr std::uint32_t kPropProgressCallback = 0x01000101;  // index = steps
// Image.
inline constexpr std::uint32_t kPropImageWidth = 0x01010001;
inline constexpr std::uint32_t kPropImageHeight = 0x01010002;
inline constexpr std::uint32_t kPropImageDensity = 0x01010004;       // dots per inch
inline constexpr std::uint32_t kPropImageBitsPerPixel = 0x01010005;  // 1, 4, 8, 24
inline constexpr std::uint32_t kPropImageBackColor = 0x01010006;     // rotation background

// LliCreateImage sources.
inline constexpr int kSourceBlank = 1;
inline constexpr int kSourceFile = 3;
inline constexpr LlValue kFileGreyIsEnough = 1;  // p2 of a file source
inline constexpr int kSourceScan = 5;
inline constexpr int kScanMode = 200;

// LliOutput operations.
inline constexpr int kOutputDraw = 2;
inline constexpr int kOutputSave = 3;
inline constexpr int kOutputPrint = 4;
inline constexpr int kDrawMode = 200;
inline constexpr int kPaletteShared = 0x1000;
inline constexpr int kPaletteOwn = 0x2000;

// LliProcess operations and their parameters.
inline constexpr int kProcessCopy = 10;
inline constexpr int kProcessResize = 20;       // p1 width, p2 height
inline constexpr int kProcessRotate = 30;       // p1 degrees, p2 clip corners
inline constexpr int kProcessReduceColors = 40;  // p1 dither, p2 grey, p3 colours
inline constexpr int kProcessFlip = 50;          // p1 direction
inline constexpr int kProcessEffect = 400;       // p1 effect, p2 channels, p3 level
inline constexpr int kDither = 60;
inline constexpr int kNoDither = 61;
inline constexpr int kGrayScale = 50;
inline constexpr int kNoGrayScale = 51;
inline constexpr int kFlipHorizontal = 200;
inline constexpr int kFlipVertical = 100;

// Effects (level -100..100 for brightness and contrast only).
inline constexpr int kEffectBrightness = 700;
inline constexpr int kEffectContrast = 710;
inline constexpr int kEffectSmooth = 800;
inline constexpr int kEffectSmoothMore = 810;
inline constexpr int kEffectBlur = 820;
inline constexpr int kEffectSharpen = 830;
inline constexpr int kEffectDetail = 840;
inline constexpr int kEffectEdgeEnhance = 860;
inline constexpr int kEffectEdgeEnhanceMore = 870;
inline constexpr int kEffectFindEdge = 880;
inline constexpr int kEffectContour = 890;
inline constexpr int kChannelRed = 1;
inline constexpr int kChannelGreen = 2;
inline constexpr int kChannelBlue = 4;

// LloClipboard.
inline constexpr int kClipboardCopy = 20;
inline constexpr int kClipboardCopyKind = 5;
inline constexpr int kClipboardPaste = 30;
inline constexpr int kClipboardPasteKind = 4;

// File formats.
inline constexpr int kFormatAuto = 0;
inline constexpr int kFormatBmp = 100;
inline constexpr int kFormatTif = 200;
inline constexpr int kFormatPcx = 300;
inline constexpr int kFormatGif = 400;
inline constexpr int kFormatJpg = 500;
inline constexpr int kFormatTga = 600;
inline constexpr int kFormatPng = 700;
// Format parameters: BMP 1, GIF 0, JPG quality 1..100, PCX 100, PNG 0, TGA 0;
// TIF compression:
inline constexpr int kTiffNone = 1;
inline constexpr int kTiffLzw = 160;
inline constexpr int kTiffPackBits = 100;
inline constexpr int kTiffCcitt1D = 110;
inline constexpr int kTiffGroup3 = 130;
inline constexpr int kTiffGroup4 = 140;

// Progress callback.
inline constexpr int kProgressStart = 10;
inline constexpr int kProgressStep = 20;
inline constexpr int kProgressEnd = 30;
inline constexpr int kGroupCreate = 10;
inline constexpr int kGroupOutput = 20;
inline constexpr int kGroupProcess = 30;

// Error codes (property 0x00020005).
inline constexpr int kErrBadHandle = 1001;      // no such object, or wrong class
inline constexpr int kErrBadProperty = 1002;    // unknown or read-only property
inline constexpr int kErrBadArgument = 1003;    // code or parameter out of range
inline constexpr int kErrReadFailed = 2001;     // file missing, unreadable or broken
inline constexpr int kErrUnknownFormat = 2002;  // not one of the seven formats
inline constexpr int kErrWriteFailed = 2003;
inline constexpr int kErrTooLarge = 2004;       // dimensions or memory beyond the limits

// Fixed size limits of pictures, the same on every machine. A 600-dpi scan of
// an A4 page (4961 x 7016, 34.8 million pixels) or a US Letter page is taken;
// anything larger is refused before it is decoded. At 8 bytes a pixel the
// picture, its display copy and the fax page's working copies then stay
// within the program's memory budget (bench/imaging measures the peak).
inline constexpr long long kMaxPicturePixels = 36'000'000;
// A picture read only in grey for a page (kFileGreyIsEnough) holds one byte
// a pixel, not eight: twice as many pixels (a 50-megapixel camera picture)
// still stay far within the budget, with what the decoder keeps of a
// progressive JPEG counted in.
inline constexpr long long kMaxGreyPicturePixels = 2 * kMaxPicturePixels;
// What editing may make of a picture (turned by an angle, enlarged): twice the
// pixels of a picture read from a file, so that a full-size scan can still be
// turned a few degrees or zoomed in on. The pixel memory limit below bounds
// the picture and its result together.
inline constexpr long long kMaxEditedPicturePixels = 2 * kMaxPicturePixels;
inline constexpr long long kMaxPictureSide = 65'535;
inline constexpr long long kMaxPixelCacheBytes = 1'100'000'000;
inline constexpr int kErrProcessFailed = 3001;
inline constexpr int kErrOutputFailed = 3002;   // drawing or printing
inline constexpr int kErrCancelled = 3003;      // stopped through the progress callback
inline constexpr int kErrClipboard = 4001;
inline constexpr int kErrScanFailed = 5002;     // no scanner, scan failed or aborted

}  // namespace lli
