// The send-fax form offscreen: its layout, Send through a real SMTP server,
// two fax windows side by side, the keyboard path, and the address book as
// the user works it.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>

#include "fax/addressbook.h"
#include "fax/ui/numberedit.h"
#include "fax/ui/sendfaxview.h"
#include "faximage/faxfilepath.h"
#include "imaging/imagingfixture.h"
#include "mail/mailsender.h"
#include "mail/mailtestkit.h"
#include "platform/commandids.h"
#include "platform/ui/dialogunits.h"
#include "platform/helpengine.h"
#include "platform/messagebox.h"
#include "support/testenv.h"

namespace {

using fax::CSendFaxView;

// The fax window around a form: its own picture, and a count of scans.
class FakeWindow : public fax::FaxWindowLink {
 public:
  // Each fake window returns its own picture, so a test can tell which window's image a form
  // mailed.
  CImageObject* Picture() override { return &picture; }
  // Counts scan requests instead of scanning; the sending tests expect the count to stay 0.
  void ScanImage() override { ++scans; }
  CImageObject picture;
  int scans = 0;
};

// The application: one mail sender, whose requests to enable Send Fax go to
// the form that started the delivery.
class FakeApp : public fax::FormHost, public mail::CMailSenderUi {
 public:
  // The sender reports back to this same object, which is its CMailSenderUi.
  FakeApp() : sender(this) {}
  mail::CMailSender* MailSender() override { return &sender; }
  // The fax TIFF path lies in the program folder, the same folder SetUp copies the font into.
  QString FaxFilePath() override {
    return faximage::ComputeFaxFilePath(faximage::ComputeProgramFolder(), faximage::OutputKind::Tiff);
  }
  void RunConfigureDialog() override { ++configures; }
  void ShowAbout() override { ++abouts; }
  // Remembers the form that started the delivery; the QPointer turns null if that form is
  // destroyed.
  void DeliveryStarting(CSendFaxView* form) override { delivering = form; }
  void SetStatusText(const QString& text) override { status << text; }
  // Only the delivering form's Send button follows the sender's requests, so a second form keeps
  // its own state.
  void EnableSendFax(bool enable) override {
    if (delivering) delivering->EnableSendFax(enable);
  }
  void DeliveryEnded(int) override { ++ended; }
  // As the application does: the report becomes a message box.
  void Report(const mail::MailStatus& s) override { platform::MessageBox(s.Message(), s.Caption()); }

  // One sender is shared by every Pane built on this app, so only one delivery can run at a time.
  mail::CMailSender sender;
  QPointer<CSendFaxView> delivering;
  QStringList status;
  int configures = 0, abouts = 0, ended = 0;
};

// One fax window's form with its fake window.
struct Pane {
  // window is declared before form, so it is built before the form takes its address and destroyed
  // after it.
  explicit Pane(FakeApp& app) : form(&app, &window) {}
  FakeWindow window;
  CSendFaxView form;

