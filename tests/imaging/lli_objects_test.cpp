// Objects, properties and error reports of the imaging library.
#include <gtest/gtest.h>

#include "imaging/lli.h"

namespace {

// One error report, copied out while the callback runs so the test can inspect it afterwards.
struct SeenError {
  LlHandle failing = 0;
  int code = 0;
  std::uint32_t propertyId = 0;
  std::string propertyName, message, action, appName;
};
// Global because the callback is handed to the library as a plain function with nowhere else to
// store what it sees.
std::vector<SeenError> g_errors;

LlValue RecordError(LlHandle e) {
  SeenError s;
  s.failing = static_cast<LlHandle>(LloGetProperty(e, lli::kPropErrFailingObject));
  s.code = static_cast<int>(LloGetProperty(e, lli::kPropErrCode));
  s.propertyId = static_cast<std::uint32_t>(LloGetProperty(e, lli::kPropErrPropertyId));
  s.propertyName = LloGetText(e, lli::kPropErrPropertyName);
  s.message = LloGetText(e, lli::kPropErrMessage);
  s.action = LloGetText(e, lli::kPropErrAction);
  // The error names its owning application; reading that application's name shows which
  // application received the report.
  auto app = static_cast<LlHandle>(LloGetProperty(e, lli::kPropOwningApplication));
  s.appName = LloGetText(app, lli::kPropAppName);
  g_errors.push_back(s);
  return 0;
}

class LliObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    app = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
    LloSetProperty(app, lli::kPropErrorCallback, LlFunction(RecordError));
    LloSetProperty(app, lli::kPropAppShowErrors, 0);
  }
  // Destroying returns zero, which also clears the member.
  void TearDown() override { app = LloDestroyObject(app); }
  LlHandle app = 0;
};

TEST_F(LliObjects, ApplicationKeepsItsNameClassAndUserValue) {
  ASSERT_NE(app, 0u);
  EXPECT_EQ(LloGetText(app, lli::kPropAppName), lli::kApplicationName);
  EXPECT_EQ(LloGetText(app, lli::kPropClassName), "Application");
  EXPECT_EQ(static_cast<LlHandle>(LloGetProperty(app, lli::kPropOwningApplication)), app);
  int marker = 0;
  LloSetProperty(app, lli::kPropUserValue, LlPointer(&marker));
  EXPECT_EQ(LloGetProperty(app, lli::kPropUserValue), LlPointer(&marker));
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(LliObjects, UnknownHandleAndPropertyAreReportedNotFatal) {
  // An unknown handle reads as zero and is reported through this application's callback, and the
  // test carries on.
  EXPECT_EQ(LloGetProperty(0x7fff0000u, lli::kPropImageWidth), 0);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].code, lli::kErrBadHandle);
  EXPECT_EQ(g_errors[0].appName, lli::kApplicationName);

  // The application has no width property, so setting one reports a bad property naming the
  // application, the property's id and its name Width.
  LloSetProperty(app, lli::kPropImageWidth, 5);
  ASSERT_EQ(g_errors.size(), 2u);
  EXPECT_EQ(g_errors[1].code, lli::kErrBadProperty);
  EXPECT_EQ(g_errors[1].failing, app);
  EXPECT_EQ(g_errors[1].propertyId, lli::kPropImageWidth);
  EXPECT_EQ(g_errors[1].propertyName, "Width");
  EXPECT_FALSE(g_errors[1].action.empty());
}

TEST_F(LliObjects, DestroyReturnsZeroAndForgetsTheHandle) {
  LlHandle other = LloCreateObject(lli::kClassApplication, 0, 1, 0, "second");
  ASSERT_NE(other, 0u);
  EXPECT_NE(other, app);
  EXPECT_EQ(LloDestroyObject(other), 0u);
  // The destroyed handle now reads as empty text and raises exactly one bad-handle report.
  EXPECT_EQ(LloGetText(other, lli::kPropAppName), "");
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].code, lli::kErrBadHandle);
}

}  // namespace
