// The module behind telvora-send's keychain: the SMTP password kept in the
// user's keychain.
#include "settings/keychainsecretstore.h"
#include "cli/modules.h"

extern "C" __attribute__((visibility("default"))) settings::SecretStore* telvora_new_keychain_store(
    const QString& entry, settings::SecretStore& fallback) {
  return new settings::KeychainSecretStore(entry, fallback);
}
