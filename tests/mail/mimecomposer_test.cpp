// The message file: exact line layout, what a real mail parser makes of it,
// and the failures that must stop a delivery.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "mail/faxattachment.h"
#include "mail/mailjob.h"
#include "mail/messagefeed.h"
#include "mail/mimecomposer.h"
#include "platform/paths.h"
#include "support/filesizelimit.h"
#include "support/testenv.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The message file of a delivery, in the run's work folder.
QString MessageFilePath() { return platform::WorkFolder() + QStringLiteral("mail001.tmp"); }


using mail::CMailJob;
using mail::CMimeComposer;
using mail::CRecipientList;
namespace mime = mail::mime;

// Matches a whole boundary: the fixed 12-character prefix plus 17 characters from the set RFC 2046
// allows in a boundary apart from space, 29 characters in all.
const char kBoundaryPattern[] = R"(=_ Boundary [0-9a-zA-Z'()+_,\-./:=?]{17})";

// The generator is seeded, so the same n and seed always give the same bytes; tests rebuild the
// expected attachment by calling this again.
QByteArray RandomBytes(int n, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray b(n, '\0');
  for (char& c : b) c = static_cast<char>(gen.bounded(256));
  return b;
}

// Lines of the message file, which uses "\n" line ends.
QList<QByteArray> Lines(const QString& path) {
  // Splitting text that ends in a line end leaves an empty last element. The check fails the test
  // when the file lacks a final "\n", and the empty element is then dropped so that each entry is
  // one line.
  QList<QByteArray> lines = testenv::ReadFile(path).split('\n');
  EXPECT_TRUE(lines.last().isEmpty()) << "the last line has no line end";
  lines.removeLast();
  return lines;
}

// What Python's email package reads from the message file.
QJsonObject ParseWithPython(const QString& path) {
  // Runs the parse script on the file and returns its JSON output. A timeout or a non-zero exit
  // fails the test and shows the script's stderr; output that doesn't parse gives an empty object,
  // whose missing keys then fail the callers' checks.
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {testenv::SourceDir() + QStringLiteral("/tests/mail/parse_message.py"), path});
  EXPECT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

class ComposerTest : public ::testing::Test {
 protected:
  // Each test starts with no recorded message boxes and a job for one recipient and one body text;
  // Prepare also sets the default subject and the message file path, as the MailJob test shows.
  void SetUp() override {
    testenv::Boxes().Clear();
    job.settings.senderName = QStringLiteral("Ann Sender");
    job.settings.senderAddress = QStringLiteral("ann@example.org");
    job.Prepare(QStringLiteral("remote-printer.Bo@4930123.iddd.tpc.int"),
                QStringLiteral("Please see the page."), nullptr);
  }
  // Prepare marks the job pending; each test clears that flag before the job is destroyed.
  void TearDown() override { job.pending = false; }

  // Writes the bytes under att/ in the working directory, makes that relative path the job's
  // attachment, and returns it.
  QString Attach(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QStringLiteral("att"));
    const QString path = QStringLiteral("att/") + name;
    EXPECT_TRUE(testenv::WriteFile(path, bytes));
    job.envelope.attachmentPath = path;
    return path;
  }

  CMailJob job;
  CMimeComposer composer;
};

// Pins the whole file for a 52-byte attachment. The 52 bytes split into one 51-byte line, which is
// 68 base64 characters, and a 1-byte line that pads to 4 characters ending in "=="; the expected
// lines are built from the same seeded bytes.
TEST_F(ComposerTest, MessageWithAttachmentHasTheExactLineSequence) {
  Attach(QStringLiteral("fax.tif"), RandomBytes(52, 1));
  ASSERT_TRUE(composer.Compose(job));
  const QList<QByteArray> l = Lines(MessageFilePath());
  // 27 lines are the 11 header lines plus the 16 body lines listed below.
  ASSERT_EQ(l.size(), 27);
  EXPECT_THAT(l[0].toStdString(),
              ::testing::MatchesRegex(R"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} )"
                                      R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                                      R"([0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4})"));
  EXPECT_EQ(l[1], "From: Ann Sender <ann@example.org>");
  EXPECT_EQ(l[2], "To: remote-printer.Bo@4930123.iddd.tpc.int");
  EXPECT_EQ(l[3], "Subject: Fax Message");
  EXPECT_THAT(l[4].toStdString(),
              ::testing::MatchesRegex(R"(Message-ID: <[0-9]{12,13}\.[0-9]+\.[0-9a-f]+\.[0-9a-f]+@[A-Za-z0-9.-]+>)"));
  EXPECT_EQ(l[5], "MIME-Version: 1.0");
  EXPECT_EQ(l[6], "X-Mail-Agent: Mail Client");
  EXPECT_EQ(l[7], QByteArray("X-Mail-Agent: ") + mime::kMakerCredit);
  EXPECT_TRUE(l[7].endsWith(" - Your software solution."));
  EXPECT_EQ(l[8], QByteArray("\tE-MAIL: ") + mime::kMakerMailbox);
  EXPECT_EQ(l[9], "Content-Type: multipart/mixed;");
  // The line after "Content-Type: multipart/mixed;" must carry the indented boundary parameter;
  // the captured value is reused to check every delimiter line.
  const QRegularExpression boundaryLine(QStringLiteral("^    boundary=\"(%1)\"$").arg(kBoundaryPattern));
  const auto m = boundaryLine.match(QString::fromLatin1(l[10]));
  ASSERT_TRUE(m.hasMatch()) << l[10].toStdString();
  const QByteArray boundary = m.captured(1).toLatin1();
  EXPECT_EQ(boundary.size(), 29);
  const QList<QByteArray> rest = l.mid(11);
  const QList<QByteArray> expected = {
      "", "", "--" + boundary,
      "Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: 7bit", "",
      "Please see the page.", "", "--" + boundary,
      "Content-Type: image/tiff; name=\"fax.tif\"", "Content-Transfer-Encoding: base64", "",
      RandomBytes(52, 1).left(51).toBase64(), RandomBytes(52, 1).right(1).toBase64(), "",
      "--" + boundary + "--"};
  EXPECT_EQ(rest, expected);
  EXPECT_EQ(rest[12].size(), 68);
  EXPECT_TRUE(rest[13].endsWith("=="));
  // Composing fills job.recipients from the To addresses.
  ASSERT_EQ(job.recipients->Count(), 1u);
  EXPECT_EQ(job.recipients->At(0), QStringLiteral("remote-printer.Bo@4930123.iddd.tpc.int"));
}

