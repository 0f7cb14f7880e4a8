#include "viewer/previewctrl.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "imaging/imageobject.h"

namespace viewer {

namespace {
constexpr double kDegreesPerRadian = 57.29577950560105;
constexpr int kPieRadius = 30;
constexpr double kAngleSlack = 1e-6;
}  // namespace

int PickedAngle(int angle, QPoint p0, QPoint p1, QPoint p2) {
  const double second = std::atan2(double(p1.y() - p2.y()), double(p1.x() - p2.x()));
  const double first = std::atan2(double(p1.y() - p0.y()), double(p1.x() - p0.x()));
  // Cut toward zero, but a hair of rounding error must not turn an exact
  // right angle into 89.
  const double degrees = (second - first) * kDegreesPerRadian;
  angle += static_cast<int>(degrees + (degrees < 0 ? -kAngleSlack : kAngleSlack));
  if (angle >= 360) angle %= 360;
  if (angle < 0) angle = 359 - ((359 - angle) % 360);
  return angle;
}

CPreviewCtrl::CPreviewCtrl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPreviewCtrl::ConvertColors(int colours, bool dither, bool gray) {
  if (preview_) preview_->ConvertColors(colours, dither, gray);
}
void CPreviewCtrl::ApplyEffect(int code, int level, bool red, bool green, bool blue) {
  if (preview_ && code != 0) preview_->ApplyEffect(code, level, red, green, blue);
}
void CPreviewCtrl::Flip(bool horizontal) {
  if (preview_) preview_->Flip(horizontal);
}
void CPreviewCtrl::Fit(int mode) {
  if (preview_) preview_->Fit(mode);
}
void CPreviewCtrl::Rotate(int degrees, bool clipCorners, long long colour) {
  if (preview_) preview_->Rotate(degrees, clipCorners, static_cast<LlValue>(colour));
}
int CPreviewCtrl::GetBits() const { return preview_ ? preview_->GetBits() : 0; }

void CPreviewCtrl::FinishAngle(int& angle) {
  if (state_ != 3) return;
  angle = PickedAngle(angle, p0_, p1_, p2_);
  state_ = 0;
  update();
}

void CPreviewCtrl::EnablePicking(bool on) {
  picking_ = on;
  setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
  if (!on) {
    state_ = 0;
    if (QWidget::mouseGrabber() == this) releaseMouse();
  }
  update();
}

void CPreviewCtrl::paintEvent(QPaintEvent*) {
  // The picture goes into a frame of its own first: the library draws with
  // the painter active on the device it is given, which on a widget is not
  // always the one painting it.
  QImage frame(size(), QImage::Format_RGB32);
  {
    QPainter fp(&frame);
    fp.fillRect(frame.rect().adjusted(0, 0, 1, 1), Qt::black);
    if (preview_)
      preview_->DrawAt(LlPointer(static_cast<QPaintDevice*>(&frame)), 0, 0, width(), height(), 0, 0, 0, 0);
  }
  QPainter p(this);
  p.drawImage(0, 0, frame);
  if (!picking_ || state_ == 0) return;
  // The figure inverts what lies under it, as drawing it twice would erase it.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(QBrush(Qt::white, Qt::BDiagPattern));
  const QPoint end = state_ == 3 ? p2_ : current_;
  const QPoint vertex = state_ == 1 ? current_ : p1_;
  if (state_ == 1) {
    p.drawLine(p0_, current_);
    return;
  }
  const QPoint pts[] = {p0_, vertex, end};
  p.drawPolyline(pts, 3);
  if (end != vertex) {
    // The pie from the second arm round to the first, 30 pixels about the vertex.
    const QRect box(vertex - QPoint(kPieRadius, kPieRadius), vertex + QPoint(kPieRadius, kPieRadius));
    const double a2 = std::atan2(double(vertex.y() - end.y()), double(end.x() - vertex.x())) * kDegreesPerRadian;
    const double a0 = std::atan2(double(vertex.y() - p0_.y()), double(p0_.x() - vertex.x())) * kDegreesPerRadian;
    double span = a0 - a2;
    if (span < 0) span += 360;
    p.drawPie(box, static_cast<int>(a2 * 16), static_cast<int>(span * 16));
  }
}

void CPreviewCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (!picking_ || event->button() != Qt::LeftButton || !rect().contains(pos)) {
    QWidget::mousePressEvent(event);
    return;
  }
  switch (state_) {
    case 0:
    case 3:
      grabMouse();
      p0_ = p1_ = current_ = pos;
      state_ = 1;
      break;
    case 1:
      p1_ = pos;
      state_ = 2;
      break;
    case 2:
      p2_ = pos;
      state_ = 3;
      releaseMouse();
      break;
  }
  update();
}

void CPreviewCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (picking_ && (state_ == 1 || state_ == 2)) {
    current_ = event->position().toPoint();
    update();
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace viewer
