#include "platform/ui/qtmessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace platform {

int QtMessageBox::MinimumWidthFor(const QString& caption, const QFont& font) {
  // Title bars are usually drawn in bold; the window manager's icon and
  // buttons take about as much room again as a few lines are high.
  QFont bold(font);
  bold.setBold(true);
  const QFontMetrics fm(bold);
  return fm.horizontalAdvance(caption) + 8 * fm.height();
}

void QtMessageBox::Prepare(QMessageBox& box, const QString& text, const QString& caption, unsigned flags) {
  box.setWindowTitle(caption);
  box.setText(text);
  switch (flags & 0xF0) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (flags & 0xF) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case MB_SAVEASDISCARDCANCEL:
    case MB_DISCARDCANCEL:
      box.setStandardButtons(QMessageBox::Discard | QMessageBox::Cancel);
      if ((flags & 0xF) == MB_SAVEASDISCARDCANCEL) {
        box.addButton(QMessageBox::Save);
        box.button(QMessageBox::Save)->setText(QStringLiteral("Save As..."));
        box.setDefaultButton(QMessageBox::Save);
      } else {
        box.setDefaultButton(QMessageBox::Cancel);
      }
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  if (flags & MB_DEFBUTTON2) {
    switch (flags & 0xF) {
      case MB_OKCANCEL: box.setDefaultButton(QMessageBox::Cancel); break;
      case MB_YESNO:
      case MB_YESNOCANCEL: box.setDefaultButton(QMessageBox::No); break;
      default: break;
    }
  }
  // A short text ("Added OK!") would make the box narrower than its caption,
  // which the title bar then shows cut. QMessageBox sizes itself from its
  // layout, so the room goes in there.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(MinimumWidthFor(caption, box.font()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

int QtMessageBox::Show(const QString& text, const QString& caption, unsigned flags) {
  QMessageBox box(QApplication::activeWindow());
  Prepare(box, text, caption, flags);
  switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes:
    case QMessageBox::Save: return IDYES;
    case QMessageBox::No:
    case QMessageBox::Discard: return IDNO;
    default: return IDOK;
  }
}

}  // namespace platform
