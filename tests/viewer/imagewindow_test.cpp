// The image window on its own, with a recording stand-in for the main frame:
// selection, the commands, scroll bars by fit mode, scanning, opening and
// the user's whole path from opening to saving a turned picture.
#include "viewer/imagewindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "imaging/ui/imageobjectgui.h"
#include "lli/llitestutil.h"
#include "imagewindowfixture.h"
#include "platform/commandids.h"
#include "support/testenv.h"
#include "viewer/workingprogress.h"

namespace {

// Answers "Save As" without dialogs.
class ScriptedSaveAs : public SaveAsQuestions {
 public:
  QString AskSavePath(LlValue, const std::vector<imaging::SaveFilter>&) override { return path; }
  int AskJpegQuality(LlValue) override { return 90; }
  int AskTiffFormat(LlValue, int) override { return lli::kTiffLzw; }
  QString path;
};

class ImageWindowTest : public ImageWindowFixture {
 protected:
  ImageWindowTest() : ImageWindowFixture(QSize(400, 300)) {}
  // A 24-bit picture of the given size, loaded from a PNG.
  void LoadPicture(int w, int h, const QString& name = "pic.png") {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.end();
    const QString path = testenv::Root() + "/" + name;
    ASSERT_TRUE(img.save(path));
    window->LoadImage(path);
    ASSERT_EQ(window->Image()->GetWidth(), w);
  }
  void Drag(QPoint from, QPoint to) {
    QWidget* vp = window->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
  }
};

TEST_F(ImageWindowTest, SelectionStartsOnlyOnThePictureAndCropUsesIt) {
  LoadPicture(200, 100);  // 1:1 in a 400 x 300 window
  // Right of the picture and below it: no selection.
  Drag({300, 50}, {350, 80});
  EXPECT_FALSE(window->SelectionShown());
  Drag({50, 150}, {80, 200});
  EXPECT_FALSE(window->SelectionShown());
  // Crop without a selection leaves the picture.
  EXPECT_TRUE(window->OnCommand(cmd::kCrop));
  EXPECT_EQ(window->Image()->GetWidth(), 200);

  // A drag on the picture, running past its edge, is cut to it.
  Drag({20, 10}, {350, 60});
  ASSERT_TRUE(window->SelectionShown());
  EXPECT_EQ(window->SelectionForImage(), QRect(QPoint(20, 10), QPoint(200, 60)));
  platform::CommandState state;
  ASSERT_TRUE(window->OnUpdateCommand(cmd::kCrop, state));
  EXPECT_TRUE(state.enabled);

  // A repaint drops the selection: Crop then does nothing.
  window->Repaint();
  QApplication::processEvents();
  EXPECT_FALSE(window->SelectionShown());
  window->OnCommand(cmd::kCrop);
  EXPECT_EQ(window->Image()->GetWidth(), 200);

  Drag({20, 10}, {120, 60});
  window->OnCommand(cmd::kCrop);
  EXPECT_EQ(window->Image()->GetWidth(), 100);
  EXPECT_EQ(window->Image()->GetHeight(), 50);
  NoErrors();
}

TEST_F(ImageWindowTest, TheSelectionOutlineInvertsThePicture) {
  LoadPicture(200, 100);
  Drag({10, 10}, {60, 40});
  const QImage shot = window->viewport()->grab().toImage();
  // The outline over red is red inverted (cyan); inside, the picture is red.
  EXPECT_EQ(QColor(shot.pixel(10, 20)), QColor(0, 255, 255));
  EXPECT_EQ(QColor(shot.pixel(30, 20)), QColor(255, 0, 0));
  // Outside the picture, the background colour.
  const LlValue bg = window->GetBackColor();
  EXPECT_EQ(QColor(shot.pixel(390, 290)), QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
}

TEST_F(ImageWindowTest, CopyWithoutSelectionCopiesTheWholePicture) {
  LoadPicture(120, 80);
  window->OnCommand(cmd::kZoomIn);
  window->OnCommand(cmd::kCopy);
  const QImage copied = QApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(120, 80));
  NoErrors();
}

TEST_F(ImageWindowTest, ScrollBarsFollowTheFitMode) {
  LoadPicture(1000, 2000);
  struct Row {
    int command;
    bool horizontal, vertical;
  };
  const Row rows[] = {
      {cmd::kFitRelease, true, true},   // 1:1, larger than the window both ways
      {cmd::kFitBest, false, false},    // mode 4
      {cmd::kFitWidth, false, true},    // mode 1: only the vertical one can be
      {cmd::kFitWindow, false, false},  // mode 3
      {cmd::kFitHeight, true, false},   // mode 2 (a narrow picture: no bar needed at all)
  };
  for (const Row& r : rows) {
    window->OnCommand(r.command);
    QApplication::processEvents();
    const bool h = window->horizontalScrollBar()->maximum() > 0;
    const bool v = window->verticalScrollBar()->maximum() > 0;
    if (r.command == cmd::kFitHeight) {
      EXPECT_FALSE(v);
      continue;
    }
    EXPECT_EQ(h, r.horizontal) << r.command;
    EXPECT_EQ(v, r.vertical) << r.command;
  }
  // Fit best pressed its button and released the one pressed before; fit
  // release released them all.
  window->OnCommand(cmd::kFitWidth);
  window->OnCommand(cmd::kFitBest);
  EXPECT_TRUE(host.pressedButtons[cmd::kFitBest]);
  EXPECT_FALSE(host.pressedButtons[cmd::kFitWidth]);
  window->OnCommand(cmd::kFitRelease);
  for (int id : {cmd::kFitBest, cmd::kFitWidth, cmd::kFitHeight, cmd::kFitWindow})
    EXPECT_FALSE(host.pressedButtons[id]);
  NoErrors();
}

TEST_F(ImageWindowTest, APictureLoadedIntoAShownWindowIsShownWholeAndScrollsOnceZoomed) {
  // The window is on screen before the picture comes (as when a file is
  // opened into a new fax window); a picture larger than it is fitted.
  ASSERT_EQ(window->Image()->FitModeValue(), 0);
  LoadPicture(1000, 800);
  EXPECT_EQ(window->Image()->FitModeValue(), imaging::kFitBest);
  EXPECT_LE(window->Image()->GetDisplayWidth(), window->viewport()->width());
  EXPECT_EQ(window->horizontalScrollBar()->maximum(), 0);
  EXPECT_TRUE(host.pressedButtons[cmd::kFitBest]);
  // Shown 1:1 it gets its scroll bars at once, without a resize.
  window->OnCommand(cmd::kFitRelease);
  EXPECT_EQ(window->horizontalScrollBar()->maximum(), 1000 - window->viewport()->width());
  EXPECT_EQ(window->verticalScrollBar()->maximum(), 800 - window->viewport()->height());
  // Zooming out of a fit leaves it: the Fit Best button comes up, and the
  // picture, now larger than the window, scrolls.
  window->OnCommand(cmd::kFitBest);
  window->OnCommand(cmd::kZoomIn);
  window->OnCommand(cmd::kZoomIn);
  EXPECT_EQ(window->Image()->FitModeValue(), 0);
  EXPECT_FALSE(host.pressedButtons[cmd::kFitBest]);
  EXPECT_GT(window->verticalScrollBar()->maximum(), 0);
  // A picture smaller than the window stays at its own size.
  LoadPicture(50, 40);
  EXPECT_EQ(window->Image()->FitModeValue(), 0);
  EXPECT_EQ(window->Image()->GetDisplayWidth(), 50);
  NoErrors();
}

TEST_F(ImageWindowTest, CtrlWheelZoomsByTenPerCentAndResizeKeepsAFit) {
  LoadPicture(200, 100);
  QWidget* vp = window->viewport();
  QWheelEvent up(QPointF(10, 10), vp->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &up);
  EXPECT_EQ(window->Image()->GetDisplayWidth(), 220);
  QWheelEvent down(QPointF(10, 10), vp->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &down);
  EXPECT_EQ(window->Image()->GetDisplayWidth(), static_cast<int>(200 * 1.1 * 0.9 * 0.9));

  window->OnCommand(cmd::kFitBest);
  window->resize(300, 500);
  QApplication::processEvents();
  EXPECT_EQ(window->Image()->GetDisplayWidth(), window->viewport()->width());
  NoErrors();
}

TEST_F(ImageWindowTest, ScanDisabledSaysSoAndStillFits) {
  LoadPicture(1000, 500);
  host.scannerDisabled = true;
  window->OnCommand(cmd::kScan);
  ASSERT_EQ(testenv::Boxes().shown.size(), 1u);
  EXPECT_EQ(testenv::Boxes().shown[0].text, "Scanning Disabled. To enable it, go to 'Setup Mail' dialog");
  EXPECT_EQ(window->Image()->FitModeValue(), imaging::kFitBest);
  EXPECT_EQ(window->Image()->GetWidth(), 1000);
}

TEST_F(ImageWindowTest, ScanWithTheTestBackendPutsAPictureIntoTheWindow) {
  ASSERT_TRUE(llitest::ConfigureSane(
      true, "number_of_devices 1\nresolution 50.0\ntest-picture \"Color pattern\"\nbr_x 40.0\nbr_y 30.0\n"));
  window->OnCommand(cmd::kScan);
  ASSERT_TRUE(window->Image()->HasImage());
  EXPECT_GT(window->Image()->GetWidth(), 40);
  EXPECT_EQ(window->Image()->FitModeValue(), imaging::kFitBest);
  const QImage shot = window->viewport()->grab().toImage();
  EXPECT_NE(QColor(shot.pixel(window->Image()->GetDisplayWidth() / 2, window->Image()->GetDisplayHeight() / 2)),
            QColor(0, 0, 0, 0));
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  NoErrors();
}

// What a failed scan or load leaves behind is a stand-in, not a picture: the
// pane shows nothing of it, and the commands that work on a picture are off.
TEST_F(ImageWindowTest, AFailedScanOrLoadLeavesAnEmptyPaneWithThePictureCommandsOff) {
  const QString damaged = testenv::Root() + "/cut.png";
  {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buffer, "PNG"));
    ASSERT_TRUE(testenv::WriteFile(damaged, bytes.left(60)));
  }
  struct Row {
    const char* what;
    std::function<void()> fail;
  };
  const Row rows[] = {
      {"scan without a scanner",
       [&] {
         ASSERT_TRUE(llitest::ConfigureSane(false, ""));
         window->OnCommand(cmd::kScan);
       }},
      {"damaged file", [&] { window->LoadImage(damaged); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    window->Image()->Clear();
    r.fail();
    QApplication::processEvents();
    ASSERT_TRUE(window->Image()->IsPlaceholder());
    const QImage shot = window->viewport()->grab().toImage();
    const QColor background = lli::QtColour(window->GetBackColor());
    int drawn = 0;
    for (int y = 0; y < shot.height(); y += 5)
      for (int x = 0; x < shot.width(); x += 5) drawn += QColor(shot.pixel(x, y)) != background;
    EXPECT_EQ(drawn, 0);
    for (int id : {cmd::kRotateRight, cmd::kZoomIn, cmd::kFitBest, cmd::kPrint, cmd::kSaveImageAs,
                   cmd::kOperations}) {
      platform::CommandState state;
      ASSERT_TRUE(window->OnUpdateCommand(id, state));
      EXPECT_FALSE(state.enabled) << id;
      EXPECT_FALSE(state.checked) << id;
    }
    EXPECT_FALSE(host.pressedButtons[cmd::kFitBest]);
    for (int id : {cmd::kScan, cmd::kOpenImage, cmd::kPaste}) {
      platform::CommandState state;
      ASSERT_TRUE(window->OnUpdateCommand(id, state));
      EXPECT_TRUE(state.enabled) << id;
    }
    Errors().clear();
    testenv::Boxes().Clear();
  }
}

TEST_F(ImageWindowTest, OpenRemembersThePatternOfTheFileOpened) {
  QString proposed;
  QString answer = testenv::Root() + "/marked.tif";
  {
    CImageObject tif;
    tif.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
    tif.SaveFile(answer, lli::kFormatTif, lli::kTiffLzw);
  }
  platform::SetOpenFileChooser([&](QWidget*, const QString&, const QStringList& filters, const QString& pattern) {
    proposed = pattern;
    EXPECT_EQ(filters.size(), 7);
    return answer;
  });
  window->OnCommand(cmd::kOpenImage);
  EXPECT_EQ(proposed, "*.JPG");
  EXPECT_EQ(window->Image()->GetWidth(), 40);
  // Smaller than the window: shown at its own size, as File > Open does.
  EXPECT_EQ(window->Image()->FitModeValue(), imaging::kFitNone);
  EXPECT_EQ(window->Image()->GetDisplayWidth(), 40);
  answer.clear();  // cancelled: nothing changes
  window->OnCommand(cmd::kOpenImage);
  EXPECT_EQ(proposed, "*.tif");
  EXPECT_EQ(window->Image()->GetWidth(), 40);
  NoErrors();
}

TEST_F(ImageWindowTest, RightButtonOpensOperationsOnTheLastPage) {
  LoadPicture(100, 100);
  std::vector<int> asked;
  viewer::CImageWindow::SetSheetRunner([&](viewer::CImageWindow*, int page) {
    asked.push_back(page);
    return 3;
  });
  QTest::mousePress(window->viewport(), Qt::RightButton, {}, QPoint(10, 10));
  window->OnCommand(cmd::kOperations);
  EXPECT_EQ(asked, (std::vector<int>{0, 3}));
  EXPECT_EQ(window->LastOperationsPage(), 3);
}

TEST_F(ImageWindowTest, OpenRotateFromTheImageMenuAndSaveAsPng) {
  platform::SetOpenFileChooser([&](QWidget*, const QString&, const QStringList&, const QString&) {
    return MarkedPicture(testenv::Root() + "/in.png");
  });
  ScriptedSaveAs saveAs;
  saveAs.path = testenv::Root() + "/turned.png";
  CImageObject::SetSaveAsQuestions(&saveAs);
  window->OnCommand(cmd::kOpenImage);
  window->OnCommand(cmd::kRotateRight);
  window->OnCommand(cmd::kSaveImageAs);
  CImageObject::SetSaveAsQuestions(nullptr);

  const QImage saved(saveAs.path);
  ASSERT_FALSE(saved.isNull());
  ASSERT_EQ(saved.size(), QSize(20, 40));
  // Turned clockwise: the black corner (top-left) is now top-right, the red
  // half on top, the blue half below.
  EXPECT_EQ(QColor(saved.pixel(18, 1)), QColor(Qt::black));
  EXPECT_EQ(QColor(saved.pixel(5, 10)), QColor(Qt::red));
  EXPECT_EQ(QColor(saved.pixel(5, 30)), QColor(Qt::blue));
  NoErrors();
}

TEST_F(ImageWindowTest, LongWorkKeepsTheWindowPaintingWithItsLastFrame) {
  LoadPicture(1500, 1500);
  QMainWindow frame;
  frame.statusBar()->showMessage("Ready");
  frame.show();
  viewer::CWorkingProgress progress(frame.statusBar());
  CImageObject::SetProgressBarHost(&progress);
  const QImage before = window->viewport()->grab().toImage();
  // Events keep coming while the picture turns; each asks for a repaint,
  // which shows the last frame instead of the half-made picture.
  int ticks = 0;
  std::vector<QImage> painted;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (viewer::CWorkingProgress::Pumping()) painted.push_back(window->viewport()->grab().toImage());
  });
  timer.start(0);
  window->OnCommand(cmd::kRotateRight);
  timer.stop();
  CImageObject::SetProgressBarHost(nullptr);
  EXPECT_GT(ticks, 0);
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.front(), before);
  EXPECT_EQ(window->Image()->Orientation().rotation, 90);
  NoErrors();
}

