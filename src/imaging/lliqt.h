#pragma once
// The imaging library's drawing, printing and clipboard on Qt.
namespace lli {
// Installs them (once; later calls do nothing). Needs a QGuiApplication.
void InstallQtDesktopServices();
}  // namespace lli
