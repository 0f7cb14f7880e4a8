// Scanning through SANE's test backend: a real SANE device, configured in a
// private folder so that the machine's scanners are never touched.
#include <gtest/gtest.h>

#include <csignal>

#include "llitestutil.h"

using namespace llitest;

namespace {

// Only the test backend (or nothing), and its options: two devices, grey by
// default (the library must switch to colour), small pages.
void UseTestBackend(bool threePass, bool withDevices = true) {
  ASSERT_TRUE(llitest::ConfigureSane(
      withDevices, QByteArray("number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\n"
                              "test-picture \"Color pattern\"\nbr_x 40.0\nbr_y 30.0\n") +
                       (threePass ? "three-pass true\n" : "three-pass false\n")));
}

std::vector<std::string> g_offered;
int g_preselected = -2;
int g_answer = 0;
int Choose(const std::vector<LliScanDevice>& devices, int preselected) {
  g_offered.clear();
  for (const auto& d : devices) g_offered.push_back(d.name);
  g_preselected = preselected;
  return g_answer;
}

int g_steps = 0;
bool g_stop = false;
LlValue ScanProgress(LlValue event, LlValue, LlHandle, LlValue group, LlValue op, LlValue p1, LlValue) {
  EXPECT_EQ(group, 10);
  EXPECT_EQ(op, 5);
  EXPECT_EQ(p1, 200);
  if (event == 20) ++g_steps;
  return g_stop && event == 20 ? 0 : 1;
}

class Scan : public ::testing::Test {
 protected:
  void TearDown() override { LliSetScanChooser(nullptr); }
};

void NoteSignal(int) {}

TEST_F(Scan, TheProgramsSignalHandlersSurviveAScan) {
  UseTestBackend(false);
  struct sigaction ours = {}, before[3] = {};
  ours.sa_handler = NoteSignal;
  sigemptyset(&ours.sa_mask);
  const int kinds[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sigaction(kinds[i], &ours, &before[i]), 0);
  App app;
  LliSetScanChooser(Choose);
  g_answer = 0;
  LlHandle page = LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1);
  EXPECT_NE(page, 0u);
  for (int i = 0; i < 3; ++i) {
    struct sigaction now = {};
    ASSERT_EQ(sigaction(kinds[i], nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &NoteSignal) << "signal " << kinds[i];
    sigaction(kinds[i], &before[i], nullptr);
  }
}

TEST_F(Scan, ScansInColourWithTheChosenDeviceRememberedForTheRun) {
  UseTestBackend(false);
  App app;
  LloSetProperty(app, lli::kPropProgressCallback, LlFunction(ScanProgress), 20);
  LliSetScanChooser(Choose);
  g_answer = 1;
  g_steps = 0;
  LlHandle page = LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1);
  ASSERT_NE(page, 0u) << (Errors().empty() ? "" : Errors().back().message);
  ASSERT_EQ(g_offered.size(), 2u);
  EXPECT_EQ(g_offered[1], "test:1");
  EXPECT_EQ(Bits(page), 24);  // colour, although the device defaults to grey
  EXPECT_NEAR(Width(page), 79, 2);  // 40 mm at 50 dpi
  EXPECT_NEAR(Height(page), 59, 2);
  EXPECT_EQ(LloGetProperty(page, lli::kPropImageDensity), 50);
  EXPECT_GT(g_steps, 0);
  // The colour pattern really is in colour.
  bool colourful = false;
  for (int x = 0; x < Width(page) && !colourful; x += 3) {
    const auto c = PixelAt(page, x, Height(page) / 2);
    colourful = (c >> 16) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF);
  }
  EXPECT_TRUE(colourful);
  LloDestroyObject(page);

  // The next scan offers the device chosen last.
  g_answer = 0;
  LlHandle again = LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(g_preselected, 1);
  LloDestroyObject(again);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Scan, ThreePassScannersGiveOneColourPicture) {
  UseTestBackend(true);
  App app;
  LlHandle page = LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1);
  ASSERT_NE(page, 0u) << (Errors().empty() ? "" : Errors().back().message);
  EXPECT_EQ(Bits(page), 24);
  EXPECT_NEAR(Width(page), 79, 2);
  LloDestroyObject(page);
}

TEST_F(Scan, CancelNoDeviceAndStoppedScansRaise5002) {
  App app;
  // No device at all.
  UseTestBackend(false, false);
  EXPECT_EQ(LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1), 0u);
  // Chooser cancelled.
  UseTestBackend(false);
  LliSetScanChooser(Choose);
  g_answer = -1;
  EXPECT_EQ(LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1), 0u);
  // Stopped through the progress callback while reading.
  g_answer = 0;
  g_stop = true;
  LloSetProperty(app, lli::kPropProgressCallback, LlFunction(ScanProgress), 20);
  EXPECT_EQ(LliCreateImage(app, lli::kSourceScan, lli::kScanMode, 0, 0, -1, -1), 0u);
  g_stop = false;
  ASSERT_EQ(Errors().size(), 3u);
  for (const auto& e : Errors()) {
    EXPECT_EQ(e.code, lli::kErrScanFailed);
    EXPECT_FALSE(e.message.empty());
  }
}

}  // namespace
