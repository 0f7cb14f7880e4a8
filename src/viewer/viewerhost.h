#pragma once
// What an image window needs from the shell around it. The main frame
// implements it and hands it to every image window it builds; tests pass a
// recording one.
namespace viewer {

class ViewerHost {
 public:
  virtual ~ViewerHost() = default;
  // Presses or releases the image-toolbar button of command `id` (the palette
  // and fit buttons).
  virtual void CheckToolbarButton(int id, bool pressed) = 0;
  // The "DisbleScanner" setting as it stands now.
  virtual bool ScannerDisabled() const = 0;
};

}  // namespace viewer
