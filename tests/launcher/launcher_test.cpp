// The launcher window: what it shows and what it starts.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <set>

#include "launcherwindow.h"
#include "programstarter.h"
#include "support/testenv.h"

namespace launcher {
namespace {

// Each browser command ends in a blank so that appending kPage gives the full command line; the
// existence tests receive these strings blank included.
const QString kNetscape = QStringLiteral("c:\\progra~1\\netscape\\program\\netscape ");
const QString kNavigator = QStringLiteral("c:\\progra~1\\netscape\\navigator\\program\\netscape ");
const QString kExplorer = QStringLiteral("c:\\progra~1\\plus!\\micros~1\\iexplore ");
const QString kPage = QStringLiteral("file:///fax.html");

// Records every call in order; answers the existence test from a set.
class RecordingStarter : public ProgramStarter {
 public:
  // Logs the command with its show value and returns execAnswer without starting anything.
  unsigned WinExec(const QString& commandLine, int showCommand) override {
    log << QStringLiteral("exec %1|%2").arg(commandLine).arg(showCommand);
    return execAnswer;
  }
  // Present only for an exact match with a string in the set, trailing blanks and all.
  bool FileExists(const QString& name) override {
    log << QStringLiteral("exists %1").arg(name);
    return present.count(name) > 0;
  }
  bool OpenDocument(const QUrl& url) override {
    log << QStringLiteral("open %1").arg(url.toString());
    return opens;
  }
  void ShowMessage(const QString& text) override { log << QStringLiteral("message ") + text; }
  std::set<QString> present;
  // Answers above 31 count as started and lower ones as a failed start, as the system starter's
  // test checks, so 2 is a failure.
  unsigned execAnswer = 2;  // as if nothing could be started
  bool opens = true;
  QStringList log;
};

// A data folder with our fax page in it.
struct PageFolder {
  // The page is written at construction, and the temporary folder holding it is removed with the
  // struct.
  PageFolder() { EXPECT_TRUE(testenv::WriteFile(Page(), "<html></html>")); }
  QString Page() const { return folder.filePath(QStringLiteral("fax.html")); }
  QString Url() const { return QUrl::fromLocalFile(Page()).toString(); }
  QTemporaryDir folder;
};

// The log entry expected when the launcher starts a browser on the page, with show value 3.
QString Exec(const QString& program) { return QStringLiteral("exec %1%2|3").arg(program, kPage); }
QString Exists(const QString& program) { return QStringLiteral("exists %1").arg(program); }

TEST(LauncherWindow, ShowsItsTextsTooltipsAndPlaces) {
  RecordingStarter starter;
  TForm1 form(starter);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  EXPECT_EQ(form.windowTitle(), "Quorvane");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.frameGeometry(), QRect(106, 96, 188, 117));
  EXPECT_EQ(form.font().families().value(0), "MS Sans Serif");
  EXPECT_EQ(form.font().pixelSize(), 11);

