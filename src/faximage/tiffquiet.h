#pragma once

namespace faximage {

// Turns libtiff's own warning and error reports off: the program reports
// failures in its own words. Safe to call any number of times.
void SilenceLibTiff();

}  // namespace faximage
