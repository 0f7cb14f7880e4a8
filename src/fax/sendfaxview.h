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
#include <QWidget>

#include "fax/formhost.h"
#include "platform/commandtarget.h"

namespace fax {

class CSendFaxView : public QWidget, public platform::CommandTarget {
  Q_OBJECT

 public:
  CSendFaxView(FormHost* host, FaxWindowLink* window, QWidget* parent = nullptr);
  ~CSendFaxView() override;

  void InitialUpdate();
  void FocusFirstField();
  void EnableSendFax(bool enable);

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

 private:
  FormHost* host_;
  FaxWindowLink* window_;
};

}  // namespace fax
