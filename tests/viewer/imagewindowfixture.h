#pragma once
// An image window shown on its own, with a recording stand-in for the main
// frame, for the viewer's widget tests.
#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "imaging/imagingfixture.h"
#include "lli/ui/lliqt.h"
#include "platform/ui/openfiledialog.h"
#include "support/testenv.h"
#include "viewer/imagewindow.h"
#include "viewer/operationssheet.h"

// Records the toolbar buttons; the Operations sheet and the colour dialog
// answer from `sheetRunner` and `colourChooser` where they are set (the real
// dialogs otherwise).
class FakeViewerHost : public viewer::ViewerHost {
 public:
  void CheckToolbarButton(int id, bool pressed) override { pressedButtons[id] = pressed; }
  bool ScannerDisabled() const override { return scannerDisabled; }
  int RunOperationsSheet(viewer::CImageWindow* window, int page) override {
    return sheetRunner ? sheetRunner(window, page) : ViewerHost::RunOperationsSheet(window, page);
  }
  QColor ChooseBackColour(QWidget* parent) override {
    return colourChooser ? colourChooser(parent) : ViewerHost::ChooseBackColour(parent);
  }
  std::map<int, bool> pressedButtons;
  bool scannerDisabled = false;
  std::function<int(viewer::CImageWindow* window, int page)> sheetRunner;
  std::function<QColor(QWidget* parent)> colourChooser;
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
    ImagingFixture::TearDown();
  }

  FakeViewerHost host;
  std::unique_ptr<viewer::CImageWindow> window;

 private:
  QSize size_;
};
