#pragma once
// Pure pieces of start-up: the command-line switches and the display colour
// count that the image objects are given to choose their palette handling.
#include <QStringList>

#include <cstdint>

namespace app {

// The splash window shows unless an argument is the switch "Embedding" or
// "Automation" after "/" or "-", in any case. args[0] is the program itself;
// everything else on the command line, a file name included, has no effect.
bool SplashWanted(const QStringList& args);

// 2 to the power of the display's bits per pixel; below 32768 colours a count
// under 256 becomes 16 and any other 256.
std::uint64_t ComputeDisplayColourCount(int bitsPerPixel);

}  // namespace app
