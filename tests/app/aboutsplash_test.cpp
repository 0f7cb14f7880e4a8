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

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(AboutTexts, KilobytesIn64BitsWithTheMountLetter) {
  const std::pair<std::optional<app::DiskFree>, const char*> cases[] = {
      {app::DiskFree{kGiB, QLatin1Char('D')}, "1048576 KB Free on D:"},
      {app::DiskFree{5 * kGiB, QLatin1Char('D')}, "5242880 KB Free on D:"},  // past 32 bits
      {app::DiskFree{1023, QLatin1Char('/')}, "0 KB Free on /:"},
      {std::nullopt, "Unavailable"},
  };
  for (const auto& [free, text] : cases) EXPECT_EQ(app::FormatDiskFree(free), text);
  EXPECT_EQ(app::FormatMemory(16 * kGiB + 1023), "16777216 KB");
  const std::pair<const char*, QChar> mounts[] = {
      {"/", QLatin1Char('/')}, {"", QLatin1Char('/')}, {"/home", QLatin1Char('h')}, {"/mnt/data", QLatin1Char('d')}};
  for (const auto& [mount, letter] : mounts) EXPECT_EQ(app::MountLetter(mount), letter) << mount;
}

TEST(AboutTexts, TheMachineAnswersAndAMissingFolderDoesNot) {
  EXPECT_GT(app::TotalMemoryBytes(), 64ull * 1024 * 1024);
  const auto free = app::QueryDiskFree(testenv::Root());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(free->bytes, 0u);
  EXPECT_EQ(app::QueryDiskFree(testenv::Root() + "/no/such/folder"), std::nullopt);
}

TEST(AboutBox, ShowsMemoryAndUnavailableDiskSpace) {
  app::CAboutDlg about(nullptr, [] { return 8 * kGiB; }, [] { return std::optional<app::DiskFree>(); });
  EXPECT_EQ(about.windowTitle(), "About Telvora!");
  ASSERT_NE(about.findChild<QLabel*>("id1056"), nullptr);
  EXPECT_EQ(about.findChild<QLabel*>("id1056")->text(), "8388608 KB");
  EXPECT_EQ(about.findChild<QLabel*>("id1057")->text(), "Unavailable");
  auto* ok = about.findChild<QPushButton*>("id1");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  // The real queries fill both texts.
  app::CAboutDlg real;
  EXPECT_TRUE(real.findChild<QLabel*>("id1057")->text().contains(" KB Free on "));
}

class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.setLayout(new QVBoxLayout);
    edit_ = new QLineEdit(&owner_);
    owner_.layout()->addWidget(edit_);
    owner_.show();
    edit_->setFocus();
    QApplication::setActiveWindow(&owner_);
  }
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

TEST_F(Splash, NotShownWhenDisabled) {
  app::CSplashWnd::EnableSplashScreen(false);
  app::CSplashWnd::ShowSplashScreen(&owner_);
  EXPECT_EQ(app::CSplashWnd::Current(), nullptr);
}

}  // namespace
