/*
 * Asks the user which file or files to open through a QFileDialog, unless a chooser has been set,
 * in which case the chooser answers instead and no dialog appears.
 */
#include "platform/ui/openfiledialog.h"

#include <QFileDialog>

namespace platform {

namespace {
const QString kTitle = QStringLiteral("Open");
OpenFileChooser g_chooser;
OpenFilesChooser g_filesChooser;
}  // namespace

void SetOpenFileChooser(OpenFileChooser chooser) { g_chooser = std::move(chooser); }
void SetOpenFilesChooser(OpenFilesChooser chooser) { g_filesChooser = std::move(chooser); }

QStringList AskOpenFileNames(QWidget* parent, const QString& title, const QStringList& filters) {
  // A set chooser replaces the dialog entirely and gets the same parent, title and filters.
  if (g_filesChooser) return g_filesChooser(parent, title, filters);
  QFileDialog dialog(parent, title);
  dialog.setObjectName(QStringLiteral("openFilesDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString AskOpenFileName(QWidget* parent, const QStringList& filters, const QString& preferredPattern) {
  if (g_chooser) return g_chooser(parent, kTitle, filters, preferredPattern);
  QFileDialog dialog(parent, kTitle);
  dialog.setObjectName(QStringLiteral("openDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  // The first filter that contains the preferred pattern, compared without regard to case, is
  // preselected; if none matches, the dialog keeps its default filter.
  if (!preferredPattern.isEmpty()) {
    for (const QString& f : filters) {
      if (f.contains(preferredPattern, Qt::CaseInsensitive)) {
        dialog.selectNameFilter(f);
        break;
      }
    }
  }
  // Cancelling, or accepting with nothing selected, gives an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace platform
