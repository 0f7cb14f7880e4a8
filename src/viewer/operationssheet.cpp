/*
 * Builds the modal Operations sheet: five tab pages (Information, Colors, Effects, View,
 * Transform) over the image window's picture, each with a preview control holding a reduced copy.
 * The pages share a base that lays out controls in dialog units, keeps a modified flag and emits
 * changed, which enables the sheet's Apply button. A page makes its first preview only when it is
 * activated (OnSetActive), and that activation also marks it shown. Preview buttons work on the
 * preview copy. The sheet's Apply calls OnApply on shown pages only, in tab order, and those calls
 * work on the window's image object. Run builds the sheet, runs it and returns the page current at
 * the end.
 */
#include "viewer/operationssheet.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "lli/ui/lliqt.h"
#include "platform/commandids.h"
#include "platform/ui/dialogunits.h"
#include "platform/helpengine.h"
#include "platform/ui/fieldinput.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "viewer/imagewindow.h"
#include "viewer/previewctrl.h"

namespace viewer {

namespace {

// Page size and the preview area, in dialog units.
constexpr int kPageWidth = 250;
// The page box is 250 by 110 dialog units; the preview frame starts at x 160, right of the
// controls, which end near x 150.
constexpr int kPageHeight = 110;
constexpr QRect kPreviewFrame(160, 8, 82, 72);

// Help contexts, passed by each page's Help to ShowImageHelp.
constexpr unsigned long kHelpInformation = 201004000;
constexpr unsigned long kHelpColors = 201003000;
constexpr unsigned long kHelpEffects = 201007000;
constexpr unsigned long kHelpView = 201008000;
constexpr unsigned long kHelpTransform = 201009000;

// Colors page: entry, colours value (0: from the picture), colour code
// (0: unchanged), count edit enabled, spin shown, options shown.
struct ColorsRule {
  const char* entry;
  int colours;
  // Negative codes are passed to ConvertColors in place of a count. Select keeps the previous
  // colourCode_ when the code is 0.
  int code;
  // countShown shows the count edit and its label; countEnabled lets the user type into it. Only
  // "Colors" shows the spin.
  bool countShown;
  bool countEnabled;
  bool spinShown;
  bool optionsShown;
};
// Rows are indexed by combo entry, and Select and Convert treat entries 0 and 1 by index, so the
// order matters.
constexpr ColorsRule kColorsRules[] = {
    {"None", 0, 0, false, false, false, false},
    {"Colors", 256, 0, true, true, true, true},
    {"1 Bit Image", 2, -1, true, false, false, true},
    {"4 Bits Image", 16, -4, true, false, false, true},
    {"8 Bits Image", 256, -8, true, false, false, true},
    {"24 Bits Image", 16777216, -24, true, false, false, false},
};
// Upper bound of a typed count and of the spin; Convert ignores any count outside 2..256.
constexpr int kMaxColours = 256;

struct EffectEntry {
  const char* name;
  int code;
};
// Only the first kLevelEffects rows are offered for a picture under kColourBits bits, so those
// rows must stay first.
constexpr EffectEntry kEffects[] = {
    {"None", 0},          {"Brightness", lli::kEffectBrightness},
    {"Contrast", lli::kEffectContrast},   {"Smooth", lli::kEffectSmooth},
    {"Smooth more", lli::kEffectSmoothMore}, {"Blur", lli::kEffectBlur},
    {"Sharpen", lli::kEffectSharpen},     {"Detail", lli::kEffectDetail},
    {"Edge enhanced", lli::kEffectEdgeEnhance}, {"Edge more enhanced", lli::kEffectEdgeEnhanceMore},
    {"Find edge", lli::kEffectFindEdge},  {"Contour", lli::kEffectContour},
};
constexpr int kLevelEffects = 3;  // None, Brightness, Contrast work on any picture
// OnApply and OnPreview skip any effect whose code is at or above this one on a picture under
// kColourBits bits.
constexpr int kFirstColourEffect = lli::kEffectSmooth;
constexpr int kColourBits = 24;

// View page: entry and fit choice.
struct FitEntry {
  const char* name;
  int fit;
};
// The combo order differs from the fit values: "Fit best" is entry 1 but fit 4. CViewPage::OnApply
// maps 1 width, 2 height, 3 window, 4 best and anything else to kFitRelease.
constexpr FitEntry kFitEntries[] = {
    {"None", 0}, {"Fit best", 4}, {"Fit to width", 1}, {"Fit to height", 2}, {"Fit in Window", 3},
};

// Transform page: entry, kind (1 none, 2 rotate, 3 flip), angle (-1:
// unchanged), angle controls shown, free rotation.
struct TransformEntry {
  const char* name;
  int kind;
  int angle;
  bool angleShown;
  bool free;
  // Passed to Flip; only "Flip vertical" clears it. The rotate rows never read it.
  bool horizontal;
};
// An angle of -1 leaves the angle edit as it is; a fixed rotation writes its angle, e.g. "Rotate
// left" writes 270.
constexpr TransformEntry kTransforms[] = {
    {"None", 1, -1, false, false, true},
    {"Rotate arbitrary", 2, 0, true, true, true},
    {"Rotate left", 2, 270, true, false, true},
    {"Rotate right", 2, 90, true, false, true},
    {"Rotate invert", 2, 180, true, false, true},
    {"Flip horizontal", 3, -1, false, false, true},
    {"Flip vertical", 3, -1, false, false, false},
};

// Set by CViewPage::SetColourChooser; while empty, PickBackColor opens a QColorDialog.
viewer::CViewPage::ColourChooser g_colourChooser;


}  // namespace

// ------------------------------------------------------------ page

COperationsPage::COperationsPage(CImageWindow* window, unsigned long helpContext, QWidget* parent)
    : QWidget(parent), window_(window), image_(window ? window->Image() : nullptr), helpContext_(helpContext) {
  // The font is set first so that the dialog units below are measured in it.
  setFont(platform::DialogUnits::DialogFont());
  setFixedSize(platform::DialogUnits(font()).Size(kPageWidth, kPageHeight));
}

// ownChild picks the preview's parent. With the page as parent, the frame's contents rectangle is
// moved by the frame's position into page coordinates. The Help button is right-aligned under the
// frame (160 + 82 - 38 = 204) and the Preview button is left-aligned at 160.
void COperationsPage::AddPreviewArea(bool previewButton, bool ownChild) {
  const platform::DialogUnits du(font());
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("id1025frame"));
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setLineWidth(1);
  frame->setGeometry(du.Rect(kPreviewFrame.x(), kPreviewFrame.y(), kPreviewFrame.width(), kPreviewFrame.height()));
  preview_ = new CPreviewCtrl(ownChild ? static_cast<QWidget*>(this) : frame);
  preview_->setObjectName(QStringLiteral("id1025"));
  const QRect inside = frame->contentsRect();
  preview_->setGeometry(ownChild ? inside.translated(frame->pos()) : inside);
  preview_->setToolTip(QStringLiteral("Preview"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("id1048"));
  help->setGeometry(du.Rect(kPreviewFrame.x() + kPreviewFrame.width() - 38, 86, 38, 14));
  connect(help, &QPushButton::clicked, this, &COperationsPage::Help);
  if (previewButton) {
    auto* button = new QPushButton(QStringLiteral("Preview"), this);
    button->setObjectName(QStringLiteral("id1026"));
    button->setGeometry(du.Rect(kPreviewFrame.x(), 86, 38, 14));
    connect(button, &QPushButton::clicked, this, [this] { OnPreview(); });
  }
}

// shown_ lets RefreshPreview work and makes the sheet's Apply call this page's OnApply.
void COperationsPage::OnSetActive() {
  shown_ = true;
  RefreshPreview(true);
}

// The preview of the untouched picture. A page makes it once it is shown:
// the entries chosen while the sheet is built make none (each is a full
// resize of the picture); its activation makes the first.
void COperationsPage::RefreshPreview(bool repaint) {
  // Nothing is made before the page's first activation, with no picture or without a preview area.
  // Each call replaces the preview with a new copy of the untouched picture, sized to the control.
  if (!shown_ || !image_ || !preview_) return;
  CImageObject* p = image_->MakePreview(preview_->width(), preview_->height());
  preview_->SetPreview(p);
  if (repaint) preview_->update();
}

// Only turning the flag on emits changed; clearing it leaves the sheet's Apply button as it is.
void COperationsPage::SetModified(bool on) {
  modified_ = on;
  if (on) emit changed();
}

void COperationsPage::RepaintWindow() {
  if (window_) window_->Repaint();
}

void COperationsPage::Help() {
  platform::ShowImageHelp(helpContext_);
}

QLineEdit* COperationsPage::AddEdit(int id, int x, int y, int w) {
  auto* e = new QLineEdit(this);
  e->setObjectName(QStringLiteral("id%1").arg(id));
  e->setGeometry(platform::DialogUnits(font()).Rect(x, y, w, 12));
  // textEdited fires only for user typing, so the setText calls made by the pages do not mark them
  // modified.
  connect(e, &QLineEdit::textEdited, this, [this] { SetModified(); });
  return e;
}

// The spin is a vertical scroll bar kept in step with the edit both ways. The geometry below is in
// pixels, because the edit's geometry is already converted from dialog units.
QScrollBar* COperationsPage::AddSpin(QLineEdit* edit, int id, int min, int max) {
  auto* spin = new QScrollBar(Qt::Vertical, this);
  spin->setObjectName(QStringLiteral("id%1").arg(id));
  const QRect g = edit->geometry();
  spin->setGeometry(g.right() + 1, g.top(), 14, g.height());
  spin->setRange(min, max);
  // Up raises the value, as an up-down control does.
  spin->setInvertedAppearance(true);
  spin->setInvertedControls(true);
  // The text is compared first, so setting a value that the edit already shows neither rewrites it
  // nor marks the page.
  connect(spin, &QScrollBar::valueChanged, this, [this, edit](int v) {
    if (edit->text() != QString::number(v)) {
      edit->setText(QString::number(v));
      SetModified();
    }
  });
  // Typed text that is not a number or lies outside the range leaves the spin alone. The blocker
  // stops the spin writing the text back, and the edit's own textEdited connection has already
  // marked the page.
  connect(edit, &QLineEdit::textEdited, spin, [spin](const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok && v >= spin->minimum() && v <= spin->maximum()) {
      const QSignalBlocker block(spin);
      spin->setValue(v);
    }
  });
  return spin;
}

