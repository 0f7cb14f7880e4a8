#pragma once
// The one mail job of the program: the user's mail settings together with the
// state of the fax mail being prepared or delivered.
#include <QString>

#include <memory>

#include "mail/mailsettings.h"
#include "mail/messagefeed.h"
#include "mail/recipientlist.h"

namespace mail {

class CFaxAttachmentSource;
class CNotifySMTP;

// What the message says about its recipients and its content.
struct MessageEnvelope {
  std::unique_ptr<CRecipientList> to;
  std::unique_ptr<CRecipientList> cc;
  QString subject;
  QString attachmentPath;  // empty: no attachment
};

class CMailJob {
 public:
  CMailJob();
  ~CMailJob();
  CMailJob(const CMailJob&) = delete;
  CMailJob& operator=(const CMailJob&) = delete;

  // Sets the job up for one fax mail to `address` (one or more addresses
  // separated by commas) with the message `body`; the fax page will come
  // from `owner` (may be null: no attachment). Always succeeds.
  bool Prepare(const QString& address, const QString& body, CFaxAttachmentSource* owner);

  // Fills `list` from an address text: split at commas, blanks and tabs
  // dropped, empty pieces skipped; a piece of 256 characters or more ends the
  // splitting there.
  static void SplitAddresses(const QString& text, CRecipientList& list);

  // Forgets the prepared mail: lists, subject, attachment path.
  void ClearMessage();

  MailSettings settings;

  // State of the mail in hand.
  std::unique_ptr<CRecipientList> recipients;  // envelope recipients, filled by Compose
  QString messageFileName;                     // "mail001.tmp" once prepared
  std::unique_ptr<CNotifySMTP> smtp;           // made by the first delivery, kept to the end
  CMessageFeed bodyReader;                     // the message file while it is composed and delivered
  bool pending = false;
  QString bodyText;
  bool abortFlag = false;
  MessageEnvelope envelope;
  CFaxAttachmentSource* owner = nullptr;
};

}  // namespace mail
