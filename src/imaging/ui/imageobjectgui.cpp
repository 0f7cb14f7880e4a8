/*
 * Implements the widget-side services that the image object calls. StatusBarProgress creates a
 * progress bar as a child of the status bar on ShowProgressBar, moves it one step at a time and
 * deletes it on HideProgressBar. DialogSaveAsQuestions runs modal dialogs and returns what they
 * hold when they close. WidgetImageOwner hands out its widget as an LlValue, and offers it as a
 * paint device only between BeginPaint and EndPaint. Owner windows arrive as LlValue, and AsWidget
 * casts them back to QWidget.
 */
#include "imaging/ui/imageobjectgui.h"

#include <QFileDialog>
#include <QWidget>

#include "imaging/ui/jpegqualitydialog.h"
#include "imaging/ui/tiffformatdialog.h"

namespace {
QWidget* AsWidget(LlValue window) { return reinterpret_cast<QWidget*>(window); }
}  // namespace

// ------------------------------------------------------------ progress bar

void StatusBarProgress::ShowProgressBar(int steps) {
  // Hiding first means a second Show replaces the bar rather than leaving the old one on screen.
  HideProgressBar();
  // Without a status bar, bar_ stays null, so Step and Hide do nothing.
  if (!statusBar_) return;
  bar_ = new QProgressBar(statusBar_);
  bar_->setObjectName(QStringLiteral("imageProgress"));
  bar_->setRange(0, steps);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  // The geometry is set by hand because the bar is not added to the status bar's layout.
  bar_->setGeometry(imaging::ProgressBarRect(statusBar_->contentsRect().size()));
  bar_->show();
  // The work runs on this thread: paint now, not when the loop is back.
  bar_->repaint();
}

void StatusBarProgress::StepProgressBar() {
  if (!bar_) return;
  // The value is clamped at the maximum: with 20 steps, a 21st call leaves the bar at 20.
  bar_->setValue(std::min(bar_->value() + 1, bar_->maximum()));
  bar_->repaint();
}

void StatusBarProgress::HideProgressBar() {
  // QPointer turns null if the status bar already deleted its child, so the check prevents a
  // second delete.
  if (bar_) delete bar_.data();
  bar_ = nullptr;
}

// ------------------------------------------------------------ save as

QStringList DialogSaveAsQuestions::NameFilters(const std::vector<imaging::SaveFilter>& filters) {
  QStringList names;
  for (const imaging::SaveFilter& f : filters)
    names << QStringLiteral("%1(%2 %3)").arg(f.label, f.pattern, f.pattern.toLower());
  return names;
}

QString DialogSaveAsQuestions::AskSavePath(LlValue ownerWindow, const std::vector<imaging::SaveFilter>& filters) {
  QFileDialog dialog(AsWidget(ownerWindow));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(filters));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // A cancelled dialog, or one with no file selected, yields an empty path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

int DialogSaveAsQuestions::AskJpegQuality(LlValue ownerWindow) {
  imaging::JpegQualityDialog dialog(AsWidget(ownerWindow));
  // The exec result is ignored, so closing without OK returns whatever quality() holds, 75 unless
  // OK was taken.
  dialog.exec();
  return dialog.quality();
}

int DialogSaveAsQuestions::AskTiffFormat(LlValue ownerWindow, int bitsPerPixel) {
  imaging::TifFormatDialog dialog(AsWidget(ownerWindow), bitsPerPixel);
  dialog.exec();
  return dialog.formatParameter();
}

// ------------------------------------------------------------ owner

LlValue WidgetImageOwner::WindowValue() const { return LlPointer(widget_.data()); }

QSize WidgetImageOwner::ClientSize() const { return widget_ ? widget_->contentsRect().size() : QSize(); }

LlValue WidgetImageOwner::PaintDevice() {
  // A widget can be painted on only inside its paint event.
  return painting_ && widget_ ? LlPointer(static_cast<QPaintDevice*>(widget_.data())) : 0;
}

void WidgetImageOwner::Repaint() {
  // update only schedules a paint event, and the picture is drawn there, inside
  // BeginPaint/EndPaint.
  if (widget_) widget_->update();
}