QLabel* COperationsPage::AddLabel(const QString& text, int x, int y, int w, int id) {
  auto* l = new QLabel(text, this);
  // With id 0 the label stays unnamed; CEffectsPage::Select finds its level label by the name
  // "id1038".
  if (id) l->setObjectName(QStringLiteral("id%1").arg(id));
  l->setGeometry(platform::DialogUnits(font()).Rect(x, y, w, 8));
  return l;
}

QComboBox* COperationsPage::AddCombo(int id, int x, int y, int w, const QStringList& entries) {
  auto* c = new QComboBox(this);
  c->setObjectName(QStringLiteral("id%1").arg(id));
  c->setGeometry(platform::DialogUnits(font()).Rect(x, y, w, 14));
  c->addItems(entries);
  return c;
}

QCheckBox* COperationsPage::AddCheck(int id, const QString& text, int x, int y, int w) {
  auto* c = new QCheckBox(text, this);
  c->setObjectName(QStringLiteral("id%1").arg(id));
  c->setGeometry(platform::DialogUnits(font()).Rect(x, y, w, 10));
  connect(c, &QCheckBox::toggled, this, [this] { SetModified(); });
  return c;
}

// ------------------------------------------------------------ Information

CInformationPage::CInformationPage(CImageWindow* window, QWidget* parent)
    : COperationsPage(window, kHelpInformation, parent) {
  setObjectName(QStringLiteral("id156"));
  const platform::DialogUnits du(font());
  const char* names[] = {"Width :", "Height :", "Colors :", "Density :", "Bits :", "Memory :"};
  const int masterIds[] = {1013, 1017, 1016, 1019, 1020, 1021};
  const int displayIds[] = {1022, 1023, 1024, 1033, 1034, 1027};
  auto* original = new QGroupBox(QStringLiteral("Original"), this);
  original->setGeometry(du.Rect(6, 4, 74, 100));
  auto* displayed = new QGroupBox(QStringLiteral("Displayed"), this);
  displayed->setGeometry(du.Rect(82, 4, 74, 100));
  // Each row gets a label and a read-only edit twice: x 10 for the master picture (Original), x 86
  // for the display picture (Displayed).
  for (int i = 0; i < 6; ++i) {
    for (int side = 0; side < 2; ++side) {
      const int x = side == 0 ? 10 : 86;
      AddLabel(QLatin1String(names[i]), x, 16 + i * 14, 31);
      QLineEdit* e = AddEdit(side == 0 ? masterIds[i] : displayIds[i], x + 31, 14 + i * 14, 36);
      e->setReadOnly(true);
      (side == 0 ? master_ : display_).push_back(e);
    }
  }
  AddPreviewArea(false, false);
  // The extra label is made hidden.
  AddLabel(QStringLiteral("Image"), kPreviewFrame.x(), 78 - 8 + 14, 40)->hide();
}

