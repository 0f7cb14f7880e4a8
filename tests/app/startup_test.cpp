/*
 * Tests start-up: the colour count derived from a screen's bits per pixel, which command lines
 * switch the splash off, and full start-ups of the application object against settings files in
 * fresh folders. FreshSettings points XDG_CONFIG_HOME at a new folder on each call and leaves it
 * set, so each start-up test calls it before building its secret store and app. A first run shows
 * Configure before the main window and writes defaults on exit. A configured run skips Configure
 * and rewrites every key, while a scripted socket fault ends start-up with one message and writes
 * nothing. The last test checks that a keychain store with no session bus falls back to sealed
 * secrets in time.
 */
#include "app/startup.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/configuredialog.h"
#include "settings/keychainsecretstore.h"
#include "settings/secretstore.h"
#include "app/telvoraapp.h"
#include "appdriver.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "platform/eventwindow.h"
#include "platform/paths.h"
#include "support/scriptednetwork.h"
#include "support/testenv.h"

namespace {

using faximage::OutputKind;

// Below 4 bits the count is raised to 16; from 4 bits up it is 2 to the power of the bits. At 32
// bits that is 4294967296, which needs a 64-bit result.
TEST(DisplayColourCount, FromBitsPerPixel) {
  const std::pair<int, std::uint64_t> cases[] = {
      {1, 16},         {4, 16},          {8, 256},          {15, 32768},
      {16, 65536},     {24, 16777216},   {32, 4294967296ull}};
  for (const auto& [bits, count] : cases) EXPECT_EQ(app::ComputeDisplayColourCount(bits), count) << bits;
}

TEST(CommandLine, OnlyEmbeddingOrAutomationSwitchesOffTheSplash) {
  // A switch is one leading slash or dash followed by embedding or automation, in any case. The
  // first entry is the program and is never read as a switch, and a second dash leaves -embedding,
  // which is no switch name.
  const std::pair<QStringList, bool> cases[] = {
      {{"telvora"}, true},
      {{"telvora", "/embedding"}, false},
      {{"telvora", "-Automation"}, false},
      {{"telvora", "/EMBEDDING"}, false},
      {{"telvora", "picture.bmp", "-automation"}, false},
      {{"telvora", "picture.bmp"}, true},
      {{"telvora", "Embedding"}, true},      // no switch character
      {{"telvora", "--embedding"}, true},    // "-embedding" is no switch name
      {{"telvora", "/Embeddings"}, true},
      {{"telvora", "/"}, true},
      {{"/embedding"}, true},                // the program itself is no argument
  };
  for (const auto& [args, splash] : cases) EXPECT_EQ(app::SplashWanted(args), splash) << args.join(' ').toStdString();
}

// Points the settings at an empty folder of its own.
QString FreshSettings(const QByteArray& content = {}) {
  // The counter gives each call its own folder, startcfg1, startcfg2 and so on, so no earlier
  // test's settings leak in. Empty content writes no file, which makes a first run.
  static int n = 0;
  QString dir = testenv::Root() + QStringLiteral("/startcfg%1").arg(++n);
  QDir().mkpath(dir + "/telvora");
  qputenv("XDG_CONFIG_HOME", dir.toLocal8Bit());
  QString file = dir + "/telvora/telvora.ini";
  if (!content.isEmpty()) testenv::WriteFile(file, content);
  return file;
}

// Presses File > Exit once the main window is up.
void ExitWhenShown(app::CTelvoraApp& telvora, bool* exited) {
  // Reschedules itself every 20 ms until the main window is visible. The timer is tied to telvora,
  // so it never fires after the app is gone, and an ASSERT inside the lambda returns only from the
  // lambda.
  QTimer::singleShot(20, &telvora, [&telvora, exited] {
    QMainWindow* w = telvora.MainWindow();
    if (w && w->isVisible()) {
      auto* exit = w->findChild<QAction*>("id57665");
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->text(), "E&xit");
      *exited = true;
      exit->trigger();
    } else {
      ExitWhenShown(telvora, exited);
    }
  });
}

