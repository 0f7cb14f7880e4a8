/*
 * Reads and writes the address-book file: length-prefixed strings decoded from raw bytes, grouped
 * three to an entry, loaded into a map keyed by the name's bytes, and written back whole through a
 * save file. Every reader checks what is left before it reads, so decoding stops instead of
 * running past the data. A file that stops inside an entry keeps the entries read before that
 * point and has its bytes copied aside. If that copy fails, the bytes stay in the object, and
 * Write tries the copy again before it may replace the file.
 */
#include "fax/addressbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>

#include "platform/paths.h"

namespace fax {
namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their C1 code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A first byte below this is the whole length.
constexpr std::uint8_t kLongLength = 0xFF;
constexpr std::uint16_t kWideMark = 0xFFFE;   // after 0xFF: 16-bit characters follow
constexpr std::uint16_t kLength32 = 0xFFFF;   // after 0xFF: a 32-bit length follows

const QString kBookFileName = QStringLiteral("addrbook.dat");

// Little-endian readers over what is left of the data; false at its end.
bool ReadU8(QByteArrayView data, qsizetype& pos, std::uint32_t& out) {
  if (data.size() - pos < 1) return false;
  out = static_cast<std::uint8_t>(data[pos]);
  pos += 1;
  return true;
}

bool ReadU16(QByteArrayView data, qsizetype& pos, std::uint32_t& out) {
  if (data.size() - pos < 2) return false;
  // Low byte first: bytes 0x34 0x12 give 0x1234.
  out = static_cast<std::uint8_t>(data[pos]) | static_cast<std::uint8_t>(data[pos + 1]) << 8;
  pos += 2;
  return true;
}

bool ReadU32(QByteArrayView data, qsizetype& pos, std::uint32_t& out) {
  if (data.size() - pos < 4) return false;
  out = 0;
  // Built from the highest byte down, so the first byte ends up lowest.
  for (int i = 3; i >= 0; --i) out = out << 8 | static_cast<std::uint8_t>(data[pos + i]);
  pos += 4;
  return true;
}

// A length prefix; `wide` tells whether the 16-bit character mark came first.
bool ReadLength(QByteArrayView data, qsizetype& pos, std::uint32_t& length, bool& wide) {
  wide = false;
  std::uint32_t word = 0;
  // Example: 0x05 gives 5; 0xFF 0x2C 0x01 gives 300; 0xFF 0xFF 0xFF and four more bytes give a
  // 32-bit length.
  if (!ReadU8(data, pos, length)) return false;
  if (length < kLongLength) return true;
  if (!ReadU16(data, pos, word)) return false;
  if (word == kWideMark) {
    wide = true;
    // The characters' own length prefix follows, in the same three forms.
    if (!ReadU8(data, pos, length)) return false;
    if (length < kLongLength) return true;
    if (!ReadU16(data, pos, word)) return false;
  }
  // Here `word` is either the 16-bit length of the plain form or the 16-bit prefix read after the
  // wide mark.
  if (word < kLength32) {
    length = word;
    return true;
  }
  return ReadU32(data, pos, length);
}

void AppendLE(QByteArray& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>(value >> (8 * i) & 0xFF));
}

}  // namespace

QString DecodeBookText(QByteArrayView bytes) {
  // Stateless, so hasError() speaks of these bytes alone and no state carries over between calls.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // A single invalid byte makes the whole string fall back; bytes are not mixed between the two
  // readings.
  if (!utf8.hasError()) return text;
  text.clear();
  text.reserve(bytes.size());
  for (char b : bytes) {
    const auto c = static_cast<std::uint8_t>(b);
    // Outside 0x80..0x9F each byte keeps its own value as its code point.
    text.append(c >= 0x80 && c < 0xA0 ? QChar(kCp1252High[c - 0x80]) : QChar(c));
  }
  return text;
}

QByteArray EncodeArchiveString(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  const auto length = static_cast<std::uint32_t>(bytes.size());
  QByteArray out;
  // Seven bytes cover the longest prefix: 1 + 2 + 4.
  out.reserve(bytes.size() + 7);
  // Example: 300 bytes of UTF-8 are written as 0xFF 0x2C 0x01 followed by the bytes.
  if (length < kLongLength) {
    AppendLE(out, length, 1);
  } else if (length < kWideMark) {
    out.append(static_cast<char>(kLongLength));
    AppendLE(out, length, 2);
  } else {
    out.append(static_cast<char>(kLongLength));
    AppendLE(out, kLength32, 2);
    AppendLE(out, length, 4);
  }
  out.append(bytes);
  return out;
}

std::optional<QString> DecodeArchiveString(QByteArrayView data, qsizetype& pos) {
  // Reading goes on a copy, so `pos` moves only when a whole string was read.
  qsizetype at = pos;
  std::uint32_t length = 0;
  bool wide = false;
  if (!ReadLength(data, at, length, wide)) return std::nullopt;
  // The length is only a claim: it must fit in what the data still holds
  // before anything is allocated for it.
  const qsizetype left = data.size() - at;
  // Widened before doubling, so a 32-bit character count near its top cannot overflow.
  const qsizetype bytes = wide ? static_cast<qsizetype>(length) * 2 : static_cast<qsizetype>(length);
  if (bytes > left) return std::nullopt;
  QString text;
  if (wide) {
    text.resize(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      const qsizetype b = at + 2 * static_cast<qsizetype>(i);
      text[i] = QChar(static_cast<char16_t>(static_cast<std::uint8_t>(data[b]) |
                                            static_cast<std::uint8_t>(data[b + 1]) << 8));
    }
  } else {
    text = DecodeBookText(data.sliced(at, bytes));
  }
  pos = at + bytes;
  return text;
}

