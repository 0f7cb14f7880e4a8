// Our help: every context the program asks for has its page, the pages link
// to pages that exist, and the help window follows links back and forth.
#include <QDialog>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/helpwindow.h"
#include "platform/commandids.h"
#include "platform/helpengine.h"
#include "support/testenv.h"

namespace {

// Help pages are read from the source tree; the trailing slash lets callers append a page name
// directly.
QString SourceHelp() { return testenv::SourceDir() + "/resources/help/"; }

// The data folder of the tests is the program folder: the pages go there.
void InstallPages() {
  // mkpath leaves an existing folder alone, so each test may call InstallPages again and simply
  // overwrite the copies.
  QDir().mkpath(testenv::ProgramDir() + "/help");
  for (const QString& page : QDir(SourceHelp()).entryList({"*.html"}))
    testenv::WriteFile(testenv::ProgramDir() + "/help/" + page, testenv::ReadFile(SourceHelp() + page));
}

TEST(HelpPages, EveryContextAskedForHasItsOwnPage) {
  const std::pair<unsigned long, const char*> image[] = {
      {cmd::kHelpImageEditing, "image-editing.html"}, {201002000, "print.html"},
      {201003000, "colors.html"},  {201004000, "information.html"},   {201005000, "tiff-format.html"},
      {201006000, "jpeg-quality.html"}, {201007000, "effects.html"}, {201008000, "view.html"},
      {201009000, "transform.html"}, {cmd::kHelpImageWindowF1, "image-window.html"}};
  for (const auto& [context, page] : image) {
    // The help file's directory does not matter here; only its file name and the context number
    // choose the page.
    EXPECT_EQ(platform::HelpPageFor("/opt/x/lliuser.hlp", context), page) << context;
    EXPECT_TRUE(QFile::exists(SourceHelp() + page)) << page;
  }
  EXPECT_EQ(platform::HelpPageFor("/opt/x/telvora.hlp", cmd::kHelpMainWindow), "index.html");
  EXPECT_EQ(platform::HelpPageFor("/opt/x/telvora.hlp", cmd::kHelpConfigureDialog), "setup-mail.html");
  // Book names are matched without regard to case, and a context that this book lacks opens its
  // first page.
  EXPECT_EQ(platform::HelpPageFor("/opt/x/LLIUSER.HLP", 12345), "image-editing.html");  // the book's first page
  // A help file outside the known books falls back to the contents page.
  EXPECT_EQ(platform::HelpPageFor("other.hlp", 201002000), "index.html");
}

TEST(HelpPages, EveryLinkLeadsToAPageThatExists) {
  // Hrefs containing '#' or ':' do not match, so anchors and scheme links such as http or mailto
  // are skipped, and only plain page names are checked.
  const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
  const QStringList pages = QDir(SourceHelp()).entryList({"*.html"});
  // A lower bound on the page count keeps an empty or misplaced folder from passing every loop
  // vacuously.
  ASSERT_GE(pages.size(), 14);
  for (const QString& page : pages) {
    const QString html = QString::fromUtf8(testenv::ReadFile(SourceHelp() + page));
    EXPECT_TRUE(html.contains("<title>")) << page.toStdString();
    for (auto m = link.globalMatch(html); m.hasNext();) {
      const QString target = m.next().captured(1);
      EXPECT_TRUE(pages.contains(target)) << page.toStdString() << " -> " << target.toStdString();
    }
  }
}

TEST(HelpWindow, OpensTheContextPageAndGoesBackAndForward) {
  InstallPages();
  // Without an owner, the help window is top-level.
  app::InstallHelpWindow(nullptr);
  platform::ShowHelp(testenv::ProgramDir() + "/telvora.hlp", cmd::kHelpMainWindow);
  app::CHelpWindow* help = app::HelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  QTextBrowser* browser = help->Browser();
  EXPECT_TRUE(browser->source().toLocalFile().endsWith("/help/index.html"));
  EXPECT_EQ(help->windowTitle(), "Telvora Help - Contents");
  auto* back = help->findChild<QToolButton*>("helpBack");
  auto* forward = help->findChild<QToolButton*>("helpForward");
  EXPECT_FALSE(back->isEnabled());

  // The relative URL resolves against the current page, just as a clicked link would.
  browser->setSource(QUrl("setup-mail.html"));  // a link followed
  EXPECT_TRUE(browser->source().toString().endsWith("setup-mail.html"));
  EXPECT_TRUE(browser->toPlainText().contains("SMTP server"));
  ASSERT_TRUE(back->isEnabled());
  back->click();
  EXPECT_TRUE(browser->source().toString().endsWith("index.html"));
  ASSERT_TRUE(forward->isEnabled());
  forward->click();
  EXPECT_TRUE(browser->source().toString().endsWith("setup-mail.html"));

  // Another request turns the same window's page.
  platform::ShowHelp(testenv::ProgramDir() + "/lliuser.hlp", 201006000);
  EXPECT_EQ(app::HelpWindow(), help);
  EXPECT_TRUE(browser->source().toString().endsWith("jpeg-quality.html"));
  // A page that is not there is reported in the window.
  EXPECT_FALSE(help->ShowPage(testenv::ProgramDir() + "/help/none.html"));
  EXPECT_TRUE(browser->toPlainText().contains("was not found"));
  help->close();
  // Resets the help handler to empty, so later tests do not reach this closed window.
  platform::SetHelpHandler({});
}

TEST(HelpWindow, AskedFromAModalDialogItIsUsableAndStaysAfterIt) {
  InstallPages();
  QWidget owner;
  app::InstallHelpWindow(&owner);
  owner.show();
  QDialog dialog(&owner);
  QWidget* parentWhileModal = nullptr;
  // A zero-delay timer fires only after exec() has entered its loop, so the help request arrives
  // while the dialog is modal.
  QTimer::singleShot(0, &dialog, [&] {
    platform::ShowHelp(testenv::ProgramDir() + "/telvora.hlp", cmd::kHelpConfigureDialog);
    // The dialog blocks every window but its own: the help is one of them.
    if (app::HelpWindow()) parentWhileModal = app::HelpWindow()->parentWidget();
    dialog.accept();
  });
  dialog.exec();
  EXPECT_EQ(parentWhileModal, &dialog);
  app::CHelpWindow* help = app::HelpWindow();
  ASSERT_NE(help, nullptr);  // not gone with the dialog
  // After the dialog closes, the help window is moved back to the owner, so it survives the
  // dialog's destruction.
  EXPECT_EQ(help->parentWidget(), &owner);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->Browser()->source().toString().endsWith("setup-mail.html"));
  help->close();
  platform::SetHelpHandler({});
}

}  // namespace
