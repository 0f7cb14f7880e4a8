/*
 * Builds a fixed-size modal dialog laid out in dialog units of the dialog font. It has one edit
 * for the quality and an OK button wired to accept, which checks the field before the dialog may
 * close.
 */
#include "imaging/ui/jpegqualitydialog.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/dialogunits.h"
#include "platform/ui/fieldinput.h"
#include "platform/paths.h"

namespace imaging {

namespace {
constexpr unsigned long kHelpContext = 201006000;
constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
}  // namespace

JpegQualityDialog::JpegQualityDialog(QWidget* parent) : ImageHelpDialog(kHelpContext, parent) {
  setObjectName(QStringLiteral("id118"));
  setWindowTitle(QStringLiteral("JPEG Quality Selection"));
  setModal(true);
  setFont(platform::DialogUnits::DialogFont());
  const platform::DialogUnits du(font());
  setFixedSize(du.Size(150, 60));

  auto* label = new QLabel(QStringLiteral("Quality factor ( % )"), this);
  label->setGeometry(du.Rect(10, 16, 74, 8));

  edit_ = new QLineEdit(QString::number(quality_), this);
  edit_->setObjectName(QStringLiteral("id1019"));
  edit_->setGeometry(du.Rect(88, 14, 40, 12));
  // The validator only limits typing to at most three digits. The range of 1 to 100 is checked in
  // accept.
  edit_->setValidator(new QIntValidator(0, 999, edit_));
  edit_->setMaxLength(3);
  label->setBuddy(edit_);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("id1"));
  ok_->setGeometry(du.Rect(50, 38, 50, 14));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &JpegQualityDialog::accept);
  setTabOrder(edit_, ok_);
}

void JpegQualityDialog::accept() {
  // When ReadIntegerField refuses the text, the dialog stays open.
  if (!platform::ReadIntegerField(edit_, kMinQuality, kMaxQuality, quality_)) return;
  QDialog::accept();
}

}  // namespace imaging
