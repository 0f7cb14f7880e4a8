#include "faximage/tagline.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "faximage/group3tiff.h"
#include "lli/tiffquiet.h"
#include "platform/diskerror.h"


namespace faximage {
namespace {

// Page widths in pixels by width code.
static constexpr int kPageWidths[8] = {1728, 2048, 2432, 1216, 864, 1728, 1728, 1728};

// Margins around the text, in pixels.
constexpr int kMargin = 2;
// Rows decoded past the tag rows of two-dimensional data to reach a row coded
// without reference to the one above.
constexpr int kMaxExtraRows = 4;

// A value of the settings as the font draws it: Latin-1, and no field
// separator, which belongs to the format alone.
std::string TagValue(const QString& value) {
  std::string text = value.toLatin1().toStdString();
  std::replace(text.begin(), text.end(), '|', '/');
  return text;
}

const QString kFatalCaption = QStringLiteral("Fatal error");

// What the system said about the last failed call, for the user.

// Replaces every "%c" whose c is one of `codes` with value(c). The search goes
// on after the value: a name holding "%s" must not expand without end. Any
// other "%x" is left as it is.
template <typename Value>
void ExpandCodes(std::string& text, const char* codes, Value value) {
  size_t pos = 0;
  for (;;) {
    pos = text.find('%', pos);
    if (pos == std::string::npos || pos + 1 >= text.size()) return;
    const char c = text[pos + 1];
    if (c != '\0' && std::strchr(codes, c)) {
      const std::string v = value(c);
      text.replace(pos, 2, v);
      pos += v.size();
    } else {
      pos += 2;
    }
  }
}

// Empty when the copy worked, else why it failed (and in `writeErrno` the
// system error of a failed write).
QString CopyFile(const QString& from, const QString& to, int* writeErrno) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  const QByteArray data = in.readAll();
  if (in.error() != QFileDevice::NoError) return in.errorString();
  // Replaced whole or not at all: a copy cut short by a full disk would
  // leave neither the old page nor the new one.
  QSaveFile out(to);
  errno = 0;
  if (!out.open(QIODevice::WriteOnly)) {
    *writeErrno = errno;
    return out.errorString();
  }
  for (qsizetype done = 0; done < data.size();) {  // a short write is tried on until it fails outright
    errno = 0;
    const qint64 n = out.write(data.constData() + done, data.size() - done);
    if (n <= 0) {
      *writeErrno = errno;
      return out.errorString();
    }
    done += n;
  }
  errno = 0;
  if (!out.commit()) {
    *writeErrno = errno;
    return out.errorString();
  }
  return {};
}

}  // namespace

int FaxPageParams::PageWidth() const { return kPageWidths[pageWidthCode & 7]; }

const char* TagLine::AdvertisingText() { return "Faxed using TelVora!. Get it at http://www.example.com/telvora/"; }

TagLine::TagLine() = default;
TagLine::~TagLine() = default;

void TagLine::SetValues(const TagLineValues& values) {
  format_ = values.format.isEmpty() ? std::string(kDefaultFormat) : FormatFromSettings(values.format);
  senderName_ = TagValue(values.senderName);
  senderAddress_ = TagValue(values.senderAddress);
  faxNumber_ = TagValue(values.faxNumber);
}

