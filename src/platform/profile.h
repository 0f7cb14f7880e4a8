#pragma once
// Initialisation-file access with the semantics of the Windows profile
// functions: "[Section]" lines and "key=value" lines, names matched without
// regard to case, values trimmed and stripped of surrounding double quotes,
// the first matching section and key win, and everything the caller does not
// touch (other sections, keys, comments, junk) is kept byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// Returns the value of `key` in `section`, or `defaultValue` when the file,
// section or key is missing. The result is cut to bufferSize - 1 characters,
// as a caller's fixed buffer of that size would hold it.
QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& defaultValue, int bufferSize);

// One key to read, for ProfileSnapshot::Read.
struct ProfileQuery {
  QString section;
  QString key;
  QString defaultValue;
  int bufferSize;
};

// The file read once, for reading many keys: a large file costs one read
// and one pass for a whole set of keys, not one of each for every key.
class ProfileSnapshot {
 public:
  explicit ProfileSnapshot(const QString& file);
  // Why the file, which is there, cannot be read; empty when it can be read
  // or is not there at all (its keys then read as missing).
  const QString& Unreadable() const { return unreadable_; }
  // Every query answered as ReadProfileString answers it, in one pass.
  QStringList Read(const std::vector<ProfileQuery>& queries) const;
  QString Read(const QString& section, const QString& key, const QString& defaultValue, int bufferSize) const;
  const QByteArray& Bytes() const { return data_; }

 private:
  QByteArray data_;
  QString unreadable_;
};

// Sets `key` in `section` to `value`, creating the file, the section or the key
// as needed. Line breaks in the value are turned into blanks so a value can
// never add lines of its own. Returns false when the file cannot be written, or
// when it is there but cannot be read (it is then left as it is).
bool WriteProfileString(const QString& file, const QString& section, const QString& key,
                        const QString& value);

// One key to set, for WriteProfileStrings.
struct ProfileEntry {
  QString section;
  QString key;
  QString value;
};

// Sets every entry in turn, with the same rules as WriteProfileString, and
// writes the file once, through a save file: the file ends as the calls one by
// one would leave it, but is never seen half changed and is replaced once.
bool WriteProfileStrings(const QString& file, const std::vector<ProfileEntry>& entries);
// The same on the file as `current` read it just before (no second read of
// it); false, and nothing written, when `current` could not read it.
bool WriteProfileStrings(const QString& file, const ProfileSnapshot& current,
                         const std::vector<ProfileEntry>& entries);

// Why a profile file that is there cannot be read; empty when it can be read
// or is not there at all.
QString ProfileUnreadable(const QString& file);

// Removes `key` from `section`; no error when it is not there.
bool DeleteProfileKey(const QString& file, const QString& section, const QString& key);

}  // namespace platform
