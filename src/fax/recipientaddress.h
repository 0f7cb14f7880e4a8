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

// Name and company become local-part safe (every character that may not
// stand in an unquoted e-mail local part, blanks included, turns into "_") and
// are cut to 30 characters. The number loses "( )-./" and keeps, of the rest,
// only letters, digits and hyphens, as the domain part allows; a number with
// nothing left is refused ("Fax Number cannot be blank !").
RecipientAddress MakeRecipientAddress(const QString& name, const QString& company,
                                      const QString& faxNumber, const QString& prefix,
                                      const QString& postfix);

// `text` with every character that may not stand in an unquoted local part
// replaced by "_".
QString LocalPartSafe(const QString& text);

}  // namespace fax
