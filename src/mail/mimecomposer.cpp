#include "mail/mimecomposer.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "mail/mailjob.h"
#include "mail/recipientlist.h"
#include "platform/diskerror.h"

namespace mail {
namespace mime {

namespace {

constexpr char kBoundaryPrefix[] = "=_ Boundary ";
constexpr int kBoundaryRandomLength = 17;
// The characters RFC 2046 allows as the last character of a boundary.
constexpr char kBoundaryChars[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?";
static_assert(sizeof kBoundaryChars - 1 == 74);

constexpr std::array<const char*, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr qsizetype kMaxHeaderLine = 255;   // address headers
constexpr qsizetype kMaxBodyLine = 998;     // longest line SMTP carries
constexpr qsizetype kMaxQuotedLine = 76;    // quoted-printable, soft break included
constexpr qsizetype kEncodedWordBytes = 45; // 60 base64 characters per encoded word
constexpr qsizetype kFoldAt = 76;           // folded header lines

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// Header values from settings, the form or the address book never carry a
// line break or other control character into the message.
QString WithoutControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (char32_t c : text.toUcs4())
    if (!IsControl(c)) out.append(QString::fromUcs4(&c, 1));
  return out;
}

bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7f) return false;
  return true;
}

char Hex(int v) { return "0123456789ABCDEF"[v & 15]; }

}  // namespace

int BoundaryGenerator::Draw() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7fff);
}

QByteArray BoundaryGenerator::MakeBoundary() {
  QByteArray b(kBoundaryPrefix);
  for (int i = 0; i < kBoundaryRandomLength; ++i) b.append(kBoundaryChars[Draw() % 74]);
  return b;
}

QByteArray BoundaryGenerator::MakeBoundaryFor(const QByteArrayList& lines) {
  // A reader takes any line that starts with "--" and the boundary for a
  // delimiter, whatever follows on it.
  for (;;) {
    const QByteArray boundary = MakeBoundary();
    const QByteArray delimiter = "--" + boundary;
    bool taken = false;
    for (const QByteArray& line : lines) taken = taken || line.startsWith(delimiter);
    if (!taken) return boundary;
  }
}

QByteArray FormatDate(const QDateTime& local) {
  const QDate d = local.date();
  const QTime t = local.time();
  const int offset = local.offsetFromUtc() / 60;
  const int absOffset = offset < 0 ? -offset : offset;
  return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                              kWeekdays[d.dayOfWeek() - 1], d.day(), kMonths[d.month() - 1],
                              d.year(), t.hour(), t.minute(), t.second(),
                              offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60)
      .toLatin1();
}

QByteArray MakeMessageId(const QDateTime& local, std::uint32_t counter, const QByteArray& processPart,
                         const QByteArray& host) {
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::asprintf("%02d%02d%02d%02d%02d%02d.%u.", d.month(), d.day(), d.year() - 1900,
                              t.hour(), t.minute(), t.second(), static_cast<unsigned>(counter))
             .toLatin1() +
         processPart + '@' + host;
}

QByteArray ProcessIdPart() {
  // The process id alone parts programs running at the same time; the random
  // number parts this run from an earlier one that had the same id.
  static const QByteArray part = QByteArray::number(static_cast<qulonglong>(::getpid()), 16) + '.' +
                                 QByteArray::number(QRandomGenerator::system()->generate(), 16);
  return part;
}

// Characters that a display name may hold only inside quotes or encoded.
const QString kSpecials = QStringLiteral("()<>[]:;@\\,\"");

