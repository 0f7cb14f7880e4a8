// Preview Fax offscreen: the pages shown are the pages mailed, the preview's
// Send mails the very file shown (and a new one once the picture changed),
// every delivery lands in the record of sent faxes, and the window's pages,
// zoom and keys.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>

#include "faximage/group3tiff.h"
#include "fax/ui/faxpreview.h"
#include "fax/ui/sendfaxview.h"
#include "faximage/faxfilepath.h"
#include "imaging/imagingfixture.h"
#include "mail/mailsender.h"
#include "mail/mailtestkit.h"
#include "platform/messagebox.h"
#include "sentlog/recorder.h"
#include "sentlog/sentlog.h"
#include "support/testenv.h"

namespace {

using fax::CFaxPreview;
using fax::CSendFaxView;

class FakeWindow : public fax::FaxWindowLink {
 public:
  CImageObject* Picture() override { return &picture; }
  void ScanImage() override {}
  CImageObject picture;
};

// The application's part: one sender, a recorder writing a database of the
// test's own.
class FakeApp : public fax::FormHost, public mail::CMailSenderUi {
 public:
  explicit FakeApp(const QString& database)
      : recorder(testenv::ConfigHome() + "/none.ini", database), sender(this) {
    sender.SetObserver(&recorder);
  }
  mail::CMailSender* MailSender() override { return &sender; }
  QString FaxFilePath() override {
    return faximage::ComputeFaxFilePath(faximage::ComputeProgramFolder(), faximage::OutputKind::Tiff);
  }
  void RunConfigureDialog() override {}
  void ShowAbout() override {}
  void DeliveryStarting(CSendFaxView* form) override { delivering = form; }
  sentlog::DeliveryRecorder* SentRecorder() override { return &recorder; }
  void SetStatusText(const QString&) override {}
  void EnableSendFax(bool enable) override {
    if (delivering) delivering->EnableSendFax(enable);
  }
  void DeliveryEnded(int) override { ++ended; }
  void Report(const mail::MailStatus& s) override { platform::MessageBox(s.Message(), s.Caption()); }