// Without an attachment the message has a single text part and no multipart wrapper. A Cc line
// follows To, and an empty subject drops the Subject line, so Message-ID moves up to index 4.
TEST_F(ComposerTest, MessageWithoutAttachmentIsOneTextPart) {
  job.envelope.cc->Add(QStringLiteral("copy@example.org"));
  job.envelope.subject.clear();
  ASSERT_TRUE(composer.Compose(job));
  const QList<QByteArray> l = Lines(MessageFilePath());
  // 13 lines are 9 header lines (Cc in, Subject out) plus the 4 lines of the text part.
  ASSERT_EQ(l.size(), 13);
  EXPECT_EQ(l[2], "To: remote-printer.Bo@4930123.iddd.tpc.int");
  EXPECT_EQ(l[3], "Cc: copy@example.org");
  EXPECT_TRUE(l[4].startsWith("Message-ID: <"));  // no Subject line
  EXPECT_EQ(l[8], QByteArray("\tE-MAIL: ") + mime::kMakerMailbox);
  EXPECT_EQ(l.mid(9), (QList<QByteArray>{"Content-Type: text/plain; charset=us-ascii",
                                        "Content-Transfer-Encoding: 7bit", "",
                                        "Please see the page."}));
  // Cc addresses join the recipient list after the To addresses.
  ASSERT_EQ(job.recipients->Count(), 2u);
  EXPECT_EQ(job.recipients->At(1), QStringLiteral("copy@example.org"));
}

// Composes twice with one composer: the counter in the Message-ID goes up by one, and the boundary
// line differs.
TEST_F(ComposerTest, MessageIdsCountUpAndBoundariesChange) {
  Attach(QStringLiteral("fax.tif"), "x");
  QList<QByteArray> ids, boundaries;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(composer.Compose(job));
    const QList<QByteArray> l = Lines(MessageFilePath());
    ids.append(l[4]);
    boundaries.append(l[10]);
  }
  // Captures the counter, the number between the first and second dots.
  const QRegularExpression counter(QStringLiteral(R"(<[0-9]+\.([0-9]+)\.)"));
  const int first = counter.match(QString::fromLatin1(ids[0])).captured(1).toInt();
  const int second = counter.match(QString::fromLatin1(ids[1])).captured(1).toInt();
  EXPECT_EQ(second, first + 1);
  EXPECT_NE(boundaries[0], boundaries[1]);
}

// Every message a mail reader gets must parse without defects and give back
// exactly what went in.
struct ParseCase {
  // Names the case in test names and failure output.
  const char* label;
  QString senderName;
  QString body;
  int attachmentSize;  // -1: none
  const char* fileName;
  const char* contentType;
  // The charset and transfer encoding Python must report for the text part.
  const char* charset;
  const char* encoding;
};

// Lets gtest print only the label of a case.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ComposerParseTest : public ComposerTest, public ::testing::WithParamInterface<ParseCase> {};

