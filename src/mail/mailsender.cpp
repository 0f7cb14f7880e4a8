#include "mail/mailsender.h"

#include <QFile>
#include <QStringList>

#include "mail/faxattachment.h"

namespace mail {

namespace {
const QString kSending = QStringLiteral("Sending...");
const QString kReady = QStringLiteral("Ready");
constexpr int kProgressIntervalMs = 250;
}  // namespace

CMailSender::CMailSender(CMailSenderUi* ui) : ui_(ui) {
  progress_.setInterval(kProgressIntervalMs);
  QObject::connect(&progress_, &QTimer::timeout, [this] { ShowProgress(); });
  // Either failure leaves a sender that cannot deliver; the user hears it now.
  if (startup_.Error() != 0) {
    Report({MailError::kSocketLayer,
            WinsockErrorText(QStringLiteral("Error: Can't startup Winsock."), startup_.Error())});
  } else if (!EventWindowHandle() && !CreateEventWindow()) {
    // The event window lives as long as the process; one made earlier serves.
    Report({MailError::kSocketLayer, QStringLiteral("Error: Could not create the Winsock message window.")});
  }
}

CMailSender::~CMailSender() = default;

void CMailSender::SetStatusText(const QString& text) {
  if (ui_) ui_->SetStatusText(text);
}

void CMailSender::EnableSendFax(bool enable) {
  if (ui_) ui_->EnableSendFax(enable);
}

void CMailSender::Report(const MailStatus& status) {
  if (ui_) ui_->Report(status);
}

// Ends a delivery that could not start: the prepared mail is cleared, Send
// Fax is usable again, and the user hears why.
MailStatus CMailSender::Refuse(CMailJob& job, const MailStatus& status) {
  EndDelivery(job);
  Report(status);
  TellObserverFinished(CSMTP::kFailed, status.Message());
  return status;
}

void CMailSender::TellObserverFinished(int result, const QString& reply) {
  if (!observed_) return;
  observed_ = false;
  if (observer_) observer_->DeliveryFinished(result, reply);
}

bool CMailSender::RefuseIfBusy() { return RefuseIfBusy(job_); }

bool CMailSender::RefuseIfBusy(const CMailJob& job) {
  if (!job.smtp || !job.smtp->Busy()) return false;
  // The message file of the running delivery is still being read; the
  // running delivery is left alone.
  Report({MailError::kBusy, {}});
  return true;
}

MailStatus CMailSender::Send(CMailJob& job) {
  if (RefuseIfBusy(job)) return {MailError::kBusy, {}};
  current_ = &job;
  if (MailStatus settings = CheckSettingsForSending(job.settings); !settings.Ok())
    return Refuse(job, settings);
  job.envelope.attachmentPath = job.owner ? job.owner->ProduceFaxFile() : QString();
  if (job.owner && job.owner->ProductionFailed()) {
    // The source has told the user why; the delivery ends without a mail.
    job.owner->ReleaseFaxFile();
    EndDelivery(job);
    return {MailError::kAttachmentMissing, {}};
  }
  if (observer_) {
    observer_->DeliveryStarting(job, job.envelope.attachmentPath);
    observed_ = true;
  }
  // The message is composed as it goes out: its head and the first block of
  // the page now, the rest while the server reads.
  const MailStatus composed = job.bodyReader.Open(job);
  // The composer holds the page open from here on: a page made for this
  // delivery can go.
  if (job.owner) job.owner->ReleaseFaxFile();
  if (!composed.Ok()) return Refuse(job, composed);
  if (!job.smtp) job.smtp = std::make_unique<CNotifySMTP>(this, CNotifySMTP::kDoneValue);
  job.smtp->SetReplyTimeout(replyTimeoutSeconds_ * 1000);
  SetStatusText(kSending);
  shownPercent_ = -1;
  progress_.start();
  job.abortFlag = false;
  QStringList recipients;
  for (const QString* r = job.recipients->First(); r; r = job.recipients->Next()) recipients << *r;
  job.smtp->SetSecurity(job.settings.smtpSecurity, job.settings.smtpUser, job.settings.smtpPassword);
  job.smtp->Start(job.settings.smtpServer, job.settings.smtpPort, &job.bodyReader,
                  job.settings.senderAddress, recipients);
  return {};
}

void CMailSender::Stop() {
  CMailJob& job = current_ ? *current_ : job_;
  if (!job.smtp) return;
  job.abortFlag = true;
  job.smtp->Abort(true);
}

// How much of the message file has gone to the server.
void CMailSender::ShowProgress() {
  if (!current_ || !current_->bodyReader.isOpen()) return;
  const int percent = current_->bodyReader.PercentRead();
  if (percent < 0 || percent == shownPercent_) return;
  shownPercent_ = percent;
  SetStatusText(QStringLiteral("%1 %2%").arg(kSending).arg(percent));
}

// Clears what one delivery left behind and makes Send Fax usable again.
void CMailSender::EndDelivery(CMailJob& job) {
  progress_.stop();
  job.bodyReader.close();
  if (!job.messageFileName.isEmpty()) QFile::remove(job.messageFileName);
  job.messageFileName.clear();
  job.ClearMessage();
  EnableSendFax(true);
  SetStatusText(kReady);
}

void CMailSender::OnSendDone(int, int result) {
  if (!current_) return;
  CMailJob& job = *current_;
  const QString reason = job.smtp ? job.smtp->FailureReason() : QString();
  // A page that stopped reading half-way ended the delivery before the end
  // of data: the user hears about the page, not about the server.
  const MailStatus composed = job.bodyReader.CompositionOutcome();
  const QString accepted = job.smtp ? job.smtp->AcceptReply() : QString();
  EndDelivery(job);
  if (job.abortFlag || result == CSMTP::kAborted) {
    Report({MailError::kAborted, {}});
    TellObserverFinished(CSMTP::kAborted, QString());
  } else if (!composed.Ok()) {
    Report(composed);
    TellObserverFinished(CSMTP::kFailed, composed.Message());
  } else if (result == CSMTP::kDelivered) {
    Report({});
    TellObserverFinished(CSMTP::kDelivered, accepted);
  } else {
    Report({MailError::kDeliveryFailed, reason});
    TellObserverFinished(CSMTP::kFailed, reason);
  }
  if (ui_) ui_->DeliveryEnded(result);
}

}  // namespace mail
