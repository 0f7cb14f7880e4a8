// Objects, properties, errors and progress of the imaging library.
#include "lli/llicore.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace lli::core {
namespace {
using namespace MagickLib;

struct PropertyInfo {
  std::uint32_t id;
  const char* name;
};
static constexpr PropertyInfo kPropertyNames[] = {
    {kPropOwningApplication, "Application"},
    {kPropClassName, "Class Name"},
    {kPropErrorCallback, "Error Callback"},
    {kPropUserValue, "User Value"},
    {kPropErrFailingObject, "Failing Object"},
    {kPropErrPropertyId, "Property Id"},
    {kPropErrPropertyName, "Property Name"},
    {kPropErrCode, "Error Code"},
    {kPropErrMessage, "Error Message"},
    {kPropErrParameter, "Parameter"},
    {kPropErrAction, "Action"},
    {kPropAppName, "Application Name"},
    {kPropAppShowErrors, "Show Errors"},
    {kPropProgressCallback, "Progress Callback"},
    {kPropImageWidth, "Width"},
    {kPropImageHeight, "Height"},
    {kPropImageDensity, "Density"},
    {kPropImageBitsPerPixel, "Bits Per Pixel"},
    {kPropImageBackColor, "Background Colour"},
};

struct ClassInfo {
  std::uint32_t id;
  const char* name;
};
static constexpr ClassInfo kClassNames[] = {
    {kClassApplication, "Application"},
    {kClassError, "Error"},
    {kClassImageApplication, "Image Application"},
    {kClassImage, "Image"},
};

const char* ClassName(std::uint32_t classId) {
  for (const auto& c : kClassNames)
    if (c.id == classId) return c.name;
  return "Unknown";
}

// The objects. Work set aside (LliRunAside) adds and removes objects while
// the user-interface thread may look up others: the table itself is locked,
// the objects are not (no two threads work on the same object).
struct Table {
  std::mutex lock;
  std::unordered_map<LlHandle, std::unique_ptr<Object>> objects;
  LlHandle next = 1;
};
Table& table() {
  static Table t;
  return t;
}

// The progress bracket open on this thread, innermost first.
thread_local Progress* t_progress = nullptr;
// GraphicsMagick reports from the helper threads of its parallel loops too,
// which have no bracket of their own: they report to the innermost bracket
// of the thread that opened the first one still open.
std::atomic<Progress*> g_sharedProgress{nullptr};
std::atomic<const void*> g_sharedOwner{nullptr};
const void* ThisThread() { return &t_progress; }

// How many calls of LliRunAside are waiting on the user-interface thread:
// while one is, callbacks from other threads are carried over to it.
std::atomic<int> g_waiting{0};

bool OnCallbackThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// True on the thread of LliRunAside's work.
thread_local bool t_aside = false;

// Calls `call` on the user-interface thread and returns its result. From
// another thread this needs that thread waiting in LliRunAside (it then runs
// the call between events). A call with a fallback is carried over only from
// the work's own thread: a helper thread may belong to work the
// user-interface thread is doing itself, which would then wait for it
// forever; the fallback is returned uncalled instead.
template <typename Call>
LlValue OnUserInterfaceThread(Call call, std::optional<LlValue> fallback) {
  if (OnCallbackThread()) return call();
  if (g_waiting.load() == 0 || (fallback && !t_aside)) return fallback ? *fallback : call();
  LlValue result = 0;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { result = call(); }, Qt::BlockingQueuedConnection);
  return result;
}

// GraphicsMagick reports the progress of its long operations here; we turn
// it into steps of the bracket that is open and stop the work on request.
unsigned int MonitorHandler(const char* /*text*/, const magick_int64_t quantum,
                            const magick_uint64_t span, ExceptionInfo* exception) {
  Progress* p = t_progress ? t_progress : g_sharedProgress.load();
  if (p && span > 0 && !p->Step(static_cast<double>(quantum + 1) / static_cast<double>(span))) {
    ThrowException(exception, MonitorError, "stopped by the user", nullptr);
    return 0;
  }
  return 1;
}

bool IsCoreProperty(std::uint32_t id) {
  return id == kPropOwningApplication || id == kPropClassName ||
         id == kPropErrorCallback || id == kPropUserValue;
}

// Which properties may be read on which class.
bool Readable(const Object& o, std::uint32_t id) {
  if (IsCoreProperty(id)) return true;
  switch (o.classId) {
    case kClassError:
      return (id >> 16) == 0x0002;
    case kClassApplication:
      return id == kPropAppName || id == kPropAppShowErrors || id == kPropProgressCallback;
    case kClassImage:
      return (id >> 16) == 0x0101;
  }
  return false;
}

