#pragma once
// The modules of telvora-send. The pieces that need large libraries (the
// imaging library with its codecs, the keychain over D-Bus) live in modules
// loaded only when a run needs them, so that a plain mail starts with few
// libraries. A module uses the program's own services (message boxes, the
// work folder), which the program exports to it; modules are never unloaded.
#include <QString>

#include <memory>

#include "settings/secretstore.h"
#include "cli/picturepage.h"

namespace cli {

// The picture module; null after telling why it could not be loaded.
std::unique_ptr<PicturePage> LoadPicturePage();

// The SMTP password stored for the settings file `settingsFile`: a sealed
// one is opened here, one kept in the keychain is fetched through the
// keychain module, loaded only then. Stores nothing.
class StoredPasswords : public settings::SecretStore {
 public:
  explicit StoredPasswords(const QString& settingsFile);
  ~StoredPasswords() override;
  QString Protect(const QString&) override { return {}; }
  std::optional<QString> Reveal(const QString& stored) override;

 private:
  QString entry_;
  settings::SealedSecretStore sealed_;
  std::unique_ptr<settings::SecretStore> keychain_;
};

}  // namespace cli

// The keychain module's entry point: a keychain store for `entry` that opens
// other values with `fallback`, owned by the caller.
extern "C" settings::SecretStore* telvora_new_keychain_store(const QString& entry, settings::SecretStore& fallback);