  template <class W>
  W* Find(int id) {
    // Controls are found by their object name "id" followed by the control id, for example
    // "id1000".
    return form.findChild<W*>(QStringLiteral("id%1").arg(id));
  }
  QComboBox* Name() { return Find<QComboBox>(CSendFaxView::kIdName); }
  QLineEdit* Company() { return Find<QLineEdit>(CSendFaxView::kIdCompany); }
  QLineEdit* Number() { return Find<QLineEdit>(CSendFaxView::kIdFaxNumber); }
  QPlainTextEdit* Message() { return Find<QPlainTextEdit>(CSendFaxView::kIdMessage); }
  QCheckBox* Fit() { return Find<QCheckBox>(CSendFaxView::kIdFit); }
  QPushButton* SendFax() { return Find<QPushButton>(CSendFaxView::kIdSendFax); }
  // Sets the controls directly rather than through key events, so the number field's character
  // filter does not apply here.
  void Fill(const QString& name, const QString& company, const QString& number, const QString& message = {}) {
    Name()->setEditText(name);
    Company()->setText(company);
    Number()->setText(number);
    Message()->setPlainText(message);
  }
  // Returns the name box's list in the order it shows it.
  QStringList ListNames() {
    QStringList names;
    for (int i = 0; i < Name()->count(); ++i) names << Name()->itemText(i);
    return names;
  }
};

// Returns the text of the last recorded message box, or an empty string if none was shown.
QString LastBox() { return testenv::Boxes().shown.empty() ? QString() : testenv::Boxes().shown.back().text; }
QStringList Boxes() {
  QStringList texts;
  for (const auto& b : testenv::Boxes().shown) texts << b.text;
  return texts;
}

// Encodes one address book record as name, number and company in that order; tests join records to
// build a book file.
QByteArray Entry(const char* name, const char* number, const char* company) {
  return fax::EncodeArchiveString(QString::fromUtf8(name)) + fax::EncodeArchiveString(QString::fromUtf8(number)) +
         fax::EncodeArchiveString(QString::fromUtf8(company));
}

class SendFaxViewTest : public ImagingFixture {
 protected:
  // Every test starts with no address book file and no recorded boxes; the font file is copied
  // from the build folder only when the program folder lacks it.
  void SetUp() override {
    ImagingFixture::SetUp();
    mailtest::EnsureSocketLayer();
    testenv::Boxes().Clear();
    QFile::remove(fax::AddressBookPath());
    const QString font = faximage::ComputeProgramFolder() + "lutRS18.pcf";
    if (!QFile::exists(font)) QFile::copy(testenv::BuildProgramDir() + "/lutRS18.pcf", font);
  }
  void TearDown() override {
    // Each test must end with no fatal errors taken from the mail test kit.
    EXPECT_EQ(mailtest::TakeFatalErrors(), 0);
    ImagingFixture::TearDown();
  }
  static void Serve(FakeApp& app, const mailtest::SmtpPeer& peer) {
    mail::MailSettings& s = app.sender.Job().settings;
    s.smtpServer = QStringLiteral("127.0.0.1");
    s.smtpPort = peer.Port();
    s.senderAddress = QStringLiteral("ann@example.org");
  }
  // Waits for the end of the delivery that has just started.
  static bool WaitForEnd(FakeApp& app, int endedBefore) {
    // Succeeds once DeliveryEnded has been called more often than endedBefore; the caller takes
    // that count before clicking, so an earlier delivery cannot satisfy the wait.
    return mailtest::WaitUntil([&] { return app.ended > endedBefore; }, 20000);
  }
  // Saves a white w by h image with a black rectangle of half its size in the middle, under the
  // test root, and returns its path.
  static QString Picture(const QString& name, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter(&img).fillRect(w / 4, h / 4, w / 2, h / 2, Qt::black);
    const QString path = testenv::Root() + QLatin1Char('/') + name;
    img.save(path);
    return path;
  }
};

TEST_F(SendFaxViewTest, ControlsSitWhereTheLayoutPutsThem) {
  FakeApp app;
  Pane p(app);
  // Expected rectangles are given in dialog units and converted with the form's own font.
  const platform::DialogUnits du(p.form.font());
  struct Row {
    int id, x, y, w, h;
  };
  // Each row is a control id followed by its x, y, width and height in dialog units.
  const Row rows[] = {
      {1039, 27, 14, 21, 8},  {1005, 11, 29, 37, 11},  {1002, 52, 29, 69, 13}, {1003, 7, 47, 41, 11},
      {1000, 52, 46, 69, 13}, {1010, 10, 63, 31, 9},   {1009, 7, 72, 114, 70}, {1049, 7, 146, 84, 10},
      {1006, 7, 160, 31, 28}, {1007, 39, 160, 31, 28}, {1055, 90, 160, 31, 28},
  };
  for (const Row& r : rows) {
    QWidget* w = p.Find<QWidget>(r.id);
    ASSERT_NE(w, nullptr) << r.id;
    EXPECT_EQ(w->geometry(), du.Rect(r.x, r.y, r.w, r.h)) << r.id;
  }
  ASSERT_NE(p.Name(), nullptr);
  // For the name box only the top-left corner is compared.
  EXPECT_EQ(p.Name()->geometry().topLeft(), du.Rect(52, 13, 69, 66).topLeft());
  EXPECT_TRUE(p.Name()->isEditable());
  EXPECT_NE(qobject_cast<fax::CNumberEdit*>(p.Number()), nullptr);
  EXPECT_EQ(p.Find<QLabel>(1005)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(p.Fit()->text(), QStringLiteral("Fit image to FAX page."));
  EXPECT_EQ(p.form.minimumSize(), du.Size(124, 194));
  // The button pictures, at the sizes they were drawn.
  const std::pair<const char*, QSize> bitmaps[] = {
      {":/bitmaps/SCAN_BUTTON", {62, 55}}, {":/bitmaps/SEND_FAX_BUTTON", {79, 59}}, {":/bitmaps/STOP_FAX_BUTTON", {74, 63}}};
  // Loads each button picture from the resources and checks its pixel size.
  for (const auto& [name, size] : bitmaps) EXPECT_EQ(QImage(QString::fromLatin1(name)).size(), size) << name;
  EXPECT_FALSE(p.SendFax()->icon().isNull());
}

TEST_F(SendFaxViewTest, ABlankFaxNumberIsRefusedAndNothingIsSent) {
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  p.Fill(QStringLiteral("Ann Bo"), QStringLiteral("Cy Do"), QString());
  p.SendFax()->click();
  // The blank number is refused before any delivery starts: one box, Send stays enabled, no
  // DeliveryStarting and no status text.
  EXPECT_EQ(Boxes(), QStringList({"Fax Number cannot be blank !"}));
  EXPECT_TRUE(p.SendFax()->isEnabled());
  EXPECT_TRUE(app.delivering.isNull());
  EXPECT_TRUE(app.status.isEmpty());
}

TEST_F(SendFaxViewTest, WithoutAMailServerItSaysSoAndSendsNothing) {
  // Empty, blanks only and the "Enter server here" text all count as no server.
  for (const char* server : {"", "   ", "Enter server here"}) {
    FakeApp app;
    app.sender.Job().settings.smtpServer = QString::fromLatin1(server);
    Pane p(app);
    p.form.InitialUpdate();
    p.Fill(QStringLiteral("Ann Bo"), QString(), QStringLiteral("555"));
    // Drops the boxes shown while the form was built, so only the click's box is compared.
    testenv::Boxes().Clear();
    p.SendFax()->click();
    EXPECT_EQ(Boxes(), QStringList({"No mail server is set up. Enter it in the Setup Mail dialog."})) << server;
    EXPECT_TRUE(p.SendFax()->isEnabled());
    EXPECT_TRUE(app.delivering.isNull());
    EXPECT_TRUE(app.status.isEmpty());
  }
}

TEST_F(SendFaxViewTest, SendBuildsTheAddressAndDeliversUntilSendingCompleted) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  FakeApp app;
  Serve(app, peer);
  // This postfix replaces the default; the keyboard test, which sets none, gets ".iddd.tpc.int".
  app.sender.Job().settings.addressPostfix = QStringLiteral(".fax.example");
  Pane p(app);
  p.form.InitialUpdate();
  p.window.picture.LoadFile(Picture("page.png", 300, 200));
  struct Row {
    const char* name;
    const char* company;
    const char* number;
    const char* address;
  };
  const Row rows[] = {
      {"Ann Bo", "Cy Do", "(1) 2-3", "remote-printer.Ann_Bo/Cy_Do@123.fax.example"},
      {"Aaaa Bbbb Cccc Dddd Eeee Ffff Gggg Hhhh", "", "+49 30 1234",
       "remote-printer.Aaaa_Bbbb_Cccc_Dddd_Eeee_Ffff_@49301234.fax.example"},
      {"Ann", "Smith, Jones & Co.", "1", "remote-printer.Ann/Smith__Jones_&_Co@1.fax.example"},
  };
  // n numbers the mails; the peer's Envelope and Message count from 1 in the order the mails
  // arrive.
  int n = 0;
  for (const Row& r : rows) {
    testenv::Boxes().Clear();
    const QString message = QStringLiteral("Line one\nline two of %1").arg(++n);
    p.Fill(QString::fromUtf8(r.name), QString::fromUtf8(r.company), QString::fromLatin1(r.number), message);
    const int before = app.ended;
    p.SendFax()->click();
    // The click disables Send through EnableSendFax, which the app passes to the delivering form.
    EXPECT_FALSE(p.SendFax()->isEnabled()) << r.name;  // until the delivery ends
    ASSERT_TRUE(WaitForEnd(app, before)) << r.name;
    // The envelope carries the sender address from Serve and the recipient address built from the
    // three fields.
    EXPECT_EQ(peer.Envelope(n), QStringLiteral("MAIL FROM ann@example.org\nRCPT TO %1\n").arg(r.address));
    EXPECT_EQ(Boxes(), QStringList({"Sending Completed."})) << r.name;
    EXPECT_TRUE(p.SendFax()->isEnabled()) << r.name;
    EXPECT_EQ(app.status.first(), QStringLiteral("Sending..."));
    EXPECT_EQ(app.status.last(), QStringLiteral("Ready"));
    // The controls keep what the user typed; the message goes out as typed.
    EXPECT_EQ(p.Name()->currentText(), QString::fromUtf8(r.name));
    // The message's line feeds go out as CR LF, so the expected text is converted before it is
    // searched for.
    EXPECT_TRUE(peer.Message(n).contains(QString(message).replace("\n", "\r\n").toUtf8()));
    EXPECT_TRUE(peer.Message(n).contains("name=\"fax.tif\""));
    app.status.clear();
  }

  // "()" leaves nothing for the domain part: it is as blank as an empty
  // number, and nothing is sent.
  testenv::Boxes().Clear();
  p.Fill(QString(), QString(), QStringLiteral("()"));
  const int before = app.ended;
  p.SendFax()->click();
  // Gives a wrongly started delivery time to run; ended staying at before shows that none started.
  mailtest::Pump(200);
  EXPECT_EQ(app.ended, before);
  EXPECT_EQ(Boxes(), QStringList({"Fax Number cannot be blank !"}));
  // The peer's next envelope holds no RCPT line, so nothing reached the server.
  EXPECT_FALSE(peer.Envelope(int(std::size(rows)) + 1).contains(QStringLiteral("RCPT")));
  EXPECT_TRUE(p.SendFax()->isEnabled());
}

// The fax page of the n-th mail the server received, as a TIFF on disk.
QString ReceivedPage(const mailtest::SmtpPeer& peer, int n) {
  const QByteArray message = peer.Message(n);
  // Finds the base64 body that follows the fax.tif part header and ends at the next boundary.
  const qsizetype start = message.indexOf("base64\r\n\r\n", message.indexOf("name=\"fax.tif\""));
  const qsizetype end = message.indexOf("\r\n\r\n--=_ Boundary", start);
  // Returns an empty path when no fax.tif part is found.
  if (start < 0 || end < start) return QString();
  const QString path = testenv::Root() + QStringLiteral("/received%1.tif").arg(n);
  // start + 10 skips the ten characters of "base64\r\n\r\n"; line breaks are removed before
  // decoding.
  testenv::WriteFile(path, QByteArray::fromBase64(message.mid(start + 10, end - start - 10).replace("\r\n", "")));
  return path;
}

uint32_t PageLength(const QString& tiffPath) {
  // Reads the row count of the first page with libtiff; returns 0 if the file cannot be opened.
  TIFF* tif = TIFFOpen(QFile::encodeName(tiffPath).constData(), "r");
  if (!tif) return 0;
  uint32_t length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFClose(tif);
  return length;
}

TEST_F(SendFaxViewTest, EachFormSendsThePictureOfItsOwnWindow) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  FakeApp app;
  Serve(app, peer);
  // Fitting off keeps the proportions, so each page's length tells its picture.
  app.sender.Job().settings.fitImageToPage = false;
  // Both panes share app and so its single sender.
  Pane wide(app), tall(app);
  wide.form.InitialUpdate();
  tall.form.InitialUpdate();
  wide.window.picture.LoadFile(Picture("wide.png", 600, 400));
  tall.window.picture.LoadFile(Picture("tall.png", 400, 800));

