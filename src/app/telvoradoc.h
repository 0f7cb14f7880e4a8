#pragma once
// CTelvoraDoc: the document of one fax window. It holds no data of its own
// (the picture lives in the image window, recipient and message in the form);
// its window asks before it closes on a changed picture or unsent text. It
// gives the window its title (the file's name, "Scan N" for a scan) and turns
// New, Open, Save As and Save into work on its own fax window's image window.
#include <QString>

#include "platform/commandtarget.h"

namespace app {

class CSplitter;

class CTelvoraDoc : public platform::CommandTarget {
 public:
  explicit CTelvoraDoc(CSplitter* window) : window_(window) {}

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title);
  // The file this document was opened from (absolute), empty after New.
  const QString& PathName() const { return path_; }

  // Title "TelVora!"; a scan into the window unless `scannerDisabled`.
  void OnNewDocument(bool scannerDisabled);
  // Loads the picture into the image window (format 0: from the file). A
  // failed load leaves an empty picture; the window stays and is titled with
  // the file's name either way. With `load` false the picture is already
  // there (opened from the image window): only title and path follow it.
  void OnOpenDocument(const QString& path, bool load = true);
  // A scan brought a new picture into the window: the document is now that
  // scan, "Scan 1", "Scan 2", ... in the order of the run's scans.
  void OnScanned();
  // True when the open in OnOpenDocument left no picture of the file.
  bool LoadFailed() const;

  // Save As (57604) and Ctrl+S (57603): both ask for a name and a format;
  // the document's own stored form is empty and never written anywhere.
  // Both are enabled only while the window holds a picture.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, platform::CommandState& state) override;

 private:
  CSplitter* window_;
  QString title_;
  QString path_;
};

}  // namespace app
