// Objects, properties and error reports of the imaging library.
#include <gtest/gtest.h>

#include "lli/lli.h"
#include "llitestutil.h"

namespace {

using llitest::Errors;

class LliObjects : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each test starts with its own application handle
  // and its own error list.
  llitest::App app;
};

TEST_F(LliObjects, ApplicationKeepsItsNameClassAndUserValue) {
  ASSERT_NE(app, 0u);
  EXPECT_EQ(LloGetText(app, lli::kPropAppName), lli::kApplicationName);
  EXPECT_EQ(LloGetText(app, lli::kPropClassName), "Application");
  // An application's owning application is itself.
  EXPECT_EQ(static_cast<LlHandle>(LloGetProperty(app, lli::kPropOwningApplication)), app);
  int marker = 0;
  // The user value is stored as given and read back unchanged.
  LloSetProperty(app, lli::kPropUserValue, LlPointer(&marker));
  EXPECT_EQ(LloGetProperty(app, lli::kPropUserValue), LlPointer(&marker));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LliObjects, UnknownHandleAndPropertyAreReportedNotFatal) {
  // Reading through a handle the library does not know yields 0 and records a bad-handle error
  // naming the application, and the test carries on.
  EXPECT_EQ(LloGetProperty(0x7fff0000u, lli::kPropImageWidth), 0);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].code, lli::kErrBadHandle);
  EXPECT_EQ(Errors()[0].appName, lli::kApplicationName);

  // Width is not an application property; errors accumulate, so this one is the second entry.
  LloSetProperty(app, lli::kPropImageWidth, 5);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[1].code, lli::kErrBadProperty);
  EXPECT_EQ(Errors()[1].failing, app);
  EXPECT_EQ(Errors()[1].propertyId, lli::kPropImageWidth);
  EXPECT_EQ(Errors()[1].propertyName, "Width");
  EXPECT_FALSE(Errors()[1].action.empty());
}

TEST_F(LliObjects, DestroyReturnsZeroAndForgetsTheHandle) {
  LlHandle other = LloCreateObject(lli::kClassApplication, 0, 1, 0, "second");
  ASSERT_NE(other, 0u);
  EXPECT_NE(other, app);
  EXPECT_EQ(LloDestroyObject(other), 0u);
  // A destroyed handle reads as empty text and logs this test's only error.
  EXPECT_EQ(LloGetText(other, lli::kPropAppName), "");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].code, lli::kErrBadHandle);
}

}  // namespace
