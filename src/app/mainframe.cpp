/*
 * Builds the main window around an MDI area of fax windows. It has actions made from the command
 * table, three tool bars, two menu sets (one while a fax window is current, one when none is) and
 * a status bar with lock-key indicators. Every menu item, tool button and shortcut calls
 * RouteCommand, which offers the id along Chain(): the active pane, the other pane, the document,
 * the fax window, this frame, then the application target. UpdateActions walks the same chain with
 * OnUpdateCommand, and ScheduleUpdate batches requests into one zero-timer pass. An
 * application-wide event filter handles file drops, pane-choosing mouse presses and lock-key
 * releases.
 */
#include "app/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include "app/commandtable.h"
#include "app/faxwindow.h"
#include "app/keyboardlocks.h"
#include "app/telvoradoc.h"
#include "fax/ui/sendfaxview.h"
#include "platform/commandids.h"
#include "platform/helpengine.h"
#include "platform/paths.h"
#include "viewer/imagewindow.h"

namespace app {
namespace {

// Lets the capture-free command-update hook reach the frame; the destructor clears it only while
// it still names this frame.
CMainFrame* g_frame = nullptr;

const QString kFrameTitle = QStringLiteral("TelVora! by Quillbrook Systems Inc.");

// The own icon gets whichever of the 16 and 32 px resource files exist. A theme icon, when the
// theme has one, wins and keeps the own icon as its fallback; with neither, the icon is empty.
QIcon CommandIcon(const CommandText& c) {
  QIcon own;
  if (c.ownIcon) {
    for (int size : {16, 32}) {
      const QString file = QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(c.ownIcon)).arg(size);
      if (QFile::exists(file)) own.addFile(file, QSize(size, size));
    }
  }
  if (c.themeIcon && QIcon::hasThemeIcon(QLatin1String(c.themeIcon)))
    return QIcon::fromTheme(QLatin1String(c.themeIcon), own);
  return own;
}

}  // namespace

CMainFrame::CMainFrame(platform::CommandTarget* appTarget, fax::FormHost* formHost,
                       std::function<bool()> scannerDisabled, QWidget* parent)
    : QMainWindow(parent),
      appTarget_(appTarget),
      formHost_(formHost),
      scannerDisabled_(std::move(scannerDisabled)) {
  setObjectName(QStringLiteral("id2"));
  setWindowTitle(kFrameTitle);
  mdi_ = new QMdiArea(this);
  mdi_->setViewMode(QMdiArea::SubWindowView);
  mdi_->setObjectName(QStringLiteral("mdiClient"));
  setCentralWidget(mdi_);
  CreateActions();
  // Each bar's buttons come from a layout list in the command table and reuse the actions made
  // above, so a button and its menu item always share one state.
  imageBar_ = CreateToolBar(QStringLiteral("Image"), ImageToolbarLayout());
  imageBar_->setObjectName(QStringLiteral("imageToolBar"));
  addressBar_ = CreateToolBar(QStringLiteral("Address Book"), AddressBookToolbarLayout());
  addressBar_->setObjectName(QStringLiteral("addressBookToolBar"));
  pagesBar_ = CreateToolBar(QStringLiteral("Pages"), PagesToolbarLayout());
  pagesBar_->setObjectName(QStringLiteral("pagesToolBar"));
  addToolBar(Qt::TopToolBarArea, imageBar_);
  addToolBar(Qt::TopToolBarArea, addressBar_);
  addToolBar(Qt::TopToolBarArea, pagesBar_);
  // Files dropped on the main window open in a new fax window, on a fax
  // window they become its pages.
  setAcceptDrops(true);
  CreateMenus();
  CreateStatusBar();
  // Starts with the menus for no fax window; OnSubWindowActivated switches them once one becomes
  // current.
  ShowMenus(false);

  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { OnSubWindowActivated(); });
  // Each fax window checks for itself whether the focused widget lies in one of its panes, so
  // handing the widget to all of them is enough.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && isAncestorOf(now)) {
      // A pane that takes the focus becomes its fax window's active pane.
      for (CSplitter* w : FaxWindows()) w->NoteFocus(now);
    }
    ScheduleUpdate();
  });
  // Installed on the application, so drags, presses and key releases anywhere reach eventFilter
  // before the widget they target.
  qApp->installEventFilter(this);
  g_frame = this;
  platform::SetCommandUpdateHook([] {
    if (g_frame) g_frame->ScheduleUpdate();
  });
  // Sets the indicator text and action states once before any event asks for an update.
  UpdateIndicators();
  UpdateActions();
}

