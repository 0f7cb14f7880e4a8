/*
 * Checks that the fax file path is the work folder followed by a name chosen by output kind, and
 * that the program folder is the override ending in one slash.
 */
#include "faximage/faxfilepath.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/testenv.h"

namespace {

TEST(FaxFilePath, NameFollowsOutputKindInTheWorkFolder) {
  const QString folder = platform::WorkFolder();
  // An empty folder would turn the expected paths into bare file names, so the checks below could
  // pass without showing that the folder is put in front.
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_EQ(faximage::ComputeFaxFilePath(faximage::OutputKind::Tiff), folder + "fax.tif");
  EXPECT_EQ(faximage::ComputeFaxFilePath(faximage::OutputKind::PostScript), folder + "fax.ps");
}

TEST(FaxFilePath, ProgramFolderIsTheOverrideWithOneSlash) {
  // The test environment points TELVORA_PROGRAM_DIR at its program folder.
  EXPECT_EQ(platform::ProgramFolder(), testenv::ProgramDir() + "/");
}

}  // namespace