// Sets the sender name and body, attaches seeded random bytes when the case asks for them, and
// composes. It checks that every line stays under 999 characters, then compares sender, recipient,
// subject, text and attachment as Python's email package reads them with what went in.
TEST_P(ComposerParseTest, PythonEmailReadsBackWhatWentIn) {
  const ParseCase& c = GetParam();
  job.settings.senderName = c.senderName;
  job.bodyText = c.body;
  QByteArray bytes;
  if (c.attachmentSize >= 0) {
    bytes = RandomBytes(c.attachmentSize, 7);
    Attach(QString::fromLatin1(c.fileName), bytes);
  }
  ASSERT_TRUE(composer.Compose(job));
  for (const QByteArray& line : Lines(MessageFilePath()))
    ASSERT_LT(line.size(), 999) << line.left(60).toStdString();

  const QJsonObject m = ParseWithPython(MessageFilePath());
  EXPECT_EQ(m[QStringLiteral("defects")].toArray().size(), 0)
      << QJsonDocument(m[QStringLiteral("defects")].toArray()).toJson().toStdString();
  EXPECT_EQ(m[QStringLiteral("from_name")].toString(), c.senderName);
  EXPECT_EQ(m[QStringLiteral("from_addr")].toString(), QStringLiteral("ann@example.org"));
  EXPECT_EQ(m[QStringLiteral("to")].toArray().at(0).toString(),
            QStringLiteral("remote-printer.Bo@4930123.iddd.tpc.int"));
  EXPECT_EQ(m[QStringLiteral("subject")].toString(), QStringLiteral("Fax Message"));
  EXPECT_FALSE(m[QStringLiteral("date")].toString().isEmpty());
  const QJsonArray parts = m[QStringLiteral("parts")].toArray();
  ASSERT_EQ(parts.size(), c.attachmentSize >= 0 ? 2 : 1);
  const QJsonObject text = parts[0].toObject();
  EXPECT_EQ(text[QStringLiteral("charset")].toString(), QLatin1String(c.charset));
  EXPECT_EQ(text[QStringLiteral("encoding")].toString(), QLatin1String(c.encoding));
  // CRLF pairs in the body come back as plain newlines, and the parsed text ends with one added
  // newline.
  QString expectedText = c.body;
  expectedText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(text[QStringLiteral("text")].toString(), expectedText + QLatin1Char('\n'));
  if (c.attachmentSize >= 0) {
    const QJsonObject att = parts[1].toObject();
    EXPECT_EQ(att[QStringLiteral("content_type")].toString(), QLatin1String(c.contentType));
    EXPECT_EQ(att[QStringLiteral("filename")].toString(), QLatin1String(c.fileName));
    // The script returns the decoded attachment as hex, which is compared byte for byte.
    EXPECT_EQ(QByteArray::fromHex(att[QStringLiteral("hex")].toString().toLatin1()), bytes);
  }
}

// The cases cover an empty attachment, an attachment of exactly three 51-byte base64 lines,
// Latin-1 and beyond-Latin-1 bodies that need quoted-printable, a 2000-character line, and sender
// names with specials or non-ASCII characters. Test names come from the labels.
INSTANTIATE_TEST_SUITE_P(
    Messages, ComposerParseTest,
    ::testing::Values(
        ParseCase{"tiff_page", QStringLiteral("Ann Sender"), QStringLiteral("Two lines\r\nof text."),
                  20000, "fax.tif", "image/tiff", "us-ascii", "7bit"},
        ParseCase{"empty_attachment", QStringLiteral("Ann Sender"), QString(), 0, "fax.ps",
                  "application/postscript", "us-ascii", "7bit"},
        ParseCase{"exact_51", QStringLiteral("Ann Sender"), QStringLiteral("a=b"), 51 * 3,
                  "FAX.TIF", "image/tiff", "us-ascii", "7bit"},
        ParseCase{"latin1_body", QStringLiteral("Ann Sender"),
                  QStringLiteral("Caf\u00e9 cr\u00e8me \r\n.dot line \r\nend=\t"), 100, "page.pdf",
                  "application/octet-stream", "iso-8859-1", "quoted-printable"},
        ParseCase{"beyond_latin1", QStringLiteral("Ann Sender"),
                  QStringLiteral("Price: 5 \u20ac, \u041f\u0440\u0438\u0432\u0435\u0442"), -1, "", "",
                  "utf-8", "quoted-printable"},
        ParseCase{"long_line", QStringLiteral("Ann Sender"), QString(2000, QLatin1Char('x')), -1, "",
                  "", "us-ascii", "quoted-printable"},
        ParseCase{"name_with_comma", QStringLiteral("Sender, \"Ann\" (Office)"),
                  QStringLiteral("Hi"), -1, "", "", "us-ascii", "7bit"},
        ParseCase{"non_ascii_name",
                  QStringLiteral("J\u00fcrgen M\u00fcller-\u0160\u0165astn\u00fd \u65e5\u672c "
                                 "Gro\u00dfhandel und Sohn GmbH & Co. KG Niederlassung S\u00fcd (a, b)"),
                  QStringLiteral("Hi"), -1, "", "", "us-ascii", "7bit"}),
    [](const auto& info) { return std::string(info.param.label); });

