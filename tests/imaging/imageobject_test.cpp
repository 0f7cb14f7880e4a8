// The image object on the real imaging library: which image an edit runs on,
// what the display shows at a zoom, what the files it writes contain.
#include "imaging/imageobject.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "imaging/imagingfixture.h"
#include "imaging/libobject.h"
#include "support/testenv.h"

namespace {

using imaging::kFitBest;

class ImageObjectTest : public ImagingFixture {};

// What the object's master (or display) looks like, read back through a file.
QImage Snapshot(CImageObject& obj, LlHandle which = 0) {
  const QString path = testenv::Root() + "/snap.bmp";
  QFile::remove(path);
  const QByteArray p = path.toUtf8();
  LliOutput(which ? which : (obj.MasterHandle() ? obj.MasterHandle() : obj.DisplayHandle()), 0, 0, -1, -1,
            lli::kOutputSave, lli::kFormatBmp, 0, 0, LlText(p.constData()), 1);
  return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QSize DisplaySize(const CImageObject& obj) { return {obj.GetDisplayWidth(), obj.GetDisplayHeight()}; }
QSize MasterSize(const CImageObject& obj) { return {obj.GetMasterWidth(), obj.GetMasterHeight()}; }

TEST_F(ImageObjectTest, ZoomTwiceByOnePointOneAndBack) {
  CImageObject obj;
  obj.NewImage(300, 200, LlRgb(10, 20, 30), 24);
  EXPECT_TRUE(obj.HasImage());
  EXPECT_EQ(obj.MasterHandle(), 0u);  // a new image has no master yet
  obj.Zoom(1.1, 1.1);
  obj.Zoom(1.1, 1.1);
  EXPECT_NEAR(obj.ZoomX(), 1.21, 1e-12);
  EXPECT_EQ(MasterSize(obj), QSize(300, 200));
  EXPECT_EQ(DisplaySize(obj), QSize(363, 242));
  obj.Zoom(-1, -1);
  EXPECT_EQ(DisplaySize(obj), QSize(300, 200));
  EXPECT_EQ(obj.GetWidth(), 300);
  EXPECT_EQ(obj.GetBits(), 24);
  EXPECT_EQ(obj.GetColorCount(), 1L << 24);
  // Every image the object keeps is registered to it.
  EXPECT_EQ(LloGetProperty(obj.DisplayHandle(), lli::kPropUserValue), LlPointer<CLibObject>(&obj));
  EXPECT_EQ(LloGetProperty(obj.MasterHandle(), lli::kPropUserValue), LlPointer<CLibObject>(&obj));
  NoErrors();
}

TEST_F(ImageObjectTest, EditsMayGrowAPictureBeyondWhatAFileMayDeclare) {
  // 8500 x 6800 (57.8 million pixels) is more than a picture file may hold
  // but within what zooming in on a full-size scan makes.
  CImageObject obj;
  obj.NewImage(1000, 800, 0, 8);
  obj.Zoom(8.5, 8.5);
  NoErrors();
  EXPECT_EQ(DisplaySize(obj), QSize(8500, 6800));
}

TEST_F(ImageObjectTest, ZoomBeyondWhatTheLibraryCanMakeKeepsThePreviousZoom) {
  CImageObject obj;
  obj.NewImage(1000, 800, 0, 24);
  obj.Zoom(2, 2);
  // 65000 x 52000 pixels is past what the library makes (refused up front
  // as too large, not after gigabytes of work): an error, and the picture
  // stays shown at zoom 2, still reachable by the next zoom.
  obj.Zoom(32.5, 32.5);
  ASSERT_EQ(ErrorCount(), 1);
  EXPECT_EQ(Errors()[0], lli::kErrTooLarge);
  EXPECT_TRUE(obj.HasImage());
  EXPECT_EQ(obj.ZoomX(), 2.0);
  EXPECT_EQ(DisplaySize(obj), QSize(2000, 1600));
  obj.Zoom(-1, -1);
  EXPECT_EQ(DisplaySize(obj), QSize(1000, 800));
}

TEST_F(ImageObjectTest, FitTableOnAPictureAndRelease) {
  CImageObject obj;
  obj.NewImage(200, 100, 0, 8);
  obj.SetViewSize(400, 400);
  const struct {
    int mode;
    QSize display;
  } rows[] = {{1, {400, 200}}, {2, {800, 400}}, {3, {400, 400}}, {4, {400, 200}}};
  for (const auto& r : rows) {
    obj.Fit(r.mode);
    EXPECT_EQ(obj.FitModeValue(), r.mode);
    EXPECT_EQ(DisplaySize(obj), r.display) << r.mode;
  }
  // The window grows: a refit keeps the picture fitted.
  obj.SetViewSize(800, 800);
  obj.Refit();
  EXPECT_EQ(DisplaySize(obj), QSize(800, 400));
  obj.FitRelease();
  EXPECT_EQ(obj.FitModeValue(), 0);
  EXPECT_EQ(DisplaySize(obj), QSize(200, 100));
  NoErrors();
}

TEST_F(ImageObjectTest, FlipsAndRotationsEditTheMasterAndFitReleaseUndoesThem) {
  CImageObject obj;
  obj.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
  ASSERT_EQ(obj.GetWidth(), 40);
  obj.Zoom(2, 2);
  obj.Flip(true);  // black block now top right
  QImage img = Snapshot(obj);
  EXPECT_EQ(img.pixelColor(38, 1), QColor(Qt::black));
  EXPECT_EQ(DisplaySize(obj), QSize(80, 40));
  obj.Flip(false);  // and bottom right: a half turn
  EXPECT_EQ(obj.Orientation().flip, 0);
  EXPECT_EQ(obj.Orientation().rotation, 180);
  img = Snapshot(obj);
  EXPECT_EQ(img.pixelColor(38, 18), QColor(Qt::black));
  obj.Rotate(90, false, 0);
  EXPECT_EQ(obj.Orientation().rotation, 270);
  EXPECT_EQ(MasterSize(obj), QSize(20, 40));
  EXPECT_EQ(DisplaySize(obj), QSize(40, 80));
  obj.FitRelease();
  EXPECT_EQ(obj.Orientation().rotation, 0);
  img = Snapshot(obj);
  ASSERT_EQ(img.size(), QSize(40, 20));
  EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(30, 10), QColor(Qt::blue));
  EXPECT_EQ(DisplaySize(obj), QSize(40, 20));
  // A free -90 is kept by FitRelease.
  obj.Rotate(-90, false, 0);
  obj.FitRelease();
  EXPECT_EQ(obj.Orientation().rotation, -90);
  EXPECT_EQ(MasterSize(obj), QSize(20, 40));
  // A new picture starts unturned: FitRelease leaves it as loaded.
  obj.Rotate(90, false, 0);
  obj.Flip(true);
  obj.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
  EXPECT_EQ(obj.Orientation().rotation, 0);
  EXPECT_EQ(obj.Orientation().flip, 0);
  obj.FitRelease();
  EXPECT_EQ(Snapshot(obj).pixelColor(1, 1), QColor(Qt::black));
  EXPECT_EQ(MasterSize(obj), QSize(40, 20));
  NoErrors();
}

TEST_F(ImageObjectTest, CropAtZoomCutsTheMasterInMasterPixels) {
  CImageObject obj;
  obj.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
  obj.Zoom(2, 2);
  // Window rectangle 0,0 - 16,8 at zoom 2 is master 0,0 - 8,4; dragged from
  // the bottom-right corner it means the same.
  obj.Crop(16, 8, 0, 0);
  EXPECT_EQ(MasterSize(obj), QSize(8, 4));
  EXPECT_EQ(DisplaySize(obj), QSize(16, 8));
  const QImage img = Snapshot(obj);
  EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(6, 2), QColor(Qt::red));
  // Without a master the display is cut in its own pixels.
  CImageObject blank;
  blank.NewImage(50, 50, 0, 24);
  blank.Crop(10, 10, 30, 20);
  EXPECT_EQ(blank.MasterHandle(), 0u);
  EXPECT_EQ(DisplaySize(blank), QSize(20, 10));
  NoErrors();
}

