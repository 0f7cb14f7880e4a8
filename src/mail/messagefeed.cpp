/*
 * Gives the SMTP client a read-only device over the message file while the composer is still
 * writing it. Open begins the composition, then opens the file unbuffered. readData drives the
 * composer until there are unread bytes or it stops. The end counts only when the composition has
 * finished well and every written byte has been read; a failed composition makes reads fail.
 */
#include "mail/messagefeed.h"

#include <algorithm>

#include "mail/mailjob.h"
#include "mail/mimecomposer.h"

namespace mail {

CMessageFeed::CMessageFeed() = default;
CMessageFeed::~CMessageFeed() { close(); }

MailStatus CMessageFeed::Open(CMailJob& job) {
  close();
  composition_ = std::make_unique<CMessageComposition>();
  // Begin runs first, so the file at job.messageFileName is opened for reading only after the
  // composition has begun.
  const MailStatus begun = composition_->Begin(job);
  if (!begun.Ok()) {
    composition_.reset();
    return begun;
  }
  file_.setFileName(job.messageFileName);
  // Unbuffered, here and in the file: only what the composer has handed to
  // the file is read.
  if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    const MailStatus failed{MailError::kMessageFileRead,
                            QStringLiteral("\"%1\": %2.").arg(job.messageFileName, file_.errorString())};
    composition_.reset();
    return failed;
  }
  read_ = 0;
  // The feed itself is opened last, so isOpen holds only when both the composition and the file
  // are ready.
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  return {};
}

void CMessageFeed::close() {
  if (isOpen()) QIODevice::close();
  file_.close();
  composition_.reset();
  read_ = 0;
}

MailStatus CMessageFeed::CompositionOutcome() const {
  if (!composition_ || !composition_->Finished()) return {};
  return composition_->Outcome();
}

int CMessageFeed::PercentRead() const {
  const qint64 size = composition_ ? composition_->ExpectedSize() : 0;
  if (size <= 0) return -1;
  // For example, 400 bytes read of an expected 1000 gives 40; min keeps the result at 100 if more
  // is read than expected.
  return static_cast<int>(std::min<qint64>(read_, size) * 100 / size);
}

bool CMessageFeed::atEnd() const {
  // A failed composition never counts as at end; readData reports it with -1 instead.
  return !composition_ ||
         (composition_->Finished() && composition_->Outcome().Ok() && read_ == composition_->Written());
}

qint64 CMessageFeed::bytesAvailable() const {
  return (composition_ ? composition_->Written() - read_ : 0) + QIODevice::bytesAvailable();
}

qint64 CMessageFeed::readData(char* data, qint64 maxSize) {
  if (!composition_) return -1;
  // Asks the composer for more only while everything written has been read, and stops when
  // Continue returns false.
  while (read_ == composition_->Written() && composition_->Continue()) {
  }
  if (composition_->Finished() && !composition_->Outcome().Ok()) return -1;
  const qint64 wanted = std::min(maxSize, composition_->Written() - read_);
  // 0 means nothing is there yet, which is not the end of the data.
  if (wanted <= 0) return 0;
  const qint64 n = file_.read(data, wanted);
  if (n > 0) read_ += n;
  return n > 0 ? n : -1;
}

qint64 CMessageFeed::writeData(const char*, qint64) { return -1; }

}  // namespace mail
