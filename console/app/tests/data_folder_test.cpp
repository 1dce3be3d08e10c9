// The console's data folder: where it lies.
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

}  // namespace
}  // namespace vmr::console
