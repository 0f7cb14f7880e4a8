// The pages of a fax window as a user works with them: the page strip, the
// page commands and their enabled state, files dropped on the windows, offscreen.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "app/faxwindow.h"
#include "app/mainframe.h"
#include "settings/secretstore.h"
#include "app/telvoraapp.h"
#include "app/telvoradoc.h"
#include "appdriver.h"
#include "fax/ui/sendfaxview.h"
#include "imaging/imageobject.h"
#include "lli/lli.h"
#include "mail/mailtestkit.h"
#include "platform/commandids.h"
#include "platform/messagebox.h"
#include "platform/ui/openfiledialog.h"
#include "support/testenv.h"
#include "viewer/imagewindow.h"
#include "viewer/pagestrip.h"

namespace {

class Pages : public apptest::RunningApp {
 protected:
  void SetUp() override {
    RunningApp::SetUp();
    frame_->resize(1000, 760);
    frame_->show();
    window_ = frame_->FaxWindows().front();
    testenv::Boxes().Clear();
    Settle();
  }
  // The pages of `w` by their widths, in order.
  static std::vector<int> Widths(app::CSplitter* w) {
    std::vector<int> widths;
    for (CImageObject* page : w->Pages()) widths.push_back(page->GetWidth());
    return widths;
  }
  static QStringList StripTexts(app::CSplitter* w) {
    QStringList texts;
    for (int i = 0; i < w->PageStrip()->count(); ++i) texts << w->PageStrip()->item(i)->text();
    return texts;
  }
  bool Enabled(int id) { return frame_->Action(id)->isEnabled(); }
  void ClickThumbnail(app::CSplitter* w, int index) {
    viewer::CPageStrip* strip = w->PageStrip();
    const QRect r = strip->visualItemRect(strip->item(index));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, r.center());
    Settle();
  }
  // Files dragged onto `target` and dropped there, through the application
  // as the window system delivers them.
  static void DropFiles(QWidget* target, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }

  app::CSplitter* window_ = nullptr;
};

// A page told apart by where its black band lies once it is a fax page:
// across the top, middle or bottom third, or down the left side.
enum class Band { kTop, kMiddle, kBottom, kLeft };

