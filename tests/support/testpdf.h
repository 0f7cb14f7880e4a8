#pragma once
// Test documents written with Qt's PDF writer, for the readers of PDF files.
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QByteArray>
#include <QList>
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

namespace testpdf {

// A hand-written PDF whose page tree claims `claimed` pages and holds one
// page object per media box in `boxes` ("612 792": width and height in
// points). Readers must believe neither the count nor an absurd box.
inline QByteArray PageTreePdf(int claimed, const QList<QByteArray>& boxes) {
  QByteArray kids;
  QByteArray pages;
  for (int n = 0; n < boxes.size(); ++n) {
    const QByteArray id = QByteArray::number(n + 3);
    kids += (n ? " " : "") + id + " 0 R";
    pages += id + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 " + boxes[n] + "] >> endobj\n";
  }
  return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(claimed) +
         " >> endobj\n" + pages + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

}  // namespace testpdf