TEST(StartUp, FirstRunShowsConfigureBeforeMainWindowAndExitWritesDefaults) {
  QString file = FreshSettings();
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  app::CTelvoraApp telvora({"telvora"}, &secrets);
  bool dialogSeen = false, mainHiddenThen = false, exited = false;
  QObject guard;
  // The hook rejects Configure as soon as it appears and records whether the main window was still
  // absent or hidden at that moment.
  apptest::WhenModalShows<app::CConfigureDialog>(&guard, [&](app::CConfigureDialog* d) {
    dialogSeen = true;
    mainHiddenThen = !telvora.MainWindow() || !telvora.MainWindow()->isVisible();
    d->reject();
  });
  QTimer::singleShot(0, [&] {
    // The dialog runs inside start-up; the exit press waits for the main window.
    ExitWhenShown(telvora, &exited);
  });
  // Run returns only after the exit action, so the settings file is read after shutdown.
  EXPECT_EQ(telvora.Run(), 0);
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(mainHiddenThen);
  EXPECT_TRUE(exited);

  QList<QByteArray> lines = testenv::ReadFile(file).split('\n');
  ASSERT_EQ(lines.size(), 17);
  ASSERT_TRUE(lines[7].startsWith("Password={secretbox}"));
  lines[7] = "Password=";
  const QList<QByteArray> expected = {
      "[SMTP]", "Server=Enter server here", "Port=0", "[POP]", "Server=Enter POP server here",
      "Port=0", "Mailbox=Enter Mailbox", "Password=", "[UserInfo]", "Name=Enter Name",
      "Address=Enter e-mail address", "Prefix=remote-printer.",
      "Postfix=" + mail::kDefaultAddressPostfix.toUtf8(), "DisbleScanner=0", "FitImageToPage=1",
      "TiffFormat=1", ""};
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(testenv::ReadFile(file).contains("Enter Password"));
}

TEST(StartUp, ConfiguredRunSkipsDialogReadsRecentFilesAndRewritesEveryKey) {
  QString file = FreshSettings(
      "[SMTP]\nServer=mail.example.com\n[UserInfo]\nTiffFormat=0\n"
      "[Recent File List]\nFile1=/pics/a.bmp\nFile2=/pics/b.tif\n");
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  // -Embedding turns the splash off, and the picture argument is the same as the first recent
  // file.
  app::CTelvoraApp telvora({"telvora", "/pics/a.bmp", "-Embedding"}, &secrets);
  bool dialogSeen = false;
  QObject guard;
  apptest::WhenModalShows<app::CConfigureDialog>(
      &guard, [&](app::CConfigureDialog* d) {
        dialogSeen = true;
        d->reject();
      },
      30);
  ASSERT_TRUE(telvora.InitInstance());
  EXPECT_FALSE(dialogSeen);
  EXPECT_FALSE(telvora.SplashEnabled());
  // TiffFormat=0 selects PostScript output, so the fax file is fax.ps in the work folder.
  EXPECT_EQ(telvora.OutputKind(), OutputKind::PostScript);
  EXPECT_EQ(telvora.FaxFilePath(), platform::WorkFolder() + "fax.ps");
  EXPECT_EQ(telvora.RecentFiles(), QStringList({"/pics/a.bmp", "/pics/b.tif"}));
  auto* second = telvora.MainWindow()->findChild<QAction*>("id57617");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text(), "&2 /pics/b.tif");
  EXPECT_EQ(telvora.MainWindow()->windowTitle(), "TelVora! by Quillbrook Systems Inc. - [TelVora!]");
  EXPECT_TRUE(telvora.MainWindow()->isVisible());
  EXPECT_GT(CImageObject::DisplayColourCount(), 256u);  // offscreen screens are 32 bits deep
  // Images are created from the imaging library's application object, which
  // points back at the program's.
  ASSERT_NE(CImageObject::Application(), 0u);
  EXPECT_EQ(LloGetProperty(CImageObject::Application(), lli::kPropUserValue, 0),
            LlValue(static_cast<void*>(&telvora)));
  // The mail sender holds the settings record and reports into the status bar.
  ASSERT_NE(telvora.MailSender(), nullptr);
  // Comparing addresses rather than values proves that the sender shares the app's settings record
  // instead of holding a copy.
  EXPECT_EQ(&telvora.MailSettings(), &telvora.MailSender()->Job().settings);
  EXPECT_EQ(telvora.MailSettings().smtpServer, "mail.example.com");
  static_cast<mail::CMailSenderUi&>(telvora).SetStatusText("Sending...");
  auto* pane = telvora.MainWindow()->statusBar()->findChild<QLabel*>();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->text(), "Sending...");
  EXPECT_EQ(telvora.ExitInstance(), 0);

  QByteArray after = testenv::ReadFile(file);
  EXPECT_TRUE(after.contains("[Recent File List]\nFile1=/pics/a.bmp\nFile2=/pics/b.tif\n"));
  // After exit every key is present: the missing POP values get their defaults, and the given SMTP
  // server stays first.
  for (const char* key : {"Port=0", "Server=Enter POP server here", "Mailbox=", "Password={secretbox}",
                          "Name=", "Address=", "Prefix=", "Postfix=", "DisbleScanner=", "FitImageToPage=",
                          "TiffFormat=0"})
    EXPECT_TRUE(after.contains(key)) << key;
  EXPECT_TRUE(after.startsWith("[SMTP]\nServer=mail.example.com\nPort=0\n"));
}

