/*
 * Checks the settings file: how LoadSettings maps profile keys to MailSettings and the output
 * kind, how SaveSettings writes them back, and the profile reader and writer underneath. Helpers
 * create a numbered file under the test root and load or save it through a SealedSecretStore whose
 * key file sits beside it. Table tests fix the rules for turning text into ports and flags, and
 * check single-key round trips. Other tests check that unknown sections and junk survive a save
 * and that random bytes load. Watching the file with inotify, they also check that a load or a
 * save opens it once and that a save replaces it once.
 */
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

#include "settings/secretstore.h"
#include "platform/profile.h"
#include "support/testenv.h"

namespace {

using faximage::OutputKind;

// Each call returns a path in a new numbered directory. With create false nothing is written, for
// tests of a missing file.
QString NewFile(const QByteArray& content, bool create = true) {
  static int n = 0;
  QString path = testenv::Root() + QStringLiteral("/settings%1/telvora.ini").arg(++n);
  if (create) testenv::WriteFile(path, content);
  return path;
}

struct Loaded {
  mail::MailSettings s;
  OutputKind kind = OutputKind::Tiff;
};

// Builds a fresh store on every call. Load and Save on one path share the key file beside it, so
// sealed passwords round-trip.
Loaded Load(const QString& file) {
  Loaded l;
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  settings::LoadSettings(l.s, l.kind, file, secrets);
  return l;
}

void Save(const Loaded& l, const QString& file) {
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  ASSERT_TRUE(settings::SaveSettings(l.s, l.kind, file, secrets));
}

struct PortCase {
  const char* text;
  int expected;
};

class PortConversion : public ::testing::TestWithParam<PortCase> {};

// PortFromText skips blanks, takes one sign and the leading digits, and keeps the low 16 bits.
// 70000 gives 70000 - 65536 = 4464, -1 wraps to 65535, and 65536 gives 0. '0x19' stops at the x
// and gives 0. A blank after the sign, two signs, or no digit at all gives 0.
TEST_P(PortConversion, LeadingNumberLow16Bits) {
  EXPECT_EQ(settings::PortFromText(QString::fromUtf8(GetParam().text)), GetParam().expected)
      << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortConversion,
    ::testing::Values(PortCase{"25", 25}, PortCase{"0x19", 0}, PortCase{"70000", 4464},
                      PortCase{"-1", 65535}, PortCase{"65536", 0}, PortCase{"65535", 65535},
                      PortCase{"Enter Port #", 0}, PortCase{"2 5", 2}, PortCase{"", 0},
                      PortCase{" \t+110", 110}, PortCase{"-", 0}, PortCase{"- 5", 0},
                      PortCase{"--5", 0}, PortCase{"587abc", 587}, PortCase{"-65536", 0},
                      // 19 nines: exact value mod 65536, no overflow on the way.
                      PortCase{"9999999999999999999", 65535 & int(9999999999999999999ull % 65536)}));

struct FlagCase {
  const char* text;
  bool expected;
};

// Only the exact text "1" counts as true. The same rule picks Tiff, so leading zeros, blanks,
// other numbers and words give false and the other output kind.
TEST(SettingsRules, FlagsAndOutputKindAreExactlyOne) {
  const FlagCase cases[] = {{"1", true}, {"01", false}, {"", false}, {"yes", false},
                            {"true", false}, {"1 ", false}, {"2", false}, {"0", false}};
  for (const FlagCase& c : cases) {
    EXPECT_EQ(settings::FlagFromText(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(settings::OutputKindFromText(c.text) == OutputKind::Tiff, c.expected) << c.text;
  }
}

TEST(SettingsFile, NoFileGivesPromptsAndSaveWritesThirteenKeysInOrder) {
  // The file is never created, so every field falls back to its prompt or default.
  QString file = NewFile({}, false);
  Loaded l = Load(file);
  EXPECT_EQ(l.s.smtpServer, "Enter server here");
  EXPECT_EQ(l.s.smtpPort, 0);
  EXPECT_EQ(l.s.popServer, "Enter POP server here");
  EXPECT_EQ(l.s.popPort, 0);
  EXPECT_EQ(l.s.popMailbox, "Enter Mailbox");
  EXPECT_EQ(l.s.popPassword, "Enter Password");
  EXPECT_EQ(l.s.senderName, "Enter Name");
  EXPECT_EQ(l.s.senderAddress, "Enter e-mail address");
  EXPECT_EQ(l.s.addressPrefix, "remote-printer.");
  EXPECT_EQ(l.s.addressPostfix, mail::kDefaultAddressPostfix);
  EXPECT_TRUE(l.s.addressPostfix.startsWith('.'));
  EXPECT_FALSE(l.s.scannerDisabled);
  EXPECT_TRUE(l.s.fitImageToPage);
  EXPECT_EQ(l.kind, OutputKind::Tiff);
  EXPECT_FALSE(QFile::exists(file));  // reading creates nothing

  Save(l, file);
  QList<QByteArray> lines = testenv::ReadFile(file).split('\n');
  ASSERT_EQ(lines.size(), 17);  // 3 headers + 13 keys + the empty piece after the last '\n'
  // The sealed value changes with every save, so it is checked by prefix and replaced by a
  // placeholder before the lines are compared.
  ASSERT_TRUE(lines[7].startsWith("Password={secretbox}"));
  lines[7] = "Password=<sealed>";
  const QList<QByteArray> expected = {
      "[SMTP]", "Server=Enter server here", "Port=0", "[POP]", "Server=Enter POP server here",
      "Port=0", "Mailbox=Enter Mailbox", "Password=<sealed>", "[UserInfo]", "Name=Enter Name",
      "Address=Enter e-mail address", "Prefix=remote-printer.",
      "Postfix=" + mail::kDefaultAddressPostfix.toUtf8(), "DisbleScanner=0", "FitImageToPage=1",
      "TiffFormat=1", ""};
  EXPECT_EQ(lines, expected);
  // The prompt is sealed like any password rather than written as clear text, and it loads back as
  // the prompt.
  EXPECT_FALSE(testenv::ReadFile(file).contains("Enter Password"));
  EXPECT_EQ(Load(file).s.popPassword, "Enter Password");
}

// The sender's fax number and the tag line's format are read, and written
// only once they are set or were in the file: clearing one keeps its key.
TEST(SettingsFile, FaxNumberAndTagLineJoinTheFileOnceSet) {
  QString file = NewFile({}, false);
  Loaded l = Load(file);
  EXPECT_TRUE(l.s.faxNumber.isEmpty());
  EXPECT_TRUE(l.s.tagLine.isEmpty());
  l.s.faxNumber = "+1 555 0199";
  l.s.tagLine = "%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t";
  Save(l, file);
  QByteArray text = testenv::ReadFile(file);
  // The newlines around each key make sure a whole line is matched, not part of another key.
  EXPECT_TRUE(text.contains("\nFaxNumber=+1 555 0199\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nTagLine=%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t\n"));
  l = Load(file);
  EXPECT_EQ(l.s.faxNumber, "+1 555 0199");
  EXPECT_EQ(l.s.tagLine, "%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t");
  // A cleared tag line that was in the file is written as an empty key, not removed, and loads
  // back empty.
  l.s.tagLine.clear();
  Save(l, file);
  text = testenv::ReadFile(file);
  EXPECT_TRUE(text.contains("\nTagLine=\n")) << text.toStdString();
  EXPECT_TRUE(Load(file).s.tagLine.isEmpty());
}

// A file is loaded, saved back, and the saved key checked.
struct RoundTripCase {
  const char* name;
  QByteArray file;
  // Runs on the loaded values before they are saved back.
  std::function<void(const Loaded&)> check;
  QByteArray writtenLine;  // a line the saved file must hold
};

class SettingsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SettingsRoundTrip, ReadsAndWritesBack) {
  const RoundTripCase& c = GetParam();
  QString file = NewFile(c.file);
  Loaded l = Load(file);
  c.check(l);
  Save(l, file);
  EXPECT_TRUE(testenv::ReadFile(file).split('\n').contains(c.writtenLine))
      << testenv::ReadFile(file).toStdString();
}

// Longer than the 127-character limit, for the case that checks the cut.
const QByteArray k200(200, 'a');

// An empty TiffFormat or TiffFormat=2 loads as PostScript and is saved as 0. Section and key names
// match in any case, blanks around '=' are skipped and quotes are stripped. DisbleScanner with a
// trailing blank still reads as true, although FlagFromText alone refuses "1 ", so the reader
// trims the value before the flag test.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRoundTrip,
    ::testing::Values(
        RoundTripCase{"TiffFormatEmpty", "[UserInfo]\nTiffFormat=\n",
                      [](const Loaded& l) { EXPECT_EQ(l.kind, OutputKind::PostScript); },
                      "TiffFormat=0"},
        RoundTripCase{"TiffFormat2", "[UserInfo]\nTiffFormat=2\n",
                      [](const Loaded& l) { EXPECT_EQ(l.kind, OutputKind::PostScript); },
                      "TiffFormat=0"},
        RoundTripCase{"TiffFormatQuoted", "[userinfo]\ntiffformat = \"1\"\n",
                      [](const Loaded& l) { EXPECT_EQ(l.kind, OutputKind::Tiff); }, "TiffFormat=1"},
        RoundTripCase{"ScannerOneBlank", "[UserInfo]\nDisbleScanner=1 \n",
                      [](const Loaded& l) { EXPECT_TRUE(l.s.scannerDisabled); }, "DisbleScanner=1"},
        RoundTripCase{"Scanner01", "[UserInfo]\nDisbleScanner=01\n",
                      [](const Loaded& l) { EXPECT_FALSE(l.s.scannerDisabled); }, "DisbleScanner=0"},
        RoundTripCase{"FitEmpty", "[UserInfo]\nFitImageToPage=\n",
                      [](const Loaded& l) { EXPECT_FALSE(l.s.fitImageToPage); }, "FitImageToPage=0"},
        RoundTripCase{"Port65536", "[SMTP]\nPort=65536\n",
                      [](const Loaded& l) { EXPECT_EQ(l.s.smtpPort, 0); }, "Port=0"},
        RoundTripCase{"PortMinusOne", "[POP]\nPort=-1\n",
                      [](const Loaded& l) { EXPECT_EQ(l.s.popPort, 65535); }, "Port=65535"},
        // 19 characters are read: "0000000000000000002" is 2, the trailing 5 is cut.
        RoundTripCase{"PortCutTo19", "[SMTP]\nPort=00000000000000000025\n",
                      [](const Loaded& l) { EXPECT_EQ(l.s.smtpPort, 2); }, "Port=2"},
        RoundTripCase{"Value200", "[UserInfo]\nName=" + k200 + "\n",
                      [](const Loaded& l) { EXPECT_EQ(l.s.senderName, QString(127, 'a')); },
                      "Name=" + QByteArray(127, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, KeepsUnknownSectionsAndSurvivesJunk) {
  // Binary bytes, including a NUL, come before the first section.
  QByteArray junk("\x00\x01\xff\xfe[\x80\n", 7);
  QByteArray file = junk + "; comment\n[Other]\nKeep=me\n[SMTP]\nServer=first\n[SMTP]\nServer=second\n"
                    "Extra=x\n[Recent File List]\nFile1=/tmp/a.bmp\nFile3=/tmp/c.tif\n" +
                    QByteArray(100000, 'L') + "\n[UserInfo]\nName=n1\nName=n2";  // no final newline
  QString path = NewFile(file);
  Loaded l = Load(path);
  // Duplicate sections and keys are read by their first occurrence. The save updates only the
  // first [SMTP] and leaves the second one, the junk and the long line as they were.
  EXPECT_EQ(l.s.smtpServer, "first");
  EXPECT_EQ(l.s.senderName, "n1");
  Save(l, path);
  QByteArray after = testenv::ReadFile(path);
  EXPECT_TRUE(after.startsWith(junk + "; comment\n[Other]\nKeep=me\n[SMTP]\nServer=first\n"));
  EXPECT_TRUE(after.contains("[SMTP]\nServer=second\nExtra=x\n"));
  EXPECT_TRUE(after.contains(QByteArray(100000, 'L')));
  // Recent files come from the same file in number order, and the missing File2 is skipped.
  EXPECT_EQ(settings::ReadRecentFiles(path), QStringList({"/tmp/a.bmp", "/tmp/c.tif"}));
  EXPECT_EQ(Load(path).s.senderName, "n1");
}

TEST(SettingsFile, RandomBytesLoadWithoutCrash) {
  QRandomGenerator rng(1234);
  for (int round = 0; round < 200; ++round) {
    QByteArray data(int(rng.bounded(2000)), Qt::Uninitialized);
    for (char& c : data) {
      // Mostly profile syntax, so the parser gets past the first line.
      static const char kAlphabet[] = "[]=\n\r \t\";{}SMTPpopServerPassword1";
      // A quarter of the bytes take any value from 0 to 255. The rest come from the alphabet, with
      // its terminating NUL left out by the minus one.
      c = rng.bounded(4) == 0 ? char(rng.bounded(256)) : kAlphabet[rng.bounded(int(sizeof kAlphabet) - 1)];
    }
    QString path = NewFile(data);
    Loaded l = Load(path);
    // Values are cut to 127 characters whatever the input.
    EXPECT_LE(l.s.smtpServer.size(), 127);
    EXPECT_LE(l.s.popPassword.size(), 127);
    Save(l, path);
  }
}

// One save is one replacement of the file, not one per key.
TEST(SettingsFile, OneSaveReplacesTheFileOnce) {
  const QString path = NewFile("[Other]\nKeep=me\n");
  Loaded l = Load(path);
  l.s.smtpServer = QStringLiteral("mail.example.org");
  // Closes are watched too: equal events in a row would be counted as one.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                IN_MOVED_TO | IN_CLOSE_WRITE),
            0);
  Save(l, path);
  int replaced = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
      const auto* e = reinterpret_cast<inotify_event*>(p);
      // The directory watch also sees other names, such as the key file, so only moves onto the
      // ini's own name are counted.
      if ((e->mask & IN_MOVED_TO) && e->len > 0 && QByteArray(e->name) == "telvora.ini") ++replaced;
    }
  ::close(watch);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(Load(path).s.smtpServer, QStringLiteral("mail.example.org"));
}

// Setting many keys at once ends exactly as setting them one by one.
TEST(Profile, WritingAllAtOnceEndsAsOneByOne) {
  QRandomGenerator rng(77);
  static const char kAlphabet[] = "[]=\n\r \t\";;AbcSMTPServer";
  // Returns fewer than max characters from the alphabet, because bounded(max) never yields max
  // itself.
  auto randomText = [&](int max) {
    QByteArray t(int(rng.bounded(max)), Qt::Uninitialized);
    for (char& c : t) c = kAlphabet[rng.bounded(int(sizeof kAlphabet) - 1)];
    return t;
  };
  // Names vary in case and padding, and can repeat, so both paths are compared on matching and on
  // later writes to the same key.
  const QStringList names = {"SMTP", "smtp", " POP ", "UserInfo", "Server", "Port", "A", "b"};
  for (int round = 0; round < 100; ++round) {
    const QByteArray start = randomText(300);
    std::vector<platform::ProfileEntry> entries;
    for (int i = int(rng.bounded(14)); i > 0; --i)
      entries.push_back({names[rng.bounded(names.size())], names[rng.bounded(names.size())],
                         QString::fromLatin1(randomText(12))});
    const QString batch = NewFile(start), single = NewFile(start);
    // The batch writer applies every entry in one call, and the loop below applies them one at a
    // time to an identical file. Both files must end byte for byte the same.
    ASSERT_TRUE(platform::WriteProfileStrings(batch, entries));
    for (const platform::ProfileEntry& e : entries)
      ASSERT_TRUE(platform::WriteProfileString(single, e.section, e.key, e.value));
    EXPECT_EQ(testenv::ReadFile(batch), testenv::ReadFile(single)) << round;
  }
}

// Many keys read at once answer exactly as each read on its own.
TEST(Profile, ReadingManyAtOnceAnswersAsOneByOne) {
  QRandomGenerator rng(78);
  static const char kAlphabet[] = "[]=\n\r \t\";;AbcSMTPServer";
  // "]" and the empty name try section and key names that the syntax makes awkward.
  const QStringList names = {"SMTP", "smtp", " POP ", "UserInfo", "Server", "Port", "A", "b", "]", ""};
  for (int round = 0; round < 200; ++round) {
    QByteArray text(int(rng.bounded(400)), Qt::Uninitialized);
    for (char& c : text) c = kAlphabet[rng.bounded(int(sizeof kAlphabet) - 1)];
    const QString path = NewFile(text);
    std::vector<platform::ProfileQuery> queries;
    for (int i = int(rng.bounded(16)); i > 0; --i)
      queries.push_back({names[rng.bounded(names.size())], names[rng.bounded(names.size())],
                         QStringLiteral("default"), int(rng.bounded(8))});
    // ProfileSnapshot reads the file once and answers every query from that copy, in query order.
    const QStringList together = platform::ProfileSnapshot(path).Read(queries);
    ASSERT_EQ(together.size(), qsizetype(queries.size()));
    for (size_t i = 0; i < queries.size(); ++i) {
      const platform::ProfileQuery& q = queries[i];
      EXPECT_EQ(together[qsizetype(i)], platform::ReadProfileString(path, q.section, q.key, q.defaultValue, q.bufferSize))
          << round << ": [" << q.section.toStdString() << "] " << q.key.toStdString() << " in\n" << text.toStdString();
    }
  }
}

// However large the file, loading the settings reads it once, not once for
// every key (a file of many megabytes took most of a minute).
TEST(SettingsFile, LoadingReadsTheFileOnce) {
  QByteArray text = "[SMTP]\nServer=mail.example.org\nPort=587\n";
  // 20000 junk sections make the file about 1.1 MB, so reading it once per key would be slow.
  for (int i = 0; i < 20000; ++i) text += "[Junk" + QByteArray::number(i) + "]\nKey=" + QByteArray(40, 'j') + "\n";
  text += "[UserInfo]\nName=Ann\nAddress=ann@example.org\n[Submission]\nUser=ann\n";
  const QString path = NewFile(text);
  // Closes are watched too: equal events in a row would be counted as one.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  Loaded l;
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(path));
  // One snapshot serves both loaders, which is why the file is opened only once.
  const platform::ProfileSnapshot file(path);
  settings::LoadSettings(l.s, l.kind, file, path, secrets);
  settings::LoadSubmission(l.s, file, secrets);
  int opened = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opened;
  ::close(watch);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(l.s.smtpServer, QStringLiteral("mail.example.org"));
  EXPECT_EQ(l.s.smtpPort, 587);
  EXPECT_EQ(l.s.senderAddress, QStringLiteral("ann@example.org"));
  EXPECT_EQ(l.s.smtpUser, QStringLiteral("ann"));
  // The file has no POP section, so its server is the prompt.
  EXPECT_EQ(l.s.popServer, settings::kPopServerPrompt);
  // The same through the file name alone.
  Loaded again = Load(path);
  EXPECT_EQ(again.s.senderName, QStringLiteral("Ann"));
}

// How often `path` is opened while `work` runs.
int OpensOf(const QString& path, const std::function<void()>& work) {
  // Closes are watched too: equal events in a row would be counted as one.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
    return -1;
  work();
  int opened = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opened;
  ::close(watch);
  return opened;
}

// A save reads the file once, whatever it writes: also with every key that
// makes it look at what the file holds (a password still the prompt, fax
// number and tag line cleared, the "Submission" section in the file).
TEST(SettingsFile, SavingReadsTheFileOnce) {
  QByteArray text = "[SMTP]\nServer=mail.example.org\n";
  for (int i = 0; i < 20000; ++i) text += "[Junk" + QByteArray::number(i) + "]\nKey=" + QByteArray(40, 'j') + "\n";
  text += "[UserInfo]\nName=Ann\nFaxNumber=1\nTagLine=x\n[Submission]\nUser=ann\nSecurity=TLS\n";
  // Three ways to save, each with the groups of keys it writes: the settings, the submission
  // section, or both.
  const struct {
    const char* how;
    bool settingsSaved, submissionSaved;
    std::function<bool(const mail::MailSettings&, OutputKind, const QString&, settings::SecretStore&)> save;
  } ways[] = {
      {"settings by the file's name", true, false,
       [](const mail::MailSettings& s, OutputKind kind, const QString& path, settings::SecretStore& secrets) {
         return settings::SaveSettings(s, kind, path, secrets);
       }},
      {"the submission section alone", false, true,
       [](const mail::MailSettings& s, OutputKind, const QString& path, settings::SecretStore& secrets) {
         return settings::SaveSubmission(s, path, secrets);
       }},
      {"both from one reading, as the program saves", true, true,
       [](const mail::MailSettings& s, OutputKind kind, const QString& path, settings::SecretStore& secrets) {
         // One snapshot feeds both SaveSettings and SubmissionEntries, so the whole save opens the
         // file once.
         const platform::ProfileSnapshot profile(path);
         return settings::SaveSettings(s, kind, profile, path, secrets,
                                       settings::SubmissionEntries(s, profile, secrets));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    const QString path = NewFile(text);
    settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(path));
    Loaded l = Load(path);
    settings::LoadSubmission(l.s, path, secrets);
    // The file has no password, so the value stays the prompt and the save has to look at what is
    // stored.
    ASSERT_EQ(l.s.popPassword, settings::kPasswordPrompt);
    l.s.faxNumber.clear();
    l.s.tagLine.clear();
    l.s.smtpUser = QStringLiteral("bo");
    bool saved = false;
    EXPECT_EQ(OpensOf(path, [&] { saved = way.save(l.s, l.kind, path, secrets); }), 1);
    EXPECT_TRUE(saved);
    const QByteArray after = testenv::ReadFile(path);
    // The junk between the sections is written back whole.
    EXPECT_TRUE(after.contains("[Junk19999]\nKey=jjj"));
    EXPECT_EQ(after.contains("\nTagLine=\n"), way.settingsSaved) << "a key in the file is kept, empty";
    mail::MailSettings back = Load(path).s;
    settings::LoadSubmission(back, path, secrets);
    EXPECT_EQ(back.smtpServer, QStringLiteral("mail.example.org"));
    // The cleared fax number reaches the file only when the settings are saved. Otherwise the
    // file's "1" remains.
    EXPECT_EQ(back.faxNumber, way.settingsSaved ? QString() : QStringLiteral("1"));
    EXPECT_EQ(back.smtpUser, way.submissionSaved ? QStringLiteral("bo") : QStringLiteral("ann"));
    // Nothing changed the security setting, so each way keeps the file's TLS.
    EXPECT_EQ(back.smtpSecurity, mail::SmtpSecurity::Tls);
  }
}

TEST(RecentFiles, ReadsFileOneToFour) {
  QString path = NewFile("[recent file list]\nFile4=/d\nFile2=/b\nFile5=/e\nFile1=/a\n");
  // The section name matches in any case. Only File1 to File4 are read, in number order, so File5
  // is ignored and the missing File3 is skipped.
  EXPECT_EQ(settings::ReadRecentFiles(path), QStringList({"/a", "/b", "/d"}));
  // A missing file gives an empty list.
  EXPECT_TRUE(settings::ReadRecentFiles(NewFile({}, false)).isEmpty());
}

}  // namespace