TEST_F(ImageObjectTest, FailedLoadLeavesAOnePixelPlaceholder) {
  CImageObject obj;
  obj.NewImage(30, 30, 0, 24);
  obj.LoadFile(testenv::Root() + "/missing.png");
  EXPECT_TRUE(obj.HasImage());
  EXPECT_EQ(DisplaySize(obj), QSize(1, 1));
  EXPECT_EQ(obj.MasterHandle(), 0u);
  // A path of one character is not even tried.
  obj.NewImage(30, 30, 0, 24);
  obj.LoadFile("x");
  EXPECT_EQ(DisplaySize(obj), QSize(30, 30));
  EXPECT_EQ(ErrorCount(), 1);  // the missing file, reported by the library
}

TEST_F(ImageObjectTest, NewImageDefaultsAndDepths) {
  CImageObject obj;
  for (int bits : {1, 4, 8, 24}) {
    obj.NewImage(0, 0, 0, bits);
    EXPECT_EQ(DisplaySize(obj), QSize(100, 100));
    EXPECT_EQ(obj.GetBits(), bits);
  }
  CImageObject::SetNewImageDefaults(64, 32, 0, 0);
  obj.NewImage(0, 10, 0, 0);
  EXPECT_EQ(DisplaySize(obj), QSize(64, 10));
  EXPECT_EQ(obj.GetBits(), 1);  // a default of 0 bits is stored as 1
  NoErrors();
}

