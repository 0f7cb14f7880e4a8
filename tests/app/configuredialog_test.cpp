/*
 * Tests the mail configuration dialog in two ways: directly, and through the application object.
 * The direct tests check the first-start prompt texts, each listed control's caption and
 * dialog-unit geometry, the tab order, that captions fit their controls, and how the Tiff and
 * PostScript boxes report and clear each other. The parameterised suite writes a minimal settings
 * file into a fresh config home and starts the application. It then hooks the next modal
 * CConfigureDialog to run a scripted sequence of edits and clicks, and finally checks both the
 * application's record and what reached the settings file. Controls are reached by numeric id
 * through Control(), and their object names take the form id<number>.
 */
#include "app/configuredialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "app/telvoraapp.h"
#include "appdriver.h"
#include "platform/ui/dialogunits.h"
#include "platform/profile.h"
#include "platform/paths.h"
#include "support/testenv.h"

namespace {

using app::CConfigureDialog;
using faximage::OutputKind;

// Each test gets its own settings folder.
QString FreshConfigHome() {
  // The counter only grows, so every call in the run gets a new folder (dlgcfg1, dlgcfg2, ...) and
  // no test sees another test's settings file.
  static int n = 0;
  QString dir = testenv::Root() + QStringLiteral("/dlgcfg%1").arg(++n);
  QDir().mkpath(dir);
  // Qt resolves the user config location from XDG_CONFIG_HOME on Linux, so the application reads
  // and writes the ini file returned below.
  qputenv("XDG_CONFIG_HOME", dir.toLocal8Bit());
  return dir + "/telvora/telvora.ini";
}

mail::MailSettings PromptSettings(OutputKind& kind) {
  mail::MailSettings s;
  settings::SealedSecretStore secrets(testenv::Root() + "/dlg.key");
  // The file named here never exists, so loading falls back to the first-start values that the
  // prompt test expects in each field.
  settings::LoadSettings(s, kind, testenv::Root() + "/no-such-dir/telvora.ini", secrets);
  return s;
}

// These casts are unchecked, so each caller must pass the id of a control of that type; a wrong id
// is undefined behaviour, not a test failure.
QString Text(CConfigureDialog& d, int id) { return static_cast<QLineEdit*>(d.Control(id))->text(); }
bool Ticked(CConfigureDialog& d, int id) { return static_cast<QCheckBox*>(d.Control(id))->isChecked(); }
// A real mouse click goes through Qt's event path, so the clicked signals and any handlers fire
// just as they would for a user.
void Click(CConfigureDialog* d, int id) { QTest::mouseClick(d->Control(id), Qt::LeftButton); }

TEST(ConfigureDialog, FirstStartShowsPromptsMaskedPasswordAndTiff) {
  // The initial value is PostScript, so the ticked Tiff box checked below cannot come from the
  // caller's starting value.
  OutputKind kind = OutputKind::PostScript;
  mail::MailSettings s = PromptSettings(kind);
  CConfigureDialog d(s, kind);
  EXPECT_EQ(d.windowTitle(), "Configure");
  const std::pair<int, QString> fields[] = {
      {100, "Enter server here"}, {101, "0"},          {103, "Enter POP server here"},
      {104, "0"},                 {106, "Enter Mailbox"}, {107, "Enter Password"},
      {108, "Enter Name"},        {109, "Enter e-mail address"}, {1044, "remote-printer."},
      {1046, mail::kDefaultAddressPostfix}};
  for (const auto& [id, text] : fields) EXPECT_EQ(Text(d, id), text) << id;
  // Field 107 holds the password, so it must echo masked characters.
  EXPECT_EQ(static_cast<QLineEdit*>(d.Control(107))->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(Ticked(d, 1048));
  EXPECT_TRUE(Ticked(d, 1053));
  EXPECT_FALSE(Ticked(d, 1054));
}

TEST(ConfigureDialog, ControlsCaptionsLayoutAndTabOrder) {
  OutputKind kind = OutputKind::Tiff;
  mail::MailSettings s;
  CConfigureDialog d(s, kind);
  // Expected geometry is written in dialog units, and DialogUnits scales them by this dialog's
  // font so the checks hold under any font.
  const platform::DialogUnits du(d.font());
  // Wider by the security and login column on the right.
  EXPECT_EQ(d.size(), du.Size(558, 194));
  struct Expect {
    int id;
    const char* caption;
    QRect dlu;
  };
  const Expect controls[] = {
      {102, "Default", {84, 45, 46, 15}},  {105, "Default", {221, 46, 46, 15}},
      {1, "OK", {177, 169, 50, 14}},        {2, "Cancel", {231, 169, 50, 14}},
      {1048, "Disable Scanner", {11, 169, 66, 10}}, {1053, "Tiff", {85, 171, 25, 10}},
      {1054, "PostScript", {113, 171, 43, 10}},     {1043, "E-mail Prefix:", {8, 139, 27, 17}},
      {1045, "E-mail Postfix:", {120, 138, 25, 16}}, {100, "", {47, 25, 84, 15}},
      {107, "", {192, 104, 76, 15}},         {1046, "", {148, 140, 128, 12}},
      {1060, "", {329, 25, 76, 15}},         {1061, "", {329, 45, 76, 15}},
      {1062, "", {329, 65, 76, 15}},         {1063, "Test", {355, 109, 50, 15}},
      {1064, "", {468, 25, 74, 15}},         {1065, "", {426, 58, 116, 15}},
      {1067, "Keep the fax files", {289, 150, 116, 10}}, {1068, "", {343, 166, 26, 14}}};
  for (const Expect& c : controls) {
    QWidget* w = d.Control(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    QString caption;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) caption = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) caption = l->text();
    EXPECT_EQ(caption, c.caption) << c.id;
    // Each expected dialog-unit rectangle is converted to pixels with the same font-based scale
    // that the dialog uses.
    const QRect want = du.Rect(c.dlu.x(), c.dlu.y(), c.dlu.width(), c.dlu.height());
    // Check boxes only need the expected position and height, because their width may exceed the
    // layout width.
    if (qobject_cast<QCheckBox*>(w)) {
      // Boxes may grow to the right to show their whole caption.
      EXPECT_EQ(w->pos(), want.topLeft()) << c.id;
      EXPECT_EQ(w->height(), want.height()) << c.id;
      EXPECT_GE(w->width(), want.width()) << c.id;
    } else {
      EXPECT_EQ(w->geometry(), want) << c.id;
    }
  }
  // Button 1 (OK) is the default, which is what lets Enter in a field accept the dialog in the
  // EnterInAFieldPressesOk case.
  EXPECT_TRUE(static_cast<QPushButton*>(d.Control(1))->isDefault());
  EXPECT_FALSE(static_cast<QPushButton*>(d.Control(2))->isDefault());

  // Walking the focus chain from the first field visits the ids in order.
  const int order[] = {100,  101,  102,  108,  109,  103,  104,  105,  106, 107, 1060, 1061,
                       1062, 1063, 1064, 1065, 1044, 1046, 1048, 1053, 1054, 1067, 1068, 1, 2, 100};
  // The walk starts at field 100, and the list ends with 100 again, so the last step proves that
  // the chain wraps from Cancel back to the first field.
  QWidget* w = d.Control(100);
  for (size_t i = 1; i < std::size(order); ++i) {
    // Labels and other widgets without tab focus or an object name sit in the chain too, so they
    // are skipped until the next tabbable control is reached.
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty());
    EXPECT_EQ(w->objectName(), QStringLiteral("id%1").arg(order[i])) << "after id" << order[i - 1];
  }
}

