// The image window's operations on the largest photo a user opens (5000 x
// 7000, a 600-dpi A4 scan or a camera's picture): each one gives its result,
// and the process stays within the program's memory budget. A program of its
// own, so that its peak memory is this work alone.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>

#include "imaging/imagingfixture.h"
#include "imaging/imageobject.h"
#include "support/testenv.h"

namespace {

constexpr long kMemoryBudgetKb = 1536L * 1024;  // 1.5 GB

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class LargePictureTest : public ImagingFixture {};

TEST_F(LargePictureTest, EveryOperationOfTheOperationsSheetWorksWithinTheMemoryBudget) {
  const QString path = testenv::Root() + "/large.jpg";
  {
    QImage img(5000, 7000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 5000, 7000);
    g.setColorAt(0, QColor(30, 60, 20));
    g.setColorAt(1, QColor(90, 140, 220));
    p.fillRect(img.rect(), g);
    p.fillRect(1000, 1000, 800, 600, Qt::red);
    p.end();
    ASSERT_TRUE(img.save(path, "JPG", 85));
  }
  CImageObject loaded;
  loaded.SetViewSize(1000, 800);
  loaded.LoadFile(path);
  NoErrors();
  ASSERT_EQ(loaded.GetMasterWidth(), 5000);

  struct Case {
    const char* name;
    std::function<void(CImageObject&)> run;
    int width, height;  // of the master afterwards
  };
  const Case cases[] = {
      {"rotate 10", [](CImageObject& o) { o.Rotate(10, false, 0); }, 6140, 7762},
      {"rotate 10 clipped", [](CImageObject& o) { o.Rotate(10, true, 0); }, 5000, 7000},
      {"rotate -33", [](CImageObject& o) { o.Rotate(-33, false, LlRgb(255, 255, 255)); }, 8006, 8594},
      {"rotate 90", [](CImageObject& o) { o.Rotate(90, false, 0); }, 7000, 5000},
      {"flip", [](CImageObject& o) { o.Flip(true); }, 5000, 7000},
      {"sharpen", [](CImageObject& o) { o.ApplyEffect(lli::kEffectSharpen, 0, true, true, true); }, 5000, 7000},
      {"256 colours", [](CImageObject& o) { o.ConvertColors(256, true, false); }, 5000, 7000},
      {"black and white", [](CImageObject& o) { o.ConvertColors(2, true, true); }, 5000, 7000},
  };
  for (const Case& c : cases) {
    CImageObject obj;
    obj.SetViewSize(1000, 800);
    obj.Attach(loaded.MasterHandle());
    c.run(obj);
    EXPECT_EQ(ErrorCount(), 0) << c.name << ": library error " << (Errors().empty() ? 0 : Errors()[0]);
    Errors().clear();
    const LlHandle result = obj.MasterHandle() ? obj.MasterHandle() : obj.DisplayHandle();
    EXPECT_EQ(LloGetProperty(result, lli::kPropImageWidth), c.width) << c.name;
    EXPECT_EQ(LloGetProperty(result, lli::kPropImageHeight), c.height) << c.name;
  }
  EXPECT_LT(PeakKb(), kMemoryBudgetKb) << "peak " << PeakKb() / 1024 << " MB";
}

}  // namespace