TEST_F(ImageObjectTest, EffectsAndColourReductionReplaceThePicture) {
  CImageObject obj;
  obj.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
  obj.SetViewSize(80, 80);
  obj.FitBest(0, 0);
  obj.ApplyEffect(lli::kEffectBrightness, 50, true, true, true);
  EXPECT_EQ(obj.ZoomX(), 1.0);  // an effect returns to 1:1
  EXPECT_EQ(obj.FitModeValue(), 0);
  EXPECT_EQ(DisplaySize(obj), QSize(40, 20));
  obj.ConvertColors(-8, false, true);
  EXPECT_EQ(obj.GetBits(), 8);
  obj.ConvertColors(2, true, true);
  EXPECT_EQ(obj.GetBits(), 1);
  NoErrors();
}

TEST_F(ImageObjectTest, APictureOfTwoGreysGoesToTgaInAFormReadersTake) {
  // One bit, then brighter: two greys in 8 bits, which the TGA coder wrote
  // as grey of depth 1, a form no reader takes (this program's own neither).
  CImageObject obj;
  obj.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
  obj.ConvertColors(-1, true, false);
  obj.ApplyEffect(lli::kEffectBrightness, 50, true, true, true);
  const QString path = testenv::Root() + "/page.tga";
  obj.SaveFile(path, lli::kFormatTga, 0);
  const QByteArray bytes = testenv::ReadFile(path);
  ASSERT_GE(bytes.size(), 18);
  const int depth = static_cast<unsigned char>(bytes[16]);
  EXPECT_TRUE(depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32) << depth;
  CImageObject back;
  back.LoadFile(path);
  EXPECT_EQ(back.GetWidth(), obj.GetWidth());
  NoErrors();
}

TEST_F(ImageObjectTest, PreviewFitsTheBoxKeepingTheShape) {
  CImageObject obj;
  obj.NewImage(400, 200, 0, 24);
  obj.SetBackColor(LlRgb(1, 2, 3));
  CImageObject* preview = obj.MakePreview(100, 100);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetWidth(), 100);
  EXPECT_EQ(preview->GetHeight(), 50);
  EXPECT_EQ(preview->ViewSize(), QSize(100, 100));
  EXPECT_EQ(preview->FitModeValue(), kFitBest);
  EXPECT_NE(preview->GetBackColor(), LlRgb(1, 2, 3));  // keeps its own
  EXPECT_EQ(obj.MakePreview(30, 90), preview);  // one preview per object
  EXPECT_EQ(preview->GetWidth(), 30);
  EXPECT_EQ(preview->GetHeight(), 15);
  NoErrors();
}