  sentlog::DeliveryRecorder recorder;
  mail::CMailSender sender;
  QPointer<CSendFaxView> delivering;
  int ended = 0;
};

// The fax page of the n-th mail the server received, as a TIFF on disk.
QString ReceivedPage(const mailtest::SmtpPeer& peer, int n) {
  const QByteArray message = peer.Message(n);
  const qsizetype start = message.indexOf("base64\r\n\r\n", message.indexOf("name=\"fax.tif\""));
  const qsizetype end = message.indexOf("\r\n\r\n--=_ Boundary", start);
  if (start < 0 || end < start) return QString();
  const QString path = testenv::Root() + QStringLiteral("/previewed%1.tif").arg(n);
  testenv::WriteFile(path, QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", "")));
  return path;
}

// Every page of a fax TIFF as libtiff decodes it, rows repeated so that a
// 98-line page shows square, in the preview's colours (index 1 black).
std::vector<QImage> LibtiffPages(const QString& path) {
  std::vector<QImage> pages;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return pages;
  do {
    uint32_t w = 0, h = 0;
    float xres = 204, yres = 196;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    const int repeat = std::max(1, int(std::lround(xres / yres)));
    QImage page(int(w), int(h) * repeat, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    QByteArray row(TIFFScanlineSize(tif), 0);
    for (uint32_t y = 0; y < h; ++y) {
      TIFFReadScanline(tif, row.data(), y, 0);
      for (int r = 0; r < repeat; ++r) memcpy(page.scanLine(int(y) * repeat + r), row.constData(), (w + 7) / 8);
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// Bit for bit, the padding bits at the end of each row left out.
int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differing += a.pixelIndex(x, y) != b.pixelIndex(x, y);
  return differing;
}

class FaxPreviewTest : public ImagingFixture {
 protected:
  void SetUp() override {
    ImagingFixture::SetUp();
    mailtest::EnsureSocketLayer();
    testenv::Boxes().Clear();
    const QString font = faximage::ComputeProgramFolder() + "lutRS18.pcf";
    if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  }
  void TearDown() override { ImagingFixture::TearDown(); }

  static QString Picture(const QString& name, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::black);
    p.drawLine(0, h - 1, w - 1, 0);  // a thin diagonal: every row differs
    p.end();
    const QString path = testenv::Root() + QLatin1Char('/') + name;
    img.save(path);
    return path;
  }
  QTemporaryDir data_;
};

TEST_F(FaxPreviewTest, ThePagesShownAreThePagesMailedAndEveryDeliveryIsRecorded) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  FakeApp app(data_.filePath("sent.sqlite"));
  mail::MailSettings& s = app.sender.Job().settings;
  s.smtpServer = "127.0.0.1";
  s.smtpPort = peer.Port();
  s.senderAddress = "ann@example.org";
  s.addressPostfix = ".fax.example";
  FakeWindow window;
  CSendFaxView form(&app, &window);
  form.InitialUpdate();
  window.picture.LoadFile(Picture("wide.png", 600, 300));
  form.findChild<QComboBox*>("id1037")->setEditText("Ann Bo");
  form.findChild<QLineEdit*>("id1000")->setText("555 1234");
  form.findChild<QLineEdit*>("id1002")->setText("Acme");

  // Unfitted, this short page is a 98-line page: its rows show twice.
  for (bool fit : {false, true}) {
    const int n = fit ? 2 : 1;
    form.findChild<QCheckBox*>("id1049")->setChecked(fit);
    form.findChild<QPushButton*>("id1056")->click();
    CFaxPreview* preview = form.PreviewWindow();
    ASSERT_TRUE(preview) << testenv::Boxes().shown.size();
    EXPECT_EQ(preview->windowTitle(), "Preview Fax - remote-printer.Ann_Bo/Acme@5551234.fax.example - 1 page");
    EXPECT_EQ(preview->PageLabel()->text(), "Page 1 of 1");
    const QImage shown = preview->Page(0);
    const int before = app.ended;
    preview->findChild<QPushButton*>("send")->click();
    ASSERT_TRUE(mailtest::WaitUntil([&] { return app.ended > before; }, 20000));
    const std::vector<QImage> mailed = LibtiffPages(ReceivedPage(peer, n));
    ASSERT_EQ(mailed.size(), 1u);
    EXPECT_EQ(DifferingPixels(shown, mailed[0]), 0) << fit;
    EXPECT_EQ(shown.height(), fit ? 2200 : 2 * 432) << fit;
    EXPECT_EQ(testenv::Boxes().shown.back().text, "Sending Completed.");
  }

  // A picture changed after the preview: Send makes the page anew.
  form.findChild<QPushButton*>("id1056")->click();
  ASSERT_TRUE(form.PreviewWindow());
  const QImage stale = form.PreviewWindow()->Page(0);
  window.picture.LoadFile(Picture("square.png", 400, 400));
  form.findChild<QCheckBox*>("id1049")->setChecked(false);
  const int before = app.ended;
  form.PreviewWindow()->findChild<QPushButton*>("send")->click();
  ASSERT_TRUE(mailtest::WaitUntil([&] { return app.ended > before; }, 20000));
  const std::vector<QImage> fresh = LibtiffPages(ReceivedPage(peer, 3));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].height(), 1728);  // the square picture, not the wide one previewed
  EXPECT_NE(stale.height(), fresh[0].height());

  // The desktop's deliveries, in the record with the server's reply.
  sentlog::SentLog log(data_.filePath("sent.sqlite"));
  const std::vector<sentlog::SentFax> rows = log.List();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].outcome, sentlog::kCompleted);
  EXPECT_EQ(rows[0].reply, "250 2.0.0 Message accepted for delivery");
  EXPECT_EQ(rows[0].name, "Ann Bo");
  EXPECT_EQ(rows[0].company, "Acme");
  EXPECT_EQ(rows[0].number, "555 1234");
  EXPECT_EQ(rows[0].address, "remote-printer.Ann_Bo/Acme@5551234.fax.example");
  EXPECT_EQ(rows[0].pages, 1);
  // The kept file is the page that was mailed.
  EXPECT_EQ(testenv::ReadFile(log.FaxFilePath(rows[0])), testenv::ReadFile(ReceivedPage(peer, 1)));
}

