/*
 * Asks for one existing file to open, through an installed chooser if there is one, otherwise
 * through a modal Qt file dialog with the given name filters.
 */
#include "platform/openfiledialog.h"

#include <QFileDialog>

namespace platform {

namespace {
const QString kTitle = QStringLiteral("Open");
OpenFileChooser g_chooser;
}  // namespace

void SetOpenFileChooser(OpenFileChooser chooser) { g_chooser = std::move(chooser); }

QString AskOpenFileName(QWidget* parent, const QStringList& filters, const QString& preferredPattern) {
  // The chooser gets the same title, filters and pattern, and its result is returned unchanged.
  if (g_chooser) return g_chooser(parent, kTitle, filters, preferredPattern);
  QFileDialog dialog(parent, kTitle);
  dialog.setObjectName(QStringLiteral("openDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  if (!preferredPattern.isEmpty()) {
    for (const QString& f : filters) {
      // The first filter containing the pattern, ignoring case, is preselected; if none matches,
      // the dialog keeps its own default.
      if (f.contains(preferredPattern, Qt::CaseInsensitive)) {
        dialog.selectNameFilter(f);
        break;
      }
    }
  }
  // Cancelling or selecting nothing gives an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace platform
