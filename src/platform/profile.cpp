#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The Windows functions treat blanks and tabs as the white space around names
// and values.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Views into the file's bytes: a large file is never copied line by line.
QByteArrayView Trim(QByteArrayView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.sliced(b, e - b);
}

bool IsAscii(QByteArrayView s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `name` as the caller gave it, ready for comparing with names in the file.
struct Name {
  explicit Name(const QString& given) : text(given.trimmed()), latin(text.toLatin1()), ascii(IsAscii(latin)) {
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  }
  QString text;
  QByteArray latin;  // meaningful when ascii
  bool ascii;
};

// Names match without regard to case, as the Windows functions match them.
bool SameName(QByteArrayView raw, const Name& name) {
  if (name.ascii && IsAscii(raw)) {
    if (raw.size() != name.latin.size()) return false;
    for (qsizetype i = 0; i < raw.size(); ++i)
      if (AsciiLower(raw[i]) != AsciiLower(name.latin[i])) return false;
    return true;
  }
  return QString::fromUtf8(raw).compare(name.text, Qt::CaseInsensitive) == 0;
}

struct Line {
  qsizetype begin = 0;  // offset of the first byte of the line
  qsizetype end = 0;    // offset just past the line, including its '\n'
  QByteArrayView text;  // the line without its terminator
};

// The line that starts at `pos`.
Line LineAt(QByteArrayView data, qsizetype pos) {
  const char* start = data.data() + pos;
  const auto* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(data.size() - pos)));
  const qsizetype stop = nl ? nl - data.data() : data.size();
  return {pos, nl ? stop + 1 : stop, data.sliced(pos, stop - pos)};
}

// A UTF-8 byte-order mark, as editors on Windows put at the start of a file,
// is no part of the first line: the section named there still counts. The
// mark itself stays in the file.
qsizetype ByteOrderMarkLength(QByteArrayView data) { return data.startsWith("\xEF\xBB\xBF") ? 3 : 0; }

std::vector<Line> SplitLines(QByteArrayView data) {
  std::vector<Line> lines;
  for (qsizetype pos = ByteOrderMarkLength(data); pos < data.size();) {
    lines.push_back(LineAt(data, pos));
    pos = lines.back().end;
  }
  return lines;
}

std::optional<QByteArrayView> SectionName(QByteArrayView line) {
  QByteArrayView t = Trim(line);
  if (!t.startsWith('[')) return std::nullopt;
  qsizetype close = t.indexOf(']');
  if (close < 0) return std::nullopt;
  return Trim(t.sliced(1, close - 1));
}

// Splits "key = value" into its parts; lines without '=' and comments are no keys.
bool KeyLine(QByteArrayView line, QByteArrayView* key, QByteArrayView* value) {
  QByteArrayView t = Trim(line);
  if (t.isEmpty() || t[0] == ';') return false;
  qsizetype eq = t.indexOf('=');
  if (eq < 0) return false;
  *key = Trim(t.first(eq));
  *value = Trim(t.sliced(eq + 1));
  return true;
}

struct Location {
  int sectionLine = -1;  // index of the "[section]" line
  int lastLine = -1;     // last line belonging to the section
  int lastKeyLine = -1;  // last key line in the section
  int keyLine = -1;      // the matching key line
};

Location Find(const std::vector<Line>& lines, const QString& section, const QString& key) {
  const Name sectionName(section), keyName(key);
  Location loc;
  for (int i = 0; i < int(lines.size()); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (loc.sectionLine >= 0) break;  // the first matching section wins
      if (SameName(*name, sectionName)) loc.sectionLine = loc.lastLine = i;
      continue;
    }
    if (loc.sectionLine < 0) continue;
    loc.lastLine = i;
    QByteArrayView k, v;
    if (KeyLine(lines[i].text, &k, &v)) {
      loc.lastKeyLine = i;
      if (loc.keyLine < 0 && SameName(k, keyName)) loc.keyLine = i;
    }
  }
  return loc;
}

// A value as the caller reads it: surrounding double quotes gone, cut to the
// caller's buffer.
QString ValueText(QByteArrayView v, int bufferSize) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.sliced(1, v.size() - 2);
  // No more bytes are decoded than the buffer can take characters.
  if (bufferSize > 0 && v.size() > qsizetype(bufferSize) * 4) v = v.first(qsizetype(bufferSize) * 4);
  QString result = QString::fromUtf8(v);
  if (bufferSize > 0 && result.size() > bufferSize - 1) result.truncate(bufferSize - 1);
  return result;
}

// The file as it stands before a change: empty when there is none yet; false
// when it is there but cannot be read, so a change would throw away what it
// holds.
bool ReadForChange(const QString& file, QByteArray& data, bool& exists) {
  exists = QFileInfo::exists(file);
  ProfileSnapshot snapshot(file);
  data = snapshot.Bytes();
  return snapshot.Unreadable().isEmpty();
}

bool WriteAll(const QString& file, const QByteArray& data) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(data);
  return f.commit();
}

QByteArray Flatten(const QString& s) {
  QByteArray b = s.toUtf8();
  for (char& c : b)
    if (c == '\n' || c == '\r') c = ' ';
  return b;
}

}  // namespace