// CR and LF in the sender name, the sender address and the recipient text are removed rather than
// starting new header lines, and the rest of each text stays in place. The name then appears in
// quotes. Prepare also drops blanks from address text, so the recipient loses the space after the
// colon as well.
TEST_F(ComposerTest, HeaderValuesCarryNoLineBreaks) {
  job.settings.senderName = QStringLiteral("Ann\r\nBcc: victim@example.net");
  job.settings.senderAddress = QStringLiteral("ann@example.org\r\nX-Evil: 1");
  job.Prepare(QStringLiteral("remote-printer.Bo@1\r\nBcc: other@example.net"), QStringLiteral("x"),
              nullptr);
  ASSERT_TRUE(composer.Compose(job));
  const QList<QByteArray> l = Lines(MessageFilePath());
  for (const QByteArray& line : l) {
    EXPECT_FALSE(line.startsWith("Bcc:")) << line.toStdString();
    EXPECT_FALSE(line.startsWith("X-Evil")) << line.toStdString();
    EXPECT_FALSE(line.contains('\r'));
  }
  EXPECT_EQ(l[1], "From: \"AnnBcc: victim@example.net\" <ann@example.orgX-Evil: 1>");
  EXPECT_EQ(job.recipients->At(0), QStringLiteral("remote-printer.Bo@1Bcc:other@example.net"));
}