void CInformationPage::OnSetActive() {
  // numbers_ holds the display values at 0..5 and the master values at 6..11. Any image without a
  // handle keeps zeros there and gets its edits cleared.
  numbers_.assign(12, 0);
  if (image_) {
    const LlHandle images[] = {image_->DisplayHandle(), image_->MasterHandle()};
    for (int k = 0; k < 2; ++k) {
      const LlHandle h = images[k];
      std::vector<QLineEdit*>& edits = k == 0 ? display_ : master_;
      if (!h) {
        for (QLineEdit* e : edits) e->clear();
        continue;
      }
      const long long bits = LloGetProperty(h, lli::kPropImageBitsPerPixel);
      const long long width = LloGetProperty(h, lli::kPropImageWidth);
      const long long height = LloGetProperty(h, lli::kPropImageHeight);
      // Colours are 2 to the bits, or 0 for a bit count outside 0..62. Memory rounds each row up
      // to whole 32-bit words: width 100 at 24 bits gives (2400 + 31) / 32 = 75 words, or 300
      // bytes, so height 50 gives 15000.
      const long long values[] = {width,
                                  height,
                                  bits >= 0 && bits < 63 ? 1LL << bits : 0,
                                  LloGetProperty(h, lli::kPropImageDensity),
                                  bits,
                                  (width * bits + 31) / 32 * height * 4};
      for (int i = 0; i < 6; ++i) {
        numbers_[k * 6 + i] = values[i];
        edits[i]->setText(QString::number(values[i]));
      }
    }
  }
  // The base call comes after the numbers so that it makes the first preview.
  COperationsPage::OnSetActive();
}

