#pragma once
// Picture files in the seven formats the program reads and writes.
#include "lli/llicore.h"

#include <memory>
#include <string>
#include <string_view>

namespace lli::core {

// Format code (100..700) from the first bytes of a file; 0 when none fits.
int DetectFormat(const unsigned char* head, size_t size);
const char* FormatName(int format);  // "BMP", ..., nullptr for unknown codes

// The bytes of a picture file in memory of their own: aligned and offered to
// the system for large pages, so that tens of megabytes arrive without a
// fault for every 4 KB (which cost more than the reading itself). New bytes
// are not cleared.
class FileBytes {
 public:
  const char* data() const { return data_.get(); }
  char* data() { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::string_view() const { return {data_.get(), size_}; }
  // Room for at least `capacity` bytes; the bytes held are kept.
  void Reserve(size_t capacity);
  void SetSize(size_t size) { size_ = size; }  // at most the room reserved
  size_t Capacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0, capacity_ = 0;
};

// The bytes of a file (with a clear failure when it cannot be read or is
// far too large to be a picture).
bool LoadFileBytes(const std::string& path, FileBytes& bytes, Failure& failure);
// Decodes the first picture in the bytes of a file; format 0 recognises it
// by content. On failure returns nullptr and fills `failure`. With an
// atLeastWidth and atLeastHeight above zero the decoder may reduce the
// picture while reading it, as long as it keeps at least that size (JPEG's
// 1/2, 1/4 and 1/8 scaling).
// With `greyIsEnough` a JPEG or PNG picture is read straight into grey
// values (see DecodeGrey); other pictures are read in colour as always.
// `page` picks a later picture of a file that holds several (a TIFF page).
std::unique_ptr<ImageData> DecodeImage(std::string_view bytes, int format, Failure& failure,
                                       unsigned long atLeastWidth = 0, unsigned long atLeastHeight = 0,
                                       bool greyIsEnough = false, unsigned page = 0);

// A JPEG or PNG picture read into 8-bit grey (a black-and-white buffer when
// it holds nothing else), for a picture wanted only as a one-bit page. A JPEG
// is decoded at the smallest eighth of its size that still covers
// atLeastWidth x atLeastHeight (when both are above zero). `handled` is false
// for what these readers leave to the colour path (other formats, CMYK
// JPEG, interlaced PNG); else the picture, or nullptr with `failure` filled.
std::unique_ptr<ImageData> DecodeGrey(std::string_view bytes, int format, Failure& failure,
                                      unsigned long atLeastWidth, unsigned long atLeastHeight, bool& handled);

// Writes the picture; the file is replaced only when writing succeeded.
bool WriteImageFile(const ImageData& data, const std::string& path, int format,
                    LlValue parameter, Failure& failure);

// Brings a picture into the form the rest of the library expects for `bits`:
// 1 = two-colour palette, 4 and 8 = palette of at most 16/256 colours (or
// grey levels), 24 = direct colour. No transparency is kept (flattened on
// white).
void Normalise(Magick::Image& image, int bits);

}  // namespace lli::core
