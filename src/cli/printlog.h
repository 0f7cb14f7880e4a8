#pragma once
// --log: the record of sent faxes on stdout.
#include <QDateTime>

namespace cli {

// A table for people, or one JSON object a line; only the faxes sent from
// `since` on (all when it is not valid). Returns the exit code.
int PrintLog(const QDateTime& since, bool json);

}  // namespace cli