// Failures come back as values; the composer itself shows nothing.
TEST_F(ComposerTest, MissingAttachmentStopsBeforeAnythingIsWritten) {
  // The old file is removed first, so its absence afterwards shows that nothing was written.
  QFile::remove(MessageFilePath());
  job.envelope.attachmentPath = QStringLiteral("att/no-such-fax.tif");
  // The composer returns a status instead of showing a box: error kind, message and caption are
  // checked, no box is recorded, and the recipient list stays empty.
  const mail::MailStatus status = composer.Compose(job);
  EXPECT_EQ(status.error, mail::MailError::kAttachmentMissing);
  EXPECT_EQ(status.Message(), QStringLiteral("Attachment file can't be opened."));
  EXPECT_EQ(status.Caption(), QStringLiteral("Can't Send Message"));
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
  EXPECT_TRUE(job.recipients->IsEmpty());
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

// A full disk (/dev/full answers every write with ENOSPC) is said plainly,
// with the folder; other failures name the file and the system's reason.
TEST_F(ComposerTest, MessageFileThatCannotBeWrittenIsReported) {
  // There are two write failures. A path in a missing folder makes the message name the file;
  // /dev/full makes it say the disk is full and name the folder together with the system text for
  // ENOSPC.
  const struct {
    QString file;
    QString says;
  } rows[] = {
      {QStringLiteral("no-such-folder/mail001.tmp"), QStringLiteral("\"no-such-folder/mail001.tmp\": ")},
      {QStringLiteral("/dev/full"), "The message file can't be written completely.\nThe disk is full: could not write "
                                    "the mail in /dev (" + qt_error_string(ENOSPC) + ")."},
  };
  for (const auto& r : rows) {
    // messageFileName decides where the composer writes, so the same job tries both paths.
    job.messageFileName = r.file;
    const mail::MailStatus status = composer.Compose(job);
    EXPECT_FALSE(status.Ok()) << r.file.toStdString();
    EXPECT_TRUE(status.Message().contains(r.says)) << status.Message().toStdString();
    EXPECT_EQ(status.Caption(), QStringLiteral("Can't Send Message"));
  }
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  // The failed write must leave /dev/full in place.
  EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
}

// A page that cannot be read to its end is not mailed as a part-page.
TEST_F(ComposerTest, AttachmentThatCannotBeReadCompletelyFails) {
  // Reading this file fails before its end; the error names the page by its file name "mem", and
  // no message file is left.
  job.envelope.attachmentPath = QStringLiteral("/proc/self/mem");
  const mail::MailStatus status = composer.Compose(job);
  EXPECT_EQ(status.error, mail::MailError::kAttachmentUnreadable);
  EXPECT_TRUE(status.Message().startsWith(QStringLiteral("Sending Failed.\nThe fax page \"mem\"")))
      << status.Message().toStdString();
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
}

// During a delivery the message is composed as it is read: the file holds
// only the head and the first block when reading begins, and the reader gets
// the whole message, the same bytes the file holds at the end.
TEST_F(ComposerTest, FeedComposesWhileTheMessageIsRead) {
  // 600000 random bytes make a message far larger than 200000 bytes, so a smaller file after Open
  // shows that only the head and the first block were written.
  const QByteArray page = RandomBytes(600000, 7);
  Attach(QStringLiteral("fax.tif"), page);
  mail::CMessageFeed feed;
  ASSERT_TRUE(feed.Open(job));
  EXPECT_EQ(job.recipients->Count(), 1u);
  EXPECT_LT(QFileInfo(MessageFilePath()).size(), 200000);
  EXPECT_EQ(feed.PercentRead(), 0);
  QByteArray read;
  std::vector<char> piece(65536);
  // Reads in 64 KiB pieces until the feed reports its end; each read must return data.
  while (!feed.atEnd()) {
    const qint64 n = feed.read(piece.data(), static_cast<qint64>(piece.size()));
    ASSERT_GT(n, 0);
    read.append(piece.data(), n);
  }
  EXPECT_EQ(feed.PercentRead(), 100);
  EXPECT_TRUE(feed.CompositionOutcome());
  // What the reader got must equal the finished file byte for byte.
  EXPECT_EQ(read, testenv::ReadFile(MessageFilePath()));
  // The page is taken from between "base64\n\n" (8 characters, hence +8) and the blank line before
  // the closing delimiter; newlines are removed and the rest is decoded.
  const qsizetype start = read.indexOf("base64\n\n");
  const qsizetype end = read.indexOf("\n\n--=_ Boundary", start);
  ASSERT_GT(start, 0);
  ASSERT_GT(end, start);
  EXPECT_EQ(QByteArray::fromBase64(read.mid(start + 8, end - start - 8).replace("\n", "")), page);
}

// A message file that stops taking bytes half-way (here: the process may
// write no bigger files) ends the reading with an error, so the end of data
// is never sent, and the feed says why; the half message is gone.
TEST_F(ComposerTest, FeedFailsWhenTheMessageCannotBeWrittenWhole) {
  // A 1000000-byte page and a 300000-byte file size limit make a write fail partway.
  Attach(QStringLiteral("fax.tif"), RandomBytes(1000000, 8));
  mail::CMessageFeed feed;
  ASSERT_TRUE(feed.Open(job));
  QByteArray read;
  qint64 n = 0;
  {
    // The limit object lives only for this block.
    testenv::FileSizeLimit limit(300000);
    std::vector<char> piece(65536);
    while ((n = feed.read(piece.data(), static_cast<qint64>(piece.size()))) > 0) read.append(piece.data(), n);
  }
  // read returns -1 and atEnd stays false, so a caller never sees a normal end of data; the bytes
  // read lie between 100000 and 300000.
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(feed.atEnd());
  EXPECT_GT(read.size(), 100000);
  EXPECT_LE(read.size(), 300000);
  const mail::MailStatus outcome = feed.CompositionOutcome();
  EXPECT_EQ(outcome.error, mail::MailError::kMessageFileWrite);
  // The message ends with the absolute folder of the message file and the system text for EFBIG.
  EXPECT_TRUE(outcome.Message().endsWith(" could not write the mail in " + QFileInfo(MessageFilePath()).absolutePath() +
                                         " (" + qt_error_string(EFBIG) + ")."))
      << outcome.Message().toStdString();
  // The partial message file is removed.
  EXPECT_FALSE(QFile::exists(MessageFilePath()));
}

// A text with a line that is the boundary would cut the message into the
// wrong parts: such a text gets the next boundary.
TEST(Boundary, TextHoldingTheBoundaryGetsTheNextOne) {
  // Two generators from the same start give the same sequence, so reference predicts what fresh
  // produces. A text line equal to "--" plus the first boundary makes MakeBoundaryFor take the
  // second. Lines that only contain it after other characters, such as "-- " or "x--", don't
  // count, so the first boundary is kept.
  mime::BoundaryGenerator fresh, reference;
  const QByteArray first = reference.MakeBoundary();
  const QByteArray second = reference.MakeBoundary();
  EXPECT_EQ(fresh.MakeBoundaryFor({"Hello", "--" + first, "Bye"}), second);
  mime::BoundaryGenerator plain;
  EXPECT_EQ(plain.MakeBoundaryFor({"Hello", "-- " + first, "x--" + first}), first);
}

// A long name of umlauts, a CJK character and an emoji repeated 12 times must fold into several
// lines of UTF-8 B encoded words: each line at most 94 characters, each encoded word at most 75 as
// RFC 2047 limits. Decoding the words in order and joining them gives the name back without "
// Ltd", which stays plain on the last line before the address.
TEST(FromHeader, LongNonAsciiNamesFoldIntoShortEncodedWords) {
  const QString name = QStringLiteral("S\u00fcd ") +
                       QString(QStringLiteral("\u00c4\u00d6\u00dc\u65e5\U0001F600")).repeated(12) +
                       QStringLiteral(" Ltd");
  const QByteArrayList lines = mime::FromHeaderLines(name, QStringLiteral("a@b.example"));
  ASSERT_GT(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(" Ltd <a@b.example>"));
  // Decoded as RFC 2047 says: blanks between adjacent encoded words vanish.
  QByteArray decoded;
  const QRegularExpression word(QStringLiteral(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)"));
  for (const QByteArray& line : lines) {
    EXPECT_LE(line.size(), 76 + 18) << line.toStdString();
    for (const auto& m : word.globalMatch(QString::fromLatin1(line))) {
      EXPECT_LE(m.capturedLength(), 75);
      decoded += QByteArray::fromBase64(m.captured(1).toLatin1());
    }
  }
  EXPECT_EQ(QString::fromUtf8(decoded), name.chopped(4));
}

// Whatever a user types or a settings file holds: header lines stay single
// lines of printable ASCII, body lines stay deliverable.
TEST(ComposerRandomInput, HeadersStayPrintableAndLinesShort) {
  // The fixed seed makes every run draw the same 300 rounds. The pool mixes line ends, tab, NUL,
  // DEL, quotes and angle brackets, Latin-1, the euro sign and both halves of a surrogate pair,
  // which can also land unpaired.
  QRandomGenerator gen(20261216);
  const char16_t pool[] = {u'a', u' ', u'\r', u'\n', u'\t', u'=', u'.', u',', u'"', u'\\', u'<',
                           u'@', u'\x7f', u'\x00', u'\xe9', u'\xff', u'\x20ac', u'\xd83d',
                           u'\xde00', u'?', u'(', u'Z'};
  auto randomText = [&](int maxLength) {
    QString s;
    // bounded(maxLength) gives a length from 0 to maxLength - 1.
    const int n = static_cast<int>(gen.bounded(maxLength));
    for (int i = 0; i < n; ++i) s.append(QChar(pool[gen.bounded(int(std::size(pool)))]));
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    const QByteArrayList from = mime::FromHeaderLines(randomText(140), randomText(60));
    for (const QByteArray& line : from) {
      EXPECT_LT(line.size(), 999);
      // Each header byte must be printable ASCII or have its high bit set; testing c & 0x80 works
      // whether char is signed or not.
      for (char c : line) ASSERT_TRUE((c >= 0x20 && c < 0x7f) || (c & 0x80)) << line.toStdString();
      EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
    }
    const mime::TextPart part = mime::EncodeBody(randomText(3000));
    for (const QByteArray& line : part.lines) {
      EXPECT_LT(line.size(), 999);
      // Quoted-printable lines are also held to 76 characters of printable ASCII or tab.
      if (part.encoding == "quoted-printable") {
        EXPECT_LE(line.size(), 76);
        for (char c : line) ASSERT_TRUE((c >= 0x20 && c < 0x7f) || c == '\t') << line.toStdString();
      }
    }
  }
}

// A new generator always begins with the same first boundary; the second one differs and still
// fits the pattern.
TEST(BoundaryGenerator, RunStartsWithTheFixedSequence) {
  mime::BoundaryGenerator gen;
  const QByteArray first = gen.MakeBoundary();
  EXPECT_EQ(first, "=_ Boundary FFI83A8SqI7pJtJLz");
  const QByteArray second = gen.MakeBoundary();
  EXPECT_NE(second, first);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(kBoundaryPattern))
                  .match(QString::fromLatin1(second))
                  .hasMatch());
}

