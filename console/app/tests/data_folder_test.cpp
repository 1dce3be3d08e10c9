// The console's data folder: where it lies.
#include "console/app/data_folder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>


#include "testing/scoped_environment.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderTest, LiesBelowXdgDataHomeElseBelowHome) {
  testing::ScopedEnvironment env;
  env.Set("HOME", "/home/admin");
  env.Set("XDG_DATA_HOME", "/data/admin");
  EXPECT_EQ(ConsoleDataFolder(), fs::path("/data/admin/vmr"));
  env.Set("XDG_DATA_HOME", "");
  EXPECT_EQ(ConsoleDataFolder(), fs::path("/home/admin/.local/share/vmr"));
}

// Without HOME (a console started by a service manager, say) the folder is below the
// user's home in the password database, never in a folder every user shares.
TEST(DataFolderTest, WithoutHomeLiesBelowThePasswordDatabasesHome) {
  testing::ScopedEnvironment env;
  env.Set("XDG_DATA_HOME", "");
  env.Set("HOME", "");  // taken as unset
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(ConsoleDataFolder(), fs::path(user->pw_dir) / ".local/share/vmr");
}

// A folder is used only when it is the user's and no other user may write it; the
// reason names the folder.
TEST(DataFolderTest, AFolderOfAnotherUserOrOneEveryUserMayWriteIsRefusedWithTheReason) {
  testing::TempRoot root;
  const fs::path before = fs::current_path();
  const struct {
    const char* name;
    mode_t mode;  // 0: not made beforehand
    uid_t owner;
    const char* refused;  // nullptr: used
  } cases[] = {
      {"new/below/vmr", 0, 0, nullptr},
      {"own", 0755, ::geteuid(), nullptr},
      {"open", 0777, ::geteuid(), "may be written by every user"},
      {"sticky", 01777, ::geteuid(), "may be written by every user"},
      {"strangers", 0700, 65534, "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root.path() / c.name;
    if (c.mode != 0) {
      ASSERT_EQ(::mkdir(folder.c_str(), c.mode), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
      ASSERT_EQ(::chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    const std::string said = EnterDataFolder(folder);
    if (c.refused) {
      EXPECT_NE(said.find("the data folder " + folder.string()), std::string::npos) << said;
      EXPECT_NE(said.find(c.refused), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
      EXPECT_EQ(fs::current_path(), folder);
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      if (c.mode == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
    }
    fs::current_path(before);
  }
}

}  // namespace
}  // namespace vmr::console