QString BandPicture(const QString& name, Band band) {
  QImage image(300, 400, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  switch (band) {
    case Band::kTop: p.fillRect(0, 60, 300, 80, Qt::black); break;
    case Band::kMiddle: p.fillRect(0, 160, 300, 80, Qt::black); break;
    case Band::kBottom: p.fillRect(0, 260, 300, 80, Qt::black); break;
    case Band::kLeft: p.fillRect(0, 0, 90, 400, Qt::black); break;
  }
  p.end();
  const QString path = testenv::ProgramDir() + "/" + name;
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// A PDF of US-letter pages, one per band, drawn as BandPicture draws them.
QString BandPdf(const QString& name, const std::vector<Band>& bands) {
  const QString path = testenv::ProgramDir() + "/" + name;
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(72);
  QPainter p(&writer);
  for (size_t i = 0; i < bands.size(); ++i) {
    if (i > 0) writer.newPage();
    const double w = writer.width(), h = writer.height();
    p.fillRect(QRectF(0, 0, w, h), Qt::white);
    switch (bands[i]) {
      case Band::kTop: p.fillRect(QRectF(0, h * 0.15, w, h * 0.2), Qt::black); break;
      case Band::kMiddle: p.fillRect(QRectF(0, h * 0.4, w, h * 0.2), Qt::black); break;
      case Band::kBottom: p.fillRect(QRectF(0, h * 0.65, w, h * 0.2), Qt::black); break;
      case Band::kLeft: p.fillRect(QRectF(0, 0, w * 0.3, h), Qt::black); break;
    }
  }
  p.end();
  return path;
}

// The bands of every directory of a fax TIFF, in order.
std::vector<Band> BandsOf(const QString& tiff, std::vector<uint16_t>* pageNumbers) {
  std::vector<Band> bands;
  TIFF* tif = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
  if (!tif) return bands;
  do {
    uint32_t width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    uint16_t page = 0, pages = 0;
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages)) pageNumbers->push_back(page);
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // One pass down the page (a Group 3 page is read row after row).
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    bool top = false, middle = false, bottom = false, left = false;
    for (uint32_t y = 0; y < length; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
      auto black = [&](uint32_t x) {
        const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
        return photometric == PHOTOMETRIC_MINISWHITE ? set : !set;
      };
      if (y == length * 25 / 100) top = black(width / 2);
      if (y == length * 50 / 100) {
        middle = black(width / 2);
        left = black(width / 10);
      }
      if (y == length * 75 / 100) bottom = black(width / 2);
    }
    if (top && !middle && !bottom) bands.push_back(Band::kTop);
    else if (middle && !top && !bottom) bands.push_back(Band::kMiddle);
    else if (bottom && !top && !middle) bands.push_back(Band::kBottom);
    else if (left && !top && !middle && !bottom) bands.push_back(Band::kLeft);
    else ADD_FAILURE() << "a page of no known kind";
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return bands;
}

TEST_F(Pages, TheStripShowsEveryPageAndAClickedOneIsTheOneTheViewerWorksOn) {
  const QStringList files = {Picture("a.bmp", {40, 30}, Qt::darkCyan), Picture("b.bmp", {50, 70}, Qt::red),
                             Picture("c.bmp", {60, 20}, Qt::blue)};
  // A new window shows no thumbnail: it has no page yet.
  EXPECT_EQ(window_->PageStrip()->count(), 0);
  EXPECT_EQ(window_->AddPagesFromFiles(files), 3);
  Settle();
  // The empty page the window started with made room for them.
  EXPECT_EQ(Widths(window_), (std::vector<int>{40, 50, 60}));
  EXPECT_EQ(StripTexts(window_), QStringList({"1 / 3", "2 / 3", "3 / 3"}));
  EXPECT_EQ(window_->CurrentPage(), 0);
  EXPECT_EQ(window_->ImageWindow()->Image(), window_->Pages()[0]);

  ClickThumbnail(window_, 1);
  EXPECT_EQ(window_->CurrentPage(), 1);
  EXPECT_EQ(window_->PageStrip()->currentRow(), 1);
  CImageObject* second = window_->Pages()[1];
  ASSERT_EQ(window_->ImageWindow()->Image(), second);
  EXPECT_EQ(window_->Picture(), second);  // what the form would send today
  // The image window's commands act on the current page only.
  window_->SetActivePane(window_->ImageWindow());
  ASSERT_TRUE(frame_->RouteCommand(cmd::kRotateRight));
  EXPECT_EQ(Widths(window_), (std::vector<int>{40, 70, 60}));
  // Its thumbnail is drawn again: the red page now lies on its side.
  while (window_->PageStrip()->Drawing()) QApplication::processEvents();
  const QImage thumb = window_->PageStrip()->item(1)->icon().pixmap(QSize(150, 191)).toImage();
  const QColor middle = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);
  // Red across the middle, white paper above and below the turned page.
  EXPECT_EQ(thumb.pixelColor(thumb.width() / 2, thumb.height() / 8), QColor(Qt::white));
  // Each page keeps its own view: going back shows the first one unchanged.
  ClickThumbnail(window_, 0);
  EXPECT_EQ(window_->ImageWindow()->Image(), window_->Pages()[0]);
  EXPECT_EQ(window_->ImageWindow()->Image()->GetWidth(), 40);
}

