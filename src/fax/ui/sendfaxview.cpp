#include "fax/ui/sendfaxview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>

#include <memory>

#include "fax/ui/faxpreview.h"
#include "fax/ui/numberedit.h"
#include "fax/recipientaddress.h"
#include "fax/imagefaxattachment.h"
#include "fax/taglinevalues.h"
#include "mail/mailsender.h"
#include "platform/commandids.h"
#include "platform/ui/dialogunits.h"
#include "platform/helpengine.h"
#include "imaging/imageobject.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "sentlog/recorder.h"

namespace fax {
namespace {

// The form's layout in dialog units (left, top, width, height).
struct Placement {
  int id;
  int x, y, w, h;
};
constexpr Placement kLayout[] = {
    {CSendFaxView::kIdNameLabel, 27, 14, 21, 8},      {CSendFaxView::kIdName, 52, 13, 69, 66},
    {CSendFaxView::kIdCompanyLabel, 11, 29, 37, 11},  {CSendFaxView::kIdCompany, 52, 29, 69, 13},
    {CSendFaxView::kIdFaxNumberLabel, 7, 47, 41, 11}, {CSendFaxView::kIdFaxNumber, 52, 46, 69, 13},
    {CSendFaxView::kIdMessageLabel, 10, 63, 31, 9},   {CSendFaxView::kIdMessage, 7, 72, 114, 70},
    {CSendFaxView::kIdFit, 7, 146, 84, 10},           {CSendFaxView::kIdScan, 7, 160, 31, 28},
    {CSendFaxView::kIdSendFax, 39, 160, 31, 28},      {CSendFaxView::kIdStop, 90, 160, 31, 28},
    {CSendFaxView::kIdPreview, 71, 160, 18, 28},
};
constexpr int kFormWidth = 124;
constexpr int kFormHeight = 194;
// The name list's closed height in dialog units; the rest of its 66 units is
// the opened list.
constexpr int kComboFieldHeight = 13;


const QString kBookFieldsEmpty = QStringLiteral("Name and Fax Number fields cannot be empty !");

QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

// The Preview Fax button's picture: a page with lines of text under a lens.
QIcon PreviewIcon() {
  const QIcon themed = QIcon::fromTheme(QStringLiteral("document-print-preview"));
  if (!themed.isNull()) return themed;
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::white);
  p.drawRect(6, 3, 28, 38);
  for (int y = 11; y <= 33; y += 6) p.drawLine(11, y, 29, y);
  p.setPen(QPen(QColor(20, 60, 140), 4));
  p.setBrush(QColor(200, 220, 255, 170));
  p.drawEllipse(QPointF(29, 28), 9, 9);
  p.drawLine(QPointF(35.5, 34.5), QPointF(44, 43));
  return QIcon(pixmap);
}

// The file shown in a preview, attached as it is; the preview removes it.
class CPreviewedFile : public mail::CFaxAttachmentSource {
 public:
  explicit CPreviewedFile(QString path) : path_(std::move(path)) {}
  QString ProduceFaxFile() override { return path_; }
  void ReleaseFaxFile() override {}

 private:
  QString path_;
};

int previewCounter = 0;

// Keeps the window's pages as they are while a fax is made of them.
struct PageHold {
  explicit PageHold(FaxWindowLink* w) : window(w) {
    if (window) window->HoldPages(true);
  }
  ~PageHold() {
    if (window) window->HoldPages(false);
  }
  PageHold(const PageHold&) = delete;
  PageHold& operator=(const PageHold&) = delete;
  FaxWindowLink* window;
};

int Say(const QString& text, unsigned flags = platform::MB_OK | platform::MB_ICONEXCLAMATION) {
  return platform::MessageBox(text, platform::ApplicationTitle(), flags);
}

}  // namespace

CSendFaxView::CSendFaxView(FormHost* host, FaxWindowLink* window, QWidget* parent)
    : QWidget(parent), host_(host), window_(window), current_(book_.End()) {
  BuildControls();
}

CSendFaxView::~CSendFaxView() = default;

