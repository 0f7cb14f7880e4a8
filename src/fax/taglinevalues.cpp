/*
 * Turns the user's mail settings into tag-line values, leaving sender fields that still hold their
 * prompt empty.
 */
#include "fax/taglinevalues.h"

namespace fax {

faximage::TagLineValues TagLineValuesFrom(const mail::MailSettings& settings) {
  const auto given = [](const QString& value, const QString& prompt) {
    // Compared before trimming, so a prompt with extra blanks counts as given.
    return value == prompt ? QString() : value.trimmed();
  };
  faximage::TagLineValues values;
  values.format = settings.tagLine;
  values.senderName = given(settings.senderName, mail::kSenderNamePrompt);
  values.senderAddress = given(settings.senderAddress, mail::kSenderAddressPrompt);
  values.faxNumber = settings.faxNumber.trimmed();
  return values;
}

}  // namespace fax
