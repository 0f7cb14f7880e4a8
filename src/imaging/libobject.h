#pragma once
// Program-side wrappers of imaging-library objects. The library reports every
// failure through one error callback; the callback finds the wrapper that
// registered the failing object and lets it handle the error (the image
// object opens the "Image Error Handler" dialog). Errors on objects without a
// wrapper go to a fallback with a short message for scanner failures.
#include "lli/lli.h"

#include <QString>

#include <cstdint>

class CLibObject {
 public:
  using ErrorHandler = void (*)(CLibObject& wrapper);

  CLibObject();
  virtual ~CLibObject();
  CLibObject(const CLibObject&) = delete;
  CLibObject& operator=(const CLibObject&) = delete;

  void SetName(const QString& name) { name_ = name; }
  const QString& GetName() const { return name_; }

  // With both non-zero: remembers the handler and makes this wrapper the
  // handle's user value (property 0x00010401), so its errors come here.
  void Register(LlHandle handle, ErrorHandler handler);
  // Sets the handler without registering an object (temporary wrappers).
  void SetErrorHandler(ErrorHandler handler) { handler_ = handler; }
  // Stores the error object and runs the handler, if one is set.
  void Dispatch(LlHandle errorObject);
  LlHandle GetErrorObject() const { return errorObject_; }

  // Details of the stored error, read from the library when asked.
  QString GetAction() const;
  QString GetApplicationName() const;
  int GetCode() const;
  QString GetMessage() const;
  QString GetObjectClass() const;
  QString GetPropertyName() const;
  std::uint32_t GetPropertyId() const;
  LlValue GetParameter() const;
  QString GetClassName() const { return ClassNameOf(GetPropertyId()); }
  QString GetLibraryName() const { return LibraryNameOf(GetPropertyId()); }

  // Names of a property id's class and library.
  static QString ClassNameOf(std::uint32_t propertyId);
  static QString LibraryNameOf(std::uint32_t propertyId);

  // Handlers: the error handler dialog, and the fallback for objects
  // without a wrapper (short message for scanner failures, else the dialog).
  static void ShowErrorDialog(CLibObject& wrapper);
  static void FallbackHandler(CLibObject& wrapper);

  // The wrapper registered for a library object, if it still exists.
  static CLibObject* FromHandle(LlHandle handle);

 private:
  LlHandle errorObject_ = 0;
  QString name_;
  ErrorHandler handler_ = nullptr;
};

// The error callback of the library's application object.
LlValue LibErrorCallback(LlHandle errorObject);

// Creates the library's application object the way the program needs it:
// named "Telvora Imaging Application", errors to LibErrorCallback, no
// library messages of its own, and `programApplication` as its user value.
LlHandle CreateImagingApplication(void* programApplication);

namespace imaging {

// Everything the error handler dialog shows, top to bottom.
struct ErrorDetails {
  QString wrapperName;      // "MFC Object Class"
  QString application;
  QString action;
  QString objectClass;
  QString propertyName;
  std::uint32_t propertyId = 0;
  QString libraryName;
  QString className;
  LlValue parameter = 0;
  QString message;
  int code = 0;
};
ErrorDetails DetailsOf(const CLibObject& wrapper);

// Shows the error handler dialog. The desktop program installs the Qt dialog
// (imaging/ui/errordialog.h); without it the details go to the message-box
// service; tests install a recorder.
class ErrorDialogService {
 public:
  virtual ~ErrorDialogService() = default;
  virtual void Show(const ErrorDetails& details) = 0;
};
void SetErrorDialogService(ErrorDialogService* service);  // nullptr = default
ErrorDialogService& CurrentErrorDialogService();
// Runs before every error dialog; the image object takes the progress bar of
// the failed work down there, so it does not stand empty behind the dialog.
void SetBeforeErrorDialog(void (*hook)());

// The short text of the scanner failure message box.
extern const char kScanErrorText[];

}  // namespace imaging
