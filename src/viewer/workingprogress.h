#pragma once
// The status-bar progress bar of long library work, which also lets the
// window system in at every step: windows that are uncovered or resized get
// painted while the work goes on, and the bar itself moves. Keyboard and
// mouse input waits until the work is done, so no command can start in the
// middle of another.
#include "imaging/ui/imageobjectgui.h"

namespace viewer {

class CWorkingProgress : public StatusBarProgress {
 public:
  using StatusBarProgress::StatusBarProgress;
  void ShowProgressBar(int steps) override;
  void StepProgressBar() override;

  // True while events are handled from inside library work: painting must
  // then not call the library (the image window shows its last frame).
  static bool Pumping();

 private:
  void Pump();
};

}  // namespace viewer