QByteArrayList FromHeaderLines(const QString& rawName, const QString& rawAddress) {
  const QString name = WithoutControls(rawName);
  const QByteArray address = " <" + WithoutControls(rawAddress).toUtf8() + ">";
  if (name.trimmed().isEmpty()) return {"From:" + address};
  if (IsAscii(name)) {
    bool special = false;
    for (QChar c : name) special = special || kSpecials.contains(c);
    if (!special) return {"From: " + name.toLatin1() + address};
    QByteArray quoted = "\"";
    for (QChar c : name) {
      if (c == QLatin1Char('"') || c == QLatin1Char('\\')) quoted.append('\\');
      quoted.append(c.toLatin1());
    }
    return {"From: " + quoted + "\"" + address};
  }
  // RFC 2047: words of plain ASCII stay as they are; every run of words that
  // needs encoding becomes UTF-8 base64 encoded words, each short enough for a
  // folded line and never splitting a character. The blanks inside a run are
  // encoded with it, so readers agree on the spacing.
  auto needsEncoding = [](const QString& word) {
    for (QChar c : word)
      if (c.unicode() > 0x7f || kSpecials.contains(c)) return true;
    return word.contains(QLatin1String("=?"));
  };
  QByteArrayList pieces;
  QString run;
  auto flushRun = [&pieces, &run]() {
    if (run.isEmpty()) return;
    QByteArray chunk;
    for (char32_t c : run.toUcs4()) {
      const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
      if (chunk.size() + bytes.size() > kEncodedWordBytes) {
        pieces.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
        chunk.clear();
      }
      chunk += bytes;
    }
    pieces.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    run.clear();
  };
  for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (needsEncoding(word)) {
      run += (run.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    } else {
      flushRun();
      pieces.append(word.toLatin1());
    }
  }
  flushRun();
  QByteArrayList lines{"From: " + pieces.value(0)};
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    if (lines.last().size() + 1 + pieces[i].size() > kFoldAt)
      lines.append(" " + pieces[i]);
    else
      lines.last() += " " + pieces[i];
  }
  lines.last() += address;
  return lines;
}

QByteArrayList AddressHeaderLines(const QByteArray& label, CRecipientList& addresses,
                                  CRecipientList& recipients) {
  QByteArrayList lines;
  const QString* first = addresses.First();
  if (!first) return lines;
  QString address = WithoutControls(*first);
  QByteArray line = label + address.toUtf8();
  if (!address.isEmpty()) recipients.Add(address);
  for (const QString* next = addresses.Next(); next; next = addresses.Next()) {
    address = WithoutControls(*next);
    const QByteArray bytes = address.toUtf8();
    line += ',';
    if (line.size() + bytes.size() + 2 > kMaxHeaderLine) {
      lines.append(line);
      line = "   ";
    }
    line += ' ' + bytes;
    recipients.Add(address);
  }
  lines.append(line);
  return lines;
}

namespace {

// Splits the body at CR LF and at lone LF.
QList<QByteArrayView> SplitLines(const QByteArray& bytes) {
  QList<QByteArrayView> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    qsizetype end = i;
    if (end > start && bytes[end - 1] == '\r') --end;
    lines.append(QByteArrayView(bytes).sliced(start, end - start));
    start = i + 1;
  }
  lines.append(QByteArrayView(bytes).sliced(start));
  return lines;
}

// RFC 2045 section 6.7, one hard line, wrapped with soft line breaks.
void AppendQuotedPrintable(QByteArrayView line, QByteArrayList& out) {
  QByteArray current;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    char token[3];
    int length = 1;
    if ((c >= 33 && c <= 60) || (c >= 62 && c <= 126) || ((c == ' ' || c == '\t') && !last)) {
      token[0] = static_cast<char>(c);
    } else {
      token[0] = '=';
      token[1] = Hex(c >> 4);
      token[2] = Hex(c);
      length = 3;
    }
    // Room is kept for the "=" of a soft break, unless this token ends the line.
    const qsizetype limit = last ? kMaxQuotedLine : kMaxQuotedLine - 1;
    if (current.size() + length > limit) {
      out.append(current + '=');
      current.clear();
    }
    current.append(token, length);
  }
  out.append(current);
}

}  // namespace