BookReading ReadAddressBook(QByteArrayView data) {
  BookReading reading;
  qsizetype pos = 0;
  // Empty data gives no entries and still counts as complete.
  while (pos < data.size()) {
    auto name = DecodeArchiveString(data, pos);
    auto number = name ? DecodeArchiveString(data, pos) : std::nullopt;
    auto company = number ? DecodeArchiveString(data, pos) : std::nullopt;
    // Any of the three strings failing ends reading; the partial entry is dropped.
    if (!company) {
      reading.complete = false;
      break;
    }
    reading.entries.push_back({*std::move(name), *std::move(number), *std::move(company)});
  }
  return reading;
}

std::vector<Address> ParseAddressBook(QByteArrayView data) { return ReadAddressBook(data).entries; }

QString KeepDamagedCopy(const QString& path, const QByteArray& bytes, QString& error) {
  const QString base = path + QStringLiteral(".damaged");
  // Names tried in turn: ".damaged", then ".damaged.2" up to ".damaged.99".
  for (int n = 1; n < 100; ++n) {
    const QString copy = n == 1 ? base : base + QStringLiteral(".%1").arg(n);
    QFile existing(copy);
    if (existing.exists()) {
      // The same damage seen again (the book was not written since) keeps its
      // one copy; another copy is never written over.
      if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return copy;
      continue;
    }
    QSaveFile file(copy);
    // cancelWriting discards the partial copy, so no half-written copy is left to be matched
    // later.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
      error = file.errorString();
      file.cancelWriting();
      return {};
    }
    if (!file.commit()) {
      error = file.errorString();
      return {};
    }
    return copy;
  }
  error = QStringLiteral("too many earlier copies");
  return {};
}

BookLoad CAddressBook::Load(const QString& path) {
  // Both pending-copy fields are cleared too, so a copy still owed from an earlier load is not
  // carried over.
  map_.clear();
  uncopiedPath_.clear();
  uncopiedBytes_.clear();
  BookLoad report;
  QFile file(path);
  // An unopened file gives an empty book and a report that is not marked damaged.
  if (!file.open(QIODevice::ReadOnly)) return report;
  const QByteArray bytes = file.readAll();
  BookReading reading = ReadAddressBook(bytes);
  report.entriesRead = static_cast<int>(reading.entries.size());
  // try_emplace keeps the first entry of a repeated name; entriesRead still counts the repeats.
  for (Address& entry : reading.entries) map_.try_emplace(Key(entry.name), std::move(entry));
  if (!reading.complete) {
    report.damaged = true;
    report.copyPath = KeepDamagedCopy(path, bytes, report.copyError);
    // The bytes are kept so that Write can try the copy again before it replaces the file.
    if (report.copyPath.isEmpty()) {
      uncopiedPath_ = path;
      uncopiedBytes_ = bytes;
    }
  }
  return report;
}

QByteArray CAddressBook::Serialize() const {
  QByteArray out;
  for (const auto& [key, entry] : map_) {
    out += EncodeArchiveString(entry.name);
    out += EncodeArchiveString(entry.faxNumber);
    out += EncodeArchiveString(entry.company);
  }
  return out;
}

QString CAddressBook::Write(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return QStringLiteral("the folder %1 cannot be made").arg(folder);
  // The two paths are compared as locations of files, not as strings.
  if (!uncopiedPath_.isEmpty() && QFileInfo(uncopiedPath_) == QFileInfo(path)) {
    QString error;
    // While the copy still fails, Write returns before the save file is opened, so the damaged
    // file stays as it is.
    if (KeepDamagedCopy(uncopiedPath_, uncopiedBytes_, error).isEmpty())
      return QStringLiteral("the damaged book could not be copied aside first (%1)").arg(error);
    uncopiedPath_.clear();
    uncopiedBytes_.clear();
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QByteArray bytes = Serialize();
  // The save file keeps a failed write from the book, but only when it hears
  // of it: a full disk shows up when the buffer is flushed, and commit() does
  // not look at that, so the flush is checked here.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
  }
  // commit() puts the new file in the book's place only now; before this the old file is
  // untouched.
  if (!file.commit()) return file.errorString();
  return QString();
}

std::pair<CAddressBook::Position, bool> CAddressBook::Insert(const Address& entry) {
  // An existing entry of that name is left unchanged; `inserted` is then false.
  auto [at, inserted] = map_.try_emplace(Key(entry.name), entry);
  return {at, inserted};
}

CAddressBook::Position CAddressBook::Find(const QString& name) const { return map_.find(Key(name)); }

void CAddressBook::Update(Position at, const QString& faxNumber, const QString& company) {
  // The end position is ignored, so a failed Find can be passed straight in.
  if (at == map_.end()) return;
  // Position is a const iterator, so the entry is looked up again by its key to get one that can
  // be changed.
  Address& entry = map_.find(at->first)->second;
  entry.faxNumber = faxNumber;
  entry.company = company;
}

// Removing a name that is not there changes nothing.
void CAddressBook::Remove(const QString& name) { map_.erase(Key(name)); }

QStringList CAddressBook::Names() const {
  QStringList names;
  names.reserve(Size());
  for (const auto& [key, entry] : map_) names << entry.name;
  return names;
}

QString AddressBookPath() { return platform::UserDataFolder() + kBookFileName; }

}  // namespace fax
