/*
 * Gives ViewerHost its default modal questions: the Operations sheet runs through
 * COperationsSheet, and the background colour comes from a colour dialog opened on black.
 */
#include "viewer/viewerhost.h"

#include <QColorDialog>

#include "viewer/operationssheet.h"

namespace viewer {

int ViewerHost::RunOperationsSheet(CImageWindow* window, int page) { return COperationsSheet::Run(window, page); }

QColor ViewerHost::ChooseBackColour(QWidget* parent) { return AskBackColour(parent); }

QColor AskBackColour(QWidget* parent) { return QColorDialog::getColor(Qt::black, parent, QStringLiteral("Color")); }

}  // namespace viewer
