// The "Submission" section of telvora.ini: security, user name and the SMTP
// password, beside the thirteen keys and without touching them.
#include <QFile>
#include <gtest/gtest.h>

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "support/testenv.h"

namespace {

using mail::SmtpSecurity;

// The counter gives each call its own folder (submission1, submission2, ...), so no test sees
// another test's ini file or the key file beside it.
QString NewFile(const QByteArray& content) {
  static int n = 0;
  const QString path = testenv::Root() + QStringLiteral("/submission%1/telvora.ini").arg(++n);
  testenv::WriteFile(path, content);
  return path;
}

// A new store for each load means the key file is looked up on disk at that moment; the key-moving
// test below depends on this.
mail::MailSettings Load(const QString& file) {
  mail::MailSettings s;
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  settings::LoadSubmission(s, file, secrets);
  return s;
}

bool Save(const mail::MailSettings& s, const QString& file) {
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  return settings::SaveSubmission(s, file, secrets);
}

// With no Submission section, the file loads as no security and empty user and password, and
// saving those defaults must add no section and leave every byte unchanged.
TEST(SubmissionSettings, UnusedSectionLeavesTheFileAsItWas) {
  const QByteArray before = "[SMTP]\nServer=mail.example\nPort=25\n";
  const QString file = NewFile(before);
  const mail::MailSettings s = Load(file);
  EXPECT_EQ(s.smtpSecurity, SmtpSecurity::None);
  EXPECT_TRUE(s.smtpUser.isEmpty());
  EXPECT_TRUE(s.smtpPassword.isEmpty());
  ASSERT_TRUE(Save(s, file));
  EXPECT_EQ(testenv::ReadFile(file), before);
}

TEST(SubmissionSettings, RoundTripWithThePasswordSealed) {
  const QString file = NewFile("[SMTP]\nServer=mail.example\nPort=587\n");
  mail::MailSettings s;
  s.smtpSecurity = SmtpSecurity::StartTls;
  s.smtpUser = QStringLiteral("ann@example.org");
  s.smtpPassword = QStringLiteral("pa55 word");
  ASSERT_TRUE(Save(s, file));
  const QByteArray text = testenv::ReadFile(file);
  // The new section is appended after the existing SMTP keys. startsWith checks the text only up
  // to the {secretbox} prefix and leaves the sealed value after it unchecked.
  EXPECT_TRUE(text.startsWith("[SMTP]\nServer=mail.example\nPort=587\n[Submission]\nSecurity=STARTTLS\n"
                              "User=ann@example.org\nPassword={secretbox}"))
      << text.toStdString();
  // Looking for a piece of the password proves that no clear-text part of it reached the file.
  EXPECT_FALSE(text.contains("pa55"));
  const mail::MailSettings back = Load(file);
  EXPECT_EQ(back.smtpSecurity, SmtpSecurity::StartTls);
  EXPECT_EQ(back.smtpUser, s.smtpUser);
  EXPECT_EQ(back.smtpPassword, s.smtpPassword);

  // Back to no security: the section stays and says so.
  ASSERT_TRUE(Save(mail::MailSettings{}, file));
  // Unlike the first test, a section that already exists is rewritten with empty values instead of
  // being removed.
  EXPECT_TRUE(testenv::ReadFile(file).contains("[Submission]\nSecurity=None\nUser=\nPassword=\n"));
}

// A password without the {secretbox} prefix is read as it stands, and the next save seals it. The
// lower-case "tls" also loads as Tls.
TEST(SubmissionSettings, ClearTextPasswordIsReadAndSealedAtTheNextSave) {
  const QString file = NewFile("[Submission]\nSecurity=tls\nUser=ann\nPassword=plain-old\n");
  const mail::MailSettings s = Load(file);
  EXPECT_EQ(s.smtpSecurity, SmtpSecurity::Tls);
  EXPECT_EQ(s.smtpPassword, QStringLiteral("plain-old"));
  ASSERT_TRUE(Save(s, file));
  EXPECT_FALSE(testenv::ReadFile(file).contains("plain-old"));
  EXPECT_EQ(Load(file).smtpPassword, QStringLiteral("plain-old"));
}

TEST(SubmissionSettings, PasswordThatCannotBeOpenedIsKept) {
  const QString file = NewFile("");
  mail::MailSettings s;
  s.smtpSecurity = SmtpSecurity::Tls;
  s.smtpUser = QStringLiteral("ann");
  s.smtpPassword = QStringLiteral("secret");
  ASSERT_TRUE(Save(s, file));
  const QByteArray sealed = testenv::ReadFile(file);
  const QString key = settings::SealedSecretStore::KeyFileBeside(file);
  QFile::rename(key, key + ".away");
  const mail::MailSettings lost = Load(file);
  // Without its key the sealed value cannot be opened, so the password loads as empty.
  EXPECT_TRUE(lost.smtpPassword.isEmpty());
  // Saving that empty password must leave the sealed value byte for byte as it was, so a missing
  // key does not wipe the stored password.
  ASSERT_TRUE(Save(lost, file));  // as at exit
  EXPECT_EQ(testenv::ReadFile(file), sealed);
  QFile::rename(key + ".away", key);
  EXPECT_EQ(Load(file).smtpPassword, QStringLiteral("secret"));
}

TEST(SubmissionSettings, SecurityTexts) {
  // A text that is not understood never leaves the connection open.
  const std::pair<const char*, SmtpSecurity> rows[] = {
      {"", SmtpSecurity::None},         {"none", SmtpSecurity::None}, {"NONE", SmtpSecurity::None},
      {"STARTTLS", SmtpSecurity::StartTls}, {"starttls", SmtpSecurity::StartTls}, {"TLS", SmtpSecurity::Tls},
      {"ssl", SmtpSecurity::Tls},       {"SSL3", SmtpSecurity::StartTls}, {"0", SmtpSecurity::StartTls},
  };
  // Case is ignored and "ssl" counts as Tls, while any other unknown text, such as "SSL3" or "0",
  // gives StartTls.
  for (const auto& [text, security] : rows)
    EXPECT_EQ(settings::SecurityFromText(QString::fromLatin1(text)), security) << text;
  // Each value must survive being written with SecurityText and read back with SecurityFromText.
  for (SmtpSecurity s : {SmtpSecurity::None, SmtpSecurity::StartTls, SmtpSecurity::Tls})
    EXPECT_EQ(settings::SecurityFromText(settings::SecurityText(s)), s);
}

}  // namespace
