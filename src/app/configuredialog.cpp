#include "app/configuredialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QIntValidator>
#include <QTimer>

#include "settings/settings.h"
#include "mail/smtp.h"
#include "platform/commandids.h"
#include "platform/ui/dialogunits.h"
#include "platform/helpengine.h"
#include "platform/messagebox.h"
#include "platform/winsock.h"

namespace app {
namespace {

enum class Kind { Group, Static, Edit, Password, Button, DefaultButton, Check, Combo };

constexpr int kIdSecurity = CConfigureDialog::kIdSecurity;
constexpr int kIdUser = CConfigureDialog::kIdUser;
constexpr int kIdSmtpPassword = CConfigureDialog::kIdSmtpPassword;
constexpr int kIdTest = CConfigureDialog::kIdTest;
constexpr int kIdKeepFiles = CConfigureDialog::kIdKeepFiles;
constexpr int kIdKeepDays = CConfigureDialog::kIdKeepDays;
constexpr int kIdFaxNumber = CConfigureDialog::kIdFaxNumber;
constexpr int kIdTagLine = CConfigureDialog::kIdTagLine;
constexpr int kIdTagCodes = CConfigureDialog::kIdTagCodes;
// What the tag line field shows while no format of the user's is set: the
// program's own line.
const QString kDefaultTagLineText = QStringLiteral("%$");

struct ControlLayout {
  int id;  // 0: a caption without an id
  Kind kind;
  const char* caption;
  int x, y, w, h;  // dialog units
};

// The layout, in the order the controls are stacked (group boxes below what
// they frame).
constexpr ControlLayout kControls[] = {
    {0, Kind::Group, "SMTP: Outbound Mail", 7, 8, 132, 60},
    {0, Kind::Static, "Server", 15, 26, 28, 12},
    {100, Kind::Edit, "", 47, 25, 84, 15},
    {0, Kind::Static, "Port", 15, 46, 28, 12},
    {101, Kind::Edit, "", 47, 45, 32, 15},
    {102, Kind::Button, "Default", 84, 45, 46, 15},
    {0, Kind::Group, "User Information", 7, 72, 132, 60},
    {0, Kind::Static, "Name", 16, 84, 24, 12},
    {108, Kind::Edit, "", 48, 84, 84, 15},
    {0, Kind::Static, "Address", 16, 108, 32, 12},
    {109, Kind::Edit, "", 48, 108, 84, 15},
    {0, Kind::Group, "POP: Inbound Mail", 144, 8, 132, 124},
    {0, Kind::Static, "Server", 152, 26, 28, 12},
    {103, Kind::Edit, "", 184, 25, 84, 15},
    {0, Kind::Static, "Port", 152, 46, 28, 12},
    {104, Kind::Edit, "", 184, 46, 32, 15},
    {105, Kind::Button, "Default", 221, 46, 46, 15},
    {0, Kind::Static, "Mailbox", 152, 85, 28, 12},
    {106, Kind::Edit, "", 192, 84, 76, 15},
    {0, Kind::Static, "Password", 152, 105, 36, 12},
    {107, Kind::Password, "", 192, 104, 76, 15},
    {1043, Kind::Static, "E-mail Prefix:", 8, 139, 27, 17},
    {1044, Kind::Edit, "", 38, 140, 71, 12},
    {1045, Kind::Static, "E-mail Postfix:", 120, 138, 25, 16},
    {1046, Kind::Edit, "", 148, 140, 128, 12},
    {1048, Kind::Check, "Disable Scanner", 11, 169, 66, 10},
    {1052, Kind::Group, "Output File Format", 81, 161, 84, 25},
    {1053, Kind::Check, "Tiff", 85, 171, 25, 10},
    {1054, Kind::Check, "PostScript", 113, 171, 43, 10},
    {1, Kind::DefaultButton, "OK", 177, 169, 50, 14},
    {2, Kind::Button, "Cancel", 231, 169, 50, 14},
    // Security and login at the SMTP server, in a column of their own to the
    // right, so everything above keeps its place.
    {0, Kind::Group, "SMTP: Security and Login", 281, 8, 132, 124},
    {0, Kind::Static, "Security", 289, 26, 38, 12},
    {kIdSecurity, Kind::Combo, "", 329, 25, 76, 15},
    {0, Kind::Static, "User", 289, 46, 38, 12},
    {kIdUser, Kind::Edit, "", 329, 45, 76, 15},
    {0, Kind::Static, "Password", 289, 66, 38, 12},
    {kIdSmtpPassword, Kind::Password, "", 329, 65, 76, 15},
    {0, Kind::Static, "Port 587 is for STARTTLS, 465 for TLS. A login needs one of them.", 289, 85, 116, 20},
    {kIdTest, Kind::Button, "Test", 355, 109, 50, 15},
    // The sender's fax number and the tag line across the top of every
    // page, in a column of their own.
    {0, Kind::Group, "User Information: Tag Line", 418, 8, 132, 178},
    {0, Kind::Static, "Fax Number", 426, 26, 40, 12},
    {kIdFaxNumber, Kind::Edit, "", 468, 25, 74, 15},
    {0, Kind::Static, "Tag line", 426, 46, 40, 12},
    {kIdTagLine, Kind::Edit, "", 426, 58, 116, 15},
    {kIdTagCodes, Kind::Static,
     "Codes: %s your name, %m your address, %n your fax number, %p page, %t pages, %$ the program's "
     "line; date and time as in strftime: %a %d %b %Y %H:%M. A | starts the next field.",
     426, 78, 116, 100},
    // Below the security column, how long the files of sent faxes are kept.
    {0, Kind::Group, "Sent Faxes", 281, 136, 132, 50},
    {kIdKeepFiles, Kind::Check, "Keep the fax files", 289, 150, 116, 10},
    {0, Kind::Static, "Keep them for", 289, 168, 52, 12},
    {kIdKeepDays, Kind::Edit, "", 343, 166, 26, 14},
    {0, Kind::Static, "days", 373, 168, 30, 12},
};

constexpr int kTabOrder[] = {100,         101,     102,     108,          109,         103,  104,  105,
                             106,         107,     kIdSecurity, kIdUser, kIdSmtpPassword, kIdTest, kIdFaxNumber,
                             kIdTagLine, 1044, 1046, 1048, 1053, 1054, kIdKeepFiles, kIdKeepDays, 1, 2};

constexpr int kDialogWidth = 558;
constexpr int kDialogHeight = 194;

constexpr std::uint16_t kSmtpDefaultPort = 25;
constexpr std::uint16_t kPopDefaultPort = 110;

QWidget* MakeControl(const ControlLayout& c, QWidget* parent) {
  const QString caption = QString::fromLatin1(c.caption);
  switch (c.kind) {
    case Kind::Group: return new QGroupBox(caption, parent);
    case Kind::Static: {
      auto* label = new QLabel(caption, parent);
      label->setWordWrap(true);  // the two "E-mail" captions take two lines
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case Kind::Edit: return new QLineEdit(parent);
    case Kind::Password: {
      auto* edit = new QLineEdit(parent);
      edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case Kind::Button:
    case Kind::DefaultButton: {
      auto* button = new QPushButton(caption, parent);
      // Enter presses the button that has the focus; elsewhere it presses OK.
      button->setAutoDefault(true);
      button->setDefault(c.kind == Kind::DefaultButton);
      return button;
    }
    case Kind::Check: return new QCheckBox(caption, parent);
    case Kind::Combo: {
      auto* combo = new QComboBox(parent);
      combo->addItems({QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("TLS")});
      combo->setToolTip(QStringLiteral("None: the plain dialogue of a local or open mail server.\n"
                                       "STARTTLS: secured after the greeting (port 587).\n"
                                       "TLS: secured from the start (port 465)."));
      return combo;
    }
  }
  return nullptr;
}

QString IdName(int id) { return QStringLiteral("id%1").arg(id); }

// The usual port of each kind of security, in the combo box's order.
constexpr std::uint16_t kSecurityPorts[] = {25, 587, 465};
// How long Test waits for the server before it gives up.
constexpr int kTestTimeoutMs = 30000;

}  // namespace

// The SMTP client as Test runs it: reports its end to the dialog.
class CConfigureDialog::Probe : public mail::CSMTP {
 public:
  explicit Probe(std::function<void()> done) : done_(std::move(done)) {}
  ~Probe() override { Abort(false); }

 protected:
  void OnDone() override { done_(); }

 private:
  std::function<void()> done_;
};

CConfigureDialog::CConfigureDialog(const mail::MailSettings& s, faximage::OutputKind kind,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("id102"));
  setWindowTitle(QStringLiteral("Configure"));
  setModal(true);
  setFont(platform::DialogUnits::DialogFont());
  const platform::DialogUnits du(font());
  setFixedSize(du.Size(kDialogWidth, kDialogHeight));
  // Group-box captions sit on the frame line, half a line below the box's top,
  // so the frames enclose exactly what the layout puts inside them.
  setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(dark); border-radius: 2px; margin-top: %1px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: %2px; padding: 0 2px; }")
                    .arg(du.BaseY() / 2)
                    .arg(du.X(4)));

