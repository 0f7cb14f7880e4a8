#pragma once
// What an image window needs from the shell around it. The main frame
// implements it and hands it to every image window it builds; tests pass a
// recording one.
#include <QColor>

class QWidget;

namespace viewer {

class CImageWindow;

class ViewerHost {
 public:
  virtual ~ViewerHost() = default;
  // Presses or releases the image-toolbar button of command `id` (the palette
  // and fit buttons).
  virtual void CheckToolbarButton(int id, bool pressed) = 0;
  // The "DisbleScanner" setting as it stands now.
  virtual bool ScannerDisabled() const = 0;

  // The modal questions of the image window and its Operations sheet. By
  // default the program's own dialogs ask them.
  // Runs the Operations sheet of `window` on `page` (1-based) and returns the
  // page it was closed on.
  virtual int RunOperationsSheet(CImageWindow* window, int page);
  // The background colour the user picks; invalid when cancelled.
  virtual QColor ChooseBackColour(QWidget* parent);
};

// The colour dialog ChooseBackColour shows, for a window without a host.
QColor AskBackColour(QWidget* parent);

}  // namespace viewer
