#pragma once
// "Operations": the modal property sheet of the image window. Five pages
// (Information, Colors, Effects, View, Transform) show facts about the
// picture and apply colour reductions, effects, view settings and turns to
// the window's image object; all but Information can try their operation on
// the small preview first.
#include <QColor>
#include <QDialog>

#include <functional>
#include <vector>

class CImageObject;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;

namespace viewer {

class CImageWindow;
class CPreviewCtrl;

// One page of the sheet.
class COperationsPage : public QWidget {
  Q_OBJECT
 public:
  COperationsPage(CImageWindow* window, unsigned long helpContext, QWidget* parent);

  // The page is being shown: the preview is made anew.
  virtual void OnSetActive();
  // OK or Apply for a page that has been shown; false when a field's value
  // was refused (the page has said so and put the focus there).
  virtual bool OnApply() { return true; }
  void Help();
  bool Modified() const { return modified_; }
  bool Shown() const { return shown_; }
  CPreviewCtrl* PreviewCtrl() const { return preview_; }

 signals:
  void changed();

 protected:
  void RefreshPreview(bool repaint);
  void SetModified(bool on = true);
  // Places the sunken "Preview" frame, the preview, "Help" and (unless
  // `previewButton` is false) the "Preview" button.
  void AddPreviewArea(bool previewButton, bool ownChild);
  virtual void OnPreview() {}
  void RepaintWindow();
  // The edit with its up-down control (a small vertical scroll bar).
  QScrollBar* AddSpin(QLineEdit* edit, int id, int min, int max);
  QLineEdit* AddEdit(int id, int x, int y, int w);
  QLabel* AddLabel(const QString& text, int x, int y, int w, int id = 0);
  QComboBox* AddCombo(int id, int x, int y, int w, const QStringList& entries);
  QCheckBox* AddCheck(int id, const QString& text, int x, int y, int w);

  CImageWindow* window_;
  CImageObject* image_ = nullptr;
  CPreviewCtrl* preview_ = nullptr;
  unsigned long helpContext_;
  bool shown_ = false;
  bool modified_ = false;
};

class CInformationPage : public COperationsPage {
  Q_OBJECT
 public:
  explicit CInformationPage(CImageWindow* window, QWidget* parent = nullptr);
  void OnSetActive() override;
  // Display: width, height, colours, density, bits, memory; then the same
  // for the master image.
  std::vector<long long> Numbers() const { return numbers_; }

 private:
  std::vector<QLineEdit*> display_;
  std::vector<QLineEdit*> master_;
  std::vector<long long> numbers_;
};

class CColorsPage : public COperationsPage {
  Q_OBJECT
 public:
  explicit CColorsPage(CImageWindow* window, QWidget* parent = nullptr);
  bool OnApply() override;
  void Select(int entry);
  int ColoursValue() const { return colours_; }
  int ColourCode() const { return colourCode_; }

 protected:
  void OnPreview() override;

 private:
  bool ReadControls();
  void Convert(bool onPreview);
  QComboBox* mode_;
  QLabel* label_;
  QLineEdit* count_;
  QScrollBar* spin_;
  QCheckBox* gray_;
  QCheckBox* dither_;
  int colours_ = 0;
  int colourCode_ = 0;
};

class CEffectsPage : public COperationsPage {
  Q_OBJECT
 public:
  explicit CEffectsPage(CImageWindow* window, QWidget* parent = nullptr);
  void OnSetActive() override;
  bool OnApply() override;
  void Select(int entry);
  int EffectCode() const { return code_; }
  QStringList Entries() const;

 protected:
  void OnPreview() override;

 private:
  QComboBox* effect_;
  QLineEdit* level_;
  QScrollBar* spin_;
  QCheckBox* red_;
  QCheckBox* green_;
  QCheckBox* blue_;
  int code_ = 0;
  int level0_ = 0;
};

class CViewPage : public COperationsPage {
  Q_OBJECT
 public:
  explicit CViewPage(CImageWindow* window, QWidget* parent = nullptr);
  void OnSetActive() override;
  bool OnApply() override;
  void Select(int entry);
  void PickBackColor();
  int FitChoice() const { return fit_; }
  long long ChosenColour() const { return chosen_; }

  // The colour dialog (initial colour black); an invalid colour = cancelled.
  using ColourChooser = std::function<QColor(QWidget* parent)>;
  static void SetColourChooser(ColourChooser chooser);

 protected:
  void OnPreview() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* fitMode_;
  QFrame* swatch_;
  QCheckBox* shared_;
  int fit_ = 0;
  long long chosen_ = 0;
  bool initialised_ = false;
};

class CTransformPage : public COperationsPage {
  Q_OBJECT
 public:
  explicit CTransformPage(CImageWindow* window, QWidget* parent = nullptr);
  bool OnApply() override;
  void Select(int entry);
  int Kind() const { return kind_; }
  QLineEdit* AngleEdit() const { return angle_; }

 protected:
  void OnPreview() override;

 private:
  bool ReadControls(int& angle);
  QComboBox* transform_;
  QGroupBox* group_;
  QLabel* label_;
  QLineEdit* angle_;
  QScrollBar* spin_;
  QCheckBox* clip_;
  int kind_ = 1;
  bool horizontal_ = true;
};

class COperationsSheet : public QDialog {
  Q_OBJECT
 public:
  COperationsSheet(CImageWindow* window, int page, QWidget* parent = nullptr);

  // Runs the sheet modally on `page`; returns the page shown at the end.
  static int Run(CImageWindow* window, int page);

  int CurrentPage() const;
  void SetCurrentPage(int page);
  COperationsPage* Page(int index) const { return pages_[index]; }
  // OK: every page shown is applied, then the sheet closes; a value a page
  // refused keeps it open with that field ready to be typed over.
  void accept() override;
  bool Apply();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Activated(int index);
  QTabWidget* tabs_;
  std::vector<COperationsPage*> pages_;
  QPushButton* apply_;
};

}  // namespace viewer
