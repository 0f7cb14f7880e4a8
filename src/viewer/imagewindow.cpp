// The first, bare image window: it owns its image object and loads into it.
// Drawing, selection and the commands come with the full image window.
#include "viewer/imagewindow.h"

#include <QPaintEvent>
#include <QPainter>

namespace viewer {

CImageWindow::CImageWindow(ViewerHost* host, QWidget* parent)
    : QAbstractScrollArea(parent), host_(host), image_(std::make_unique<CImageObject>(this)) {}

CImageWindow::~CImageWindow() = default;

void CImageWindow::LoadImage(const QString& path, int format) {
  image_->LoadFile(path, format);
  Repaint();
}

void CImageWindow::SaveImageAs() { image_->SaveAsDialog(); }

void CImageWindow::ScanImage() {}

bool CImageWindow::OnCommand(int) { return false; }

bool CImageWindow::OnUpdateCommand(int, platform::CommandState&) { return false; }

LlValue CImageWindow::WindowValue() const {
  return LlPointer(viewport());
}

QSize CImageWindow::ClientSize() const { return viewport()->size(); }

LlValue CImageWindow::PaintDevice() { return 0; }

void CImageWindow::Repaint() { viewport()->update(); }

void CImageWindow::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
}

}  // namespace viewer
