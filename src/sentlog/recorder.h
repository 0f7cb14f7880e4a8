#pragma once
// Records each delivery of the mail sender in the record of sent faxes: the
// front end says who the fax is for before it sends, the sender reports the
// fax file as it goes and how the delivery ended. A fax is always sent:
// when it cannot be recorded the user is told so afterwards, through the
// message-box service.
#include <QString>

#include <functional>
#include <optional>

#include "mail/mailsender.h"
#include "sentlog/sentlog.h"

namespace sentlog {

struct Recipient {
  QString name;
  QString company;
  QString number;
  QString address;  // the gateway address
};

class DeliveryRecorder : public mail::CDeliveryObserver {
 public:
  // The keep policy is read from `settingsFile` at each delivery.
  explicit DeliveryRecorder(QString settingsFile, QString databasePath = DefaultDatabasePath());
  ~DeliveryRecorder() override;

  // Who the next delivery is for.
  void Expect(const Recipient& recipient);

  void DeliveryStarting(const mail::CMailJob& job, const QString& faxFile) override;
  void DeliveryFinished(int result, const QString& serverReply) override;

  // Called with each row once it is recorded.
  void SetRecordedHandler(std::function<void(const SentFax&)> handler) { onRecorded_ = std::move(handler); }
  const QString& DatabasePath() const { return databasePath_; }

 private:
  QString settingsFile_;
  QString databasePath_;
  Recipient recipient_;
  std::optional<SentFax> pending_;
  QString keptCopy_;  // full path of the copy made for the running delivery
  std::function<void(const SentFax&)> onRecorded_;
};

// Pages of a fax file: TIFF directories, or the pages of a PostScript file.
int CountFaxPages(const QString& path);

}  // namespace sentlog
