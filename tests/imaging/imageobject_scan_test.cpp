// Scanning into the image object through SANE's test backend, configured in
// a private folder so that the machine's scanners are never touched.
#include <QImage>
#include <gtest/gtest.h>

#include "imaging/imagingfixture.h"
#include "lli/llitestutil.h"
#include "support/testenv.h"

namespace {

void UseTestBackend(bool withDevice) {
  ASSERT_TRUE(llitest::ConfigureSane(
      withDevice,
      "number_of_devices 1\nresolution 50.0\ntest-picture \"Color pattern\"\nbr_x 40.0\nbr_y 30.0\n"));
}

class ImageObjectScan : public ImagingFixture {};

TEST_F(ImageObjectScan, ScanGivesADisplayImageAndSavesItWhenAsked) {
  UseTestBackend(true);
  CImageObject obj;
  const QString saved = testenv::Root() + "/scan.bmp";
  obj.Scan(saved);
  ASSERT_TRUE(obj.HasImage());
  EXPECT_EQ(obj.MasterHandle(), 0u);
  EXPECT_EQ(obj.GetBits(), 24);
  EXPECT_GT(obj.GetWidth(), 40);
  const QImage file(saved);
  ASSERT_FALSE(file.isNull());
  EXPECT_EQ(file.width(), obj.GetWidth());
  NoErrors();

  // No scanner: a picture already there stays; an empty object gets the
  // one-pixel placeholder. The library reports the failure (5002).
  UseTestBackend(false);
  const int width = obj.GetWidth();
  obj.Scan();
  EXPECT_EQ(obj.GetWidth(), width);
  CImageObject empty;
  empty.Scan();
  EXPECT_TRUE(empty.HasImage());
  EXPECT_EQ(empty.GetWidth(), 1);
  ASSERT_EQ(ErrorCount(), 2);
  EXPECT_EQ(Errors()[0], lli::kErrScanFailed);
}

}  // namespace
