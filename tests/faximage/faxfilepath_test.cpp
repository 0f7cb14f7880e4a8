#include "faximage/faxfilepath.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

namespace {

TEST(FaxFilePath, NameFollowsOutputKind) {
  EXPECT_EQ(faximage::ComputeFaxFilePath("/opt/telvora/", faximage::OutputKind::Tiff),
            "/opt/telvora/fax.tif");
  EXPECT_EQ(faximage::ComputeFaxFilePath("/opt/telvora/", faximage::OutputKind::PostScript),
            "/opt/telvora/fax.ps");
}

TEST(FaxFilePath, ProgramFolderIsTheOverrideWithOneSlash) {
  // The test environment points TELVORA_PROGRAM_DIR at its program folder.
  EXPECT_EQ(faximage::ComputeProgramFolder(), testenv::ProgramDir() + "/");
}

}  // namespace