  // The first window's form sends while the second one was built later.
  wide.Fill(QStringLiteral("Wide"), QString(), QStringLiteral("1"));
  int before = app.ended;
  wide.SendFax()->click();
  // Only the delivering form's Send is disabled; the other form's stays enabled.
  EXPECT_FALSE(wide.SendFax()->isEnabled());
  EXPECT_TRUE(tall.SendFax()->isEnabled());
  ASSERT_TRUE(WaitForEnd(app, before));
  EXPECT_TRUE(wide.SendFax()->isEnabled());

  tall.Fill(QStringLiteral("Tall"), QString(), QStringLiteral("2"));
  before = app.ended;
  tall.SendFax()->click();
  EXPECT_FALSE(tall.SendFax()->isEnabled());
  EXPECT_TRUE(wide.SendFax()->isEnabled());
  ASSERT_TRUE(WaitForEnd(app, before));
  EXPECT_TRUE(tall.SendFax()->isEnabled());

  // Not fitted, the wide page is shorter than 1500 rows: it goes out at 98
  // lines per inch with half its rows, so it keeps its proportions.
  EXPECT_EQ(PageLength(ReceivedPage(peer, 1)), 1728u * 400 / 600 / 2);
  EXPECT_EQ(PageLength(ReceivedPage(peer, 2)), 1728u * 800 / 400);
  EXPECT_TRUE(peer.Envelope(1).contains("remote-printer.Wide@1"));
  EXPECT_TRUE(peer.Envelope(2).contains("remote-printer.Tall@2"));
  // Sending never asks a window to scan.
  EXPECT_EQ(wide.window.scans + tall.window.scans, 0);
}

