// Send Fax end to end: the picture of an image object becomes the fax page
// of a mail that a real SMTP server receives.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "fax/imagefaxattachment.h"
#include "faximage/faxfilepath.h"
#include "imaging/imagingfixture.h"
#include "mail/mailsender.h"
#include "mail/mailtestkit.h"
#include "support/testenv.h"

namespace {

class FaxMailTest : public ImagingFixture {
 protected:
  void SetUp() override {
    ImagingFixture::SetUp();
    mailtest::EnsureSocketLayer();
    testenv::Boxes().Clear();
    const QString font = faximage::ComputeProgramFolder() + "lutRS18.pcf";
    if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  }
  void TearDown() override {
    EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
    ImagingFixture::TearDown();
  }

  // Sends one mail with the picture of `image` and returns what the server got.
  QByteArray Send(CImageObject& image) {
    mailtest::SmtpPeer peer;
    EXPECT_TRUE(peer.Running());
    mailtest::RecordingUi ui;
    mail::CMailSender sender(&ui);
    mail::MailSettings& s = sender.Job().settings;
    s.smtpServer = "127.0.0.1";
    s.smtpPort = peer.Port();
    s.senderAddress = "ann@example.org";
    fax::CImageFaxAttachment page(&image, faxPath_, true);
    sender.Job().Prepare("remote-printer.Bo@4930.iddd.tpc.int", "Please sign.", &page);
    EXPECT_TRUE(sender.Send(sender.Job()));
    EXPECT_TRUE(mailtest::WaitUntil([&] { return ui.ended > 0; }, 20000));
    EXPECT_EQ(ui.result, mail::CSMTP::kDelivered);
    return peer.Message(1);
  }

  const QString faxPath_ =
      faximage::ComputeFaxFilePath(faximage::ComputeProgramFolder(), faximage::OutputKind::Tiff);
};

TEST_F(FaxMailTest, ThePictureArrivesAsAGroup3FaxPage) {
  QImage img(600, 400, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter(&img).fillRect(100, 100, 200, 100, Qt::black);
  const QString picture = testenv::Root() + "/mail-picture.png";
  img.save(picture);
  CImageObject image;
  image.LoadFile(picture);

  const QByteArray message = Send(image);
  ASSERT_TRUE(message.contains("Content-Type: image/tiff; name=\"fax.tif\"")) << message.left(1500).toStdString();
  const qsizetype start = message.indexOf("base64\r\n\r\n", message.indexOf("name=\"fax.tif\""));
  const qsizetype end = message.indexOf("\r\n\r\n--=_ Boundary", start);
  ASSERT_GT(end, start);
  const QString received = testenv::Root() + "/received.tif";
  QFile out(received);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", "")));
  out.close();
  TIFF* tif = TIFFOpen(QFile::encodeName(received).constData(), "r");
  ASSERT_NE(tif, nullptr);
  uint32_t width = 0, length = 0;
  uint16_t compression = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tif);
  EXPECT_EQ(width, 1728u);
  EXPECT_EQ(length, 2200u);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
  EXPECT_FALSE(QFile::exists(faxPath_));  // deleted once composed
  EXPECT_EQ(image.GetWidth(), 600);        // the window shows the picture again
  NoErrors();
}

TEST_F(FaxMailTest, AnEmptyPictureSendsTheMailWithoutAttachment) {
  CImageObject image;
  const QByteArray message = Send(image);
  EXPECT_TRUE(message.contains("Please sign."));
  EXPECT_FALSE(message.contains("image/tiff"));
  EXPECT_FALSE(message.contains("fax.tif"));
  EXPECT_FALSE(QFile::exists(faxPath_));
}

}  // namespace
