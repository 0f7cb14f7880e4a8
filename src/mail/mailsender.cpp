#include "mail/mailsender.h"

#include <QFile>
#include <QStringList>

#include "mail/faxattachment.h"
#include "platform/messagebox.h"

namespace mail {

namespace {
const QString kSending = QStringLiteral("Sending...");
const QString kReady = QStringLiteral("Ready");
const QString kCompleted = QStringLiteral("Sending Completed.");
const QString kAborted = QStringLiteral("Send Aborted!");
const QString kFailed = QStringLiteral("Sending Failed.");
const QString kWinsockCaption = QStringLiteral("Winsock Error");
const QString kCantSendCaption = QStringLiteral("Can't Send Message");
constexpr int kProgressIntervalMs = 250;
}  // namespace

CMailSender::CMailSender(CMailSenderUi* ui) : ui_(ui) {
  progress_.setInterval(kProgressIntervalMs);
  QObject::connect(&progress_, &QTimer::timeout, [this] { ShowProgress(); });
  if (startup_.Error() != 0) {
    ShowWinsockError(QStringLiteral("Error: Can't startup Winsock."), startup_.Error());
  } else if (!EventWindowHandle() && !CreateEventWindow()) {
    // The event window lives as long as the process; one made earlier serves.
    platform::MessageBox(QStringLiteral("Error: Could not create the Winsock message window."),
                         kWinsockCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
}

CMailSender::~CMailSender() = default;

void CMailSender::SetStatusText(const QString& text) {
  if (ui_) ui_->SetStatusText(text);
}

void CMailSender::EnableSendFax(bool enable) {
  if (ui_) ui_->EnableSendFax(enable);
}

bool CMailSender::RefuseIfBusy() { return RefuseIfBusy(job_); }

bool CMailSender::RefuseIfBusy(const CMailJob& job) {
  if (!job.smtp || !job.smtp->Busy()) return false;
  // The message file of the running delivery is still being read.
  platform::MessageBox(QStringLiteral("A fax is being sent already. Wait for it or press Stop."),
                       kCantSendCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  return true;
}

bool CMailSender::Send(CMailJob& job) {
  if (RefuseIfBusy(job)) return false;
  current_ = &job;
  job.envelope.attachmentPath = job.owner ? job.owner->ProduceFaxFile() : QString();
  if (job.owner && job.owner->ProductionFailed()) {
    job.owner->ReleaseFaxFile();
    EndDelivery(job);
    return false;
  }
  const bool composed = composer_.Compose(job);
  if (job.owner) job.owner->ReleaseFaxFile();
  if (!composed) {
    EndDelivery(job);
    return false;
  }
  job.bodyReader.setFileName(job.messageFileName);
  if (!job.bodyReader.open(QIODevice::ReadOnly | QIODevice::Text)) {
    platform::MessageBox(QStringLiteral("The message file \"%1\" can't be read: %2.")
                             .arg(job.messageFileName, job.bodyReader.errorString()),
                         kCantSendCaption, platform::MB_OK | platform::MB_ICONHAND);
    EndDelivery(job);
    return false;
  }
  if (!job.smtp) job.smtp = std::make_unique<CNotifySMTP>(this, CNotifySMTP::kDoneValue);
  SetStatusText(kSending);
  shownPercent_ = -1;
  progress_.start();
  job.abortFlag = false;
  QStringList recipients;
  for (const QString* r = job.recipients->First(); r; r = job.recipients->Next()) recipients << *r;
  return job.smtp->Start(job.settings.smtpServer, job.settings.smtpPort, &job.bodyReader,
                         job.settings.senderAddress, recipients);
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
  const qint64 size = current_->bodyReader.size();
  if (size <= 0) return;
  const int percent = static_cast<int>(current_->bodyReader.pos() * 100 / size);
  if (percent == shownPercent_) return;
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
  EndDelivery(job);
  if (job.abortFlag || result == CSMTP::kAborted) {
    platform::MessageBox(kAborted, platform::ApplicationTitle(),
                         platform::MB_OK | platform::MB_ICONINFORMATION);
  } else if (result == CSMTP::kDelivered) {
    platform::MessageBox(kCompleted, platform::ApplicationTitle(),
                         platform::MB_OK | platform::MB_ICONINFORMATION);
  } else {
    platform::MessageBox(reason.isEmpty() ? kFailed : kFailed + QLatin1Char('\n') + reason,
                         platform::ApplicationTitle(),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
  if (ui_) ui_->DeliveryEnded(result);
}

}  // namespace mail
