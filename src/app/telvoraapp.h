#pragma once
// The application object: runs start-up in its fixed order, owns what lives
// for the whole run (settings, paths, output kind, the main window), and saves
// every setting at shutdown.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "settings/secretstore.h"
#include "fax/ui/formhost.h"
#include "faximage/faxfilepath.h"
#include "mail/mailsender.h"
#include "mail/mailsettings.h"
#include "platform/commandtarget.h"

class QEventLoop;
class QMainWindow;
class ProgressBarHost;
class SaveAsQuestions;

namespace fax {
class CSendFaxView;
}
namespace sentlog {
class DeliveryRecorder;
struct SentFax;
}

namespace app {

class CMainFrame;
class CSentFaxesWindow;
class CSplitter;
class CHelpWindow;

class CTelvoraApp : public QObject,
                    public mail::CMailSenderUi,
                    public fax::FormHost,
                    public platform::CommandTarget {
  Q_OBJECT

 public:
  // `args` as QCoreApplication::arguments() gives them. With no `secrets` the
  // POP and SMTP passwords go to the keychain, else sealed beside the
  // settings file.
  explicit CTelvoraApp(QStringList args, settings::SecretStore* secrets = nullptr);
  ~CTelvoraApp() override;

  // The one application object of the run, or nullptr.
  static CTelvoraApp* Instance();

  // Start-up, the event loop until the main window closes, shutdown. Returns
  // the exit status: 0, or 1 when start-up failed.
  int Run();
  bool InitInstance();
  int ExitInstance();
  // A request from outside to end the run (the session ends, the process is
  // told to terminate): open dialogs are cancelled and the run ends the
  // orderly way, saving the settings. During start-up it takes effect as soon
  // as start-up is through.
  void RequestQuit();

  const QString& ProgramFolder() const { return programFolder_; }
  const QString& FaxFilePath() const { return faxFilePath_; }
  faximage::OutputKind OutputKind() const { return outputKind_; }
  // The mail sender owns the settings record (in its mail job); before it
  // exists, during start-up, the record as constructed stands in.
  mail::MailSettings& MailSettings();
  const QString& SettingsFile() const { return settingsFile_; }
  bool SplashEnabled() const { return splashEnabled_; }
  const QStringList& RecentFiles() const { return recentFiles_; }
  QMainWindow* MainWindow() const;
  CMainFrame* Frame() const { return mainWindow_.get(); }
  // The most recently built fax window (null once it has been closed).
  CSplitter* CurrentFaxWindow() const;
  void SetCurrentFaxWindow(CSplitter* window);

  // New: a new document in a new fax window, which becomes current.
  CSplitter* NewDocument();
  // Open: a file already open activates its window; otherwise a new fax
  // window loads it, and the path goes to the top of the recent-file list.
  CSplitter* OpenDocumentFile(const QString& path);
  // Sent Faxes (Ctrl+Shift+L): the one window of the record, newest fax selected.
  CSentFaxesWindow* ShowSentFaxes();
  CSplitter* SendAgain(const sentlog::SentFax& fax, const QString& file);
  // Files dropped on the main window: one is opened as Open does, several
  // become the pages of one new fax window.
  CSplitter* OpenDroppedFiles(const QStringList& files);
  // The Open dialog; an empty string when it was cancelled.
  QString AskOpenFileName();

  void ComputeProgramFolder();
  void ComputeFaxFilePath();
  void SetStatusText(const QString& text) override;
  // The mail sender's request to enable or disable Send Fax, passed on to the
  // current fax window's form through SendFaxEnabled().
  void EnableSendFax(bool enable) override;
  // How a delivery ended, or why it could not start, as a message box.
  void Report(const mail::MailStatus& status) override;
  void LoadSettings();
  bool SaveSettings();
  // fax::FormHost
  mail::CMailSender* MailSender() override { return mailSender_.get(); }
  QString FaxFilePath() override { return faxFilePath_; }
  void RunConfigureDialog() override;
  void ShowAbout() override;
  void DeliveryStarting(fax::CSendFaxView* form) override;
  void DeliveryEnded(int result) override;
  // A fax is on its way to the mail server.
  bool Delivering() const;
  sentlog::DeliveryRecorder* SentRecorder() override { return sentRecorder_.get(); }

  // platform::CommandTarget: New, Open, the recent files, About, Exit.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

 signals:
  void SendFaxEnabled(bool enable);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool StartSockets();
  // Ends a running delivery as Stop does, telling nobody: the run is ending.
  void StopDeliveryForQuit();
  bool quitting_ = false;
  void WarnAboutMissingData();
  bool quitRequested_ = false;
  void ApplyDialogColours();
  bool CreateMainWindow();

  QStringList args_;
  QString settingsFile_;
  std::unique_ptr<settings::SecretStore> sealed_;
  std::unique_ptr<settings::SecretStore> keychain_;
  settings::SecretStore* secrets_ = nullptr;
  std::unique_ptr<settings::SecretStore> smtpKeychain_;
  settings::SecretStore* smtpSecrets_ = nullptr;

  QString programFolder_;
  QString faxFilePath_;
  faximage::OutputKind outputKind_ = faximage::OutputKind::Tiff;
  // The recorder outlives the sender that reports to it.
  std::unique_ptr<sentlog::DeliveryRecorder> sentRecorder_;
  std::unique_ptr<mail::CMailSender> mailSender_;
  mail::MailSettings beforeSender_;
  bool splashEnabled_ = true;
  QStringList recentFiles_;

  std::unique_ptr<CMainFrame> mainWindow_;
  QPointer<CSplitter> currentFaxWindow_;
  QPointer<CSentFaxesWindow> sentFaxes_;
  QPointer<fax::CSendFaxView> deliveringForm_;
  std::unique_ptr<ProgressBarHost> progressBar_;
  std::unique_ptr<SaveAsQuestions> saveAsQuestions_;

  QPointer<QEventLoop> loop_;
  bool started_ = false;
  bool socketsStarted_ = false;
  std::uint32_t imagingApp_ = 0;  // the imaging library's application object
};

}  // namespace app
