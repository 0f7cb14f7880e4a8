// The files of a telvora-send run: its work files are its own (parallel runs,
// a planted link), a failed page leaves the output as it was, and a failure
// exits 1 with its reason.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <vector>

#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

using CliRun = testenv::ProgramRun;

QString Path(const QString& name) { return QDir(testenv::ProgramDir()).filePath(name); }
QString Send() { return testenv::BuildProgramDir() + QStringLiteral("/telvora-send"); }

QString Settings(quint16 port) {
  const QString path = Path(QStringLiteral("files.ini"));
  EXPECT_TRUE(testenv::WriteFile(path, QStringLiteral("[SMTP]\nServer=127.0.0.1\nPort=%1\n[UserInfo]\n"
                                                      "Name=Ann\nAddress=ann@example.org\nPrefix=fax.\n"
                                                      "Postfix=.example\n")
                                           .arg(port)
                                           .toUtf8()));
  return path;
}

void UseFont(bool present) {
  const QString font = Path(QStringLiteral("lutRS18.pcf"));
  if (!present) {
    QFile::remove(font);
  } else if (!QFile::exists(font)) {
    ASSERT_TRUE(QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font));
  }
}

// A picture of noise: its one-bit page compresses badly, so it is large.
QString NoisePicture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QRandomGenerator rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, rng.bounded(2) ? 0xFFFFFFu : 0xFF000000u);
  const QString path = Path(QStringLiteral("noise.png"));
  EXPECT_TRUE(img.save(path, "PNG"));
  return path;
}

// Files a run may have left in the folders it was given (the work folder is
// private and gone).
QStringList Leftovers() {
  QStringList left;
  for (const QString& name : QDir(testenv::ProgramDir()).entryList(QDir::Files))
    if (name.startsWith(QLatin1String("tmp.tif")) || name.startsWith(QLatin1String("fax.")) ||
        name.startsWith(QLatin1String("mail001")) || name.startsWith(QLatin1String("t.")))
      left << name;
  return left;
}

// Eight runs at once in one folder, each with its own recipient, text and
// attachment: every message arrives whole and as its own.
TEST(TelvoraSendFiles, ParallelRunsDeliverTheirOwnMessages) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString settings = Settings(peer.Port());
  constexpr int kRuns = 8;
  constexpr int kPageBytes = 3 * 1024 * 1024;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int i = 0; i < kRuns; ++i) {
    // Page i is one letter repeated: its base64 text is one 4-letter group.
    const QString page = Path(QStringLiteral("page%1.tif").arg(i));
    ASSERT_TRUE(testenv::WriteFile(page, QByteArray(kPageBytes, char('a' + i))));
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(testenv::ProgramDir());
    p->start(Send(), {"--settings", settings, "--number", QString::number(1000 + i), "--message",
                      QStringLiteral("run %1").arg(i), "--attach", page});
    runs.push_back(std::move(p));
  }
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(runs[size_t(i)]->waitForFinished(60000)) << i;
    EXPECT_EQ(runs[size_t(i)]->exitCode(), 0) << i << runs[size_t(i)]->readAllStandardError().toStdString();
  }
  for (int n = 1; n <= kRuns; ++n) {
    const QString envelope = peer.Envelope(n);
    const QByteArray message = peer.Message(n);
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("@(1\\d\\d\\d)\\.example")).match(envelope);
    const int i = number.hasMatch() ? number.captured(1).toInt() - 1000 : -1;
    ASSERT_GE(i, 0) << envelope.toStdString();
    ASSERT_LT(i, kRuns) << envelope.toStdString();
    SCOPED_TRACE(i);
    EXPECT_TRUE(message.contains(QStringLiteral("run %1").arg(i).toUtf8()));
    EXPECT_TRUE(message.contains(QStringLiteral("name=\"page%1.tif\"").arg(i).toUtf8()));
    const QByteArray group = QByteArray(3, char('a' + i)).toBase64();
    EXPECT_GE(message.count(group), kPageBytes / 3 - 100);
    for (int other = 0; other < kRuns; ++other) {
      if (other != i) { EXPECT_FALSE(message.contains(QByteArray(3, char('a' + other)).toBase64().repeated(8))); }
    }
  }
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// A mail001.tmp planted in the current folder as a link to another file is
// neither written through nor removed.
TEST(TelvoraSendFiles, APlantedMessageFileLinkIsNotFollowed) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString victim = Path(QStringLiteral("victim.txt"));
  ASSERT_TRUE(testenv::WriteFile(victim, "precious"));
  const QString link = Path(QStringLiteral("mail001.tmp"));
  QFile::remove(link);
  ASSERT_TRUE(QFile::link(victim, link));
  const CliRun r = testenv::RunProgram(QStringLiteral("telvora-send"),
                                       {"--settings", Settings(peer.Port()), "--number", "5", "--message", "hi"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(testenv::ReadFile(victim), "precious");
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), victim);
  EXPECT_TRUE(peer.Message(1).contains("hi"));
  QFile::remove(link);
}