std::string TagLine::FormatFromSettings(const QString& format) {
  const std::string text = format.toLatin1().toStdString();
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char c = text[i + 1];
      // Ours are written "%%c" so that strftime hands them on as "%c"; a
      // "%%" stays a literal percent sign.
      out += std::strchr("slmnpt$", c) ? "%%" : "%";
      out += c;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

size_t TagLine::Reserve(int pageWidth) const {
  const int fontHeight = font_ ? font_->FontHeight() : 0;
  return size_t(fontHeight + 7) * size_t((pageWidth + 7) / 8);
}

void TagLine::PrepareTagLine() {
  if (!font_) font_ = std::make_unique<PCFFont>();
  if (!font_->IsLoaded() && !fontFileName_.isEmpty()) font_->ReadFont(fontFileName_);

  char formatted[1024];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const size_t n = std::strftime(formatted, sizeof formatted, format_.c_str(), &local);
  tagLine_.assign(formatted, n);

  ExpandCodes(tagLine_, "$dijlmnst", [this](char c) -> std::string {
    switch (c) {
      case '$': return AdvertisingText();
      case 't': return std::to_string(pageCount_);
      case 'l':
      case 's': return senderName_;
      case 'm': return senderAddress_;
      case 'n': return faxNumber_;
      default: return {};  // %d, %i, %j: no job of a fax server here
    }
  });

  fields_ = tagLine_.empty() ? 0 : 1 + int(std::count(tagLine_.begin() + 1, tagLine_.end(), '|'));
}

uint8_t* TagLine::SpliceTagLine(uint8_t* strip, const uint8_t* stripEnd, int fillOrder, const FaxPageParams& page) {
  std::string text = tagLine_;
  ExpandCodes(text, "p", [this](char) { return std::to_string(pageNumber_); });

  const int w = page.PageWidth();
  const int f = font_ ? font_->FontHeight() : 0;
  const int h = f + 2 * kMargin;
  int th = page.verticalResolution ? f + 4 : f / 2 + 4;

  // Room for the drawn text, for the extra rows of two-dimensional data and
  // for the rows that the squeeze of a normal page reads.
  const int stride = PCFFont::RasterStride(w);
  const int rasterRows = std::max(h + 3, 2 * (std::max(f + 4, f / 2 + 4) + kMaxExtraRows));
  std::vector<uint8_t> raster(size_t(rasterRows) * size_t(stride), 0);

  if (fields_ > 0 && font_ && font_->IsLoaded()) {
    const int fieldWidth = w / fields_;
    int index = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      pos = text.find_first_not_of('|', pos);
      if (pos == std::string::npos) break;
      const size_t end = std::min(text.find('|', pos), text.size());
      const std::string_view field(text.data() + pos, end - pos);
      const int textWidth = font_->TextWidth(field).width;
      const int left =
          index * fieldWidth + (textWidth < fieldWidth ? (fieldWidth - textWidth) / 2 : kMargin);
      // A field wider than its share ends at its share's edge: the one
      // line of the tag line has no room below, so the rest is cut. The
      // last field keeps the page's margin.
      const int rightMargin = std::max(kMargin, w - (index + 1) * fieldWidth);
      font_->RenderText(field, raster.data(), w, h, left, rightMargin, kMargin, kMargin);
      ++index;
      pos = end;
    }
  }

  // Drop the page's first th rows (two-dimensional data: and the rows up to
  // the next one-dimensional row). A strip that ends before is left alone.
  FaxDecoder decoder;
  decoder.Setup(strip, stripEnd, fillOrder, page.dataFormat);
  // False when the strip ended before the row did.
  const auto skipRow = [&] { return !decoder.AtEnd() && (decoder.DecodeRow(nullptr, w) || !decoder.AtEnd()); };
  for (int r = 0; r < th; ++r)
    if (!skipRow()) return strip;
  if (page.dataFormat == FaxDataFormat::TwoDimensional) {
    for (int extra = 0; extra < kMaxExtraRows && !decoder.NextRowIsOneDimensional(); ++extra) {
      if (!skipRow()) return strip;
      ++th;
    }
  }

  if (!page.verticalResolution) {
    // Normal pages have half as many rows per inch: squeeze the text to half
    // its height so that it keeps its shape.
    uint8_t* rows = raster.data();
    int k = 0;
    for (; k <= th - 5; ++k) {
      uint8_t* dst = rows + size_t(2 + k) * stride;
      const uint8_t* a = rows + size_t(2 + 2 * k) * stride;
      const uint8_t* b = rows + size_t(3 + 2 * k) * stride;
      for (int i = 0; i < stride; ++i) dst[i] = a[i] | b[i];
    }
    std::memset(rows + size_t(2 + k) * stride, 0, size_t(2) * stride);
  }

  FaxEncoder encoder;
  encoder.Setup(fillOrder, page.dataFormat);
  encoder.Encode(raster.data(), w, th, size_t(stride));
  std::vector<uint8_t> coded = encoder.Bytes();
  // At least 11 zero bits before the next EOL of the old data.
  coded.push_back(0);
  coded.push_back(0);

  const size_t decoded = size_t(decoder.FirstUnconsumedByte() - strip);
  const size_t room = decoded + Reserve(w);
  const size_t encoded = std::min(coded.size(), room);
  uint8_t* start = strip + decoded - encoded;
  std::memmove(start, coded.data(), encoded);
  return start;
}

