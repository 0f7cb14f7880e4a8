/*
 * Switches off libtiff's own warning and error messages.
 */
#include "lli/tiffquiet.h"

#include <tiffio.h>

namespace imaging {

void SilenceLibTiff() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

}  // namespace imaging