void CSendFaxView::BuildControls() {
  const QFont font = platform::DialogUnits::DialogFont();
  setFont(font);
  const platform::DialogUnits du(font);
  setMinimumSize(du.Size(kFormWidth, kFormHeight));

  auto label = [this](int id, const QString& text, Qt::Alignment align) {
    auto* l = new QLabel(text, this);
    l->setObjectName(ControlName(id));
    l->setAlignment(align | Qt::AlignTop);
    return l;
  };
  // Controls are made in tab order: Name, Company, Fax Number, Message, Fit,
  // Scan, Send Fax, Stop.
  QLabel* nameLabel = label(kIdNameLabel, QStringLiteral("Name:"), Qt::AlignLeft);
  nameBox_ = new QComboBox(this);
  nameBox_->setEditable(true);
  nameBox_->setInsertPolicy(QComboBox::NoInsert);  // the list holds the book's names only
  nameBox_->setDuplicatesEnabled(true);
  // No completion: it would turn a typed name into a longer stored one.
  nameBox_->setCompleter(nullptr);
  nameLabel->setBuddy(nameBox_);

  QLabel* companyLabel = label(kIdCompanyLabel, QStringLiteral("Company:"), Qt::AlignRight);
  companyEdit_ = new QLineEdit(this);
  companyLabel->setBuddy(companyEdit_);

  QLabel* numberLabel = label(kIdFaxNumberLabel, QStringLiteral("Fax Number:"), Qt::AlignRight);
  numberEdit_ = new CNumberEdit(kIdFaxNumber, this);
  numberLabel->setBuddy(numberEdit_);

  QLabel* messageLabel = label(kIdMessageLabel, QStringLiteral("Message:"), Qt::AlignLeft);
  messageEdit_ = new QPlainTextEdit(this);
  messageEdit_->setTabChangesFocus(true);  // Tab leaves the field, Enter makes a new line
  messageEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  messageEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  messageLabel->setBuddy(messageEdit_);

  fitBox_ = new QCheckBox(QStringLiteral("Fit image to FAX page."), this);

  auto button = [this](int id, const QString& caption, const QString& bitmap) {
    auto* b = new QPushButton(this);
    b->setIcon(QIcon(bitmap));
    b->setToolTip(caption);
    b->setAccessibleName(caption);
    // Enter on a focused button presses it, as in a dialog.
    b->setAutoDefault(true);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return b;
  };
  scanButton_ = button(kIdScan, QStringLiteral("Scan"), QStringLiteral(":/bitmaps/SCAN_BUTTON"));
  scanButton_->setDefault(true);
  sendButton_ = button(kIdSendFax, QStringLiteral("Send Fax"), QStringLiteral(":/bitmaps/SEND_FAX_BUTTON"));
  previewButton_ = button(kIdPreview, QStringLiteral("Preview Fax"), QString());
  previewButton_->setIcon(PreviewIcon());
  stopButton_ = button(kIdStop, QStringLiteral("Stop"), QStringLiteral(":/bitmaps/STOP_FAX_BUTTON"));

  const std::pair<int, QWidget*> controls[] = {
      {kIdNameLabel, nameLabel},       {kIdName, nameBox_},         {kIdCompanyLabel, companyLabel},
      {kIdCompany, companyEdit_},      {kIdFaxNumberLabel, numberLabel}, {kIdFaxNumber, numberEdit_},
      {kIdMessageLabel, messageLabel}, {kIdMessage, messageEdit_},  {kIdFit, fitBox_},
      {kIdScan, scanButton_},          {kIdSendFax, sendButton_},   {kIdStop, stopButton_},
      {kIdPreview, previewButton_},
  };
  for (const auto& [id, widget] : controls) {
    widget->setObjectName(ControlName(id));
    for (const Placement& p : kLayout)
      if (p.id == id) du.Place(widget, p.x, p.y, p.w, id == kIdName ? kComboFieldHeight : p.h);
  }
  // The opened name list takes what is left of its 66 units.
  nameBox_->setMaxVisibleItems(std::max(1, du.Y(66 - kComboFieldHeight) / QFontMetrics(font).height()));
  for (QPushButton* b : {scanButton_, sendButton_, previewButton_, stopButton_}) {
    // The pictures are larger than the buttons: shown whole, scaled down.
    b->setIconSize(b->size() - QSize(8, 8));
  }

  QWidget* order[] = {nameBox_,   companyEdit_, numberEdit_,    messageEdit_, fitBox_,
                      scanButton_, sendButton_, previewButton_, stopButton_};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // Enter in a field presses the default button, Scan.
  for (QWidget* field : {static_cast<QWidget*>(nameBox_), static_cast<QWidget*>(nameBox_->lineEdit()),
                         static_cast<QWidget*>(companyEdit_), static_cast<QWidget*>(numberEdit_),
                         static_cast<QWidget*>(fitBox_)})
    field->installEventFilter(this);

  connect(fitBox_, &QCheckBox::clicked, this, [this] { OnCommand(kIdFit); });
  connect(nameBox_, &QComboBox::activated, this, &CSendFaxView::SelectByName);
  // What the user types (not what the address book fills in) is text that
  // has not gone out yet.
  for (QLineEdit* field : {nameBox_->lineEdit(), static_cast<QLineEdit*>(companyEdit_),
                           static_cast<QLineEdit*>(numberEdit_)})
    connect(field, &QLineEdit::textEdited, this, [this] { unsent_ = true; });
  connect(messageEdit_, &QPlainTextEdit::textChanged, this, [this] {
    if (!showingMembers_) unsent_ = true;
  });
}

