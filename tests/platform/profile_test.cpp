/*
 * Exercises the INI-style profile reader and writer on real files under the test root. Reads are
 * checked for case-blind matching, trimmed blanks, quotes, comments, CR LF, a leading UTF-8
 * byte-order mark, junk bytes, and cutting to a buffer that keeps room for a terminator. Writes
 * are checked to keep every other byte, to change keys in place, to append new keys and sections,
 * and to keep line breaks out of values. They must also fail without replacing a file the process
 * cannot read; WithoutPrivileges drops root in a forked child so that check still applies under
 * root.
 */
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/testenv.h"

namespace {

using namespace Qt::StringLiterals;

// Each call makes a distinct numbered file, so cases never share content; the static counter keeps
// growing across the whole test binary.
QString FileWith(const QByteArray& content) {
  static int n = 0;
  QString path = testenv::Root() + QStringLiteral("/profile%1.ini").arg(++n);
  testenv::WriteFile(path, content);
  return path;
}

struct ReadCase {
  const char* name;
  QByteArray file;
  const char* section;
  const char* key;
  // The size of the caller's buffer: at most buffer - 1 characters come back, as the "cut to 19"
  // case with 20 shows.
  int buffer;
  const char* expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, ReadsValue) {
  const ReadCase& c = GetParam();
  QString path = FileWith(c.file);
  EXPECT_EQ(platform::ReadProfileString(path, c.section, c.key, "DEF", c.buffer).toStdString(),
            c.expected);
}

// Longer than the 128 buffer, so the "cut to 127" case keeps only the first 127 characters.
const QByteArray kLong(200, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"plain", "[SMTP]\nServer=mail.example.com\n", "SMTP", "Server", 128, "mail.example.com"},
        ReadCase{"case", "[smtp]\nSERVER=a\n", "SMTP", "Server", 128, "a"},
        ReadCase{"blanks", "  [ SMTP ]  \n  Server  =   a b   \n", "SMTP", "Server", 128, "a b"},
        ReadCase{"quotes", "[S]\nK=\"  quoted  \"\n", "S", "K", 128, "  quoted  "},
        ReadCase{"one quote kept", "[S]\nK=\"open\n", "S", "K", 128, "\"open"},
        ReadCase{"crlf", "[S]\r\nK=v\r\n", "S", "K", 128, "v"},
        ReadCase{"missing key", "[S]\nX=1\n", "S", "K", 128, "DEF"},
        ReadCase{"missing section", "[T]\nK=1\n", "S", "K", 128, "DEF"},
        ReadCase{"key in other section", "[T]\nK=1\n[S]\nJ=2\n", "S", "K", 128, "DEF"},
        ReadCase{"first key wins", "[S]\nK=1\nK=2\n", "S", "K", 128, "1"},
        ReadCase{"first section wins", "[S]\nJ=0\n[S]\nK=2\n", "S", "K", 128, "DEF"},
        ReadCase{"comment", "[S]\n;K=1\nK=2\n", "S", "K", 128, "2"},
        ReadCase{"empty value", "[S]\nK=\n", "S", "K", 128, ""},
        ReadCase{"no final newline", "[S]\nK=last", "S", "K", 128, "last"},
        ReadCase{"cut to 127", "[S]\nK=" + kLong + "\n", "S", "K", 128,
                 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        ReadCase{"cut to 19", "[S]\nK=12345678901234567890123\n", "S", "K", 20, "1234567890123456789"},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF[UserInfo]\r\nName=Ann Bo\r\n", "UserInfo", "Name", 128,
                 "Ann Bo"},
        ReadCase{"byte-order mark before a key", "\xEF\xBB\xBFName=x\n[S]\nK=ok\n", "S", "K", 128, "ok"},
        ReadCase{"mark later in the file is text", "[S]\n\xEF\xBB\xBF[T]\nK=1\n", "T", "K", 128, "DEF"},
        ReadCase{"junk around", "\x00\xff\x01garbage\n[S]\n\x80=\x81\nK=ok\n"_ba, "S", "K", 128,
                 "ok"}),
    [](const auto& info) {
      // Case names become test names, which may hold only letters, digits and underscores, so
      // spaces and hyphens are replaced.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Even without a file the default is cut as a buffer would cut it: 4 leaves room for "abc" and a
// terminator.
TEST(ProfileRead, MissingFileGivesDefaultCutToBuffer) {
  EXPECT_EQ(platform::ReadProfileString("/nonexistent/x.ini", "S", "K", "Enter Port #", 20),
            "Enter Port #");
  EXPECT_EQ(platform::ReadProfileString("/nonexistent/x.ini", "S", "K", "abcdef", 4), "abc");
}

TEST(ProfileWrite, KeepsEverythingElse) {
  QByteArray before = "; comment\n[Other]\nA=1\n\n[S]\nK=old\nL=2\n\n[Recent File List]\nFile1=/x\n";
  QString path = FileWith(before);
  // Section and key match regardless of case, and the key takes this call's spelling, so K=old
  // becomes k=new in place.
  ASSERT_TRUE(platform::WriteProfileString(path, "s", "k", "new"));
  // A key new to an existing section goes after its last key, before the blank line that ends it;
  // a new section goes at the end of the file.
  ASSERT_TRUE(platform::WriteProfileString(path, "S", "M", "3"));
  ASSERT_TRUE(platform::WriteProfileString(path, "New", "Z", "9"));
  EXPECT_EQ(testenv::ReadFile(path),
            "; comment\n[Other]\nA=1\n\n[S]\nk=new\nL=2\nM=3\n\n[Recent File List]\nFile1=/x\n[New]\nZ=9\n");
}

TEST(ProfileWrite, CreatesFileAndFolder) {
  QString path = testenv::Root() + "/made/here/t.ini";
  ASSERT_TRUE(platform::WriteProfileString(path, "S", "K", "v"));
  EXPECT_EQ(testenv::ReadFile(path), "[S]\nK=v\n");
}

TEST(ProfileWrite, LineBreaksCannotAddKeys) {
  QString path = FileWith("[S]\n");
  // The read-back holds one space where the break was and no trailing break, so all of the text
  // stays in the value of K.
  ASSERT_TRUE(platform::WriteProfileString(path, "S", "K", "a\nInjected=1\r\n"));
  EXPECT_EQ(platform::ReadProfileString(path, "S", "Injected", "none", 128), "none");
  EXPECT_EQ(platform::ReadProfileString(path, "S", "K", "", 128), "a Injected=1");
}

TEST(ProfileWrite, JunkAndNoFinalNewlineSurvive) {
  // The explicit length keeps the leading NUL, where a plain C string would end; these 13 bytes
  // must survive the rewrite unchanged.
  QByteArray junk("\x00\x01\xfe[Keep]\nX=\xff\xfe", 13);
  QString path = FileWith(junk + "\n[S]\nK=1");
  ASSERT_TRUE(platform::WriteProfileString(path, "S", "J", "2"));
  QByteArray after = testenv::ReadFile(path);
  EXPECT_TRUE(after.startsWith(junk));
  EXPECT_EQ(platform::ReadProfileString(path, "S", "K", "", 128), "1");
  EXPECT_EQ(platform::ReadProfileString(path, "S", "J", "", 128), "2");
}

// A file saved by an editor that starts it with a UTF-8 byte-order mark: its
// first section is changed in place, not added again below, and the mark stays.
TEST(ProfileWrite, AByteOrderMarkIsKeptAndTheFirstSectionChangedInPlace) {
  const QByteArray bom = "\xEF\xBB\xBF";
  QString path = FileWith(bom + "[UserInfo]\nName=Ann\nAddress=ann@example.org\n[SMTP]\nServer=m\n");
  // Fax is new to the section, so it is added after Address, which the next call then removes.
  ASSERT_TRUE(platform::WriteProfileStrings(path, {{"UserInfo", "Name", "Ann Bo"}, {"UserInfo", "Fax", "1"}}));
  ASSERT_TRUE(platform::DeleteProfileKey(path, "UserInfo", "Address"));
  EXPECT_EQ(testenv::ReadFile(path), bom + "[UserInfo]\nName=Ann Bo\nFax=1\n[SMTP]\nServer=m\n");
  // A file of the mark alone gets its first section after it.
  path = FileWith(bom);
  ASSERT_TRUE(platform::WriteProfileString(path, "S", "K", "v"));
  EXPECT_EQ(platform::ReadProfileString(path, "S", "K", "", 128), "v");
  EXPECT_TRUE(testenv::ReadFile(path).startsWith(bom));
}

TEST(ProfileWrite, DeleteKey) {
  QString path = FileWith("[S]\nK=1\nL=2\n");
  ASSERT_TRUE(platform::DeleteProfileKey(path, "S", "K"));
  EXPECT_EQ(testenv::ReadFile(path), "[S]\nL=2\n");
  // Deleting a key that is not there still reports success.
  EXPECT_TRUE(platform::DeleteProfileKey(path, "S", "absent"));
}

// Runs `check` where file permissions apply: as root, in a child process that
// has given up root for the unprivileged user. Returns whether check() held.
bool WithoutPrivileges(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped before the user, since after setuid the child may no longer change its
    // group. A failed drop exits with 2, which the parent counts as a failed check.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal, or one exiting with 1 or 2, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProfileWrite, AFileThatCannotBeReadIsNotReplaced) {
  // A folder anyone may write in, as a home folder is for its owner: only the
  // file's own permissions keep its content.
  const QString folder = testenv::Root() + QStringLiteral("/unreadable");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
  // The test's own temporary root is private to its owner: let the other
  // user through it.
  ASSERT_EQ(::chmod(QFile::encodeName(testenv::Root()).constData(), 0711), 0);
  const QString path = folder + QStringLiteral("/t.ini");
  const QByteArray before = "[Other]\nKeep=1\n[S]\nK=old\n";
  ASSERT_TRUE(testenv::WriteFile(path, before));
  // Mode 0 takes reading and writing from everyone but root, which is why the check runs without
  // privileges.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
  EXPECT_TRUE(WithoutPrivileges([&] {
    // Both calls must report failure even though the folder is writable, so a rewrite through a
    // new file would be possible and would drop [Other].
    return !platform::WriteProfileString(path, "S", "K", "new") && !platform::DeleteProfileKey(path, "S", "K");
  }));
  // Reading is allowed again so the test itself can confirm the bytes are unchanged.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
  EXPECT_EQ(testenv::ReadFile(path), before);
}

}  // namespace
