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

}  // namespace

QString LocalPartSafe(const QString& text) {
  QString out;
  out.reserve(text.size());
  // Walk by code point so a character outside the basic plane gives one "_".
  for (char32_t c : text.toUcs4())
    out.append(AllowedInLocalPart(c) ? QChar(static_cast<char16_t>(c)) : QChar(u'_'));
  return out;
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

  r.address = prefix + safeName;
  if (!safeCompany.isEmpty()) r.address += QLatin1Char('/') + safeCompany;
  r.address += QLatin1Char('@') + number + postfix;
  r.ok = true;
  return r;
}

}  // namespace fax
