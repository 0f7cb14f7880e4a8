// The shell as a user meets it: start-up, menus, toolbars, fax windows,
// documents and the command chain, offscreen.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/faxwindow.h"
#include "app/mainframe.h"
#include "settings/secretstore.h"
#include "app/telvoradoc.h"
#include "app/telvoraapp.h"
#include "appdriver.h"
#include "fax/ui/sendfaxview.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "lli/ui/lliqt.h"
#include "mail/faxattachment.h"
#include "mail/mailtestkit.h"
#include "platform/commandids.h"
#include "platform/messagebox.h"
#include "platform/ui/openfiledialog.h"
#include "support/testenv.h"
#include "viewer/imagewindow.h"
#include "viewer/pagestrip.h"

namespace {

using NoSaveAs = apptest::AnsweredSaveAs;

class Shell : public apptest::RunningApp {
 protected:
  QStringList MenuTitles() const {
    QStringList titles;
    for (QAction* a : frame_->menuBar()->actions()) titles << a->text();
    return titles;
  }
};

TEST_F(Shell, StartUpBuildsOneMaximisedFaxWindowWithBothToolbarsAtTheTop) {
  const QList<app::CSplitter*> windows = frame_->FaxWindows();
  ASSERT_EQ(windows.size(), 1);
  app::CSplitter* w = windows.front();
  EXPECT_EQ(app_->CurrentFaxWindow(), w);
  EXPECT_TRUE(w->isMaximized());
  EXPECT_EQ(w->windowTitle(), "TelVora!");
  EXPECT_EQ(w->Document()->Title(), "TelVora!");
  EXPECT_EQ(frame_->windowTitle(), "TelVora! by Quillbrook Systems Inc. - [TelVora!]");
  EXPECT_EQ(frame_->toolBarArea(frame_->ImageToolBar()), Qt::TopToolBarArea);
  EXPECT_EQ(frame_->toolBarArea(frame_->AddressBookToolBar()), Qt::TopToolBarArea);
  EXPECT_EQ(frame_->ImageToolBar()->actions().size(), 28);
  EXPECT_EQ(frame_->AddressBookToolBar()->actions().size(), 12);
  EXPECT_EQ(frame_->ImageToolBar()->allowedAreas(), Qt::AllToolBarAreas);
  EXPECT_EQ(frame_->StatusPane()->text(), "Ready");
  // Form left, picture in the middle, page strip right; the form is the
  // active pane.
  ASSERT_EQ(w->Splitter()->count(), 3);
  EXPECT_EQ(w->Splitter()->widget(0), w->Form());
  EXPECT_EQ(w->Splitter()->widget(1), w->ImageWindow());
  EXPECT_EQ(w->Splitter()->widget(2), static_cast<QWidget*>(w->PageStrip()));
  EXPECT_EQ(w->ActivePaneWidget(), w->Form());
  EXPECT_EQ(MenuTitles(),
            QStringList({"&File", "&Edit", "&View", "&Image", "&Pages", "F&ax", "&Window", "&Help"}));
}

TEST_F(Shell, ToolbarButtonsCarryTheirNumberPromptTooltipAndPicture) {
  struct Row {
    int id;
    const char* prompt;
    const char* tooltip;
  };
  const Row rows[] = {{cmd::kScan, "Scan new image", "Scan Image"},
                      {cmd::kOperations, "Image Operations : Information, Colors, Effects, View, Transform",
                       "Operations"},
                      {cmd::kPrevEntry, "Go to Previous Entry.", "Previous"},
                      {cmd::kSetupMail, "Seup Mail Parameters", "Setup Mail"}};
  for (const Row& r : rows) {
    QAction* a = frame_->findChild<QAction*>(QStringLiteral("id%1").arg(r.id));
    ASSERT_NE(a, nullptr) << r.id;
    EXPECT_EQ(a->data().toInt(), r.id);
    EXPECT_EQ(a->statusTip(), QString::fromUtf8(r.prompt));
    EXPECT_EQ(a->toolTip(), QString::fromUtf8(r.tooltip));
  }
  for (QToolBar* bar : {frame_->ImageToolBar(), frame_->AddressBookToolBar(), frame_->PagesToolBar()})
    for (QAction* a : bar->actions())
      if (!a->isSeparator()) { EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString(); }
}

TEST_F(Shell, MenusSwitchWhenTheLastFaxWindowClosesAndBackOnNew) {
  frame_->FaxWindows().front()->close();
  QApplication::processEvents();
  EXPECT_TRUE(frame_->FaxWindows().isEmpty());
  EXPECT_EQ(MenuTitles(), QStringList({"&File", "&View", "F&ax", "&Help"}));
  EXPECT_EQ(frame_->windowTitle(), "TelVora! by Quillbrook Systems Inc.");
  // Print Setup is answered, and does nothing; the menu-2 Help stays enabled.
  Settle();
  EXPECT_TRUE(frame_->Action(cmd::kPrintSetup)->isEnabled());
  EXPECT_TRUE(frame_->RouteCommand(cmd::kPrintSetup));
  EXPECT_TRUE(frame_->Action(cmd::kHelp)->isEnabled());
  // Commands of panes are disabled without a fax window.
  EXPECT_FALSE(frame_->Action(cmd::kSaveAs)->isEnabled());
  EXPECT_FALSE(frame_->Action(cmd::kNextPane)->isEnabled());

  frame_->Action(cmd::kNew)->trigger();
  QApplication::processEvents();
  ASSERT_EQ(frame_->FaxWindows().size(), 1);
  EXPECT_EQ(MenuTitles().size(), 8);
  EXPECT_EQ(app_->CurrentFaxWindow(), frame_->FaxWindows().front());
}

TEST_F(Shell, CommandsNobodyHandlesAreDisabled) {
  Settle();
  // The window's and the application's commands are enabled; the
  // document's Save As only once there is a picture to save.
  EXPECT_FALSE(frame_->Action(cmd::kSaveAs)->isEnabled());
  EXPECT_TRUE(frame_->Action(cmd::kNextPane)->isEnabled());
  EXPECT_TRUE(frame_->Action(cmd::kNew)->isEnabled());
  EXPECT_TRUE(frame_->Action(cmd::kAbout)->isEnabled());
  EXPECT_FALSE(frame_->Action(cmd::kRecentFirst)->isEnabled());  // empty list
  EXPECT_EQ(frame_->Action(cmd::kRecentFirst)->text(), "Recent File");
  EXPECT_FALSE(frame_->RouteCommand(1));  // no such command anywhere

  // An empty window offers no Save As; Ctrl+S there asks nothing.
  NoSaveAs questions;
  CImageObject::SetSaveAsQuestions(&questions);
  EXPECT_TRUE(frame_->RouteCommand(cmd::kSave));
  EXPECT_EQ(questions.asked, 0);
  CImageObject::SetSaveAsQuestions(nullptr);
  app_->OpenDocumentFile(Picture("saveable.bmp"));
  Settle();
  EXPECT_TRUE(frame_->Action(cmd::kSaveAs)->isEnabled());
  frame_->ActiveFaxWindow()->close();
  QApplication::processEvents();

  // Menus refresh before they show: with the window closed, Save As goes grey.
  frame_->FaxWindows().front()->close();
  QApplication::processEvents();
  QMenu* file = frame_->menuBar()->actions().front()->menu();
  ASSERT_NE(file, nullptr);
  emit file->aboutToShow();
  EXPECT_FALSE(frame_->Action(cmd::kSaveAs)->isEnabled());
}

TEST_F(Shell, ViewToolbarHidesOnlyTheImageToolbarAndStatusBarTheStatusBar) {
  frame_->show();
  Settle();
  EXPECT_TRUE(frame_->Action(cmd::kViewToolbar)->isChecked());
  frame_->Action(cmd::kViewToolbar)->trigger();
  Settle();
  EXPECT_TRUE(frame_->ImageToolBar()->isHidden());
  EXPECT_FALSE(frame_->AddressBookToolBar()->isHidden());
  EXPECT_FALSE(frame_->Action(cmd::kViewToolbar)->isChecked());
  frame_->Action(cmd::kViewToolbar)->trigger();
  EXPECT_FALSE(frame_->ImageToolBar()->isHidden());
  frame_->Action(cmd::kViewStatusBar)->trigger();
  EXPECT_TRUE(frame_->statusBar()->isHidden());
}

TEST_F(Shell, CheckToolbarButtonPressesTheImageToolbarButton) {
  // With a fax window its picture's fit mode decides; without one the
  // button shows what it was told.
  frame_->FaxWindows().front()->close();
  QApplication::processEvents();
  viewer::ViewerHost& host = *frame_;
  host.CheckToolbarButton(cmd::kFitBest, true);
  Settle();
  EXPECT_TRUE(frame_->Action(cmd::kFitBest)->isChecked());
  host.CheckToolbarButton(cmd::kFitBest, false);
  Settle();
  EXPECT_FALSE(frame_->Action(cmd::kFitBest)->isChecked());
  EXPECT_TRUE(host.ScannerDisabled());
}

TEST_F(Shell, NewAndOpenBuildWindowsThatBecomeCurrentAndAnOpenFileIsActivated) {
  const QString a = Picture("first.bmp");
  app::CSplitter* first = frame_->FaxWindows().front();
  app::CSplitter* opened = app_->OpenDocumentFile(a);
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened, first);
  EXPECT_EQ(app_->CurrentFaxWindow(), opened);
  EXPECT_EQ(frame_->ActiveFaxWindow(), opened);
  EXPECT_TRUE(opened->isMaximized());  // the active one was
  EXPECT_EQ(opened->windowTitle(), "first.bmp");
  EXPECT_EQ(opened->ImageWindow()->Image()->GetWidth(), 40);
  EXPECT_EQ(first->Document()->Title(), "TelVora!");
  EXPECT_EQ(app_->RecentFiles().front(), QFileInfo(a).absoluteFilePath());
  EXPECT_EQ(frame_->Action(cmd::kRecentFirst)->text(), "&1 " + QFileInfo(a).absoluteFilePath());