// Without the tag-line font the page would go out without its tag line:
// telvora-send refuses, says why, and writes nothing.
TEST(TelvoraSendFiles, WithoutTheTagLineFontFaxOnlyFails) {
  UseFont(false);
  const QString picture = NoisePicture(200, 100);
  const QString out = Path(QStringLiteral("nofont.tif"));
  QFile::remove(out);
  const CliRun r = testenv::RunProgram(QStringLiteral("telvora-send"),
                                       {"--settings", Settings(25), picture, "--fax-only", out}, 60000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("lutRS18.pcf: Problem reading font"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(out));
  UseFont(true);
}

// A file-size limit below the page: no signal kills the run, it exits 1 with
// the system's reason, OUT keeps its old content and no work file is left.
TEST(TelvoraSendFiles, AFileSizeLimitFailsWithTheReasonAndKeepsTheOutput) {
  UseFont(true);
  const QString picture = NoisePicture(1000, 1400);
  const QString out = Path(QStringLiteral("kept.tif"));
  ASSERT_TRUE(testenv::WriteFile(out, "the page of an earlier run"));
  QProcess p;
  p.setWorkingDirectory(testenv::ProgramDir());
  // 256 blocks of 1 KiB: the picture is read, its page cannot be written.
  p.start(QStringLiteral("/bin/bash"),
          {"-c", "ulimit -f 256 && exec \"$0\" \"$@\"", Send(), "--settings", Settings(25), picture, "--fax-only", out});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.startsWith(QStringLiteral("telvora-send: The file would be larger than this system allows: could "
                                            "not write the fax page in /")))
      << err.toStdString();
  EXPECT_TRUE(err.contains(qt_error_string(EFBIG))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("Unknown error"))) << err.toStdString();
  EXPECT_EQ(testenv::ReadFile(out), "the page of an earlier run");
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

// OUT is written through a save file: a device node standing there (as root)
// is written to, not replaced by a regular file.
// A disk that fills up while the mail is written: the run says so plainly,
// naming the work folder, and the server gets no message.
TEST(TelvoraSendFiles, AFullDiskWhileWritingTheMailIsSaidPlainly) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  const QString page = Path(QStringLiteral("large.tif"));
  ASSERT_TRUE(testenv::WriteFile(page, QByteArray(2 * 1024 * 1024, 'p')));
  QProcess p;
  p.setWorkingDirectory(testenv::ProgramDir());
  // The page is only read; its mail, a third larger, cannot be written.
  p.start(QStringLiteral("/bin/bash"), {"-c", "ulimit -f 1024 && exec \"$0\" \"$@\"", Send(), "--settings",
                                        Settings(peer.Port()), "--number", "1", "--attach", page});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  const QRegularExpression plain(QStringLiteral(
      "^telvora-send: The message file can't be written completely\\. The file would be larger than this system "
      "allows: could not write the mail in /\\S*telvora-\\w+ \\(%1\\)\\.\n$").arg(qt_error_string(EFBIG)));
  EXPECT_TRUE(plain.match(err).hasMatch()) << err.toStdString();
  EXPECT_TRUE(peer.Message(1).isEmpty());
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

TEST(TelvoraSendFiles, FaxOnlyDoesNotReplaceADeviceNode) {
  UseFont(true);
  const QString node = Path(QStringLiteral("null-device"));
  QFile::remove(node);
  if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  const CliRun r = testenv::RunProgram(QStringLiteral("telvora-send"),
                                       {"--settings", Settings(25), NoisePicture(200, 100), "--fax-only", node},
                                       60000);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  QFile::remove(node);
}

quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char b : bytes) {
    crc ^= quint8(b);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data, quint32 claimedLength) {
  QByteArray c(4, '\0');
  qToBigEndian(claimedLength, c.data());
  const QByteArray body = QByteArray(type, 4) + data;
  c += body;
  QByteArray crc(4, '\0');
  qToBigEndian(Crc32(body), crc.data());
  return c + crc;
}

QByteArray PngHeader(quint32 width, quint32 height, char depth, char colourType) {
  QByteArray ihdr(13, '\0');
  qToBigEndian(width, ihdr.data());
  qToBigEndian(height, ihdr.data() + 4);
  ihdr[8] = depth;
  ihdr[9] = colourType;
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr, 13);
}

// Pictures that once took gigabytes and minutes are refused at once, with a
// message that names the limit, and the run stays small.
TEST(TelvoraSendFiles, OversizedPicturesAreRefusedAtOnce) {
  UseFont(true);
  // A valid 28000 x 28000 one-bit PNG of a few hundred kilobytes.
  QByteArray raw(28000 * (1 + 3500), '\0');
  const QByteArray idat = qCompress(raw, 9).mid(4);  // the zlib stream without Qt's length word
  raw.clear();
  const QString huge = Path(QStringLiteral("huge.png"));
  ASSERT_TRUE(testenv::WriteFile(huge, PngHeader(28000, 28000, 1, 0) + PngChunk("IDAT", idat, quint32(idat.size())) +
                                           PngChunk("IEND", {}, 0)));
  // 67 bytes: a 1 x 1 picture whose text block claims 2 GiB.
  const QString claims = Path(QStringLiteral("claims.png"));
  const QByteArray tiny = PngHeader(1, 1, 8, 2) + PngChunk("tEXt", QByteArray("Comment\0abcdefghijklmn", 22), 0x7FFFFFFFu);
  ASSERT_EQ(tiny.size(), 67);
  ASSERT_TRUE(testenv::WriteFile(claims, tiny));

  const struct {
    QString picture;
    QString said;
  } cases[] = {{huge, QStringLiteral("limits of 72 million pixels")},
               {claims, QStringLiteral("more than the limit of 4 MB")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture.toStdString());
    QElapsedTimer clock;
    clock.start();
    const QString out = Path(QStringLiteral("refused.tif"));
    const CliRun r = testenv::RunProgram(QStringLiteral("telvora-send"),
                                         {"--settings", Settings(25), c.picture, "--fax-only", out}, 60000);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
  // The largest of this program's children so far: none came near the size
  // the pictures claim.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 500L * 1024) << "KiB";
}

}  // namespace