// The offset in the Date text is the one in force on that date: Berlin +0200 in summer and +0100
// in winter, New York -0500 and -0400, and Kolkata's half-hour +0530.
TEST(FormatDate, NumericZoneIsTheOneInForceOnThatDate) {
  struct Row {
    QDateTime when;
    const char* expected;
  };
  const QTimeZone berlin("Europe/Berlin"), newYork("America/New_York"), kolkata("Asia/Kolkata");
  const Row rows[] = {
      {QDateTime(QDate(2026, 7, 1), QTime(9, 5, 7), berlin), "Wed, 01 Jul 2026 09:05:07 +0200"},
      {QDateTime(QDate(2026, 12, 16), QTime(23, 59, 59), berlin), "Wed, 16 Dec 2026 23:59:59 +0100"},
      {QDateTime(QDate(2005, 1, 2), QTime(0, 0, 0), newYork), "Sun, 02 Jan 2005 00:00:00 -0500"},
      {QDateTime(QDate(2005, 8, 6), QTime(12, 0, 0), newYork), "Sat, 06 Aug 2005 12:00:00 -0400"},
      {QDateTime(QDate(2026, 3, 9), QTime(1, 2, 3), kolkata), "Mon, 09 Mar 2026 01:02:03 +0530"},
  };
  for (const Row& r : rows) EXPECT_EQ(mime::FormatDate(r.when), r.expected);
}

// The first field packs month, day, years since 1900 (126 for 2026), hours, minutes and seconds.
// Then come the counter in decimal, the process part and the host; 4294967295, the largest 32-bit
// unsigned value, appears in full. ProcessIdPart is two lowercase hex numbers joined by a dot and
// gives the same text on each call.
TEST(MakeMessageId, CarriesMonthDayYearsSince1900TimeCounterProcessAndHost) {
  const QDateTime when(QDate(2026, 2, 3), QTime(4, 5, 6));
  EXPECT_EQ(mime::MakeMessageId(when, 0, "1f.2a", "host.example"), "0203126040506.0.1f.2a@host.example");
  EXPECT_EQ(mime::MakeMessageId(when, 4294967295u, "p", "h"), "0203126040506.4294967295.p@h");
  EXPECT_THAT(mime::ProcessIdPart().toStdString(), ::testing::MatchesRegex("[0-9a-f]+\\.[0-9a-f]+"));
  EXPECT_EQ(mime::ProcessIdPart(), mime::ProcessIdPart());
}