TEST(ConfigureDialog, EveryCaptionFitsItsControl) {
  mail::MailSettings s;
  CConfigureDialog d(s, OutputKind::Tiff);
  for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
    EXPECT_LE(b->sizeHint().width(), b->width()) << b->text().toStdString();
  for (QLabel* l : d.findChildren<QLabel*>())
    EXPECT_LE(l->heightForWidth(l->width()), l->height()) << l->text().toStdString();
  for (QGroupBox* g : d.findChildren<QGroupBox*>())
    EXPECT_LT(g->fontMetrics().horizontalAdvance(g->title()), g->width()) << g->title().toStdString();
}

TEST(ConfigureDialog, BoxesActAtOnceAndClearEachOther) {
  mail::MailSettings s;
  CConfigureDialog d(s, OutputKind::Tiff);
  std::vector<OutputKind> calls;
  // The handler records every report, so the sequence checked below shows that each click reports
  // at once rather than only at OK.
  d.SetOutputKindHandler([&](OutputKind k) { calls.push_back(k); });

  Click(&d, 1054);  // PostScript
  EXPECT_FALSE(Ticked(d, 1053));
  EXPECT_TRUE(Ticked(d, 1054));
  Click(&d, 1053);  // Tiff
  EXPECT_TRUE(Ticked(d, 1053));
  EXPECT_FALSE(Ticked(d, 1054));
  // Clicking the ticked Tiff box unticks it without ticking PostScript, yet the report for that
  // click is still Tiff.
  Click(&d, 1053);  // Tiff again: it clears, and still reports TIFF
  EXPECT_FALSE(Ticked(d, 1053));
  EXPECT_FALSE(Ticked(d, 1054));
  EXPECT_EQ(calls, (std::vector<OutputKind>{OutputKind::PostScript, OutputKind::Tiff, OutputKind::Tiff}));

  OutputKind kind = OutputKind::Tiff;
  d.CopyTo(s, kind);
  // With both boxes clear, CopyTo yields PostScript: only a ticked Tiff box gives Tiff, and the
  // PostScript box is not consulted.
  EXPECT_EQ(kind, OutputKind::PostScript);  // only the Tiff box decides at OK
}

