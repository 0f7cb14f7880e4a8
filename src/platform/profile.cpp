#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace platform {
namespace {

// The Windows functions treat blanks and tabs as the white space around names
// and values.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray Trim(const QByteArray& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.mid(b, e - b);
}

bool SameName(const QByteArray& raw, const QString& name) {
  return QString::fromUtf8(raw).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

struct Line {
  qsizetype begin = 0;  // offset of the first byte of the line
  qsizetype end = 0;    // offset just past the line, including its '\n'
  QByteArray text;      // the line without its terminator
};

std::vector<Line> SplitLines(const QByteArray& data) {
  std::vector<Line> lines;
  qsizetype pos = 0;
  while (pos < data.size()) {
    qsizetype nl = data.indexOf('\n', pos);
    qsizetype stop = nl < 0 ? data.size() : nl;
    lines.push_back({pos, nl < 0 ? data.size() : nl + 1, data.mid(pos, stop - pos)});
    pos = nl < 0 ? data.size() : nl + 1;
  }
  return lines;
}

std::optional<QByteArray> SectionName(const QByteArray& line) {
  QByteArray t = Trim(line);
  if (!t.startsWith('[')) return std::nullopt;
  qsizetype close = t.indexOf(']');
  if (close < 0) return std::nullopt;
  return Trim(t.mid(1, close - 1));
}

// Splits "key = value" into its parts; lines without '=' and comments are no keys.
bool KeyLine(const QByteArray& line, QByteArray* key, QByteArray* value) {
  QByteArray t = Trim(line);
  if (t.isEmpty() || t[0] == ';') return false;
  qsizetype eq = t.indexOf('=');
  if (eq < 0) return false;
  *key = Trim(t.left(eq));
  *value = Trim(t.mid(eq + 1));
  return true;
}

struct Location {
  int sectionLine = -1;  // index of the "[section]" line
  int lastLine = -1;     // last line belonging to the section
  int lastKeyLine = -1;  // last key line in the section
  int keyLine = -1;      // the matching key line
  QByteArray value;
};

Location Find(const std::vector<Line>& lines, const QString& section, const QString& key) {
  Location loc;
  for (int i = 0; i < int(lines.size()); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (loc.sectionLine >= 0) break;  // the first matching section wins
      if (SameName(*name, section)) loc.sectionLine = loc.lastLine = i;
      continue;
    }
    if (loc.sectionLine < 0) continue;
    loc.lastLine = i;
    QByteArray k, v;
    if (KeyLine(lines[i].text, &k, &v)) {
      loc.lastKeyLine = i;
      if (loc.keyLine < 0 && SameName(k, key)) {
        loc.keyLine = i;
        loc.value = v;
      }
    }
  }
  return loc;
}

QByteArray ReadAll(const QString& file, bool* exists) {
  QFile f(file);
  *exists = f.open(QIODevice::ReadOnly);
  return *exists ? f.readAll() : QByteArray();
}

// The file as it stands before a change: empty when there is none yet; false
// when it is there but cannot be read, so a change would throw away what it
// holds.
bool ReadForChange(const QString& file, QByteArray& data, bool& exists, QString* reason = nullptr) {
  QFile f(file);
  exists = QFileInfo::exists(file);
  if (!exists) return true;
  // A file that opens but fails while being read is as unreadable as one
  // that does not open.
  const bool read = f.open(QIODevice::ReadOnly) && (data = f.readAll(), f.error() == QFileDevice::NoError);
  if (!read && reason) *reason = f.errorString();
  return read;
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

QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& defaultValue, int bufferSize) {
  bool exists = false;
  QByteArray data = ReadAll(file, &exists);
  QString result = defaultValue;
  if (exists) {
    Location loc = Find(SplitLines(data), section, key);
    if (loc.keyLine >= 0) {
      QByteArray v = loc.value;
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.mid(1, v.size() - 2);
      result = QString::fromUtf8(v);
    }
  }
  if (bufferSize > 0 && result.size() > bufferSize - 1) result.truncate(bufferSize - 1);
  return result;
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
  bool exists = false;  // a missing file is made
  QByteArray data;
  if (!ReadForChange(file, data, exists)) return false;
  for (const ProfileEntry& e : entries) SetEntry(data, e.section, e.key, e.value);
  return WriteAll(file, data);
}

QString ProfileUnreadable(const QString& file) {
  QByteArray data;
  bool exists = false;
  QString reason;
  return ReadForChange(file, data, exists, &reason) ? QString() : reason;
}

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
