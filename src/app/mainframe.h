#pragma once
// CMainFrame: the main window. An MDI area holding the fax windows, the image
// toolbar and the address-book toolbar (docked at the top, movable to every
// side), the status bar (a stretchy text pane, then CAP, NUM and SCRL), and
// the two menu bars: the fax-window menus while a fax window is active, the
// short ones otherwise.
//
// Commands: every command is one QAction with its number in data() and the
// object name "id<number>"; menus and toolbars share it. A triggered action is
// offered along the chain of platform/commandtarget.h: the active pane of the
// active fax window, its other pane, its document, the fax window, this
// frame, then the
// application's target. The same chain computes enabled/checked state when a
// menu is about to show, when the focus or the active fax window changes and
// when someone calls platform::RequestCommandUpdate(); an action nobody
// handles is disabled.
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>
#include <span>

#include "platform/commandtarget.h"
#include "viewer/viewerhost.h"

class QAction;
class QDropEvent;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace fax {
class FormHost;
}

namespace app {

class CSplitter;

class CMainFrame : public QMainWindow, public viewer::ViewerHost, public platform::CommandTarget {
  Q_OBJECT

 public:
  // `appTarget` ends the command chain; `formHost` is handed to every form;
  // `scannerDisabled` reads the setting as it stands.
  CMainFrame(platform::CommandTarget* appTarget, fax::FormHost* formHost,
             std::function<bool()> scannerDisabled, QWidget* parent = nullptr);
  ~CMainFrame() override;

  QMdiArea* MdiArea() const { return mdi_; }
  QToolBar* ImageToolBar() const { return imageBar_; }
  QToolBar* AddressBookToolBar() const { return addressBar_; }
  QToolBar* PagesToolBar() const { return pagesBar_; }
  QLabel* StatusPane() const { return statusPane_; }
  QAction* Action(int id) const { return actions_.value(id); }
  // Lock-key indicators: CAP, NUM, SCRL (shown as lit when their text shows).
  QLabel* Indicator(int index) const { return indicators_.value(index); }

  // A new fax window in the MDI area, shown (maximised when the active one
  // is). The caller runs the document's New or Open on it.
  CSplitter* CreateFaxWindow();
  // The fax window of the active MDI child, or nullptr.
  CSplitter* ActiveFaxWindow() const;
  QList<CSplitter*> FaxWindows() const;
  void ActivateFaxWindow(CSplitter* window);

  // Files dropped on the main window outside every fax window go here (the
  // application opens them in a new fax window).
  void SetFileDropHandler(std::function<void(const QStringList&)> handler) { fileDropHandler_ = std::move(handler); }

  // The texts of the File menus' recent-file entries (at most four).
  void SetRecentFiles(const QStringList& files);

  // Runs a command along the chain; false when nobody handled it.
  bool RouteCommand(int id);
  // Recomputes the state of every action now.
  void UpdateActions();
  // Coalesces requests into one UpdateActions after the current event.
  void ScheduleUpdate();
  // Rereads Caps/Num/Scroll Lock from the display server.
  void UpdateIndicators();

  // viewer::ViewerHost
  void CheckToolbarButton(int id, bool pressed) override;
  bool ScannerDisabled() const override;

  // platform::CommandTarget: the frame's own commands.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Quitting asks about every fax window with a changed picture or unsent
  // text; a Cancel there keeps the program running.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Cascade (Window menu): overlapping windows, each as large as the area allows.
  void Cascade();
  void CreateActions();
  QToolBar* CreateToolBar(const QString& name, std::span<const int> layout);
  void CreateMenus();
  void CreateStatusBar();
  void ShowMenus(bool faxWindowMenus);
  void OnSubWindowActivated();
  void ArrangeIcons();
  // The Window menu's list of the open fax windows, numbered, the active one
  // checked.
  void FillWindowList();
  QList<platform::CommandTarget*> Chain() const;
  // A drag of local files over `target`: taken (true) and, when dropped,
  // handed to the fax window under it or to the drop handler.
  bool DropFiles(QWidget* target, QDropEvent* event);

  platform::CommandTarget* appTarget_;
  fax::FormHost* formHost_;
  std::function<bool()> scannerDisabled_;
  QMdiArea* mdi_ = nullptr;
  QToolBar* imageBar_ = nullptr;
  QToolBar* addressBar_ = nullptr;
  QToolBar* pagesBar_ = nullptr;
  bool pageStripsShown_ = true;
  std::function<void(const QStringList&)> fileDropHandler_;
  QLabel* statusPane_ = nullptr;
  QList<QLabel*> indicators_;
  QHash<int, QAction*> actions_;
  QList<QMenu*> menus109_;
  QList<QMenu*> menus2_;
  QMenu* windowMenu_ = nullptr;
  QList<QAction*> windowList_;
  QSet<int> pressed_;
  bool showingFaxMenus_ = false;
  bool updatePending_ = false;
};

}  // namespace app
