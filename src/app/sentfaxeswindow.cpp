/*
 * Lists the rows of the sent-faxes table in a sortable table and lets the user preview, resend,
 * report on, export or delete them. A read-only SQL table model shows the stored times in local
 * time and adds an icon for the outcome; a single-shot timer turns typing in the filter box into
 * one LIKE filter over six columns. One painting routine draws the transmission report for three
 * outputs: the on-screen image at 150 dpi, the printer at its own resolution and an A4 PDF at 300
 * dpi. The buttons follow the selection, and an event filter sends Return and Delete in the table
 * to preview and delete. Refresh rereads the database and selects the newest row again.
 */
#include "app/sentfaxeswindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "fax/ui/faxpreview.h"
#include "faximage/faxpages.h"
#include "platform/commandids.h"
#include "platform/helpengine.h"
#include "platform/messagebox.h"

namespace app {

namespace {

// Each keystroke restarts the timer, so the filter query runs only after typing pauses for this
// long.
constexpr int kFilterDelayMs = 200;
// At 150 dpi, A4 comes to an image of about 1240 by 1754 pixels.
constexpr int kReportDpi = 150;  // the report as shown on screen

// A stored string that does not parse is shown as it stands, so a cell is never blanked by a bad
// time.
QString LocalTime(const QString& stored) {
  const QDateTime t = sentlog::ParseStoredTime(stored);
  return t.isValid() ? QLocale().toString(t.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")) : stored;
}

// The table's model: times in local time, the outcome with its icon.
class SentFaxModel : public QSqlTableModel {
 public:
  SentFaxModel(QObject* parent, const QSqlDatabase& db) : QSqlTableModel(parent, db) {}
  // Any outcome other than completed or aborted gets the critical icon, an empty one included. The
  // reply tooltip shows the whole reply, because word wrap is off and the column may cut it short.
  QVariant data(const QModelIndex& index, int role) const override {
    const int column = index.column();
    if (role == Qt::DisplayRole && (column == CSentFaxesWindow::kStarted || column == CSentFaxesWindow::kEnded))
      return LocalTime(QSqlTableModel::data(index, role).toString());
    if (role == Qt::DecorationRole && column == CSentFaxesWindow::kOutcome) {
      const QString outcome = QSqlTableModel::data(index, Qt::DisplayRole).toString();
      const QStyle* style = QApplication::style();
      if (outcome == sentlog::kCompleted) return style->standardIcon(QStyle::SP_DialogApplyButton);
      if (outcome == sentlog::kAborted) return style->standardIcon(QStyle::SP_BrowserStop);
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    if (role == Qt::ToolTipRole && column == CSentFaxesWindow::kReply) return QSqlTableModel::data(index, Qt::DisplayRole);
    if (role == Qt::TextAlignmentRole && (column == CSentFaxesWindow::kPages || column == CSentFaxesWindow::kBytes))
      return int(Qt::AlignRight | Qt::AlignVCenter);
    return QSqlTableModel::data(index, role);
  }
  // Clearing the editable flag keeps the view from ever opening an editor; with OnManualSubmit,
  // nothing in the table is written back.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QSqlTableModel::flags(index) & ~Qt::ItemIsEditable;
  }
};

// Text for a LIKE pattern: the user's text matched literally.
QString LikeLiteral(QString text) {
  // The backslash must be doubled first, or the backslashes added before % and _ would be doubled
  // again. The quote is doubled because the text goes inside an SQL string literal. Example:
  // 50%_a'b becomes 50\%\_a''b.
  text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('%'), QLatin1String("\\%"))
      .replace(QLatin1Char('_'), QLatin1String("\\_"))
      .replace(QLatin1Char('\''), QLatin1String("''"));
  return text;
}

// One CSV field: quoted when it must be, and a leading formula sign made
// harmless, so that a spreadsheet shows the text instead of running it.
QString CsvField(QString text) {
  // Example: =SUM(A1) becomes '=SUM(A1). The check runs before quoting, so the apostrophe ends up
  // inside the quotes.
  if (!text.isEmpty() && QStringLiteral("=+-@").contains(text[0])) text.prepend(QLatin1Char('\''));
  // Example: say "hi", x becomes "say ""hi"", x", with inner quotes doubled and the whole field
  // wrapped.
  if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
      text.contains(QLatin1Char('\r'))) {
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    text = QLatin1Char('"') + text + QLatin1Char('"');
  }
  return text;
}

// By default this is a warning box with OK. It returns the button chosen, which DeleteSelected
// compares with IDOK.
int Say(const QString& text, unsigned flags = platform::MB_OK | platform::MB_ICONEXCLAMATION) {
  return platform::MessageBox(text, platform::ApplicationTitle(), flags);
}

}  // namespace