bool Writable(const Object& o, std::uint32_t id) {
  if (id == kPropClassName) return false;
  if (IsCoreProperty(id)) return true;
  switch (o.classId) {
    case kClassApplication:
      return id == kPropAppName || id == kPropAppShowErrors || id == kPropProgressCallback;
    case kClassImage:
      return id == kPropImageDensity || id == kPropImageBackColor;
  }
  return false;
}

bool IsTextProperty(std::uint32_t id) {
  return id == kPropClassName || id == kPropErrPropertyName ||
         id == kPropErrMessage || id == kPropErrAction || id == kPropAppName;
}

LlHandle FirstApplication() {
  LlHandle best = 0;
  std::lock_guard guard(table().lock);
  for (const auto& [h, o] : table().objects)
    if (o->classId == kClassApplication && (best == 0 || h < best)) best = h;
  return best;
}

}  // namespace

const char* PropertyName(std::uint32_t propertyId) {
  for (const auto& p : kPropertyNames)
    if (p.id == propertyId) return p.name;
  return "";
}

void EnsureInitialised() {
  using namespace MagickLib;
  static std::once_flag once;
  std::call_once(once, [] {
    // Termination signals are the program's own business (it ends the run
    // orderly and saves its settings): none of the library's handlers, in
    // whatever order things start.
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
    DestroyExceptionInfo(&exception);
    // Fixed limits, the same on every machine: a picture that declares
    // larger dimensions is refused up front (before it is decoded), and the
    // program stays within its memory budget on any input.
    SetMagickResourceLimit(WidthResource, kMaxPictureSide);
    SetMagickResourceLimit(HeightResource, kMaxPictureSide);
    SetMagickResourceLimit(PixelsResource, kMaxEditedPicturePixels);
    // Pixel caches in bytes. None on disk: what does not fit is refused
    // rather than ground through.
    SetMagickResourceLimit(MemoryResource, kMaxPixelCacheBytes);
    SetMagickResourceLimit(MapResource, kMaxPixelCacheBytes);
    SetMagickResourceLimit(DiskResource, 0);
    SetMonitorHandler(MonitorHandler);
  });
}

Object* Find(LlHandle handle) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second.get();
}

Object* FindImage(LlHandle handle) {
  Object* o = Find(handle);
  return o && o->classId == kClassImage && o->image ? o : nullptr;
}

LlHandle Add(std::unique_ptr<Object> object) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  // Handles are never reused within a run (until the counter wraps), so a
  // stale handle is found unknown instead of naming another object.
  while (t.next == 0 || t.objects.count(t.next)) ++t.next;
  LlHandle h = t.next++;
  if (object->classId == kClassApplication) object->application = h;
  t.objects.emplace(h, std::move(object));
  return h;
}

LlHandle AddImage(LlHandle application, std::unique_ptr<ImageData> data) {
  auto o = std::make_unique<Object>();
  o->classId = kClassImage;
  o->application = application;
  o->image = std::move(data);
  return Add(std::move(o));
}

void Raise(LlHandle failing, const Failure& failure, LlHandle application) {
  // An error while the program handles an error (reading details of an
  // object that is gone, say) is not reported again: that would recurse.
  static std::atomic<bool> handling{false};
  if (handling) return;
  Object* f = Find(failing);
  LlHandle app = application;
  if (f && f->application) app = f->application;
  if (!Find(app)) app = FirstApplication();
  Object* a = Find(app);

  auto e = std::make_unique<Object>();
  e->classId = kClassError;
  e->application = app;
  e->values[kPropErrFailingObject] = failing;
  e->values[kPropErrPropertyId] = failure.propertyId;
  e->values[kPropErrCode] = failure.code;
  e->values[kPropErrParameter] = failure.parameter;
  e->texts[kPropErrPropertyName] = PropertyName(failure.propertyId);
  e->texts[kPropErrMessage] = failure.message;
  e->texts[kPropErrAction] = failure.action;
  LlHandle eh = Add(std::move(e));

  LloErrorCallback cb = nullptr;
  if (a) {
    auto it = a->values.find(kPropErrorCallback);
    if (it != a->values.end()) cb = reinterpret_cast<LloErrorCallback>(it->second);
  }
  if (cb) {
    // The program shows errors in its windows: on its own thread.
    OnUserInterfaceThread(
        [&]() -> LlValue {
          handling = true;
          try {
            cb(eh);
          } catch (...) {
            // The callback is the program's; nothing may escape through us.
          }
          handling = false;
          return 0;
        },
        std::nullopt);
  } else {
    std::fprintf(stderr, "imaging library: %s: %s (error %d)\n", failure.action.c_str(),
                 failure.message.c_str(), failure.code);
  }
  Erase(eh);
}

void Erase(LlHandle handle) {
  std::unique_ptr<Object> gone;  // released outside the lock
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return;
  gone = std::move(it->second);
  t.objects.erase(it);
}

