/*
 * Provides the imaging library's desktop services on Qt: painting a raster onto a paint device,
 * clipboard copy and paste, and the scanner chooser. InstallQtDesktopServices registers one static
 * QtDesktopServices object and hands ChooseScannerDialog to LliSetScanChooser, so that ScanImage
 * asks through it. Rasters are read as 32-bit RGB32 pixels, which View wraps without copying.
 */
#include "lli/ui/lliqt.h"

#include "lli/llidesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace lli {
namespace {

// The QImage shares the raster's memory with no row padding (stride width × 4), so it is valid
// only while the raster stays unchanged.
QImage View(const Raster& r) {
  return QImage(reinterpret_cast<const uchar*>(r.pixels.data()), r.width, r.height,
                r.width * 4, QImage::Format_RGB32);
}

class QtDesktopServices : public DesktopServices {
 public:
  bool Paint(LlValue device, const Raster& raster, int sx, int sy, int w, int h, int dx, int dy,
             std::string& error) override {
    // The LlValue handed in is taken as a QPaintDevice pointer.
    auto* pd = reinterpret_cast<QPaintDevice*>(device);
    const QImage image = View(raster);
    // A widget being painted already has its painter: draw with that one.
    if (pd->paintingActive()) {
      QPainter* active = pd->paintEngine() ? pd->paintEngine()->painter() : nullptr;
      if (!active) {
        error = "The device is busy with another painter.";
        return false;
      }
      active->drawImage(QPoint(dx, dy), image, QRect(sx, sy, w, h));
      return true;
    }
    QPainter painter;
    if (!painter.begin(pd)) {
      error = "Cannot paint on the device.";
      return false;
    }
    painter.drawImage(QPoint(dx, dy), image, QRect(sx, sy, w, h));
    // The result of end() reports whether the painting went through.
    return painter.end();
  }

  bool CopyToClipboard(const Raster& raster, int bits, LlValue, std::string& error) override {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) {
      error = "There is no clipboard.";
      return false;
    }
    // copy() detaches the picture from the raster's memory before it is handed to the clipboard.
    QImage copy = View(raster).copy();
    if (bits == 1) copy = copy.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (raster.density > 0) {
      // Dots per inch to dots per metre: 300 / 0.0254 = 11,811.02, rounded to 11,811.
      const int dpm = static_cast<int>(raster.density / 0.0254 + 0.5);
      copy.setDotsPerMeterX(dpm);
      copy.setDotsPerMeterY(dpm);
    }
    cb->setImage(copy);
    return true;
  }

  bool PasteFromClipboard(Raster& raster, LlValue, std::string& error) override {
    QClipboard* cb = QGuiApplication::clipboard();
    const QImage image = cb ? cb->image() : QImage();
    if (image.isNull()) {
      error = "The clipboard holds no picture.";
      return false;
    }
    // Transparent parts become white, as on paper.
    QImage flat(image.size(), QImage::Format_RGB32);
    // Painting onto a white RGB32 canvas flattens any alpha onto white and gives the pixel layout
    // the raster expects.
    flat.fill(Qt::white);
    {
      QPainter p(&flat);
      p.drawImage(0, 0, image);
    }
    raster.width = flat.width();
    raster.height = flat.height();
    raster.pixels.resize(static_cast<size_t>(raster.width) * raster.height);
    for (int y = 0; y < raster.height; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
      std::copy(line, line + raster.width, raster.pixels.begin() + static_cast<size_t>(y) * raster.width);
    }
    // Back to dots per inch: 11,811 × 0.0254 = 299.9994; 0 when the clipboard picture carries no
    // density.
    raster.density = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 0;
    return true;
  }
};

}  // namespace

int ChooseScannerDialog(const std::vector<LliScanDevice>& devices, int preselected) {
  // No devices give -1 (cancel); a single device is taken without a dialog.
  if (devices.size() <= 1) return devices.empty() ? -1 : 0;
  QStringList items;
  for (const auto& d : devices) {
    const QString label = QStringLiteral("%1 %2").arg(QString::fromStdString(d.vendor),
                                                      QString::fromStdString(d.model)).trimmed();
    items << QStringLiteral("%1 (%2)").arg(label.isEmpty() ? QStringLiteral("Scanner") : label,
                                           QString::fromStdString(d.name));
  }
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("scannerChooser"));
  dialog.setWindowTitle(QStringLiteral("Select Scanner"));
  dialog.setLabelText(QStringLiteral("Scan with:"));
  dialog.setComboBoxItems(items);
  dialog.setComboBoxEditable(false);
  // An out-of-range preselection falls back to the first entry.
  dialog.setTextValue(items.value(preselected >= 0 && preselected < items.size() ? preselected : 0));
  if (dialog.exec() != QDialog::Accepted) return -1;
  // The index of the first entry with the chosen text; each label carries the device name.
  return static_cast<int>(items.indexOf(dialog.textValue()));
}

void InstallQtDesktopServices() {
  static QtDesktopServices services;
  SetDesktopServices(&services);
  LliSetScanChooser(&ChooseScannerDialog);
}

}  // namespace lli
