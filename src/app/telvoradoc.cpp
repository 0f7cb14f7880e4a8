#include "app/telvoradoc.h"

#include <QFileInfo>

#include "app/faxwindow.h"
#include "platform/commandids.h"
#include "viewer/imagewindow.h"

namespace app {

void CTelvoraDoc::SetTitle(const QString& title) {
  title_ = title;
  window_->setWindowTitle(title);
}

void CTelvoraDoc::OnNewDocument(bool scannerDisabled) {
  path_.clear();
  SetTitle(QStringLiteral("TelVora!"));
  if (!scannerDisabled) window_->ScanImage();
}

void CTelvoraDoc::OnOpenDocument(const QString& path, bool load) {
  const QFileInfo info(path);
  path_ = info.absoluteFilePath();
  SetTitle(info.fileName());
  if (load) window_->ImageWindow()->LoadImage(path_, 0);
}

void CTelvoraDoc::OnScanned() {
  static int scans = 0;
  path_.clear();
  SetTitle(QStringLiteral("Scan %1").arg(++scans));
}

bool CTelvoraDoc::LoadFailed() const {
  const CImageObject* picture = window_->ImageWindow()->Image();
  return !picture->HasImage() || picture->IsPlaceholder();
}

bool CTelvoraDoc::OnUpdateCommand(int id, platform::CommandState& state) {
  if (id != cmd::kSaveAs && id != cmd::kSave) return false;
  // Enabled as the image window's own Save Image As: an empty window has
  // nothing to write, and a picture at work waits.
  window_->ImageWindow()->OnUpdateCommand(cmd::kSaveImageAs, state);
  return true;
}

bool CTelvoraDoc::OnCommand(int id) {
  if (id != cmd::kSaveAs && id != cmd::kSave) return false;
  platform::CommandState state;
  if (OnUpdateCommand(id, state) && state.enabled) window_->ImageWindow()->SaveImageAs();
  return true;
}

}  // namespace app
