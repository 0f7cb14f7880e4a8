// Send Fax end to end: the picture of an image object becomes the fax page
// of a mail that a real SMTP server receives.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <tiffio.h>

#include "fax/imagefaxattachment.h"
#include "faximage/faxfilepath.h"
#include "imaging/imagingfixture.h"
#include "mail/mailsender.h"
#include "mail/mailtestkit.h"
#include "platform/paths.h"
#include "support/testenv.h"

namespace {

// Each test starts with no recorded message boxes and must end with no fatal errors from the mail
// code.
class FaxMailTest : public ImagingFixture {
 protected:
  void SetUp() override {
    ImagingFixture::SetUp();
    mailtest::EnsureSocketLayer();
    testenv::Boxes().Clear();
    const QString font = platform::ProgramFolder() + "lutRS18.pcf";
    // The font is copied from the build folder only when the program folder lacks it, so a copy
    // already there is left alone.
    if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  }
  void TearDown() override {
    EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
    ImagingFixture::TearDown();
  }

  // Sends one mail with the picture of `image` and returns what the server got.
  QByteArray Send(CImageObject& image) {
    // The attachment writes its fax file at faxPath_; the first test checks that this file is gone
    // once the mail is composed.
    fax::CImageFaxAttachment page(&image, faxPath_, true);
    return Send(page);
  }
  QByteArray Send(fax::CImageFaxAttachment& page) {
    // Each Send starts its own local SMTP server, so the message it returns is always that
    // server's first.
    mailtest::SmtpPeer peer;
    EXPECT_TRUE(peer.Running());
    mailtest::RecordingUi ui;
    mail::CMailSender sender(&ui);
    mail::MailSettings& s = sender.Job().settings;
    s.smtpServer = "127.0.0.1";
    s.smtpPort = peer.Port();
    s.senderAddress = "ann@example.org";
    sender.Job().Prepare("remote-printer.Bo@4930.iddd.tpc.int", "Please sign.", &page);
    EXPECT_TRUE(sender.Send(sender.Job()));
    // Sending runs asynchronously; the test waits up to 20000 ms for the UI to report the end
    // before it checks the result.
    EXPECT_TRUE(mailtest::WaitUntil([&] { return ui.ended > 0; }, 20000));
    EXPECT_EQ(ui.result, mail::CSMTP::kDelivered);
    return peer.Message(1);
  }

  // The fax file of a received message, written out for libtiff.
  static QString Received(const QByteArray& message) {
    const QString received = testenv::Root() + "/received.tif";
    EXPECT_TRUE(message.contains("Content-Type: image/tiff; name=\"fax.tif\"")) << message.left(1500).toStdString();
    // The search for the base64 body starts after the attachment's name, so that a base64 part
    // before it cannot be taken for the fax.
    const qsizetype start = message.indexOf("base64\r\n\r\n", message.indexOf("name=\"fax.tif\""));
    const qsizetype end = message.indexOf("\r\n\r\n--=_ Boundary", start);
    EXPECT_GT(end, start);
    QFile out(received);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // The 10 skipped bytes are "base64" and the two CRLFs after it. The line breaks are removed
    // from the base64 text before it is decoded.
    out.write(QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", "")));
    return received;
  }

  const QString faxPath_ =
      platform::ProgramFolder() + "fax.tif";
};

TEST_F(FaxMailTest, ThePictureArrivesAsAGroup3FaxPage) {
  QImage img(600, 400, QImage::Format_RGB32);
  img.fill(Qt::white);
  // The black block lets the page carry more than plain white.
  QPainter(&img).fillRect(100, 100, 200, 100, Qt::black);
  const QString picture = testenv::Root() + "/mail-picture.png";
  img.save(picture);
  CImageObject image;
  image.LoadFile(picture);

  const QString received = Received(Send(image));
  TIFF* tif = TIFFOpen(QFile::encodeName(received).constData(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, length = 0;
  uint16_t compression = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tif);
  EXPECT_EQ(width, 1728u);
  // With the flag passed in Send(CImageObject&), the 600 x 400 picture fills the 2200 rows. Kept
  // to its shape, it would be 1728 x 400 / 600 = 1152 rows.
  EXPECT_EQ(length, 2200u);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
  EXPECT_FALSE(QFile::exists(faxPath_));  // deleted once composed
  EXPECT_EQ(image.GetWidth(), 600);        // the window shows the picture again
  NoErrors();
}

// The pages of a document go out in one fax file, one directory a page, in
// the order given.
TEST_F(FaxMailTest, ADocumentArrivesAsOneFaxFileOfItsPages) {
  // The unique_ptrs own the images, and pages holds plain pointers to them. The images keep their
  // addresses when the vector grows.
  std::vector<std::unique_ptr<CImageObject>> images;
  std::vector<CImageObject*> pages;
  for (int width : {800, 500, 300}) {
    QImage img(width, 1000, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter(&img).fillRect(0, 500, width / 2, 100, Qt::black);
    const QString picture = testenv::Root() + QStringLiteral("/page-%1.png").arg(width);
    img.save(picture);
    images.push_back(std::make_unique<CImageObject>());
    images.back()->LoadFile(picture);
    pages.push_back(images.back().get());
  }
  std::swap(pages[0], pages[2]);  // sent as 300, 500, 800
  fax::CImageFaxAttachment document(pages, faxPath_, false);
  const QString received = Received(Send(document));
  TIFF* tif = TIFFOpen(QFile::encodeName(received).constData(), "r");
  ASSERT_NE(tif, nullptr);
  std::vector<uint32_t> lengths;
  do {
    uint32_t length = 0;
    uint16_t page = 0, count = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    // Page numbers are counted from 0 in the order sent, and each directory gives the total of 3.
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &count));
    EXPECT_EQ(page, lengths.size());
    EXPECT_EQ(count, 3);
    lengths.push_back(length);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  // Unfitted pages keep their shape: 1728 wide, 1728 x 1000 / width tall.
  EXPECT_EQ(lengths, (std::vector<uint32_t>{5760, 3456, 2160}));
  NoErrors();
}

// An image with nothing loaded still sends the mail with its text. No TIFF part is attached, and
// no fax file is left behind.
TEST_F(FaxMailTest, AnEmptyPictureSendsTheMailWithoutAttachment) {
  CImageObject image;
  const QByteArray message = Send(image);
  EXPECT_TRUE(message.contains("Please sign."));
  EXPECT_FALSE(message.contains("image/tiff"));
  EXPECT_FALSE(message.contains("fax.tif"));
  EXPECT_FALSE(QFile::exists(faxPath_));
}

}  // namespace