  for (const ControlLayout& c : kControls) {
    QWidget* w = MakeControl(c, this);
    if (c.id) w->setObjectName(IdName(c.id));
    du.Place(w, c.x, c.y, c.w, c.h);
    // A face wider than the one the layout was drawn for may need a few more
    // pixels for a box's caption; the boxes have room to their right.
    if (c.kind == Kind::Check && w->sizeHint().width() > w->width())
      w->resize(w->sizeHint().width(), w->height());
  }
  for (size_t i = 1; i < std::size(kTabOrder); ++i)
    setTabOrder(Control(kTabOrder[i - 1]), Control(kTabOrder[i]));

  Edit(100)->setText(s.smtpServer);
  Edit(101)->setText(QString::number(s.smtpPort));
  Edit(103)->setText(s.popServer);
  Edit(104)->setText(QString::number(s.popPort));
  Edit(106)->setText(s.popMailbox);
  Edit(107)->setText(s.popPassword);
  Edit(108)->setText(s.senderName);
  Edit(109)->setText(s.senderAddress);
  Edit(kIdFaxNumber)->setText(s.faxNumber);
  Edit(kIdTagLine)->setText(s.tagLine.isEmpty() ? kDefaultTagLineText : s.tagLine);
  Edit(kIdTagLine)->setToolTip(QStringLiteral("Example: %a %d %b %Y %H:%M|From %s (%n)|Page %p of %t"));
  Edit(1044)->setText(s.addressPrefix);
  Edit(1046)->setText(s.addressPostfix);
  Box(1048)->setChecked(s.scannerDisabled);
  Box(1053)->setChecked(kind == faximage::OutputKind::Tiff);
  Box(1054)->setChecked(kind == faximage::OutputKind::PostScript);
  Security()->setCurrentIndex(static_cast<int>(s.smtpSecurity));
  Edit(kIdUser)->setText(s.smtpUser);
  Edit(kIdSmtpPassword)->setText(s.smtpPassword);
  // Long texts open at their start, as the prompts are meant to be read.
  for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);

  auto* smtpDefault = static_cast<QPushButton*>(Control(102));
  connect(smtpDefault, &QPushButton::clicked, this,
          [this] { Edit(101)->setText(QString::number(kSmtpDefaultPort)); });
  auto* popDefault = static_cast<QPushButton*>(Control(105));
  connect(popDefault, &QPushButton::clicked, this,
          [this] { Edit(104)->setText(QString::number(kPopDefaultPort)); });
  connect(Security(), &QComboBox::activated, this, &CConfigureDialog::OnSecurityChosen);
  connect(static_cast<QPushButton*>(Control(kIdTest)), &QPushButton::clicked, this, &CConfigureDialog::OnTest);
  testTimer_.setSingleShot(true);
  testTimer_.setInterval(kTestTimeoutMs);
  connect(&testTimer_, &QTimer::timeout, this, [this] {
    testTimedOut_ = true;
    if (probe_) probe_->Abort(true);
  });
  connect(Box(1053), &QCheckBox::clicked, this, &CConfigureDialog::OnTiffClicked);
  connect(Box(1054), &QCheckBox::clicked, this, &CConfigureDialog::OnPostScriptClicked);
  connect(static_cast<QPushButton*>(Control(1)), &QPushButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton*>(Control(2)), &QPushButton::clicked, this, &QDialog::reject);

  Edit(kIdKeepDays)->setValidator(new QIntValidator(1, kMaxKeepDays, Edit(kIdKeepDays)));
  Edit(kIdKeepDays)->setAlignment(Qt::AlignRight);
  connect(Box(kIdKeepFiles), &QCheckBox::toggled, Edit(kIdKeepDays), &QWidget::setEnabled);
  SetKeepPolicy({});

  Control(100)->setFocus();
}