TEST_F(SendFaxViewTest, ASecondFormCannotTakeTheJobOfARunningDelivery) {
  // The server stops reading the message, so the first delivery stays open.
  mailtest::SmtpPeer peer({QStringLiteral("--stall-data"), QStringLiteral("3")});
  ASSERT_TRUE(peer.Running());
  FakeApp app;
  Serve(app, peer);
  Pane first(app), second(app);
  first.form.InitialUpdate();
  second.form.InitialUpdate();
  first.window.picture.LoadFile(Picture("small.png", 300, 300));
  first.Fill(QStringLiteral("One"), QString(), QStringLiteral("1"), QString(200000, QLatin1Char('m')));
  first.SendFax()->click();
  // Waits until the server has answered 354 to DATA, so the first delivery is running when the
  // second form clicks.
  ASSERT_TRUE(peer.WaitForDialogue(QStringLiteral("S: 354")));
  second.Fill(QStringLiteral("Two"), QString(), QStringLiteral("2"));
  second.SendFax()->click();
  EXPECT_EQ(LastBox(), QStringLiteral("A fax is being sent already. Wait for it or press Stop."));
  EXPECT_TRUE(second.SendFax()->isEnabled());
  EXPECT_FALSE(first.SendFax()->isEnabled());
  // The shared sender still belongs to the first form after the refused click.
  EXPECT_EQ(app.delivering, &first.form);
  // Stop from either form ends the one delivery.
  const int before = app.ended;
  // Stop on the second form ends the delivery the first form started.
  second.Find<QPushButton>(CSendFaxView::kIdStop)->click();
  ASSERT_TRUE(WaitForEnd(app, before));
  EXPECT_EQ(LastBox(), QStringLiteral("Send Aborted!"));
  EXPECT_TRUE(first.SendFax()->isEnabled());
}