// The save-as questions answered from a script.
struct ScriptedSaveAs : SaveAsQuestions {
  QString path;
  int quality = 75, tiff = 160;
  QStringList asked;
  std::vector<imaging::SaveFilter> filters;
  QString AskSavePath(LlValue, const std::vector<imaging::SaveFilter>& f) override {
    filters = f;
    asked << "path";
    return path;
  }
  int AskJpegQuality(LlValue) override {
    asked << "jpeg";
    return quality;
  }
  int AskTiffFormat(LlValue, int bits) override {
    asked << QString("tiff%1").arg(bits);
    return tiff;
  }
};

TEST_F(ImageObjectTest, SaveAsWritesTheFormatOfTheChosenExtension) {
  ScriptedSaveAs script;
  CImageObject::SetSaveAsQuestions(&script);
  CImageObject obj;
  obj.LoadFile(MarkedPicture(testenv::Root() + "/marked.png"));
  const struct {
    const char* name;
    QByteArray magic;
    const char* asked;
  } rows[] = {{"a.jpg", "\xFF\xD8\xFF", "path,jpeg"}, {"b.JPG", "\xFF\xD8\xFF", "path,jpeg"},
              {"c.png", "\x89PNG", "path"},           {"d.Tif", "MM", "path,tiff24"},
              {"e.gif", "GIF8", "path"},              {"f.xyz", "BM", "path"}};
  for (const auto& r : rows) {
    script.asked.clear();
    script.path = testenv::Root() + "/" + r.name;
    obj.SaveAsDialog();
    QFile f(script.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << r.name;
    const QByteArray head = f.read(4);
    if (QByteArray(r.magic) == "MM")
      EXPECT_TRUE(head.startsWith("MM") || head.startsWith("II")) << r.name;
    else
      EXPECT_TRUE(head.startsWith(r.magic)) << r.name;
    EXPECT_EQ(script.asked.join(","), r.asked) << r.name;
  }
  EXPECT_EQ(script.filters.size(), 5u);  // 24 bits: no GIF, no PCX
  // Cancelled: nothing written.
  script.path.clear();
  obj.SaveAsDialog();
  CImageObject::SetSaveAsQuestions(nullptr);
  NoErrors();
}

// A progress bar host that records what it was asked.
struct RecordingBar : ProgressBarHost {
  int shown = 0, steps = 0, hidden = 0, range = 0;
  bool visible = false;
  void ShowProgressBar(int n) override {
    ++shown;
    range = n;
    visible = true;
  }
  void StepProgressBar() override { ++steps; }
  void HideProgressBar() override {
    ++hidden;
    visible = false;
  }
};

TEST_F(ImageObjectTest, ProgressBarOnlyForCostlyWork) {
  RecordingBar bar;
  CImageObject::SetProgressBarHost(&bar);
  CImageObject small;
  small.NewImage(100, 100, 0, 24);
  small.Rotate(90, false, 0);  // 180000: no bar
  EXPECT_EQ(bar.shown, 0);
  CImageObject large;
  large.NewImage(200, 200, 0, 24);
  large.Rotate(90, false, 0);  // 720000: a bar of 20 steps, gone afterwards
  EXPECT_EQ(bar.shown, 1);
  EXPECT_EQ(bar.range, 20);
  EXPECT_FALSE(bar.visible);
  // Outside a progress bracket the library reports nothing.
  LlHandle copy = LliProcess(large.DisplayHandle(), 0, 0, -1, -1, lli::kProcessRotate, 90, 0);
  LloDestroyObject(copy);
  EXPECT_EQ(bar.shown, 1);
  CImageObject::SetProgressBarHost(nullptr);
  NoErrors();
}

TEST_F(ImageObjectTest, OperationsWithoutAPictureDoNothing) {
  CImageObject obj;
  obj.Zoom(2, 2);
  obj.Flip(true);
  obj.Rotate(90, false, 0);
  obj.Crop(0, 0, 10, 10);
  obj.ConvertColors(2, true, true);
  obj.ApplyEffect(lli::kEffectBlur, 0, true, true, true);
  obj.SaveFile(testenv::Root() + "/none.bmp", lli::kFormatBmp, 1);
  obj.FitBest(0, 0);
  obj.FitRelease();
  obj.CopyToClipboard(0, 0, 0, 0);
  EXPECT_FALSE(obj.HasImage());
  EXPECT_FALSE(QFile::exists(testenv::Root() + "/none.bmp"));
  EXPECT_EQ(obj.Orientation().rotation, 0);
  EXPECT_EQ(obj.SetBackColor(LlRgb(9, 9, 9)), LlRgb(9, 9, 9));
  NoErrors();
}

// ------------------------------------------------------------ long work

// What the progress bar was asked to do, and whether the work was with the
// runner and the call on the user-interface thread at the time.
struct BarCall {
  char what;  // 's' show, '+' step, 'h' hide
  bool busy;
  bool uiThread;
};
class RecordedBar : public ProgressBarHost {
 public:
  explicit RecordedBar(const CImageObject* watched = nullptr) : watched_(watched) {}
  void ShowProgressBar(int) override { Note('s'); }
  void StepProgressBar() override { Note('+'); }
  void HideProgressBar() override { Note('h'); }
  int Count(char what) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const BarCall& c) { return c.what == what; }));
  }
  std::vector<BarCall> calls;

 private:
  void Note(char what) {
    calls.push_back({what, watched_ && watched_->Busy(), QThread::currentThread() == qApp->thread()});
  }
  const CImageObject* watched_;
};