CMainFrame::~CMainFrame() {
  if (g_frame == this) {
    platform::SetCommandUpdateHook(nullptr);
    g_frame = nullptr;
  }
  qApp->removeEventFilter(this);
  // Fax windows go first, while the frame they report to still exists.
  for (QMdiSubWindow* w : mdi_->subWindowList()) delete w;
}

void CMainFrame::CreateActions() {
  for (const CommandText& c : AllCommands()) {
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("id%1").arg(c.id));
    action->setData(c.id);
    // A command without menu text is labelled with its tooltip; the accelerator hint after a tab
    // is cut off, because the shortcut itself is set separately.
    QString text = c.menuText ? QString::fromUtf8(c.menuText) : TooltipOf(c);
    action->setText(text.section(QLatin1Char('\t'), 0, 0));
    action->setStatusTip(PromptOf(c));
    action->setToolTip(TooltipOf(c));
    action->setIcon(CommandIcon(c));
    action->setIconVisibleInMenu(false);
    const int id = c.id;
    // Every action goes through RouteCommand by id, never straight to a handler, so the chain
    // decides who answers.
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    actions_.insert(c.id, action);
    addAction(action);  // its shortcut works whichever menu bar is shown
  }
  using namespace cmd;
  const std::pair<int, QList<QKeySequence>> keys[] = {
      {kNew, {QKeySequence(Qt::CTRL | Qt::Key_N)}},
      {kOpen, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
      {kSave, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
      {kPrint, {QKeySequence(Qt::CTRL | Qt::Key_P)}},
      {kUndo, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
      {kCut, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
      {kCopy, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {kPaste, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
      {kNextPane, {QKeySequence(Qt::Key_F6)}},
      {kPrevPane, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
      {kPreviewFax, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}},
      {kSentFaxes, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)}},
      {kAddPages, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
      {kScanPage, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}},
  };
  // The first sequence in each list is the one menus show; the others, such as Shift+Delete for
  // Cut, work as alternatives.
  for (const auto& [id, sequences] : keys) actions_[id]->setShortcuts(sequences);
  // These three can show a check mark before the first update pass has run.
  for (int id : {kViewToolbar, kViewStatusBar, kViewPageStrip}) actions_[id]->setCheckable(true);
}

QToolBar* CMainFrame::CreateToolBar(const QString& name, std::span<const int> layout) {
  auto* bar = new QToolBar(name, this);
  bar->setAllowedAreas(Qt::AllToolBarAreas);
  bar->setMovable(true);
  bar->setIconSize(QSize(16, 16));
  for (int id : layout) {
    if (id == kSeparator) bar->addSeparator();
    else bar->addAction(actions_.value(id));
  }
  return bar;
}

void CMainFrame::CreateMenus() {
  auto build = [this](std::span<const MenuLayout> layout, QList<QMenu*>& into) {
    for (const MenuLayout& m : layout) {
      auto* menu = new QMenu(QString::fromUtf8(m.title), this);
      for (int id : m.items) {
        // Id 0 in a menu layout is a separator, while tool bars use kSeparator. kRecentFirst
        // stands for the whole recent-file block: every slot is added, and SetRecentFiles decides
        // which ones are visible.
        if (id == 0) {
          menu->addSeparator();
        } else if (id == cmd::kRecentFirst) {
          for (int r = cmd::kRecentFirst; r <= cmd::kRecentLast; ++r) menu->addAction(actions_.value(r));
        } else {
          menu->addAction(actions_.value(id));
        }
      }
      // The menu's accelerator hints, as the table writes them.
      for (QAction* a : menu->actions()) {
        const CommandText* c = FindCommand(a->data().toInt());
        if (c && c->menuText && QString::fromUtf8(c->menuText).contains(QLatin1Char('\t')))
          a->setShortcutVisibleInContextMenu(true);
      }
      // Each menu refreshes enabled and checked states just before it opens, without waiting for
      // the deferred update.
      connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
      // The Window menu is recognised by its title; its window list is rebuilt after the fixed
      // items on every opening.
      if (QLatin1String(m.title) == QLatin1String("&Window")) {
        windowMenu_ = menu;
        connect(menu, &QMenu::aboutToShow, this, [this] { FillWindowList(); });
      }
      into.append(menu);
    }
  };
  // Both menu sets exist from the start; ShowMenus only swaps which one the menu bar holds.
  build(FaxWindowMenus(), menus109_);
  build(NoWindowMenus(), menus2_);
  // Puts the recent slots in their empty-list state, with only the placeholder showing.
  SetRecentFiles({});
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("id59393"));
  statusPane_ = new QLabel(QStringLiteral("Ready"));
  statusPane_->setObjectName(QStringLiteral("statusText"));
  bar->addWidget(statusPane_, 1);
  // One pane per lock key, in the same order as the lit array in UpdateIndicators. Each keeps its
  // label in a property and is 10 px wider than the label, so it keeps its width while blank.
  for (const char* text : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel;
    pane->setObjectName(QStringLiteral("indicator%1").arg(QLatin1String(text)));
    pane->setAlignment(Qt::AlignCenter);
    pane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QLatin1String(text)) + 10);
    pane->setProperty("indicatorText", QString::fromLatin1(text));
    bar->addPermanentWidget(pane);
    indicators_.append(pane);
  }
}