// Writes a Group 3 fax TIFF of `count` pages; page i has a black band i tenths
// down and every second page is a 98-line page.
QString WriteFaxFile(const QString& path, int count) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  for (int i = 0; i < count; ++i) {
    const bool coarse = i % 2 == 1;
    const uint32_t rows = coarse ? 1100 : 2200;
    faximage::Group3Page fields;
    fields.rows = rows;
    fields.fine = !coarse;
    fields.options = i == 2 ? GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS : GROUP3OPT_FILLBITS;
    fields.rowsPerStrip = rows;
    faximage::SetGroup3Fields(tif, fields);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(count));
    std::vector<uint8_t> row(216);
    for (uint32_t y = 0; y < rows; ++y) {
      const bool band = y >= rows * (i + 1) / 10 && y < rows * (i + 1) / 10 + 40;
      std::fill(row.begin(), row.end(), band ? 0xFF : 0x00);
      row[y % 216] = 0x81;  // a little pattern so that 2D rows differ
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

TEST_F(FaxPreviewTest, PagesZoomAndKeys) {
  const QString file = WriteFaxFile(data_.filePath("three.tif"), 3);
  CFaxPreview preview;
  preview.resize(800, 700);
  ASSERT_TRUE(preview.LoadFaxFile(file));
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  ASSERT_EQ(preview.PageCount(), 3);
  // Every page as libtiff reads it; the coarse page stands as tall as the fine ones.
  const std::vector<QImage> expected = LibtiffPages(file);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DifferingPixels(preview.Page(i), expected[size_t(i)]), 0) << i;
  EXPECT_EQ(preview.Page(1).height(), 2200);

  EXPECT_EQ(preview.PageLabel()->text(), "Page 1 of 3");
  QTest::keyClick(&preview, Qt::Key_PageDown);
  QTest::keyClick(&preview, Qt::Key_PageDown);
  QTest::keyClick(&preview, Qt::Key_PageDown);  // stays on the last
  EXPECT_EQ(preview.PageLabel()->text(), "Page 3 of 3");
  QTest::keyClick(&preview, Qt::Key_PageUp);
  EXPECT_EQ(preview.CurrentPage(), 1);
  preview.findChild<QPushButton*>("first")->click();
  EXPECT_EQ(preview.CurrentPage(), 0);
  EXPECT_FALSE(preview.findChild<QPushButton*>("previous")->isEnabled());
  preview.findChild<QPushButton*>("last")->click();
  EXPECT_EQ(preview.CurrentPage(), 2);
  EXPECT_FALSE(preview.findChild<QPushButton*>("next")->isEnabled());

  QTest::keyClick(&preview, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(preview.Scale(), 1.0);
  QTest::keyClick(&preview, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(preview.Scale(), 1.0);
  QTest::keyClick(&preview, Qt::Key_1, Qt::ControlModifier);  // the whole page in the window
  EXPECT_LE(2200 * preview.Scale(), 700);
  const double whole = preview.Scale();
  QTest::keyClick(&preview, Qt::Key_2, Qt::ControlModifier);  // the width
  EXPECT_GT(preview.Scale(), whole);
  EXPECT_LE(1728 * preview.Scale(), 800);
}

// A page whose coded rows are garbage: the others are still shown, and
// the damaged one says so where it would be, once the user goes there. The
// pages are read from memory: the file may go away once the window shows it.
TEST_F(FaxPreviewTest, ADamagedPageIsSaidSoWhereItStands) {
  const QString file = data_.filePath("damaged.tif");
  WriteFaxFile(file, 3);
  {
    // Page 2's data replaced by bytes that are no Group 3 rows.
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r+");
    ASSERT_TRUE(tif);
    ASSERT_TRUE(TIFFSetDirectory(tif, 1));
    const std::vector<uint8_t> garbage(300, 0xB7);
    ASSERT_GT(TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(garbage.data()), tmsize_t(garbage.size())), 0);
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);
  }
  CFaxPreview preview;
  ASSERT_TRUE(preview.LoadFaxFile(file));
  ASSERT_TRUE(QFile::remove(file));
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  EXPECT_EQ(preview.PageCount(), 3);
  const std::vector<QImage> expected = LibtiffPages(WriteFaxFile(data_.filePath("whole.tif"), 3));
  EXPECT_EQ(DifferingPixels(preview.Page(0), expected[0]), 0);
  QTest::keyClick(&preview, Qt::Key_PageDown);
  EXPECT_EQ(preview.PageLabel()->text(), "Page 2 of 3");
  EXPECT_TRUE(preview.Page(1).isNull());
  const QImage shown = preview.grab().toImage();
  EXPECT_TRUE(shown.width() > 0);
  QTest::keyClick(&preview, Qt::Key_PageDown);
  EXPECT_EQ(DifferingPixels(preview.Page(2), expected[2]), 0);
  QTest::keyClick(&preview, Qt::Key_Home, Qt::ControlModifier);  // decoded again
  EXPECT_EQ(DifferingPixels(preview.Page(0), expected[0]), 0);
}

