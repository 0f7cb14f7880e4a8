/*
 * Follows each status-bar progress call with one pass of the event loop that skips keyboard and
 * mouse input.
 */
#include "viewer/workingprogress.h"

#include <QCoreApplication>
#include <QEventLoop>


namespace viewer {

namespace {
int g_pumping = 0;
}

bool CWorkingProgress::Pumping() { return g_pumping > 0; }

void CWorkingProgress::ShowProgressBar(int steps) {
  StatusBarProgress::ShowProgressBar(steps);
  Pump();
}

void CWorkingProgress::StepProgressBar() {
  StatusBarProgress::StepProgressBar();
  Pump();
}

void CWorkingProgress::Pump() {
  // A progress call made while an outer Pump is still inside processEvents returns here, so the
  // event loop is never re-entered.
  if (g_pumping) return;  // never nested
  ++g_pumping;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  --g_pumping;
}

}  // namespace viewer