TEST(StartUp, SocketsThatCannotStartEndStartUpWithMessageAndWriteNothing) {
  QString file = FreshSettings("[SMTP]\nServer=mail.example.com\n");
  const QByteArray before = testenv::ReadFile(file);
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  testenv::Boxes().Clear();
  // The fault is set before the app is built and cleared after it is destroyed, so later tests
  // start normally.
  testenv::SetStartupFault(10091);  // the sockets service is not ready
  {
    app::CTelvoraApp telvora({"telvora"}, &secrets);
    EXPECT_EQ(telvora.Run(), 1);
    EXPECT_EQ(telvora.MainWindow(), nullptr);
  }
  testenv::SetStartupFault(0);
  // Exactly one box is allowed, and it must carry this text and caption.
  ASSERT_EQ(testenv::Boxes().shown.size(), 1u);
  EXPECT_EQ(testenv::Boxes().shown[0].text, "Windows sockets initialization failed.");
  EXPECT_EQ(testenv::Boxes().shown[0].caption, "Telvora Windows Application");
  EXPECT_EQ(testenv::ReadFile(file), before);  // a failed start saves nothing
}

TEST(KeychainSecretStore, SilentKeychainFallsBackToSealedQuickly) {
  QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // The bus address names a socket that does not exist, so the keychain never answers and the
  // store must fall back within the five seconds checked below.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + testenv::Root().toLocal8Bit() + "/no-bus");
  settings::SealedSecretStore sealed(testenv::Root() + "/keychain-test.key");
  settings::KeychainSecretStore store("test entry", sealed, 1500);
  QElapsedTimer clock;
  clock.start();
  QString stored = store.Protect("pw");
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(stored.startsWith(settings::kSealedPrefix));
  EXPECT_FALSE(store.KeychainAnswered());
  EXPECT_EQ(store.Reveal(stored), "pw");
  // With no keychain, the keychain marker cannot be revealed and gives nullopt. Text without a
  // prefix comes back as it stands.
  EXPECT_EQ(store.Reveal(settings::kKeychainMarker), std::nullopt);
  EXPECT_EQ(store.Reveal("old clear text"), "old clear text");
  // The old bus address is restored, or removed if it was empty.
  if (saved.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

}  // namespace
