/*
 * Stops libtiff from printing warnings and errors by clearing both handlers.
 */
#include "faximage/tiffquiet.h"

#include <tiffio.h>

namespace faximage {

void SilenceLibTiff() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

}  // namespace faximage
