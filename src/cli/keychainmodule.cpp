// The module behind telvora-send's keychain: the SMTP password kept in the
// user's keychain.
#include "app/keychainsecretstore.h"
#include "cli/modules.h"

extern "C" __attribute__((visibility("default"))) app::SecretStore* telvora_new_keychain_store(
    const QString& entry, app::SecretStore& fallback) {
  return new app::KeychainSecretStore(entry, fallback);
}
