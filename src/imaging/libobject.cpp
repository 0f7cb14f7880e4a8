/*
 * Routes every library error to a program-side wrapper. A wrapper registers itself as a library
 * object's user value. CreateImagingApplication installs LibErrorCallback on the application
 * object; the callback reads the failing object from the error, finds its live wrapper through
 * FromHandle and dispatches to that wrapper's handler. When no wrapper is found, it uses a
 * short-lived wrapper with FallbackHandler. The Get accessors read the stored error object's
 * properties on demand, and DetailsOf gathers them for the current dialog service, which is a
 * message box unless another is installed.
 */
#include "imaging/libobject.h"

#include "platform/messagebox.h"

#include <unordered_set>

namespace {

struct ClassName {
  std::uint32_t cls;  // bits 16..31 of a property id
  const char* name;
};
// ClassNameOf searches this table in order; a class not listed reads as "Unknown".
static constexpr ClassName kClassNames[] = {
    {0x0000, "Context"},
    {0x0001, "Abstract"},
    {0x0002, "Error"},
    {0x0003, "Application"},
    {0x0100, "Image Application"},
    {0x0101, "Image"},
    {0x0200, "Business Application"},
    {0x0201, "Graph"},
    {0x0202, "Column"},
    {0x0203, "Axis X"},
    {0x0204, "Axis Y"},
    {0x0205, "Legend"},
    {0x0206, "Font"},
    {0x0300, "MultiMedia Application"},
    {0x0301, "WAVE"},
    {0x0302, "AVI"},
    {0x0303, "MIDI"},
};
// Indexed by bits 24..31 of a property id; LibraryNameOf accepts only ids up to 0x03FFFFFF, so the
// index stays within 0..3.
static constexpr const char* kLibraryNames[] = {"LLO", "LLI", "LLB", "LLM"};

// Wrappers alive now: a user value that names a wrapper already gone is
// never followed.
std::unordered_set<const CLibObject*>& Live() {
  // Created on first use, by the first wrapper's constructor at the latest.
  static std::unordered_set<const CLibObject*> live;
  return live;
}

// Reads a text property of any handle: the error object, or an object the error names.
QString Text(LlHandle handle, std::uint32_t id) {
  return QString::fromStdString(LloGetText(handle, id));
}

}  // namespace

// Every wrapper is in the live set from construction to destruction, and FromHandle checks that
// set before trusting a user value.
CLibObject::CLibObject() { Live().insert(this); }

CLibObject::~CLibObject() { Live().erase(this); }

// Nothing happens when either argument is missing, so a wrapper without a handler never becomes a
// handle's user value. The stored pointer is the wrapper itself; destroying the wrapper removes it
// from the live set, so its stale user value is rejected later.
void CLibObject::Register(LlHandle handle, ErrorHandler handler) {
  if (!handle || !handler) return;
  handler_ = handler;
  LloSetProperty(handle, lli::kPropUserValue, LlPointer(this), 0);
}

// The error object is kept so the accessors can read from it inside the handler; a wrapper without
// a handler only records it.
void CLibObject::Dispatch(LlHandle errorObject) {
  errorObject_ = errorObject;
  if (handler_) handler_(*this);
}

QString CLibObject::GetAction() const { return Text(errorObject_, lli::kPropErrAction); }

// Follows the error's owning application to read its name; an error without an application gives
// an empty string.
QString CLibObject::GetApplicationName() const {
  const auto app = static_cast<LlHandle>(LloGetProperty(errorObject_, lli::kPropOwningApplication, 0));
  return app ? Text(app, lli::kPropAppName) : QString();
}

int CLibObject::GetCode() const {
  return static_cast<int>(LloGetProperty(errorObject_, lli::kPropErrCode, 0));
}

QString CLibObject::GetMessage() const { return Text(errorObject_, lli::kPropErrMessage); }

// The class of the failing object; empty when the error names no failing object.
QString CLibObject::GetObjectClass() const {
  const auto failing = static_cast<LlHandle>(LloGetProperty(errorObject_, lli::kPropErrFailingObject, 0));
  return failing ? Text(failing, lli::kPropClassName) : QString();
}

QString CLibObject::GetPropertyName() const { return Text(errorObject_, lli::kPropErrPropertyName); }

std::uint32_t CLibObject::GetPropertyId() const {
  return static_cast<std::uint32_t>(LloGetProperty(errorObject_, lli::kPropErrPropertyId, 0));
}

LlValue CLibObject::GetParameter() const {
  return LloGetProperty(errorObject_, lli::kPropErrParameter, 0);
}

// Example: id 0x01010005 has class 0x0101, which reads as "Image".
QString CLibObject::ClassNameOf(std::uint32_t propertyId) {
  if (propertyId == 0) return QStringLiteral("No Class Property");
  const std::uint32_t cls = propertyId >> 16;
  for (const auto& c : kClassNames)
    if (c.cls == cls) return QString::fromLatin1(c.name);
  return QStringLiteral("Unknown");
}

// Example: 0x01010005 shifted by 24 gives 1, the second library name. A larger id would index past
// the four names, so it reads as "Unknown" instead.
QString CLibObject::LibraryNameOf(std::uint32_t propertyId) {
  if (propertyId == 0) return QStringLiteral("No Library Property");
  if (propertyId > 0x03FFFFFFu) return QStringLiteral("Unknown");
  return QString::fromLatin1(kLibraryNames[propertyId >> 24]);
}

