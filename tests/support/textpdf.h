#pragma once
// A text document as people fax it, written by Qt's QPdfWriter: Letter pages
// of 11-point serif text, each page's number in large type above its text,
// each page's first line naming it. Header-only, so that the benchmarks use
// the same document as the tests.
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

namespace textpdf {

// The word that names page n (from 1) in its first line.
inline QString PageWord(int n) {
  static const char* const kWords[] = {"Invoice",  "Delivery", "Signature", "Contract", "Warranty",
                                       "Schedule", "Receipt",  "Estimate",  "Transfer", "Payment",
                                       "Shipment", "Approval", "Quotation", "Purchase", "Inventory",
                                       "Reminder", "Proposal", "Agreement", "Statement", "Closing"};
  return QString::fromLatin1(kWords[(n - 1) % 20]);
}

// The lines of text of page n (from 1), without its large number.
inline QStringList PageLines(int n) {
  static const char* const kProse[] = {
      "Thank you for your letter of 14 March and for the samples of the new",
      "packaging, which arrived safely on Tuesday morning. Our workshop has",
      "looked at them closely, and we are pleased with the quality of the",
      "printing and with the strength of the folded corners of each box.",
      "Before we place a firm order we would like to settle three questions.",
      "First, can you deliver 4,500 boxes of the medium size by the end of May,",
      "and a further 2,000 of the large size in the second week of June?",
      "Second, the price list gives 0.38 per box for orders above 5,000; would",
      "you apply that price to the combined order of 6,500 boxes this year?",
      "Third, our warehouse in Bremen closes at four o'clock in the afternoon.",
      "Please ask your driver to telephone the gate on 0421 598 2270 about an",
      "hour before he arrives, so that a forklift is ready for the pallets.",
      "We would also be grateful for a copy of your delivery terms, since the",
      "sheet enclosed with the samples was missing its second page entirely.",
      "If everything can be arranged as described, we expect to confirm the",
      "order by fax within the next ten days. Should you have any questions,",
      "please do not hesitate to call me directly on extension 214 or 215.",
      "The invoice total of 1,842.60 includes the freight to our warehouse.",
      "Payment is due thirty days after delivery, by transfer to the account",
      "named on the first page; please quote the order number 77-1208-B.",
      "Goods damaged in transit must be reported within five working days,",
      "with photographs of the pallet and the driver's signed delivery note.",
      "Our office is closed on public holidays and from 24 to 31 December.",
      "With kind regards, Margaret Oyelaran, Purchasing Department, Bremen.",
  };
  constexpr int kProseLines = int(sizeof kProse / sizeof kProse[0]);
  QStringList lines{QStringLiteral("%1 number %2 of this document.").arg(PageWord(n)).arg(n)};
  for (int i = 0; i < 22; ++i) lines << QString::fromLatin1(kProse[(n * 5 + i) % kProseLines]);
  return lines;
}

// Writes a document of `pages` pages to `path`; false when it could not.
inline bool Write(const QString& path, int pages) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setResolution(600);
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  QPainter p;
  if (!p.begin(&writer)) return false;
  for (int n = 1; n <= pages; ++n) {
    if (n > 1) writer.newPage();
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 48, QFont::Bold));
    p.drawText(QRect(0, 0, p.viewport().width(), 600), Qt::AlignCenter, QString::number(n));
    p.setFont(QFont(QStringLiteral("DejaVu Serif"), 11));
    const QStringList lines = PageLines(n);
    for (int i = 0; i < lines.size(); ++i) p.drawText(0, 900 + i * 130, lines[i]);
  }
  return p.end();
}

}  // namespace textpdf