// ------------------------------------------------------------ Colors

CColorsPage::CColorsPage(CImageWindow* window, QWidget* parent) : COperationsPage(window, kHelpColors, parent) {
  setObjectName(QStringLiteral("id157"));
  QStringList entries;
  for (const ColorsRule& r : kColorsRules) entries << QLatin1String(r.entry);
  AddLabel(QStringLiteral("Colors Mode :"), 8, 12, 50);
  mode_ = AddCombo(1027, 60, 10, 90, entries);
  label_ = AddLabel(QStringLiteral("Colors :"), 8, 34, 50, 1031);
  count_ = AddEdit(1069, 60, 32, 50);
  spin_ = AddSpin(count_, 1070, 2, kMaxColours);
  gray_ = AddCheck(10013, QStringLiteral("Gray Scale"), 60, 54, 80);
  dither_ = AddCheck(10014, QStringLiteral("Dithering"), 60, 68, 80);
  AddPreviewArea(true, false);
  dither_->setChecked(true);
  gray_->setChecked(false);
  // activated fires only for a choice made by the user, so a Select made in code does not mark the
  // page.
  connect(mode_, &QComboBox::activated, this, [this](int i) {
    Select(i);
    SetModified();
  });
  Select(0);
  // The defaults set above leave a new page unmodified.
  modified_ = false;
}

void CColorsPage::Select(int entry) {
  const ColorsRule& r = kColorsRules[std::clamp(entry, 0, int(std::size(kColorsRules)) - 1)];
  if (mode_->currentIndex() != entry) mode_->setCurrentIndex(entry);
  // "None" (colours 0) takes the picture's own count, or 0 when there is no picture.
  colours_ = r.colours ? r.colours : (image_ ? static_cast<int>(image_->GetColorCount()) : 0);
  if (r.code) colourCode_ = r.code;
  count_->setText(QString::number(colours_));
  count_->setVisible(r.countShown);
  count_->setEnabled(r.countEnabled);
  label_->setVisible(r.countShown);
  spin_->setVisible(r.spinShown);
  // The spin is set under a blocker, clamped to 2..256, so that it neither rewrites the edit nor
  // marks the page.
  if (r.spinShown) {
    spin_->setRange(2, kMaxColours);
    const QSignalBlocker block(spin_);
    spin_->setValue(std::clamp(colours_, 2, kMaxColours));
  }
  gray_->setVisible(r.optionsShown);
  dither_->setVisible(r.optionsShown);
  // Choosing "None" puts the untouched picture back into the preview.
  if (entry == 0) RefreshPreview(true);
}

bool CColorsPage::ReadControls() {
  // Only "Colors" takes a typed count, and only one the library can reduce
  // to; the other entries show their fixed count.
  if (mode_->currentIndex() == 1) return platform::ReadIntegerField(count_, 2, kMaxColours, colours_);
  // For fixed entries a text that is not a number leaves colours_ as it was; the read never fails.
  bool ok = false;
  const long long value = count_->text().trimmed().toLongLong(&ok);
  if (ok) colours_ = static_cast<int>(value);
  return true;
}

