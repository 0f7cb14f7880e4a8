#pragma once
// Keeps the POP password out of the settings file in clear text. The file
// holds, under "POP" "Password", either a marker that the password sits in the
// user's keychain, or the password sealed with a key that only the user can
// read. Anything else found there is an old clear-text value: it is still
// read, and replaced by a protected form at the next save.
#include <QString>

#include <optional>

namespace settings {

// Forms of a stored password. A value starting with neither marker is clear text.
inline const QString kKeychainMarker = QStringLiteral("{keychain}");
inline const QString kSealedPrefix = QStringLiteral("{secretbox}");

bool IsProtectedForm(const QString& stored);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Puts `secret` away and returns the text the settings file holds instead.
  // The result never contains the secret itself.
  virtual QString Protect(const QString& secret) = 0;
  // The secret behind a stored value: a clear-text value comes back as it is;
  // nullopt when a protected value cannot be recovered (key file or keychain
  // entry gone, value damaged).
  virtual std::optional<QString> Reveal(const QString& stored) = 0;
};

// libsodium secretbox (XSalsa20-Poly1305) with a random 32-byte key kept in a
// file of mode 0600. The key file is made on the first Protect().
class SealedSecretStore : public SecretStore {
 public:
  explicit SealedSecretStore(QString keyFilePath);
  // "telvora.key" in the folder of the settings file.
  static QString KeyFileBeside(const QString& settingsFile);

  QString Protect(const QString& secret) override;
  std::optional<QString> Reveal(const QString& stored) override;

  const QString& KeyFilePath() const { return keyFile_; }

 private:
  std::optional<QByteArray> LoadKey() const;
  std::optional<QByteArray> LoadOrMakeKey();

  QString keyFile_;
};

}  // namespace settings