void CMainFrame::UpdateIndicators() {
  const LockKeys keys = QueryLockKeys();
  // Indexed like indicators_: 0 Caps, 1 Num, 2 Scroll.
  const bool lit[] = {keys.capsLock, keys.numLock, keys.scrollLock};
  for (int i = 0; i < indicators_.size(); ++i) {
    // An unlit indicator keeps its place but shows no text.
    indicators_[i]->setText(lit[i] ? indicators_[i]->property("indicatorText").toString() : QString());
  }
}

void CMainFrame::ShowMenus(bool faxWindowMenus) {
  // Skipped when the right set is already shown; the empty-bar test makes the first call always
  // fill the bar, whatever showingFaxMenus_ starts as.
  if (faxWindowMenus == showingFaxMenus_ && !menuBar()->actions().isEmpty()) return;
  showingFaxMenus_ = faxWindowMenus;
  // clear() only takes the menus off the bar; they belong to the frame and are added back from the
  // kept lists.
  menuBar()->clear();
  for (QMenu* menu : faxWindowMenus ? menus109_ : menus2_) menuBar()->addMenu(menu);
}

void CMainFrame::SetRecentFiles(const QStringList& files) {
  // Slot i shows file i with a 1-based accelerator, e.g. the second file as "&2 path". With no
  // files only the first slot stays, as the placeholder; the others are hidden.
  for (int i = 0; i <= cmd::kRecentLast - cmd::kRecentFirst; ++i) {
    QAction* a = actions_.value(cmd::kRecentFirst + i);
    if (i < files.size()) {
      a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
      a->setVisible(true);
    } else if (i == 0) {
      a->setText(QStringLiteral("Recent File"));  // greyed placeholder of an empty list
      a->setVisible(true);
    } else {
      a->setVisible(false);
    }
  }
  ScheduleUpdate();
}