TextPart EncodeBody(const QString& body) {
  TextPart part;
  QByteArray bytes;
  bool eightBit = false;
  if (IsAscii(body)) {
    bytes = body.toLatin1();
    part.charset = "us-ascii";
  } else {
    eightBit = true;
    bool latin1 = true;
    for (QChar c : body) latin1 = latin1 && c.unicode() <= 0xff;
    // Text that Latin-1 cannot hold goes out as UTF-8 instead of losing letters.
    bytes = latin1 ? body.toLatin1() : body.toUtf8();
    part.charset = latin1 ? "iso-8859-1" : "utf-8";
  }
  const QList<QByteArrayView> lines = SplitLines(bytes);
  // Lines SMTP cannot carry as they are (too long, or with a lone CR or a NUL,
  // which servers take for line ends or refuse) go quoted-printable too.
  bool unsafe = false;
  for (QByteArrayView l : lines)
    unsafe = unsafe || l.size() > kMaxBodyLine || l.contains('\r') || l.contains('\0');
  if (!eightBit && !unsafe) {
    part.encoding = "7bit";
    for (QByteArrayView l : lines) part.lines.append(l.toByteArray());
  } else {
    part.encoding = "quoted-printable";
    for (QByteArrayView l : lines) AppendQuotedPrintable(l, part.lines);
  }
  return part;
}

QByteArray AttachmentTypeLine(const QString& path) {
  const QString fileName = QFileInfo(path).fileName();
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : fileName.mid(dot).toLower();
  QByteArray type = "Content-Type: application/octet-stream";
  if (ext == QLatin1String(".tif") || ext == QLatin1String(".tiff"))
    type = "Content-Type: image/tiff";
  else if (ext == QLatin1String(".ps"))
    type = "Content-Type: application/postscript";
  // The name is a quoted header parameter: nothing in it may end the quotes,
  // the line, or leave ASCII.
  QByteArray name;
  for (QChar c : fileName) {
    const char16_t u = c.unicode();
    name.append(u < 0x20 || u >= 0x7f || u == '"' || u == '\\' ? '_' : static_cast<char>(u));
  }
  return type + "; name=\"" + name + "\"";
}

}  // namespace mime

namespace {

// Process-wide: boundaries and Message-ID numbers run on through the program's life.
mime::BoundaryGenerator g_boundaries;
std::uint32_t g_messageCounter = 0;

QByteArray LocalHostName() {
  QByteArray host;
  for (QChar c : QHostInfo::localHostName().left(99)) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.')
      host.append(static_cast<char>(u));
  }
  return host.isEmpty() ? QByteArrayLiteral("localhost") : host;
}

// Buffered line output that remembers the first failure.
class MessageWriter {
 public:
  explicit MessageWriter(const QString& path) : file_(path) {}
  bool Open() {
    buffer_.reserve(kFlushSize + 1024);
    errno = 0;
    ok_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ok_) error_ = errno;
    return ok_;
  }
  void Line(QByteArrayView text) {
    buffer_.append(text);
    buffer_.append('\n');
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void Lines(const QByteArrayList& lines) {
    for (const QByteArray& l : lines) Line(l);
  }
  // Text that holds its own line ends, written as it is.
  void Raw(const char* text, qsizetype length) {
    Flush();
    Write(text, length);
  }
  // Hands everything so far to the file, where a reader of it finds it.
  bool Publish() {
    Flush();
    errno = 0;
    if (ok_ && !file_.flush()) {
      ok_ = false;
      error_ = errno;
    }
    if (ok_) published_ = file_.pos();
    return ok_;
  }
  bool Close() {
    Publish();
    errno = 0;
    file_.close();
    if (ok_ && file_.error() != QFileDevice::NoError) {
      ok_ = false;
      error_ = errno;
    }
    return ok_;
  }
  // Bytes of the message so far, and those of them a reader can find.
  qint64 Size() const { return file_.pos() + buffer_.size(); }
  qint64 Published() const { return published_; }
  // Why the file could not be written: a disk without room in plain words,
  // naming the folder; anything else with the file and the system's reason.
  QString Failure(const QString& path) const {
    if (platform::NoRoomForFile(error_)) return platform::WriteFailureText(QStringLiteral("the mail"), path, error_);
    return QStringLiteral("\"%1\": %2.").arg(path, file_.errorString());
  }

 private:
  // Written from the raw bytes and emptied with resize(), so that the buffer
  // keeps its storage rather than being shared with the file and regrown.
  void Flush() {
    if (!buffer_.isEmpty()) Write(buffer_.constData(), buffer_.size());
    buffer_.resize(0);
  }
  // A write cut short (a disk that fills up) is tried on until it fails
  // outright, which alone tells why.
  void Write(const char* data, qsizetype length) {
    while (ok_ && length > 0) {
      errno = 0;
      const qint64 n = file_.write(data, length);
      if (n <= 0) {
        ok_ = false;
        error_ = errno;
        return;
      }
      data += n;
      length -= n;
    }
  }
  static constexpr qsizetype kFlushSize = 64 * 1024;
  QFile file_;
  QByteArray buffer_;
  qint64 published_ = 0;
  bool ok_ = false;
  int error_ = 0;  // the system's reason for the first failure
};

