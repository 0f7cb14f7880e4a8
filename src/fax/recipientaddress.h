#pragma once
// The recipient's address at the remote-printing e-mail gateway, built from
// what the send-fax form holds: prefix, name, optional "/" and company, "@",
// fax number, postfix.
#include <QString>

namespace fax {

struct RecipientAddress {
  bool ok = false;
  QString address;  // when ok
  QString error;    // the message to show when not ok
};

// Name and company become local-part safe (see LocalPartSafe) and are cut to
// 30 characters. The local part they make with the prefix is then a valid
// dot-atom: a dot that would start or end it, or follow another dot, is left
// out ("remote-printer." alone gives "remote-printer", a company "Acme Inc."
// gives ".../Acme_Inc@..."); a valid local part stays as it is. The number loses "( )-./" and keeps, of
// the rest, only letters, digits and hyphens, as the domain part allows; a
// number with nothing left is refused ("Fax Number cannot be blank !").
RecipientAddress MakeRecipientAddress(const QString& name, const QString& company,
                                      const QString& faxNumber, const QString& prefix,
                                      const QString& postfix);

// `text` as an unquoted local part may hold it: accented Latin letters lose
// their accents ("Müller" -> "Muller", "ß" -> "ss"), and every other
// character that may not stand there, blanks included, turns into "_".
QString LocalPartSafe(const QString& text);

// The first character of a typed fax number that the form's number field
// would not take (it takes digits and "( )-./"; a "+" may lead), or an empty
// string when there is none.
QString RefusedNumberCharacter(const QString& number);

}  // namespace fax