// Runs the application's Configure dialog with a script and checks the
// record, the fax file path and the settings file afterwards.
struct DialogCase {
  // The name also becomes the gtest parameter name, so it must contain only letters, digits and
  // underscores.
  const char* name;
  // Runs inside the modal dialog's event loop, and must close the dialog by OK, Cancel or Escape
  // so that RunConfigureDialog returns.
  std::function<void(CConfigureDialog*)> script;
  std::function<void(app::CTelvoraApp&, const QString& file)> check;
};

class ConfigureThroughApp : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ConfigureThroughApp, Script) {
  QString file = FreshConfigHome();
  settings::SealedSecretStore secrets(settings::SealedSecretStore::KeyFileBeside(file));
  {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A settings file with an SMTP server makes the application count as configured, so start-up
    // does not open the dialog itself.
    f.write("[SMTP]\nServer=mail.example.com\n");
  }
  app::CTelvoraApp telvora({"telvora"}, &secrets);
  ASSERT_TRUE(telvora.InitInstance());  // configured: no dialog at start
  // This flag stays false unless the hook saw the dialog, which keeps the check from passing when
  // no dialog ever opened.
  bool ran = false;
  QObject guard;
  // The hook is tied to the local guard object, and it hands the script the dialog once that
  // dialog is shown modally.
  apptest::WhenModalShows<CConfigureDialog>(&guard, [&](CConfigureDialog* d) {
    ran = true;
    GetParam().script(d);
  });
  // Blocks in the dialog's modal loop until the script's OK, Cancel or Escape ends it, and only
  // then copies and writes the settings.
  telvora.RunConfigureDialog();
  ASSERT_TRUE(ran);
  GetParam().check(telvora, file);
}

