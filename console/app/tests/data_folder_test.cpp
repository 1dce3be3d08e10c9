// The console's data folder: where it lies, and what a first run puts into it from
// the shipped data without touching what the user keeps there.
#include "console/app/data_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/scoped_environment.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DataFolderTest, LiesBelowXdgDataHomeElseBelowHome) {
  testing::ScopedEnvironment env;
  env.Set("HOME", "/home/admin");
  env.Set("XDG_DATA_HOME", "/data/admin");
  EXPECT_EQ(ConsoleDataFolder(), fs::path("/data/admin/vmr"));
  env.Set("XDG_DATA_HOME", "");
  EXPECT_EQ(ConsoleDataFolder(), fs::path("/home/admin/.local/share/vmr"));
}

TEST(DataFolderTest, SeedingCopiesTheMissingShippedFilesAndKeepsTheUsersOwn) {
  testing::TempRoot root;
  const fs::path shipped = root.path() / "share", folder = root.path() / "data";
  fs::create_directories(shipped);
  fs::create_directories(folder);
  for (std::string_view name : kSeededFiles) std::ofstream(shipped / std::string(name)) << "shipped " << name;
  std::ofstream(shipped / "vxmgr.msg") << "not the console's own";
  std::ofstream(folder / "vxmgr.ems") << "0x30003 my own text";

  SeedDataFolder(folder, shipped);
  EXPECT_EQ(Read(folder / "vxmgr.ems"), "0x30003 my own text");
  EXPECT_EQ(Read(folder / "vxmgr.help"), "shipped vxmgr.help");
  EXPECT_EQ(Read(folder / "vmr.bmp"), "shipped vmr.bmp");
  EXPECT_FALSE(fs::exists(folder / "vxmgr.msg"));

  // Nothing shipped (a program that finds no data folder): nothing is copied.
  fs::remove(folder / "vmr.bmp");
  SeedDataFolder(folder, {});
  EXPECT_FALSE(fs::exists(folder / "vmr.bmp"));
}

}  // namespace
}  // namespace vmr::console
