#pragma once
// Turns the prepared fax mail of a mail job into a complete MIME message in
// the message file, and collects the envelope recipients on the way.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

#include "mail/mailerror.h"

namespace mail {

class CMailJob;
class CRecipientList;

class CMimeComposer {
 public:
  // Writes the message for `job` into its message file (replacing what was
  // there) and appends every To and Cc address to the job's recipient list.
  // Fails when the attachment is missing or cannot be read completely, or the
  // message file cannot be written completely; no delivery may start then,
  // and no message file is left behind.
  MailStatus Compose(CMailJob& job);
};

// The same message written piece by piece, so that its delivery can begin
// while the attachment is still being encoded: Begin() writes the headers,
// the text part and the first block of the attachment and fills the
// recipient list; each Continue() adds the next block, and the closing lines
// after the last. What is written is found in the message file at once.
// A message that turns out incomplete (the attachment could not be read
// whole, the file could not be written) is removed and must not go out.
class CMessageComposition {
 public:
  CMessageComposition();
  ~CMessageComposition();
  CMessageComposition(const CMessageComposition&) = delete;
  CMessageComposition& operator=(const CMessageComposition&) = delete;

  // Fails as Compose() does for what it has written so far; the composition
  // is then finished.
  MailStatus Begin(CMailJob& job);
  // Writes the next piece; false once the message is finished, well or not.
  bool Continue();
  bool Finished() const;
  // How the message ended (Ok when it is whole); meaningful once Finished().
  const MailStatus& Outcome() const;
  // Bytes in the message file so far.
  qint64 Written() const;
  // What the whole message comes to, from the attachment's size at Begin().
  qint64 ExpectedSize() const;

 private:
  void Finish(bool attachmentComplete);
  struct State;
  std::unique_ptr<State> s_;
};

// The building blocks, open for tests and the benchmark.
namespace mime {

inline constexpr const char* kMakerCredit =
    "Telvora Fax, written by the Telvora team, Telvora Software - Your software solution.";
inline constexpr const char* kMakerMailbox = "telvora@example.com";

// The boundary generator: a fixed linear congruential sequence that starts
// afresh with every program run, so the first boundary of a run is always the
// same. The composer uses one process-wide instance.
class BoundaryGenerator {
 public:
  int Draw();                 // next value, 0 to 32767
  QByteArray MakeBoundary();  // "=_ Boundary " + 17 characters
  // The next boundary that no line of `lines` could be taken for.
  QByteArray MakeBoundaryFor(const QByteArrayList& lines);

 private:
  std::uint32_t state_ = 1;
};

// "Wed, 16 Dec 2026 22:08:53 +0100" (RFC 5322), for the given local time.
QByteArray FormatDate(const QDateTime& local);
// Month, day, years since 1900, hour, minute, second, "." counter, "."
// process part, "@" host. The process part tells apart programs that send in
// the same second, whose counters both start at 0.
QByteArray MakeMessageId(const QDateTime& local, std::uint32_t counter, const QByteArray& processPart,
                         const QByteArray& host);
// This process's part of its Message-IDs: its process id and a random number
// drawn once, in hexadecimal ("3f2a.9c01d2e4").
QByteArray ProcessIdPart();

// The From header (one line, or folded lines). Control characters are
// dropped; a name with letters beyond ASCII becomes RFC 2047 encoded words,
// a name with address specials a quoted string.
QByteArrayList FromHeaderLines(const QString& name, const QString& address);

// Address header lines of at most 255 characters; every address written is
// appended to `recipients`.
QByteArrayList AddressHeaderLines(const QByteArray& label, CRecipientList& addresses,
                                  CRecipientList& recipients);

// Text part: its charset, its transfer encoding and its lines.
struct TextPart {
  QByteArray charset;   // "us-ascii", "iso-8859-1" or "utf-8"
  QByteArray encoding;  // "7bit" or "quoted-printable"
  QByteArrayList lines;
};
TextPart EncodeBody(const QString& body);

// Content-Type line of an attachment, chosen by the file's extension.
QByteArray AttachmentTypeLine(const QString& path);

inline constexpr int kBase64BytesPerLine = 51;  // one 68-character line

// Characters that length bytes take in base64, padding included.
constexpr int Base64Length(int length) { return (length + 2) / 3 * 4; }
// Writes the base64 form of data to out (Base64Length(length) bytes); returns
// the count written. A full 51-byte group makes one 68-character line.
int Base64Encode(const char* data, int length, char* out);
// The base64 lines of data, 51 bytes to a line, each ended by LF; returns
// the count written (Base64LinesLength(length) bytes).
qsizetype Base64Lines(const char* data, qsizetype length, char* out);
constexpr qsizetype Base64LinesLength(qsizetype length) {
  return (length + 2) / 3 * 4 + (length + kBase64BytesPerLine - 1) / kBase64BytesPerLine;
}

}  // namespace mime

}  // namespace mail