// The status-bar bar, noting whether the picture's work was set aside (the
// window's image object busy) whenever the bar was shown or moved.
class WatchedProgress : public viewer::CWorkingProgress {
 public:
  WatchedProgress(QStatusBar* bar, const CImageObject* image) : CWorkingProgress(bar), image_(image) {}
  void ShowProgressBar(int steps) override {
    CWorkingProgress::ShowProgressBar(steps);
    if (image_->Busy() && Bar() && Bar()->isVisible()) ++shownWhileBusy;
  }
  void StepProgressBar() override {
    CWorkingProgress::StepProgressBar();
    if (image_->Busy()) ++stepsWhileBusy;
  }
  int shownWhileBusy = 0;
  int stepsWhileBusy = 0;

 private:
  const CImageObject* image_;
};

TEST_F(ImageWindowTest, WorkSetAsidePaintsTheLastFrameAndHoldsCommandsOff) {
  LoadPicture(1500, 1000);
  window->OnCommand(cmd::kFitBest);
  QApplication::processEvents();
  QMainWindow frame;
  frame.show();
  WatchedProgress progress(frame.statusBar(), window->Image());
  CImageObject::SetProgressBarHost(&progress);
  LatchedRunner latch;
  CImageObject::SetWorkRunner(latch.Runner());
  const QImage before = window->viewport()->grab().toImage();

  bool sawWork = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!window->Image()->Busy() || sawWork) return;
    sawWork = true;
    // A paint in the middle of the work shows the picture as it was.
    EXPECT_EQ(window->viewport()->grab().toImage(), before);
    // Every command waits: shown disabled, and refused when sent anyway.
    for (int id : {cmd::kZoomIn, cmd::kRotateLeft, cmd::kOpenImage, cmd::kSaveImageAs}) {
      platform::CommandState state;
      EXPECT_TRUE(window->OnUpdateCommand(id, state));
      EXPECT_FALSE(state.enabled) << id;
    }
    const double zoom = window->Image()->ZoomX();
    window->OnCommand(cmd::kZoomIn);
    EXPECT_EQ(window->Image()->ZoomX(), zoom);
    latch.open = true;
  });
  timer.start(0);
  window->OnCommand(cmd::kRotateRight);
  timer.stop();
  CImageObject::SetWorkRunner(nullptr);
  CImageObject::SetProgressBarHost(nullptr);

  EXPECT_TRUE(sawWork);
  EXPECT_GE(progress.shownWhileBusy, 1);
  EXPECT_GE(progress.stepsWhileBusy, 1);
  // Afterwards the turned picture is applied, shown and open to commands.
  EXPECT_EQ(window->Image()->Orientation().rotation, 90);
  EXPECT_EQ(window->Image()->GetWidth(), 1000);
  platform::CommandState state;
  window->OnUpdateCommand(cmd::kZoomIn, state);
  EXPECT_TRUE(state.enabled);
  QApplication::processEvents();
  EXPECT_NE(window->viewport()->grab().toImage(), before);
  NoErrors();
}

TEST_F(ImageWindowTest, TheActiveImageWindowIsClearedByAnyWindowGoing) {
  window->Activate();
  EXPECT_EQ(viewer::CImageWindow::ActiveImageWindow(), window.get());
  { viewer::CImageWindow other(&host); }
  EXPECT_EQ(viewer::CImageWindow::ActiveImageWindow(), nullptr);
}

}  // namespace
