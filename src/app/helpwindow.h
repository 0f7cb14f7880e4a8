#pragma once
// The help window: our HTML help pages in a browser with Back, Forward and
// Contents. One window serves every request; a new request turns its page.
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace app {

class CHelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CHelpWindow(QWidget* parent = nullptr);

  // Shows `path` (a page in the help folder); false when it does not exist,
  // and the window then says so.
  bool ShowPage(const QString& path);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
  QToolButton* back_;
  QToolButton* forward_;
  QToolButton* contents_;
};

// Installs the program's help handler: every help request opens the page of
// its context in the one help window (made on first use, owned by `owner`'s
// lifetime through Qt parenting when given).
void InstallHelpWindow(QWidget* owner);
// The help window once a request has made it, else nullptr.
CHelpWindow* HelpWindow();

}  // namespace app
