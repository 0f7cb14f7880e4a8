/*
 * ImageData holds a picture either as a shared, unchangeable buffer of one byte per pixel, with
 * its width, height and density kept beside it, or as a GraphicsMagick image. The const Gm()
 * builds that image from the buffer once and caches it while keeping the buffer. The non-const
 * Gm() then drops the buffer, and from then on Width, Height, Density and Grey read the image
 * instead. SetDensity updates whichever forms exist.
 */
#include "lli/llicodec.h"
#include "lli/llicore.h"
#include "lli/llipixels.h"

namespace lli::core {

std::unique_ptr<ImageData> ImageData::FromBlackAndWhite(unsigned long width, unsigned long height,
                                                        std::vector<std::uint8_t> bw, double dpi) {
  auto d = std::make_unique<ImageData>();
  d->buffer_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bw));
  d->width_ = width;
  d->height_ = height;
  // A density of zero or less, as from a file that declares none, falls back to kDefaultDensity.
  d->dpi_ = dpi > 0 ? dpi : kDefaultDensity;
  d->bits = 1;
  return d;
}

std::unique_ptr<ImageData> ImageData::FromGrey(unsigned long width, unsigned long height,
                                               std::vector<std::uint8_t> grey, double dpi) {
  // Same construction as black-and-white; only the bit count differs, and Gm() uses it to choose
  // the importer.
  auto d = FromBlackAndWhite(width, height, std::move(grey), dpi);
  d->bits = 8;
  return d;
}

const Magick::Image& ImageData::Gm() const {
  if (!image_) {
    const std::uint8_t* pixels = buffer_ ? buffer_->data() : nullptr;
    Magick::Image img = bits == 1 ? ImportBilevel(width_, height_, pixels) : ImportGray(width_, height_, pixels);
    // A grey picture as the decoders give one: a palette of its grey levels.
    if (bits != 1) Normalise(img, 8);
    img.resolutionUnits(Magick::PixelsPerInchResolution);
    img.density(Magick::Geometry(dpi_, dpi_));
    image_ = std::move(img);
  }
  return *image_;
}

Magick::Image& ImageData::Gm() {
  const ImageData* self = this;
  // Going through a const pointer picks the const overload, so the image is built from the buffer
  // before the buffer is dropped; the other order would lose the pixels.
  self->Gm();
  // The buffer no longer describes the picture once it can be changed
  // through the GraphicsMagick image.
  buffer_.reset();
  return *image_;
}

std::vector<std::uint8_t> ImageData::Grey() const {
  if (buffer_) return *buffer_;
  return ExportGray(Gm());
}

// Once the buffer is gone the size comes from the image, which may have been cropped or resized
// since.
unsigned long ImageData::Width() const { return buffer_ ? width_ : Gm().columns(); }
unsigned long ImageData::Height() const { return buffer_ ? height_ : Gm().rows(); }

double ImageData::Density() const {
  if (buffer_) return dpi_;
  const Magick::Image& img = Gm();
  double x = img.xResolution();
  // Converts per centimetre to per inch, e.g. 78.74 × 2.54 ≈ 200.
  if (img.resolutionUnits() == Magick::PixelsPerCentimeterResolution) x *= 2.54;
  return x;
}

void ImageData::SetDensity(double dpi) {
  if (buffer_) {
    dpi_ = dpi;
    // Keeps an already cached image's density in step, without dropping the buffer.
    if (image_) image_->density(Magick::Geometry(dpi, dpi));
    return;
  }
  Magick::Image& img = Gm();
  img.resolutionUnits(Magick::PixelsPerInchResolution);
  img.density(Magick::Geometry(dpi, dpi));
}

}  // namespace lli::core
