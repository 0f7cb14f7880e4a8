// The widget side of the image object: the status-bar progress bar during
// real library work, and the save dialog's filter names.
#include "imaging/ui/imageobjectgui.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "imaging/ui/errordialog.h"
#include "imaging/imagingfixture.h"
#include "imaging/libobject.h"
#include "lli/ui/lliqt.h"
#include "support/testenv.h"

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

// An image window in miniature: it paints its picture scrolled.
class PictureWidget : public QWidget {
 public:
  PictureWidget() : owner(this), picture(&owner) {}
  void paintEvent(QPaintEvent*) override {
    owner.BeginPaint();
    picture.DrawScrolled(scroll.x(), scroll.y());
    owner.EndPaint();
  }
  WidgetImageOwner owner;
  CImageObject picture;
  QPoint scroll;
};

TEST_F(ImageObjectGuiTest, DrawsTheVisiblePartOfTheDisplayImage) {
  lli::InstallQtDesktopServices();
  const QString path = MarkedPicture(testenv::Root() + "/draw.png");

  PictureWidget w;
  w.resize(30, 30);
  w.picture.LoadFile(path);
  w.picture.Zoom(2, 2);  // the display is 80 x 40
  w.scroll = QPoint(4, 2);
  const QImage shown = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::black));  // display (4, 2)
  EXPECT_EQ(shown.pixelColor(5, 7), QColor(Qt::red));    // display (9, 9)
  EXPECT_EQ(shown.pixelColor(29, 10), QColor(Qt::red));  // display (33, 12)
  // Outside a paint event the picture asks for a repaint instead.
  w.picture.Draw();
  NoErrors();
}

TEST_F(ImageObjectGuiTest, CopyAtZoomTakesMasterPixels) {
  lli::InstallQtDesktopServices();
  const QString path = MarkedPicture(testenv::Root() + "/copy.png");
  CImageObject source, target;
  source.LoadFile(path);
  source.Zoom(2, 2);
  // No selection: the whole picture, whatever the zoom.
  source.CopyToClipboard(0, 0, 0, 0);
  ASSERT_NE(target.Paste(), 0u);
  EXPECT_EQ(target.GetWidth(), 40);
  EXPECT_EQ(target.GetHeight(), 20);
  EXPECT_NE(target.MasterHandle(), 0u);
  // A selection in window pixels at zoom 2 is half as large in the picture.
  source.CopyToClipboard(24, 12, 8, 4);
  ASSERT_NE(target.Paste(), 0u);
  EXPECT_EQ(target.GetWidth(), 8);
  EXPECT_EQ(target.GetHeight(), 4);
  NoErrors();
}

TEST_F(ImageObjectGuiTest, NewObjectsTakeTheDesktopWindowColourAsBackground) {
  const QPalette saved = QApplication::palette();
  QPalette palette = saved;
  palette.setColor(QPalette::Base, QColor(10, 20, 30));
  QApplication::setPalette(palette);
  imaging::InstallDesktopImaging();
  CImageObject obj;
  EXPECT_EQ(obj.GetBackColor(), LlRgb(10, 20, 30));
  imaging::SetErrorDialogService(nullptr);
  CImageObject::SetDefaultBackColor(LlRgb(255, 255, 255));
  QApplication::setPalette(saved);
}

// A picture large enough to be worked on aside, in noise that does not
// compress: its PNG is far longer than the 5000 bytes a cut copy keeps.
QByteArray LargeNoisePng() {
  QImage noise(1240, 1754, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "PNG");
  return bytes;
}

// The error box of a load that failed while its work ran aside (the event
// loop going on meanwhile) takes the keyboard: Enter closes it, the load ends
// and the next picture opens.
TEST_F(ImageObjectGuiTest, TheErrorBoxOfWorkSetAsideClosesWithEnter) {
  LloSetProperty(App(), lli::kPropErrorCallback, LlFunction(&LibErrorCallback));
  imaging::QtErrorDialogService dialogs;
  imaging::SetErrorDialogService(&dialogs);
  CImageObject::SetWorkRunner(&LliRunAside);
  QMainWindow frame;  // a window open while the work runs, as the program's
  frame.show();

  const QByteArray whole = LargeNoisePng();
  ASSERT_GT(whole.size(), 5000);
  const QString cut = testenv::Root() + "/cut.png", good = testenv::Root() + "/whole.png";
  for (const auto& [path, bytes] : {std::pair{cut, whole.left(5000)}, std::pair{good, whole}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  int boxes = 0;
  bool forced = false, frameClosed = true;
  QString message;
  QElapsedTimer sinceKey;
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    auto* box = dynamic_cast<CErrorHandlerDialog*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (!sinceKey.isValid()) {
      ++boxes;
      message = box->Field(1027)->text();
      // The other windows stay: closing one would pull the picture from
      // under the work.
      frameClosed = frame.close();
      sinceKey.start();
      QTest::keyClick(box, Qt::Key_Return);
    } else if (sinceKey.elapsed() > 3000) {
      forced = true;  // the key did nothing: take the box down so the test ends
      box->hide();
    }
  });
  poke.start(20);

  CImageObject picture;
  picture.LoadFile(cut);
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(message.isEmpty());
  EXPECT_FALSE(forced) << "Enter did not close the error box";
  EXPECT_FALSE(frameClosed);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(picture.IsPlaceholder());

  sinceKey.invalidate();
  picture.LoadFile(good);
  poke.stop();
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(picture.IsPlaceholder());
  EXPECT_EQ(picture.GetWidth(), 1240);
  EXPECT_EQ(picture.GetHeight(), 1754);

  CImageObject::SetWorkRunner(nullptr);
  imaging::SetErrorDialogService(nullptr);
  NoErrors();
}

TEST(DialogSaveAsQuestions, FilterNamesMatchBothCases) {
  EXPECT_EQ(DialogSaveAsQuestions::NameFilters(imaging::SaveFilters(24)),
            QStringList({"*.BMP (*.BMP *.bmp)", "*.JPG (*.JPG *.jpg)", "*.PNG (*.PNG *.png)",
                         "*.TGA (*.TGA *.tga)", "*.TIF (*.TIF *.tif)"}));
}

}  // namespace
