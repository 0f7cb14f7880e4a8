/*
 * Builds a modal About dialog of fixed size. It is laid out in dialog units of its own font and
 * holds an icon, three product lines, an OK button that accepts, and caption/value rows for memory
 * and disk space. The memory figure comes from the given function, or is 0 when that function is
 * empty. The free disk space comes from the given function or, when that is empty, from a query on
 * the current folder.
 */
#include "app/aboutbox.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/dialogunits.h"

namespace app {

CAboutDlg::CAboutDlg(QWidget* parent, std::function<std::uint64_t()> memory,
                     std::function<std::optional<DiskFree>()> disk)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("id100"));
  setWindowTitle(QStringLiteral("About Telvora!"));
  setModal(true);
  QFont font(QStringLiteral("Comic Sans MS"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  const platform::DialogUnits du(font);
  // The box size and every du.Place call below are in dialog units of this font, so the whole
  // layout grows with the font.
  setFixedSize(du.Size(226, 83));

  auto* icon = new QLabel(this);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  // When the bundled 32-pixel icon loads, it replaces the window icon set on the line above.
  if (QIcon app(QStringLiteral(":/icons/telvora-32.png")); !app.isNull()) icon->setPixmap(app.pixmap(32, 32));
  du.Place(icon, 11, 10, 20, 20);
  struct Line {
    const char* text;
    int y;
  };
  for (const Line& line : {Line{"TelVora! Version 1.0", 10}, Line{"Copyright \u00a9 Quillbrook Systems Inc.", 20},
                           Line{"Fax by e-mail through your own mail server.", 30}}) {
    auto* label = new QLabel(QString::fromUtf8(line.text), this);
    du.Place(label, 40, line.y, 145, 10);
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("id1"));
  ok->setDefault(true);
  du.Place(ok, 189, 8, 32, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // The figures of today's machines are long: each has a line of its own,
  // as wide as the box allows, so that none is wrapped or cut.
  auto* memoryCaption = new QLabel(QStringLiteral("Memory:"), this);
  memoryCaption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  du.Place(memoryCaption, 9, 50, 43, 11);
  auto* memoryText = new QLabel(FormatMemory(memory ? memory() : 0), this);
  memoryText->setObjectName(QStringLiteral("id1056"));
  memoryText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  du.Place(memoryText, 54, 50, 167, 11);
  auto* diskCaption = new QLabel(QStringLiteral("Disk Space:"), this);
  diskCaption->setAlignment(Qt::AlignRight | Qt::AlignTop);
  du.Place(diskCaption, 9, 62, 43, 11);
  const std::optional<DiskFree> free = disk ? disk() : QueryDiskFree(QDir::currentPath());
  auto* diskText = new QLabel(this);
  diskText->setObjectName(QStringLiteral("id1057"));
  diskText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  du.Place(diskText, 54, 62, 167, 11);
  // A deep mount point is shortened in its middle; the whole text is the tooltip.
  const QString text = FormatDiskFree(free);
  // Eliding needs the label's placed width, so this step comes after du.Place.
  diskText->setText(diskText->fontMetrics().elidedText(text, Qt::ElideMiddle, diskText->width()));
  // The tooltip is set only when eliding changed the text.
  if (diskText->text() != text) diskText->setToolTip(text);
}

}  // namespace app
