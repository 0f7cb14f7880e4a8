#include "app/telvoraapp.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "app/configuredialog.h"
#include "app/keychainsecretstore.h"
#include "app/settings.h"
#include "app/startup.h"
#include "imaging/errordialog.h"
#include "imaging/imageobject.h"
#include "imaging/libobject.h"
#include "platform/eventwindow.h"
#include "platform/messagebox.h"
#include "platform/paths.h"

namespace app {
namespace {

CTelvoraApp* g_app = nullptr;

const QString kMainTitle = QStringLiteral("TelVora! by Quillbrook Systems Inc.");
constexpr int kIdExit = 57665;
constexpr int kIdFirstRecentFile = 57616;

}  // namespace

CTelvoraApp::CTelvoraApp(QStringList args, SecretStore* secrets)
    : args_(std::move(args)), settingsFile_(platform::SettingsFilePath()) {
  g_app = this;
  sealed_ = std::make_unique<SealedSecretStore>(SealedSecretStore::KeyFileBeside(settingsFile_));
  if (secrets) {
    secrets_ = smtpSecrets_ = secrets;
  } else {
    // One keychain entry per settings file.
    keychain_ = std::make_unique<KeychainSecretStore>(QStringLiteral("POP password ") + settingsFile_,
                                                      *sealed_);
    secrets_ = keychain_.get();
    smtpKeychain_ = std::make_unique<KeychainSecretStore>(QStringLiteral("SMTP password ") + settingsFile_,
                                                          *sealed_);
    smtpSecrets_ = smtpKeychain_.get();
  }
}

CTelvoraApp::~CTelvoraApp() {
  mailSender_.reset();
  mainWindow_.reset();
  if (imagingApp_) {
    CImageObject::SetApplication(0);
    LloDestroyObject(imagingApp_);
  }
  if (socketsStarted_) platform::wsa::Cleanup();
  if (g_app == this) g_app = nullptr;
}

CTelvoraApp* CTelvoraApp::Instance() { return g_app; }

int CTelvoraApp::Run() {
  if (!InitInstance()) return 1;
  // The run lasts until the main window closes; nothing else ends it.
  QEventLoop loop;
  loop_ = &loop;
  if (!quitRequested_) loop.exec();
  loop_ = nullptr;
  return ExitInstance();
}

void CTelvoraApp::RequestQuit() {
  quitRequested_ = true;
  // Dialogs running their own loops (Configure, message boxes) end first.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget != mainWindow_.get() && widget->isVisible() && widget->isModal()) widget->close();
  }
  if (loop_) loop_->quit();
}

bool CTelvoraApp::InitInstance() {
  // The order matters: the form and document of the first fax window see the
  // settings record as constructed, and the Configure dialog of a system never
  // configured comes before the main window is shown.
  ComputeProgramFolder();
  // The imaging library with its desktop services, and its application object
  // in the one slot every image is created from.
  imaging::InstallDesktopImaging();
  imagingApp_ = CreateImagingApplication(this);
  if (!imagingApp_) return false;
  CImageObject::SetApplication(imagingApp_);
  // Only the embedding/automation switch counts; a file name is ignored.
  splashEnabled_ = SplashWanted(args_);
  if (!StartSockets()) return false;
  ApplyDialogColours();
  // The recent-file list is read, never written.
  recentFiles_ = ReadRecentFiles(settingsFile_);
  // The document template and the fax windows join the main window with the
  // main frame.
  if (!CreateMainWindow()) return false;
  mailSender_ = std::make_unique<mail::CMailSender>(this);
  // The first fax window (New) comes into being here, with its document and form.
  LoadSettings();
  ComputeFaxFilePath();
  CImageObject::SetDisplayColourCount(ComputeDisplayColourCount(mainWindow_->depth()));
  mainWindow_->show();
  mainWindow_->repaint();
  started_ = true;
  return true;
}

int CTelvoraApp::ExitInstance() {
  if (!started_) return 1;
  started_ = false;
  // Every key is written, whether or not anything changed.
  SaveSettings();
  mailSender_.reset();
  mainWindow_.reset();
  return 0;
}

bool CTelvoraApp::StartSockets() {
  // Exactly version 1.1 is wanted; any other grant is released again. The
  // mail sender starts the sockets once more for itself.
  const std::uint16_t wanted = platform::wsa::MakeVersion(1, 1);
  platform::wsa::StartupData data;
  if (platform::wsa::Startup(wanted, &data) == 0) {
    if (data.version == wanted) {
      socketsStarted_ = true;
      return true;
    }
    platform::wsa::Cleanup();
  }
  platform::MessageBox(QStringLiteral("Windows sockets initialization failed."));
  return false;
}

