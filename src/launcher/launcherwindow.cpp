#include "launcherwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "programstarter.h"

namespace launcher {

namespace {

// Browsers at their usual places, tried in this order. Each ends in a blank so
// that the page can follow directly.
constexpr const char16_t* kBrowsers[] = {
    u"c:\\progra~1\\netscape\\program\\netscape ",
    u"c:\\progra~1\\netscape\\navigator\\program\\netscape ",
    u"c:\\progra~1\\plus!\\micros~1\\iexplore ",
};
constexpr const char16_t* kPage = u"file:///fax.html";
// WinExec's answers up to this one are errors: nothing was started.
constexpr unsigned kLastStartError = 31;
constexpr const char16_t* kPageFile = u"fax.html";
constexpr const char16_t* kSetupProgram = u"\\tlvora\\setup.exe";

// The window was drawn for an 8-point font at 96 dots an inch: 11 pixels.
constexpr int kFontPixels = 11;

QFont FormFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixels);
  return font;
}

}  // namespace

TForm1::TForm1(ProgramStarter& starter, const QString& dataFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      starter_(starter),
      dataFolder_(dataFolder.isEmpty() ? DataFolder() : dataFolder) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quorvane"));
  setFont(FormFont());

  Button1 = new QPushButton(QStringLiteral("Fax Words"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 8, 75, 25);
  Button1->setToolTip(QStringLiteral(
      "Fax words for free. If you do not have Netscape or Explorer at different location, "
      "click on fax.html file!"));
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

  Button2 = new QPushButton(QStringLiteral("Fax Image"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(96, 8, 75, 25);
  Button2->setToolTip(QStringLiteral("This is a setup program for Quorvane program!"));
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  Label1 = new QLabel(QStringLiteral("Fax Over Internet For FREE!"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 40, 165, 16);

  Label2 = new QLabel(QStringLiteral("National And International"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(8, 64, 152, 16);
  QPalette black = Label2->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  Label2->setPalette(black);

  // Until the window manager has framed the window its frame is unknown; the
  // client area then takes the whole outer size and FitFrame corrects it.
  move(kFormFrame.topLeft());
  setFixedSize(kFormFrame.size());
}

void TForm1::Button1Click() {
  QString program = QString::fromUtf16(kBrowsers[0]);
  starter_.WinExec(program + QString::fromUtf16(kPage), SW_SHOWMAXIMIZED);
  if (!starter_.FileExists(program)) {
    program = QString::fromUtf16(kBrowsers[1]);
    starter_.WinExec(program + QString::fromUtf16(kPage), SW_SHOWMAXIMIZED);
  }
  if (!starter_.FileExists(program)) {
    program = QString::fromUtf16(kBrowsers[2]);
    starter_.WinExec(program + QString::fromUtf16(kPage), SW_SHOWMAXIMIZED);
    // None of the usual browsers is here (always so off Windows): the
    // desktop's own browser shows our page from the data folder.
    if (!starter_.FileExists(program)) {
      const QString page = QDir(dataFolder_).filePath(QString::fromUtf16(kPageFile));
      if (!QFileInfo(page).isFile())
        starter_.ShowMessage(QStringLiteral("The fax page %1 is missing: it belongs in the data folder %2.")
                                 .arg(QString::fromUtf16(kPageFile), QDir::toNativeSeparators(dataFolder_)));
      else if (!starter_.OpenDocument(QUrl::fromLocalFile(page)))
        starter_.ShowMessage(QStringLiteral("No web browser could be started to show the fax page %1. "
                                            "Open it in a web browser yourself.")
                                 .arg(QDir::toNativeSeparators(page)));
    }
  }
}

void TForm1::Button2Click() {
  const QString setup = QString::fromUtf16(kSetupProgram);
  if (starter_.WinExec(setup, SW_SHOWMAXIMIZED) > kLastStartError) return;
  starter_.ShowMessage(QStringLiteral("The set-up program %1 could not be started. Where Telvora came as a "
                                      "package it is set up already: start it as \"telvora\" or from the "
                                      "desktop menu. The fax page (Fax Words) tells how to set up mail.")
                           .arg(QDir::toNativeSeparators(LocalPath(setup))));
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitFrame();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitFrame();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitFrame();
}

// Keeps the outer frame, title bar included, at its fixed place and size once
// the window manager tells how thick its frame is.
void TForm1::FitFrame() {
  if (!isWindow() || !isVisible()) return;
  QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (margins == fittedFor_) return;
  fittedFor_ = margins;
  setFixedSize(kFormFrame.width() - margins.left() - margins.right(),
               kFormFrame.height() - margins.top() - margins.bottom());
  move(kFormFrame.topLeft());
}

}  // namespace launcher