// "None" converts nothing. "Colors" passes the typed count; every other entry passes colourCode_,
// its negative code.
void CColorsPage::Convert(bool onPreview) {
  const int entry = mode_->currentIndex();
  if (entry == 0) return;
  int colours = colourCode_;
  if (entry == 1) {
    // A count the library cannot reduce to does nothing.
    if (colours_ < 2 || colours_ > kMaxColours) return;
    colours = colours_;
  }
  if (onPreview)
    preview_->ConvertColors(colours, dither_->isChecked(), gray_->isChecked());
  else if (image_)
    image_->ConvertColors(colours, dither_->isChecked(), gray_->isChecked());
}

// A refused count returns before modified_ is cleared, so the page stays modified.
bool CColorsPage::OnApply() {
  if (!ReadControls()) return false;
  Convert(false);
  RepaintWindow();
  modified_ = false;
  return true;
}

void CColorsPage::OnPreview() {
  if (!ReadControls()) return;
  // The preview is rebuilt from the untouched picture first, so repeated presses do not stack
  // conversions.
  RefreshPreview(false);
  Convert(true);
  preview_->update();
}

// ------------------------------------------------------------ Effects

CEffectsPage::CEffectsPage(CImageWindow* window, QWidget* parent) : COperationsPage(window, kHelpEffects, parent) {
  setObjectName(QStringLiteral("id158"));
  AddLabel(QStringLiteral("Effect :"), 8, 12, 40);
  // The combo stays empty until OnSetActive fills it for the picture's depth.
  effect_ = AddCombo(1032, 50, 10, 100, {});
  AddLabel(QStringLiteral("Level :"), 8, 34, 40, 1038);
  level_ = AddEdit(1039, 50, 32, 40);
  spin_ = AddSpin(level_, 1040, -100, 100);
  const platform::DialogUnits du(font());
  auto* group = new QGroupBox(QStringLiteral("Apply to"), this);
  group->setObjectName(QStringLiteral("id1050"));
  group->setGeometry(du.Rect(8, 50, 142, 30));
  red_ = AddCheck(1033, QStringLiteral("Red"), 16, 63, 40);
  green_ = AddCheck(1034, QStringLiteral("Green"), 60, 63, 40);
  blue_ = AddCheck(1035, QStringLiteral("Blue"), 104, 63, 40);
  for (QCheckBox* c : {red_, green_, blue_}) c->setChecked(true);
  AddPreviewArea(true, false);
  connect(effect_, &QComboBox::activated, this, [this](int i) {
    Select(i);
    SetModified();
  });
  modified_ = false;
}

QStringList CEffectsPage::Entries() const {
  QStringList list;
  for (int i = 0; i < effect_->count(); ++i) list << effect_->itemText(i);
  return list;
}

// The list is rebuilt on each activation and the choice goes back to "None". Select(0) makes no
// preview on the first activation, since shown_ is still false; the base call then makes it.
void CEffectsPage::OnSetActive() {
  // The filters need a full-colour picture.
  const int count = image_ && image_->GetBits() >= kColourBits ? int(std::size(kEffects)) : kLevelEffects;
  effect_->clear();
  for (int i = 0; i < count; ++i) effect_->addItem(QLatin1String(kEffects[i].name));
  effect_->setCurrentIndex(0);
  Select(0);
  COperationsPage::OnSetActive();
}

void CEffectsPage::Select(int entry) {
  // The bound is the whole table, not the entries shown in the combo.
  if (entry < 0 || entry >= int(std::size(kEffects))) return;
  if (effect_->currentIndex() != entry) effect_->setCurrentIndex(entry);
  code_ = kEffects[entry].code;
  if (code_ == 0) RefreshPreview(true);
  const bool level = code_ == lli::kEffectBrightness || code_ == lli::kEffectContrast;
  level_->setVisible(level);
  spin_->setVisible(level);
  // The level label is not kept in a member, so it is found by object name.
  if (QWidget* l = findChild<QWidget*>(QStringLiteral("id1038"))) l->setVisible(level);
  if (level) {
    level_->setText(QStringLiteral("0"));
    const QSignalBlocker block(spin_);
    spin_->setValue(0);
    update();
  }
}

