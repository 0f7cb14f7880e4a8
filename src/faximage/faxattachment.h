#pragma once
// The fax file of a delivery: the pages of a document (each the picture of
// an image object) reduced to one bit, scaled to the 1728-pixel fax width,
// written as a one-bit TIFF of one directory per page ("tmp.tif" in the
// run's work folder) and rewritten either as the Group 3 fax TIFF with a tag
// line on every page or as a PostScript document of as many pages.
#include <QString>

#include <functional>
#include <vector>

#include "faximage/faxresult.h"
#include "faximage/tagline.h"

class CImageObject;

namespace faximage {

inline constexpr int kFaxPageWidth = 1728;
inline constexpr int kFittedPageLength = 2200;
// The most pages one fax takes.
inline constexpr int kMaxFaxPages = 100;

// The pages of a document, handed out one at a time: a long document need
// not hold every page decoded while its fax is made.
class FaxPageSource {
 public:
  virtual ~FaxPageSource() = default;
  virtual int PageCount() const = 0;
  // Page `index` (from 0), kept by the source until Release(index). Null, or
  // an object without a picture, when the page cannot be had; `why` may then
  // say so for the user (else a message naming the page is made).
  virtual CImageObject* Page(int index, QString* why) = 0;
  // The page is done with: a source that loaded it may let it go.
  virtual void Release(int /*index*/) {}
};

// Told before each page is made, with its number (from 1) and the count, for
// a "Making page n of N" progress; returning false stops the work there.
using FaxProgress = std::function<bool(int page, int pageCount)>;

// Makes the fax file at `faxFilePath` (its extension, in any case, picks
// ".TIF" or ".PS") from the pages in order. The TIFF holds one Group 3
// directory per page, each with SubfileType page and its own tag line (the
// %p and %t codes give its number and the count); a document of more than
// one page also gives each page PageNumber (n - 1, N). The PostScript file
// holds one page per page ("%%Pages: N", "%%Page: n n").
//
// `fitToPage` stretches every page to 2200 lines, turning a page wider than
// it is tall a quarter turn first; otherwise each keeps its aspect ratio (a
// TIFF page shorter than the fine-resolution rows gets half its rows, as it
// is printed at 98 lines per inch). `tagLine` gives the tag line's format and
// the sender's values (see TagLineValues).
//
// Pages are handed out by `pages` one at a time and released before the
// next is asked for. A one-page document gives the very file ProduceFaxFile
// always gave, and its picture afterwards shows at 1:1 without fit; the
// pages of a longer document are left as they are.
//
// Results: kNoPicture for no pages or a single page without a picture
// (nothing is written then); kCancelled when `progress` said stop (no file);
// a page of a longer document without a picture fails with a message naming
// it; more than kMaxFaxPages pages are refused with a message naming the
// limit. Any other failure leaves no fax file unless PageUsable() (the pages
// without their tag line). The messages are for the caller to show.
FaxResult ProduceFaxDocument(FaxPageSource& pages, const QString& faxFilePath, bool fitToPage,
                             const TagLineValues& tagLine, const FaxProgress& progress = {});
// The same for pages the caller holds.
FaxResult ProduceFaxDocument(const std::vector<CImageObject*>& pages, const QString& faxFilePath, bool fitToPage,
                             const TagLineValues& tagLine, const FaxProgress& progress = {});

// The one-page document of `image`: ProduceFaxDocument({image}, ...).
FaxResult ProduceFaxFile(CImageObject* image, const QString& faxFilePath, bool fitToPage,
                         const TagLineValues& tagLine = {});

// Rewrites the one-bit TIFF `sourcePath` as a big-endian Group 3 fax TIFF
// at `faxFilePath`, each directory a one-strip page, and imprints the tag
// line on every page.
FaxResult ConvertToFaxTiff(const QString& sourcePath, const QString& faxFilePath);

}  // namespace faximage
