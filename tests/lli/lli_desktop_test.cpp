// Drawing, printing and the clipboard of the imaging library on Qt.
#include <gtest/gtest.h>

#include "imaging/ui/errordialog.h"
#include "lli/ui/lliqt.h"
#include "llitestutil.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace llitest;

namespace {

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { imaging::InstallDesktopImaging(); }
};

TEST_F(Desktop, DrawsAPartOfThePictureAtAPosition) {
  App app;
  LlHandle pic = ColourPicture(app, 60, 40);
  QImage canvas(100, 100, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  // Area (10, 5)-(40, 25) of the picture at (20, 30) of the canvas.
  ASSERT_EQ(LliOutput(pic, 10, 5, 40, 25, lli::kOutputDraw, lli::kDrawMode, 20, 30,
                      LlPointer<QPaintDevice>(&canvas), lli::kPaletteShared),
            1);
  EXPECT_EQ(canvas.pixel(20, 30) & 0xFFFFFF, PixelAt(pic, 10, 5));
  EXPECT_EQ(canvas.pixel(49, 49) & 0xFFFFFF, PixelAt(pic, 39, 24));
  EXPECT_EQ(canvas.pixel(50, 30) & 0xFFFFFF, 0u);  // nothing past the area
  EXPECT_EQ(canvas.pixel(19, 30) & 0xFFFFFF, 0u);
  // Inside a paint already under way (a widget's paint event) the active
  // painter is used; the whole picture with an empty rectangle.
  QImage second(60, 40, QImage::Format_RGB32);
  {
    QPainter busy(&second);
    EXPECT_EQ(LliOutput(pic, 0, 0, 0, 0, lli::kOutputDraw, lli::kDrawMode, 0, 0,
                        LlPointer<QPaintDevice>(&second), lli::kPaletteOwn),
              1);
  }
  EXPECT_EQ(second.pixel(59, 39) & 0xFFFFFF, PixelAt(pic, 59, 39));
  EXPECT_TRUE(Errors().empty());
  LloDestroyObject(pic);
}

TEST_F(Desktop, DrawsAPartOfALargePictureAsTheWholeWouldShowIt) {
  // Large pictures drawn in part are turned into screen pixels for that part
  // only; colour and black-and-white pictures alike.
  App app;
  LlHandle colour = ColourPicture(app, 2500, 2000);
  LlHandle bw = LliProcess(colour, 0, 0, -1, -1, lli::kProcessReduceColors, lli::kDither, lli::kGrayScale, -1);
  for (LlHandle pic : {colour, bw}) {
    QImage canvas(400, 300, QImage::Format_RGB32);
    canvas.fill(Qt::magenta);
    ASSERT_EQ(LliOutput(pic, 1201, 903, 1501, 1103, lli::kOutputDraw, lli::kDrawMode, 5, 7,
                        LlPointer<QPaintDevice>(&canvas), lli::kPaletteShared),
              1);
    for (int y = 0; y < 200; y += 13)
      for (int x = 0; x < 300; x += 17)
        ASSERT_EQ(canvas.pixel(5 + x, 7 + y) & 0xFFFFFF, PixelAt(pic, 1201 + x, 903 + y))
            << Bits(pic) << " bits at " << x << "," << y;
    EXPECT_EQ(canvas.pixel(304, 206) & 0xFFFFFF, PixelAt(pic, 1500, 1102));
    EXPECT_EQ(QColor(canvas.pixel(305, 7)), QColor(Qt::magenta));  // nothing past the area
    EXPECT_EQ(QColor(canvas.pixel(5, 207)), QColor(Qt::magenta));
  }
  EXPECT_TRUE(Errors().empty());
  LloDestroyObject(bw);
  LloDestroyObject(colour);
}

TEST_F(Desktop, PrintsAtTheOffsetOnThePage) {
  App app;
  LlHandle pic = ColourPicture(app, 60, 40);
  QImage page(300, 200, QImage::Format_RGB32);
  page.fill(Qt::white);
  ASSERT_EQ(LliOutput(pic, 0, 0, 60, 40, lli::kOutputPrint, LlPointer<QPaintDevice>(&page), 100, 50), 1);
  EXPECT_EQ(page.pixel(100, 50) & 0xFFFFFF, PixelAt(pic, 0, 0));
  EXPECT_EQ(page.pixel(159, 89) & 0xFFFFFF, PixelAt(pic, 59, 39));
  EXPECT_EQ(page.pixel(99, 50) & 0xFFFFFF, 0xFFFFFFu);
  // No device is an error, not a crash.
  EXPECT_EQ(LliOutput(pic, 0, 0, 60, 40, lli::kOutputPrint, 0, 0, 0), 0);
  EXPECT_EQ(Errors().size(), 1u);
  LloDestroyObject(pic);
}

TEST_F(Desktop, CopiesToAndPastesFromTheClipboard) {
  App app;
  LlHandle pic = ColourPicture(app, 60, 40);
  LloClipboard(app, pic, lli::kClipboardCopy, lli::kClipboardCopyKind, 0, 0);
  const QImage onClipboard = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(onClipboard.isNull());
  EXPECT_EQ(onClipboard.size(), QSize(60, 40));
  LlHandle pasted = LloClipboard(app, 0, lli::kClipboardPaste, lli::kClipboardPasteKind, 0, 0);
  ASSERT_NE(pasted, 0u);
  EXPECT_EQ(Width(pasted), 60);
  EXPECT_EQ(Bits(pasted), 24);
  EXPECT_EQ(PixelAt(pasted, 45, 5), PixelAt(pic, 45, 5));
  // A black-and-white picture comes back as one.
  LlHandle bw = LliProcess(pic, 0, 0, -1, -1, lli::kProcessReduceColors, lli::kDither, lli::kGrayScale, -1);
  LloClipboard(app, bw, lli::kClipboardCopy, lli::kClipboardCopyKind, 0, 0);
  LlHandle bwBack = LloClipboard(app, 0, lli::kClipboardPaste, lli::kClipboardPasteKind, 0, 0);
  EXPECT_EQ(Bits(bwBack), 1);
  // An empty clipboard gives no picture and an error.
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(LloClipboard(app, 0, lli::kClipboardPaste, lli::kClipboardPasteKind, 0, 0), 0u);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].code, lli::kErrClipboard);
  for (LlHandle h : {pic, pasted, bw, bwBack}) LloDestroyObject(h);
}

TEST_F(Desktop, ScannerChooserListsDevicesAndHonoursCancel) {
  const std::vector<LliScanDevice> two = {{"test:0", "Noname", "frontend-tester", "virtual device"},
                                          {"test:1", "Noname", "frontend-tester", "virtual device"}};
  // One device: no question asked.
  EXPECT_EQ(lli::ChooseScannerDialog({two[0]}, 0), 0);
  // Several: the list shows them with the last choice selected; OK takes it.
  QStringList shown;
  QString selected;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!d) {
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      ADD_FAILURE() << "no scanner list shown";
      return;
    }
    shown = d->comboBoxItems();
    selected = d->textValue();
    d->accept();
  });
  EXPECT_EQ(lli::ChooseScannerDialog(two, 1), 1);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], "Noname frontend-tester (test:0)");
  EXPECT_EQ(selected, shown[1]);
  // Cancel: -1, which the library turns into a cancelled scan.
  QTimer::singleShot(0, [&] { QApplication::activeModalWidget()->close(); });
  EXPECT_EQ(lli::ChooseScannerDialog(two, 0), -1);
}

}  // namespace