// Two short addresses fit on one line, joined by ", ", and are also added to the recipient list.
TEST(AddressHeader, LongListsFoldBeforeTheLimit) {
  CRecipientList to, recipients;
  to.Add(QStringLiteral("a@x"));
  to.Add(QStringLiteral("b@x"));
  QByteArrayList lines = mime::AddressHeaderLines("To: ", to, recipients);
  EXPECT_EQ(lines, QByteArrayList{"To: a@x, b@x"});
  EXPECT_EQ(recipients.Count(), 2u);

  // Forty long addresses must fold. Every line is at most 255 characters, continuation lines start
  // with four spaces, and every line but the last ends with a comma.
  CRecipientList many, all;
  QStringList expected;
  for (int i = 0; i < 40; ++i) {
    const QString a = QStringLiteral("remote-printer.person%1@%2.iddd.tpc.int").arg(i).arg(1000 + i);
    many.Add(a);
    expected << a;
  }
  lines = mime::AddressHeaderLines("To: ", many, all);
  ASSERT_GT(lines.size(), 1);
  QStringList seen;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 255);
    if (i > 0) { EXPECT_TRUE(lines[i].startsWith("    ")) << lines[i].toStdString(); }
    if (i + 1 < lines.size()) { EXPECT_TRUE(lines[i].endsWith(',')) << lines[i].toStdString(); }
    // A line is full: the next address would not have fitted.
    if (i + 1 < lines.size()) {
      // A full line could not take the next address. For example, a 230-character line and a
      // 25-character address give 230 + 1 + 25 + 1 = 257, which is at least 256.
      EXPECT_GE(lines[i].size() + 1 + lines[i + 1].mid(4).split(',')[0].size() + 1, 256);
    }
    // The first line skips its 4-character "To: " prefix; the indent of continuation lines is
    // removed by trimmed(). Addresses must come back in order, and the recipient list must hold
    // all 40 in the same order.
    for (const QByteArray& a : lines[i].mid(i == 0 ? 4 : 0).split(','))
      if (!a.trimmed().isEmpty()) seen << QString::fromLatin1(a.trimmed());
  }
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(all.Count(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(all.At(i), expected[i]);
}

// Plain ASCII stays us-ascii 7bit, and Latin-1 characters switch to iso-8859-1 quoted-printable. A
// lone CR, a NUL or a line over 998 characters forces quoted-printable even for ASCII. CRLF and LF
// both end lines, and a trailing line end leaves an empty last line.
TEST(EncodeBody, ChoosesCharsetAndEncoding) {
  struct Row {
    QString body;
    const char* charset;
    const char* encoding;
    QByteArrayList lines;
  };
  // 74 "a"s, a space and é: the space plus the 3-character "=E9" would pass 76, so the soft break
  // "=" follows the space, giving 76 characters, and the escape starts the next line.
  const QString spaces75 = QString(74, QLatin1Char('a')) + QStringLiteral(" \u00e9");
  const Row rows[] = {
      {QString(), "us-ascii", "7bit", {""}},
      {QStringLiteral("a=b\r\n\r\nc\n"), "us-ascii", "7bit", {"a=b", "", "c", ""}},
      {QStringLiteral("\u00e9"), "iso-8859-1", "quoted-printable", {"=E9"}},
      {QStringLiteral("x \u00e9 \t"), "iso-8859-1", "quoted-printable", {"x =E9 =09"}},
      {QString(998, QLatin1Char('y')), "us-ascii", "7bit", {QByteArray(998, 'y')}},
      {QStringLiteral("\u00e9=\u00ff"), "iso-8859-1", "quoted-printable", {"=E9=3D=FF"}},
      {QStringLiteral("old\rMac\r\nnext"), "us-ascii", "quoted-printable", {"old=0DMac", "next"}},
      {QString::fromLatin1("nul\0byte", 8), "us-ascii", "quoted-printable", {"nul=00byte"}},
      // An escape is never split by a soft break; lines stay within 76.
      {spaces75, "iso-8859-1", "quoted-printable",
       {QByteArray(74, 'a') + " =", "=E9"}},
  };
  for (const Row& r : rows) {
    const mime::TextPart p = mime::EncodeBody(r.body);
    EXPECT_EQ(p.charset, r.charset) << r.body.left(20).toStdString();
    EXPECT_EQ(p.encoding, r.encoding) << r.body.left(20).toStdString();
    EXPECT_EQ(p.lines, r.lines) << r.body.left(20).toStdString();
  }
  // A line too long for SMTP is wrapped with soft breaks.
  const mime::TextPart wrapped = mime::EncodeBody(QString(999, QLatin1Char('z')));
  EXPECT_EQ(wrapped.encoding, "quoted-printable");
  for (const QByteArray& l : wrapped.lines) EXPECT_LE(l.size(), 76);
  EXPECT_EQ(wrapped.lines.join().replace("=", "").size(), 999);
}

// The type comes from the extension in any letter case: .tif and .tiff give image/tiff, .ps gives
// application/postscript, and anything else gives application/octet-stream. Only the last path
// segment counts, so "tif.dir/file" has no extension. A quote, a non-ASCII character or a line
// break in the name each becomes one underscore.
TEST(AttachmentType, ByExtensionWithoutFolder) {
  const std::pair<QString, QByteArray> rows[] = {
      {QStringLiteral("/tmp/some/FAX.TIF"), "Content-Type: image/tiff; name=\"FAX.TIF\""},
      {QStringLiteral("page.tiff"), "Content-Type: image/tiff; name=\"page.tiff\""},
      {QStringLiteral("x/y.PS"), "Content-Type: application/postscript; name=\"y.PS\""},
      {QStringLiteral("doc.pdf"), "Content-Type: application/octet-stream; name=\"doc.pdf\""},
      {QStringLiteral("README"), "Content-Type: application/octet-stream; name=\"README\""},
      {QStringLiteral("tif.dir/file"), "Content-Type: application/octet-stream; name=\"file\""},
      {QStringLiteral("a\"b\u00e9\n.tif"), "Content-Type: image/tiff; name=\"a_b__.tif\""},
  };
  for (const auto& [path, line] : rows) EXPECT_EQ(mime::AttachmentTypeLine(path), line);
}

// Prepare splits the address text at commas, removes blanks in and around an address, and skips
// empty items. An address longer than 255 characters ends the list, so it and every address after
// it are dropped; 255 characters are still taken.
TEST(MailJob, PrepareSplitsTheAddressText) {
  struct Row {
    QString text;
    QStringList expected;
  };
  const QString long256 = QString(256, QLatin1Char('l'));
  const Row rows[] = {
      {QStringLiteral("a@x ,, b@y"), {QStringLiteral("a@x"), QStringLiteral("b@y")}},
      {QStringLiteral(" a @ x\t"), {QStringLiteral("a@x")}},
      {QStringLiteral("a@x,") + long256 + QStringLiteral(",b@y"), {QStringLiteral("a@x")}},
      {QString(255, QLatin1Char('m')), {QString(255, QLatin1Char('m'))}},
      {QStringLiteral(" , "), {}},
  };
  for (const Row& r : rows) {
    CMailJob job;
    ASSERT_TRUE(job.Prepare(r.text, QStringLiteral("body"), nullptr));
    QStringList got;
    // The list is walked with its own First/Next cursor.
    for (const QString* a = job.envelope.to->First(); a; a = job.envelope.to->Next()) got << *a;
    EXPECT_EQ(got, r.expected) << r.text.left(30).toStdString();
    EXPECT_TRUE(job.envelope.cc->IsEmpty());
    EXPECT_TRUE(job.recipients->IsEmpty());
    EXPECT_EQ(job.envelope.subject, QStringLiteral("Fax Message"));
    EXPECT_EQ(job.messageFileName, platform::WorkFolder() + "mail001.tmp");
    EXPECT_TRUE(job.pending);
    job.pending = false;
  }
}

}  // namespace