std::string TooLargeText(long long pixelLimit) {
  return "The picture is larger than the limits of " + std::to_string(pixelLimit / 1000000) +
         " million pixels, " + std::to_string(kMaxPictureSide) + " pixels a side and " +
         std::to_string(kMaxPixelCacheBytes / 1000000) + " MB of pixel memory.";
}

Failure FromCurrentException(int defaultCode, const std::string& action) {
  Failure f;
  f.code = defaultCode;
  f.action = action;
  try {
    throw;
  } catch (const Magick::ErrorResourceLimit& e) {
    f.code = kErrTooLarge;
    f.message = TooLargeText(kMaxEditedPicturePixels) + " (" + e.what() + ")";
  } catch (const Magick::WarningResourceLimit& e) {
    f.code = kErrTooLarge;
    f.message = TooLargeText(kMaxEditedPicturePixels) + " (" + e.what() + ")";
  } catch (const Magick::ErrorMonitor& e) {
    f.code = kErrCancelled;
    f.message = "The operation was stopped.";
  } catch (const Magick::Exception& e) {
    // Decoders report their own limit checks under their own error class.
    const std::string what = e.what();
    if (what.find("resource limit") != std::string::npos ||
        what.find("Memory allocation failed") != std::string::npos) {
      f.code = kErrTooLarge;
      f.message = TooLargeText(kMaxEditedPicturePixels) + " (" + what + ")";
    } else {
      f.message = what;
    }
  } catch (const std::bad_alloc&) {
    f.code = kErrTooLarge;
    f.message = "Not enough memory for this picture.";
  } catch (const std::exception& e) {
    f.message = e.what();
  } catch (...) {
    f.message = "Unexpected failure.";
  }
  return f;
}

Progress::Progress(LlHandle application, LlHandle image, int group, int operation, LlValue p1)
    : image_(image), group_(group), operation_(operation), p1_(p1) {
  Object* a = Find(application);
  if (!a) {
    if (Object* img = Find(image)) a = Find(img->application);
  }
  if (a) {
    auto it = a->values.find(kPropProgressCallback);
    if (it != a->values.end() && it->second) {
      callback_ = reinterpret_cast<LliProgressCallback>(it->second);
      const auto steps = a->indexes.find(kPropProgressCallback);
      steps_ = steps == a->indexes.end() ? 0 : static_cast<int>(steps->second);
      if (steps_ <= 0) steps_ = 20;
    }
  }
  outer_ = t_progress;
  t_progress = this;
  const void* none = nullptr;
  if (g_sharedOwner.load() == ThisThread() ||
      (!outer_ && g_sharedOwner.compare_exchange_strong(none, ThisThread()))) {
    sharedOuter_ = g_sharedProgress.exchange(this);
    shared_ = true;
  }
  Send(kProgressStart);
}

Progress::~Progress() {
  Send(kProgressEnd);
  t_progress = outer_;
  if (shared_) {
    g_sharedProgress = sharedOuter_;
    if (!outer_) g_sharedOwner = nullptr;
  }
}

void Progress::Send(int event) {
  if (!callback_) return;
  // The callback moves the program's progress bar: it runs on the
  // user-interface thread. Helper threads report nothing: the steps of the
  // work's own thread are enough to move the bar.
  const LlValue r = OnUserInterfaceThread(
      [&]() -> LlValue {
        try {
          return callback_(event, 0, image_, group_, operation_, p1_, 0);
        } catch (...) {
          return 1;
        }
      },
      LlValue{1});
  if (r == 0 && event != kProgressEnd) cancelled_ = true;
}

bool Progress::Step(double fraction) {
  if (fraction > 1.0) fraction = 1.0;
  int reached = static_cast<int>(fraction * steps_);
  while (sent_ < reached && !cancelled_) {
    ++sent_;
    Send(kProgressStep);
  }
  return !cancelled_;
}

Progress* CurrentProgress() { return t_progress ? t_progress : g_sharedProgress.load(); }

}  // namespace lli::core


using namespace lli;
using namespace lli::core;

void LliRunAside(const std::function<void()>& work) {
  EnsureInitialised();
  if (!QCoreApplication::instance() || !OnCallbackThread()) {
    work();
    return;
  }
  // Windows are not closed under the work either: their close requests
  // (from the window system, say) are turned down meanwhile. Modal windows
  // are the exception: the boxes that the work's callbacks show (an error, a
  // question) close themselves when they end, and one whose close was
  // refused would stay up for good, holding the work with it. A close comes
  // to the widget and to its window on the screen, which name their
  // modality differently.
  struct HoldCloses : QObject {
    static bool Modal(const QObject* o) {
      for (const char* property : {"windowModality", "modality"}) {
        const QVariant modality = o->property(property);
        if (modality.isValid() && modality.toInt() != Qt::NonModal) return true;
      }
      return false;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Close || Modal(watched)) return false;
      event->ignore();
      return true;
    }
  } holdCloses;
  QCoreApplication::instance()->installEventFilter(&holdCloses);
  std::atomic<bool> done{false};
  ++g_waiting;
  std::thread worker([&] {
    t_aside = true;
    try {
      work();
    } catch (...) {
      // The work reports its failures through the error callback.
    }
    done = true;
    // Wakes the loop below.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
  });
  // Keyboard and mouse input waits until the work is done; painting, timers
  // and the callbacks of the work go on.
  while (!done)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  worker.join();
  --g_waiting;
  QCoreApplication::instance()->removeEventFilter(&holdCloses);
}

