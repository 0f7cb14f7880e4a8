#include "app/configuredialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/settings.h"
#include "platform/dialogunits.h"

namespace app {
namespace {

enum class Kind { Group, Static, Edit, Password, Button, DefaultButton, Check };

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
};

constexpr int kTabOrder[] = {100, 101, 102, 108, 109, 103, 104, 105, 106, 107,
                             1044, 1046, 1048, 1053, 1054, 1, 2};

constexpr int kDialogWidth = 286;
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
  }
  return nullptr;
}

QString IdName(int id) { return QStringLiteral("id%1").arg(id); }

}  // namespace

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
  Edit(1044)->setText(s.addressPrefix);
  Edit(1046)->setText(s.addressPostfix);
  Box(1048)->setChecked(s.scannerDisabled);
  Box(1053)->setChecked(kind == faximage::OutputKind::Tiff);
  Box(1054)->setChecked(kind == faximage::OutputKind::PostScript);
  // Long texts open at their start, as the prompts are meant to be read.
  for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);

  auto* smtpDefault = static_cast<QPushButton*>(Control(102));
  connect(smtpDefault, &QPushButton::clicked, this,
          [this] { Edit(101)->setText(QString::number(kSmtpDefaultPort)); });
  auto* popDefault = static_cast<QPushButton*>(Control(105));
  connect(popDefault, &QPushButton::clicked, this,
          [this] { Edit(104)->setText(QString::number(kPopDefaultPort)); });
  connect(Box(1053), &QCheckBox::clicked, this, &CConfigureDialog::OnTiffClicked);
  connect(Box(1054), &QCheckBox::clicked, this, &CConfigureDialog::OnPostScriptClicked);
  connect(static_cast<QPushButton*>(Control(1)), &QPushButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton*>(Control(2)), &QPushButton::clicked, this, &QDialog::reject);

  Control(100)->setFocus();
}

void CConfigureDialog::SetOutputKindHandler(std::function<void(faximage::OutputKind)> handler) {
  onKind_ = std::move(handler);
}

QWidget* CConfigureDialog::Control(int id) const {
  return findChild<QWidget*>(IdName(id), Qt::FindDirectChildrenOnly);
}

QLineEdit* CConfigureDialog::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }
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
  s.smtpPort = PortFromText(Edit(101)->text());
  s.popServer = Edit(103)->text();
  s.popPort = PortFromText(Edit(104)->text());
  s.popMailbox = Edit(106)->text();
  s.popPassword = Edit(107)->text();
  s.senderName = Edit(108)->text();
  s.senderAddress = Edit(109)->text();
  s.addressPrefix = Edit(1044)->text();
  s.addressPostfix = Edit(1046)->text();
  s.scannerDisabled = Box(1048)->isChecked();
  kind = Box(1053)->isChecked() ? faximage::OutputKind::Tiff : faximage::OutputKind::PostScript;
}

}  // namespace app
