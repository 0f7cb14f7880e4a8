/*
 * Decides from the command line whether the splash shows, and turns a display's bits per pixel
 * into the colour count handed to the image objects.
 */
#include "app/startup.h"

namespace app {
bool SplashWanted(const QStringList& args) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) continue;
    const QString name = a.mid(1);
    if (name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0)
      return false;
  }
  return true;
}

std::uint64_t ComputeDisplayColourCount(int bitsPerPixel) {
  if (bitsPerPixel < 0) bitsPerPixel = 0;
  if (bitsPerPixel > 63) bitsPerPixel = 63;
  const std::uint64_t count = std::uint64_t{1} << bitsPerPixel;
  // Bits are clamped to 0..63 so the shift fits 64 bits; 4 bits (16) or 1 bit (2) gives 16, 8 or
  // 14 bits gives 256, and 15 bits stays 32768.
  if (count < 32768) return count < 256 ? 16 : 256;
  return count;
}

}  // namespace app
