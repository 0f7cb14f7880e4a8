#pragma once
// CSplitter: one fax window, a sub-window of the main frame's MDI area split
// into the send-fax form (left, 250 px), the image window (middle, 300 px)
// and the page strip (right; hidden with View > Page Strip).
//
// Seams (the form and the image window are written against these):
// - Panes: Form() and ImageWindow() exist for the whole life of the window.
//   The fax window is the form's FaxWindowLink: Picture() is the image
//   window's image object (the current page), ScanImage() runs the image
//   window's Scan command.
// - Pages: the document (Document()) holds the pages in order; the image
//   window shows the current one and the page strip all of them. Every
//   change of the pages goes through this window (SetCurrentPage,
//   AddPagesFromFiles, ScanPage, RemovePage, MovePage), which shows the
//   result in both. Pages() is the list to read from outside; FaxPages() the
//   pages that go out when the fax is sent.
// - Active pane: the form when the window is built; a mouse press or the
//   focus arriving in a pane (the main frame reports both through NoteFocus),
//   or F6 / Shift+F6 (commands 57680 / 57681), makes that pane the active
//   one. ActivePane() is what the main frame offers commands to first.
// - Command chain (platform/commandtarget.h): active pane -> the other pane
//   -> Document() -> this window -> main frame -> application, so that the
//   image commands and the form's commands both work whichever pane has the
//   keyboard focus. The page commands are this window's.
// - Current fax window: the application keeps the most recently built one
//   (it is set in the constructor), as the program always has; the form and
//   the image window never use it, they act on their own fax window.
// - Document: each fax window owns its CTelvoraDoc (title "TelVora!" or the
//   file name, the path of an opened file); the window title is the
//   document's title.
#include <QMdiSubWindow>
#include <QPointer>

#include <memory>
#include <vector>

#include "fax/ui/formhost.h"
#include "platform/commandtarget.h"

class QSplitter;

namespace fax {
class CSendFaxView;
}
namespace imaging {
class PageFile;
}
namespace viewer {
class CImageWindow;
class CPageStrip;
class ViewerHost;
}  // namespace viewer

namespace app {

class CTelvoraDoc;

class CSplitter : public QMdiSubWindow, public fax::FaxWindowLink, public platform::CommandTarget {
  Q_OBJECT

 public:
  CSplitter(fax::FormHost* formHost, viewer::ViewerHost* viewerHost, QWidget* parent = nullptr);
  ~CSplitter() override;

  fax::CSendFaxView* Form() const { return form_; }
  viewer::CImageWindow* ImageWindow() const { return imageWindow_; }
  CTelvoraDoc* Document() const { return document_.get(); }
  QSplitter* Splitter() const { return splitter_; }
  viewer::CPageStrip* PageStrip() const { return strip_; }
  void SetPageStripShown(bool shown);
  // The pane commands go to first: the form or the image window.
  platform::CommandTarget* ActivePane() const;
  // The pane that is not the active one: commands the active pane does not
  // answer are offered to it next.
  platform::CommandTarget* OtherPane() const;
  QWidget* ActivePaneWidget() const;
  void SetActivePane(QWidget* pane);
  // `widget` got the focus or a mouse press: when it lies in one of this
  // window's panes, that pane becomes the active one.
  void NoteFocus(QWidget* widget);

  // The document's pages in order (each one picture; the first of a new
  // window holds none), and the index of the one shown.
  std::vector<CImageObject*> Pages() const;
  int CurrentPage() const;
  // Shows page `index` in the image window; false when it cannot be now (a
  // picture at work, the pages held).
  bool SetCurrentPage(int index);
  // Appends the pages of these files, in order, the first of them becoming
  // the current page (a window without a picture takes them in place of its
  // empty page). A file that cannot be read has said why and adds nothing;
  // pages beyond the document's limit are refused with a message. Returns
  // how many pages were added.
  int AddPagesFromFiles(const QStringList& paths);
  // File > Open into this (new) window: a picture of one page as the image
  // window loads it, a PDF or a TIFF of several pages every page.
  void OpenDocumentFile(const QString& path);
  // Scans a page and appends it (a failed or cancelled scan adds nothing).
  void ScanPage();
  void RemovePage(int index);
  void MovePage(int from, int to);

  // fax::FaxWindowLink
  CImageObject* Picture() override;
  void ScanImage() override;
  std::vector<CImageObject*> FaxPages() override;
  void HoldPages(bool held) override;

  // A page's picture was changed or the form holds text not yet sent.
  bool HoldsChanges() const;
  // With changes, asks whether to save the changed pages, discard or keep
  // the window; true when the window may close.
  bool AskToClose();

  // F6 and Shift+F6, and the page commands.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

 private:
  void FocusPane(QWidget* pane);
  // The strip and the image window show the document's pages as they are.
  void ShowPages();
  void OnPictureChanged();
  bool PagesFree() const;
  void AskForPageFiles();
  void closeEvent(QCloseEvent* event) override;
  // The file's pages, or null when it brings none (the user was told why).
  std::unique_ptr<imaging::PageFile> OpenPageFile(const QString& path);
  // Appends the pages of `file` (the first into the empty page when
  // `intoEmpty`); `full` is set when the document's limit stopped it.
  int AddPagesOf(imaging::PageFile& file, bool intoEmpty, bool* full);

  std::unique_ptr<CTelvoraDoc> document_;
  QSplitter* splitter_ = nullptr;
  fax::CSendFaxView* form_ = nullptr;
  viewer::CImageWindow* imageWindow_ = nullptr;
  viewer::CPageStrip* strip_ = nullptr;
  bool held_ = false;
  QWidget* activePane_ = nullptr;
};

}  // namespace app