void CConfigureDialog::SetKeepPolicy(const sentlog::KeepPolicy& policy) {
  Box(kIdKeepFiles)->setChecked(policy.keepFiles);
  Edit(kIdKeepDays)->setText(QString::number(policy.days));
  Edit(kIdKeepDays)->setEnabled(policy.keepFiles);
}

sentlog::KeepPolicy CConfigureDialog::KeepPolicyValue() const {
  sentlog::KeepPolicy policy;
  policy.keepFiles = Box(kIdKeepFiles)->isChecked();
  bool number = false;
  const int days = Edit(kIdKeepDays)->text().trimmed().toInt(&number);
  // An empty or unreadable field keeps the default.
  if (number && days >= 1) policy.days = std::min(days, kMaxKeepDays);
  return policy;
}

void CConfigureDialog::SetOutputKindHandler(std::function<void(faximage::OutputKind)> handler) {
  onKind_ = std::move(handler);
}

QWidget* CConfigureDialog::Control(int id) const {
  return findChild<QWidget*>(IdName(id), Qt::FindDirectChildrenOnly);
}

CConfigureDialog::~CConfigureDialog() = default;

QLineEdit* CConfigureDialog::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }
QComboBox* CConfigureDialog::Security() const { return static_cast<QComboBox*>(Control(kIdSecurity)); }