namespace {

// Every length around a line and a read block, each in a buffer of exactly
// that size, against Qt's encoder cut into 68-character lines.
TEST(Base64Lines, MatchReferenceAtEveryLengthAroundALine) {
  // Lengths 0 to 156 cover zero to three full 51-byte lines with every remainder, and three more
  // lengths sit around 51 × 1284 bytes.
  std::vector<qsizetype> lengths;
  for (qsizetype n = 0; n <= 3 * 51 + 3; ++n) lengths.push_back(n);
  for (qsizetype n : {51 * 1284 - 1, 51 * 1284, 51 * 1284 + 1}) lengths.push_back(n);
  const QByteArray all = RandomBytes(51 * 1284 + 1, 7);
  for (qsizetype n : lengths) {
    // Each input lives in its own buffer of exactly n bytes, at least one, so any read past n
    // leaves the allocation.
    const std::unique_ptr<char[]> in(new char[size_t(std::max<qsizetype>(n, 1))]);
    std::memcpy(in.get(), all.constData(), size_t(n));
    // Base64LinesLength must give the exact output size, and Base64Lines must fill that size and
    // return it.
    QByteArray out(mail::mime::Base64LinesLength(n), '\0');
    ASSERT_EQ(mail::mime::Base64Lines(in.get(), n, out.data()), out.size()) << n;
    const QByteArray base64 = all.left(n).toBase64();
    QByteArray expected;
    // The reference is Qt's base64 of the same bytes cut every 68 characters, each piece ending in
    // "\n"; an empty input gives no lines.
    for (qsizetype i = 0; i < base64.size(); i += 68) expected += base64.mid(i, 68) + '\n';
    ASSERT_EQ(out, expected) << n;
  }
}

}  // namespace