// Every size is derived from dpi, so the screen image, the PDF and the printout share one layout.
// save/restore leaves the caller's pen, font and brush as they were.
void DrawTransmissionReport(QPainter& p, const QRect& page, int dpi, const sentlog::SentFax& fax,
                            const QImage& firstPage) {
  p.save();
  p.fillRect(page, Qt::white);
  // The margin is three quarters of an inch: 225 pixels at 300 dpi, 112 at 150.
  const int margin = dpi * 3 / 4;
  const QRect area = page.adjusted(margin, margin, -margin, -margin);
  p.setPen(Qt::black);
  QFont title(QStringLiteral("DejaVu Sans"));
  // The title is a quarter inch tall: 75 pixels at 300 dpi, 37 at 150 with integer division.
  title.setPixelSize(dpi / 4);
  title.setBold(true);
  p.setFont(title);
  const int titleHeight = QFontMetrics(title).height();
  p.drawText(QRect(area.left(), area.top(), area.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Transmission Report"));
  int y = area.top() + titleHeight + dpi / 10;
  p.setPen(QPen(Qt::black, std::max(1, dpi / 100)));
  p.drawLine(area.left(), y, area.right(), y);
  y += dpi / 8;

  QFont text(QStringLiteral("DejaVu Sans"));
  // Body text is 33 pixels at 300 dpi and 16 at 150.
  text.setPixelSize(dpi * 11 / 100);
  p.setFont(text);
  const QFontMetrics fm(text);
  const int line = fm.height() + dpi / 40;
  const QString local = QStringLiteral("yyyy-MM-dd HH:mm:ss t");
  const std::pair<QString, QString> facts[] = {
      {QStringLiteral("Outcome"), fax.outcome},
      {QStringLiteral("Started"), QLocale().toString(fax.started.toLocalTime(), local)},
      {QStringLiteral("Ended"), QLocale().toString(fax.ended.toLocalTime(), local)},
      {QStringLiteral("Recipient"), fax.name},
      {QStringLiteral("Company"), fax.company},
      {QStringLiteral("Fax number"), fax.number},
      {QStringLiteral("Gateway address"), fax.address},
      {QStringLiteral("Pages"), QString::number(fax.pages)},
      {QStringLiteral("Size"), fax.format.isEmpty() ? QStringLiteral("%1 bytes").arg(fax.bytes)
                                                    : QStringLiteral("%1 bytes (%2)").arg(fax.bytes).arg(fax.format)},
      {QStringLiteral("Server reply"), fax.reply},
  };
  const int labelWidth = dpi * 3 / 2;
  for (const auto& [label, value] : facts) {
    QFont bold = text;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(area.left(), y, labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter, label);
    p.setFont(text);
    // A value may wrap within up to three lines; the box is three lines tall.
    const QRect valueRect(area.left() + labelWidth, y, area.width() - labelWidth, line * 3);
    const QRect used = p.boundingRect(valueRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
    // The advance is at least one line and at most three, plus a small gap, so a long server reply
    // cannot push the rest down the page.
    y += std::max(line, std::min(used.height(), line * 3)) + dpi / 40;
  }
  y += dpi / 8;
  p.drawLine(area.left(), y, area.right(), y);
  y += dpi / 8;
  p.setFont(text);
  p.drawText(QRect(area.left(), y, area.width(), line), Qt::AlignLeft, QStringLiteral("First page:"));
  y += line + dpi / 20;
  // Whatever is left down to the bottom margin holds the first-page picture.
  const QRect room(area.left(), y, area.width(), area.bottom() - y);
  // A missing image and a fact list that already reached the margin both lead to the text instead
  // of a picture.
  if (firstPage.isNull() || room.height() <= 0) {
    p.drawText(room, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("The fax file is no longer kept."));
  } else {
    // The page keeps its aspect ratio, sits centred across and at the top. Example: 1728x2200 into
    // a 2030x1000 room gives about 785x1000.
    const QSize size = firstPage.size().scaled(room.size(), Qt::KeepAspectRatio);
    const QRect target(room.left() + (room.width() - size.width()) / 2, room.top(), size.width(), size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling beforehand to exactly the target size, with smooth filtering, means drawImage does
    // no further scaling of its own.
    p.drawImage(target, firstPage.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    p.setPen(QPen(Qt::gray, std::max(1, dpi / 150)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(target);
  }
  p.restore();
}

// Returns an empty string on success, otherwise the error text. QSaveFile replaces the target only
// on commit, so an early return leaves any existing file untouched.
QString WriteTransmissionReport(const QString& pdfPath, const sentlog::SentFax& fax, const QImage& firstPage) {
  QSaveFile file(pdfPath);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  {
    QPdfWriter pdf(&file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("Transmission Report"));
    pdf.setCreator(QStringLiteral("Telvora"));
    QPainter painter(&pdf);
    if (!painter.isActive()) return QStringLiteral("The PDF could not be started.");
    // With zero page margins this is the full A4 page, about 2480x3508 pixels at 300 dpi; the
    // report draws its own margins.
    DrawTransmissionReport(painter, QRect(QPoint(0, 0), pdf.pageLayout().fullRectPixels(300).size()), 300, fax,
                           firstPage);
  }
  if (!file.commit()) return file.errorString();
  return {};
}

// If the log fails to open, the user is told, but the window is still built and the model is
// attached to the database as it stands.
CSentFaxesWindow::CSentFaxesWindow(const QString& databasePath, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(databasePath) {
  setObjectName(QStringLiteral("sentFaxes"));
  setWindowTitle(QStringLiteral("Sent Faxes"));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(QStringLiteral("Name, company, number, address or reply"));
  filter_->setClearButtonEnabled(true);
  filterLabel->setBuddy(filter_);
  top->addWidget(filterLabel);
  top->addWidget(filter_, 1);
  layout->addLayout(top);

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("table"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setSortingEnabled(true);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // Rows are the font height plus 6 pixels, so they follow the font size.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  // The filter turns Return and Delete in the table into preview and delete.
  table_->installEventFilter(this);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  auto button = [this, buttons](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  open_ = button(QStringLiteral("&Preview"), QStringLiteral("preview"));
  sendAgain_Button_ = button(QStringLiteral("Send &Again"), QStringLiteral("sendAgain"));
  report_ = button(QStringLiteral("Transmission &Report..."), QStringLiteral("report"));
  export_ = button(QStringLiteral("&Export CSV..."), QStringLiteral("exportCsv"));
  delete_ = button(QStringLiteral("&Delete"), QStringLiteral("delete"));
  buttons->addStretch();
  QPushButton* close = button(QStringLiteral("Close"), QStringLiteral("close"));
  layout->addLayout(buttons);

  // An open error or a notice from the log is shown before the model is attached.
  if (!log_.Open()) {
    Say(QStringLiteral("The record of sent faxes \"%1\" cannot be opened: %2").arg(log_.Path(), log_.Error()));
  } else if (!log_.Notice().isEmpty()) {
    Say(log_.Notice());
  }
  model_ = new SentFaxModel(this, log_.Database());
  model_->setTable(QStringLiteral("sent_faxes"));
  // Changes never reach the database through the model; deletion goes through log_.Remove followed
  // by a reselect.
  model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
  const std::pair<Column, const char*> headers[] = {
      {kStarted, "Started"}, {kEnded, "Ended"},   {kName, "Name"},      {kCompany, "Company"}, {kNumber, "Fax Number"},
      {kAddress, "Address"}, {kPages, "Pages"},   {kBytes, "Bytes"},    {kFormat, "Format"},   {kOutcome, "Outcome"},
      {kReply, "Server Reply"},
  };
  for (const auto& [column, text] : headers) model_->setHeaderData(column, Qt::Horizontal, QString::fromLatin1(text));
  // The model's sort and the header's sort indicator are set to agree, because SelectNewest reads
  // the order from the header.
  model_->setSort(kStarted, Qt::DescendingOrder);
  table_->setModel(model_);
  table_->horizontalHeader()->setSortIndicator(kStarted, Qt::DescendingOrder);
  // Hidden columns stay in the model; ExportCsv still reads Ended, Bytes and Format from the
  // records.
  for (Column hidden : {kId, kEnded, kBytes, kFormat, kFaxFile}) table_->hideColumn(hidden);
  model_->select();
  const QFontMetrics fm = table_->fontMetrics();
  // Widths come from font metrics so they scale with the font, e.g. the width of a full timestamp
  // plus 24 pixels of padding.
  table_->setColumnWidth(kStarted, fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24);
  table_->setColumnWidth(kName, fm.horizontalAdvance(QLatin1Char('x')) * 14);
  table_->setColumnWidth(kCompany, fm.horizontalAdvance(QLatin1Char('x')) * 14);
  table_->setColumnWidth(kNumber, fm.horizontalAdvance(QLatin1Char('0')) * 13);
  table_->setColumnWidth(kAddress, fm.horizontalAdvance(QLatin1Char('x')) * 22);
  table_->setColumnWidth(kPages, fm.horizontalAdvance(QStringLiteral("Pages")) + 24);
  table_->setColumnWidth(kOutcome, fm.horizontalAdvance(QStringLiteral("Sending Completed.")) + 40);

  auto* filterTimer = new QTimer(this);
  filterTimer->setObjectName(QStringLiteral("filterDelay"));
  filterTimer->setSingleShot(true);
  filterTimer->setInterval(kFilterDelayMs);
  // qOverload<> picks start() without an interval, so the 200 ms set above applies.
  connect(filter_, &QLineEdit::textChanged, filterTimer, qOverload<>(&QTimer::start));
  connect(filterTimer, &QTimer::timeout, this, &CSentFaxesWindow::ApplyFilter);
  connect(table_, &QTableView::doubleClicked, this, &CSentFaxesWindow::OpenPreview);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CSentFaxesWindow::UpdateButtons);
  connect(open_, &QPushButton::clicked, this, &CSentFaxesWindow::OpenPreview);
  connect(sendAgain_Button_, &QPushButton::clicked, this, &CSentFaxesWindow::SendAgain);
  connect(report_, &QPushButton::clicked, this, &CSentFaxesWindow::ShowReport);
  connect(delete_, &QPushButton::clicked, this, &CSentFaxesWindow::DeleteSelected);
  connect(export_, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                                      QDir::home().filePath(QStringLiteral("sent-faxes.csv")),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    if (const QString error = ExportCsv(path); !error.isEmpty())
      Say(QStringLiteral("The list could not be written to \"%1\": %2").arg(path, error));
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* help = new QAction(this);
  help->setShortcut(Qt::Key_F1);
  connect(help, &QAction::triggered, this, [] { platform::ShowProgramHelp(cmd::kHelpSentFaxes); });
  addAction(help);
  auto* escape = new QAction(this);
  escape->setShortcut(Qt::Key_Escape);
  connect(escape, &QAction::triggered, this, &QWidget::close);
  addAction(escape);

  // Selection is made last, after the rows are loaded and the widths set.
  resize(980, 480);
  SelectNewest();
}

fax::CFaxPreview* CSentFaxesWindow::LastPreview() const { return preview_; }

CSentFaxesWindow::~CSentFaxesWindow() {
  // The model's queries end before the connection does.
  delete model_;
  model_ = nullptr;
}

// Rereads the rows, then sorts by start, newest first, and selects the top row.
void CSentFaxesWindow::Refresh() {
  model_->select();
  SelectNewest();
}

void CSentFaxesWindow::SelectNewest() {
  // The newest is first when sorted by start, newest first; otherwise look.
  const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
  const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
  // The table is sorted again only when needed; sortByColumn also updates the header indicator and
  // the model's order.
  if (sortColumn != kStarted || order != Qt::DescendingOrder) {
    table_->sortByColumn(kStarted, Qt::DescendingOrder);
  }
  // In an empty table nothing is selected, and UpdateButtons then disables the buttons that need a
  // row.
  if (model_->rowCount() > 0) {
    table_->selectRow(0);
    table_->setCurrentIndex(model_->index(0, kStarted));
  }
  // Focus goes to the table so that Return and Delete reach the event filter at once.
  table_->setFocus();
  UpdateButtons();
}

void CSentFaxesWindow::ApplyFilter() {
  const QString text = filter_->text().trimmed();
  if (text.isEmpty()) {
    model_->setFilter(QString());
  } else {
    // Example: a%b gives name LIKE '%a\%b%' ESCAPE '\', ORed over six columns. Outcome is searched
    // too, though the placeholder does not name it.
    const QString like = QStringLiteral("LIKE '%%1%' ESCAPE '\\'").arg(LikeLiteral(text));
    QStringList parts;
    for (const char* column : {"name", "company", "number", "address", "reply", "outcome"})
      parts << QStringLiteral("%1 %2").arg(QLatin1String(column), like);
    model_->setFilter(parts.join(QStringLiteral(" OR ")));
  }
  // setFilter reselects the model; the top row is selected so the buttons match the new list.
  if (model_->rowCount() > 0) table_->selectRow(0);
  UpdateButtons();
}

void CSentFaxesWindow::UpdateButtons() {
  // Preview, resend and report act on the current index, so they need exactly one selected row.
  // Delete takes any number, and Export depends only on whether there are rows.
  const bool one = table_->selectionModel() && table_->selectionModel()->selectedRows().size() == 1;
  const bool any = table_->selectionModel() && table_->selectionModel()->hasSelection();
  open_->setEnabled(one);
  sendAgain_Button_->setEnabled(one);
  report_->setEnabled(one);
  delete_->setEnabled(any);
  export_->setEnabled(model_->rowCount() > 0);
}

// Uses the current index, not the selection; with no current index there is no fax.
std::optional<sentlog::SentFax> CSentFaxesWindow::CurrentFax() const {
  const QModelIndex current = table_->currentIndex();
  if (!current.isValid()) return std::nullopt;
  return sentlog::SentLog::FromRecord(model_->record(current.row()));
}

void CSentFaxesWindow::OpenPreview() {
  const std::optional<sentlog::SentFax> fax = CurrentFax();
  if (!fax) return;
  const QString file = log_.FaxFilePath(*fax);
  // An empty path and a deleted file both get the same informational message.
  if (file.isEmpty() || !QFileInfo::exists(file)) {
    Say(QStringLiteral("The fax file of this fax is no longer kept."), platform::MB_OK | platform::MB_ICONINFORMATION);
    return;
  }
  auto* window = new fax::CFaxPreview;
  // The window deletes itself when closed; on a failed load it is deleted here, since it was never
  // shown.
  window->setAttribute(Qt::WA_DeleteOnClose);
  QString error;
  if (!window->LoadFaxFile(file, &error)) {
    delete window;
    Say(error);
    return;
  }
  const int pages = window->PageCount();
  window->setWindowTitle(QStringLiteral("Sent Fax - %1 - %2").arg(fax->address, pages == 1 ? QStringLiteral("1 page")
                                                                                          : QStringLiteral("%1 pages").arg(pages)));
  // LastPreview returns this, the most recently opened preview or report window.
  preview_ = window;
  window->show();
  window->raise();
  window->activateWindow();
}

void CSentFaxesWindow::SendAgain() {
  const std::optional<sentlog::SentFax> fax = CurrentFax();
  // Without a handler nothing happens. A missing fax file is passed as an empty string, so the
  // handler gets the facts alone.
  if (!fax || !sendAgain_) return;
  const QString file = log_.FaxFilePath(*fax);
  sendAgain_(*fax, QFileInfo::exists(file) ? file : QString());
}

void CSentFaxesWindow::ShowReport() {
  const std::optional<sentlog::SentFax> fax = CurrentFax();
  if (!fax) return;
  QImage first;
  const QString file = log_.FaxFilePath(*fax);
  if (!file.isEmpty() && QFileInfo::exists(file)) {
    // The first page alone: the others are not shown.
    faximage::FaxPageReader reader;
    faximage::FaxPageBitmap page;
    // Each reader step returns an empty string on success; any failure leaves first null, and the
    // report then shows the no-longer-kept text.
    if (reader.Open(file).isEmpty() && reader.Read(0, page).isEmpty()) first = fax::FaxPageImage(page);
  }
  // The page as shown: A4 at the screen resolution of the report.
  const QSize a4 = QPageSize(QPageSize::A4).sizePixels(kReportDpi);
  QImage page(a4, QImage::Format_RGB32);
  {
    QPainter painter(&page);
    DrawTransmissionReport(painter, page.rect(), kReportDpi, *fax, first);
  }
  auto* window = new fax::CFaxPreview;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Transmission Report - %1").arg(fax->address));
  window->SetPages({page});
  // The facts and the first image are copied into the lambdas because the window outlives this
  // call. The window is the connection context, so the handlers end with it.
  const sentlog::SentFax facts = *fax;
  QPushButton* print = window->AddButton(QStringLiteral("&Print..."));
  print->setObjectName(QStringLiteral("print"));
  connect(print, &QPushButton::clicked, window, [window, facts, first] {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, window);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    // The printer's paintable area at its own resolution is used, so the printer's margins add to
    // the report's own.
    DrawTransmissionReport(painter, printer.pageLayout().paintRectPixels(printer.resolution()), printer.resolution(),
                           facts, first);
  });
  QPushButton* save = window->AddButton(QStringLiteral("&Save PDF..."));
  save->setObjectName(QStringLiteral("savePdf"));
  connect(save, &QPushButton::clicked, window, [window, facts, first] {
    const QString path = QFileDialog::getSaveFileName(window, QStringLiteral("Save Transmission Report"),
                                                      QDir::home().filePath(QStringLiteral("transmission-report.pdf")),
                                                      QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty()) return;
    if (const QString error = WriteTransmissionReport(path, facts, first); !error.isEmpty())
      Say(QStringLiteral("The report could not be written to \"%1\": %2").arg(path, error));
  });
  preview_ = window;
  window->show();
}

QString CSentFaxesWindow::ExportCsv(const QString& path) {
  while (model_->canFetchMore()) model_->fetchMore();
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  // The CSV order includes columns hidden in the table but leaves out the id and the fax file.
  const Column columns[] = {kStarted, kEnded,  kName,   kCompany, kNumber, kAddress,
                            kPages,   kBytes,  kFormat, kOutcome, kReply};
  QStringList head;
  for (Column c : columns) head << CsvField(model_->headerData(c, Qt::Horizontal).toString());
  // The header uses the model's header texts; lines are UTF-8 and end in CR LF.
  QByteArray text = head.join(QLatin1Char(',')).toUtf8() + "\r\n";
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QSqlRecord r = model_->record(row);
    QStringList fields;
    for (Column c : columns) {
      QString value = r.value(c).toString();
      // Times are written as ISO local time. An unparsable time gives an invalid date and so an
      // empty field.
      if (c == kStarted || c == kEnded) value = sentlog::ParseStoredTime(value).toLocalTime().toString(Qt::ISODate);
      fields << CsvField(value);
    }
    text += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
  }
  // A short write counts as failure; with no commit, any existing file is kept.
  if (out.write(text) != text.size()) return out.errorString();
  if (!out.commit()) return out.errorString();
  return {};
}

void CSentFaxesWindow::DeleteSelected() {
  // The ids are collected before anything is removed, because the rows shift once the model
  // reselects.
  std::vector<qint64> ids;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    ids.push_back(model_->record(index.row()).value(kId).toLongLong());
  if (ids.empty()) return;
  const QString question = ids.size() == 1 ? QStringLiteral("Delete the selected fax from the list of sent faxes?")
                                           : QStringLiteral("Delete the %1 selected faxes from the list of sent faxes?")
                                                 .arg(ids.size());
  // Any answer but OK cancels the deletion.
  if (Say(question, platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK) return;
  // The model reselects even after a failure, so the table shows what the database really holds.
  if (!log_.Remove(ids)) Say(QStringLiteral("The faxes could not be deleted: %1").arg(log_.Error()));
  model_->select();
  if (model_->rowCount() > 0) table_->selectRow(0);
  UpdateButtons();
}

// These keys are handled before the table sees them; returning true stops the view's own handling
// of Return and Delete.
bool CSentFaxesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      OpenPreview();
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      DeleteSelected();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
