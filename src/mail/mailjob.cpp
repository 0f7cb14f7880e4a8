/*
 * Sets up the program's mail job for one fax mail and takes it apart again. Prepare splits the
 * address text into the To list and points the job at its message file and its attachment source.
 * ClearMessage drops the prepared lists, and the destructor cleans up a delivery that is still
 * pending.
 */
#include "mail/mailjob.h"

#include <QFile>

#include "mail/faxattachment.h"
#include "mail/smtp.h"
#include "platform/paths.h"

namespace mail {

namespace {
// A longer piece stops the splitting with break, so every address after it is dropped as well.
constexpr qsizetype kMaxAddressLength = 255;
const QString kMessageFileName = QStringLiteral("mail001.tmp");
const QString kFaxSubject = QStringLiteral("Fax Message");
}  // namespace

CMailJob::CMailJob() = default;

CMailJob::~CMailJob() {
  if (!pending) return;
  // A delivery still running stops silently; its message file goes with it.
  smtp.reset();
  bodyReader.close();
  if (!messageFileName.isEmpty()) QFile::remove(messageFileName);
  messageFileName.clear();
  recipients.reset();
}

void CMailJob::SplitAddresses(const QString& text, CRecipientList& list) {
  // For example, "a@x, b@y" gives "a@x" and "b@y", while ",," gives only empty pieces and adds
  // nothing.
  for (const QString& piece : text.split(QLatin1Char(','))) {
    QString address;
    address.reserve(piece.size());
    for (QChar c : piece)
      if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) address.append(c);
    if (address.isEmpty()) continue;
    if (address.size() > kMaxAddressLength) break;
    list.Add(address);
  }
}

bool CMailJob::Prepare(const QString& address, const QString& body, CFaxAttachmentSource* source) {
  envelope.to = std::make_unique<CRecipientList>();
  SplitAddresses(address, *envelope.to);
  // The copy list always starts empty here.
  envelope.cc = std::make_unique<CRecipientList>();
  envelope.subject = kFaxSubject;
  envelope.attachmentPath.clear();
  pending = true;
  recipients = std::make_unique<CRecipientList>();
  bodyText = body;
  owner = source;
  // In the run's own folder: two deliveries never share it, and nobody can
  // plant a link there.
  messageFileName = platform::WorkFile(kMessageFileName);
  return true;
}

// The message file name, the body text, the owner and the pending flag stay as they are.
void CMailJob::ClearMessage() {
  recipients.reset();
  envelope.to.reset();
  envelope.cc.reset();
  envelope.subject.clear();
  envelope.attachmentPath.clear();
}

}  // namespace mail
