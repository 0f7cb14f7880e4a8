#pragma once
// The pages of a fax file read back as pictures: every directory of a Group 3
// fax TIFF decoded to a one-bit bitmap, with its resolution, so that a
// preview shows exactly what the far end prints. Other one-bit TIFF pages
// (Group 4, uncompressed) are read through libtiff.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace faximage {

struct FaxPageBitmap {
  int width = 0;
  int height = 0;
  float xResolution = 204.0f;  // dots per inch across
  float yResolution = 196.0f;  // lines per inch down
  // Rows of (width + 7) / 8 bytes, leftmost pixel in the top bit, 1 black.
  std::vector<uint8_t> bits;

  int BytesPerRow() const { return (width + 7) / 8; }
  const uint8_t* Row(int y) const { return bits.data() + static_cast<size_t>(y) * BytesPerRow(); }
  // How many times each row is repeated so that a pixel shows square: 2 for
  // a 98-line page, 1 for a fine one.
  int RowRepeat() const;
};

struct FaxPages {
  std::vector<FaxPageBitmap> pages;
  QString error;  // empty when every page was read
  bool ok() const { return error.isEmpty() && !pages.empty(); }
};

// Reads every page of the fax TIFF at `path`. Limits: a page of at most
// 8192 pixels across and 32768 rows; at most 1000 pages.
FaxPages ReadFaxPages(const QString& path);

// A fax file held in memory whose pages are decoded one at a time, when
// they are asked for: a long fax shows its first page at once and keeps one
// picture per page shown, not per page. The file may go away once opened.
class FaxPageReader {
 public:
  // Reads the file and counts its pages (up to the first directory that is
  // not a fax page, at most 1000). Empty when it holds a page, else why not.
  QString Open(const QString& path);
  int Count() const { return count_; }
  // Why counting stopped before the end of the file (empty when it did not).
  const QString& Error() const { return error_; }
  // Decodes page `index` (from 0) into `page`: empty when it worked, else why not.
  QString Read(int index, FaxPageBitmap& page) const;

 private:
  static constexpr qint64 kMaxFileBytes = qint64(256) << 20;
  QString path_;
  QByteArray bytes_;
  int count_ = 0;
  QString error_;
};

// Writes `page` as a one-bit grey PNG with square pixels (rows repeated as
// RowRepeat() says). Empty when it worked, else why not.
QString WriteSquarePng(const FaxPageBitmap& page, const QString& path);

// Where page `index` (from 0) of `count` goes for an output named `out`:
// `out` itself for one page, "name-1.png", "name-2.png", ... for several.
QString PagePngPath(const QString& out, int index, int count);

}  // namespace faximage
