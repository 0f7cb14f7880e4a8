#pragma once
// CImageWindow: the right pane of a fax window. A scrolling view over its own
// image object (created with the window, deleted with it) that paints the
// picture, lets the user drag a selection, and turns the Image menu and image
// toolbar commands into image-object operations.
//
// Seams:
// - The fax window (app/faxwindow.h) builds it with the ViewerHost of the main
//   frame, puts it into the splitter's right side and routes commands to it
//   through CommandTarget while it is the active pane.
// - The document calls LoadImage (Open), SaveImageAs (Save As) and, for New
//   with scanning on, OnCommand(cmd::kScan).
// - The form reaches the picture to send through its fax window, which
//   returns Image() of its image window.
// - A mouse press or focus in the window makes it the fax window's active
//   pane (the fax window watches FocusIn and mouse presses on its panes).
#include <QAbstractScrollArea>

#include <memory>

#include "imaging/imageobject.h"
#include "platform/commandtarget.h"
#include "viewer/viewerhost.h"

namespace viewer {

class CImageWindow : public QAbstractScrollArea,
                     public platform::CommandTarget,
                     public CImageOwner {
  Q_OBJECT

 public:
  explicit CImageWindow(ViewerHost* host, QWidget* parent = nullptr);
  ~CImageWindow() override;

  CImageObject* Image() const { return image_.get(); }

  // The image object's LoadFile(path, format), then a repaint.
  void LoadImage(const QString& path, int format = 0);
  // The image object's save-as dialog.
  void SaveImageAs();
  // Scans a new picture unless scanning is disabled (then says so).
  void ScanImage();

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

  // CImageOwner
  LlValue WindowValue() const override;
  QSize ClientSize() const override;
  LlValue PaintDevice() override;
  void Repaint() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ViewerHost* host_;
  std::unique_ptr<CImageObject> image_;
};

}  // namespace viewer
