// The address-book file: its string form byte for byte, loading whole and
// broken books, writing through a save file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "fax/addressbook.h"
#include "support/filesizelimit.h"
#include "support/testenv.h"

namespace {

using fax::Address;
using fax::CAddressBook;

QByteArray Str(const QByteArray& bytes) {
  // Short strings only: one length byte.
  return char(bytes.size()) + bytes;
}

QByteArray Entry(const QByteArray& name, const QByteArray& number, const QByteArray& company) {
  return Str(name) + Str(number) + Str(company);
}

QString BookFile(const char* name) { return testenv::Root() + QStringLiteral("/books/") + name; }

CAddressBook LoadBytes(const char* fileName, const QByteArray& bytes) {
  EXPECT_TRUE(testenv::WriteFile(BookFile(fileName), bytes));
  CAddressBook book;
  book.Load(BookFile(fileName));
  return book;
}

TEST(ArchiveString, LengthPrefixesAtEachBoundary) {
  struct Row {
    int length;
    QByteArray prefix;
  };
  const Row rows[] = {
      {0, QByteArray::fromHex("00")},
      {254, QByteArray::fromHex("fe")},
      {255, QByteArray::fromHex("ffff00")},
      {300, QByteArray::fromHex("ff2c01")},
      {65533, QByteArray::fromHex("fffdff")},
      {65534, QByteArray::fromHex("ffffff" "feff0000")},
      {70000, QByteArray::fromHex("ffffff" "70110100")},
  };
  for (const Row& r : rows) {
    const QString text(r.length, QLatin1Char('a'));
    const QByteArray encoded = fax::EncodeArchiveString(text);
    EXPECT_EQ(encoded.left(r.prefix.size()).toHex(), r.prefix.toHex()) << r.length;
    EXPECT_EQ(encoded.size(), r.prefix.size() + r.length) << r.length;
    qsizetype pos = 0;
    const auto back = fax::DecodeArchiveString(encoded, pos);
    ASSERT_TRUE(back.has_value()) << r.length;
    EXPECT_EQ(*back, text);
    EXPECT_EQ(pos, encoded.size());
  }
}

TEST(ArchiveString, ReadsTheSixteenBitCharacterForm) {
  // 0xFF 0xFE 0xFF announces 16-bit characters; then a length in characters.
  QByteArray wide = QByteArray::fromHex("fffeff03") + QByteArray("A\0n\0\x20\x20", 6);
  qsizetype pos = 0;
  auto text = fax::DecodeArchiveString(wide, pos);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, QString::fromUtf16(u"An\u2020"));
  EXPECT_EQ(pos, wide.size());

  // Its long form: 0xFF 0xFE 0xFF, then 0xFF and a 16-bit count.
  QByteArray longWide = QByteArray::fromHex("fffeffff0001");
  for (int i = 0; i < 256; ++i) longWide += QByteArray("x\0", 2);
  pos = 0;
  text = fax::DecodeArchiveString(longWide, pos);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, QString(256, QLatin1Char('x')));

  // An odd byte short of the characters it announces.
  QByteArray cut = QByteArray::fromHex("fffeff02") + QByteArray("A\0n", 3);
  pos = 0;
  EXPECT_FALSE(fax::DecodeArchiveString(cut, pos).has_value());
}

TEST(AddressBookFile, ThreeHundredCharacterNameIsWrittenWithA16BitLength) {
  CAddressBook book;
  const QString name(300, QLatin1Char('N'));
  book.Insert({name, QStringLiteral("(1) 2-3"), QString()});
  const QByteArray bytes = book.Serialize();
  EXPECT_EQ(bytes.left(3).toHex(), QByteArray("ff2c01"));
  EXPECT_EQ(bytes.mid(3, 300), QByteArray(300, 'N'));
  EXPECT_EQ(bytes.mid(303), QByteArray::fromHex("07") + "(1) 2-3" + QByteArray::fromHex("00"));
}

TEST(AddressBookFile, EntriesAreWrittenInByteOrderOfTheirNames) {
  CAddressBook book;
  for (const char* name : {"bob", "Bob", "alice", "Zed"})
    EXPECT_TRUE(book.Insert({QString::fromLatin1(name), QStringLiteral("1"), QString()}).second);
  // Names that differ only in case are two entries; capitals sort first.
  EXPECT_EQ(book.Names(), QStringList({"Bob", "Zed", "alice", "bob"}));
  EXPECT_EQ(book.Serialize(), Entry("Bob", "1", "") + Entry("Zed", "1", "") + Entry("alice", "1", "") +
                                  Entry("bob", "1", ""));
}

