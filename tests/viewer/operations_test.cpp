// The Operations sheet on a real picture: colour reduction, the effect list
// by bit depth, the Transform page's angle and picking, View "None" as a fit
// release, and the background colour trial.
#include "viewer/operationssheet.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "imagewindowfixture.h"
#include "platform/commandids.h"
#include "support/testenv.h"
#include "viewer/imagewindow.h"
#include "viewer/previewctrl.h"

namespace {

// Each test starts from the marked picture in a 300 x 300 window; the checks below rely on it
// loading as 40 x 20 at 24 bits.
class OperationsTest : public ImageWindowFixture {
 protected:
  OperationsTest() : ImageWindowFixture(QSize(300, 300)) {}
  void SetUp() override {
    ImageWindowFixture::SetUp();
    window->LoadImage(MarkedPicture(testenv::Root() + "/ops.png"));
  }
  // Makes the page current before fetching it; the static_cast trusts that the caller names the
  // page type that sits at that index.
  template <typename Page>
  Page* Show(viewer::COperationsSheet& sheet, int index) {
    sheet.SetCurrentPage(index);
    return static_cast<Page*>(sheet.Page(index));
  }
  // The combo is found by its object name "id" plus the number; setCurrentIndex does not emit
  // activated, so the signal is sent by hand to run the page's own handler as a user's choice
  // would.
  static void Choose(QWidget* page, int comboId, int entry) {
    auto* combo = page->findChild<QComboBox*>(QStringLiteral("id%1").arg(comboId));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(entry);
    emit combo->activated(entry);
  }
  // Returns null when no such edit exists, and callers use the result without checking.
  static QLineEdit* Edit(QWidget* page, int id) { return page->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id)); }
};

TEST_F(OperationsTest, ColorsRefusesCountsTheLibraryCannotReduceTo) {
  struct Row {
    QString count;
    bool reduced;
  };
  // Three counts are refused: 300 is above 256, 1 is below 2, and "many" is not a number. Only 2
  // is accepted.
  for (const Row& r : {Row{"300", false}, Row{"1", false}, Row{"many", false}, Row{"2", true}}) {
    SCOPED_TRACE(r.count.toStdString());
    // Reloading gives each row a fresh 24-bit picture, so an earlier reduction cannot change what
    // a later row sees.
    window->LoadImage(MarkedPicture(testenv::Root() + "/ops.png"));
    viewer::COperationsSheet sheet(window.get(), 1);
    auto* colors = Show<viewer::CColorsPage>(sheet, 1);
    Choose(colors, 1027, 1);  // "Colors"
    Edit(colors, 1069)->setText(r.count);
    // Clearing here means only the box shown by this accept is counted.
    testenv::Boxes().Clear();
    sheet.accept();
    EXPECT_EQ(window->Image()->GetBits() < 24, r.reduced);
    // A refused count says which are taken and keeps the sheet open.
    EXPECT_EQ(sheet.result() == QDialog::Accepted, r.reduced);
    if (!r.reduced) {
      ASSERT_EQ(testenv::Boxes().shown.size(), 1u);
      EXPECT_EQ(testenv::Boxes().shown[0].text, "Please enter an integer between 2 and 256.");
    }
  }
  testenv::Boxes().Clear();
  // Two colours really are two: the picture's distinct pixels.
  const QString out = testenv::Root() + "/two.png";
  // The picture is written out as PNG and its distinct pixel values are counted, so the check sees
  // the pixels rather than the stored bit depth.
  window->Image()->SaveFile(out, lli::kFormatPng, 0);
  const QImage two(out);
  QSet<QRgb> seen;
  for (int y = 0; y < two.height(); ++y)
    for (int x = 0; x < two.width(); ++x) seen.insert(two.pixel(x, y));
  EXPECT_LE(seen.size(), 2);
  NoErrors();
}

TEST_F(OperationsTest, ColorsSelectionRuleShowsTheCountAsTheEntryWants) {
  viewer::COperationsSheet sheet(window.get(), 1);
  sheet.show();
  auto* colors = Show<viewer::CColorsPage>(sheet, 1);
  // 1 << 24 is 2 to the power 24, for a 24-bit picture.
  EXPECT_EQ(colors->ColoursValue(), 1 << 24);  // "None": 2 to the power of the bits
  EXPECT_FALSE(Edit(colors, 1069)->isVisible());
  Choose(colors, 1027, 3);  // "4 Bits Image"
  EXPECT_EQ(Edit(colors, 1069)->text(), "16");
  EXPECT_FALSE(Edit(colors, 1069)->isEnabled());
  // The 4-bit entry gives code -4 and shows 16 (2 to the power 4) in a disabled edit.
  EXPECT_EQ(colors->ColourCode(), -4);
}

TEST_F(OperationsTest, EffectsOfferFiltersOnlyForFullColourPictures) {
  {
    viewer::COperationsSheet sheet(window.get(), 2);
    auto* effects = Show<viewer::CEffectsPage>(sheet, 2);
    EXPECT_EQ(effects->Entries().size(), 12);
  }
  // Reduces the picture to 8 bits, so the second sheet is built for a picture below full colour.
  window->Image()->ConvertColors(-8, false, true);
  ASSERT_EQ(window->Image()->GetBits(), 8);
  viewer::COperationsSheet sheet(window.get(), 2);
  auto* effects = Show<viewer::CEffectsPage>(sheet, 2);
  EXPECT_EQ(effects->Entries(), (QStringList{"None", "Brightness", "Contrast"}));
  EXPECT_EQ(effects->EffectCode(), 0);
  NoErrors();
}