// Choosing a kind of security moves a port that is one of the usual ones to
// that kind's usual port; a port the user typed stays.
void CConfigureDialog::OnSecurityChosen(int index) {
  const std::uint16_t port = settings::PortFromText(Edit(101)->text());
  const bool usual = port == 0 || std::find(std::begin(kSecurityPorts), std::end(kSecurityPorts), port) !=
                                      std::end(kSecurityPorts);
  if (usual && index >= 0 && index < int(std::size(kSecurityPorts)))
    Edit(101)->setText(QString::number(kSecurityPorts[index]));
}

// Connects with what the fields say now, logs in and says QUIT; a second
// click while it runs stops it.
void CConfigureDialog::OnTest() {
  auto* button = static_cast<QPushButton*>(Control(kIdTest));
  if (probe_ && probe_->Busy()) {
    probe_->Abort(true);
    return;
  }
  if (mail::NoSmtpServer(Edit(100)->text())) {
    // Else the test would look up the prompt text as a host name.
    platform::MessageBox(QStringLiteral("Enter the name of your mail server under Server first."),
                         QStringLiteral("Test"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    Edit(100)->setFocus();
    Edit(100)->selectAll();
    return;
  }
  if (!platform::EventWindowHandle()) platform::CreateEventWindow();
  probe_ = std::make_unique<Probe>([this] { OnTestDone(); });
  probe_->SetSecurity(static_cast<mail::SmtpSecurity>(Security()->currentIndex()), Edit(kIdUser)->text(),
                      Edit(kIdSmtpPassword)->text());
  button->setText(QStringLiteral("Stop"));
  testTimedOut_ = false;
  testTimer_.start();
  testRunning_ = true;
  probe_->StartProbe(Edit(100)->text(), settings::PortFromText(Edit(101)->text()));
}

void CConfigureDialog::OnTestDone() {
  // Reported from inside the client: the box is shown once it has returned.
  QTimer::singleShot(0, this, [this] {
    if (!testRunning_ || !probe_ || probe_->Busy()) return;
    testRunning_ = false;
    testTimer_.stop();
    static_cast<QPushButton*>(Control(kIdTest))->setText(QStringLiteral("Test"));
    const bool login = !Edit(kIdUser)->text().isEmpty();
    QString text;
    int icon = platform::MB_ICONINFORMATION;
    if (probe_->Result() == mail::CSMTP::kDelivered) {
      text = login ? QStringLiteral("The mail server accepted the connection and the login.")
                   : QStringLiteral("The mail server accepted the connection.");
    } else {
      icon = platform::MB_ICONEXCLAMATION;
      if (testTimedOut_)
        text = QStringLiteral("The mail server did not answer within %1 seconds.").arg(kTestTimeoutMs / 1000);
      else if (probe_->Result() == mail::CSMTP::kAborted)
        text = QStringLiteral("The test was stopped.");
      else
        text = QStringLiteral("The test failed: %1").arg(probe_->FailureReason());
    }
    const QStringList said = probe_->Transcript();
    if (!said.isEmpty()) text += QStringLiteral("\n\nWhat was said:\n") + said.mid(said.size() - 40).join('\n');
    platform::MessageBox(text, QStringLiteral("Test"), platform::MB_OK | icon);
  });
}
void CConfigureDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    platform::ShowProgramHelp(cmd::kHelpConfigureDialog);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QCheckBox* CConfigureDialog::Box(int id) const { return static_cast<QCheckBox*>(Control(id)); }

// A click on either box chooses its kind, whatever the box's new state, and
// clears the other box; OK later looks only at the Tiff box.
void CConfigureDialog::OnTiffClicked() {
  if (onKind_) onKind_(faximage::OutputKind::Tiff);
  Box(1054)->setChecked(false);
}

void CConfigureDialog::OnPostScriptClicked() {
  if (onKind_) onKind_(faximage::OutputKind::PostScript);
  Box(1053)->setChecked(false);
}

void CConfigureDialog::CopyTo(mail::MailSettings& s, faximage::OutputKind& kind) const {
  s.smtpServer = Edit(100)->text();
  s.smtpPort = settings::PortFromText(Edit(101)->text());
  s.popServer = Edit(103)->text();
  s.popPort = settings::PortFromText(Edit(104)->text());
  s.popMailbox = Edit(106)->text();
  s.popPassword = Edit(107)->text();
  s.senderName = Edit(108)->text();
  s.senderAddress = Edit(109)->text();
  s.addressPrefix = Edit(1044)->text();
  s.addressPostfix = Edit(1046)->text();
  s.faxNumber = Edit(kIdFaxNumber)->text().trimmed();
  // The program's own line is no setting of the user's.
  const QString tagLine = Edit(kIdTagLine)->text();
  s.tagLine = tagLine == kDefaultTagLineText ? QString() : tagLine;
  s.scannerDisabled = Box(1048)->isChecked();
  s.smtpSecurity = static_cast<mail::SmtpSecurity>(Security()->currentIndex());
  s.smtpUser = Edit(kIdUser)->text();
  s.smtpPassword = Edit(kIdSmtpPassword)->text();
  kind = Box(1053)->isChecked() ? faximage::OutputKind::Tiff : faximage::OutputKind::PostScript;
}

}  // namespace app