ProfileSnapshot::ProfileSnapshot(const QString& file) {
  QFile f(file);
  if (!QFileInfo::exists(file)) return;
  // A file that opens but fails while being read is as unreadable as one
  // that does not open; its keys read as missing.
  if (!f.open(QIODevice::ReadOnly) || (data_ = f.readAll(), f.error() != QFileDevice::NoError)) {
    unreadable_ = f.errorString();
    data_.clear();
  }
}

QStringList ProfileSnapshot::Read(const std::vector<ProfileQuery>& queries) const {
  QStringList values;
  std::vector<bool> found(queries.size(), false);
  for (const ProfileQuery& q : queries) values.append(q.defaultValue);
  // The queries by section; of each section only its first appearance in
  // the file counts.
  struct Section {
    Name name;
    std::vector<size_t> queries;
    bool seen = false;
  };
  std::vector<Section> sections;
  for (size_t i = 0; i < queries.size(); ++i) {
    const Name name(queries[i].section);
    auto same = [&name](const Section& s) { return s.name.text.compare(name.text, Qt::CaseInsensitive) == 0; };
    auto at = std::find_if(sections.begin(), sections.end(), same);
    if (at == sections.end()) at = sections.insert(sections.end(), Section{name, {}, false});
    at->queries.push_back(i);
  }
  std::vector<Name> keys;
  for (const ProfileQuery& q : queries) keys.emplace_back(q.key);

  // One pass: lines outside the sections asked for are only looked at for a
  // section header.
  const QByteArrayView data(data_);
  Section* current = nullptr;
  size_t unseen = sections.size();
  for (qsizetype pos = ByteOrderMarkLength(data); pos < data.size();) {
    const Line line = LineAt(data, pos);
    pos = line.end;
    if (const std::optional<QByteArrayView> name = SectionName(line.text)) {
      current = nullptr;
      if (unseen == 0) break;  // every section asked for is behind
      for (Section& s : sections)
        if (!s.seen && SameName(*name, s.name)) {
          s.seen = true;
          --unseen;
          current = &s;
          break;
        }
      continue;
    }
    QByteArrayView k, v;
    if (!current || !KeyLine(line.text, &k, &v)) continue;
    for (size_t i : current->queries)
      if (!found[i] && SameName(k, keys[i])) {
        found[i] = true;
        values[qsizetype(i)] = ValueText(v, queries[i].bufferSize);
      }
  }
  // Defaults are cut to the buffer as well.
  for (size_t i = 0; i < queries.size(); ++i) {
    const int size = queries[i].bufferSize;
    if (!found[i] && size > 0 && values[qsizetype(i)].size() > size - 1) values[qsizetype(i)].truncate(size - 1);
  }
  return values;
}

QString ProfileSnapshot::Read(const QString& section, const QString& key, const QString& defaultValue,
                              int bufferSize) const {
  return Read({{section, key, defaultValue, bufferSize}}).value(0);
}

QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& defaultValue, int bufferSize) {
  return ProfileSnapshot(file).Read(section, key, defaultValue, bufferSize);
}

namespace {

// Sets one key in the file's bytes.
void SetEntry(QByteArray& data, const QString& section, const QString& key, const QString& value) {
  std::vector<Line> lines = SplitLines(data);
  Location loc = Find(lines, section, key);
  QByteArray entry = Flatten(key.trimmed()) + '=' + Flatten(value) + '\n';

  if (loc.keyLine >= 0) {
    const Line& l = lines[loc.keyLine];
    data.replace(l.begin, l.end - l.begin, entry);
  } else if (loc.sectionLine >= 0) {
    // New keys go after the last key of the section (or its header), so that
    // blank lines and comments that close the section stay below them.
    const Line& l = lines[loc.lastKeyLine >= 0 ? loc.lastKeyLine : loc.sectionLine];
    qsizetype at = l.end;
    if (at == data.size() && !data.endsWith('\n')) {
      data.append('\n');
      at = data.size();
    }
    data.insert(at, entry);
  } else {
    if (!data.isEmpty() && !data.endsWith('\n')) data.append('\n');
    data.append('[' + Flatten(section.trimmed()) + "]\n" + entry);
  }
}

}  // namespace

bool WriteProfileString(const QString& file, const QString& section, const QString& key,
                        const QString& value) {
  return WriteProfileStrings(file, {{section, key, value}});
}

bool WriteProfileStrings(const QString& file, const std::vector<ProfileEntry>& entries) {
  return WriteProfileStrings(file, ProfileSnapshot(file), entries);  // a missing file is made
}

bool WriteProfileStrings(const QString& file, const ProfileSnapshot& current,
                         const std::vector<ProfileEntry>& entries) {
  if (!current.Unreadable().isEmpty()) return false;
  QByteArray data = current.Bytes();
  for (const ProfileEntry& e : entries) SetEntry(data, e.section, e.key, e.value);
  return WriteAll(file, data);
}

QString ProfileUnreadable(const QString& file) { return ProfileSnapshot(file).Unreadable(); }

bool DeleteProfileKey(const QString& file, const QString& section, const QString& key) {
  bool exists = false;
  QByteArray data;
  if (!ReadForChange(file, data, exists)) return false;
  if (!exists) return true;
  std::vector<Line> lines = SplitLines(data);
  Location loc = Find(lines, section, key);
  if (loc.keyLine < 0) return true;
  const Line& l = lines[loc.keyLine];
  data.remove(l.begin, l.end - l.begin);
  return WriteAll(file, data);
}

}  // namespace platform
