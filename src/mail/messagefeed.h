#pragma once
// The message file as the SMTP client reads it during a delivery. The message
// is composed as it is read: each time the reader has caught up with what is
// written, the next piece is composed into the file, so the message goes out
// while the rest of the attachment is still being encoded, and the mail
// server is already reading while this program composes.
#include <QFile>
#include <QIODevice>

#include <memory>

#include "mail/mailerror.h"

namespace mail {

class CMailJob;
class CMessageComposition;

class CMessageFeed : public QIODevice {
 public:
  CMessageFeed();
  ~CMessageFeed() override;

  // Begins composing the message of `job` (headers, text and the first block
  // of the attachment are written, the recipient list is filled) and opens
  // the message file for reading. On failure nothing is open, no message
  // file is left, and the status says why.
  MailStatus Open(CMailJob& job);
  void close() override;

  // A message that could not be composed whole ends with a read error, so
  // the end of data is never sent; this says what went wrong (Ok otherwise).
  MailStatus CompositionOutcome() const;
  // How much of the message has been read, in percent; -1 when unknown.
  int PercentRead() const;

  bool isSequential() const override { return true; }
  bool atEnd() const override;
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  std::unique_ptr<CMessageComposition> composition_;
  QFile file_;
  qint64 read_ = 0;
};

}  // namespace mail
