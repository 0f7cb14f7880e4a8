#pragma once
// A test fixture with the imaging application object, whose error callback
// records the library's error codes instead of opening a dialog.
#include <QImage>
#include <QPainter>
#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "imaging/imageobject.h"
#include "lli/lli.h"

class ImagingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Errors().clear();
    app_ = LloCreateObject(lli::kClassApplication, 0, 1, 0, lli::kApplicationName);
    LloSetProperty(app_, lli::kPropErrorCallback, LlFunction(&ImagingFixture::OnError));
    LloSetProperty(app_, lli::kPropAppShowErrors, 0);
    CImageObject::SetApplication(app_);
  }
  void TearDown() override {
    CImageObject::SetApplication(0);
    LloDestroyObject(app_);
  }

  static std::vector<int>& Errors() {
    static std::vector<int> codes;
    return codes;
  }
  static int ErrorCount() { return static_cast<int>(Errors().size()); }
  static void NoErrors() {
    EXPECT_TRUE(Errors().empty()) << "first library error code: " << (Errors().empty() ? 0 : Errors()[0]);
  }
  LlHandle App() const { return app_; }

  // A 40 x 20 picture saved as PNG: red left half with a black 4 x 4 block in
  // its top-left corner, blue right half.
  static QString MarkedPicture(const QString& path) {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QPainter p(&img);
    p.fillRect(0, 0, 20, 20, Qt::red);
    p.fillRect(0, 0, 4, 4, Qt::black);
    p.end();
    img.save(path);
    return path;
  }

 private:
  static LlValue OnError(LlHandle error) {
    Errors().push_back(static_cast<int>(LloGetProperty(error, lli::kPropErrCode)));
    return 0;
  }
  LlHandle app_ = 0;
};

// Sets the image object's large work aside as the program does, but holds
// each piece of work on its thread until `open`: the test sees the
// user-interface thread while the work is in flight.
struct LatchedRunner {
  std::atomic<bool> open{false};
  int runs = 0;
  CImageObject::WorkRunner Runner() {
    return [this](const std::function<void()>& work) {
      ++runs;
      LliRunAside([&] {
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        work();
      });
    };
  }
};
