#pragma once
// CTelvoraDoc: the document of one fax window: its pages, in the order they
// are faxed. Each page is one image object, made with the window's image
// window as its owner; the image window shows the current page, and every
// picture command (zoom, turn, Operations, crop, print, Save As) acts on it.
// A document always has at least one page; a new one has a single page that
// holds no picture.
//
// Recipient and message live in the form; the window asks before it closes
// on a changed page or unsent text. The document gives the window its title
// (the file's name, "Scan N" for a scan) and turns New, Open, Save As and
// Save into work on its own fax window.
#include <QString>

#include <memory>
#include <vector>

#include "platform/commandtarget.h"

class CImageObject;
class CImageOwner;

namespace app {

class CSplitter;

class CTelvoraDoc : public platform::CommandTarget {
 public:
  // The most pages one fax may have.
  static constexpr int kMaxPages = 100;

  // `owner` is the window every page is drawn in.
  CTelvoraDoc(CSplitter* window, CImageOwner* owner);
  ~CTelvoraDoc() override;

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title);
  // The file this document was opened from (absolute), empty after New.
  const QString& PathName() const { return path_; }

  // Title "TelVora!"; a scan into the window unless `scannerDisabled`.
  void OnNewDocument(bool scannerDisabled);
  // Loads the file's pages into the window: a picture of one page as the
  // image window loads it (format 0: from the file), a PDF or a TIFF of
  // several pages every page. A failed load leaves an empty picture; the
  // window stays and is titled with the file's name either way. With `load` false the picture is already
  // there (opened from the image window): only title and path follow it.
  void OnOpenDocument(const QString& path, bool load = true);
  // A scan brought a new picture into the window: the document is now that
  // scan, "Scan 1", "Scan 2", ... in the order of the run's scans.
  void OnScanned();
  // True when the open in OnOpenDocument left no picture of the file.
  bool LoadFailed() const;

  // Pages. Indexes run from 0; Page(i) is never null for 0 <= i < PageCount().
  int PageCount() const { return static_cast<int>(pages_.size()); }
  CImageObject* Page(int index) const;
  std::vector<CImageObject*> Pages() const;
  int CurrentIndex() const { return current_; }
  CImageObject* CurrentPage() const { return Page(current_); }
  // The pages that go out as the fax, in order: those holding a picture of
  // the user's (not empty, not what a failed load or scan left).
  std::vector<CImageObject*> FaxPages() const;
  // True while the document is its one page without a picture.
  bool Empty() const;
  // True while any page is at work (it must then be neither removed nor
  // moved away from under its work).
  bool Busy() const;
  // A new empty page at `index` (0..PageCount()), or null at kMaxPages.
  CImageObject* InsertPage(int index);
  // Removes page `index`; the last page removed leaves one empty page. The
  // current page stays the same page where it can, else the one at the same
  // place.
  void RemovePage(int index);
  // Page `from` becomes page `to`, the others keeping their order.
  void MovePage(int from, int to);
  void SetCurrentIndex(int index);
  int IndexOf(const CImageObject* page) const;

  // Save As (57604) and Ctrl+S (57603): both ask for a name and a format;
  // the document's own stored form is empty and never written anywhere.
  // Both are enabled only while the window holds a picture.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

 private:
  CSplitter* window_;
  CImageOwner* owner_;
  QString title_;
  QString path_;
  std::vector<std::unique_ptr<CImageObject>> pages_;
  int current_ = 0;
};

}  // namespace app