TEST_F(SendFaxViewTest, TheKeyboardAloneSendsAFax) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  FakeApp app;
  Serve(app, peer);
  Pane p(app);
  p.form.InitialUpdate();
  p.window.picture.LoadFile(Picture("page.png", 300, 200));
  p.form.show();
  // Focus and key events reach the controls only once the window is active; FocusFirstField then
  // puts focus in the name box.
  QApplication::setActiveWindow(&p.form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p.form));
  p.form.FocusFirstField();

  auto focused = [] { return QApplication::focusWidget(); };
  auto type = [&](const QString& text) { QTest::keyClicks(focused(), text); };
  // Presses Tab and checks that focus landed on the expected control or on a child of it, such as
  // the editable name box's line edit.
  auto tab = [&](int expectedId) {
    QTest::keyClick(focused(), Qt::Key_Tab);
    QWidget* target = p.Find<QWidget>(expectedId);
    return focused() == target || target->isAncestorOf(focused());
  };
  ASSERT_TRUE(p.Name()->isAncestorOf(focused()) || focused() == p.Name());
  type(QStringLiteral("Ann Bo"));
  ASSERT_TRUE(tab(CSendFaxView::kIdCompany));
  type(QStringLiteral("Cy Do"));
  ASSERT_TRUE(tab(CSendFaxView::kIdFaxNumber));
  type(QStringLiteral("(1) 2-3"));
  ASSERT_TRUE(tab(CSendFaxView::kIdMessage));
  type(QStringLiteral("Hello"));
  QTest::keyClick(focused(), Qt::Key_Return);  // a new line, not a button
  type(QStringLiteral("there"));
  ASSERT_TRUE(tab(CSendFaxView::kIdFit));
  ASSERT_TRUE(tab(CSendFaxView::kIdScan));
  ASSERT_TRUE(tab(CSendFaxView::kIdSendFax));
  EXPECT_EQ(p.Message()->toPlainText(), QStringLiteral("Hello\nthere"));
  EXPECT_EQ(p.window.scans, 0);

  // Space presses the focused Send button.
  QTest::keyClick(focused(), Qt::Key_Space);
  ASSERT_TRUE(WaitForEnd(app, 0));
  // No postfix is set here, so the default ".iddd.tpc.int" ends the address.
  EXPECT_EQ(peer.Envelope(1), QStringLiteral("MAIL FROM ann@example.org\nRCPT TO "
                                             "remote-printer.Ann_Bo/Cy_Do@123.iddd.tpc.int\n"));
  EXPECT_TRUE(peer.Message(1).contains("Hello\r\nthere"));
  EXPECT_EQ(LastBox(), QStringLiteral("Sending Completed."));
  EXPECT_TRUE(p.SendFax()->isEnabled());
}

// A failed open leaves a stand-in in the window, which is never mailed: Send
// asks before the text goes out alone, No being the default.
TEST_F(SendFaxViewTest, AFaxWithoutAPageAsksBeforeTheTextGoesAlone) {
  mailtest::SmtpPeer peer;
  ASSERT_TRUE(peer.Running());
  FakeApp app;
  Serve(app, peer);
  Pane p(app);
  p.form.InitialUpdate();
  const QString broken = testenv::Root() + QStringLiteral("/broken.png");
  ASSERT_TRUE(testenv::WriteFile(broken, "not a picture"));
  p.window.picture.LoadFile(broken);
  ASSERT_TRUE(p.window.picture.IsPlaceholder());
  p.Fill(QStringLiteral("Ann"), QString(), QStringLiteral("1"), QStringLiteral("Text alone"));
  const QString question = QStringLiteral("This fax has no page. Send the message text alone?");

  // Unanswered (the default button) and No: nothing goes out.
  for (int reply : {0, int(platform::IDNO)}) {
    testenv::Boxes().Clear();
    if (reply) testenv::Boxes().replies = {reply};
    p.SendFax()->click();
    mailtest::Pump(200);
    ASSERT_EQ(Boxes(), QStringList({question})) << reply;
    const unsigned flags = testenv::Boxes().shown[0].flags;
    // The low four bits of the flags hold the button set, which is Yes and No here.
    EXPECT_EQ(flags & 0xF, unsigned(platform::MB_YESNO));
    EXPECT_EQ(platform::DefaultAnswer(flags), platform::IDNO);
    EXPECT_EQ(app.ended, 0) << reply;
    EXPECT_TRUE(app.status.isEmpty()) << reply;
    EXPECT_TRUE(p.SendFax()->isEnabled()) << reply;
  }

  // Yes: the text alone, then the delivery's own report.
  testenv::Boxes().Clear();
  testenv::Boxes().replies = {platform::IDYES};
  p.SendFax()->click();
  ASSERT_TRUE(WaitForEnd(app, 0));
  // Both boxes are shown in order: the question, then the delivery's report.
  EXPECT_EQ(Boxes(), QStringList({question, QStringLiteral("Sending Completed.")}));
  EXPECT_TRUE(peer.Message(1).contains("Text alone"));
  // No fax.tif part was attached.
  EXPECT_FALSE(peer.Message(1).contains("fax.tif"));
}

