// Fuzz target: the address-book file reader on arbitrary bytes, and the book
// it gives written out and read back.
//
// Loading the bytes as "addrbook.dat" must give the complete entries in file
// order with the first of each name kept; what the book then writes must read
// back as the same book, entry for entry.
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <set>

#include "fax/addressbook.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The book compares by the UTF-8 bytes of its texts: a name holding a lone
// surrogate (possible in the 16-bit form) is stored as its UTF-8 reading.
bool Same(const fax::Address& a, const fax::Address& b) {
  return a.name.toUtf8() == b.name.toUtf8() && a.faxNumber.toUtf8() == b.faxNumber.toUtf8() &&
         a.company.toUtf8() == b.company.toUtf8();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  const std::vector<fax::Address> entries = fax::ParseAddressBook(bytes);

  // The reader of the file on disk agrees with the one over bytes.
  const int fd = memfd_create("addrbook.dat", 0);
  Check(fd >= 0);
  Check(write(fd, data, size) == static_cast<ssize_t>(size));
  fax::CAddressBook book;
  book.Load(QStringLiteral("/proc/self/fd/%1").arg(fd));
  close(fd);

  std::set<QByteArray> names;
  for (const fax::Address& entry : entries) names.insert(fax::CAddressBook::Key(entry.name));
  Check(book.Size() == static_cast<int>(names.size()));
  for (const fax::Address& entry : entries) {
    auto at = book.Find(entry.name);
    Check(at != book.End());
    if (names.erase(fax::CAddressBook::Key(entry.name)) == 1) Check(Same(at->second, entry));  // first one wins
  }

  // Written and read back: the same book.
  const std::vector<fax::Address> again = fax::ParseAddressBook(book.Serialize());
  Check(static_cast<int>(again.size()) == book.Size());
  auto at = book.Begin();
  for (const fax::Address& entry : again) Check(Same(entry, (at++)->second));
  return 0;
}