TEST_F(OperationsTest, RotateLeftShows270InADisabledEdit) {
  viewer::COperationsSheet sheet(window.get(), 4);
  sheet.show();
  auto* transform = Show<viewer::CTransformPage>(sheet, 4);
  Choose(transform, 1042, 2);  // "Rotate left"
  QLineEdit* angle = Edit(transform, 1046);
  EXPECT_EQ(angle->text(), "270");
  EXPECT_TRUE(angle->isVisible());
  EXPECT_FALSE(angle->isEnabled());
  sheet.accept();
  // The 40 x 20 picture turned a quarter is 20 wide.
  EXPECT_EQ(window->Image()->GetWidth(), 20);
  EXPECT_EQ(window->Image()->Orientation().rotation, 270);
  NoErrors();
}

TEST_F(OperationsTest, ThreeClicksAtARightAngleAddNinetyOrTwoSeventy) {
  // The angle itself, for both orders of the arms and for angles that run
  // out of 0 ... 359.
  struct Row {
    int angle;
    QPoint p0, p1, p2;
    int expected;
  };
  // p1 is the vertex. Arms p0 then p2 add 90, and the reverse order adds 270. The sum wraps into 0
  // ... 359: 300 + 270 = 570 gives 210, -300 + 90 gives 150, and -359 + 0 (both arms the same)
  // gives 1. The last row's arms, (30, 30) and (-30, 30), are not parallel to the axes.
  const Row rows[] = {
      {0, {60, 20}, {20, 20}, {20, 60}, 90},    {0, {20, 60}, {20, 20}, {60, 20}, 270},
      {300, {20, 60}, {20, 20}, {60, 20}, 210}, {-300, {60, 20}, {20, 20}, {20, 60}, 150},
      {-359, {60, 20}, {20, 20}, {60, 20}, 1},  {0, {40, 40}, {10, 10}, {-20, 40}, 90},
  };
  for (const Row& r : rows) {
    const int a = viewer::PickedAngle(r.angle, r.p0, r.p1, r.p2);
    EXPECT_EQ(a, r.expected) << r.angle;
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 359);
  }

  // The same by clicks on the Transform page's preview.
  viewer::COperationsSheet sheet(window.get(), 4);
  sheet.show();
  auto* transform = Show<viewer::CTransformPage>(sheet, 4);
  Choose(transform, 1042, 1);  // "Rotate arbitrary"
  viewer::CPreviewCtrl* preview = transform->PreviewCtrl();
  ASSERT_TRUE(preview->PickingEnabled());
  // The vertex is the second click, at (10, 10), with arms (30, 0) and (0, 30). FinishAngle adds
  // 90 to the 0 passed in and resets the click count.
  for (QPoint p : {QPoint(40, 10), QPoint(10, 10), QPoint(10, 40)}) QTest::mouseClick(preview, Qt::LeftButton, {}, p);
  EXPECT_EQ(preview->PickingState(), 3);
  int angle = 0;
  preview->FinishAngle(angle);
  EXPECT_EQ(angle, 90);
  EXPECT_EQ(preview->PickingState(), 0);
}

// Accepting with the View page left at "None" releases the fit: fit mode 0, with the display back
// at the picture's own size.
TEST_F(OperationsTest, ViewNoneWithOkIsAFitRelease) {
  window->OnCommand(cmd::kRotateRight);
  window->OnCommand(cmd::kFitBest);
  ASSERT_NE(window->Image()->GetDisplayWidth(), 40);
  viewer::COperationsSheet sheet(window.get(), 3);
  Show<viewer::CViewPage>(sheet, 3);
  sheet.accept();
  EXPECT_EQ(window->Image()->FitModeValue(), 0);
  EXPECT_EQ(window->Image()->GetDisplayWidth(), 40);
  EXPECT_EQ(window->Image()->GetDisplayHeight(), 20);
  NoErrors();
}

TEST_F(OperationsTest, BackColourIsTriedAndKeptOnlyOnApply) {
  const LlValue before = window->GetBackColor();
  viewer::COperationsSheet sheet(window.get(), 3);
  auto* view = Show<viewer::CViewPage>(sheet, 3);
  // A chooser that returns an invalid QColor counts as cancelled, so the chosen colour stays as it
  // was.
  viewer::CViewPage::SetColourChooser([](QWidget*) { return QColor(); });  // cancelled
  view->PickBackColor();
  EXPECT_EQ(view->ChosenColour(), before);
  viewer::CViewPage::SetColourChooser([](QWidget*) { return QColor(10, 20, 30); });
  view->PickBackColor();
  EXPECT_EQ(view->ChosenColour(), LlRgb(10, 20, 30));
  EXPECT_EQ(window->GetBackColor(), before);  // put back until Apply
  sheet.accept();
  EXPECT_EQ(window->GetBackColor(), LlRgb(10, 20, 30));
}

TEST_F(OperationsTest, InformationShowsBothImages) {
  // Zooming out shows 90 %: 40 x 20 becomes 36 x 18.
  window->OnCommand(cmd::kZoomOut);  // display 36 x 18
  viewer::COperationsSheet sheet(window.get(), 0);
  auto* info = static_cast<viewer::CInformationPage*>(sheet.Page(0));
  const std::vector<long long> n = info->Numbers();
  ASSERT_EQ(n.size(), 12u);
  // n[0] is the displayed width and n[6] the picture's width.
  EXPECT_EQ(n[0], 36);
  EXPECT_EQ(n[6], 40);
  EXPECT_EQ(n[8], 1 << 24);
  // Rows are padded to 32-bit words: (40 * 24 + 31) / 32 = 30 words, or 120 bytes per row, times
  // 20 rows gives 2400.
  EXPECT_EQ(n[11], (40 * 24 + 31) / 32 * 20 * 4);
  EXPECT_EQ(Edit(info, 1013)->text(), "40");
  EXPECT_EQ(Edit(info, 1022)->text(), "36");
}

}  // namespace