// modified_ is cleared even on the early returns. "None", no channel or no picture return true so
// that the sheet's Apply goes on to later pages.
bool CEffectsPage::OnApply() {
  modified_ = false;
  if (code_ == 0 || !(red_->isChecked() || green_->isChecked() || blue_->isChecked()) || !image_) return true;
  // Pages apply in tab order, so a reduction applied by the Colors page in the same pass can bring
  // the picture under 24 bits, and the filter is then skipped.
  if (code_ >= kFirstColourEffect && image_->GetBits() < kColourBits) return true;
  int level = 0;
  if (level_->isVisible() || code_ == lli::kEffectBrightness || code_ == lli::kEffectContrast)
    if (!platform::ReadIntegerField(level_, -100, 100, level)) return false;
  image_->ApplyEffect(code_, level, red_->isChecked(), green_->isChecked(), blue_->isChecked());
  RepaintWindow();
  return true;
}

void CEffectsPage::OnPreview() {
  if (code_ == 0 || !(red_->isChecked() || green_->isChecked() || blue_->isChecked())) return;
  // The preview's own bits are checked here, not the picture's.
  if (code_ >= kFirstColourEffect && preview_->GetBits() < kColourBits) return;
  int level = 0;
  if (code_ == lli::kEffectBrightness || code_ == lli::kEffectContrast)
    if (!platform::ReadIntegerField(level_, -100, 100, level)) return;
  RefreshPreview(false);
  preview_->ApplyEffect(code_, level, red_->isChecked(), green_->isChecked(), blue_->isChecked());
  preview_->update();
}

// ------------------------------------------------------------ View

void CViewPage::SetColourChooser(ColourChooser chooser) { g_colourChooser = std::move(chooser); }

CViewPage::CViewPage(CImageWindow* window, QWidget* parent) : COperationsPage(window, kHelpView, parent) {
  setObjectName(QStringLiteral("id159"));
  QStringList entries;
  for (const FitEntry& e : kFitEntries) entries << QLatin1String(e.name);
  AddLabel(QStringLiteral("Fit Mode :"), 8, 12, 44);
  fitMode_ = AddCombo(1041, 54, 10, 96, entries);
  const platform::DialogUnits du(font());
  auto* back = new QPushButton(QStringLiteral("BackColor..."), this);
  back->setObjectName(QStringLiteral("id1058"));
  back->setGeometry(du.Rect(8, 34, 60, 14));
  connect(back, &QPushButton::clicked, this, &CViewPage::PickBackColor);
  swatch_ = new QFrame(this);
  swatch_->setObjectName(QStringLiteral("id1078"));
  swatch_->setFrameStyle(QFrame::Box | QFrame::Plain);
  swatch_->setGeometry(du.Rect(74, 34, 40, 14));
  // The swatch is painted by eventFilter in the chosen colour.
  swatch_->installEventFilter(this);
  shared_ = AddCheck(1053, QStringLiteral("Shared Palette"), 8, 58, 100);
  AddPreviewArea(true, false);
  connect(fitMode_, &QComboBox::activated, this, [this](int i) {
    Select(i);
    SetModified();
  });
  // A shared palette matters only on displays of 256 colours or fewer.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // QScreen::depth gives bits per pixel, so 8 or fewer means 256 colours or fewer.
  shared_->setEnabled(screen && screen->depth() <= 8);
  shared_->setChecked(image_ && image_->GetSharedPalette());
  // chosen_ starts as the window's colour, so applying without picking keeps it.
  chosen_ = window_ ? window_->GetBackColor() : 0;
  // Left at "None", an Apply of this page once shown sends kFitRelease to the window.
  fitMode_->setCurrentIndex(0);
  fit_ = 0;
  modified_ = false;
}

void CViewPage::OnSetActive() {
  COperationsPage::OnSetActive();
  // The base call makes the preview first; the preview's picture then takes the window picture's
  // palette setting.
  if (image_ && preview_->Preview()) preview_->Preview()->SetSharedPalette(image_->GetSharedPalette());
}

void CViewPage::Select(int entry) {
  if (entry < 0 || entry >= int(std::size(kFitEntries))) return;
  if (fitMode_->currentIndex() != entry) fitMode_->setCurrentIndex(entry);
  fit_ = kFitEntries[entry].fit;
  if (fit_ == 0) RefreshPreview(true);
}

