/*
 * Gives widget tests a shown image window over a host that records toolbar buttons and reports a
 * settable scanner flag. SetUp builds the window only once the imaging base is ready, then waits
 * until it is exposed. TearDown destroys the window before clearing the static hooks tests may
 * set, then tears the base down.
 */
#pragma once
// An image window shown on its own, with a recording stand-in for the main
// frame, for the viewer's widget tests.
#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "imaging/imagingfixture.h"
#include "lli/ui/lliqt.h"
#include "platform/ui/openfiledialog.h"
#include "support/testenv.h"
#include "viewer/imagewindow.h"
#include "viewer/operationssheet.h"

class FakeViewerHost : public viewer::ViewerHost {
 public:
  // Keeps the last state for each button id; an id never set reads as false through operator[].
  void CheckToolbarButton(int id, bool pressed) override { pressedButtons[id] = pressed; }
  bool ScannerDisabled() const override { return scannerDisabled; }
  std::map<int, bool> pressedButtons;
  bool scannerDisabled = false;
};

class ImageWindowFixture : public ImagingFixture {
 protected:
  explicit ImageWindowFixture(QSize size) : size_(size) {}
  void SetUp() override {
    ImagingFixture::SetUp();
    lli::InstallQtDesktopServices();
    testenv::Boxes().Clear();
    window = std::make_unique<viewer::CImageWindow>(&host);
    window->resize(size_);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    platform::SetOpenFileChooser(nullptr);
    viewer::CImageWindow::SetSheetRunner(nullptr);
    viewer::CViewPage::SetColourChooser(nullptr);
    ImagingFixture::TearDown();
  }

  FakeViewerHost host;
  std::unique_ptr<viewer::CImageWindow> window;

 private:
  QSize size_;
};
