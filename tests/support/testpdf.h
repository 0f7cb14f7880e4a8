#pragma once
// Test documents written with Qt's PDF writer, for the readers of PDF files.
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace testpdf {

// A PDF of `pages` pages at `path`; page n has a black bar n tenths of the
// way down, across the middle eight tenths of its width.
inline QString BarPdf(const QString& path, int pages, QPageSize size = QPageSize(QPageSize::Letter),
                      QPageLayout::Orientation orientation = QPageLayout::Portrait) {
  QPdfWriter writer(path);
  writer.setPageSize(size);
  writer.setPageOrientation(orientation);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(300);
  QPainter p(&writer);
  for (int n = 1; n <= pages; ++n) {
    if (n > 1) writer.newPage();
    const QRect page = p.viewport();
    p.fillRect(QRect(page.width() / 10, page.height() * n / 10, page.width() * 8 / 10, page.height() / 40),
               Qt::black);
  }
  p.end();
  return path;
}

}  // namespace testpdf
