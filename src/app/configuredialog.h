#pragma once
// "Configure": every mail and fax setting on one modal dialog. The fields are
// filled from the settings record; OK copies them back, Cancel copies nothing.
// The Tiff and PostScript boxes act at once, through the output-kind handler.
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

#include "faximage/faxfilepath.h"
#include "mail/mailsettings.h"
#include "sentlog/sentlog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace app {

class CConfigureDialog : public QDialog {
  Q_OBJECT

 public:
  // Controls of the security and login column.
  static constexpr int kIdSecurity = 1060;
  static constexpr int kIdUser = 1061;
  static constexpr int kIdSmtpPassword = 1062;
  static constexpr int kIdTest = 1063;
  // The sender's fax number, the tag line's format and the list of its codes.
  static constexpr int kIdFaxNumber = 1064;
  static constexpr int kIdTagLine = 1065;
  static constexpr int kIdTagCodes = 1066;
  // Keeping the files of sent faxes: on or off, and for how many days.
  static constexpr int kIdKeepFiles = 1067;
  static constexpr int kIdKeepDays = 1068;
  static constexpr int kMaxKeepDays = 36500;

  CConfigureDialog(const mail::MailSettings& settings, faximage::OutputKind kind,
                   QWidget* parent = nullptr);
  ~CConfigureDialog() override;

  // Called as soon as the Tiff (TIFF) or PostScript (PostScript) box is clicked.
  void SetOutputKindHandler(std::function<void(faximage::OutputKind)> handler);

  // Copies the fields into `settings` (ports by the leading-number rule) and
  // sets `kind` to PostScript exactly when the Tiff box is not ticked.
  void CopyTo(mail::MailSettings& settings, faximage::OutputKind& kind) const;

  void SetKeepPolicy(const sentlog::KeepPolicy& policy);
  sentlog::KeepPolicy KeepPolicyValue() const;

  // The control with the given id (also its objectName "id<number>").
  QWidget* Control(int id) const;

 protected:
  // F1: the help page on setting up mail.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnTiffClicked();
  void OnPostScriptClicked();
  void OnSecurityChosen(int index);
  void OnTest();
  void OnTestDone();
  QComboBox* Security() const;
  QLineEdit* Edit(int id) const;
  QCheckBox* Box(int id) const;

  std::function<void(faximage::OutputKind)> onKind_;
  class Probe;
  std::unique_ptr<Probe> probe_;
  QTimer testTimer_;
  bool testTimedOut_ = false;
  bool testRunning_ = false;
};

}  // namespace app
