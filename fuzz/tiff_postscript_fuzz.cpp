// Fuzz target: the PostScript writer on arbitrary TIFF bytes.
//
// The bytes go to an in-memory file that libtiff opens by name; the document
// goes to a second one. Whatever the input, the output is either empty (no
// TIFF) or a document that starts with its header.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faximage/postscriptwriter.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}
void Quiet(const char*, const char*, va_list) {}

int MemoryFile(const char* name) {
  int fd = memfd_create(name, 0);
  Check(fd >= 0);
  return fd;
}
QString PathOf(int fd) { return QStringLiteral("/proc/self/fd/%1").arg(fd); }

// Small files may claim huge pictures, and the writer then honestly writes
// hundreds of megabytes of hex, which under the sanitizers takes longer than
// the fuzzer waits. Such inputs teach nothing new: leave them out.
constexpr uint64_t kMaxImageBytes = uint64_t{4} << 20;
bool SmallEnough(const QString& path) {
  TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
  if (!tif) return true;
  bool small = true;
  int images = 0;
  do {
    uint64_t bytes = uint64_t(TIFFStripSize64(tif)) * TIFFNumberOfStrips(tif);
    small = bytes <= kMaxImageBytes && ++images <= 64;
  } while (small && TIFFReadDirectory(tif));
  TIFFClose(tif);
  return small;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    TIFFSetErrorHandler(Quiet);
    TIFFSetWarningHandler(Quiet);
    return true;
  }();
  (void)once;
  int in = MemoryFile("tiff");
  int out = MemoryFile("ps");
  Check(write(in, data, size) == static_cast<ssize_t>(size));
  if (!SmallEnough(PathOf(in))) {
    close(in);
    close(out);
    return 0;
  }
  Check(faximage::TiffToPostScript(PathOf(in), PathOf(out)).ok());
  char head[16] = {};
  ssize_t n = pread(out, head, sizeof head, 0);
  Check(n == 0 || (n == 16 && std::memcmp(head, "%!PS-Adobe-3.0\r\n", 16) == 0));
  close(in);
  close(out);
  return 0;
}