void CViewPage::PickBackColor() {
  const QColor picked = g_colourChooser ? g_colourChooser(this)
                                        : QColorDialog::getColor(Qt::black, this, QStringLiteral("Color"));
  // An invalid colour (a cancelled dialog) changes nothing.
  if (!picked.isValid() || !window_) return;
  // Try the colour on the window to learn what the library makes of it,
  // then put the window's colour back until Apply.
  const LlValue saved = window_->GetBackColor();
  window_->SetBackColor(LlRgb(picked.red(), picked.green(), picked.blue()));
  chosen_ = window_->GetBackColor();
  window_->SetBackColor(saved);
  SetModified();
  swatch_->update();
  update();
}

bool CViewPage::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps QFrame from painting the swatch, so the fill and the border drawn here
  // are all it shows.
  if (watched == swatch_ && event->type() == QEvent::Paint) {
    QPainter p(swatch_);
    p.fillRect(swatch_->rect(), lli::QtColour(chosen_));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(swatch_->rect().adjusted(0, 0, -1, -1));
    return true;
  }
  return COperationsPage::eventFilter(watched, event);
}

// The fit command runs before the background colour and the palette setting are applied.
bool CViewPage::OnApply() {
  modified_ = false;
  if (!window_) return true;
  switch (fit_) {
    case 1: window_->OnCommand(cmd::kFitWidth); break;
    case 2: window_->OnCommand(cmd::kFitHeight); break;
    case 3: window_->OnCommand(cmd::kFitWindow); break;
    case 4: window_->OnCommand(cmd::kFitBest); break;
    default: window_->OnCommand(cmd::kFitRelease); break;
  }
  window_->SetBackColor(chosen_);
  if (image_) image_->SetSharedPalette(shared_->isChecked());
  return true;
}

void CViewPage::OnPreview() {
  RefreshPreview(false);
  // The preview is reset first, then fitted with the page's fit value.
  preview_->Fit(fit_);
  preview_->update();
}

// ------------------------------------------------------------ Transform

CTransformPage::CTransformPage(CImageWindow* window, QWidget* parent)
    : COperationsPage(window, kHelpTransform, parent) {
  setObjectName(QStringLiteral("id160"));
  QStringList entries;
  for (const TransformEntry& e : kTransforms) entries << QLatin1String(e.name);
  AddLabel(QStringLiteral("Transform :"), 8, 12, 44);
  transform_ = AddCombo(1042, 54, 10, 96, entries);
  const platform::DialogUnits du(font());
  group_ = new QGroupBox(QStringLiteral("Free Rotate"), this);
  group_->setObjectName(QStringLiteral("id1045"));
  group_->setGeometry(du.Rect(8, 30, 142, 52));
  label_ = AddLabel(QStringLiteral("Angle :"), 16, 46, 30, 1044);
  angle_ = AddEdit(1046, 50, 44, 40);
  spin_ = AddSpin(angle_, 1047, -359, 359);
  clip_ = AddCheck(1043, QStringLiteral("Clip corner"), 16, 64, 80);
  clip_->setChecked(false);
  angle_->setText(QStringLiteral("0"));
  // The preview is made a child of the page rather than of its frame on this page only.
  AddPreviewArea(true, true);
  connect(transform_, &QComboBox::activated, this, [this](int i) {
    Select(i);
    SetModified();
  });
  Select(0);
  modified_ = false;
}

void CTransformPage::Select(int entry) {
  if (entry < 0 || entry >= int(std::size(kTransforms))) return;
  const TransformEntry& e = kTransforms[entry];
  if (transform_->currentIndex() != entry) transform_->setCurrentIndex(entry);
  kind_ = e.kind;
  horizontal_ = e.horizontal;
  // Rows with angle -1 keep whatever angle the edit holds.
  if (e.angle >= 0) {
    angle_->setText(QString::number(e.angle));
    const QSignalBlocker block(spin_);
    spin_->setValue(e.angle);
  }
  label_->setVisible(e.angleShown);
  angle_->setVisible(e.angleShown);
  // Fixed rotations show their angle but disabled; only "Rotate arbitrary" shows the spin, the
  // group, Clip corner and picking in the preview.
  angle_->setEnabled(e.free);
  spin_->setVisible(e.free);
  group_->setVisible(e.free);
  clip_->setVisible(e.free);
  clip_->setEnabled(e.free);
  preview_->EnablePicking(e.free);
  if (entry == 0) RefreshPreview(true);
}

bool CTransformPage::ReadControls(int& angle) {
  // Only rotations read the angle; other kinds keep 0 and always succeed.
  if (kind_ != 2) return true;
  return platform::ReadIntegerField(angle_, -359, 359, angle);
}

