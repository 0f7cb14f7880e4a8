#include "mail/mailsettings.h"

namespace mail {

MailStatus CheckSettingsForSending(const MailSettings& s) {
  // The prompt would go out as the address in MAIL FROM and the From header.
  if (NoSenderAddress(s.senderAddress)) return {MailError::kNoSenderAddress, {}};
  // The address goes into MAIL FROM and the From header, prefix and postfix
  // into every recipient's address: beyond printable ASCII a byte would go out
  // raw, or, with its top bit cleared on the wire, as a control character.
  const struct {
    const QString& value;
    const char* name;
  } checked[] = {
      {s.senderAddress, "Address"},
      {s.addressPrefix, "E-mail Prefix"},
      {s.addressPostfix, "E-mail Postfix"},
  };
  for (const auto& c : checked)
    for (QChar ch : c.value)
      if (ch.unicode() < 0x20 || ch.unicode() > 0x7e)
        return {MailError::kBadSetting, QString::fromLatin1(c.name)};
  return {};
}

}  // namespace mail