// Reduced for the window, each pixel is the share of black in the part of
// the page it covers (as a plain reference computes it), whatever the ratio.
TEST(ShrunkPageTest, EachPixelIsTheShareOfBlackItCovers) {
  QImage page(37, 23, QImage::Format_Mono);
  page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, (x * 7 + y * 13 + x * y) % 5 < 2 ? 1 : 0);
  auto reference = [&](QSize size, int X, int Y) {
    const double sx = double(page.width()) / size.width(), sy = double(page.height()) / size.height();
    double black = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const double across = std::max(0.0, std::min(x + 1.0, (X + 1) * sx) - std::max(double(x), X * sx));
        const double down = std::max(0.0, std::min(y + 1.0, (Y + 1) * sy) - std::max(double(y), Y * sy));
        black += page.pixelIndex(x, y) * across * down;
      }
    return 255 - 255 * black / (sx * sy);
  };
  for (QSize size : {QSize(37, 23), QSize(36, 22), QSize(18, 11), QSize(10, 7), QSize(5, 20), QSize(1, 1)}) {
    const QImage shrunk = fax::ShrunkPage(page, size);
    ASSERT_EQ(shrunk.size(), size);
    for (int Y = 0; Y < size.height(); ++Y)
      for (int X = 0; X < size.width(); ++X)
        ASSERT_NEAR(qGray(shrunk.pixel(X, Y)), reference(size, X, Y), 0.51) << size.width() << "x" << size.height()
                                                                             << " at " << X << "," << Y;
  }
  // White is 0 in a page of the other colour table.
  QImage inverted = page;
  inverted.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  inverted.invertPixels();
  EXPECT_EQ(fax::ShrunkPage(inverted, QSize(10, 7)), fax::ShrunkPage(page, QSize(10, 7)));
  EXPECT_TRUE(fax::ShrunkPage(page, QSize(38, 10)).isNull());  // not an enlargement
}

TEST_F(FaxPreviewTest, AFileThatIsNoFaxIsSaidSo) {
  testenv::WriteFile(data_.filePath("bad.tif"), "II*\0garbage");
  CFaxPreview preview;
  QString error;
  EXPECT_FALSE(preview.LoadFaxFile(data_.filePath("bad.tif"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(preview.PageCount(), 0);
  EXPECT_EQ(preview.PageLabel()->text(), "No page");
}

}  // namespace
