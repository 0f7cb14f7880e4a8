#include "fax/recipientaddress.h"

#include <QList>

namespace fax {

namespace {

constexpr qsizetype kMaxNameLength = 30;
// Characters dropped from a fax number as the user may type them.
constexpr char16_t kNumberPunctuation[] = u"( )-./";
// Besides letters and digits, what an unquoted local part may hold (RFC 5322
// atext, and the dot of a dot-atom).
constexpr char16_t kLocalPartSymbols[] = u"!#$%&'*+-/=?^_`{|}~.";

// Latin letters that no decomposition takes apart, written as people write
// them without the special letter.
constexpr struct {
  char32_t letter;
  const char* plain;
} kLatinLetters[] = {
    {U'\u00df', "ss"}, {U'\u1e9e', "SS"}, {U'\u00e6', "ae"}, {U'\u00c6', "AE"}, {U'\u0153', "oe"},
    {U'\u0152', "OE"}, {U'\u00f8', "o"},  {U'\u00d8', "O"},  {U'\u0111', "d"},  {U'\u0110', "D"},
    {U'\u00f0', "d"},  {U'\u00d0', "D"},  {U'\u0142', "l"},  {U'\u0141', "L"},  {U'\u00fe', "th"},
    {U'\u00de', "Th"}, {U'\u0131', "i"},  {U'\u0127', "h"},  {U'\u0126', "H"},  {U'\u0167', "t"},
    {U'\u0166', "T"},  {U'\u0138', "k"},  {U'\u014b', "ng"}, {U'\u014a', "NG"},
};

bool AllowedInNumber(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
}

bool AllowedInLocalPart(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (const char16_t* s = kLocalPartSymbols; *s; ++s)
    if (c == *s) return true;
  return false;
}

bool IsMark(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

// `local` as a dot-atom (RFC 5322, as RFC 5321 takes it): the dots that
// would start or end it, or stand right after another dot, are left out, so
// the usual prefix "remote-printer." with nothing after it, or a company
// such as "Acme Inc.", still gives a valid address. A local part that is
// valid already comes back unchanged.
QString DotAtom(const QString& local) {
  QString out;
  out.reserve(local.size());
  for (const QChar c : local) {
    if (c == QLatin1Char('.') && (out.isEmpty() || out.endsWith(QLatin1Char('.')))) continue;
    out.append(c);
  }
  if (out.endsWith(QLatin1Char('.'))) out.chop(1);
  return out;
}

}  // namespace

QString LocalPartSafe(const QString& text) {
  QString out;
  out.reserve(text.size());
  // Taken apart first, so an accented letter is its plain letter followed by
  // its accents ("u" and a diaeresis), which are left out.
  const QList<uint> points = text.normalized(QString::NormalizationForm_KD).toUcs4();
  for (qsizetype i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (AllowedInLocalPart(c)) {
      out.append(QChar(static_cast<char16_t>(c)));
      continue;
    }
    if (IsMark(c) && i > 0) continue;  // the accent of the character before
    const char* plain = nullptr;
    for (const auto& l : kLatinLetters)
      if (l.letter == c) plain = l.plain;
    // One "_" for each character with no Latin letter, however it is encoded.
    out.append(plain ? QString::fromLatin1(plain) : QStringLiteral("_"));
  }
  return out;
}

QString RefusedNumberCharacter(const QString& number) {
  bool leading = true;  // nothing but blanks so far
  for (const char32_t c : number.toUcs4()) {
    const bool digit = c >= '0' && c <= '9';
    const bool punctuation = c < 0x10000 && QStringView(kNumberPunctuation).contains(QChar(char16_t(c)));
    if (digit || punctuation || (c == '+' && leading)) {
      leading = leading && c == ' ';
      continue;
    }
    return QString::fromUcs4(&c, 1);
  }
  return {};
}

RecipientAddress MakeRecipientAddress(const QString& name, const QString& company,
                                      const QString& faxNumber, const QString& prefix,
                                      const QString& postfix) {
  RecipientAddress r;
  // The number stands in the domain part, where only letters, digits and
  // hyphens are valid: everything else goes (the "+" of an international
  // number too; the number starts with the country code anyway).
  QString number;
  for (QChar c : faxNumber)
    if (!QStringView(kNumberPunctuation).contains(c) && AllowedInNumber(c)) number.append(c);
  if (number.isEmpty()) {
    r.error = QStringLiteral("Fax Number cannot be blank !");
    return r;
  }
  const QString safeName = LocalPartSafe(name).left(kMaxNameLength);
  const QString safeCompany = LocalPartSafe(company).left(kMaxNameLength);

  QString local = prefix + safeName;
  if (!safeCompany.isEmpty()) local += QLatin1Char('/') + safeCompany;
  r.address = DotAtom(local) + QLatin1Char('@') + number + postfix;
  r.ok = true;
  return r;
}

}  // namespace fax
