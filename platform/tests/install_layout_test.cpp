// Where a program finds the suite's libraries and data: from its own folder, in the
// build tree as in an installation.
#include "platform/install_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vmr::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayoutTest, LibrariesAndDataLieBesideTheProgramsFolder) {
  // This test program runs from the build's bin/, laid out as an installation.
  const fs::path bin = ProgramFolder();
  ASSERT_FALSE(bin.empty());
  EXPECT_EQ(bin, fs::path(std::getenv("VMR_BIN_DIR")).lexically_normal());
  EXPECT_EQ(LibraryFolder(), fs::path(std::getenv("VMR_LIB_DIR")));
  EXPECT_EQ(DataFolder(), fs::path(std::getenv("VMR_DATA_DIR")));
  EXPECT_TRUE(fs::exists(LibraryFolder() / "libvmr_platform.so"));
  EXPECT_TRUE(fs::exists(DataFolder() / "vxmgr.ems"));
}

TEST(InstallLayoutTest, TheDataFolderOfAProgramPathIsItsTreesShareVmr) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/evnotify", "/usr/share/vmr"},
      {"/tmp/dest/usr/local/bin/vmrdesk", "/tmp/dest/usr/local/share/vmr"},
      {"/usr/bin/../bin/evnotify", "/usr/share/vmr"},
      {"bin/evnotify", ""},  // not absolute: no tree to speak of
      {"evnotify", ""},
      {"", ""},
  };
  for (const auto& [program, data] : cases) EXPECT_EQ(DataFolderOf(program), fs::path(data)) << program;
}

}  // namespace
}  // namespace vmr::platform