TEST_F(Pages, RemoveMoveAndAddAreEnabledOnlyWhereTheyApplyAndKeepTheOrder) {
  struct State {
    bool add, scan, remove, up, down;
  };
  auto expect = [&](const State& s, const char* where) {
    SCOPED_TRACE(where);
    Settle();
    EXPECT_EQ(Enabled(cmd::kAddPages), s.add);
    EXPECT_EQ(Enabled(cmd::kScanPage), s.scan);
    EXPECT_EQ(Enabled(cmd::kRemovePage), s.remove);
    EXPECT_EQ(Enabled(cmd::kMovePageUp), s.up);
    EXPECT_EQ(Enabled(cmd::kMovePageDown), s.down);
  };
  expect({true, true, false, false, false}, "an empty window");
  const QString a = Picture("a.bmp", {40, 30}, Qt::darkCyan), b = Picture("b.bmp", {50, 70}, Qt::red),
                c = Picture("c.bmp", {60, 20}, Qt::blue), d = Picture("d.bmp", {33, 44}, Qt::green);
  window_->AddPagesFromFiles({a, b, c});
  expect({true, true, true, false, true}, "first of three");
  // Remove page 2, move page 3 up, add a picture: through the menus.
  ClickThumbnail(window_, 1);
  expect({true, true, true, true, true}, "second of three");
  frame_->Action(cmd::kRemovePage)->trigger();
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{40, 60}));
  EXPECT_EQ(window_->CurrentPage(), 1);  // the page that took its place
  expect({true, true, true, true, false}, "last of two");
  frame_->Action(cmd::kMovePageUp)->trigger();
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{60, 40}));
  EXPECT_EQ(window_->CurrentPage(), 0);  // the moved page stays the current one
  platform::SetOpenFilesChooser([&](QWidget*, const QString& title, const QStringList& filters) {
    EXPECT_EQ(title, "Add Pages from File");
    EXPECT_TRUE(filters.front().contains("*.png"));
    return QStringList{d};
  });
  frame_->Action(cmd::kAddPages)->trigger();
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{60, 40, 33}));
  EXPECT_EQ(window_->CurrentPage(), 2);
  EXPECT_EQ(StripTexts(window_), QStringList({"1 / 3", "2 / 3", "3 / 3"}));
  // The keys of the strip: Delete removes, Ctrl+Up moves.
  window_->PageStrip()->setFocus();
  QTest::keyClick(window_->PageStrip(), Qt::Key_Up, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{60, 33, 40}));
  QTest::keyClick(window_->PageStrip(), Qt::Key_Delete);
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{60, 40}));
  // Removing the last page leaves the empty window it started as.
  frame_->Action(cmd::kRemovePage)->trigger();
  Settle();
  frame_->Action(cmd::kRemovePage)->trigger();
  expect({true, true, false, false, false}, "all removed");
  EXPECT_EQ(window_->PageStrip()->count(), 0);
  EXPECT_FALSE(window_->ImageWindow()->Image()->HasImage());
  // Ctrl+Shift+O asks for files.
  int asked = 0;
  platform::SetOpenFilesChooser([&](QWidget*, const QString&, const QStringList&) {
    ++asked;
    return QStringList{};
  });
  QTest::keyClick(frame_, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(asked, 1);
}

TEST_F(Pages, AFileThatCannotBeReadAndPagesBeyondTheLimitAddNothing) {
  const QString good = Picture("good.bmp", {8, 8}, Qt::black);
  const QString broken = testenv::ProgramDir() + "/broken.png";
  testenv::WriteFile(broken, "\x89PNG\r\n\x1a\n not really");
  // A PDF cut short: the Image Error Handler says so, as for a picture.
  const QByteArray pdf = testenv::ReadFile(BandPdf("whole.pdf", {Band::kTop, Band::kLeft}));
  const QString cut = testenv::ProgramDir() + "/cut.pdf";
  testenv::WriteFile(cut, pdf.left(pdf.size() / 2));
  // The reader's error is shown (and closed here); the other files come.
  QObject guard;
  int errors = 0;
  std::function<void(QDialog*)> closeError = [&](QDialog* d) {
    ++errors;
    d->reject();
    apptest::WhenModalShows<QDialog>(&guard, closeError);
  };
  apptest::WhenModalShows<QDialog>(&guard, closeError);
  EXPECT_EQ(window_->AddPagesFromFiles({broken, good, cut}), 1);
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(window_->Pages().size(), 1u);
  EXPECT_EQ(window_->Pages()[0]->GetWidth(), 8);

  // 100 pages in all; the 101st is refused with a message that names the limit.
  EXPECT_EQ(window_->AddPagesFromFiles(QStringList(100, good)), 99);
  EXPECT_EQ(window_->Pages().size(), 100u);
  ASSERT_EQ(testenv::Boxes().shown.size(), 1u);
  EXPECT_TRUE(testenv::Boxes().shown[0].text.contains("100 pages")) << testenv::Boxes().shown[0].text.toStdString();
  Settle();
  EXPECT_FALSE(Enabled(cmd::kAddPages));
  EXPECT_FALSE(Enabled(cmd::kScanPage));
}