  app::CSplitter* second = app_->NewDocument();
  EXPECT_EQ(frame_->FaxWindows().size(), 3);
  EXPECT_EQ(app_->CurrentFaxWindow(), second);
  // The same file again, by another spelling of its path: its window comes
  // to the front, no new one is built.
  EXPECT_EQ(app_->OpenDocumentFile(testenv::ProgramDir() + "/./first.bmp"), opened);
  EXPECT_EQ(frame_->FaxWindows().size(), 3);
  EXPECT_EQ(frame_->ActiveFaxWindow(), opened);
  // A file that cannot be read gets no window once the library has said
  // what went wrong, and it is no recent file.
  const QStringList recent = app_->RecentFiles();
  for (const QString& bad : {QStringLiteral("missing.png"), QStringLiteral("broken.png")}) {
    SCOPED_TRACE(bad.toStdString());
    testenv::WriteFile(testenv::ProgramDir() + "/broken.png", QByteArray("\x89PNG\r\n\x1a\nnot a picture"));
    QObject guard;
    bool errorShown = false;
    apptest::WhenModalShows<QDialog>(&guard, [&](QDialog* d) {
      errorShown = true;
      d->reject();
    });
    EXPECT_EQ(app_->OpenDocumentFile(testenv::ProgramDir() + "/" + bad), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(errorShown);
    EXPECT_EQ(frame_->FaxWindows().size(), 3);
    EXPECT_EQ(app_->RecentFiles(), recent);
  }
  // Closing a window with nothing changed never asks.
  testenv::Boxes().Clear();
  second->close();
  QApplication::processEvents();
  EXPECT_EQ(frame_->FaxWindows().size(), 2);
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(Shell, OpenCommandAsksWithTheImageFilterThenOpens) {
  const QString a = Picture("asked.bmp");
  QStringList filters;
  QString title;
  QWidget* parent = nullptr;
  platform::SetOpenFileChooser([&](QWidget* p, const QString& t, const QStringList& f, const QString&) {
    parent = p;
    title = t;
    filters = f;
    return a;
  });
  frame_->Action(cmd::kOpen)->trigger();
  platform::SetOpenFileChooser(nullptr);
  EXPECT_EQ(parent, frame_);
  EXPECT_EQ(title, "Open");
  ASSERT_EQ(filters.size(), 3);
  EXPECT_TRUE(filters[0].startsWith("Images *.BMP *.GIF *.JPG *.PCX *.PNG *.TGA *.TIF"));
  EXPECT_TRUE(filters[1].startsWith("PDF Documents"));
  EXPECT_TRUE(filters[2].startsWith("All Files"));
  EXPECT_EQ(frame_->FaxWindows().size(), 2);
  EXPECT_EQ(frame_->ActiveFaxWindow()->windowTitle(), "asked.bmp");
}

TEST_F(Shell, CtrlSNeverTruncatesTheOpenedImage) {
  NoSaveAs questions;
  CImageObject::SetSaveAsQuestions(&questions);
  const QString a = Picture("keep.bmp");
  const QByteArray before = testenv::ReadFile(a);
  ASSERT_FALSE(before.isEmpty());
  app::CSplitter* w = app_->OpenDocumentFile(a);
  frame_->show();
  frame_->activateWindow();
  Settle();
  QTest::keyClick(w->Form(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(questions.asked, 1);  // it asks for a name instead
  EXPECT_EQ(testenv::ReadFile(a), before);
  CImageObject::SetSaveAsQuestions(nullptr);
}

TEST_F(Shell, F6MovesBetweenThePanesAndAClickMakesAPaneActive) {
  frame_->show();
  frame_->activateWindow();
  app::CSplitter* w = frame_->FaxWindows().front();
  Settle();
  ASSERT_EQ(w->ActivePaneWidget(), w->Form());
  frame_->Action(cmd::kNextPane)->trigger();
  EXPECT_EQ(w->ActivePaneWidget(), w->ImageWindow());
  frame_->Action(cmd::kPrevPane)->trigger();
  EXPECT_EQ(w->ActivePaneWidget(), w->Form());
  QTest::keyClick(frame_, Qt::Key_F6);
  EXPECT_EQ(w->ActivePaneWidget(), w->ImageWindow());
  QTest::keyClick(frame_, Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(w->ActivePaneWidget(), w->Form());
  QTest::mouseClick(w->ImageWindow()->viewport(), Qt::LeftButton);
  EXPECT_EQ(w->ActivePaneWidget(), w->ImageWindow());
}

TEST_F(Shell, NewAndTheFormsScanShowTheScannedPictureFitted) {
  UseTestScanner();
  frame_->show();
  auto picturePainted = [](app::CSplitter* w) {
    viewer::CImageWindow* iw = w->ImageWindow();
    const QImage shot = iw->viewport()->grab().toImage();
    const QColor background = lli::QtColour(iw->GetBackColor());
    for (int y = 0; y < shot.height(); y += 4)
      for (int x = 0; x < shot.width(); x += 4)
        if (QColor(shot.pixel(x, y)) != background) return true;
    return false;
  };
  // New scans into its window; the form's Scan button scans again.
  app::CSplitter* w = app_->NewDocument();
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  ASSERT_TRUE(w->ImageWindow()->Image()->HasImage());
  EXPECT_EQ(w->ImageWindow()->Image()->FitModeValue(), imaging::kFitBest);
  EXPECT_TRUE(picturePainted(w));
  // Each scan is a document of its own name, numbered in the run.
  const QString firstScan = w->windowTitle();
  ASSERT_TRUE(firstScan.startsWith("Scan ")) << firstScan.toStdString();
  const int number = firstScan.mid(5).toInt();
  EXPECT_GT(number, 0);
  EXPECT_EQ(app_->NewDocument()->windowTitle(), QStringLiteral("Scan %1").arg(number + 1));
  EXPECT_EQ(w->windowTitle(), firstScan);
  w->ImageWindow()->Image()->Clear();
  w->ImageWindow()->Repaint();
  QApplication::processEvents();
  ASSERT_FALSE(picturePainted(w));
  w->Form()->findChild<QAbstractButton*>("id1006")->click();
  QApplication::processEvents();
  EXPECT_EQ(w->ImageWindow()->Image()->FitModeValue(), imaging::kFitBest);
  EXPECT_TRUE(picturePainted(w));
}

TEST_F(Shell, APictureOpenedFromTheImageWindowBecomesItsDocument) {
  const QString a = Picture("first.bmp");
  const QString b = Picture("second.bmp");
  app::CSplitter* w = app_->OpenDocumentFile(a);
  ASSERT_NE(w, nullptr);
  platform::SetOpenFileChooser([&](QWidget*, const QString&, const QStringList&, const QString&) { return b; });
  EXPECT_TRUE(w->ImageWindow()->OnCommand(cmd::kOpenImage));
  platform::SetOpenFileChooser(nullptr);
  Settle();
  EXPECT_EQ(w->windowTitle(), "second.bmp");
  EXPECT_EQ(w->Document()->PathName(), QFileInfo(b).absoluteFilePath());
  EXPECT_EQ(frame_->windowTitle(), "TelVora! by Quillbrook Systems Inc. - [second.bmp]");
  // Opening the first file again builds its window anew; the second comes back here.
  const int count = frame_->FaxWindows().size();
  EXPECT_NE(app_->OpenDocumentFile(a), w);
  EXPECT_EQ(frame_->FaxWindows().size(), count + 1);
  EXPECT_EQ(app_->OpenDocumentFile(b), w);
  // A file that cannot be opened leaves title and path as they were.
  QObject guard;
  apptest::WhenModalShows<QDialog>(&guard, [&](QDialog* d) { d->reject(); });
  platform::SetOpenFileChooser(
      [&](QWidget*, const QString&, const QStringList&, const QString&) { return testenv::ProgramDir() + "/gone.png"; });
  w->ImageWindow()->OnCommand(cmd::kOpenImage);
  platform::SetOpenFileChooser(nullptr);
  EXPECT_EQ(w->windowTitle(), "second.bmp");
  testenv::Boxes().Clear();
}

TEST_F(Shell, CascadeLeavesEveryWindowLargeEnoughToWorkIn) {
  frame_->resize(1000, 800);
  frame_->show();
  app_->OpenDocumentFile(Picture("one.bmp"));
  app_->OpenDocumentFile(Picture("two.bmp"));
  Settle();
  frame_->RouteCommand(cmd::kCascade);
  QApplication::processEvents();
  const QSize area = frame_->MdiArea()->viewport()->size();
  const QList<app::CSplitter*> windows = frame_->FaxWindows();
  ASSERT_EQ(windows.size(), 3);
  QList<QPoint> corners;
  for (app::CSplitter* w : windows) {
    const QRect r = w->geometry();  // the window in the area
    corners << r.topLeft();
    // Not shrunk to its smallest size: it reaches the area's bottom right.
    EXPECT_NEAR(r.right(), area.width() - 1, 2);
    EXPECT_NEAR(r.bottom(), area.height() - 1, 2);
    EXPECT_GT(w->ImageWindow()->width(), w->Form()->width());
  }
  // Still cascaded: no two windows start at the same place.
  for (int i = 0; i < corners.size(); ++i)
    for (int j = i + 1; j < corners.size(); ++j) EXPECT_NE(corners[i], corners[j]);
}

TEST_F(Shell, DialogsShowDisabledControlsGreyed) {
  QDialog dialog;
  dialog.ensurePolished();
  const QPalette p = dialog.palette();
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), QColor(192, 192, 192));
  EXPECT_EQ(p.color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
  // A disabled control's text is not drawn as an enabled one's, and still
  // stands out from the grey face.
  const QColor disabled = p.color(QPalette::Disabled, QPalette::WindowText);
  EXPECT_NE(disabled, p.color(QPalette::Active, QPalette::WindowText));
  EXPECT_GE(std::abs(disabled.lightness() - p.color(QPalette::Disabled, QPalette::Window).lightness()), 48);
}

TEST_F(Shell, DeliveryEndGoesToTheFormThatStartedIt) {
  app::CSplitter* first = frame_->FaxWindows().front();
  app_->NewDocument();
  fax::FormHost& host = *app_;
  host.DeliveryStarting(first->Form());
  std::vector<bool> seen;
  QObject::connect(app_.get(), &app::CTelvoraApp::SendFaxEnabled, [&](bool e) { seen.push_back(e); });
  static_cast<mail::CMailSenderUi&>(*app_).EnableSendFax(true);
  EXPECT_EQ(seen, std::vector<bool>{true});
  first->close();  // the form is gone: nothing is called on it
  QApplication::processEvents();
  static_cast<mail::CMailSenderUi&>(*app_).EnableSendFax(true);
  EXPECT_EQ(host.MailSender(), app_->MailSender());
}

TEST_F(Shell, ImageAndFormCommandsWorkWhicheverPaneHasTheFocus) {
  frame_->show();
  frame_->activateWindow();
  app::CSplitter* w = app_->OpenDocumentFile(Picture("both.bmp"));
  ASSERT_NE(w, nullptr);
  Settle();
  const int imageCommands[] = {cmd::kFitBest, cmd::kRotateRight, cmd::kZoomIn, cmd::kOperations, cmd::kPrint};
  const int formCommands[] = {cmd::kAddEntry, cmd::kSetupMail, cmd::kFirstEntry};
  for (QWidget* pane : {static_cast<QWidget*>(w->Form()), static_cast<QWidget*>(w->ImageWindow())}) {
    SCOPED_TRACE(pane->objectName().toStdString());
    w->SetActivePane(pane);
    Settle();
    for (int id : imageCommands) EXPECT_TRUE(frame_->Action(id)->isEnabled()) << id;
    for (int id : formCommands) EXPECT_TRUE(frame_->Action(id)->isEnabled()) << id;
  }
  // From the form, an image command reaches the picture.
  w->SetActivePane(w->Form());
  EXPECT_TRUE(frame_->RouteCommand(cmd::kRotateRight));
  EXPECT_EQ(w->ImageWindow()->Image()->GetWidth(), 30);
  EXPECT_EQ(w->ImageWindow()->Image()->GetHeight(), 40);
  // Paste while typing in a field goes into the field, not over the picture.
  QApplication::clipboard()->setText(QStringLiteral("Ann Smith"));
  auto* company = w->Form()->findChild<QLineEdit*>("id1002");
  ASSERT_NE(company, nullptr);
  company->setFocus();
  Settle();
  EXPECT_TRUE(frame_->Action(cmd::kPaste)->isEnabled());
  EXPECT_TRUE(frame_->RouteCommand(cmd::kPaste));
  EXPECT_EQ(company->text(), "Ann Smith");
  EXPECT_EQ(w->ImageWindow()->Image()->GetWidth(), 30);
  // F6 still moves the focus between the panes.
  QTest::keyClick(frame_, Qt::Key_F6);
  EXPECT_EQ(w->ActivePaneWidget(), w->ImageWindow());
  EXPECT_TRUE(w->ImageWindow()->hasFocus());
}

TEST_F(Shell, OpenedPicturesShowWholeAndZoomingLeavesTheFit) {
  frame_->resize(1000, 800);
  frame_->show();
  QApplication::processEvents();
  auto picture = [&](const QString& name, int width, int height) {
    const QString path = testenv::ProgramDir() + "/" + name;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  };
  // Larger than the pane: fitted, no scroll bars, the Fit Best button down.
  app::CSplitter* big = app_->OpenDocumentFile(picture("big.png", 2400, 3300));
  ASSERT_NE(big, nullptr);
  Settle();
  viewer::CImageWindow* iw = big->ImageWindow();
  const QSize pane = iw->viewport()->size();
  EXPECT_EQ(iw->Image()->FitModeValue(), imaging::kFitBest);
  EXPECT_LE(iw->Image()->GetDisplayWidth(), pane.width());
  EXPECT_LE(iw->Image()->GetDisplayHeight(), pane.height());
  EXPECT_EQ(iw->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(frame_->Action(cmd::kFitBest)->isChecked());
  // Smaller: at its own size.
  app::CSplitter* small = app_->OpenDocumentFile(picture("small.png", 120, 90));
  ASSERT_NE(small, nullptr);
  Settle();
  EXPECT_EQ(small->ImageWindow()->Image()->FitModeValue(), imaging::kFitNone);
  EXPECT_EQ(small->ImageWindow()->Image()->GetDisplayWidth(), 120);

  // Zoom in after the fit: out of fit mode, scroll bars, and the wheel scrolls.
  frame_->ActivateFaxWindow(big);
  Settle();
  for (int i = 0; i < 8; ++i) frame_->RouteCommand(cmd::kZoomIn);
  Settle();
  EXPECT_EQ(iw->Image()->FitModeValue(), imaging::kFitNone);
  EXPECT_FALSE(frame_->Action(cmd::kFitBest)->isChecked());
  EXPECT_GT(iw->Image()->GetDisplayHeight(), iw->viewport()->height());
  ASSERT_GT(iw->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(iw->verticalScrollBar()->isVisible());
  const QPoint at = iw->viewport()->rect().center();
  QWheelEvent wheel(at, iw->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(iw->viewport(), &wheel);
  EXPECT_GT(iw->verticalScrollBar()->value(), 0);
}

TEST_F(Shell, TheWindowMenuListsTheFaxWindowsByName) {
  app::CSplitter* first = frame_->FaxWindows().front();
  app::CSplitter* one = app_->OpenDocumentFile(Picture("one & two.bmp"));
  app::CSplitter* two = app_->OpenDocumentFile(Picture("three.bmp"));
  ASSERT_TRUE(one && two);
  Settle();
  QMenu* window = nullptr;
  for (QAction* a : frame_->menuBar()->actions())
    if (a->text() == "&Window") window = a->menu();
  ASSERT_NE(window, nullptr);
  auto listed = [&] {
    emit window->aboutToShow();
    QStringList entries;
    for (QAction* a : window->actions())
      if (a->isCheckable()) entries << (a->isChecked() ? "* " : "  ") + a->text();
    return entries;
  };
  EXPECT_EQ(listed(), QStringList({"  &1 TelVora!", "  &2 one && two.bmp", "* &3 three.bmp"}));
  // Choosing an entry brings its window to the front; the list follows.
  for (QAction* a : window->actions())
    if (a->text() == "&2 one && two.bmp") a->trigger();
  EXPECT_EQ(frame_->ActiveFaxWindow(), one);
  EXPECT_EQ(listed(), QStringList({"  &1 TelVora!", "* &2 one && two.bmp", "  &3 three.bmp"}));
  first->close();
  QApplication::processEvents();
  EXPECT_EQ(listed().size(), 2);
  EXPECT_EQ(window->actions().first()->text(), "&Cascade");
}

TEST_F(Shell, ClosingAChangedWindowOrQuittingAsksFirst) {
  frame_->show();
  const QString path = Picture("scan.bmp");
  app::CSplitter* w = app_->OpenDocumentFile(path);
  ASSERT_NE(w, nullptr);
  auto& boxes = testenv::Boxes();
  // Views are no changes: zoom and fit close without a word.
  frame_->RouteCommand(cmd::kZoomIn);
  frame_->RouteCommand(cmd::kFitBest);
  EXPECT_FALSE(w->HoldsChanges());
  frame_->RouteCommand(cmd::kRotateLeft);
  ASSERT_TRUE(w->HoldsChanges());

  EXPECT_FALSE(CloseAnswering(w, platform::IDCANCEL));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Discard the changes to scan.bmp?");
  EXPECT_EQ(boxes.shown[0].flags & 0xF, platform::MB_SAVEASDISCARDCANCEL);

  // Quitting asks too; Cancel keeps the program and the window.
  EXPECT_FALSE(CloseAnswering(frame_, platform::IDCANCEL));
  EXPECT_TRUE(frame_->isVisible());
  EXPECT_EQ(boxes.shown.size(), 1u);

  // Save As that is cancelled keeps the window; one that writes closes it.
  NoSaveAs cancelled;
  EXPECT_FALSE(CloseAnswering(w, platform::IDYES, &cancelled));
  EXPECT_EQ(cancelled.asked, 1);
  apptest::AnsweredSaveAs saving;
  saving.target = testenv::ProgramDir() + "/turned.bmp";
  EXPECT_TRUE(CloseAnswering(w, platform::IDYES, &saving));
  EXPECT_EQ(QImage(saving.target).size(), QSize(30, 40));

  // Text typed into the form and not sent: Discard or Cancel, no Save As.
  app::CSplitter* typed = app_->NewDocument();
  QTest::keyClicks(typed->Form()->findChild<QPlainTextEdit*>("id1009"), "Please call back.");
  ASSERT_TRUE(typed->HoldsChanges());
  EXPECT_TRUE(CloseAnswering(typed, platform::IDNO));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Discard the changes to TelVora!?");
  EXPECT_EQ(boxes.shown[0].flags & 0xF, platform::MB_DISCARDCANCEL);
  // An address-book entry filled in is no typed text.
  app::CSplitter* fresh = app_->NewDocument();
  fresh->Form()->OnCommand(cmd::kFirstEntry);
  EXPECT_FALSE(fresh->HoldsChanges());
  testenv::Boxes().Clear();
}

// A delivery the server holds in the middle of the message: a page larger
// than what the sockets take at once, and a server that stops reading.
class Delivery : public Shell {
 protected:
  void StartStalledDelivery(mailtest::SmtpPeer& peer) {
    ASSERT_TRUE(peer.Running());
    mail::MailSettings& s = app_->MailSettings();
    s.smtpServer = "127.0.0.1";
    s.smtpPort = peer.Port();
    s.senderAddress = "ann@example.org";
    QByteArray bytes(8 * 1024 * 1024, '\0');
    QRandomGenerator gen(7);
    for (char& c : bytes) c = static_cast<char>(gen.bounded(256));
    pagePath_ = testenv::ProgramDir() + "/bigpage.tif";
    ASSERT_TRUE(testenv::WriteFile(pagePath_, bytes));
    page_ = std::make_unique<mail::CGivenFileAttachment>(pagePath_);
    mail::CMailJob& job = app_->MailSender()->Job();
    job.Prepare("remote-printer.Ann@1234.example.com", "half a fax", page_.get());
    ASSERT_TRUE(app_->MailSender()->Send(job).Ok());
    ASSERT_TRUE(peer.WaitForDialogue("S: 354"));
    ASSERT_TRUE(app_->Delivering());
  }
  // The server saw the connection end and kept no message.
  void ExpectNothingStored(mailtest::SmtpPeer& peer) {
    EXPECT_TRUE(peer.WaitForDialogue("CLOSED", 15000));
    mailtest::Pump(500);
    EXPECT_FALSE(peer.ClientBytes().contains("\r\n.\r\n"));
    EXPECT_TRUE(peer.Message(1).isEmpty());
  }
  QString pagePath_;
  std::unique_ptr<mail::CGivenFileAttachment> page_;
};

TEST_F(Delivery, ExitDuringADeliveryAsksThenStopsItAndQuits) {
  mailtest::SmtpPeer peer({"--stall-data", "4"});
  StartStalledDelivery(peer);
  frame_->show();
  auto& boxes = testenv::Boxes();
  boxes.Clear();
  boxes.replies = {platform::IDNO};
  frame_->RouteCommand(cmd::kExit);
  QApplication::processEvents();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "A fax is being sent. Stop it and quit?");
  EXPECT_EQ(boxes.shown[0].flags & 0xF, platform::MB_YESNO);
  EXPECT_TRUE(frame_->isVisible());
  EXPECT_TRUE(app_->Delivering());

  boxes.Clear();
  boxes.replies = {platform::IDYES};
  frame_->close();  // the title bar's close asks the same
  QApplication::processEvents();
  EXPECT_FALSE(frame_->isVisible());
  EXPECT_FALSE(app_->Delivering());
  ASSERT_EQ(boxes.shown.size(), 1u);  // the question; no "Send Aborted!" after it
  ExpectNothingStored(peer);
}

TEST_F(Delivery, ATerminationRequestStopsTheDelivery) {
  mailtest::SmtpPeer peer({"--stall-data", "4"});
  StartStalledDelivery(peer);
  testenv::Boxes().Clear();
  app_->RequestQuit();
  EXPECT_FALSE(app_->Delivering());
  EXPECT_TRUE(testenv::Boxes().shown.empty());
  ExpectNothingStored(peer);
}

}  // namespace
