#pragma once
// The tag line: one line of text across the top of every fax page, spliced
// into the page's Group 3 data. Only the top rows of each page are decoded
// and coded again; the rest of the page is copied as it is.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "faximage/faxcodec.h"
#include "faximage/faxresult.h"
#include "faximage/pcffont.h"

namespace faximage {

// A page of this many rows or more is sent at fine resolution (196 lines per
// inch), a shorter one at normal resolution (98).
inline constexpr uint32_t kFineRows = 1500;

// What the tag line needs to know of the page being written.
struct FaxPageParams {
  int verticalResolution = 0;  // 0 normal (98 lines per inch), 1 fine (196)
  int pageWidthCode = 0;       // see PageWidth()
  FaxDataFormat dataFormat = FaxDataFormat::OneDimensional;

  int PageWidth() const;  // pixels for pageWidthCode
};

// Who sends the fax, for the tag line's codes, and the tag line's format as
// the user writes it in the settings (see TagLine::FormatFromSettings). Texts
// are drawn in Latin-1; a character the font lacks is left out.
struct TagLineValues {
  QString format;         // empty: the program's default
  QString senderName;     // %s and %l
  QString senderAddress;  // %m
  QString faxNumber;      // %n
};

class TagLine {
 public:
  // "%%$": the advertising text alone. The format first goes through
  // strftime (so "%%" stands for a code of ours), then: %$ advertising text,
  // %d, %i, %j (empty), %l and %s sender's name, %m sender's address, %n
  // sender's fax number, %t page count, %p page number; "|" separates
  // fields, each centred in its share of the page width and cut at its end.
  static constexpr const char* kDefaultFormat = "%%$";
  static constexpr const char* kFontFileName = "lutRS18.pcf";
  // The work file's name in messages; the file itself is made with a unique
  // name in the fax file's folder.
  static constexpr const char* kWorkFileName = "t.tif";
  static const char* AdvertisingText();

  TagLine();
  ~TagLine();

  // Rewrites the Group 3 fax TIFF at `faxFilePath` with the tag line on every
  // page and the fax page fields. Failures leave the fax file as it was and
  // come back with their "Fatal error" messages; an unreadable font gives the
  // page without tag line and kFontUnreadable.
  FaxResult ImprintTagLine(const QString& faxFilePath);

  // Loads the font if it is not loaded yet and expands the job-wide codes of
  // the format into the job's tag line.
  void PrepareTagLine();

  // Replaces the first rows of a page's coded data [strip, stripEnd) with the
  // tag-line rows. `strip` must have Reserve(width) writable bytes in front
  // of it. Returns the new start of the data (the data still ends at
  // stripEnd), or `strip` unchanged when the data holds too few rows.
  uint8_t* SpliceTagLine(uint8_t* strip, const uint8_t* stripEnd, int fillOrder, const FaxPageParams& page);

  // Spare bytes needed in front of a page's first strip.
  size_t Reserve(int pageWidth) const;

  const PCFFont* Font() const { return font_.get(); }
  const std::string& JobTagLine() const { return tagLine_; }
  int FieldCount() const { return fields_; }

  // The format in the notation above.
  void SetFormat(const std::string& format) { format_ = format; }
  // The sender's values and the user's format (empty: kDefaultFormat).
  void SetValues(const TagLineValues& values);

  // The user's notation turned into the one above: the date and time
  // conversions of strftime as they are, and our codes written with a single
  // "%": %s, %l, %m, %n, %p, %t and %$ (the advertising text). So the user
  // writes "%a %d %b %Y %H:%M|From %s (%n)|Page %p of %t".
  static std::string FormatFromSettings(const QString& format);
  // Folder of the work file; empty (the default) is the fax file's folder.
  void SetWorkFolder(const QString& folder) { workFolder_ = folder; }

 private:
  std::string format_ = kDefaultFormat;
  const QString fontFileName_ = QString::fromLatin1(kFontFileName);
  QString workFolder_;
  std::unique_ptr<PCFFont> font_;
  std::string tagLine_;
  std::string senderName_, senderAddress_, faxNumber_;
  int fields_ = 0;
  int pageNumber_ = 1;
  int pageCount_ = 0;
};

// The program's tag line (font read once, kept for the run).
TagLine& ProgramTagLine();

// ProgramTagLine().ImprintTagLine(faxFilePath).
FaxResult ImprintTagLine(const QString& faxFilePath);

}  // namespace faximage
