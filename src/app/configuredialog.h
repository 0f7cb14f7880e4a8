#pragma once
// "Configure": every mail and fax setting on one modal dialog. The fields are
// filled from the settings record; OK copies them back, Cancel copies nothing.
// The Tiff and PostScript boxes act at once, through the output-kind handler.
#include <QDialog>

#include <functional>

#include "faximage/faxfilepath.h"
#include "mail/mailsettings.h"

class QCheckBox;
class QLineEdit;

namespace app {

class CConfigureDialog : public QDialog {
  Q_OBJECT

 public:
  CConfigureDialog(const mail::MailSettings& settings, faximage::OutputKind kind,
                   QWidget* parent = nullptr);

  // Called as soon as the Tiff (TIFF) or PostScript (PostScript) box is clicked.
  void SetOutputKindHandler(std::function<void(faximage::OutputKind)> handler);

  // Copies the fields into `settings` (ports by the leading-number rule) and
  // sets `kind` to PostScript exactly when the Tiff box is not ticked.
  void CopyTo(mail::MailSettings& settings, faximage::OutputKind& kind) const;

  // The control with the given id (also its objectName "id<number>").
  QWidget* Control(int id) const;

 private:
  void OnTiffClicked();
  void OnPostScriptClicked();
  QLineEdit* Edit(int id) const;
  QCheckBox* Box(int id) const;

  std::function<void(faximage::OutputKind)> onKind_;
};

}  // namespace app
