#pragma once
// "Image Error Handler" (dialog 106): every detail the imaging library gives
// about an error, in read-only fields.
#include "imaging/libobject.h"

#include <QDialog>

class QLineEdit;

class CErrorHandlerDialog : public QDialog {
 public:
  explicit CErrorHandlerDialog(const imaging::ErrorDetails& details, QWidget* parent = nullptr);
  // The field of a control id (1018..1027), for tests and accessibility.
  QLineEdit* Field(int controlId) const;
};

namespace imaging {

// Shows the dialog modally; installed by InstallDesktopImaging().
class QtErrorDialogService : public ErrorDialogService {
 public:
  void Show(const ErrorDetails& details) override;
};

// Installs the Qt drawing, printing and clipboard services of the imaging
// library and the Qt error dialog. Programs with a display call it once at
// start-up, after the QApplication exists.
void InstallDesktopImaging();

}  // namespace imaging
