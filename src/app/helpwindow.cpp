/*
 * Keeps one help window for the whole program. InstallHelpWindow registers a handler with the
 * platform help layer; each request makes the window on first use, turns it to the page for the
 * file and context, and brings it to the front. The window is a text browser with Contents, Back
 * and Forward buttons; the buttons' enabled state follows the browser's history signals, and the
 * title follows the page's title. g_help and g_owner are the shared state: a guarded pointer that
 * turns null when the window deletes itself on close, and the owner it is parented to outside
 * modal dialogs.
 */
#include "app/helpwindow.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/helpengine.h"

namespace app {
namespace {
// Guarded pointer: the window deletes itself on close (WA_DeleteOnClose), after which this reads
// null and the next request builds a fresh window.
QPointer<CHelpWindow> g_help;
QPointer<QWidget> g_owner;
}  // namespace

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(QStringLiteral("Telvora Help"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* buttons = new QHBoxLayout;
  // Makes one tool button with its text beside its theme icon and appends it to the button row;
  // the row joins the layout once all three exist.
  auto button = [&](const QString& text, const QString& name, const char* theme) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    b->setIcon(QIcon::fromTheme(QLatin1String(theme)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttons->addWidget(b);
    return b;
  };
  contents_ = button(QStringLiteral("&Contents"), QStringLiteral("helpContents"), "go-home");
  back_ = button(QStringLiteral("&Back"), QStringLiteral("helpBack"), "go-previous");
  forward_ = button(QStringLiteral("&Forward"), QStringLiteral("helpForward"), "go-next");
  buttons->addStretch(1);
  layout->addLayout(buttons);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  browser_->setOpenExternalLinks(true);  // web addresses go to the desktop's browser
  layout->addWidget(browser_, 1);
  // Disabled until the browser reports history in that direction through backwardAvailable and
  // forwardAvailable, connected below.
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  // Contents always opens the page for context 0 of the program's main help file.
  connect(contents_, &QToolButton::clicked, this,
          [this] { ShowPage(platform::HelpPagePath(platform::HelpPageFor(QStringLiteral("telvora.hlp"), 0))); });
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  // The title follows the loaded page, e.g. a page titled "Sending" gives "Telvora Help -
  // Sending"; a page without a title keeps the plain name.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Telvora Help") : QStringLiteral("Telvora Help - ") + title);
  });
  resize(640, 560);
}

bool CHelpWindow::ShowPage(const QString& path) {
  // A missing page is reported inside the browser, not in a message box, so the window still opens
  // and shows which path was looked for; the path is HTML-escaped because it goes into markup.
  if (!QFileInfo::exists(path)) {
    browser_->setHtml(QStringLiteral("<h2>Help page missing</h2><p>The help page <code>%1</code> was not found. "
                                     "Reinstalling Telvora puts it back.</p>")
                          .arg(path.toHtmlEscaped()));
    return false;
  }
  browser_->setSource(QUrl::fromLocalFile(path));
  return true;
}

void InstallHelpWindow(QWidget* owner) {
  g_owner = owner;
  // The handler captures nothing; it reaches the window and the owner through the file-scope
  // pointers, so it always uses the owner of the latest install.
  platform::SetHelpHandler([](const QString& file, unsigned long context) {
    if (!g_help) {
      g_help = new CHelpWindow(g_owner);
      g_help->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Asked from a modal dialog (F1 there), the window would be blocked by
    // that dialog, and shown behind it, until it closes: it belongs to the
    // dialog meanwhile, and goes back to the main window afterwards.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Reparented only when not already under this dialog, so repeated F1 presses inside one dialog
    // add no further finished connections.
    if (dialog && g_help->parentWidget() != dialog) {
      const bool shown = g_help->isVisible();
      const QRect where = g_help->geometry();
      g_help->setParent(dialog, Qt::Window);
      // setParent hides the widget, so a window that was showing is put back where it was.
      if (shown) g_help->setGeometry(where);  // else the window manager places it
      // The connection runs once and is tied to g_help as context. A window closed meanwhile has
      // deleted itself, so only a visible one is moved back to the owner, in the same place.
      QObject::connect(dialog, &QDialog::finished, g_help, [] {
        if (!g_help || !g_help->isVisible()) return;
        const QRect where = g_help->geometry();
        g_help->setParent(g_owner, Qt::Window);
        g_help->setGeometry(where);
        g_help->show();
      }, Qt::SingleShotConnection);
    }
    // Show, raise and activate in this order bring an existing window to the front even when it
    // lay behind the main window.
    g_help->ShowPage(platform::HelpPagePath(platform::HelpPageFor(file, context)));
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
  });
}

CHelpWindow* HelpWindow() { return g_help; }

}  // namespace app
