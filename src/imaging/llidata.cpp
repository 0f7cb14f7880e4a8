/*
 * ImageData holds a picture in one of two forms: a shared black-and-white byte buffer with its
 * size and density, or a GraphicsMagick image built lazily from that buffer. Const access builds
 * the image when first needed but keeps the buffer as the source of size, density and grey values.
 * Mutable access or SetGm drops the buffer, and from then on the image answers everything.
 */
#include "imaging/llicore.h"
#include "imaging/llipixels.h"

namespace lli::core {

std::unique_ptr<ImageData> ImageData::FromBlackAndWhite(unsigned long width, unsigned long height,
                                                        std::vector<std::uint8_t> bw, double dpi) {
  auto d = std::make_unique<ImageData>();
  d->bw_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bw));
  d->width_ = width;
  d->height_ = height;
  d->dpi_ = dpi > 0 ? dpi : kDefaultDensity;
  d->bits = 1;
  return d;
}

const Magick::Image& ImageData::Gm() const {
  if (!image_) {
    // A missing buffer passes nullptr; the density is set in pixels per inch to match dpi_.
    Magick::Image img = ImportBilevel(width_, height_, bw_ ? bw_->data() : nullptr);
    img.resolutionUnits(Magick::PixelsPerInchResolution);
    img.density(Magick::Geometry(dpi_, dpi_));
    image_ = std::move(img);
  }
  return *image_;
}

Magick::Image& ImageData::Gm() {
  const ImageData* self = this;
  self->Gm();
  // The buffer no longer describes the picture once it can be changed
  // through the GraphicsMagick image.
  bw_.reset();
  return *image_;
}

void ImageData::SetGm(Magick::Image image) {
  image_ = std::move(image);
  bw_.reset();
}

std::vector<std::uint8_t> ImageData::Grey() const {
  if (bw_) return *bw_;
  return ExportGray(Gm());
}

unsigned long ImageData::Width() const { return bw_ ? width_ : Gm().columns(); }
unsigned long ImageData::Height() const { return bw_ ? height_ : Gm().rows(); }

double ImageData::Density() const {
  if (bw_) return dpi_;
  const Magick::Image& img = Gm();
  double x = img.xResolution();
  // Centimetre resolutions are converted to inches: 118.11 per centimetre gives about 300 dpi.
  if (img.resolutionUnits() == Magick::PixelsPerCentimeterResolution) x *= 2.54;
  return x;
}

void ImageData::SetDensity(double dpi) {
  if (bw_) {
    dpi_ = dpi;
    // While the buffer is the source, Density reads dpi_; an image already built is updated too,
    // so both agree.
    if (image_) image_->density(Magick::Geometry(dpi, dpi));
    return;
  }
  Magick::Image& img = Gm();
  img.resolutionUnits(Magick::PixelsPerInchResolution);
  img.density(Magick::Geometry(dpi, dpi));
}

}  // namespace lli::core
