#pragma once
// The address book of one send-fax form: fax recipients kept in memory as a
// map from name to entry, ordered by the bytes of the names (capitals before
// small letters, names that differ in case are two entries), and stored as a
// whole in the file "addrbook.dat" after every change.
//
// File format: the entries one after the other, no header, count or end mark;
// each entry is three strings (name, fax number, company), each a length
// prefix and that many bytes:
//   length 0..254        one byte
//   length 255..65533    0xFF, 16-bit little-endian length
//   length 65534 and up  0xFF 0xFF 0xFF, 32-bit little-endian length
// A string may also be announced by 0xFF 0xFE 0xFF and a length prefix as
// above that counts 16-bit little-endian characters; we read that form and
// never write it. Text is written as UTF-8; bytes that are not valid UTF-8 are
// read as Windows-1252, so books holding single-byte names still open.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace fax {

struct Address {
  QString name;
  QString faxNumber;
  QString company;
  bool operator==(const Address&) const = default;
};

// One string in the file's form, and the reading of one from `data` at `pos`
// (advanced past it). Nothing when the string does not fit in what is left.
QByteArray EncodeArchiveString(const QString& text);
std::optional<QString> DecodeArchiveString(QByteArrayView data, qsizetype& pos);

// Bytes that are valid UTF-8 as UTF-8, others as Windows-1252.
QString DecodeBookText(QByteArrayView bytes);

// The complete entries of a book file in file order; reading stops at the
// first entry that is cut short (that entry is dropped). `complete` tells
// whether the entries took the data to its end.
struct BookReading {
  std::vector<Address> entries;
  bool complete = true;
};
BookReading ReadAddressBook(QByteArrayView data);
std::vector<Address> ParseAddressBook(QByteArrayView data);

// What loading a book file found. A damaged file (reading stopped before its
// end) is copied aside at once, since the next write would drop what could not
// be read: `copyPath` names the copy, `copyError` why none could be made.
struct BookLoad {
  bool damaged = false;
  int entriesRead = 0;
  QString copyPath;
  QString copyError;
};

class CAddressBook {
 public:
  using Map = std::map<QByteArray, Address>;  // key: the name's UTF-8 bytes
  using Position = Map::const_iterator;

  // Replaces the book by the entries of `path`; a missing or unreadable file
  // gives an empty book. The first entry of a name wins.
  BookLoad Load(const QString& path);
  // Writes every entry in map order through a save file, so the old file stays
  // whole when the write fails. Returns "" or the reason it failed. A damaged
  // file that could not be copied aside when it was loaded is copied first,
  // and stays as it is while that fails.
  QString Write(const QString& path);
  QByteArray Serialize() const;

  // Inserts `entry` unless its name is present; returns the entry's position
  // and whether it was inserted (the stored entry is kept otherwise).
  std::pair<Position, bool> Insert(const Address& entry);
  Position Find(const QString& name) const;
  // Sets fax number and company of the entry at `at`.
  void Update(Position at, const QString& faxNumber, const QString& company);
  void Remove(const QString& name);

  bool Empty() const { return map_.empty(); }
  int Size() const { return static_cast<int>(map_.size()); }
  Position Begin() const { return map_.begin(); }
  Position End() const { return map_.end(); }
  Position Last() const { return map_.empty() ? map_.end() : std::prev(map_.end()); }
  QStringList Names() const;

  static QByteArray Key(const QString& name) { return name.toUtf8(); }

 private:
  Map map_;
  // The damaged file still to be copied aside before the first write.
  QString uncopiedPath_;
  QByteArray uncopiedBytes_;
};

// Keeps `bytes`, the damaged book file at `path`, beside it as
// "<name>.damaged" (or ".damaged.2", ... when an earlier, different copy is
// there). Returns the copy's path, or "" with `error` set.
QString KeepDamagedCopy(const QString& path, const QByteArray& bytes, QString& error);

// The book file of this user: $XDG_DATA_HOME/telvora/addrbook.dat.
QString AddressBookPath();

}  // namespace fax
