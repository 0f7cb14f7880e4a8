// The plain words for a file that cannot be written: a full disk names the
// folder and the system's reason; other failures still say where.
#include "platform/diskerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(WriteFailureText, SaysWhatHappenedAndWhere) {
  const QString page = QStringLiteral("/tmp/telvora-abc123/fax.tif");
  const struct {
    int error;
    QString expected;
  } rows[] = {
      {ENOSPC, "The disk is full: could not write the fax page in /tmp/telvora-abc123 (" + qt_error_string(ENOSPC) + ")."},
      {EDQUOT, "The disk quota is used up: could not write the fax page in /tmp/telvora-abc123 (" +
                   qt_error_string(EDQUOT) + ")."},
      {EACCES, "Could not write the fax page in /tmp/telvora-abc123 (" + qt_error_string(EACCES) + ")."},
      {0, QStringLiteral("Could not write the fax page in /tmp/telvora-abc123.")},
  };
  for (const auto& r : rows)
    EXPECT_EQ(platform::WriteFailureText(QStringLiteral("the fax page"), page, r.error).toStdString(),
              r.expected.toStdString());
}

}  // namespace