CSplitter* CMainFrame::CreateFaxWindow() {
  // A new window opens maximised when the current one is, so the layout does not jump.
  const bool maximised = mdi_->currentSubWindow() && mdi_->currentSubWindow()->isMaximized();
  auto* window = new CSplitter(formHost_, this);
  // Takes the frame-wide page-strip setting, so a new window matches the others.
  window->SetPageStripShown(pageStripsShown_);
  mdi_->addSubWindow(window);
  if (maximised) window->showMaximized();
  else window->show();
  mdi_->setActiveSubWindow(window);
  ScheduleUpdate();
  return window;
}

// Null when there is no current subwindow or when it is not a fax window.
CSplitter* CMainFrame::ActiveFaxWindow() const { return qobject_cast<CSplitter*>(mdi_->currentSubWindow()); }

QList<CSplitter*> CMainFrame::FaxWindows() const {
  QList<CSplitter*> windows;
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (auto* s = qobject_cast<CSplitter*>(w)) windows.append(s);
  return windows;
}

void CMainFrame::ActivateFaxWindow(CSplitter* window) {
  // A minimised window is restored first; activating it alone would leave it minimised.
  if (window->isMinimized()) window->showNormal();
  mdi_->setActiveSubWindow(window);
}

void CMainFrame::OnSubWindowActivated() {
  // With no window the area reports none; a closing window may still be
  // listed, so the menus follow the area's current window.
  ShowMenus(mdi_->currentSubWindow() != nullptr);
  ScheduleUpdate();
}

// Rebuilt on each call, so it always follows the current window and its active pane. Without a fax
// window it holds only the frame and the application target.
QList<platform::CommandTarget*> CMainFrame::Chain() const {
  QList<platform::CommandTarget*> chain;
  if (CSplitter* w = ActiveFaxWindow()) {
    // The commands of both panes work whichever pane has the focus; one that
    // both answer goes to the active pane.
    if (platform::CommandTarget* pane = w->ActivePane()) chain.append(pane);
    if (platform::CommandTarget* other = w->OtherPane()) chain.append(other);
    chain.append(w->Document());
    chain.append(w);
  }
  chain.append(const_cast<CMainFrame*>(this));
  if (appTarget_) chain.append(appTarget_);
  return chain;
}

// The first target whose OnCommand returns true ends the walk; with none, the result is false. An
// update is scheduled either way, since a command can change any state.
bool CMainFrame::RouteCommand(int id) {
  bool handled = false;
  for (platform::CommandTarget* target : Chain()) {
    if (target->OnCommand(id)) {
      handled = true;
      break;
    }
  }
  ScheduleUpdate();
  return handled;
}

void CMainFrame::UpdateActions() {
  // Cleared first, so an update asked for during this pass schedules another.
  updatePending_ = false;
  const QList<platform::CommandTarget*> chain = Chain();
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
    // A fresh state per command, filled by the first target that answers.
    platform::CommandState state;
    bool handled = false;
    for (platform::CommandTarget* target : chain) {
      if (target->OnUpdateCommand(it.key(), state)) {
        handled = true;
        break;
      }
    }
    QAction* action = it.value();
    // An id that no target answers is disabled.
    action->setEnabled(handled && state.enabled);
    // pressed_ holds ids marked through CheckToolbarButton. They show checked unless the chain
    // reports a checkable state of its own, which then decides: a pressed id whose target leaves
    // checkable false shows checked, and one reporting checkable but unchecked shows unchecked.
    const bool pressed = pressed_.contains(it.key());
    action->setCheckable(state.checkable || pressed);
    action->setChecked((state.checkable && state.checked) || (!state.checkable && pressed));
  }
}

void CMainFrame::ScheduleUpdate() {
  // Any number of requests within one event-loop turn give one zero-delay timer and one
  // UpdateActions. A direct UpdateActions call in between clears the flag, so the pending timer
  // then does nothing.
  if (updatePending_) return;
  updatePending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (updatePending_) UpdateActions();
  });
}

