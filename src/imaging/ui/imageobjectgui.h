#pragma once
// Widget services of the image object: the progress bar in a status bar, the
// save-as questions as dialogs, and a widget as the owner of a picture.
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>

#include "imaging/imageobject.h"

class QWidget;

// The progress bar of long library work, placed over the middle third of the
// status bar (not managed by the status bar's layout, so the texts stay put).
class StatusBarProgress : public ProgressBarHost {
 public:
  explicit StatusBarProgress(QStatusBar* statusBar) : statusBar_(statusBar) {}
  ~StatusBarProgress() override { HideProgressBar(); }

  void ShowProgressBar(int steps) override;
  void StepProgressBar() override;
  void HideProgressBar() override;
  QProgressBar* Bar() const { return bar_; }

 private:
  QPointer<QStatusBar> statusBar_;
  QPointer<QProgressBar> bar_;
};

// "Save As" with the desktop's file dialog and the format dialogs.
class DialogSaveAsQuestions : public SaveAsQuestions {
 public:
  QString AskSavePath(LlValue ownerWindow, const std::vector<imaging::SaveFilter>& filters) override;
  int AskJpegQuality(LlValue ownerWindow) override;
  int AskTiffFormat(LlValue ownerWindow, int bitsPerPixel) override;

  // The Qt name filter list for the save dialog, e.g. "*.BMP (*.BMP *.bmp)".
  static QStringList NameFilters(const std::vector<imaging::SaveFilter>& filters);
};

// A widget that owns a picture. Its paint event brackets the drawing with
// BeginPaint/EndPaint, so that the image object draws straight onto it.
class WidgetImageOwner : public CImageOwner {
 public:
  explicit WidgetImageOwner(QWidget* widget) : widget_(widget) {}
  LlValue WindowValue() const override;
  QSize ClientSize() const override;
  LlValue PaintDevice() override;
  void Repaint() override;

  void BeginPaint() { painting_ = true; }
  void EndPaint() { painting_ = false; }

 private:
  QPointer<QWidget> widget_;
  bool painting_ = false;
};
