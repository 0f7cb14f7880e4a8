// Finds and loads the modules of telvora-send: beside the program in the
// build tree, in the library folder once installed.
#include "cli/modules.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include "platform/messagebox.h"

namespace cli {
namespace {

// The entry point `symbol` of the module file `name`; null after telling
// what cannot be done without it.
void* ModuleEntry(const QString& name, const char* symbol, const QString& without) {
  // The build-tree path beside the program is tried first; the module-folder path is used without
  // checking that it exists, so a missing file shows up as the dlopen error below.
  const QString programDir = QCoreApplication::applicationDirPath();
  QString path = programDir + QLatin1Char('/') + name;
  if (!QFileInfo::exists(path))
    path = programDir + QStringLiteral("/" TELVORA_MODULE_DIR "/") + name;
  // RTLD_NOW resolves every symbol of the module at load, so an unresolved symbol fails here
  // rather than partway through a run. RTLD_LOCAL keeps the module's symbols from serving later
  // loads. The handle is neither stored nor closed.
  void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module ? dlsym(module, symbol) : nullptr;
  if (!entry) {
    // dlerror gives the latest failure from dlopen or dlsym; when it has nothing to report, the
    // message shows the path that was tried.
    const char* why = dlerror();
    platform::MessageBox(QStringLiteral("%1: the module could not be loaded (%2).")
                             .arg(without, why ? QString::fromLocal8Bit(why) : path));
  }
  return entry;
}

}  // namespace

std::unique_ptr<PicturePage> LoadPicturePage() {
  using Entry = PicturePage* (*)();
  auto entry = reinterpret_cast<Entry>(ModuleEntry(QStringLiteral(TELVORA_PICTURE_MODULE),
                                                   "telvora_new_picture_page",
                                                   QStringLiteral("Pictures cannot be read")));
  // A null entry yields an empty pointer after the message box; otherwise the caller owns the page
  // the module created.
  return std::unique_ptr<PicturePage>(entry ? entry() : nullptr);
}

// The keychain entry name and the key file both come from the absolute path, so two spellings of
// the same settings file reach the same password.
StoredPasswords::StoredPasswords(const QString& settingsFile)
    : entry_(QStringLiteral("SMTP password ") + QFileInfo(settingsFile).absoluteFilePath()),
      sealed_(settings::SealedSecretStore::KeyFileBeside(QFileInfo(settingsFile).absoluteFilePath())) {}

StoredPasswords::~StoredPasswords() = default;

std::optional<QString> StoredPasswords::Reveal(const QString& stored) {
  // Any stored value other than the keychain marker is opened by the sealed store, and the module
  // is never loaded for it.
  if (stored != settings::kKeychainMarker) return sealed_.Reveal(stored);
  // The keychain module is loaded on the first marker only. After a failed load, keychain_ stays
  // null, so each later call tries again and shows the message again.
  if (!keychain_) {
    using Entry = settings::SecretStore* (*)(const QString&, settings::SecretStore&);
    auto entry = reinterpret_cast<Entry>(ModuleEntry(QStringLiteral(TELVORA_KEYCHAIN_MODULE),
                                                     "telvora_new_keychain_store",
                                                     QStringLiteral("The password in the keychain cannot be read")));
    if (!entry) return std::nullopt;
    // The sealed store is passed as the fallback. Because keychain_ is declared after sealed_, it
    // is destroyed first, so the fallback outlives it.
    keychain_.reset(entry(entry_, sealed_));
  }
  return keychain_->Reveal(stored);
}

}  // namespace cli