LlHandle LloCreateObject(std::uint32_t classId, LlHandle parent, LlValue /*flags*/,
                         LlValue /*reserved*/, const char* name) {
  EnsureInitialised();
  if (classId != kClassApplication) {
    // Images come from LliCreateImage; error objects only from the library.
    Failure f{kErrBadArgument, "Objects of this class cannot be created directly.",
              "Create object", 0, static_cast<LlValue>(classId)};
    Raise(0, f, parent);
    return 0;
  }
  auto o = std::make_unique<Object>();
  o->classId = classId;
  o->name = name ? name : "";
  o->texts[kPropAppName] = o->name;
  return Add(std::move(o));
}

LlHandle LloDestroyObject(LlHandle handle) {
  std::unique_ptr<Object> gone;  // released outside the lock
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return 0;
  if (it->second->classId == kClassApplication) {
    // Images of a destroyed application keep working; their errors go to
    // another application, or to stderr when none is left.
    for (auto& [h, o] : t.objects)
      if (h != handle && o->application == handle) o->application = 0;
  }
  gone = std::move(it->second);
  t.objects.erase(it);
  return 0;
}

LlValue LloGetProperty(LlHandle handle, std::uint32_t propertyId, LlValue /*index*/) {
  Object* o = Find(handle);
  if (!o) {
    Raise(handle, {kErrBadHandle, "No such object.", "Get property", propertyId, 0});
    return 0;
  }
  if (!Readable(*o, propertyId)) {
    Raise(handle, {kErrBadProperty, "The object has no such property.", "Get property",
                   propertyId, 0});
    return 0;
  }
  switch (propertyId) {
    case kPropOwningApplication:
      return o->application;
    case kPropClassName:
      o->texts[kPropClassName] = ClassName(o->classId);
      break;
    default:
      break;
  }
  if (o->image) {
    const ImageData& d = *o->image;
    switch (propertyId) {
      case kPropImageWidth:
        return static_cast<LlValue>(d.Width());
      case kPropImageHeight:
        return static_cast<LlValue>(d.Height());
      case kPropImageBitsPerPixel:
        return d.bits;
      case kPropImageDensity: {
        try {
          return static_cast<LlValue>(d.Density() + 0.5);
        } catch (...) {
          return 0;
        }
      }
      case kPropImageBackColor:
        return d.backColor;
    }
  }
  if (IsTextProperty(propertyId)) {
    auto& text = o->texts[propertyId];
    return reinterpret_cast<LlValue>(text.c_str());
  }
  auto it = o->values.find(propertyId);
  return it == o->values.end() ? 0 : it->second;
}

void LloSetProperty(LlHandle handle, std::uint32_t propertyId, LlValue value, LlValue index) {
  Object* o = Find(handle);
  if (!o) {
    Raise(handle, {kErrBadHandle, "No such object.", "Set property", propertyId, value});
    return;
  }
  if (!Writable(*o, propertyId)) {
    Raise(handle, {kErrBadProperty, "The property cannot be set on this object.",
                   "Set property", propertyId, value});
    return;
  }
  if (o->image) {
    ImageData& d = *o->image;
    switch (propertyId) {
      case kPropImageBackColor:
        d.backColor = value & 0xFFFFFF;
        return;
      case kPropImageDensity:
        if (value <= 0 || value > 100000) {
          Raise(handle, {kErrBadArgument, "The density must be a positive number of dots per inch.",
                         "Set property", propertyId, value});
          return;
        }
        try {
          d.SetDensity(static_cast<double>(value));
          d.raster.reset();
        } catch (...) {
          Raise(handle, FromCurrentException(kErrBadArgument, "Set property"));
        }
        return;
    }
  }
  if (IsTextProperty(propertyId)) {
    const char* text = reinterpret_cast<const char*>(value);
    o->texts[propertyId] = text ? text : "";
    return;
  }
  o->values[propertyId] = value;
  o->indexes[propertyId] = index;
}

std::string LloGetText(LlHandle handle, std::uint32_t propertyId, LlValue index) {
  const char* t = reinterpret_cast<const char*>(LloGetProperty(handle, propertyId, index));
  return t ? std::string(t) : std::string();
}
