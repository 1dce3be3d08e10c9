// The harness finds the suite's programs, libraries and data in its own build tree
// with nothing set (as a benchmark started by hand is), and a variable overrides it.
#include "testing/suite_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/scoped_environment.h"

namespace vmr::testing {
namespace {

namespace fs = std::filesystem;

TEST(SuiteFoldersTest, WithNothingSetTheBuildTreeOfTheRunningProgramIsUsed) {
  ScopedEnvironment env;
  for (const char* name : {"VMR_BIN_DIR", "VMR_LIB_DIR", "VMR_DATA_DIR"}) env.Set(name, "");
  EXPECT_TRUE(fs::exists(SuiteProgram("arraysvc")));
  EXPECT_TRUE(fs::exists(SuiteLibraryFolder() / "libvxmapi.so"));
  EXPECT_TRUE(fs::exists(SuiteDataFolder() / "vxmgr.ems"));
}

TEST(SuiteFoldersTest, AVariableOverridesTheLayoutAndTheOthersFollowThePrograms) {
  struct Case {
    const char* bin;
    const char* lib;
    fs::path program, library, data;
  };
  const Case cases[] = {
      {"/stage/usr/bin", "", "/stage/usr/bin/arraysvc", "/stage/usr/lib/vmr", "/stage/usr/share/vmr"},
      {"/stage/usr/bin", "/elsewhere/lib", "/stage/usr/bin/arraysvc", "/elsewhere/lib", "/stage/usr/share/vmr"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env;
    env.Set("VMR_BIN_DIR", c.bin);
    env.Set("VMR_LIB_DIR", c.lib);
    env.Set("VMR_DATA_DIR", "");
    EXPECT_EQ(SuiteProgram("arraysvc"), c.program);
    EXPECT_EQ(SuiteLibraryFolder(), c.library);
    EXPECT_EQ(SuiteDataFolder(), c.data);
  }
}

}  // namespace
}  // namespace vmr::testing