  struct Control {
    QWidget* widget;
    const char* name;
    QRect place;
    QString text;
    QString tip;
  } controls[] = {
      {form.Button1, "Button1", {8, 8, 75, 25}, form.Button1->text(), form.Button1->toolTip()},
      {form.Button2, "Button2", {96, 8, 75, 25}, form.Button2->text(), form.Button2->toolTip()},
      {form.Label1, "Label1", {8, 40, 165, 16}, form.Label1->text(), form.Label1->toolTip()},
      {form.Label2, "Label2", {8, 64, 152, 16}, form.Label2->text(), form.Label2->toolTip()},
  };
  const char* texts[] = {"Fax Words", "Fax Image", "Fax Over Internet For FREE!",
                         "National And International"};
  const char* tips[] = {
      "Fax words for free. If you do not have Netscape or Explorer at different location, "
      "click on fax.html file!",
      "This is a setup program for Quorvane program!", "", ""};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(controls[i].name);
    EXPECT_EQ(form.findChild<QWidget*>(controls[i].name), controls[i].widget);
    EXPECT_EQ(controls[i].widget->geometry(), controls[i].place);
    EXPECT_EQ(controls[i].text, texts[i]);
    EXPECT_EQ(controls[i].tip, tips[i]);
  }
  EXPECT_EQ(form.Label2->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_TRUE(starter.log.isEmpty());
}

struct FaxWordsCase {
  const char* name;
  std::set<QString> present;
  QStringList expected;
  // The page URL depends on a temporary folder, so the matching open entry is appended at run
  // time.
  bool opensPage = false;  // then our page follows
};

class FaxWords : public ::testing::TestWithParam<FaxWordsCase> {};

// Each browser is started first and only then tested for existence; even while every exec answers
// a failure, the first existence that holds ends the search, and a present first browser is tested
// a second time.
TEST_P(FaxWords, StartsTheFirstBrowserThenFallsBackByTheExistenceTests) {
  RecordingStarter starter;
  starter.present = GetParam().present;
  PageFolder data;
  TForm1 form(starter, data.folder.path());
  form.show();
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QStringList expected = GetParam().expected;
  if (GetParam().opensPage) expected << "open " + data.Url();
  EXPECT_EQ(starter.log, expected);
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

// Only when all three existence tests fail does the desktop's browser get the page.
INSTANTIATE_TEST_SUITE_P(
    Browsers, FaxWords,
    ::testing::Values(
        FaxWordsCase{"FirstPresent", {kNetscape}, {Exec(kNetscape), Exists(kNetscape), Exists(kNetscape)}},
        FaxWordsCase{"SecondPresent",
                     {kNavigator, kExplorer},
                     {Exec(kNetscape), Exists(kNetscape), Exec(kNavigator), Exists(kNavigator)}},
        FaxWordsCase{"OnlyThird",
                     {kExplorer},
                     {Exec(kNetscape), Exists(kNetscape), Exec(kNavigator), Exists(kNavigator),
                      Exec(kExplorer), Exists(kExplorer)}},
        // The names are tested exactly as written: without the blank the
        // first browser does not count as present. Then the desktop's
        // browser gets our page.
        FaxWordsCase{"NoneAtAll",
                     {QStringLiteral("c:\\progra~1\\netscape\\program\\netscape")},
                     {Exec(kNetscape), Exists(kNetscape), Exec(kNavigator), Exists(kNavigator),
                      Exec(kExplorer), Exists(kExplorer)},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// With none of the fixed browsers, the desktop's browser shows our page from
// the data folder; what cannot be shown is said.
TEST(FaxWordsPage, TheDesktopBrowserShowsOurPageOrTheLauncherSaysWhyNot) {
  PageFolder data;
  QTemporaryDir empty;
  struct Row {
    const char* what;
    QString folder;
    bool opens;
    QStringList tail;
  };
  // When opening fails the message names the page's path; a folder without the page gets a message
  // naming the folder and no open attempt.
  const Row rows[] = {
      {"shown", data.folder.path(), true, {"open " + data.Url()}},
      {"no browser", data.folder.path(), false,
       {"open " + data.Url(), "message No web browser could be started to show the fax page " + data.Page() +
                                  ". Open it in a web browser yourself."}},
      {"no page", empty.path(), true,
       {"message The fax page fax.html is missing: it belongs in the data folder " + empty.path() + "."}},
  };
  for (const Row& r : rows) {
    RecordingStarter starter;
    starter.opens = r.opens;
    TForm1 form(starter, r.folder);
    form.Button1Click();
    // No fixed browser is present, so the first six entries are the three exec and existence
    // pairs; the shown row, for example, needs 6 + 1 entries.
    ASSERT_EQ(starter.log.size(), 6 + r.tail.size()) << r.what;
    EXPECT_EQ(starter.log.mid(6), r.tail) << r.what;
  }
  // Problems are reported through the starter's ShowMessage, never through message boxes.
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

// The page we ship: in the build tree beside the programs, where the launcher
// of the build finds it by default.
TEST(FaxWordsPage, OurPageSitsInTheDataFolder) {
  // The page must sit beside the built programs.
  const QByteArray page = testenv::ReadFile(testenv::BuildProgramDir() + QStringLiteral("/fax.html"));
  EXPECT_TRUE(page.contains("<title>")) << "fax.html is not in " << testenv::BuildProgramDir().toStdString();
  EXPECT_TRUE(page.contains("@"));
}

TEST(FaxImage, RunsTheSetupProgramOnceWhateverTheCurrentFolder) {
  QTemporaryDir elsewhere;
  QString before = QDir::currentPath();
  // The setup path is rooted, so the same single command is expected from any current folder.
  for (const QString& folder : {before, elsewhere.path()}) {
    QDir::setCurrent(folder);
    RecordingStarter starter;
    // 33 is above 31, so the start counts as done and no message follows.
    starter.execAnswer = 33;  // started
    TForm1 form(starter);
    form.show();
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_EQ(starter.log, QStringList{QStringLiteral("exec \\tlvora\\setup.exe|3")});
  }
  QDir::setCurrent(before);
  EXPECT_EQ(LocalPath(QStringLiteral("\\tlvora\\setup.exe")), "/tlvora/setup.exe");
}

TEST(FaxImage, ASetupProgramThatCannotBeStartedIsSaid) {
  RecordingStarter starter;
  TForm1 form(starter);
  form.Button2Click();
  // With the default failing answer the log holds the exec entry followed by one message.
  ASSERT_EQ(starter.log.size(), 2);
  EXPECT_TRUE(starter.log[1].startsWith("message The set-up program /tlvora/setup.exe could not be started."))
      << starter.log[1].toStdString();
}

TEST(CommandLine, SplitsAndTranslatesLikeWindows) {
  struct {
    QString line;
    QStringList words;
  } splits[] = {
      {kNetscape + kPage, {"c:\\progra~1\\netscape\\program\\netscape", "file:///fax.html"}},
      {"\\tlvora\\setup.exe", {"\\tlvora\\setup.exe"}},
      {"  \"c:\\my programs\\x.exe\"  a  \"b c\" ", {"c:\\my programs\\x.exe", "a", "b c"}},
      {"prog a;rm -rf x $(y)", {"prog", "a;rm", "-rf", "x", "$(y)"}},
      {"", {}},
  };
  // Quotes group words and are dropped, runs of blanks separate words, shell characters stay
  // inside their words, and an empty line gives no words.
  for (const auto& s : splits) EXPECT_EQ(SplitCommandLine(s.line), s.words) << s.line.toStdString();

  struct {
    QString windows;
    QString local;
  } paths[] = {
      {kNetscape, "/progra~1/netscape/program/netscape"},
      {"C:\\plus!\\micros~1\\iexplore", "/plus!/micros~1/iexplore"},
      {"\\tlvora\\setup.exe", "/tlvora/setup.exe"},
      {"d:setup.exe", "/setup.exe"},
      {"tools\\run", "tools/run"},
  };
  // A drive letter is dropped whether or not a backslash follows it, which makes a drive-relative
  // name rooted; a name without drive or leading backslash stays relative.
  for (const auto& p : paths) EXPECT_EQ(LocalPath(p.windows), p.local) << p.windows.toStdString();
}

// The real starter runs the program directly: the rest of the line reaches it
// as plain arguments, and shell syntax in them does nothing.
TEST(SystemStarter, StartsTheProgramWithItsArgumentsAndNoShell) {
  QTemporaryDir dir;
  QString script = dir.filePath("browser");
  QString out = dir.filePath("args.txt");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its arguments one per line to a temporary file and then renames it, so the
    // waiting loop never reads a half-written file.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                .arg(out)
                .toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  // The same script named the Windows way, with a drive and backslashes, for the starter to
  // translate back.
  QString windowsScript = "c:" + QString(script).replace('/', '\\');
  SystemProgramStarter starter;
  // The real existence test ignores trailing blanks, unlike the recording one.
  EXPECT_TRUE(starter.FileExists(windowsScript + "  "));
  EXPECT_FALSE(starter.FileExists(dir.path().replace('/', '\\')));  // a folder is no file

  QString pwned = dir.filePath("pwned");
  // Through a shell the semicolon would end the command and $IFS would become a blank, running
  // touch; started directly, the text arrives as one plain argument.
  unsigned rc = starter.WinExec(windowsScript + " file:///fax.html;touch$IFS" + pwned, SW_SHOWMAXIMIZED);
  EXPECT_GT(rc, 31u);
  QElapsedTimer wait;
  wait.start();
  while (!QFile::exists(out) && wait.elapsed() < 10000) QThread::msleep(20);
  QFile args(out);
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(args.readAll(), "file:///fax.html;touch$IFS" + pwned.toUtf8() + "\n");
  // The file touch would have made does not exist.
  EXPECT_FALSE(QFile::exists(pwned));

  // A missing program and a line of blanks both give a failure value below 32.
  EXPECT_LT(starter.WinExec(dir.filePath("missing").replace('/', '\\') + " x", SW_SHOWMAXIMIZED), 32u);
  EXPECT_LT(starter.WinExec("   ", SW_SHOWMAXIMIZED), 32u);
  EXPECT_TRUE(testenv::Boxes().shown.empty());
}

}  // namespace
}  // namespace launcher