namespace imaging {
void BeforeErrorDialog();  // below, with the dialog service
}  // namespace imaging

// Runs the before-dialog hook, then shows the details of the wrapper's stored error through
// whichever service is current.
void CLibObject::ShowErrorDialog(CLibObject& wrapper) {
  imaging::BeforeErrorDialog();
  imaging::CurrentErrorDialogService().Show(imaging::DetailsOf(wrapper));
}

// The scanner's own message is used when it has any non-blank text, and a blank one falls back to
// kScanErrorText; every other code opens the full dialog.
void CLibObject::FallbackHandler(CLibObject& wrapper) {
  if (wrapper.GetCode() == lli::kErrScanFailed) {
    // The scanner interface's own words ("No scanner was found."): they
    // name what this system has.
    const QString reason = wrapper.GetMessage().trimmed();
    platform::MessageBox(reason.isEmpty() ? QString::fromLatin1(imaging::kScanErrorText) : reason,
                         platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONHAND);
  } else {
    ShowErrorDialog(wrapper);
  }
}

// The user value counts only when it is in the live set. A handle whose wrapper was destroyed, or
// whose user value names no wrapper, gives nullptr.
CLibObject* CLibObject::FromHandle(LlHandle handle) {
  if (!handle) return nullptr;
  auto* w = reinterpret_cast<CLibObject*>(LloGetProperty(handle, lli::kPropUserValue, 0));
  return w && Live().count(w) ? w : nullptr;
}

LlValue LibErrorCallback(LlHandle errorObject) {
  const auto failing = static_cast<LlHandle>(LloGetProperty(errorObject, lli::kPropErrFailingObject, 0));
  // The application object's user value is the program's application, not
  // a wrapper: it counts as "no wrapper" here.
  const auto app = static_cast<LlHandle>(LloGetProperty(errorObject, lli::kPropOwningApplication, 0));
  // No failing object, the application itself, or an object without a live wrapper all lead to the
  // temporary wrapper below.
  CLibObject* wrapper = failing && failing != app ? CLibObject::FromHandle(failing) : nullptr;
  if (wrapper) {
    wrapper->Dispatch(errorObject);
  } else {
    // Lives only for this call: it enters and leaves the live set here and is never registered on
    // a handle, so its handler runs to completion before it goes.
    CLibObject temporary;
    temporary.SetName(QStringLiteral("No object found"));
    temporary.SetErrorHandler(&CLibObject::FallbackHandler);
    temporary.Dispatch(errorObject);
  }
  // The library always gets 0 back, whichever handler ran.
  return 0;
}

LlHandle CreateImagingApplication(void* programApplication) {
  LlHandle app = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
  // A failed creation returns 0 without setting any property.
  if (!app) return 0;
  LloSetProperty(app, lli::kPropErrorCallback, LlFunction(&LibErrorCallback), 0);
  LloSetProperty(app, lli::kPropAppShowErrors, 0, 0);
  LloSetProperty(app, lli::kPropUserValue, LlPointer(programApplication), 0);
  return app;
}

namespace imaging {

const char kScanErrorText[] = "The scan failed.";

// Reads each detail once, in the order the dialog shows them, so the service receives plain
// values.
ErrorDetails DetailsOf(const CLibObject& w) {
  ErrorDetails d;
  d.wrapperName = w.GetName();
  d.application = w.GetApplicationName();
  d.action = w.GetAction();
  d.objectClass = w.GetObjectClass();
  d.propertyName = w.GetPropertyName();
  d.propertyId = w.GetPropertyId();
  d.libraryName = w.GetLibraryName();
  d.className = w.GetClassName();
  d.parameter = w.GetParameter();
  d.message = w.GetMessage();
  d.code = w.GetCode();
  return d;
}

namespace {

// Without a desktop: the details as one message box (stderr in the
// command-line program).
class MessageBoxErrorDialog : public ErrorDialogService {
 public:
  void Show(const ErrorDetails& d) override {
    // The nine values fill %1 to %9 in order: the message as a heading, the rest labelled beneath
    // it.
    const QString text =
        QStringLiteral("%1\n\nAction: %2\nObject: %3 (%4)\nProperty: %5 (%6, %7 of %8)\nParameter: %9")
            .arg(d.message, d.action, d.objectClass, d.wrapperName, d.propertyName,
                 QString::number(d.propertyId), d.className, d.libraryName,
                 QString::number(d.parameter));
    platform::MessageBox(text, QStringLiteral("Image Error Handler"),
                         platform::MB_OK | platform::MB_ICONHAND);
  }
};

// Null until a service is installed; CurrentErrorDialogService falls back to the message box
// meanwhile.
ErrorDialogService* g_service = nullptr;
// Optional; BeforeErrorDialog does nothing while it is null.
void (*g_beforeDialog)() = nullptr;

}  // namespace

// The service is stored as a plain pointer, not owned, so it must outlive its installation or be
// replaced with nullptr.
void SetErrorDialogService(ErrorDialogService* service) { g_service = service; }
void SetBeforeErrorDialog(void (*hook)()) { g_beforeDialog = hook; }
void BeforeErrorDialog() {
  if (g_beforeDialog) g_beforeDialog();
}

ErrorDialogService& CurrentErrorDialogService() {
  // Built on first use and shared by every call made while no service is installed.
  static MessageBoxErrorDialog fallback;
  return g_service ? *g_service : fallback;
}

}  // namespace imaging