// The attachment is read and encoded this much at a time: whole base64 lines,
// about 64 KiB.
constexpr qint64 kAttachmentBlock = mime::kBase64BytesPerLine * 1284;

void WriteTextPart(MessageWriter& out, const mime::TextPart& part) {
  out.Line("Content-Type: text/plain; charset=" + part.charset);
  out.Line("Content-Transfer-Encoding: " + part.encoding);
  out.Line("");
  out.Lines(part.lines);
}

}  // namespace

// What a composition keeps between its pieces.
struct CMessageComposition::State {
  explicit State(const QString& path) : out(path) {}
  MessageWriter out;
  QString attachmentPath;
  QString messageFileName;
  QFile attachment;
  QByteArray boundary;
  QByteArray closing;  // the end of the attachment and of the message
  std::unique_ptr<char[]> block;
  std::unique_ptr<char[]> text;
  MailStatus outcome;
  qint64 expectedSize = 0;
  bool finished = false;
};

CMessageComposition::CMessageComposition() = default;
CMessageComposition::~CMessageComposition() = default;

bool CMessageComposition::Finished() const { return !s_ || s_->finished; }
const MailStatus& CMessageComposition::Outcome() const {
  static const MailStatus kNotBegun{MailError::kMessageFileCreate, {}};
  return s_ ? s_->outcome : kNotBegun;
}
qint64 CMessageComposition::Written() const { return s_ ? s_->out.Published() : 0; }
qint64 CMessageComposition::ExpectedSize() const { return s_ ? s_->expectedSize : 0; }

