#pragma once

#include "faximage/tagline.h"
#include "mail/mailsettings.h"

namespace fax {

// The tag line's values from the user's settings: the sender's name and
// address (not the prompts that stand in for them until they are given),
// fax number and format. Kept apart from the page-making code so that a
// program that only needs the values does not link the imaging library.
faximage::TagLineValues TagLineValuesFrom(const mail::MailSettings& settings);

}  // namespace fax
