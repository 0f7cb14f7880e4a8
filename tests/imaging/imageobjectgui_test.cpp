// The widget side of the image object: the status-bar progress bar during
// real library work, and the save dialog's filter names.
#include "imaging/imageobjectgui.h"

#include <QMainWindow>
#include <gtest/gtest.h>

#include "imaging/imagingfixture.h"

namespace {

// Remembers how far the bar got before it went away.
class WatchedProgress : public StatusBarProgress {
 public:
  using StatusBarProgress::StatusBarProgress;
  void ShowProgressBar(int steps) override {
    StatusBarProgress::ShowProgressBar(steps);
    geometry = Bar()->geometry();
    maximum = Bar()->maximum();
    visible = Bar()->isVisible();
  }
  void StepProgressBar() override {
    StatusBarProgress::StepProgressBar();
    if (Bar()) highest = std::max(highest, Bar()->value());
  }
  QRect geometry;
  int maximum = 0, highest = 0;
  bool visible = false;
};

class ImageObjectGuiTest : public ImagingFixture {};

TEST_F(ImageObjectGuiTest, CostlyWorkShowsAStatusBarProgressBar) {
  QMainWindow frame;
  frame.resize(900, 600);
  frame.statusBar()->showMessage("Ready");
  frame.show();
  WatchedProgress progress(frame.statusBar());
  CImageObject::SetProgressBarHost(&progress);

  CImageObject obj;
  obj.NewImage(600, 600, LlRgb(200, 100, 50), 24);
  obj.Rotate(90, false, 0);
  EXPECT_TRUE(progress.visible);
  EXPECT_EQ(progress.maximum, 20);
  EXPECT_EQ(progress.geometry, imaging::ProgressBarRect(frame.statusBar()->contentsRect().size()));
  EXPECT_GT(progress.highest, 0);
  EXPECT_LE(progress.highest, 20);
  EXPECT_EQ(progress.Bar(), nullptr);  // gone at the end
  EXPECT_TRUE(frame.statusBar()->findChildren<QProgressBar*>().isEmpty());

  CImageObject::SetProgressBarHost(nullptr);
  NoErrors();
}

TEST(DialogSaveAsQuestions, FilterNamesMatchBothCases) {
  EXPECT_EQ(DialogSaveAsQuestions::NameFilters(imaging::SaveFilters(24)),
            QStringList({"*.BMP (*.BMP *.bmp)", "*.JPG (*.JPG *.jpg)", "*.PNG (*.PNG *.png)",
                         "*.TGA (*.TGA *.tga)", "*.TIF (*.TIF *.tif)"}));
}

}  // namespace
