// The build's test programs listed as an administrator lists them, each with
// --gtest_list_tests, on a machine without a display and without the suite set up:
// each listing ends with status 0, names its tests, and leaves nothing behind (no
// machine root made by a library that starts when it is loaded).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_root.h"

namespace {

namespace fs = std::filesystem;

fs::path OwnFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Runs `program --gtest_list_tests` without a display, on the machine root `root`;
// its exit status, and what it wrote in *said.
int List(const fs::path& program, const fs::path& root, std::string* said) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VMR_ROOT='" +
                              root.string() + "' '" + program.string() + "' --gtest_list_tests 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said->append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TestProgramListing, EachProgramListsItsTestsWithoutADisplayAndLeavesNoMachineRoot) {
  const struct {
    const char* program;
    const char* names;  // a test the listing names
  } cases[] = {
      {"notify_herald_test", "FileHasTheGoldenBytes"},
#ifdef VMR_WITH_WIDGET_TESTS
      {"console_config_widgets_test", "windowShowsBothViewsAndTabs()"},
      {"console_config_wiring_test", "informationOpensTheSheetOfTheSelectedObject()"},
      {"console_monitor_widgets_test", "systemMonitorShowsServersEventsAndCounts()"},
      {"console_settings_widgets_test", "activityWindowShowsJobsAndSendsCommands()"},
#endif
  };
  vmr::testing::TempRoot scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path absent = scratch.path() / c.program;
    std::string said;
    EXPECT_EQ(List(OwnFolder() / c.program, absent, &said), 0) << said;
    EXPECT_NE(said.find(c.names), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(absent)) << "listing made the machine root";
  }
}

}  // namespace