FaxResult TagLine::ImprintTagLine(const QString& faxFilePath) {
  FaxResult result;
  const uint64_t fileSize = uint64_t(QFileInfo(faxFilePath).size());
  imaging::TiffFile input(TIFFOpen(QFile::encodeName(faxFilePath).constData(), "rb"));
  TIFF* const in = input.get();
  if (!in) return result.Fail(FaxError::kCannotOpenSource, QStringLiteral("Cannot open inFile"), kFatalCaption);
  uint16_t compression = 0;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_CCITTFAX3)
    return result.Fail(FaxError::kNotGroup3, QStringLiteral("Not a Group 3-encoded TIFF file"), kFatalCaption);

  PrepareTagLine();
  if (!font_->IsLoaded()) {
    for (const QString& m : font_->Messages()) result.Fail(FaxError::kFontUnreadable, m, QStringLiteral("Error"));
    result.Fail(FaxError::kFontUnreadable, QStringLiteral("%1: Problem reading font").arg(fontFileName_),
                kFatalCaption);
  }

  // The work file gets a name of its own beside the fax file: a fixed "t.tif"
  // in the current directory would overwrite, and then delete, a picture of
  // the user's that happens to carry that name.
  const QString workFolder = workFolder_.isEmpty() ? QFileInfo(faxFilePath).absolutePath() : workFolder_;
  QTemporaryFile work(workFolder + QStringLiteral("/t.XXXXXX.tif"));
  imaging::TiffFile output;
  if (work.open()) {
    work.close();  // the name stays reserved until `work` goes
    output.reset(TIFFOpen(QFile::encodeName(work.fileName()).constData(), "wb"));
  }
  TIFF* const out = output.get();
  if (!out) return result.Fail(FaxError::kCannotOpenOutput, QStringLiteral("Cannot open outFile"), kFatalCaption);

  pageCount_ = 1;
  while (TIFFReadDirectory(in)) ++pageCount_;
  TIFFSetDirectory(in, 0);
  pageNumber_ = 1;
  PrepareTagLine();
  // The font is tried once more; the reader's messages come again if it fails.
  if (!font_->IsLoaded())
    for (const QString& m : font_->Messages()) result.Fail(FaxError::kFontUnreadable, m, QStringLiteral("Error"));

  FaxPageParams page;
  page.verticalResolution = 0;
  page.pageWidthCode = 0;
  page.dataFormat = FaxDataFormat::OneDimensional;

  bool written = true;  // every strip and page reached the work file
  QString writeReason;  // why the first write failed
  int writeError = 0;   // and its system error
  // A write that failed: the library's line for the user, except when the
  // disk has no room, which one plain message says at the end.
  const auto writeFailed = [&](const QString& line) {
    const int error = errno;
    if (written) {
      writeReason = qt_error_string(error);
      writeError = error;
    }
    written = false;
    if (!platform::NoRoomForFile(error)) result.Fail(FaxError::kWriteFailed, line, kFatalCaption);
  };
  for (;;) {
    uint32_t length = 0;
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length);
    page.verticalResolution = length >= kFineRows ? 1 : 0;
    uint32_t group3 = 0;
    if (!TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &group3)) group3 = 0;
    page.dataFormat = (group3 & GROUP3OPT_2DENCODING) ? FaxDataFormat::TwoDimensional
                                                      : FaxDataFormat::OneDimensional;

    TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // A document names each page's place in it; a single page stays as it
    // always was.
    if (pageCount_ > 1) TIFFSetField(out, TIFFTAG_PAGENUMBER, uint16_t(pageNumber_ - 1), uint16_t(pageCount_));
    Group3Page fields;
    fields.width = uint32_t(page.PageWidth());
    fields.rows = length;
    fields.fine = page.verticalResolution != 0;
    fields.options = group3;
    fields.rowsPerStrip = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &fields.rowsPerStrip);
    SetGroup3Fields(out, fields);
    uint16_t orientation = 0;
    if (TIFFGetField(in, TIFFTAG_ORIENTATION, &orientation)) TIFFSetField(out, TIFFTAG_ORIENTATION, orientation);

    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(in, TIFFTAG_FILLORDER, &fillOrder);
    uint64_t* byteCounts = nullptr;
    TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &byteCounts);

    const bool withTagLine = font_->IsLoaded();
    const size_t reserve = withTagLine ? Reserve(page.PageWidth()) : 0;
    bool needsTagLine = withTagLine;
    const uint32_t strips = TIFFNumberOfStrips(in);
    for (uint32_t s = 0; s < strips && byteCounts; ++s) {
      // A count larger than the whole file cannot be read; do not allocate it.
      if (byteCounts[s] == 0 || byteCounts[s] > fileSize) continue;
      std::vector<uint8_t> buffer(size_t(byteCounts[s]) + reserve);
      uint8_t* data = buffer.data() + reserve;
      const tmsize_t got = TIFFReadRawStrip(in, s, data, tmsize_t(byteCounts[s]));
      if (got <= 0) continue;  // unreadable: left out
      uint8_t* start = data;
      size_t size = size_t(got);
      if (needsTagLine) {
        start = SpliceTagLine(data, data + size, fillOrder, page);
        size += size_t(data - start);
        needsTagLine = false;
      }
      if (fillOrder != FILLORDER_LSB2MSB) TIFFReverseBits(start, tmsize_t(size));
      if (TIFFWriteRawStrip(out, s, start, tmsize_t(size)) < 0)
        writeFailed(QString::asprintf("%s: Write error at strip %u, writing %lu bytes", kWorkFileName, unsigned(s),
                                      static_cast<unsigned long>(size)));
    }
    ++pageNumber_;
    if (!TIFFReadDirectory(in)) break;
    if (!TIFFWriteDirectory(out)) {
      writeFailed(QStringLiteral("%1: Write error at page %2").arg(QString::fromLatin1(kWorkFileName)).arg(pageNumber_ - 1));
      break;
    }
  }

  if (!TIFFFlush(out) && written) writeFailed(QStringLiteral("%1: Write error").arg(QString::fromLatin1(kWorkFileName)));
  output.reset();  // both closed before the work file takes the fax file's place
  input.reset();

  // A work file that lost data would ruin a good fax file, and a page without
  // its tag line must not go out as if it had one: the fax file is left as
  // it was and the result says why.
  if (!written) {
    if (platform::NoRoomForFile(writeError))
      return result.Fail(FaxError::kWriteFailed,
                         platform::WriteFailureText(QStringLiteral("the fax page"), work.fileName(), writeError));
    return result.Fail(FaxError::kWriteFailed,
                       QStringLiteral("The tag line could not be written: %1").arg(writeReason));
  }
  int copyErrno = 0;
  const QString copyError = CopyFile(work.fileName(), faxFilePath, &copyErrno);
  if (platform::NoRoomForFile(copyErrno)) {
    result.Fail(FaxError::kWriteFailed, platform::WriteFailureText(QStringLiteral("the fax page"), faxFilePath, copyErrno));
  } else if (!copyError.isEmpty()) {
    result.Fail(FaxError::kWriteFailed,
                QStringLiteral("Cannot write <%1>: %2").arg(faxFilePath, copyError));
  }
  return result;
}

TagLine& ProgramTagLine() {
  static TagLine tagLine;
  return tagLine;
}

FaxResult ImprintTagLine(const QString& faxFilePath) { return ProgramTagLine().ImprintTagLine(faxFilePath); }

}  // namespace faximage
