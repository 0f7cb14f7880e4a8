#pragma once
// The imaging library's drawing, printing and clipboard on Qt.
#include "lli/lli.h"

#include <QColor>

namespace lli {
// A library colour (0x00BBGGRR) as a Qt colour.
inline QColor QtColour(LlValue rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

// Installs them, and the scanner chooser below. Needs a QApplication.
void InstallQtDesktopServices();
// With several scanners: a modal list to pick one (the one used last
// preselected); -1 when cancelled. With one scanner: that one, no dialog.
int ChooseScannerDialog(const std::vector<LliScanDevice>& devices, int preselected);
}  // namespace lli