QWidget* CSendFaxView::FocusedTextField() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !isAncestorOf(focus)) return nullptr;
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) return focus;
  return nullptr;
}

bool CSendFaxView::EditTextField(int id) {
  QWidget* field = FocusedTextField();
  if (!field) return false;
  if (auto* line = qobject_cast<QLineEdit*>(field)) {
    switch (id) {
      case cmd::kUndo: line->undo(); break;
      case cmd::kCut: line->cut(); break;
      case cmd::kCopy: line->copy(); break;
      case cmd::kPaste: line->paste(); break;
      default: return false;
    }
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
    switch (id) {
      case cmd::kUndo: text->undo(); break;
      case cmd::kCut: text->cut(); break;
      case cmd::kCopy: text->copy(); break;
      case cmd::kPaste: text->paste(); break;
      default: return false;
    }
  }
  if (id != cmd::kCopy) unsent_ = true;
  return true;
}

void CSendFaxView::keyPressEvent(QKeyEvent* event) {
  // F1 from any field the key was not taken by: the program's help, as the
  // General Help command opens it.
  if (event->key() == Qt::Key_F1) {
    OnCommand(cmd::kGeneralHelp);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool CSendFaxView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      scanButton_->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

mail::MailSettings* CSendFaxView::Settings() const {
  mail::CMailSender* sender = host_ ? host_->MailSender() : nullptr;
  return sender ? &sender->Job().settings : nullptr;
}

void CSendFaxView::InitialUpdate() {
  if (const mail::MailSettings* s = Settings()) fitToPage_ = s->fitImageToPage;
  ShowMembers();
  LoadBook();
}

void CSendFaxView::FocusFirstField() { nameBox_->setFocus(Qt::OtherFocusReason); }

void CSendFaxView::EnableSendFax(bool enable) {
  sendButton_->setEnabled(enable);
  if (preview_.window)
    if (auto* send = preview_.window->findChild<QPushButton*>(QStringLiteral("send"))) send->setEnabled(enable);
  platform::RequestCommandUpdate();
}

void CSendFaxView::ReadControls() {
  name_ = nameBox_->currentText();
  company_ = companyEdit_->text();
  faxNumber_ = numberEdit_->text();
  message_ = messageEdit_->toPlainText();
  fitToPage_ = fitBox_->isChecked();
}

void CSendFaxView::ShowMembers() {
  showingMembers_ = true;
  ShowRecipient();
  if (messageEdit_->toPlainText() != message_) messageEdit_->setPlainText(message_);
  fitBox_->setChecked(fitToPage_);
  showingMembers_ = false;
}

// Name, company and fax number into their controls; message and check box
// stay as the user left them.
void CSendFaxView::ShowRecipient() {
  nameBox_->setCurrentIndex(nameBox_->findText(name_, Qt::MatchExactly | Qt::MatchCaseSensitive));
  nameBox_->setEditText(name_);
  companyEdit_->setText(company_);
  numberEdit_->setText(faxNumber_);
}

bool CSendFaxView::OnCommand(int id) {
  switch (id) {
    // Edit commands go to the text field being typed in; elsewhere in the
    // form they are the picture's (the image window takes them).
    case cmd::kUndo: case cmd::kCut: case cmd::kCopy: case cmd::kPaste: return EditTextField(id);
    case kIdSendFax: Send(); return true;
    case kIdPreview:
    case cmd::kPreviewFax: Preview(); return true;
    case kIdStop: Stop(); return true;
    case cmd::kScan: Scan(); return true;
    case kIdFit: FitClicked(); return true;
    case cmd::kFirstEntry: GoFirst(); return true;
    case cmd::kPrevEntry: GoPrevious(); return true;
    case cmd::kNextEntry: GoNext(); return true;
    case cmd::kLastEntry: GoLast(); return true;
    case cmd::kAddEntry: AddEntry(); return true;
    case cmd::kSaveEntry: SaveEntry(); return true;
    case cmd::kDeleteEntry: DeleteEntry(); return true;
    case cmd::kSetupMail:
      if (host_) host_->RunConfigureDialog();
      return true;
    case cmd::kAbout:
      if (host_) host_->ShowAbout();
      return true;
    case cmd::kGeneralHelp:
      platform::ShowProgramHelp(cmd::kHelpMainWindow);
      return true;
    case cmd::kImageEditHelp:
      platform::ShowImageHelp(cmd::kHelpImageEditing);
      return true;
    default: return false;
  }
}

bool CSendFaxView::OnUpdateCommand(int id, platform::CommandState& state) {
  switch (id) {
    case cmd::kUndo: case cmd::kCut: case cmd::kCopy: case cmd::kPaste: return FocusedTextField() != nullptr;
    case kIdSendFax: state.enabled = sendButton_->isEnabled(); return true;
    case kIdPreview: case cmd::kPreviewFax: state.enabled = true; return true;
    case kIdStop: case cmd::kScan: case cmd::kFirstEntry: case cmd::kPrevEntry: case cmd::kNextEntry:
    case cmd::kLastEntry: case cmd::kAddEntry: case cmd::kSaveEntry: case cmd::kDeleteEntry:
    case cmd::kSetupMail: case cmd::kAbout: case cmd::kGeneralHelp: case cmd::kImageEditHelp:
      state.enabled = true;
      return true;
    case kIdFit:
      state.checkable = true;
      state.checked = fitBox_->isChecked();
      return true;
    default: return false;
  }
}

std::unique_ptr<CImageFaxAttachment> CSendFaxView::MakeFaxSource(const QString& path, bool fit) {
  // Every page of this form's fax window in order; a window without one goes
  // through its empty picture, which sends the mail without a page.
  const std::vector<CImageObject*> pages = window_ ? window_->FaxPages() : std::vector<CImageObject*>{};
  auto page = pages.empty() ? std::make_unique<CImageFaxAttachment>(window_ ? window_->Picture() : nullptr, path, fit)
                            : std::make_unique<CImageFaxAttachment>(pages, path, fit);
  if (const mail::MailSettings* settings = Settings()) page->SetTagLine(TagLineValuesFrom(*settings));
  return page;
}

void CSendFaxView::Send(const QString& previewed) {
  ReadControls();
  mail::CMailSender* sender = host_ ? host_->MailSender() : nullptr;
  mail::MailSettings* settings = Settings();
  if (!sender || !settings) return;
  const RecipientAddress address =
      MakeRecipientAddress(name_, company_, faxNumber_, settings->addressPrefix, settings->addressPostfix);
  if (!address.ok) {
    Say(address.error);
    return;
  }
  // Without a server the delivery could only fail with a lookup error about
  // the prompt text ("Enter server here: host not found").
  if (mail::NoSmtpServer(settings->smtpServer)) {
    Say(QStringLiteral("No mail server is set up. Enter it in the Setup Mail dialog."));
    return;
  }
  settings->fitImageToPage = fitToPage_;
  // One fax at a time: a second form must not touch the job of a running one.
  if (sender->RefuseIfBusy()) return;
  // After a failed scan or open the window holds a stand-in, which is never
  // mailed: the text alone goes out only when the user says so.
  if ((!window_ || window_->FaxPages().empty()) &&
      Say(QStringLiteral("This fax has no page. Send the message text alone?"),
          platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) != platform::IDYES)
    return;
  // The page comes from this form's own fax window; it is made and removed
  // while the message is composed, within Send. Meanwhile the window keeps
  // its pages as they are. A previewed file goes as it is.
  PageHold hold(window_);
  std::unique_ptr<mail::CFaxAttachmentSource> page;
  CImageFaxAttachment* making_pages = nullptr;
  // A fax of several pages says which one it is making and can be stopped
  // between them. The box is modal: nothing else can change the pages or
  // start another delivery meanwhile.
  std::unique_ptr<QProgressDialog> making;
  if (!previewed.isEmpty()) {
    page = std::make_unique<CPreviewedFile>(previewed);
  } else {
    std::unique_ptr<CImageFaxAttachment> made = MakeFaxSource(host_->FaxFilePath(), settings->fitImageToPage);
    const size_t count = window_ ? window_->FaxPages().size() : 0;
    if (count > 1) {
      making = std::make_unique<QProgressDialog>(this);
      making->setObjectName(QStringLiteral("makingPages"));
      making->setWindowTitle(QStringLiteral("Send Fax"));
      making->setWindowModality(Qt::ApplicationModal);
      making->setCancelButtonText(QStringLiteral("Stop"));
      making->setMinimumDuration(0);
      making->setAutoClose(false);
      making->setAutoReset(false);
      making->setRange(0, static_cast<int>(count));
      made->SetProgress([this, bar = making.get()](int n, int total) {
        const QString text = QStringLiteral("Making page %1 of %2").arg(n).arg(total);
        bar->setLabelText(text);
        bar->setValue(n - 1);
        if (host_) host_->SetStatusText(text);
        QCoreApplication::processEvents();
        return !bar->wasCanceled();
      });
    }
    making_pages = made.get();
    page = std::move(made);
  }
  mail::CMailJob& job = sender->Job();
  if (!job.Prepare(address.address, message_, page.get())) return;
  host_->DeliveryStarting(this);
  if (sentlog::DeliveryRecorder* recorder = host_->SentRecorder())
    recorder->Expect({name_, company_, faxNumber_, address.address});
  EnableSendFax(false);
  sender->Send(job);
  if (job.owner == page.get()) job.owner = nullptr;
  if (making && making_pages && making_pages->Result().error == faximage::FaxError::kCancelled && host_)
    host_->SetStatusText(QStringLiteral("Ready"));
}

void CSendFaxView::Preview() {
  ReadControls();
  mail::MailSettings* settings = Settings();
  if (!host_ || !settings) return;
  const RecipientAddress address =
      MakeRecipientAddress(name_, company_, faxNumber_, settings->addressPrefix, settings->addressPostfix);
  if (!address.ok) {
    Say(address.error);
    return;
  }
  settings->fitImageToPage = fitToPage_;
  // Always the fax TIFF, whatever the output kind: the preview shows the
  // pages the far end prints.
  // In a folder of its own, under the name the fax file always has: the
  // attachment's name is the same whether or not it was previewed.
  const QString folder = platform::WorkFile(QStringLiteral("preview%1").arg(++previewCounter));
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    Say(QStringLiteral("The preview cannot be made: there is no work folder."));
    return;
  }
  const QString file = QDir(folder).filePath(QFileInfo(host_->FaxFilePath()).completeBaseName() + QStringLiteral(".tif"));
  std::unique_ptr<mail::CFaxAttachmentSource> source;
  QString made;
  {
    PageHold hold(window_);
    source = MakeFaxSource(file, fitToPage_);
    made = source->ProduceFaxFile();
  }
  if (source->ProductionFailed()) return;  // the boxes have said why
  if (made.isEmpty()) {
    Say(QStringLiteral("There is no picture to preview: scan or open one first."));
    return;
  }
  if (preview_.window) preview_.window->close();
  auto* window = new CFaxPreview;
  window->setAttribute(Qt::WA_DeleteOnClose);
  QString error;
  if (!window->LoadFaxFile(made, &error)) {
    delete window;
    QDir(folder).removeRecursively();
    Say(error);
    return;
  }
  const int pages = window->PageCount();
  window->setWindowTitle(QStringLiteral("Preview Fax - %1 - %2").arg(address.address,
                                                                     pages == 1 ? QStringLiteral("1 page")
                                                                                : QStringLiteral("%1 pages").arg(pages)));
  QPushButton* send = window->AddButton(QStringLiteral("&Send"));
  send->setObjectName(QStringLiteral("send"));
  send->setEnabled(sendButton_->isEnabled());
  connect(send, &QPushButton::clicked, this, &CSendFaxView::SendPreviewed);
  connect(window, &QObject::destroyed, this, [folder] { QDir(folder).removeRecursively(); });
  preview_ = {window, made, name_, company_, faxNumber_, message_, fitToPage_, PageHandles()};
  window->show();
  window->raise();
  window->activateWindow();
}

// The pictures the fax is made of, by the library handles that hold them: an
// edit, a new page or a page moved gives another list.
std::vector<std::pair<quintptr, quintptr>> CSendFaxView::PageHandles() const {
  std::vector<CImageObject*> pages = window_ ? window_->FaxPages() : std::vector<CImageObject*>{};
  if (pages.empty() && window_) pages.push_back(window_->Picture());
  std::vector<std::pair<quintptr, quintptr>> handles;
  for (const CImageObject* p : pages)
    if (p) handles.emplace_back(static_cast<quintptr>(p->DisplayHandle()), static_cast<quintptr>(p->MasterHandle()));
  return handles;
}

bool CSendFaxView::PreviewStillCurrent() const {
  const mail::MailSettings* settings = Settings();
  return preview_.window && QFileInfo::exists(preview_.file) && settings &&
         QFileInfo(host_->FaxFilePath()).suffix().compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 &&
         preview_.name == name_ && preview_.company == company_ && preview_.number == faxNumber_ &&
         preview_.message == message_ && preview_.fit == fitToPage_ && preview_.handles == PageHandles();
}

// The preview's Send: the file shown goes as it is, unless the picture or the
// form changed since it was made (or the output is PostScript): then Send
// makes the fax anew, as the form's own Send Fax does.
void CSendFaxView::SendPreviewed() {
  ReadControls();
  const QString file = PreviewStillCurrent() ? preview_.file : QString();
  Send(file);
  if (preview_.window) preview_.window->close();
}

void CSendFaxView::SetRecipient(const QString& name, const QString& company, const QString& number,
                                const QString& message) {
  name_ = name;
  company_ = company;
  faxNumber_ = number;
  message_ = message;
  ShowMembers();
}

void CSendFaxView::Stop() {
  if (mail::CMailSender* sender = host_ ? host_->MailSender() : nullptr) sender->Stop();
}

void CSendFaxView::Scan() {
  if (window_) window_->ScanImage();
}

void CSendFaxView::FitClicked() {
  ReadControls();
  if (mail::MailSettings* s = Settings()) s->fitImageToPage = fitToPage_;
}

// ---- Address book ----

void CSendFaxView::LoadBook() {
  const QString path = AddressBookPath();
  const BookLoad load = book_.Load(path);
  FillNameList();
  current_ = book_.Begin();
  if (!load.damaged) return;
  // Each fax window reads the book; the same damage is told once a run.
  static QByteArray toldFor;
  const QByteArray seen = path.toUtf8() + '\0' + QByteArray::number(load.entriesRead) + '\0' + load.copyPath.toUtf8();
  if (seen == toldFor) return;
  toldFor = seen;
  QString text = load.entriesRead == 0
                     ? QStringLiteral("The address book %1 is damaged at its first entry; no entries were read.").arg(path)
                     : QStringLiteral("The address book %1 is damaged after entry %2; %2 entries were read.")
                           .arg(path)
                           .arg(load.entriesRead);
  if (!load.copyPath.isEmpty())
    text += QStringLiteral(" A copy of the file was kept as %1.").arg(QFileInfo(load.copyPath).fileName());
  else
    text += QStringLiteral(" No copy of the file could be made (%1): the book is not written again until one can.")
                .arg(load.copyError);
  Say(text);
}

void CSendFaxView::FillNameList() {
  // Refilling the list must not change what the name field shows.
  const QString shown = nameBox_->currentText();
  nameBox_->clear();
  nameBox_->addItems(book_.Names());
  nameBox_->setCurrentIndex(nameBox_->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
  nameBox_->setEditText(shown);
}

QString CSendFaxView::CurrentEntryName() const {
  return current_ == book_.End() ? QString() : current_->second.name;
}

void CSendFaxView::ShowEntry(CAddressBook::Position at) {
  if (book_.Empty() || at == book_.End()) return;
  name_ = at->second.name;
  faxNumber_ = at->second.faxNumber;
  company_ = at->second.company;
  ShowRecipient();
}

void CSendFaxView::WriteBook(bool* written) {
  const QString path = AddressBookPath();
  const QString error = book_.Write(path);
  if (written) *written = error.isEmpty();
  if (!error.isEmpty())
    Say(QStringLiteral("The address book could not be written to \"%1\":\n%2").arg(path, error));
}

void CSendFaxView::SelectByName(int listIndex) {
  const CAddressBook::Position at = book_.Find(nameBox_->itemText(listIndex));
  if (at == book_.End()) return;
  current_ = at;
  ShowEntry(current_);
}

void CSendFaxView::GoFirst() {
  if (book_.Empty()) return;
  current_ = book_.Begin();
  ShowEntry(current_);
}

void CSendFaxView::GoPrevious() {
  if (book_.Empty() || current_ == book_.Begin() || current_ == book_.End()) return;
  --current_;
  ShowEntry(current_);
}

void CSendFaxView::GoNext() {
  if (book_.Empty()) return;
  if (current_ == book_.End() || std::next(current_) == book_.End())
    current_ = book_.Last();
  else
    ++current_;
  ShowEntry(current_);
}

void CSendFaxView::GoLast() {
  if (book_.Empty()) return;
  current_ = book_.Last();
  ShowEntry(current_);
}

void CSendFaxView::AddEntry() {
  ReadControls();
  if (name_.isEmpty() || faxNumber_.isEmpty()) {
    Say(kBookFieldsEmpty);
    return;
  }
  const auto [at, inserted] = book_.Insert({name_, faxNumber_, company_});
  current_ = at;
  if (!inserted) {
    Say(QStringLiteral("Cannot add! - Entry already exists"));
    return;
  }
  FillNameList();
  ShowEntry(current_);
  // Told only once it is on disk: a crash while the box is up keeps it.
  bool written = false;
  WriteBook(&written);
  if (written) Say(QStringLiteral("Added OK!"), platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CSendFaxView::SaveEntry() {
  ReadControls();
  if (name_.isEmpty() || faxNumber_.isEmpty()) {
    Say(kBookFieldsEmpty);
    return;
  }
  const CAddressBook::Position at = book_.Find(name_);
  if (at == book_.End()) {
    Say(QStringLiteral("Could not save - Entry <") + name_ + QStringLiteral("> not found in address book!"));
    return;
  }
  book_.Update(at, faxNumber_, company_);
  bool written = false;
  WriteBook(&written);
  if (written) Say(QStringLiteral("Saved !"), platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CSendFaxView::DeleteEntry() {
  if (book_.Empty()) {
    Say(QStringLiteral("No more entries to delete!"));
    return;
  }
  const QString name = CurrentEntryName();
  if (Say(QStringLiteral("Are you sure you want to DELETE entry <") + name + QStringLiteral(">?"),
          platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK)
    return;
  book_.Remove(name);
  current_ = book_.Begin();
  ShowEntry(current_);
  FillNameList();
  if (book_.Empty()) {
    name_.clear();
    faxNumber_.clear();
    company_.clear();
    ShowRecipient();
  }
  WriteBook();
}

}  // namespace fax
