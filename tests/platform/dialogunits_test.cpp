/*
 * Checks the conversion from dialog units to pixels. Four horizontal units make one base width and
 * eight vertical units make one base height. Rectangles placed end to end in these units share
 * their edges exactly.
 */
#include "platform/ui/dialogunits.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

TEST(DialogUnits, QuarterCharacterAcrossEighthDown) {
  const QFont font = platform::DialogUnits::DialogFont();
  EXPECT_EQ(QFontInfo(font).pointSize(), 8);
  const platform::DialogUnits du(font);
  ASSERT_GT(du.BaseX(), 0);
  ASSERT_GT(du.BaseY(), 0);
  EXPECT_EQ(du.X(4), du.BaseX());
  EXPECT_EQ(du.Y(8), du.BaseY());
  EXPECT_EQ(du.X(0), 0);
  EXPECT_EQ(du.Size(400, 800), QSize(100 * du.BaseX(), 100 * du.BaseY()));
}

TEST(DialogUnits, NeighbouringRectsMeetWithoutGapOrOverlap) {
  const platform::DialogUnits du;
  for (int x = 0; x < 40; ++x) {
    for (int w = 1; w < 12; ++w) {
      const QRect left = du.Rect(x, x, w, w);
      const QRect right = du.Rect(x + w, x + w, 5, 5);
      // right() is the last pixel inside a QRect, so touching rects have the next left one past
      // this right.
      EXPECT_EQ(left.right() + 1, right.left()) << x << "+" << w;
      EXPECT_EQ(left.bottom() + 1, right.top()) << x << "+" << w;
    }
  }
}

}  // namespace