TEST_F(Pages, FilesDroppedOnAFaxWindowAreAppendedOnTheMainWindowOpenedInANewOne) {
  const QString a = Picture("a.bmp", {40, 30}, Qt::darkCyan), b = Picture("b.bmp", {50, 70}, Qt::red);
  // Onto the form's text field: pages, not the file's name as text.
  auto* company = window_->Form()->findChild<QLineEdit*>("id1002");
  ASSERT_NE(company, nullptr);
  DropFiles(company, {a, b});
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{40, 50}));
  EXPECT_TRUE(company->text().isEmpty());
  DropFiles(window_->ImageWindow()->viewport(), {a});
  Settle();
  EXPECT_EQ(Widths(window_), (std::vector<int>{40, 50, 40}));

  // Onto the main window outside every fax window: a new fax window.
  window_->showNormal();
  window_->resize(300, 200);
  window_->move(0, 0);
  Settle();
  QWidget* area = frame_->MdiArea()->viewport();
  const int before = frame_->FaxWindows().size();
  DropFiles(area, {b, a});
  Settle();
  ASSERT_EQ(frame_->FaxWindows().size(), before + 1);
  app::CSplitter* opened = frame_->ActiveFaxWindow();
  ASSERT_NE(opened, window_);
  EXPECT_EQ(Widths(opened), (std::vector<int>{50, 40}));
  EXPECT_EQ(opened->windowTitle(), "b.bmp");
  EXPECT_EQ(Widths(window_), (std::vector<int>{40, 50, 40}));
}

TEST_F(Pages, ViewPageStripHidesTheStripOfEveryFaxWindow) {
  app::CSplitter* second = app_->NewDocument();
  Settle();
  EXPECT_TRUE(frame_->Action(cmd::kViewPageStrip)->isChecked());
  frame_->Action(cmd::kViewPageStrip)->trigger();
  Settle();
  EXPECT_FALSE(frame_->Action(cmd::kViewPageStrip)->isChecked());
  EXPECT_FALSE(window_->PageStrip()->isVisible());
  EXPECT_FALSE(second->PageStrip()->isVisible());
  // A window built now follows the choice.
  EXPECT_TRUE(app_->NewDocument()->PageStrip()->isHidden());
  frame_->Action(cmd::kViewPageStrip)->trigger();
  Settle();
  EXPECT_TRUE(second->PageStrip()->isVisible());
}

