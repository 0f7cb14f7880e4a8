// The desktop program's message boxes as shown: wide enough for their caption.
#include "platform/ui/qtmessagebox.h"

#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(QtMessageBox, AShortTextStillLeavesRoomForTheWholeCaption) {
  struct Row {
    const char* text;
    unsigned flags;
  };
  // Each text is shorter than the caption and has its own mix of buttons and icon, so the width
  // has to come from the caption and not from the text.
  const Row rows[] = {{"Added OK!", platform::MB_ICONINFORMATION},
                      {"Saved!", platform::MB_OK},
                      {"Delete this entry?", platform::MB_YESNO | platform::MB_ICONQUESTION}};
  const QString caption = QStringLiteral("Telvora Windows Application");
  for (const Row& r : rows) {
    QMessageBox box;
    platform::QtMessageBox::Prepare(box, QString::fromLatin1(r.text), caption, r.flags);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle(), caption);
    // The bound is measured with the box's own font, so it holds whatever font the platform gives
    // the box.
    EXPECT_GE(box.width(), platform::QtMessageBox::MinimumWidthFor(caption, box.font())) << r.text;
    box.hide();
  }
}

}  // namespace