void CTelvoraApp::ComputeProgramFolder() { programFolder_ = faximage::ComputeProgramFolder(); }

void CTelvoraApp::ComputeFaxFilePath() {
  faxFilePath_ = faximage::ComputeFaxFilePath(programFolder_, outputKind_);
}

mail::MailSettings& CTelvoraApp::MailSettings() {
  return mailSender_ ? mailSender_->Job().settings : beforeSender_;
}

void CTelvoraApp::SetStatusText(const QString& text) {
  if (statusPane_) statusPane_->setText(text);
}

void CTelvoraApp::EnableSendFax(bool enable) { emit SendFaxEnabled(enable); }

void CTelvoraApp::Report(const mail::MailStatus& status) {
  unsigned icon = platform::MB_ICONEXCLAMATION;
  if (status.Informational())
    icon = platform::MB_ICONINFORMATION;
  else if (status.Caption() == QLatin1String("Can't Send Message"))
    icon = platform::MB_ICONHAND;  // the mail could not be put together
  platform::MessageBox(status.Message(), status.Caption(), platform::MB_OK | icon);
}

void CTelvoraApp::LoadSettings() {
  const SettingsStatus loaded = app::LoadSettings(MailSettings(), outputKind_, settingsFile_, *secrets_);
  if (!loaded.Ok()) platform::MessageBox(loaded.Message(), platform::ApplicationTitle(),
                                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
  app::LoadSubmission(MailSettings(), settingsFile_, *smtpSecrets_);
  if (MailSettings().smtpServer == kServerPrompt && !quitRequested_) RunConfigureDialog();
}

bool CTelvoraApp::SaveSettings() {
  const bool saved = app::SaveSettings(MailSettings(), outputKind_, settingsFile_, *secrets_);
  return app::SaveSubmission(MailSettings(), settingsFile_, *smtpSecrets_) && saved;
}

void CTelvoraApp::RunConfigureDialog() {
  // At start-up the main window is still hidden: the dialog then stands alone.
  QWidget* owner = mainWindow_ && mainWindow_->isVisible() ? mainWindow_.get() : nullptr;
  CConfigureDialog dialog(MailSettings(), outputKind_, owner);
  dialog.SetOutputKindHandler([this](faximage::OutputKind kind) {
    outputKind_ = kind;
    ComputeFaxFilePath();
  });
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.CopyTo(MailSettings(), outputKind_);
  ComputeFaxFilePath();
  SaveSettings();
}

void CTelvoraApp::ApplyDialogColours() {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, QColor(192, 192, 192));
  palette.setColor(QPalette::WindowText, Qt::black);
  QApplication::setPalette(palette, "QDialog");
  QApplication::setPalette(palette, "QMessageBox");
}

bool CTelvoraApp::CreateMainWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setObjectName(QStringLiteral("id2"));
  window->setWindowTitle(kMainTitle);
  window->setCentralWidget(new QMdiArea(window.get()));

  QMenu* file = window->menuBar()->addMenu(QStringLiteral("&File"));
  // The recent files are listed as read; nothing can open a document yet, and
  // a command nobody handles is shown disabled.
  if (recentFiles_.isEmpty()) {
    file->addAction(QStringLiteral("Recent File"))->setEnabled(false);
  } else {
    for (int i = 0; i < recentFiles_.size(); ++i) {
      QAction* recent = file->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(recentFiles_[i]));
      recent->setObjectName(QStringLiteral("id%1").arg(kIdFirstRecentFile + i));
      recent->setData(kIdFirstRecentFile + i);
      recent->setEnabled(false);
    }
  }
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  exit->setObjectName(QStringLiteral("id%1").arg(kIdExit));
  exit->setData(kIdExit);
  connect(exit, &QAction::triggered, window.get(), &QWidget::close);

  auto* pane = new QLabel(QStringLiteral("Ready"));
  window->statusBar()->addWidget(pane, 1);
  statusPane_ = pane;

  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->resize(area.width() * 3 / 4, area.height() * 3 / 4);
    window->move(area.center() - window->rect().center());
  }
  window->installEventFilter(this);
  mainWindow_ = std::move(window);
  return true;
}

bool CTelvoraApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_.get() && event->type() == QEvent::Close) {
    // Once the close has gone through, the run ends.
    QTimer::singleShot(0, this, [this] {
      if (loop_ && mainWindow_ && !mainWindow_->isVisible()) loop_->quit();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
