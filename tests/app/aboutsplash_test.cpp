// The About box's memory and disk texts, and the splash window's life.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/aboutbox.h"
#include "app/splash.h"
#include "app/systeminfo.h"
#include "support/testenv.h"

namespace {

// Byte counts are built from this in 64 bits, so several gibibytes stay exact where a 32-bit
// product would wrap.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(AboutTexts, KilobytesIn64BitsOnTheMountPoint) {
  // Each case pairs a query result with its text; kilobytes are whole bytes divided by 1024 and
  // rounded down, so 1023 bytes show as 0 KB and 5 GiB as 5242880 KB.
  const std::pair<std::optional<app::DiskFree>, const char*> cases[] = {
      {app::DiskFree{kGiB, "/home"}, "1048576 KB free on /home"},
      {app::DiskFree{5 * kGiB, "/mnt/data"}, "5242880 KB free on /mnt/data"},  // past 32 bits
      {app::DiskFree{1023, "/"}, "0 KB free on /"},
      {std::nullopt, "Unavailable"},
  };
  for (const auto& [free, text] : cases) EXPECT_EQ(app::FormatDiskFree(free), text);
  // 16 GiB is 16777216 KB; the extra 1023 bytes are dropped by the rounding down.
  EXPECT_EQ(app::FormatMemory(16 * kGiB + 1023), "16777216 KB");
}

// The real queries are only bounded loosely: more than 64 MiB of memory, some free space under the
// test root, and no answer at all for a folder that does not exist.
TEST(AboutTexts, TheMachineAnswersAndAMissingFolderDoesNot) {
  EXPECT_GT(app::TotalMemoryBytes(), 64ull * 1024 * 1024);
  const auto free = app::QueryDiskFree(testenv::Root());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(free->bytes, 0u);
  EXPECT_EQ(app::QueryDiskFree(testenv::Root() + "/no/such/folder"), std::nullopt);
}

TEST(AboutBox, ShowsMemoryAndUnavailableDiskSpace) {
  // Both queries are injected, so the texts do not depend on the machine the test runs on.
  app::CAboutDlg about(nullptr, [] { return 8 * kGiB; }, [] { return std::optional<app::DiskFree>(); });
  EXPECT_EQ(about.windowTitle(), "About Telvora!");
  // Figures of a large machine fit on one line each, inside the box.
  app::CAboutDlg large(nullptr, [] { return 23537ull * kGiB; },
                       [] { return std::optional<app::DiskFree>(app::DiskFree{123456ull * kGiB, "/home"}); });
  // The two figure labels of the large box must fit on one unwrapped line, inside both the label
  // and the dialog.
  for (const char* id : {"id1056", "id1057"}) {
    auto* label = large.findChild<QLabel*>(id);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << id;
    EXPECT_LE(label->geometry().right(), large.width()) << id;
  }
  // 123456 GiB is 123456 × 1048576 = 129452998656 KB, which needs more than 32 bits.
  EXPECT_EQ(large.findChild<QLabel*>("id1057")->text(), "129452998656 KB free on /home");
  ASSERT_NE(about.findChild<QLabel*>("id1056"), nullptr);
  EXPECT_EQ(about.findChild<QLabel*>("id1056")->text(), "8388608 KB");
  EXPECT_EQ(about.findChild<QLabel*>("id1057")->text(), "Unavailable");
  // The OK button, found by its id, must be the default so Enter closes the box.
  auto* ok = about.findChild<QPushButton*>("id1");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  // The real queries fill both texts.
  app::CAboutDlg real;
  EXPECT_TRUE(real.findChild<QLabel*>("id1057")->text().contains(" KB free on /"));
}

class Splash : public ::testing::Test {
 protected:
  // A shown, active owner window with a focused line edit gives key and mouse presses a real
  // target while the splash is up.
  void SetUp() override {
    owner_.setLayout(new QVBoxLayout);
    edit_ = new QLineEdit(&owner_);
    owner_.layout()->addWidget(edit_);
    owner_.show();
    edit_->setFocus();
    QApplication::setActiveWindow(&owner_);
  }
  // Each test starts with no splash shown and the splash disabled, whatever the previous test left
  // behind.
  void TearDown() override {
    app::CSplashWnd::HideSplashScreen();
    app::CSplashWnd::EnableSplashScreen(false);
  }
  QWidget owner_;
  QLineEdit* edit_ = nullptr;
};

TEST_F(Splash, AKeyPressHidesItAndStillReachesItsWidget) {
  app::CSplashWnd::EnableSplashScreen(true);
  app::CSplashWnd::ShowSplashScreen(&owner_);
  app::CSplashWnd* splash = app::CSplashWnd::Current();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(splash->size(), QSize(520, 317));
  // The key press must both close the splash and still arrive in the edit as typed text.
  QTest::keyClick(edit_, Qt::Key_X);
  EXPECT_EQ(app::CSplashWnd::Current(), nullptr);
  EXPECT_EQ(edit_->text(), "x");
}

TEST_F(Splash, AMousePressHidesItTooAndTheTimerEndsIt) {
  app::CSplashWnd::EnableSplashScreen(true);
  app::CSplashWnd::ShowSplashScreen(&owner_);
  ASSERT_NE(app::CSplashWnd::Current(), nullptr);
  QTest::mouseClick(edit_, Qt::LeftButton);
  EXPECT_EQ(app::CSplashWnd::Current(), nullptr);

  // Shown again after the click, the splash must still be up halfway through kShowMs and be gone
  // within two seconds.
  app::CSplashWnd::ShowSplashScreen(&owner_);
  ASSERT_NE(app::CSplashWnd::Current(), nullptr);
  QTest::qWait(app::CSplashWnd::kShowMs / 2);
  EXPECT_NE(app::CSplashWnd::Current(), nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(app::CSplashWnd::Current() == nullptr, 2000);
  EXPECT_EQ(app::CSplashWnd::Current(), nullptr);
}

TEST_F(Splash, ItsTimeCountsFromTheEndOfStartUp) {
  app::CSplashWnd::EnableSplashScreen(true);
  app::CSplashWnd::ShowSplashScreen(&owner_);
  ASSERT_NE(app::CSplashWnd::Current(), nullptr);
  // Start-up goes on longer than the splash is shown, without an event loop.
  QThread::msleep(app::CSplashWnd::kShowMs + 300);
  QApplication::processEvents();
  EXPECT_NE(app::CSplashWnd::Current(), nullptr);
  QTest::qWait(app::CSplashWnd::kShowMs / 2);
  EXPECT_NE(app::CSplashWnd::Current(), nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(app::CSplashWnd::Current() == nullptr, 2000);
}

// With the splash disabled, ShowSplashScreen leaves no current splash.
TEST_F(Splash, NotShownWhenDisabled) {
  app::CSplashWnd::EnableSplashScreen(false);
  app::CSplashWnd::ShowSplashScreen(&owner_);
  EXPECT_EQ(app::CSplashWnd::Current(), nullptr);
}

}  // namespace
