#include "imaging/ui/errordialog.h"

#include "imaging/imageobject.h"
#include "lli/ui/lliqt.h"
#include "platform/ui/dialogunits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

struct FieldRow {
  int id;
  const char* label;
};
// Top to bottom, as the dialog shows them.
static constexpr FieldRow kRows[] = {
    {1021, "MFC Object Class"}, {1018, "Application"},   {1020, "Action"},
    {1022, "Object Class"},     {1023, "Property"},      {1024, "Property #"},
    {1019, "Property of Library"}, {1025, "Property of Class"}, {1026, "Parameter"},
    {1027, "Error Message"},
};

QString ValueOf(const imaging::ErrorDetails& d, int id) {
  switch (id) {
    case 1021: return d.wrapperName;
    case 1018: return d.application;
    case 1020: return d.action;
    case 1022: return d.objectClass;
    case 1023: return d.propertyName;
    case 1024: return QString::number(d.propertyId);
    case 1019: return d.libraryName;
    case 1025: return d.className;
    case 1026: return QString::number(d.parameter);
    case 1027: return d.message;
  }
  return {};
}

}  // namespace

CErrorHandlerDialog::CErrorHandlerDialog(const imaging::ErrorDetails& details, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("id106"));
  setWindowTitle(QStringLiteral("Image Error Handler"));
  const platform::DialogUnits du(platform::DialogUnits::DialogFont());
  setFont(platform::DialogUnits::DialogFont());
  setFixedSize(du.Size(228, 175));

  auto* group = new QGroupBox(QStringLiteral("Internal Information"), this);
  du.Place(group, 7, 4, 214, 148);
  int y = 15;
  std::vector<QLineEdit*> edits;
  for (const FieldRow& row : kRows) {
    auto* label = new QLabel(QString::fromLatin1(row.label), this);
    du.Place(label, 14, y + 2, 72, 9);
    auto* edit = new QLineEdit(ValueOf(details, row.id), this);
    edit->setObjectName(QStringLiteral("id%1").arg(row.id));
    edit->setReadOnly(true);
    edit->setCursorPosition(0);
    label->setBuddy(edit);
    du.Place(edit, 88, y, 126, 12);
    edits.push_back(edit);
    y += 13;
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("id1"));
  ok->setDefault(true);
  du.Place(ok, 89, 156, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // The error message, a path above all, is often longer than its field,
  // and the reason at its end was cut off: the fields grow (and the dialog
  // with them) until the longest value fits, up to most of the screen.
  int extra = 0;
  for (QLineEdit* edit : edits) {
    const int need = edit->fontMetrics().horizontalAdvance(edit->text()) + 4 * du.X(2);
    extra = std::max(extra, need - edit->width());
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    extra = std::min(extra, screen->availableGeometry().width() * 9 / 10 - width());
  if (extra > 0) {
    for (QLineEdit* edit : edits) edit->resize(edit->width() + extra, edit->height());
    group->resize(group->width() + extra, group->height());
    setFixedSize(width() + extra, height());
    ok->move((width() - ok->width()) / 2, ok->y());
  }
  // Whatever still does not fit can be read in full from the field's tip.
  for (QLineEdit* edit : edits) edit->setToolTip(edit->text());
}

QLineEdit* CErrorHandlerDialog::Field(int controlId) const {
  return findChild<QLineEdit*>(QStringLiteral("id%1").arg(controlId));
}

namespace imaging {

void QtErrorDialogService::Show(const ErrorDetails& details) {
  CErrorHandlerDialog dialog(details, QApplication::activeWindow());
  dialog.exec();
}

void InstallDesktopImaging() {
  static QtErrorDialogService dialogs;
  SetErrorDialogService(&dialogs);
  lli::InstallQtDesktopServices();
  // Pictures start with the desktop's window colour as their background.
  const QColor window = QApplication::palette().color(QPalette::Base);
  CImageObject::SetDefaultBackColor(LlRgb(window.red(), window.green(), window.blue()));
}

}  // namespace imaging