TEST_F(SendFaxViewTest, KeyboardPicksANameFromTheListAndEnterInAFieldScans) {
  ASSERT_TRUE(testenv::WriteFile(fax::AddressBookPath(), Entry("Ann", "111", "A Co") + Entry("Bo", "222", "B Co")));
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  p.window.picture.LoadFile(Picture("page.png", 300, 200));
  p.form.show();
  QApplication::setActiveWindow(&p.form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p.form));
  p.form.FocusFirstField();
  QWidget* field = QApplication::focusWidget();
  // What is typed stays as typed: no completion from the stored names.
  QTest::keyClicks(field, QStringLiteral("An"));
  EXPECT_EQ(p.Name()->currentText(), QStringLiteral("An"));
  // Alt+Down opens the name box's list; the test waits until the list is visible.
  QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(mailtest::WaitUntil([&] { return p.Name()->view()->isVisible(); }, 2000));
  QWidget* list = p.Name()->view();
  // Down then Return picks "Bo", and the form fills the number and company from that entry.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(p.Name()->view()->isVisible());
  EXPECT_EQ(p.Name()->currentText(), QStringLiteral("Bo"));
  EXPECT_EQ(p.Number()->text(), QStringLiteral("222"));
  EXPECT_EQ(p.Company()->text(), QStringLiteral("B Co"));
  // The picked name also becomes the form's current address book entry.
  EXPECT_EQ(p.form.CurrentEntryName(), QStringLiteral("Bo"));

  // Enter in a field presses the default button, Scan.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(p.window.scans, 1);
  // Keypad Enter in the company field scans as well.
  QTest::keyClick(p.Company(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(p.window.scans, 2);
}

TEST_F(SendFaxViewTest, CommandsOfTheFormGoWhereTheyBelong) {
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  std::vector<std::pair<QString, unsigned long>> help;
  const platform::HelpHandler old =
      platform::SetHelpHandler([&](const QString& file, unsigned long context) { help.push_back({file, context}); });
  EXPECT_TRUE(p.form.OnCommand(cmd::kSetupMail));
  EXPECT_TRUE(p.form.OnCommand(cmd::kAbout));
  EXPECT_TRUE(p.form.OnCommand(cmd::kScan));
  // A Scan command and a Scan button click make two scans.
  p.Find<QPushButton>(CSendFaxView::kIdScan)->click();
  EXPECT_TRUE(p.form.OnCommand(cmd::kGeneralHelp));
  EXPECT_TRUE(p.form.OnCommand(cmd::kImageEditHelp));
  // F1 in any field of the form opens the program's help, as General Help.
  QTest::keyClick(p.Number(), Qt::Key_F1);
  QTest::keyClick(p.Find<QWidget>(1009), Qt::Key_F1);
  platform::SetHelpHandler(old);
  EXPECT_EQ(app.configures, 1);
  EXPECT_EQ(app.abouts, 1);
  EXPECT_EQ(p.window.scans, 2);
  ASSERT_EQ(help.size(), 4u);
  EXPECT_TRUE(help[0].first.endsWith("/telvora.hlp"));
  EXPECT_EQ(help[0].second, 131074u);
  EXPECT_TRUE(help[1].first.endsWith("/lliuser.hlp"));
  EXPECT_EQ(help[1].second, 201000000u);
  // Both F1 presses ask for the same file and context as General Help.
  for (size_t i : {2u, 3u}) {
    EXPECT_TRUE(help[i].first.endsWith("/telvora.hlp")) << i;
    EXPECT_EQ(help[i].second, 131074u) << i;
  }
  // Image commands are not the form's; its own are enabled.
  platform::CommandState state;
  // Commands the form does not handle return false.
  EXPECT_FALSE(p.form.OnCommand(cmd::kZoomIn));
  EXPECT_FALSE(p.form.OnUpdateCommand(cmd::kZoomIn, state));
  EXPECT_TRUE(p.form.OnUpdateCommand(cmd::kDeleteEntry, state));
  EXPECT_TRUE(state.enabled);
  // Stop with no delivery does nothing.
  p.Find<QPushButton>(CSendFaxView::kIdStop)->click();
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(SendFaxViewTest, TheFitBoxStartsFromTheSettingAndStoresEveryClick) {
  FakeApp app;
  app.sender.Job().settings.fitImageToPage = false;
  Pane p(app);
  p.form.InitialUpdate();
  EXPECT_FALSE(p.Fit()->isChecked());
  // Each click writes the check state straight into the shared mail settings.
  p.Fit()->click();
  EXPECT_TRUE(app.sender.Job().settings.fitImageToPage);
  p.Fit()->click();
  EXPECT_FALSE(app.sender.Job().settings.fitImageToPage);
}

class AddressBookFormTest : public SendFaxViewTest {
 protected:
  // Returns the book file's raw bytes.
  QByteArray BookBytes() { return testenv::ReadFile(fax::AddressBookPath()); }
};

TEST_F(AddressBookFormTest, LoadingFillsTheListAndLeavesTheFieldsEmpty) {
  // The file holds "bo", "Ann" and "Bo" in that order; the list shows "Ann", "Bo", "bo", and the
  // current entry is the first of these while the fields stay empty.
  ASSERT_TRUE(testenv::WriteFile(fax::AddressBookPath(), Entry("bo", "3", "") + Entry("Ann", "1", "A") + Entry("Bo", "2", "B")));
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  EXPECT_EQ(p.ListNames(), QStringList({"Ann", "Bo", "bo"}));
  EXPECT_EQ(p.Name()->currentText(), QString());
  EXPECT_EQ(p.Number()->text(), QString());
  EXPECT_EQ(p.form.CurrentEntryName(), QStringLiteral("Ann"));

  struct Step {
    int command;
    const char* shown;
  };
  // Prev at the first entry leaves the fields empty; Next at the last entry stays on "bo".
  const Step steps[] = {
      {cmd::kPrevEntry, ""},  // at the first entry: nothing happens
      {cmd::kNextEntry, "Bo"}, {cmd::kNextEntry, "bo"}, {cmd::kNextEntry, "bo"},
      {cmd::kPrevEntry, "Bo"}, {cmd::kFirstEntry, "Ann"}, {cmd::kLastEntry, "bo"},
  };
  p.Message()->setPlainText(QStringLiteral("typed before picking"));
  for (const Step& s : steps) {
    p.form.OnCommand(s.command);
    EXPECT_EQ(p.Name()->currentText(), QString::fromLatin1(s.shown)) << s.command;
  }
  // The last step shows "bo", whose number is "3".
  EXPECT_EQ(p.Number()->text(), QStringLiteral("3"));
  // Picking a recipient does not wipe the message or the check box.
  EXPECT_EQ(p.Message()->toPlainText(), QStringLiteral("typed before picking"));
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

TEST_F(AddressBookFormTest, NavigationOnAnEmptyBookChangesNothing) {
  ASSERT_TRUE(testenv::WriteFile(fax::AddressBookPath(), QByteArray()));
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  // Navigation on an empty book keeps what was typed.
  p.Fill(QStringLiteral("typed"), QStringLiteral("co"), QStringLiteral("9"));
  for (int c : {cmd::kNextEntry, cmd::kLastEntry, cmd::kFirstEntry, cmd::kPrevEntry}) p.form.OnCommand(c);
  EXPECT_EQ(p.Name()->currentText(), QStringLiteral("typed"));
  EXPECT_EQ(p.Number()->text(), QStringLiteral("9"));
  EXPECT_EQ(p.Name()->count(), 0);
}

TEST_F(AddressBookFormTest, AddSaveAndTheirMessages) {
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  struct Step {
    int command;
    const char *name, *number, *company;
    const char* box;
  };
  // Add and Save need both a name and a number; names compare with case, so "ann" is a new entry;
  // Save of an unknown name fails.
  const Step steps[] = {
      {cmd::kAddEntry, "Ann", "", "", "Name and Fax Number fields cannot be empty !"},
      {cmd::kSaveEntry, "", "1", "", "Name and Fax Number fields cannot be empty !"},
      {cmd::kAddEntry, "Ann", "(1) 2-3", "Cy", "Added OK!"},
      {cmd::kAddEntry, "Ann", "999", "Other", "Cannot add! - Entry already exists"},
      {cmd::kAddEntry, "ann", "5", "", "Added OK!"},  // differs in case: a second entry
      {cmd::kSaveEntry, "Zed", "7", "", "Could not save - Entry <Zed> not found in address book!"},
      {cmd::kSaveEntry, "Ann", "44", "New Co", "Saved !"},
  };
  for (const Step& s : steps) {
    testenv::Boxes().Clear();
    p.Fill(QString::fromLatin1(s.name), QString::fromLatin1(s.company), QString::fromLatin1(s.number));
    p.form.OnCommand(s.command);
    EXPECT_EQ(Boxes(), QStringList({QString::fromLatin1(s.box)})) << s.box;
  }
  EXPECT_EQ(p.ListNames(), QStringList({"Ann", "ann"}));
  // The file holds the entries in list order, with "Ann" carrying its saved values.
  EXPECT_EQ(BookBytes(), Entry("Ann", "44", "New Co") + Entry("ann", "5", ""));
  // Save of an unknown name did not rename anything; the current entry is
  // the one the last Add named.
  EXPECT_EQ(p.form.CurrentEntryName(), QStringLiteral("ann"));
}

// What the book file holds at the moment each box is shown.
class BookAtEachBox : public platform::MessageBoxService {
 public:
  // Stores each box's text with the book file's contents at that moment and answers with the box's
  // default.
  int Show(const QString& text, const QString&, unsigned flags) override {
    shown << text;
    bookThen << testenv::ReadFile(fax::AddressBookPath());
    return platform::DefaultAnswer(flags);
  }
  QStringList shown;
  QByteArrayList bookThen;
};

TEST_F(AddressBookFormTest, AddedAndSavedAreToldOnceTheBookIsOnDisk) {
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  BookAtEachBox boxes;
  // The recording service replaces the usual boxes for this scope.
  platform::ScopedMessageBoxService scoped(&boxes);
  p.Fill(QStringLiteral("Ann"), QString(), QStringLiteral("1"));
  p.form.OnCommand(cmd::kAddEntry);
  p.Fill(QStringLiteral("Ann"), QString(), QStringLiteral("22"));
  p.form.OnCommand(cmd::kSaveEntry);
  EXPECT_EQ(boxes.shown, QStringList({"Added OK!", "Saved !"}));
  // The file already holds the change when each box is shown.
  EXPECT_EQ(boxes.bookThen, QByteArrayList({Entry("Ann", "1", ""), Entry("Ann", "22", "")}));
}

// A book damaged in its tenth entry (a length byte changed) loads its first
// nine, says so and keeps a copy of the whole file, which the next write
// leaves alone.
TEST_F(AddressBookFormTest, ADamagedBookIsToldAndCopiedAsideBeforeItIsWritten) {
  QByteArray book;
  // Writes 100 entries, "Name 001" to "Name 100", with numbers padded to three digits.
  for (int i = 1; i <= 100; ++i) book += Entry(qPrintable(QStringLiteral("Name %1").arg(i, 3, 10, QLatin1Char('0'))), "555", "Co");
  // The tenth entry's encoded name starts here; its first byte is overwritten below.
  const qsizetype tenth = book.indexOf(fax::EncodeArchiveString(QStringLiteral("Name 010")));
  ASSERT_GT(tenth, 0);
  book[tenth] = char(0xFF);  // now a long length: two name bytes claim 24910 bytes
  ASSERT_TRUE(testenv::WriteFile(fax::AddressBookPath(), book));
  const QString copy = fax::AddressBookPath() + QStringLiteral(".damaged");

  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  // One box names the file, the entry after which it is damaged, the count read and the copy.
  EXPECT_EQ(Boxes(), QStringList({QStringLiteral("The address book %1 is damaged after entry 9; 9 entries were read. "
                                                 "A copy of the file was kept as addrbook.dat.damaged.")
                                      .arg(fax::AddressBookPath())}));
  EXPECT_EQ(p.ListNames().size(), 9);
  EXPECT_EQ(testenv::ReadFile(copy), book);

  // A second fax window reads the same book without telling again.
  testenv::Boxes().Clear();
  // A second form loads the same damaged book and shows no box.
  Pane second(app);
  second.form.InitialUpdate();
  EXPECT_TRUE(Boxes().isEmpty());

  p.Fill(QStringLiteral("New"), QString(), QStringLiteral("1"));
  p.form.OnCommand(cmd::kAddEntry);
  EXPECT_EQ(Boxes(), QStringList({"Added OK!"}));
  // The rewritten file holds the nine entries read plus the new one, and the copy is unchanged.
  EXPECT_EQ(fax::ParseAddressBook(BookBytes()).size(), 10u);
  EXPECT_EQ(testenv::ReadFile(copy), book);
}

TEST_F(AddressBookFormTest, DeleteAsksThenRemovesTheCurrentEntry) {
  ASSERT_TRUE(testenv::WriteFile(fax::AddressBookPath(), Entry("Ann", "1", "") + Entry("Bo", "2", "")));
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  // The last entry, "Bo", becomes current.
  p.form.OnCommand(cmd::kLastEntry);

  testenv::Boxes().replies = {platform::IDCANCEL};
  // Cancel keeps both entries.
  p.form.OnCommand(cmd::kDeleteEntry);
  EXPECT_EQ(Boxes(), QStringList({"Are you sure you want to DELETE entry <Bo>?"}));
  EXPECT_EQ(testenv::Boxes().shown[0].flags & 0xF, unsigned(platform::MB_OKCANCEL));
  EXPECT_EQ(p.form.Book().Size(), 2);

  testenv::Boxes().Clear();
  p.Name()->setEditText(QStringLiteral("Ann"));  // the fields do not matter
  // This time no Cancel is scripted and "Bo", the current entry, is deleted whatever the name box
  // shows; "Ann" then becomes current.
  p.form.OnCommand(cmd::kDeleteEntry);
  EXPECT_EQ(p.ListNames(), QStringList({"Ann"}));
  EXPECT_EQ(p.Name()->currentText(), QStringLiteral("Ann"));
  EXPECT_EQ(BookBytes(), Entry("Ann", "1", ""));

  // The only entry: empty fields, an empty list and an empty file.
  p.form.OnCommand(cmd::kDeleteEntry);
  EXPECT_EQ(p.Name()->count(), 0);
  EXPECT_EQ(p.Name()->currentText(), QString());
  EXPECT_EQ(p.Number()->text(), QString());
  EXPECT_EQ(p.Company()->text(), QString());
  // Deleting the only entry leaves the file in place but empty.
  EXPECT_TRUE(QFile::exists(fax::AddressBookPath()));
  EXPECT_EQ(BookBytes(), QByteArray());

  testenv::Boxes().Clear();
  // With no entries left, Delete only shows a box.
  p.form.OnCommand(cmd::kDeleteEntry);
  EXPECT_EQ(Boxes(), QStringList({"No more entries to delete!"}));
}

TEST_F(AddressBookFormTest, AnUnwritableBookIsNamedAndTheChangeStaysInMemory) {
  ASSERT_TRUE(testenv::WriteFile(fax::AddressBookPath(), Entry("Ann", "1", "")));
  FakeApp app;
  Pane p(app);
  p.form.InitialUpdate();
  // The data folder now lies below a plain file: nothing can be written there.
  const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
  const QString blocker = testenv::Root() + QStringLiteral("/blocker");
  ASSERT_TRUE(testenv::WriteFile(blocker, "x"));
  // XDG_DATA_HOME now names a plain file, so the book path below it cannot be created; the
  // variable is restored right after the Save.
  qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());
  p.Fill(QStringLiteral("Ann"), QString(), QStringLiteral("22"));
  p.form.OnCommand(cmd::kSaveEntry);
  const QStringList shown = Boxes();
  qputenv("XDG_DATA_HOME", oldHome);
  ASSERT_EQ(shown.size(), 1);
  // The box names the book path computed from the changed variable.
  EXPECT_TRUE(shown[0].contains(blocker + QStringLiteral("/telvora/addrbook.dat"))) << shown[0].toStdString();
  EXPECT_NE(shown[0], QStringLiteral("Saved !"));
  // Although writing failed, the entry holds the new number in memory.
  EXPECT_EQ(p.form.Book().Find(QStringLiteral("Ann"))->second.faxNumber, QStringLiteral("22"));
}

}  // namespace
