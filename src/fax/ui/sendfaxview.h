#pragma once
// CSendFaxView: the send-fax form, the left pane of a fax window. Recipient
// (name with the address book behind it, company, fax number), message, the
// fit check box and the Scan, Send Fax and Stop buttons.
//
// Seams:
// - The fax window (app/faxwindow.h) builds it with the application's
//   FormHost and itself as FaxWindowLink, puts it into the splitter's left
//   side, and routes commands to it through CommandTarget while it is the
//   active pane (it is active when the window is built).
// - The address-book toolbar commands, Setup Mail, About and the help
//   commands reach it through OnCommand.
// - EnableSendFax is called by the application when the mail sender asks,
//   for the form that started the delivery (FormHost::DeliveryStarting).
// - InitialUpdate runs once after the fax window is built; FocusFirstField
//   puts the keyboard focus into the Name field (after New and Open).
//
// Each form acts on its own fax window: Send mails the picture of the window
// it sits in, Scan scans into it, and only its own Send Fax button is
// disabled while its delivery runs.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "fax/addressbook.h"
#include "fax/ui/faxpreview.h"
#include "fax/ui/formhost.h"
#include "platform/commandtarget.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace mail {
struct MailSettings;
class CFaxAttachmentSource;
}

namespace fax {

class CNumberEdit;
class CFaxPreview;
class CImageFaxAttachment;

class CSendFaxView : public QWidget, public platform::CommandTarget {
  Q_OBJECT

 public:
  // Control ids of the form's dialog layout.
  enum ControlId {
    kIdNameLabel = 1039,
    kIdName = 1037,
    kIdCompanyLabel = 1005,
    kIdCompany = 1002,
    kIdFaxNumberLabel = 1003,
    kIdFaxNumber = 1000,
    kIdMessageLabel = 1010,
    kIdMessage = 1009,
    kIdFit = 1049,
    kIdScan = 1006,
    kIdSendFax = 1007,
    kIdStop = 1055,
    kIdPreview = 1056,
  };

  CSendFaxView(FormHost* host, FaxWindowLink* window, QWidget* parent = nullptr);
  ~CSendFaxView() override;

  void InitialUpdate();
  void FocusFirstField();
  void EnableSendFax(bool enable);

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

  // Data exchange: every control into its member, or every member into its
  // control.
  void ReadControls();
  void ShowMembers();

  const CAddressBook& Book() const { return book_; }
  // The user has typed into the form since its last fax went out.
  bool HoldsUnsentText() const { return unsent_; }
  // A fax from this form has been delivered: what it holds has gone out.
  void MarkSent() { unsent_ = false; }
  // The name of the current address-book entry ("" when there is none).
  QString CurrentEntryName() const;

  // Preview Fax: makes the fax file as Send would and shows its pages; the
  // preview's Send mails that very file unless the picture or the form
  // changed since. The open preview, if any.
  void Preview();
  CFaxPreview* PreviewWindow() const { return preview_.window; }
  // Fills the recipient fields (Send Again from the sent faxes).
  void SetRecipient(const QString& name, const QString& company, const QString& number, const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  // The form's text field that has the keyboard focus, or nullptr.
  QWidget* FocusedTextField() const;
  // Undo, Cut, Copy or Paste in that field; false when there is none.
  bool EditTextField(int id);
  mail::MailSettings* Settings() const;

  // Sends the fax; `previewed` is the file of the preview to mail as it is.
  void Send(const QString& previewed = QString());
  void SendPreviewed();
  bool PreviewStillCurrent() const;
  std::unique_ptr<CImageFaxAttachment> MakeFaxSource(const QString& path, bool fit);
  std::vector<std::pair<quintptr, quintptr>> PageHandles() const;
  void Stop();
  void Scan();
  void FitClicked();

  // Address book.
  void LoadBook();
  void FillNameList();
  void ShowEntry(CAddressBook::Position at);
  void ShowRecipient();
  void WriteBook(bool* written = nullptr);
  void SelectByName(int listIndex);
  void GoFirst();
  void GoPrevious();
  void GoNext();
  void GoLast();
  void AddEntry();
  void SaveEntry();
  void DeleteEntry();

  FormHost* host_;
  FaxWindowLink* window_;

  // Controls.
  QComboBox* nameBox_ = nullptr;
  QLineEdit* companyEdit_ = nullptr;
  CNumberEdit* numberEdit_ = nullptr;
  QPlainTextEdit* messageEdit_ = nullptr;
  QCheckBox* fitBox_ = nullptr;
  QPushButton* scanButton_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* previewButton_ = nullptr;

  // Members exchanged with the controls.
  QString name_;
  QString company_;
  QString faxNumber_;
  QString message_;
  bool fitToPage_ = true;

  bool unsent_ = false;
  bool showingMembers_ = false;

  CAddressBook book_;
  CAddressBook::Position current_;

  // What the open preview was made from.
  struct PreviewState {
    QPointer<CFaxPreview> window;
    QString file;
    QString name, company, number, message;
    bool fit = true;
    std::vector<std::pair<quintptr, quintptr>> handles;  // the pages' pictures once the fax was made
  } preview_;
};

}  // namespace fax