class LongWorkTest : public ImageObjectTest {
 protected:
  void TearDown() override {
    CImageObject::SetWorkRunner(nullptr);
    CImageObject::SetProgressBarHost(nullptr);
    ImageObjectTest::TearDown();
  }
};

TEST_F(LongWorkTest, LoadingShowsTheBarByWhatTheFileHeaderSays) {
  // Cost = weight (JPG 3, BMP 1) x width x height x 3 bytes; the bar from 300000.
  const struct {
    const char* format;
    int side;
    bool bar;
  } rows[] = {{"JPG", 200, true}, {"JPG", 150, false}, {"BMP", 350, true}, {"BMP", 300, false}};
  for (const auto& r : rows) {
    QImage img(r.side, r.side, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 40));
    const QString path = testenv::Root() + "/load." + QString::fromLatin1(r.format).toLower();
    ASSERT_TRUE(img.save(path, r.format));
    RecordedBar bar;
    CImageObject::SetProgressBarHost(&bar);
    CImageObject obj;
    obj.LoadFile(path);
    ASSERT_EQ(obj.GetWidth(), r.side);
    // The first report is the file read's (the copy for the master follows).
    EXPECT_EQ(!bar.calls.empty() && bar.calls.front().what == 's', r.bar) << r.format << " " << r.side;
  }
  NoErrors();
}

