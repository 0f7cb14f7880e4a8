#pragma once
// Drives the desktop program in widget tests: the program started on
// settings of its own, and modal dialogs answered from inside their own
// event loop.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/mainframe.h"
#include "app/telvoraapp.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "platform/ui/openfiledialog.h"
#include "settings/secretstore.h"
#include "support/testenv.h"

namespace apptest {

// Save As answered instead of asked: the file name is `target` (empty:
// the user cancelled), and the questions are counted.
class AnsweredSaveAs : public SaveAsQuestions {
 public:
  QString AskSavePath(LlValue, const std::vector<imaging::SaveFilter>&) override {
    ++asked;
    return target;
  }
  int AskJpegQuality(LlValue) override { return 0; }
  int AskTiffFormat(LlValue, int) override { return 0; }
  QString target;
  int asked = 0;
};

// telvora started as from the desktop (automated), each test on a settings
// file of its own: a mail server is set and the scanner is off, so that the
// start asks nothing and no scan runs unless a test turns it on.
class RunningApp : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    const QString dir = testenv::Root() + QStringLiteral("/app%1").arg(++n);
    QDir().mkpath(dir + "/telvora");
    qputenv("XDG_CONFIG_HOME", dir.toLocal8Bit());
    settings_ = dir + "/telvora/telvora.ini";
    testenv::WriteFile(settings_, "[SMTP]\nServer=mail.example.com\n[UserInfo]\nDisbleScanner=1\n");
    secrets_ = std::make_unique<settings::SealedSecretStore>(settings::SealedSecretStore::KeyFileBeside(settings_));
    app_ = std::make_unique<app::CTelvoraApp>(QStringList{"telvora", "-Automation"}, secrets_.get());
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    QApplication::processEvents();
  }
  void TearDown() override {
    CImageObject::SetSaveAsQuestions(nullptr);
    LliSetScanChooser(nullptr);
    qunsetenv("SANE_CONFIG_DIR");
    platform::SetOpenFilesChooser(nullptr);
    if (app_) app_->ExitInstance();
    app_.reset();
    testenv::Boxes().Clear();
  }

  // Pending events handled and the commands' enabled state brought up to date.
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    frame_->UpdateActions();
  }
  // A picture of one colour in the program folder; its size tells pictures apart.
  QString Picture(const QString& name, QSize size = {40, 30}, QColor colour = Qt::darkCyan) {
    const QString path = testenv::ProgramDir() + "/" + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
  }

  // Closes `window` (a fax window, or the main window to quit), the close
  // question answered with `reply` and Save As, should it come, by
  // `saveAs`; the boxes shown stay recorded. True when it closed.
  bool CloseAnswering(QWidget* window, int reply, SaveAsQuestions* saveAs = nullptr) {
    testenv::Boxes().Clear();
    testenv::Boxes().replies = {reply};
    CImageObject::SetSaveAsQuestions(saveAs);
    const bool closed = window->close();
    CImageObject::SetSaveAsQuestions(nullptr);
    return closed;
  }
  // Scanning on, with SANE's test backend as the one scanner (a colour
  // pattern of 80 x 100 mm at 50 dpi), taken without asking.
  void UseTestScanner() {
    const QString sane = testenv::Root() + "/sane-app";
    ASSERT_TRUE(testenv::WriteFile(sane + "/dll.conf", "test\n"));
    ASSERT_TRUE(testenv::WriteFile(sane + "/test.conf", "number_of_devices 1\nresolution 50.0\n"
                                                        "test-picture \"Color pattern\"\nbr_x 80.0\nbr_y 100.0\n"));
    qputenv("SANE_CONFIG_DIR", sane.toUtf8());
    LliSetScanChooser([](const std::vector<LliScanDevice>&, int current) { return current; });
    app_->MailSettings().scannerDisabled = false;
  }

  QString settings_;
  std::unique_ptr<settings::SealedSecretStore> secrets_;
  std::unique_ptr<app::CTelvoraApp> app_;
  app::CMainFrame* frame_ = nullptr;
};

template <typename Dialog>
void WhenModalShows(QObject* context, std::function<void(Dialog*)> script, int attempts = 500) {
  QTimer::singleShot(10, context, [context, script, attempts] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      script(dialog);
    } else if (attempts > 0) {
      WhenModalShows<Dialog>(context, script, attempts - 1);
    }
  });
}

}  // namespace apptest