// Recorded in pressed_ so that the next UpdateActions keeps the state instead of undoing it.
void CMainFrame::CheckToolbarButton(int id, bool pressed) {
  if (pressed) pressed_.insert(id);
  else pressed_.remove(id);
  if (QAction* a = actions_.value(id)) {
    if (pressed) a->setCheckable(true);
    a->setChecked(pressed);
  }
}

void CMainFrame::Cascade() {
  mdi_->cascadeSubWindows();
  // Qt cascades every window at its smallest size, where the picture pane is
  // a sliver; as desktop programs do, each one reaches to the bottom right
  // of the area instead, the title bars of those behind it still showing.
  const QSize area = mdi_->viewport()->size();
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (w->isHidden() || w->isMinimized()) continue;
    const QPoint at = w->pos();
    // Example: in an 800x600 area, a window cascaded to (40, 60) becomes 760x540, but never
    // smaller than its minimum size.
    w->resize(std::max(w->minimumWidth(), area.width() - at.x()), std::max(w->minimumHeight(), area.height() - at.y()));
  }
}

// With no callback supplied, the scanner counts as disabled.
bool CMainFrame::ScannerDisabled() const { return scannerDisabled_ ? scannerDisabled_() : true; }

bool CMainFrame::OnUpdateCommand(int id, platform::CommandState& state) {
  switch (id) {
    case cmd::kViewToolbar:
      state.checkable = true;
      // The check follows the image tool bar only, and the command toggles only that bar.
      state.checked = !imageBar_->isHidden();
      return true;
    case cmd::kViewStatusBar:
      state.checkable = true;
      state.checked = !statusBar()->isHidden();
      return true;
    case cmd::kViewPageStrip:
      // Enabled only while a fax window exists, yet checked from the frame-wide setting even when
      // none does.
      state.enabled = !FaxWindows().isEmpty();
      state.checkable = true;
      state.checked = pageStripsShown_;
      return true;
    case cmd::kCascade:
    case cmd::kTile:
    case cmd::kArrangeIcons:
      state.enabled = !mdi_->subWindowList().isEmpty();
      return true;
    case cmd::kPrintSetup:
    case cmd::kHelp:
    case cmd::kGeneralHelp:
    case cmd::kImageEditHelp:
      // Answered here so the chain stops at the frame; the actions then take CommandState's
      // default state.
      return true;
    default:
      return false;
  }
}

bool CMainFrame::OnCommand(int id) {
  switch (id) {
    case cmd::kViewToolbar:
      // Flips visibility from the bar's current hidden flag.
      imageBar_->setVisible(imageBar_->isHidden());
      return true;
    case cmd::kViewStatusBar:
      statusBar()->setVisible(statusBar()->isHidden());
      return true;
    case cmd::kViewPageStrip:
      // Every fax window, and those built later, alike.
      pageStripsShown_ = !pageStripsShown_;
      for (CSplitter* w : FaxWindows()) w->SetPageStripShown(pageStripsShown_);
      return true;
    case cmd::kCascade:
      Cascade();
      return true;
    case cmd::kTile:
      mdi_->tileSubWindows();
      return true;
    case cmd::kArrangeIcons:
      ArrangeIcons();
      return true;
    case cmd::kPrintSetup:
      return true;  // answered so that it does nothing
    case cmd::kHelp:
    case cmd::kGeneralHelp:
      platform::ShowProgramHelp(cmd::kHelpMainWindow);
      return true;
    case cmd::kImageEditHelp:
      platform::ShowImageHelp(cmd::kHelpImageEditing);
      return true;
    default:
      return false;
  }
}

