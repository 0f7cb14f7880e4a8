// Finds and loads the picture module of telvora-send: beside the program in
// the build tree, in the library folder once installed.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include "cli/picturepage.h"
#include "platform/messagebox.h"

namespace cli {

std::unique_ptr<PicturePage> LoadPicturePage() {
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString name = QStringLiteral(TELVORA_PICTURE_MODULE);
  QString path = programDir + QLatin1Char('/') + name;
  if (!QFileInfo::exists(path))
    path = programDir + QStringLiteral("/" TELVORA_PICTURE_MODULE_DIR "/") + name;
  // The module uses the program's own services (message boxes, the work
  // folder), which the program exports to it. It is never unloaded.
  void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  using Entry = PicturePage* (*)();
  auto entry = module ? reinterpret_cast<Entry>(dlsym(module, "telvora_new_picture_page")) : nullptr;
  if (!entry) {
    const char* why = dlerror();
    platform::MessageBox(QStringLiteral("Pictures cannot be read: the picture module could not be loaded (%1).")
                             .arg(why ? QString::fromLocal8Bit(why) : path));
    return nullptr;
  }
  return std::unique_ptr<PicturePage>(entry());
}

}  // namespace cli
