#pragma once
// The one object through which the program sends a fax mail: it starts the
// socket layer, owns the composer and the mail job, runs a delivery from the
// fax file to the SMTP dialogue, and tells the user how it ended.
#include <QString>
#include <QTimer>

#include "mail/mailerror.h"
#include "mail/mailjob.h"
#include "mail/smtp.h"
#include "mail/sockets.h"

namespace mail {

// What the mail sender needs from the windows around it. The desktop program
// connects its status bar and the current fax window's Send Fax button and
// shows the reports as message boxes; telvora-send prints them and waits for
// the end.
class CMailSenderUi {
 public:
  virtual ~CMailSenderUi() = default;
  virtual void SetStatusText(const QString& text) = 0;
  virtual void EnableSendFax(bool enable) = 0;
  // Tells the user how a delivery ended, or why it could not start.
  virtual void Report(const MailStatus& status) = 0;
  // A delivery has ended and the user has been told; result 0 aborted,
  // 1 delivered, 2 failed.
  virtual void DeliveryEnded(int result) { (void)result; }
};

// Hears about each delivery that got as far as its fax file: the program
// keeps its record of sent faxes through this.
class CDeliveryObserver {
 public:
  virtual ~CDeliveryObserver() = default;
  // The delivery is about to go: `faxFile` is the page to attach (empty when
  // the mail goes without one), still in place; its source may remove it
  // once this returns.
  virtual void DeliveryStarting(const CMailJob& job, const QString& faxFile) = 0;
  // How it ended: result 0 aborted, 1 delivered, 2 failed; `serverReply` is
  // the server's accepting reply, or why it failed.
  virtual void DeliveryFinished(int result, const QString& serverReply) = 0;
};

class CMailSender : public CSendDoneNotifier {
 public:
  explicit CMailSender(CMailSenderUi* ui = nullptr);
  ~CMailSender() override;
  CMailSender(const CMailSender&) = delete;
  CMailSender& operator=(const CMailSender&) = delete;

  CMailJob& Job() { return job_; }

  // Produces the fax file, composes the message and starts the SMTP
  // dialogue. Ok when the delivery has started; otherwise nothing was started
  // and the error has also been reported to the user interface.
  MailStatus Send(CMailJob& job);
  // True, after telling the user, when a delivery is still running: there is
  // one mail job, and it cannot take a second fax until the first has ended.
  bool RefuseIfBusy();
  // Seconds without a word from the server after which a delivery fails;
  // 0 (the default) waits as long as it takes: the desktop user has Stop.
  void SetReplyTimeout(int seconds) { replyTimeoutSeconds_ = seconds; }
  // Who hears about each delivery (null: nobody).
  void SetObserver(CDeliveryObserver* observer) { observer_ = observer; }
  CDeliveryObserver* Observer() const { return observer_; }
  // Stops a running delivery; it then ends with "Send Aborted!".
  void Stop();
  // The end of a delivery, from the SMTP client.
  void OnSendDone(int value, int result) override;

 private:
  bool RefuseIfBusy(const CMailJob& job);
  void EndDelivery(CMailJob& job);
  void SetStatusText(const QString& text);
  void EnableSendFax(bool enable);
  void ShowProgress();
  MailStatus Refuse(CMailJob& job, const MailStatus& status);
  void TellObserverFinished(int result, const QString& reply);
  void Report(const MailStatus& status);

  CMailSenderUi* ui_;
  QTimer progress_;  // "Sending... 40%" while a long message goes out
  int shownPercent_ = -1;
  int replyTimeoutSeconds_ = 0;
  CDeliveryObserver* observer_ = nullptr;
  bool observed_ = false;  // the observer heard of the running delivery's start
  CWinsockStartup startup_;
  CMailJob* current_ = nullptr;
  CMailJob job_;  // goes before the socket layer is shut down
};

}  // namespace mail