bool CTransformPage::OnApply() {
  modified_ = false;
  if (!window_) return true;
  int angle = 0;
  if (!ReadControls(angle)) return false;
  switch (kind_) {
    // The "None" transform sends kFitRelease to the window.
    case 1: window_->OnCommand(cmd::kFitRelease); break;
    case 2:
      // The edit is rewritten with angle as it stands after FinishAngle.
      preview_->FinishAngle(angle);
      if (image_) image_->Rotate(angle, clip_->isChecked(), window_->GetBackColor());
      angle_->setText(QString::number(angle));
      break;
    case 3:
      if (image_) image_->Flip(horizontal_);
      break;
  }
  RepaintWindow();
  return true;
}

void CTransformPage::OnPreview() {
  int angle = 0;
  if (!ReadControls(angle)) return;
  RefreshPreview(false);
  if (kind_ == 2) {
    preview_->FinishAngle(angle);
    preview_->Rotate(angle, clip_->isChecked(), window_ ? window_->GetBackColor() : 0);
    angle_->setText(QString::number(angle));
  } else if (kind_ == 3) {
    preview_->Flip(horizontal_);
  }
  preview_->update();
}

// ------------------------------------------------------------ sheet

COperationsSheet::COperationsSheet(CImageWindow* window, int page, QWidget* parent)
    : QDialog(parent ? parent : window) {
  setObjectName(QStringLiteral("operationsSheet"));
  setWindowTitle(QStringLiteral("Operations"));
  setModal(true);
  setFont(platform::DialogUnits::DialogFont());
  tabs_ = new QTabWidget(this);
  // This order fixes the page numbers that Run and SetCurrentPage take and the order in which
  // Apply visits the pages.
  const std::pair<COperationsPage*, const char*> pages[] = {
      {new CInformationPage(window), "Information"}, {new CColorsPage(window), "Colors"},
      {new CEffectsPage(window), "Effects"},         {new CViewPage(window), "View"},
      {new CTransformPage(window), "Transform"},
  };
  for (const auto& [p, title] : pages) {
    pages_.push_back(p);
    tabs_->addTab(p, QLatin1String(title));
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
  apply_ = buttons->addButton(QDialogButtonBox::Apply);
  apply_->setObjectName(QStringLiteral("id12321"));
  // Apply starts disabled; any page's changed signal enables it.
  apply_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &COperationsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COperationsSheet::reject);
  connect(apply_, &QPushButton::clicked, this, &COperationsSheet::Apply);
  for (COperationsPage* p : pages_)
    connect(p, &COperationsPage::changed, this, [this] { apply_->setEnabled(true); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // currentChanged is connected only after the first page is set and activated, so the starting
  // page is activated exactly once.
  SetCurrentPage(page);
  Activated(tabs_->currentIndex());
  connect(tabs_, &QTabWidget::currentChanged, this, &COperationsSheet::Activated);
}

int COperationsSheet::CurrentPage() const { return tabs_->currentIndex(); }

void COperationsSheet::SetCurrentPage(int page) {
  // Out-of-range pages are clamped: -1 opens Information, 9 opens Transform.
  tabs_->setCurrentIndex(std::clamp(page, 0, int(pages_.size()) - 1));
}

void COperationsSheet::Activated(int index) {
  if (index >= 0 && index < int(pages_.size())) pages_[index]->OnSetActive();
}

// Pages never shown are skipped. A refusal stops the pass with Apply still enabled; pages before
// it have already applied, pages after it have not.
bool COperationsSheet::Apply() {
  for (COperationsPage* p : pages_) {
    if (!p->Shown() || p->OnApply()) continue;
    // The page with the refused value comes to the front, its field selected.
    tabs_->setCurrentWidget(p);
    return false;
  }
  apply_->setEnabled(false);
  return true;
}

// OK closes the sheet only when every shown page applied. Cancel goes straight to reject and does
// not undo earlier Apply presses.
void COperationsSheet::accept() {
  if (Apply()) QDialog::accept();
}

void COperationsSheet::keyPressEvent(QKeyEvent* event) {
  // F1 shows the current page's help, then the key goes on to QDialog.
  if (event->key() == Qt::Key_F1) pages_[CurrentPage()]->Help();
  QDialog::keyPressEvent(event);
}

// The page index is returned whether the sheet ended with OK or Cancel.
int COperationsSheet::Run(CImageWindow* window, int page) {
  COperationsSheet sheet(window, page);
  sheet.exec();
  return sheet.CurrentPage();
}

}  // namespace viewer