MailStatus CMessageComposition::Begin(CMailJob& job) {
  MessageEnvelope& env = job.envelope;
  if (!env.attachmentPath.isEmpty() && !QFileInfo(env.attachmentPath).isFile())
    return {MailError::kAttachmentMissing, {}};
  if (!job.recipients) job.recipients = std::make_unique<CRecipientList>();

  s_ = std::make_unique<State>(job.messageFileName);
  State& s = *s_;
  s.attachmentPath = env.attachmentPath;
  s.messageFileName = job.messageFileName;
  MessageWriter& out = s.out;
  if (!out.Open()) {
    s.finished = true;
    s.outcome = {MailError::kMessageFileCreate, out.Failure(job.messageFileName)};
    return s.outcome;
  }

  const QDateTime now = QDateTime::currentDateTime();
  out.Line("Date: " + mime::FormatDate(now));
  out.Lines(mime::FromHeaderLines(SenderName(job.settings.senderName), job.settings.senderAddress));
  if (env.to) out.Lines(mime::AddressHeaderLines("To: ", *env.to, *job.recipients));
  if (env.cc) out.Lines(mime::AddressHeaderLines("Cc: ", *env.cc, *job.recipients));
  const QString subject = mime::WithoutControls(env.subject);
  if (!subject.isEmpty()) out.Line("Subject: " + subject.toUtf8());
  out.Line("Message-ID: <" +
           mime::MakeMessageId(now, g_messageCounter++, mime::ProcessIdPart(), LocalHostName()) + ">");
  out.Line("MIME-Version: 1.0");
  out.Line("X-Mail-Agent: Mail Client");
  out.Line(QByteArray("X-Mail-Agent: ") + mime::kMakerCredit);
  out.Line(QByteArray("\tE-MAIL: ") + mime::kMakerMailbox);

  const mime::TextPart text = mime::EncodeBody(job.bodyText);
  if (env.attachmentPath.isEmpty()) {
    WriteTextPart(out, text);
    Finish(true);
    return s.outcome;
  }
  s.boundary = g_boundaries.MakeBoundaryFor(text.lines);
  out.Line("Content-Type: multipart/mixed;");
  out.Line("    boundary=\"" + s.boundary + "\"");
  out.Line("");
  out.Line("");
  out.Line("--" + s.boundary);
  WriteTextPart(out, text);
  out.Line("");
  out.Line("--" + s.boundary);
  out.Line(mime::AttachmentTypeLine(env.attachmentPath));
  out.Line("Content-Transfer-Encoding: base64");
  out.Line("");
  s.attachment.setFileName(env.attachmentPath);
  if (!s.attachment.open(QIODevice::ReadOnly)) {
    Finish(false);
    return s.outcome;
  }
  s.block.reset(new char[kAttachmentBlock]);
  s.text.reset(new char[mime::Base64LinesLength(kAttachmentBlock)]);
  // What the whole message will come to, for the progress of its delivery.
  s.closing = "\n--" + s.boundary + "--\n";
  s.expectedSize = out.Size() + mime::Base64LinesLength(s.attachment.size()) + s.closing.size();
  // The first block comes now: a page that cannot be read at all stops the
  // delivery before it has begun.
  Continue();
  return s.finished ? s.outcome : MailStatus{};
}

// A whole number of lines is read at a time (the last piece excepted), so the
// lines fall where they would if the file were encoded in one go.
bool CMessageComposition::Continue() {
  if (Finished()) return false;
  State& s = *s_;
  qint64 got = 0;
  while (got < kAttachmentBlock) {
    const qint64 n = s.attachment.read(s.block.get() + got, kAttachmentBlock - got);
    if (n < 0) {
      Finish(false);
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  if (got > 0) s.out.Raw(s.text.get(), mime::Base64Lines(s.block.get(), got, s.text.get()));
  if (got == kAttachmentBlock) {
    if (!s.out.Publish()) Finish(true);  // the write failure is the outcome
    return !s.finished;
  }
  s.out.Raw(s.closing.constData(), s.closing.size());
  Finish(true);
  return s.outcome.Ok();
}

// Closes the message file; a message that is not whole is removed and the
// outcome says why.
void CMessageComposition::Finish(bool attachmentComplete) {
  State& s = *s_;
  QString readError;
  if (!attachmentComplete) readError = s.attachment.errorString();
  s.attachment.close();
  const bool written = s.out.Close();
  s.finished = true;
  if (!written || !attachmentComplete) {
    // Only a half-written message of our own goes; never a device or the like.
    if (std::filesystem::is_regular_file(s.messageFileName.toStdString())) QFile::remove(s.messageFileName);
  }
  // A page that could not be read whole is not sent in part: the far end
  // would print a blank or cut page and the user would believe it delivered.
  if (!attachmentComplete)
    s.outcome = {MailError::kAttachmentUnreadable,
                 QStringLiteral("The fax page \"%1\" could not be read completely: %2.")
                     .arg(QFileInfo(s.attachmentPath).fileName(), readError)};
  else if (!written)
    s.outcome = {MailError::kMessageFileWrite, s.out.Failure(s.messageFileName)};
  else
    s.outcome = {};
  if (s.outcome.Ok()) s.expectedSize = s.out.Published();
}

MailStatus CMimeComposer::Compose(CMailJob& job) {
  CMessageComposition composition;
  const MailStatus begun = composition.Begin(job);
  if (!begun.Ok()) return begun;
  while (composition.Continue()) {
  }
  return composition.Outcome();
}

}  // namespace mail
