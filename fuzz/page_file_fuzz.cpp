// Fuzz target: a document file of arbitrary bytes opened as the pages of a
// fax (a PDF through Poppler, a TIFF of many directories, any other picture),
// then its first pages made at the fax page's size, fitted and not.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "imaging/pagefile.h"

namespace {
LlValue Quiet(LlHandle) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QString path = [] {
    LlHandle app = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
    LloSetProperty(app, lli::kPropErrorCallback, LlFunction(&Quiet));
    LloSetProperty(app, lli::kPropAppShowErrors, 0);
    CImageObject::SetApplication(app);
    return QDir::current().filePath(QStringLiteral("page_file_fuzz_input"));
  }();
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  imaging::PageFileStatus status;
  const auto file = imaging::PageFile::Open(path, &status);
  if (!file) {
    if (status.ok() || status.message.isEmpty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  for (int i = 0; i < file->PageCount() && i < 2; ++i) {
    for (const bool fit : {true, false}) {
      CImageObject page;
      const imaging::PageFileStatus loaded = file->LoadPage(i, page, {fit, true});
      if (loaded.ok() && !page.HasImage()) __builtin_trap();  // a page that loaded holds a picture
    }
  }
  return 0;
}
