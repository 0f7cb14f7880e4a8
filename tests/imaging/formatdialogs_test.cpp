/*
 * Drives the format and quality dialogs through Qt Test and finds their widgets by object name.
 * For the format dialog, the tests check the entries and preselection for each bit depth, and that
 * formatParameter follows the entry shown however it was chosen, by keys or by mouse. F1 in either
 * dialog goes to a swapped-in help handler with its own context. The quality dialog must accept 1
 * to 100 and refuse other input with one message box.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "imaging/ui/jpegqualitydialog.h"
#include "imaging/ui/tiffformatdialog.h"
#include "platform/helpengine.h"
#include "support/testenv.h"

using imaging::JpegQualityDialog;
using imaging::TifFormatDialog;

namespace {

// Lists each entry as "text=data", so both the label and its stored value are compared.
QStringList Entries(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i) + "=" + box->itemData(i).toString();
  return out;
}

// A 1-bit image gets six entries with Group 4 preselected. At 4, 8 and 24 bits only the three
// non-CCITT entries are offered, with LZW preselected.
TEST(TifFormatDialog, EntriesAndPreselectionByBitDepth) {
  TifFormatDialog one(nullptr, 1);
  auto* box = one.findChild<QComboBox*>("id1006");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(one.windowTitle(), "TIF Format Selection");
  EXPECT_EQ(Entries(box), QStringList({"TIF Uncompressed=6", "TIF LZW=7", "TIF PackedBits=8",
                                       "TIF CCITT 1D=9", "TIF CCITT Group 3=10",
                                       "TIF CCITT Group 4=11"}));
  EXPECT_EQ(box->currentText(), "TIF CCITT Group 4");
  EXPECT_EQ(one.formatParameter(), 140);

  for (int bits : {4, 8, 24}) {
    TifFormatDialog colour(nullptr, bits);
    box = colour.findChild<QComboBox*>("id1006");
    EXPECT_EQ(Entries(box), QStringList({"TIF Uncompressed=6", "TIF LZW=7", "TIF PackedBits=8"}));
    EXPECT_EQ(box->currentText(), "TIF LZW");
    EXPECT_EQ(colour.formatParameter(), 160);
  }
}

// The parameter must be the one of the entry on screen when OK is pressed,
// whichever way the entry was chosen: in the opened list by mouse or keys, or
// with the arrow keys on the closed box.
TEST(TifFormatDialog, ParameterFollowsTheEntryShown) {
  TifFormatDialog dlg(nullptr, 1);
  dlg.show();
  auto* box = dlg.findChild<QComboBox*>("id1006");
  box->setFocus();

  // Arrow key on the closed box.
  QTest::keyClick(box, Qt::Key_Up);
  // From Group 4, the last entry, the Up key steps back to Group 3.
  EXPECT_EQ(box->currentText(), "TIF CCITT Group 3");
  EXPECT_EQ(dlg.formatParameter(), 130);

  // Keys in the opened list.
  box->showPopup();
  QTest::keyClick(box->view(), Qt::Key_Up);
  QTest::keyClick(box->view(), Qt::Key_Return);
  EXPECT_EQ(box->currentText(), "TIF CCITT 1D");
  EXPECT_EQ(dlg.formatParameter(), 110);

  // A click on each entry of the opened list.
  const int expected[] = {1, 160, 100, 110, 130, 140};
  for (int i : {0, 1, 2, 3, 4, 5, 2}) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(box->model()->index(i, 0)).center());
    EXPECT_EQ(box->currentIndex(), i);
    EXPECT_EQ(dlg.formatParameter(), expected[i]) << i;
  }
  // OK keeps what was taken.
  dlg.findChild<QPushButton*>("id1")->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.formatParameter(), 100);
}

TEST(TifFormatDialog, HelpKeyOpensItsContext) {
  QString file;
  unsigned long context = 0;
  // Returns the handler it replaces, which is put back at the end so other tests keep it.
  auto previous = platform::SetHelpHandler([&](const QString& f, unsigned long c) {
    file = f;
    context = c;
  });
  TifFormatDialog dlg(nullptr, 8);
  dlg.show();
  QTest::keyClick(&dlg, Qt::Key_F1);
  EXPECT_TRUE(file.endsWith("/lliuser.hlp"));
  EXPECT_EQ(context, 201005000u);
  JpegQualityDialog jpeg(nullptr);
  jpeg.show();
  QTest::keyClick(&jpeg, Qt::Key_F1);
  EXPECT_EQ(context, 201006000u);
  platform::SetHelpHandler(previous);
}

TEST(JpegQualityDialog, TakesOneToHundredAndRefusesOthers) {
  struct Row {
    const char* typed;
    bool accepted;
    int quality;
  };
  // Leading and trailing spaces are accepted. Out-of-range or empty text keeps the dialog open
  // with quality at its initial 75.
  const Row rows[] = {{"75", true, 75}, {"1", true, 1}, {"100", true, 100}, {" 42 ", true, 42},
                      {"0", false, 75}, {"101", false, 75}, {"", false, 75}};
  for (const Row& r : rows) {
    // The shown list builds up across rows, so it is cleared before each one.
    testenv::Boxes().Clear();
    JpegQualityDialog dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "JPEG Quality Selection");
    dlg.show();
    auto* edit = dlg.findChild<QLineEdit*>("id1019");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "75");
    edit->setText(r.typed);
    dlg.findChild<QPushButton*>("id1")->click();
    EXPECT_EQ(dlg.isVisible(), !r.accepted) << r.typed;
    EXPECT_EQ(dlg.quality(), r.quality) << r.typed;
    EXPECT_EQ(testenv::Boxes().shown.size(), r.accepted ? 0u : 1u) << r.typed;
    if (!r.accepted) { EXPECT_TRUE(testenv::Boxes().shown[0].text.contains("between 1 and 100")); }
  }
}

}  // namespace
