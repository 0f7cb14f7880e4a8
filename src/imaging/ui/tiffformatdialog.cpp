#include "imaging/ui/tiffformatdialog.h"

#include <QPushButton>

#include "platform/ui/dialogunits.h"
#include "platform/paths.h"

namespace imaging {

namespace {

struct TiffEntry {
  const char* text;
  int itemValue;
  int parameter;
  bool oneBitOnly;
};
constexpr TiffEntry kTiffEntries[] = {
    {"TIF Uncompressed", 6, kTiffUncompressed, false},
    {"TIF LZW", 7, kTiffLzw, false},
    {"TIF PackedBits", 8, kTiffPackBits, false},
    {"TIF CCITT 1D", 9, kTiffCcitt1D, true},
    {"TIF CCITT Group 3", 10, kTiffGroup3, true},
    {"TIF CCITT Group 4", 11, kTiffGroup4, true},
};

constexpr unsigned long kHelpContext = 201005000;

}  // namespace

TifFormatDialog::TifFormatDialog(QWidget* parent, int bitsPerPixel)
    : ImageHelpDialog(kHelpContext, parent), bits_(bitsPerPixel) {
  setObjectName(QStringLiteral("id117"));
  setWindowTitle(QStringLiteral("TIF Format Selection"));
  setModal(true);
  setFont(platform::DialogUnits::DialogFont());
  const platform::DialogUnits du(font());
  setFixedSize(du.Size(186, 60));

  list_ = new QComboBox(this);
  list_->setObjectName(QStringLiteral("id1006"));
  list_->setEditable(false);
  // The height in the template includes the dropped list; the closed box is
  // as high as its text needs.
  const QRect box = du.Rect(7, 15, 168, 47);
  list_->setGeometry(box.x(), box.y(), box.width(), list_->sizeHint().height());
  list_->setMaxVisibleItems(6);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("id1"));
  ok_->setGeometry(du.Rect(67, 39, 50, 14));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  for (const TiffEntry& e : kTiffEntries) {
    if (e.oneBitOnly && bits_ != 1) continue;
    list_->addItem(QString::fromLatin1(e.text), e.itemValue);
  }
  if (bits_ == 1) {
    list_->setCurrentIndex(5);
    parameter_ = kTiffGroup4;
  } else {
    list_->setCurrentIndex(1);
    parameter_ = kTiffLzw;
  }
  // Qt closes the list before it moves the selection, so a choice taken at
  // the close-up would be the one shown before; and a choice made with the
  // arrow keys never opens the list. Either would save with a compression
  // other than the one on screen.
  connect(list_, &QComboBox::currentIndexChanged, this, &TifFormatDialog::TakeChoice);
  setTabOrder(list_, ok_);
}

void TifFormatDialog::TakeChoice() {
  const int value = list_->currentData().toInt();
  for (const TiffEntry& e : kTiffEntries) {
    if (e.itemValue == value) parameter_ = e.parameter;
  }
}

}  // namespace imaging