TEST(AddressBookFile, LoadingBrokenAndOddFiles) {
  const QByteArray ann = Entry("Ann", "123", "Cy Do"), bo = Entry("Bo", "456", "");
  struct Row {
    const char* what;
    QByteArray bytes;
    QStringList names;
    bool damaged;
  };
  const Row rows[] = {
      {"zero bytes", QByteArray(), {}, false},
      {"whole", bo + ann, {"Ann", "Bo"}, false},
      // The last entry stops after its fax number: it is dropped.
      {"truncated last entry", ann + Str("Bo") + Str("456"), {"Ann"}, true},
      {"cut inside a string", ann + Str("Bo") + QByteArray::fromHex("05") + "45", {"Ann"}, true},
      {"cut inside a long prefix", ann + QByteArray::fromHex("ff2c"), {"Ann"}, true},
      // A length of 4 GB claimed in a 20-byte file ends the load at once.
      {"4 GB claim", QByteArray::fromHex("ffffffffffffff") + QByteArray(13, 'x'), {}, true},
      {"2 GB claim after an entry", bo + QByteArray::fromHex("ffffff00000080") + QByteArray(6, 'x'), {"Bo"}, true},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(testenv::WriteFile(BookFile(r.what), r.bytes));
    CAddressBook book;
    const fax::BookLoad load = book.Load(BookFile(r.what));
    EXPECT_EQ(book.Names(), r.names) << r.what;
    EXPECT_EQ(load.damaged, r.damaged) << r.what;
    EXPECT_EQ(load.entriesRead, r.names.size()) << r.what;
    // A damaged file is kept whole beside the book before anything writes it.
    EXPECT_EQ(load.copyPath, r.damaged ? BookFile(r.what) + ".damaged" : QString()) << r.what;
    if (r.damaged) {
      EXPECT_EQ(testenv::ReadFile(load.copyPath), r.bytes) << r.what;
    }
  }
  CAddressBook missing;
  missing.Insert({QStringLiteral("x"), QStringLiteral("1"), QString()});
  EXPECT_FALSE(missing.Load(BookFile("no such file")).damaged);
  EXPECT_TRUE(missing.Empty());
}

TEST(AddressBookFile, DamagedCopiesAreNeverWrittenOver) {
  const QString path = BookFile("twice damaged");
  const QByteArray first = Entry("Ann", "1", "") + "\x05" "ab", second = Entry("Bo", "2", "") + "\x05" "cd";
  for (const auto& [bytes, copy] : {std::pair{first, QString(".damaged")}, std::pair{first, QString(".damaged")},
                                    std::pair{second, QString(".damaged.2")}}) {
    ASSERT_TRUE(testenv::WriteFile(path, bytes));
    CAddressBook book;
    EXPECT_EQ(book.Load(path).copyPath, path + copy);
  }
  EXPECT_EQ(testenv::ReadFile(path + ".damaged"), first);
  EXPECT_EQ(testenv::ReadFile(path + ".damaged.2"), second);
}

// With no room for the copy when the book is loaded, the book is not written
// until the copy can be made.
TEST(AddressBookFile, ADamagedBookIsNotWrittenBeforeItsCopy) {
  const QString path = BookFile("no room for the copy");
  QByteArray damaged;
  for (int i = 0; i < 20; ++i) damaged += Entry(QByteArray("Name ") + QByteArray::number(i), "123", "");
  damaged += "\x09" "cut";
  ASSERT_TRUE(testenv::WriteFile(path, damaged));
  CAddressBook book;
  fax::BookLoad load;
  {
    testenv::FileSizeLimit disk(100);
    load = book.Load(path);
  }
  EXPECT_TRUE(load.damaged);
  EXPECT_TRUE(load.copyPath.isEmpty());
  EXPECT_FALSE(load.copyError.isEmpty());
  book.Insert({QStringLiteral("New"), QStringLiteral("9"), QString()});
  {
    testenv::FileSizeLimit disk(100);
    EXPECT_FALSE(book.Write(path).isEmpty());
  }
  EXPECT_EQ(testenv::ReadFile(path), damaged);
  EXPECT_EQ(book.Write(path), QString());
  EXPECT_EQ(testenv::ReadFile(path + ".damaged"), damaged);
  EXPECT_EQ(fax::ParseAddressBook(testenv::ReadFile(path)).size(), 21u);
}

