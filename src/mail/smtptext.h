#pragma once
// Texts going into SMTP commands and coming out of replies, for the SMTP
// client's own files.
#include <QByteArray>
#include <QString>

namespace mail {

// Texts from settings and forms go into commands: keep only what cannot end
// or split a command line.
inline QByteArray CommandArgument(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out.append(c);
  }
  return out;
}
inline QByteArray CommandArgument(const QString& text) { return CommandArgument(text.toUtf8()); }

// A reply line as it may be shown to the user.
inline QString Printable(const QByteArray& line) {
  QByteArray out;
  for (char c : line.left(300)) {
    auto u = static_cast<unsigned char>(c);
    out.append(u >= 0x20 && u < 0x7F ? c : '?');
  }
  return QString::fromLatin1(out);
}

}  // namespace mail