void CMainFrame::FillWindowList() {
  // Removes and then deletes the entries of the previous opening, the separator included.
  for (QAction* a : windowList_) {
    windowMenu_->removeAction(a);
    a->deleteLater();
  }
  windowList_.clear();
  const QList<CSplitter*> windows = FaxWindows();
  if (windows.isEmpty()) return;
  windowList_.append(windowMenu_->addSeparator());
  CSplitter* active = ActiveFaxWindow();
  for (int i = 0; i < windows.size(); ++i) {
    CSplitter* w = windows[i];
    QString title = w->windowTitle();
    // Ampersands in a title are doubled so they show, instead of marking an accelerator.
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    // Only the first nine windows get a digit accelerator; the tenth reads "10 title" with none.
    auto* a = windowMenu_->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title)
                                           : QStringLiteral("%1 %2").arg(i + 1).arg(title));
    a->setObjectName(QStringLiteral("window%1").arg(i + 1));
    a->setCheckable(true);
    a->setChecked(w == active);
    // Guarded, so an entry whose window has closed since the menu was filled does nothing.
    QPointer<CSplitter> target(w);
    connect(a, &QAction::triggered, this, [this, target] {
      if (target) ActivateFaxWindow(target);
    });
    windowList_.append(a);
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Only windows with changes are asked, one at a time, each brought to the front first. The first
  // one that refuses cancels the whole close, and the windows after it are not asked.
  for (CSplitter* w : FaxWindows()) {
    if (!w->HoldsChanges()) continue;
    ActivateFaxWindow(w);
    if (!w->AskToClose()) {
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

void CMainFrame::ArrangeIcons() {
  // Minimised fax windows in a row along the bottom of the area.
  int x = 0;
  const int bottom = mdi_->viewport()->height();
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, bottom - w->height());
    x += w->width();
  }
}

namespace {

// The local files of a drag, in order; none when it carries anything else.
QStringList DroppedFiles(const QMimeData* mime) {
  QStringList files;
  // Any URL that is not a local file, or any path that is not a regular file such as a folder,
  // rejects the whole drag.
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) return {};
    files << path;
  }
  return files;
}

}  // namespace

bool CMainFrame::DropFiles(QWidget* target, QDropEvent* event) {
  const QStringList files = DroppedFiles(event->mimeData());
  if (files.isEmpty()) return false;
  // For drag enter and move, accepting only tells the source that a copy is possible here; nothing
  // opens yet.
  if (event->type() != QEvent::Drop) {
    // Enter and move: a file may be dropped anywhere in the frame.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  CSplitter* window = nullptr;
  // Walks up from the widget under the drop to the frame. The first fax window found becomes the
  // target; none found means the drop landed on the frame itself.
  for (QWidget* w = target; w && w != this; w = w->parentWidget())
    if ((window = qobject_cast<CSplitter*>(w))) break;
  // After the drop has ended: opening asks no question inside the drag.
  QPointer<CSplitter> into = window;
  // Kept apart from into: if the target window closes before the timer fires, its files are
  // dropped instead of opening in a new window.
  const bool onWindow = window != nullptr;
  QTimer::singleShot(0, this, [this, into, onWindow, files] {
    if (onWindow) {
      if (into) into->AddPagesFromFiles(files);
    } else if (fileDropHandler_) {
      fileDropHandler_(files);
    }
  });
  return true;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      // Files are taken before any control inside (a text field would take
      // their names as text).
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && (widget == this || isAncestorOf(widget))) {
        // Returning true consumes the event, so the child never sees it; a drag without files
        // falls through to normal handling.
        if (DropFiles(widget, static_cast<QDropEvent*>(event))) return true;
      }
      break;
    case QEvent::MouseButtonPress:
      // A press anywhere in the frame goes to every fax window, as a focus change does, so
      // clicking a pane that takes no focus still makes it active.
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && isAncestorOf(widget)) {
        for (CSplitter* w : FaxWindows()) w->NoteFocus(widget);
        ScheduleUpdate();
      }
      break;
    case QEvent::KeyRelease: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Checked on release, after the key has toggled its light.
      if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock) UpdateIndicators();
      break;
    }
    case QEvent::ApplicationActivate:
      // The lock keys may have changed while another program had the keyboard.
      UpdateIndicators();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace app