TEST(AddressBookFile, FirstOfTwoEntriesWithOneNameWinsAndTheWriteKeepsOnlyIt) {
  CAddressBook book = LoadBytes("dup", Entry("Ann", "1", "first") + Entry("Ann", "2", "second"));
  ASSERT_EQ(book.Size(), 1);
  EXPECT_EQ(book.Begin()->second, (Address{"Ann", "1", "first"}));
  const QString path = BookFile("dup");
  ASSERT_EQ(book.Write(path), QString());
  EXPECT_EQ(testenv::ReadFile(path), Entry("Ann", "1", "first"));
}

TEST(AddressBookFile, SingleByteNamesOpenAndComeBackAsUtf8) {
  // "Müller" and "€uro" as a Windows program wrote them, one byte each.
  CAddressBook book = LoadBytes("cp1252", Entry("M\xFCller", "1", "S\xE0rl") + Entry("\x80uro", "2", ""));
  ASSERT_EQ(book.Size(), 2);
  EXPECT_TRUE(book.Find(QString::fromUtf8("Müller")) != book.End());
  EXPECT_EQ(book.Find(QString::fromUtf8("Müller"))->second.company, QString::fromUtf8("Sàrl"));
  EXPECT_TRUE(book.Find(QString::fromUtf8("€uro")) != book.End());

  const QString path = BookFile("cp1252");
  ASSERT_EQ(book.Write(path), QString());
  const QByteArray written = testenv::ReadFile(path);
  EXPECT_EQ(written, Entry("M\xC3\xBCller", "1", "S\xC3\xA0rl") + Entry("\xE2\x82\xACuro", "2", ""));
  CAddressBook again;
  again.Load(path);
  EXPECT_EQ(again.Names(), book.Names());
}

TEST(AddressBookFile, AFailedWriteLeavesTheOldFileWhole) {
  const QString path = BookFile("full disk");
  const QByteArray old = Entry("Ann", "1", "");
  ASSERT_TRUE(testenv::WriteFile(path, old));
  CAddressBook book;
  for (int i = 0; i < 50; ++i) book.Insert({QStringLiteral("Name %1").arg(i), QStringLiteral("123"), QString()});
  QString error;
  {
    testenv::FileSizeLimit disk(100);  // the new book needs far more
    error = book.Write(path);
  }
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(testenv::ReadFile(path), old);
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"full disk*"}, QDir::Files), QStringList({"full disk"}));
}

TEST(AddressBookFile, AWriteIntoAPlaceThatIsNoFolderFailsWithAReason) {
  // Works for root too: a file stands where the folder should be.
  ASSERT_TRUE(testenv::WriteFile(testenv::Root() + QStringLiteral("/plainfile"), "x"));
  CAddressBook book;
  book.Insert({QStringLiteral("Bo"), QStringLiteral("2"), QString()});
  EXPECT_FALSE(book.Write(testenv::Root() + QStringLiteral("/plainfile/addrbook.dat")).isEmpty());
}

TEST(AddressBookRandomBytes, ParsingNeverReadsPastTheData) {
  QRandomGenerator gen(1528);
  for (int round = 0; round < 3000; ++round) {
    QByteArray bytes(static_cast<int>(gen.bounded(64)), '\0');
    for (char& c : bytes) {
      // Many 0xFF and 0xFE, so the long prefixes and the wide form come up.
      const quint32 r = gen.bounded(8);
      c = r == 0 ? char(0xFF) : r == 1 ? char(0xFE) : static_cast<char>(gen.bounded(256));
    }
    const std::vector<Address> entries = fax::ParseAddressBook(bytes);
    for (const Address& e : entries) EXPECT_LE(e.name.size() + e.faxNumber.size() + e.company.size(), bytes.size());
  }
  // Good books cut at every length load only their complete entries, and
  // tell when they stopped short of the end.
  const QByteArray book = Entry("Ann", "1", "Co") + fax::EncodeArchiveString(QString(300, 'b')) + Str("2") + Str("");
  for (int cut = 0; cut <= book.size(); ++cut) {
    const size_t expected = cut < 9 ? 0 : cut < book.size() ? 1 : 2;
    const fax::BookReading reading = fax::ReadAddressBook(QByteArrayView(book).first(cut));
    EXPECT_EQ(reading.entries.size(), expected) << cut;
    EXPECT_EQ(reading.complete, cut == 0 || cut == 9 || cut == book.size()) << cut;
  }
}

}  // namespace
