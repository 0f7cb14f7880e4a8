#pragma once
// "Sent Faxes": the record of sent faxes as a table the user can sort and
// filter (rows are fetched from the database as they come into view), with
// the outcome by icon and text. Enter or a double click shows the fax in the
// preview window; Send Again, Transmission Report..., Export CSV... and
// Delete act on the selection.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "sentlog/sentlog.h"

class QLineEdit;
class QPushButton;
class QSqlTableModel;
class QTableView;

namespace fax {
class CFaxPreview;
}

namespace app {

class CSentFaxesWindow : public QWidget {
  Q_OBJECT

 public:
  // The columns of the table, as the model holds them.
  enum Column { kId, kStarted, kEnded, kName, kCompany, kNumber, kAddress, kPages, kBytes, kFormat, kOutcome,
                kReply, kFaxFile };

  explicit CSentFaxesWindow(const QString& databasePath = sentlog::DefaultDatabasePath(), QWidget* parent = nullptr);
  ~CSentFaxesWindow() override;

  // Send Again: a new fax window with the fax's pages (its kept file) and
  // the recipient filled in.
  void SetSendAgainHandler(std::function<void(const sentlog::SentFax&, const QString& faxFile)> handler) {
    sendAgain_ = std::move(handler);
  }

  // Reads the record again (a fax was sent) and selects the newest fax.
  void Refresh();
  void SelectNewest();

  QTableView* Table() const { return table_; }
  QSqlTableModel* Model() const { return model_; }
  QLineEdit* Filter() const { return filter_; }
  // The row the keyboard is on, or nothing.
  std::optional<sentlog::SentFax> CurrentFax() const;
  // The preview or report window opened last.
  fax::CFaxPreview* LastPreview() const;

  void OpenPreview();
  void SendAgain();
  void ShowReport();
  // Writes the rows shown to `path`; empty when it worked, else why not.
  QString ExportCsv(const QString& path);
  void DeleteSelected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyFilter();
  void UpdateButtons();

  sentlog::SentLog log_;
  QSqlTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* sendAgain_Button_ = nullptr;
  QPushButton* report_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPointer<fax::CFaxPreview> preview_;
  std::function<void(const sentlog::SentFax&, const QString&)> sendAgain_;
};

// The transmission report of one fax: a page with the facts and a reduced
// picture of the fax's first page, drawn on `painter` within `page` (device
// pixels at `dpi`).
void DrawTransmissionReport(QPainter& painter, const QRect& page, int dpi, const sentlog::SentFax& fax,
                            const QImage& firstPage);
// Writes it as a one-page PDF; empty when it worked, else why not.
QString WriteTransmissionReport(const QString& pdfPath, const sentlog::SentFax& fax, const QImage& firstPage);

}  // namespace app
