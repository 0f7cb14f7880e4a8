#pragma once
// The "Open" file question of the program: the picture to open, one existing
// file, chosen through the given name filters.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace platform {

// Asks for one existing file; `preferredPattern` picks the first filter that
// contains it. Returns the chosen path, or an empty string when the user
// cancelled.
QString AskOpenFileName(QWidget* parent, const QStringList& filters, const QString& preferredPattern = {});

// Asks for one or more existing files under the dialog title `title`.
// Returns them in the order the dialog gives, or none when cancelled.
QStringList AskOpenFileNames(QWidget* parent, const QString& title, const QStringList& filters);

// Tests answer the question in place of the user: the chooser gets what the
// dialog would have shown and returns the path (empty for Cancel). An empty
// chooser puts the dialog back.
using OpenFileChooser =
    std::function<QString(QWidget* parent, const QString& title, const QStringList& filters,
                          const QString& preferredPattern)>;
void SetOpenFileChooser(OpenFileChooser chooser);
// The same for AskOpenFileNames.
using OpenFilesChooser =
    std::function<QStringList(QWidget* parent, const QString& title, const QStringList& filters)>;
void SetOpenFilesChooser(OpenFilesChooser chooser);

}  // namespace platform