TEST_F(LongWorkTest, WorkSetAsideLetsEventsInHoldsTheObjectAndGivesTheSameResult) {
  // The same edits once in place and once set aside: the same pixels.
  const auto edit = [](CImageObject& obj) {
    obj.NewImage(1200, 1000, LlRgb(30, 140, 200), 24);
    obj.Rotate(90, false, 0);
    obj.Rotate(10, false, LlRgb(255, 0, 0));
    obj.ApplyEffect(lli::kEffectSharpen, 0, true, true, true);
    obj.Zoom(0.5, 0.5);
  };
  CImageObject inPlace;
  edit(inPlace);

  LatchedRunner latch;
  CImageObject::SetWorkRunner(latch.Runner());
  CImageObject aside;
  RecordedBar bar(&aside);
  CImageObject::SetProgressBarHost(&bar);
  int ticksWhileBusy = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!aside.Busy()) return;
    ++ticksWhileBusy;
    // Nothing else reaches the object meanwhile.
    const double zoom = aside.ZoomX();
    const int rotation = aside.Orientation().rotation;
    aside.Zoom(2, 2);
    aside.Flip(true);
    aside.FitBest(0, 0);
    EXPECT_EQ(aside.ZoomX(), zoom);
    EXPECT_EQ(aside.Orientation().rotation, rotation);
    latch.open = true;
  });
  timer.start(0);
  edit(aside);
  timer.stop();

  EXPECT_GE(latch.runs, 4);  // each large edit went to the runner
  EXPECT_GE(ticksWhileBusy, 1);
  EXPECT_FALSE(aside.Busy());
  EXPECT_EQ(aside.Orientation().rotation, 100);
  EXPECT_EQ(MasterSize(aside), MasterSize(inPlace));
  EXPECT_EQ(DisplaySize(aside), DisplaySize(inPlace));
  EXPECT_EQ(Snapshot(aside), Snapshot(inPlace));
  EXPECT_EQ(Snapshot(aside, aside.DisplayHandle()), Snapshot(inPlace, inPlace.DisplayHandle()));
  // The bar was shown and moved on the user-interface thread while the work
  // ran on its own.
  ASSERT_GE(bar.Count('s'), 1);
  EXPECT_GE(bar.Count('+'), 20);
  for (const BarCall& c : bar.calls) {
    EXPECT_TRUE(c.uiThread) << c.what;
    if (c.what != 'h') { EXPECT_TRUE(c.busy) << c.what; }
  }
  NoErrors();
}

std::vector<bool>& ErrorThreads() {
  static std::vector<bool> onUiThread;
  return onUiThread;
}
LlValue NoteErrorThread(LlHandle) {
  ErrorThreads().push_back(QThread::currentThread() == qApp->thread());
  return 0;
}

// A large JPEG cut in half: its header is whole, its pixels are not.
QString CutLargeJpeg() {
  QImage img(1200, 1000, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 7, y * 13, x ^ y));
  const QString path = testenv::Root() + "/cut.jpg";
  EXPECT_TRUE(img.save(path, "JPG"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadWrite));
  EXPECT_TRUE(file.resize(file.size() / 2));
  return path;
}

TEST_F(LongWorkTest, FailingWorkSetAsideReportsOnceOnTheUserInterfaceThread) {
  const QString path = CutLargeJpeg();

  ErrorThreads().clear();
  LloSetProperty(App(), lli::kPropErrorCallback, LlFunction(&NoteErrorThread));
  LatchedRunner latch;
  latch.open = true;
  CImageObject::SetWorkRunner(latch.Runner());
  CImageObject obj;
  obj.LoadFile(path);
  EXPECT_EQ(latch.runs, 1);
  ASSERT_EQ(ErrorThreads().size(), 1u);
  EXPECT_TRUE(ErrorThreads()[0]);
  EXPECT_EQ(obj.GetWidth(), 1);  // the placeholder
}

// The error dialog is modal: the progress bar of the work that failed is gone
// before it shows, not left standing empty behind it.
class BarWatchingErrorDialog : public imaging::ErrorDialogService {
 public:
  explicit BarWatchingErrorDialog(const RecordedBar& bar) : bar_(bar) {}
  void Show(const imaging::ErrorDetails&) override {
    barsUp.push_back(bar_.Count('s') > bar_.Count('h'));
  }
  std::vector<bool> barsUp;

 private:
  const RecordedBar& bar_;
};

TEST_F(LongWorkTest, FailedLoadTakesItsProgressBarDownBeforeTheErrorDialog) {
  const QString path = CutLargeJpeg();
  RecordedBar bar;
  BarWatchingErrorDialog dialogs(bar);
  imaging::SetErrorDialogService(&dialogs);
  LloSetProperty(App(), lli::kPropErrorCallback, LlFunction(&LibErrorCallback));
  CImageObject::SetProgressBarHost(&bar);
  CImageObject obj;
  obj.LoadFile(path);
  imaging::SetErrorDialogService(nullptr);
  ASSERT_GE(bar.Count('s'), 1);  // the load was large enough for the bar
  EXPECT_EQ(dialogs.barsUp, std::vector<bool>{false});
  EXPECT_EQ(bar.Count('s'), bar.Count('h'));
}

}  // namespace
