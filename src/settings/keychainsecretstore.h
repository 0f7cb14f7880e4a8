#pragma once
// The POP password in the user's keychain (Secret Service, KWallet, ...)
// through QtKeychain. Where no keychain answers within a short time the
// password is sealed into the settings file instead; after one silent
// keychain the run does not ask it again.
#include "settings/secretstore.h"

namespace settings {

class KeychainSecretStore : public SecretStore {
 public:
  // `entry` names the keychain entry (one per settings file); `fallback`
  // seals where no keychain answers and opens values sealed earlier.
  KeychainSecretStore(QString entry, SecretStore& fallback, int timeoutMs = 2000);

  QString Protect(const QString& secret) override;
  std::optional<QString> Reveal(const QString& stored) override;

  bool KeychainAnswered() const { return !silent_; }

 private:
  QString entry_;
  SecretStore& fallback_;
  int timeoutMs_;
  bool silent_ = false;
};

}  // namespace settings
