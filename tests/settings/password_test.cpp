/*
 * Checks how stored passwords are sealed and how loading and saving the settings use that sealing.
 * SealedSecretStore creates a 32-byte key file with mode 0600. Protect turns a secret into a value
 * that starts with kSealedPrefix, and Reveal turns that value back, or gives nullopt when it
 * cannot. The settings tests write an ini file, load it with a store whose key file sits beside
 * the ini, save it back, and read the raw POP Password key through Stored. Each test works in a
 * fresh directory from NewDir, so no two tests share a key.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "platform/profile.h"
#include "support/testenv.h"

namespace {

// A counter gives each call a new numbered directory under the test root.
QString NewDir() {
  static int n = 0;
  QString dir = testenv::Root() + QStringLiteral("/secrets%1").arg(++n);
  QDir().mkpath(dir);
  return dir;
}

QString Stored(const QString& ini) {
  // Reads the raw stored value, not the revealed one. The buffer size is large enough for a sealed
  // value to come back whole.
  return platform::ReadProfileString(ini, "POP", "Password", {}, 8192);
}

TEST(SealedSecretStore, RoundTripsAndKeepsKeyPrivate) {
  QString dir = NewDir();
  settings::SealedSecretStore store(dir + "/telvora.key");
  // Covers the empty secret, a long non-ASCII secret, profile syntax characters and a multi-byte
  // UTF-8 string.
  const QString secrets[] = {"", "hunter2", QString(127, QChar(0x20AC)), "a=b;[c]\"d\" \t",
                             QString::fromUtf8("p\xc3\xa4ss\xf0\x9f\x94\x91")};
  for (const QString& secret : secrets) {
    QString sealed = store.Protect(secret);
    EXPECT_TRUE(sealed.startsWith(settings::kSealedPrefix));
    // The empty secret is skipped here, because every string contains it.
    if (!secret.isEmpty()) { EXPECT_FALSE(sealed.contains(secret)); }
    EXPECT_EQ(store.Reveal(sealed), secret);
    // Sealing the same secret twice gives two different values, and both reveal to it.
    EXPECT_NE(store.Protect(secret), sealed);  // fresh nonce each time
  }
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir + "/telvora.key").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // A second store over the same key file opens what the first sealed.
  EXPECT_EQ(settings::SealedSecretStore(dir + "/telvora.key").Reveal(store.Protect("x")), "x");
}

// A key file that others may read is closed to them the next time it is used.
TEST(SealedSecretStore, KeyFileWithWiderPermissionsIsTightened) {
  const QString key = NewDir() + "/telvora.key";
  settings::SealedSecretStore store(key);
  const QString sealed = store.Protect("hunter2");
  const QByteArray path = QFile::encodeName(key);
  // Each mode has bits beyond owner read and write, 0700 included. Opening a new store over the
  // key brings the mode back to exactly 0600 and still reveals the secret.
  for (mode_t wide : {0644, 0666, 0640, 0700}) {
    ASSERT_EQ(::chmod(path.constData(), wide), 0);
    EXPECT_EQ(settings::SealedSecretStore(key).Reveal(sealed), "hunter2");
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << wide;
  }
  ASSERT_EQ(::chmod(path.constData(), 0400), 0);  // narrower stays as it is
  EXPECT_EQ(settings::SealedSecretStore(key).Reveal(sealed), "hunter2");
  struct stat st {};
  ASSERT_EQ(::stat(path.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
}

TEST(SealedSecretStore, UnrecoverableValuesAreRefusedNotShown) {
  QString dir = NewDir();
  settings::SealedSecretStore store(dir + "/telvora.key");
  QString sealed = store.Protect("secret");
  QString flipped = sealed;
  // Changes one character 40 places past the prefix to a different base64 letter.
  QChar& c = flipped[settings::kSealedPrefix.size() + 40];  // inside the cipher text
  c = c == 'A' ? 'B' : 'A';
  // Altered cipher text, the bare prefix, bad base64, a body that is too short and the keychain
  // marker all give nullopt rather than the stored text.
  const QString bad[] = {flipped, settings::kSealedPrefix, settings::kSealedPrefix + "!!!notbase64",
                         settings::kSealedPrefix + "AAAA", settings::kKeychainMarker};
  for (const QString& stored : bad) EXPECT_EQ(store.Reveal(stored), std::nullopt) << stored.toStdString();
  // Another key cannot open it.
  EXPECT_EQ(settings::SealedSecretStore(NewDir() + "/telvora.key").Reveal(sealed), std::nullopt);
  // Plain old values are clear text and come back as they are.
  EXPECT_EQ(store.Reveal("plain"), "plain");
  EXPECT_EQ(store.Reveal(""), "");
}

TEST(SettingsPassword, ClearTextIsReadAndReplacedAtNextSave) {
  QString ini = NewDir() + "/telvora.ini";
  {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[POP]\nPassword=\"hunter2\"\n");
  }
  settings::SealedSecretStore store(settings::SealedSecretStore::KeyFileBeside(ini));
  mail::MailSettings s;
  faximage::OutputKind kind;
  settings::LoadSettings(s, kind, ini, store);
  EXPECT_EQ(s.popPassword, "hunter2");
  ASSERT_TRUE(settings::SaveSettings(s, kind, ini, store));
  // One save removes the clear text and puts a sealed value in its place, which loads back as the
  // same password.
  EXPECT_FALSE(testenv::ReadFile(ini).contains("hunter2"));
  EXPECT_TRUE(Stored(ini).startsWith(settings::kSealedPrefix));
  mail::MailSettings again;
  settings::LoadSettings(again, kind, ini, store);
  EXPECT_EQ(again.popPassword, "hunter2");
}

TEST(SettingsPassword, LongPasswordIsCutLikeOtherTexts) {
  QString ini = NewDir() + "/telvora.ini";
  settings::SealedSecretStore store(settings::SealedSecretStore::KeyFileBeside(ini));
  mail::MailSettings s;
  s.popPassword = QString(300, 'p');
  faximage::OutputKind kind = faximage::OutputKind::Tiff;
  ASSERT_TRUE(settings::SaveSettings(s, kind, ini, store));
  mail::MailSettings back;
  settings::LoadSettings(back, kind, ini, store);
  // 300 characters come back as 127, the same limit as for other text keys.
  EXPECT_EQ(back.popPassword, QString(127, 'p'));
}

TEST(SettingsPassword, UnrecoverableValueShowsPromptAndIsKeptUntilANewOneIsTyped) {
  QString ini = NewDir() + "/telvora.ini";
  settings::SealedSecretStore store(settings::SealedSecretStore::KeyFileBeside(ini));
  mail::MailSettings s;
  s.popPassword = "secret";
  faximage::OutputKind kind = faximage::OutputKind::Tiff;
  ASSERT_TRUE(settings::SaveSettings(s, kind, ini, store));
  const QString sealed = Stored(ini);
  const QString keyFile = store.KeyFilePath();
  // Moving the key away makes the stored value unrecoverable without deleting anything.
  ASSERT_TRUE(QFile::rename(keyFile, keyFile + ".away"));  // e.g. on a disk not mounted yet

  mail::MailSettings back;
  settings::LoadSettings(back, kind, ini, store);
  // The load shows the prompt. Saving that prompt must keep the old sealed value and must not
  // create a new key file, so that the value opens again once the key returns.
  EXPECT_EQ(back.popPassword, "Enter Password");
  ASSERT_TRUE(settings::SaveSettings(back, kind, ini, store));
  EXPECT_EQ(Stored(ini).toStdString(), sealed.toStdString());  // not replaced by the sealed prompt
  EXPECT_FALSE(QFile::exists(keyFile));  // and no new key made over the old one

  ASSERT_TRUE(QFile::rename(keyFile + ".away", keyFile));
  mail::MailSettings again;
  settings::LoadSettings(again, kind, ini, store);
  EXPECT_EQ(again.popPassword, "secret");

  // A keychain that does not answer: its marker stays as well.
  ASSERT_TRUE(platform::WriteProfileString(ini, "POP", "Password", settings::kKeychainMarker));
  settings::LoadSettings(again, kind, ini, store);
  EXPECT_EQ(again.popPassword, "Enter Password");
  ASSERT_TRUE(settings::SaveSettings(again, kind, ini, store));
  EXPECT_EQ(Stored(ini).toStdString(), settings::kKeychainMarker.toStdString());

  // A password typed anew replaces it.
  again.popPassword = "new one";
  // Only a value other than the prompt replaces the kept marker, and that value is sealed.
  ASSERT_TRUE(settings::SaveSettings(again, kind, ini, store));
  EXPECT_TRUE(Stored(ini).startsWith(settings::kSealedPrefix));
  settings::LoadSettings(back, kind, ini, store);
  EXPECT_EQ(back.popPassword, "new one");
}

}  // namespace
