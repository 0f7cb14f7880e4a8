#pragma once
// CPreviewCtrl: the small picture on every Operations page. It shows the
// preview object (a reduced copy of the window's picture, made by the image
// object's MakePreview) and, on the Transform page, lets the user pick an
// angle with three clicks: one arm end, the vertex, the other arm end.
#include <QPoint>
#include <QWidget>

class CImageObject;

namespace viewer {

// The angle picked by three points, added to `angle` and brought into
// 0 ... 359: p0 and p2 are the arm ends, p1 the vertex.
int PickedAngle(int angle, QPoint p0, QPoint p1, QPoint p2);

class CPreviewCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CPreviewCtrl(QWidget* parent = nullptr);

  void SetPreview(CImageObject* preview) { preview_ = preview; }
  CImageObject* Preview() const { return preview_; }

  // Forwarded to the preview object.
  void ConvertColors(int colours, bool dither, bool gray);
  void ApplyEffect(int code, int level, bool red, bool green, bool blue);
  void Flip(bool horizontal);
  void Fit(int mode);
  void Rotate(int degrees, bool clipCorners, long long colour);
  int GetBits() const;
  // With three points picked, adds their angle to `angle` (see PickedAngle)
  // and starts picking anew; otherwise leaves `angle` as it is.
  void FinishAngle(int& angle);

  void EnablePicking(bool on);
  bool PickingEnabled() const { return picking_; }
  int PickingState() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool picking_ = false;
  QPoint p0_, p1_, p2_;
  int state_ = 0;  // 0 idle, 1 p0 set, 2 p1 set, 3 all set
  QPoint current_;
  CImageObject* preview_ = nullptr;
};

}  // namespace viewer
