#include "app/telvoraapp.h"

#include "app/sentfaxeswindow.h"
#include "sentlog/recorder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "app/aboutbox.h"
#include "app/configuredialog.h"
#include "app/faxwindow.h"
#include "app/helpwindow.h"
#include "app/mainframe.h"
#include "app/splash.h"
#include "app/telvoradoc.h"
#include "fax/ui/sendfaxview.h"
#include "imaging/ui/imageobjectgui.h"
#include "platform/commandids.h"
#include "viewer/workingprogress.h"
#include "settings/keychainsecretstore.h"
#include "settings/settings.h"
#include "app/startup.h"
#include "imaging/ui/errordialog.h"
#include "imaging/imageobject.h"
#include "imaging/libobject.h"
#include "platform/eventwindow.h"
#include "platform/messagebox.h"
#include "platform/ui/openfiledialog.h"
#include "platform/paths.h"

namespace app {
namespace {

CTelvoraApp* g_app = nullptr;

constexpr int kRecentFileCount = 4;

// The Open dialog's filters: the template's image filter, PDF documents,
// then every file.
const QString kImageFilter = QStringLiteral(
    "Images *.BMP *.GIF *.JPG *.PCX *.PNG *.TGA *.TIF (*.BMP *.GIF *.JPG *.PCX *.PNG *.TGA *.TIF)");
const QString kPdfFilter = QStringLiteral("PDF Documents (*.pdf *.PDF)");
const QString kAllFilesFilter = QStringLiteral("All Files (*)");

}  // namespace

CTelvoraApp::CTelvoraApp(QStringList args, settings::SecretStore* secrets)
    : args_(std::move(args)), settingsFile_(platform::SettingsFilePath()) {
  g_app = this;
  sealed_ = std::make_unique<settings::SealedSecretStore>(settings::SealedSecretStore::KeyFileBeside(settingsFile_));
  if (secrets) {
    secrets_ = smtpSecrets_ = secrets;
  } else {
    // One keychain entry per settings file.
    keychain_ = std::make_unique<settings::KeychainSecretStore>(QStringLiteral("POP password ") + settingsFile_,
                                                      *sealed_);
    secrets_ = keychain_.get();
    smtpKeychain_ = std::make_unique<settings::KeychainSecretStore>(QStringLiteral("SMTP password ") + settingsFile_,
                                                          *sealed_);
    smtpSecrets_ = smtpKeychain_.get();
  }
}

CTelvoraApp::~CTelvoraApp() {
  mailSender_.reset();
  CSplashWnd::HideSplashScreen();
  mainWindow_.reset();
  CImageObject::SetProgressBarHost(nullptr);
  CImageObject::SetWorkRunner(nullptr);
  CImageObject::SetSaveAsQuestions(nullptr);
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
  // A fax half on its way is stopped, so that the server keeps no part of it.
  StopDeliveryForQuit();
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
  WarnAboutMissingData();
  // What a run that was killed while it rewrote the address book left beside
  // it goes before the first fax window reads the book.
  platform::RemoveStaleSaveFiles(fax::AddressBookPath());
  // The imaging library with its desktop services, and its application object
  // in the one slot every image is created from.
  imaging::InstallDesktopImaging();
  imagingApp_ = CreateImagingApplication(this);
  if (!imagingApp_) return false;
  CImageObject::SetApplication(imagingApp_);
  // Only the embedding/automation switch counts; a file name is ignored.
  splashEnabled_ = SplashWanted(args_);
  CSplashWnd::EnableSplashScreen(splashEnabled_);
  if (!StartSockets()) return false;
  ApplyDialogColours();
  // The recent-file list is read, never written.
  recentFiles_ = settings::ReadRecentFiles(settingsFile_);
  // The document template and the fax windows join the main window with the
  // main frame.
  if (!CreateMainWindow()) return false;
  mailSender_ = std::make_unique<mail::CMailSender>(this);
  // Every delivery goes into the record of sent faxes.
  sentRecorder_ = std::make_unique<sentlog::DeliveryRecorder>(settingsFile_);
  mailSender_->SetObserver(sentRecorder_.get());
  sentRecorder_->SetRecordedHandler([this](const sentlog::SentFax&) {
    if (sentFaxes_) sentFaxes_->Refresh();
  });
  // The first fax window, with its document and form, sees the settings
  // record as constructed: scanning counts as disabled, so nothing is scanned.
  NewDocument();
  LoadSettings();
  ComputeFaxFilePath();
  CImageObject::SetDisplayColourCount(ComputeDisplayColourCount(mainWindow_->depth()));
  mainWindow_->show();
  // The splash stays over its owner, as an owned pop-up does.
  if (CSplashWnd* splash = CSplashWnd::Current()) splash->raise();
  mainWindow_->repaint();
  if (currentFaxWindow_) currentFaxWindow_->showMaximized();
  mainWindow_->UpdateActions();
  started_ = true;
  return true;
}

int CTelvoraApp::ExitInstance() {
  if (!started_) return 1;
  started_ = false;
  // Every key is written, whether or not anything changed.
  SaveSettings();
  delete sentFaxes_;  // a window of its own, not one of the main window's
  mailSender_.reset();
  CSplashWnd::HideSplashScreen();
  mainWindow_.reset();
  return 0;
}

void CTelvoraApp::WarnAboutMissingData() {
  // A broken installation should say so on the terminal before a user meets
  // an empty tag line or a blank help window.
  const QString data = platform::DataFolder();
  for (const char* file : {"lutRS18.pcf", "help/index.html"}) {
    if (!QFileInfo::exists(data + QLatin1String(file)))
      qWarning("telvora: %s is missing from the data folder %s", file, qPrintable(data));
  }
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
  faxFilePath_ = faximage::ComputeFaxFilePath(outputKind_);
}

mail::MailSettings& CTelvoraApp::MailSettings() {
  return mailSender_ ? mailSender_->Job().settings : beforeSender_;
}

QMainWindow* CTelvoraApp::MainWindow() const { return mainWindow_.get(); }

CSplitter* CTelvoraApp::CurrentFaxWindow() const { return currentFaxWindow_; }

void CTelvoraApp::SetCurrentFaxWindow(CSplitter* window) { currentFaxWindow_ = window; }

void CTelvoraApp::SetStatusText(const QString& text) {
  if (mainWindow_) mainWindow_->StatusPane()->setText(text);
}

void CTelvoraApp::EnableSendFax(bool enable) {
  // The form that started the delivery, if its window is still open.
  if (deliveringForm_) deliveringForm_->EnableSendFax(enable);
  emit SendFaxEnabled(enable);
  if (mainWindow_) mainWindow_->ScheduleUpdate();
}

void CTelvoraApp::DeliveryStarting(fax::CSendFaxView* form) { deliveringForm_ = form; }

void CTelvoraApp::DeliveryEnded(int result) {
  // What the form held has gone out.
  if (result == mail::CSMTP::kDelivered && deliveringForm_) deliveringForm_->MarkSent();
}

bool CTelvoraApp::Delivering() const {
  return mailSender_ && mailSender_->Job().smtp && mailSender_->Job().smtp->Busy();
}

void CTelvoraApp::StopDeliveryForQuit() {
  if (!Delivering()) return;
  // As Stop does, without the "Send Aborted!" box: the program is ending.
  quitting_ = true;
  mailSender_->Stop();
}

void CTelvoraApp::ShowAbout() {
  CAboutDlg about(mainWindow_.get());
  about.exec();
}

CSplitter* CTelvoraApp::NewDocument() {
  if (!mainWindow_) return nullptr;
  CSplitter* window = mainWindow_->CreateFaxWindow();
  window->Form()->InitialUpdate();
  window->Document()->OnNewDocument(MailSettings().scannerDisabled);
  window->Form()->FocusFirstField();
  return window;
}

CSentFaxesWindow* CTelvoraApp::ShowSentFaxes() {
  if (!sentFaxes_) {
    sentFaxes_ = new CSentFaxesWindow(sentRecorder_ ? sentRecorder_->DatabasePath() : sentlog::DefaultDatabasePath());
    sentFaxes_->setAttribute(Qt::WA_DeleteOnClose);
    sentFaxes_->SetSendAgainHandler([this](const sentlog::SentFax& fax, const QString& file) { SendAgain(fax, file); });
  } else {
    sentFaxes_->Refresh();
  }
  sentFaxes_->show();
  sentFaxes_->raise();
  sentFaxes_->activateWindow();
  return sentFaxes_;
}

// A new fax window with the pages of a sent fax and its recipient filled in.
CSplitter* CTelvoraApp::SendAgain(const sentlog::SentFax& fax, const QString& file) {
  if (!mainWindow_) return nullptr;
  CSplitter* window = mainWindow_->CreateFaxWindow();
  window->Form()->InitialUpdate();
  if (file.isEmpty())
    window->Document()->OnNewDocument(true);
  else
    window->Document()->OnOpenDocument(file);
  window->Form()->SetRecipient(fax.name, fax.company, fax.number, QString());
  window->Form()->FocusFirstField();
  mainWindow_->ActivateFaxWindow(window);
  mainWindow_->activateWindow();
  mainWindow_->raise();
  return window;
}

CSplitter* CTelvoraApp::OpenDocumentFile(const QString& path) {
  if (!mainWindow_ || path.isEmpty()) return nullptr;
  const QFileInfo info(path);
  const QString absolute = info.absoluteFilePath();
  const QString canonical = info.canonicalFilePath();
  for (CSplitter* w : mainWindow_->FaxWindows()) {
    const QString open = w->Document()->PathName();
    if (open.isEmpty()) continue;
    if (open == absolute || (!canonical.isEmpty() && QFileInfo(open).canonicalFilePath() == canonical)) {
      mainWindow_->ActivateFaxWindow(w);
      return w;
    }
  }
  CSplitter* window = mainWindow_->CreateFaxWindow();
  window->Form()->InitialUpdate();
  window->Document()->OnOpenDocument(absolute);
  if (window->Document()->LoadFailed()) {
    // The library has said what went wrong; a window with no picture of the
    // file would only stand in the way, and the file is no recent one.
    window->close();
    recentFiles_.removeAll(absolute);
    mainWindow_->SetRecentFiles(recentFiles_);
    return nullptr;
  }
  window->Form()->FocusFirstField();
  // The list grows as files are opened; it is not written back.
  recentFiles_.removeAll(absolute);
  recentFiles_.prepend(absolute);
  while (recentFiles_.size() > kRecentFileCount) recentFiles_.removeLast();
  mainWindow_->SetRecentFiles(recentFiles_);
  return window;
}

CSplitter* CTelvoraApp::OpenDroppedFiles(const QStringList& files) {
  if (!mainWindow_ || files.isEmpty()) return nullptr;
  if (files.size() == 1) return OpenDocumentFile(files.front());
  // Several files make one new fax, named after the first; it stands for no
  // one file, so opening any of them again builds a window of its own.
  CSplitter* window = mainWindow_->CreateFaxWindow();
  window->Form()->InitialUpdate();
  window->Document()->SetTitle(QFileInfo(files.front()).fileName());
  window->AddPagesFromFiles(files);
  window->Form()->FocusFirstField();
  return window;
}

QString CTelvoraApp::AskOpenFileName() {
  return platform::AskOpenFileName(mainWindow_.get(), {kImageFilter, kPdfFilter, kAllFilesFilter});
}

bool CTelvoraApp::OnUpdateCommand(int id, platform::CommandState& state) {
  if (id >= cmd::kRecentFirst && id <= cmd::kRecentLast) {
    state.enabled = id - cmd::kRecentFirst < recentFiles_.size();
    return true;
  }
  switch (id) {
    case cmd::kNew:
    case cmd::kOpen:
    case cmd::kAbout:
    case cmd::kExit:
    case cmd::kSentFaxes:
      return true;
    default:
      return false;
  }
}

bool CTelvoraApp::OnCommand(int id) {
  if (id >= cmd::kRecentFirst && id <= cmd::kRecentLast) {
    const int index = id - cmd::kRecentFirst;
    if (index < recentFiles_.size()) OpenDocumentFile(recentFiles_[index]);
    return true;
  }
  switch (id) {
    case cmd::kNew:
      NewDocument();
      return true;
    case cmd::kOpen:
      OpenDocumentFile(AskOpenFileName());
      return true;
    case cmd::kAbout:
      ShowAbout();
      return true;
    case cmd::kSentFaxes:
      ShowSentFaxes();
      return true;
    case cmd::kExit:
      if (mainWindow_) mainWindow_->close();
      return true;
    default:
      return false;
  }
}

void CTelvoraApp::Report(const mail::MailStatus& status) {
  if (quitting_) return;
  unsigned icon = platform::MB_ICONEXCLAMATION;
  if (status.Informational())
    icon = platform::MB_ICONINFORMATION;
  else if (status.NotComposed())
    icon = platform::MB_ICONHAND;
  platform::MessageBox(status.Message(), status.Caption(), platform::MB_OK | icon);
}

void CTelvoraApp::LoadSettings() {
  const platform::ProfileSnapshot file(settingsFile_);  // read once, however large
  const settings::SettingsStatus loaded =
      settings::LoadSettings(MailSettings(), outputKind_, file, settingsFile_, *secrets_);
  if (!loaded.Ok()) platform::MessageBox(loaded.Message(), platform::ApplicationTitle(),
                                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
  settings::LoadSubmission(MailSettings(), file, *smtpSecrets_);
  if (MailSettings().smtpServer == settings::kServerPrompt && !quitRequested_) RunConfigureDialog();
}

bool CTelvoraApp::SaveSettings() {
  // One read and one write of the file for both parts.
  const platform::ProfileSnapshot profile(settingsFile_);
  return settings::SaveSettings(MailSettings(), outputKind_, profile, settingsFile_, *secrets_,
                                settings::SubmissionEntries(MailSettings(), profile, *smtpSecrets_));
}

void CTelvoraApp::RunConfigureDialog() {
  // At start-up the main window is still hidden: the dialog then stands alone.
  QWidget* owner = mainWindow_ && mainWindow_->isVisible() ? mainWindow_.get() : nullptr;
  CConfigureDialog dialog(MailSettings(), outputKind_, owner);
  dialog.SetOutputKindHandler([this](faximage::OutputKind kind) {
    outputKind_ = kind;
    ComputeFaxFilePath();
  });
  dialog.SetKeepPolicy(sentlog::LoadKeepPolicy(settingsFile_));
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.CopyTo(MailSettings(), outputKind_);
  ComputeFaxFilePath();
  sentlog::SaveKeepPolicy(dialog.KeepPolicyValue(), settingsFile_);
  // The user asked for these settings to be kept: say so when they cannot be
  // (the file is kept as it is when it cannot be read).
  if (!SaveSettings())
    platform::MessageBox(QStringLiteral("The settings could not be saved to \"%1\".").arg(settingsFile_),
                         platform::ApplicationTitle(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CTelvoraApp::ApplyDialogColours() {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, QColor(192, 192, 192));
  // Black text only where a control can be used: a disabled label, box or
  // button is dark grey, which still reads on the grey face (the style's own
  // light grey would vanish on it), or it would look as usable as the rest.
  palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  QApplication::setPalette(palette, "QDialog");
  QApplication::setPalette(palette, "QMessageBox");
}

bool CTelvoraApp::CreateMainWindow() {
  auto window = std::make_unique<CMainFrame>(this, this, [this] { return MailSettings().scannerDisabled; });
  window->SetRecentFiles(recentFiles_);
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->resize(area.width() * 3 / 4, area.height() * 3 / 4);
    window->move(area.center() - window->rect().center());
  }
  window->installEventFilter(this);
  window->SetFileDropHandler([this](const QStringList& files) { OpenDroppedFiles(files); });
  // Long library work shows its progress in the status bar and lets the
  // window system in at every step; Save As asks with the desktop's dialogs.
  progressBar_ = std::make_unique<viewer::CWorkingProgress>(window->statusBar());
  CImageObject::SetProgressBarHost(progressBar_.get());
  // Large pictures are worked on away from the event loop, which goes on
  // painting meanwhile.
  CImageObject::SetWorkRunner(&LliRunAside);
  saveAsQuestions_ = std::make_unique<DialogSaveAsQuestions>();
  CImageObject::SetSaveAsQuestions(saveAsQuestions_.get());
  mainWindow_ = std::move(window);
  InstallHelpWindow(mainWindow_.get());
  CSplashWnd::ShowSplashScreen(mainWindow_.get());
  return true;
}

bool CTelvoraApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_.get() && event->type() == QEvent::Close) {
    // Exit or the title bar's close during a delivery: the fax would be
    // dropped half-sent, so the user says first.
    if (Delivering() &&
        platform::MessageBox(QStringLiteral("A fax is being sent. Stop it and quit?"), platform::ApplicationTitle(),
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
      event->ignore();
      return true;
    }
    // Once the close has gone through (the fax windows may still keep it),
    // the delivery stops and the run ends.
    QTimer::singleShot(0, this, [this] {
      if (!mainWindow_ || mainWindow_->isVisible()) return;
      StopDeliveryForQuit();
      if (loop_) loop_->quit();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
