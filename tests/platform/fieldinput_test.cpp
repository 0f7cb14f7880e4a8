// Numbers typed into dialog fields: what is taken, and what is refused with
// the range named and the text selected for typing over.
#include "platform/ui/fieldinput.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include "platform/messagebox.h"
#include "support/testenv.h"

namespace {

// One typed text with its bounds. For non-integer rows only max is passed, because ReadNumberField
// takes no lower bound and the expected message always starts at 0.
struct Row {
  const char* text;
  bool integer;
  double min, max;
  bool taken;
  double value;
};

TEST(FieldInput, TakesNumbersInRangeAndRefusesTheRestNamingTheRange) {
  const Row rows[] = {
      {"42", true, 1, 100, true, 42},          {" 7 ", true, 1, 100, true, 7},
      {"-359", true, -359, 359, true, -359},   {"360", true, -359, 359, false, 0},
      {"abc", true, 1, 100, false, 0},         {"", true, 1, 100, false, 0},
      {"2.5", true, 1, 100, false, 0},         {"99999999999", true, 1, 100, false, 0},
      {"2.5", false, 0, 10, true, 2.5},        {"0", false, 0, 10, true, 0},
      {"2,5", false, 0, 10, false, 0},         {"-1", false, 0, 10, false, 0},
      {"10.01", false, 0, 10, false, 0},
  };
  for (const Row& r : rows) {
    // Each row counts only its own message boxes, so refusals from earlier rows must not be
    // counted.
    testenv::Boxes().Clear();
    QLineEdit edit;
    edit.setText(QString::fromLatin1(r.text));
    bool taken = false;
    // A sentinel that no row expects, so an output the call left untouched can be told apart from
    // 0.
    double value = -12345;
    if (r.integer) {
      int out = -12345;
      // The row "99999999999" does not fit in an int and is expected to be refused with the range
      // message, not taken as some wrapped value.
      taken = platform::ReadIntegerField(&edit, static_cast<int>(r.min), static_cast<int>(r.max), out);
      value = out;
    } else {
      taken = platform::ReadNumberField(&edit, r.max, value);
    }
    EXPECT_EQ(taken, r.taken) << r.text;
    if (r.taken) {
      EXPECT_EQ(value, r.value) << r.text;
      EXPECT_TRUE(testenv::Boxes().shown.empty()) << r.text;
      continue;
    }
    EXPECT_EQ(value, -12345) << r.text;  // left as it was
    ASSERT_EQ(testenv::Boxes().shown.size(), 1u) << r.text;
    const QString expected =
        r.integer ? QStringLiteral("Please enter an integer between %1 and %2.").arg(r.min).arg(r.max)
                  : QStringLiteral("Please enter a number between 0 and %1.").arg(r.max);
    EXPECT_EQ(testenv::Boxes().shown[0].text, expected) << r.text;
    // A refusal leaves the whole text selected, so the next keystroke replaces it.
    EXPECT_EQ(edit.selectedText(), edit.text()) << r.text;
  }
}

}  // namespace