TEST_F(Pages, ScanPageAppendsTheScanAndAScanThatCannotRunAddsNoPage) {
  window_->AddPagesFromFiles({Picture("a.bmp", {40, 30}, Qt::darkCyan)});
  // Scanning is disabled in the settings: it says so, and no page is added.
  frame_->Action(cmd::kScanPage)->trigger();
  Settle();
  EXPECT_EQ(window_->Pages().size(), 1u);
  ASSERT_EQ(testenv::Boxes().shown.size(), 1u);
  EXPECT_TRUE(testenv::Boxes().shown[0].text.startsWith("Scanning Disabled"));
  EXPECT_EQ(window_->ImageWindow()->Image(), window_->Pages()[0]);

  UseTestScanner();
  QTest::keyClick(frame_, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  Settle();
  ASSERT_EQ(window_->Pages().size(), 2u);
  EXPECT_EQ(window_->Pages()[0]->GetWidth(), 40);
  EXPECT_TRUE(window_->Pages()[1]->HasImage());
  EXPECT_EQ(window_->CurrentPage(), 1);
  EXPECT_EQ(window_->ImageWindow()->Image(), window_->Pages()[1]);
  EXPECT_EQ(StripTexts(window_), QStringList({"1 / 2", "2 / 2"}));
}

// A window opened from a file: it keeps the file's name when a scanned page
// joins it, a larger page added shows whole, and a change to a page that is
// not shown still makes closing ask (Save As then goes through that page).
TEST_F(Pages, AWindowOfSeveralPagesKeepsItsNameFitsNewPagesAndAsksForEveryChangedPage) {
  app::CSplitter* w = app_->OpenDocumentFile(Picture("letter.bmp", {40, 30}, Qt::darkCyan));
  ASSERT_NE(w, nullptr);
  Settle();
  ASSERT_EQ(w->windowTitle(), "letter.bmp");
  UseTestScanner();
  frame_->Action(cmd::kScanPage)->trigger();
  Settle();
  ASSERT_EQ(w->Pages().size(), 2u);
  EXPECT_EQ(w->windowTitle(), "letter.bmp");

  ASSERT_EQ(w->AddPagesFromFiles({Picture("poster.bmp", {2000, 2800}, Qt::red)}), 1);
  ASSERT_TRUE(w->SetCurrentPage(2));
  Settle();
  viewer::CImageWindow* iw = w->ImageWindow();
  EXPECT_EQ(iw->Image(), w->Pages()[2]);
  EXPECT_LE(iw->Image()->GetDisplayWidth(), iw->viewport()->width());
  EXPECT_LE(iw->Image()->GetDisplayHeight(), iw->viewport()->height());

  // The first page turned, then the last one shown again: closing asks.
  ASSERT_TRUE(w->SetCurrentPage(0));
  w->SetActivePane(iw);
  ASSERT_TRUE(frame_->RouteCommand(cmd::kRotateRight));
  ASSERT_TRUE(w->SetCurrentPage(2));
  Settle();
  const auto& boxes = testenv::Boxes();
  EXPECT_FALSE(CloseAnswering(w, platform::IDCANCEL));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Discard the changes to letter.bmp?");
  EXPECT_EQ(boxes.shown[0].flags & 0xF, platform::MB_SAVEASDISCARDCANCEL);
  apptest::AnsweredSaveAs saving;
  saving.target = testenv::ProgramDir() + "/letter-turned.bmp";
  EXPECT_TRUE(CloseAnswering(w, platform::IDYES, &saving));
  EXPECT_EQ(QImage(saving.target).size(), QSize(30, 40));
}

TEST_F(Pages, SendMailsThePagesInTheOrderTheStripShows) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  app_->MailSettings().smtpServer = "127.0.0.1";
  app_->MailSettings().smtpPort = peer.Port();
  app_->MailSettings().senderAddress = "ann@example.org";
  // File > Open of a PDF of three pages: a new fax window with every page.
  app::CSplitter* opened =
      app_->OpenDocumentFile(BandPdf("three.pdf", {Band::kTop, Band::kMiddle, Band::kBottom}));
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened, window_);
  window_ = opened;
  Settle();
  ASSERT_EQ(StripTexts(window_), QStringList({"1 / 3", "2 / 3", "3 / 3"}));
  EXPECT_EQ(window_->windowTitle(), "three.pdf");
  EXPECT_EQ(window_->CurrentPage(), 0);
  // Remove page 2, move page 3 up, add a picture.
  ClickThumbnail(window_, 1);
  frame_->Action(cmd::kRemovePage)->trigger();
  Settle();
  ClickThumbnail(window_, 1);
  frame_->Action(cmd::kMovePageUp)->trigger();
  Settle();
  platform::SetOpenFilesChooser(
      [&](QWidget*, const QString&, const QStringList&) { return QStringList{BandPicture("left.png", Band::kLeft)}; });
  frame_->Action(cmd::kAddPages)->trigger();
  Settle();
  ASSERT_EQ(StripTexts(window_), QStringList({"1 / 3", "2 / 3", "3 / 3"}));

  fax::CSendFaxView* form = window_->Form();
  form->findChild<QComboBox*>("id1037")->setEditText("Ann Bo");
  form->findChild<QLineEdit*>("id1000")->setText("49 30 1234567");
  form->findChild<QPushButton*>("id1007")->click();
  ASSERT_TRUE(mailtest::WaitUntil([&] { return !peer.Message(1).isEmpty(); }, 30000));
  const QByteArray message = peer.Message(1);
  ASSERT_EQ(message.count("name=\"fax.tif\""), 1) << message.left(1500).toStdString();
  const qsizetype start = message.indexOf("base64\r\n\r\n", message.indexOf("name=\"fax.tif\""));
  const qsizetype end = message.indexOf("\r\n\r\n--=_ Boundary", start);
  ASSERT_GT(end, start);
  const QString received = testenv::Root() + "/pages-received.tif";
  ASSERT_TRUE(testenv::WriteFile(
      received, QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", ""))));
  std::vector<uint16_t> numbers;
  EXPECT_EQ(BandsOf(received, &numbers), (std::vector<Band>{Band::kBottom, Band::kTop, Band::kLeft}));
  EXPECT_EQ(numbers, (std::vector<uint16_t>{0, 1, 2}));
  // The window keeps its pages as they were.
  EXPECT_EQ(window_->Pages().size(), 3u);
  EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
}

}  // namespace
