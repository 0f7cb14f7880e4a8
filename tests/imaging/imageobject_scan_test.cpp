// Scanning into the image object through SANE's test backend, configured in
// a private folder so that the machine's scanners are never touched.
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include "imaging/imagingfixture.h"
#include "support/testenv.h"

namespace {

void ConfigureSane(bool withDevice) {
  const QString dir = testenv::Root() + "/sane";
  QDir().mkpath(dir);
  QFile dll(dir + "/dll.conf");
  ASSERT_TRUE(dll.open(QIODevice::WriteOnly | QIODevice::Truncate));
  dll.write(withDevice ? "test\n" : "# none\n");
  dll.close();
  QFile conf(dir + "/test.conf");
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
  conf.write("number_of_devices 1\nresolution 50.0\ntest-picture \"Color pattern\"\nbr_x 40.0\nbr_y 30.0\n");
  conf.close();
  qputenv("SANE_CONFIG_DIR", dir.toUtf8());
}

class ImageObjectScan : public ImagingFixture {};

TEST_F(ImageObjectScan, ScanGivesADisplayImageAndSavesItWhenAsked) {
  ConfigureSane(true);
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
  ConfigureSane(false);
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