QString Read(const QString& file, const char* section, const char* key) {
  // The default "<missing>" tells a key that was never written apart from one written empty; 128
  // is the read buffer length.
  return platform::ReadProfileString(file, section, key, "<missing>", 128);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureThroughApp,
    ::testing::Values(
        DialogCase{"SmtpDefaultThenOk",
                   [](CConfigureDialog* d) {
                     // The port is first set to something else, so the check can see that the
                     // Default button (102) puts 25 back.
                     static_cast<QLineEdit*>(d->Control(101))->setText("99");
                     Click(d, 102);
                     Click(d, 1);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.MailSettings().smtpPort, 25);
                     EXPECT_EQ(Read(f, "SMTP", "Port"), "25");
                   }},
        DialogCase{"KeepingSentFaxFilesOffFor30DaysThenOk",
                   [](CConfigureDialog* d) {
                     EXPECT_TRUE(static_cast<QCheckBox*>(d->Control(1067))->isChecked());  // on by default
                     // A fresh settings file gives keeping on and 90 days.
                     EXPECT_EQ(static_cast<QLineEdit*>(d->Control(1068))->text(), "90");
                     Click(d, 1067);
                     // Unticking "Keep the fax files" disables the days field, but setText below
                     // still changes it, and the value is saved even while disabled.
                     EXPECT_FALSE(d->Control(1068)->isEnabled());
                     static_cast<QLineEdit*>(d->Control(1068))->setText("30");
                     Click(d, 1);
                   },
                   [](app::CTelvoraApp&, const QString& f) {
                     EXPECT_EQ(Read(f, "SentFaxes", "KeepFiles"), "0");
                     EXPECT_EQ(Read(f, "SentFaxes", "KeepDays"), "30");
                   }},
        DialogCase{"PopDefaultThenOk",
                   [](CConfigureDialog* d) {
                     Click(d, 105);
                     Click(d, 1);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.MailSettings().popPort, 110);
                     EXPECT_EQ(Read(f, "POP", "Port"), "110");
                   }},
        DialogCase{"TiffClickedWhileTickedThenOk",
                   [](CConfigureDialog* d) {
                     // Tiff starts ticked here, so this click clears it and leaves both boxes
                     // empty, which counts as PostScript at OK.
                     Click(d, 1053);
                     Click(d, 1);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.OutputKind(), OutputKind::PostScript);
                     EXPECT_TRUE(a.FaxFilePath().endsWith("/fax.ps"));
                     EXPECT_EQ(Read(f, "UserInfo", "TiffFormat"), "0");
                   }},
        DialogCase{"PostScriptThenCancelActsButWritesNothing",
                   [](CConfigureDialog* d) {
                     // Because the box reports at once, the application switches to PostScript and
                     // the ps fax path even though Cancel follows; only the file is left
                     // unwritten.
                     Click(d, 1054);
                     Click(d, 2);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.OutputKind(), OutputKind::PostScript);
                     EXPECT_EQ(a.FaxFilePath(), platform::WorkFolder() + "fax.ps");
                     EXPECT_EQ(Read(f, "UserInfo", "TiffFormat"), "<missing>");  // not written
                   }},
        DialogCase{"TypedTextsCopiedOnOk",
                   [](CConfigureDialog* d) {
                     auto* port = static_cast<QLineEdit*>(d->Control(101));
                     port->clear();
                     // The embedded space is typed on purpose; the check expects only the leading
                     // 2 to remain as the SMTP port.
                     QTest::keyClicks(port, "2 5");
                     auto* server = static_cast<QLineEdit*>(d->Control(100));
                     server->clear();
                     QTest::keyClicks(server, "smtp.example.org");
                     auto* password = static_cast<QLineEdit*>(d->Control(107));
                     password->clear();
                     QTest::keyClicks(password, "s3cret");
                     auto* popPort = static_cast<QLineEdit*>(d->Control(104));
                     popPort->clear();
                     // 70000 exceeds the 16-bit port range; the expected 4464 is 70000 minus
                     // 65536.
                     QTest::keyClicks(popPort, "70000");
                     Click(d, 1048);
                     Click(d, 1);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.MailSettings().smtpPort, 2);
                     EXPECT_EQ(a.MailSettings().smtpServer, "smtp.example.org");
                     EXPECT_EQ(a.MailSettings().popPort, 4464);
                     EXPECT_EQ(a.MailSettings().popPassword, "s3cret");
                     EXPECT_TRUE(a.MailSettings().scannerDisabled);  // loaded as "0", then clicked
                     EXPECT_EQ(Read(f, "SMTP", "Server"), "smtp.example.org");
                     EXPECT_EQ(Read(f, "UserInfo", "DisbleScanner"), "1");
                     QFile in(f);
                     ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                     // The password must not appear in the settings file in clear text; it reaches
                     // storage through the sealed secret store instead.
                     EXPECT_FALSE(in.readAll().contains("s3cret"));
                   }},
        // Enter presses the button that has the focus, as Space does; only
        // from a field or a box does it press OK.
        DialogCase{"EnterOnFocusedDefaultPressesItNotOk",
                   [](CConfigureDialog* d) {
                     static_cast<QLineEdit*>(d->Control(101))->setText("99");
                     d->Control(102)->setFocus();
                     // Return on a focused push button presses that button, here Default, so the
                     // port field goes back to 25 and the dialog stays open.
                     QTest::keyClick(d->Control(102), Qt::Key_Return);
                     EXPECT_EQ(Text(*d, 101), "25");
                     EXPECT_TRUE(d->isVisible());
                     d->Control(2)->setFocus();
                     QTest::keyClick(d->Control(2), Qt::Key_Return);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     // The 25 set in the field is not copied, because the dialog was cancelled, so
                     // the port stays at the loaded value of 0.
                     EXPECT_EQ(a.MailSettings().smtpPort, 0);
                     EXPECT_EQ(Read(f, "SMTP", "Port"), "<missing>");  // Cancel: not written
                   }},
        DialogCase{"EnterInAFieldPressesOk",
                   [](CConfigureDialog* d) {
                     static_cast<QLineEdit*>(d->Control(101))->setText("587");
                     d->Control(101)->setFocus();
                     // A line edit does not consume Return, so the key reaches the dialog's
                     // default button, OK, and 587 is copied and written.
                     QTest::keyClick(d->Control(101), Qt::Key_Return);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.MailSettings().smtpPort, 587);
                     EXPECT_EQ(Read(f, "SMTP", "Port"), "587");
                   }},
        DialogCase{"CancelCopiesNothing",
                   [](CConfigureDialog* d) {
                     static_cast<QLineEdit*>(d->Control(100))->setText("changed");
                     Click(d, 102);
                     // Escape rejects the dialog like Cancel does, so neither the edited server
                     // nor the reset port reaches the record or the file.
                     QTest::keyClick(d, Qt::Key_Escape);
                   },
                   [](app::CTelvoraApp& a, const QString& f) {
                     EXPECT_EQ(a.MailSettings().smtpServer, "mail.example.com");
                     EXPECT_EQ(a.OutputKind(), OutputKind::Tiff);
                     EXPECT_EQ(Read(f, "SMTP", "Port"), "<missing>");  // not written
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
