// The tests' own machines (testing/vmr-test-ns) with a checkout wherever it lies: a
// program in a folder under /tmp (or any other) runs through the launcher and finds
// its own files and an installed tree beside it, what it writes into its own folder
// reaches it, and what it writes anywhere else in /tmp stays private to its machine.
//
// This test runs in a machine of its own already: its /tmp is this machine's /tmp as
// the launcher inside it sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path Launcher() { return fs::path(std::getenv("VMR_TEST_SOURCE_DIR")) / "testing/vmr-test-ns"; }

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Runs `launcher program` in `folder` with `prefix` as VMR_TEST_PREFIX (when not empty);
// the exit status, or -1.
int RunThroughLauncher(const fs::path& program, const fs::path& folder, const fs::path& prefix) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (prefix.empty()) {
      ::unsetenv("VMR_TEST_PREFIX");
    } else {
      ::setenv("VMR_TEST_PREFIX", prefix.c_str(), 1);
    }
    const std::string launcher = Launcher().string();
    ::execl(launcher.c_str(), launcher.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the program reports, into its build tree: the file there, the file of the
// installed tree, whether it sees this machine's /tmp, and where it runs.
constexpr const char kProbe[] = R"sh(#!/bin/sh
here=$(dirname "$0")
echo private > /tmp/written-inside
{
  echo "beside: $(cat "$here/../beside.txt")"
  [ -n "${VMR_TEST_PREFIX:-}" ] && echo "installed: $(cat "$VMR_TEST_PREFIX/share/vmr/shipped.txt")"
  [ -e /tmp/left-outside ] && echo "sees the outer /tmp"
  echo "runs in: $(pwd)"
} > "$here/../report.txt"
)sh";

class TestMachineTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::system(("'" + Launcher().string() + "' --check").c_str()) != 0) {
      GTEST_SKIP() << "no namespaces can be made here";
    }
    ::unlink("/tmp/written-inside");
  }
  void TearDown() override {
    std::error_code ec;
    if (!checkout_.empty()) fs::remove_all(checkout_.parent_path(), ec);
  }

  fs::path checkout_;
};

TEST_P(TestMachineTest, AProgramInAFolderSeesItsFilesAndKeepsWhatItWritesInTmpPrivate) {
  checkout_ = fs::path(GetParam()) / ("vmr ns " + std::to_string(::getpid())) / "check out";
  const fs::path program = checkout_ / "build/bin/probe";
  Write(program, kProbe);
  fs::permissions(program, fs::perms::owner_all);
  // A build tree, found from its program; the test runs in a folder of it, as ctest
  // runs one.
  Write(checkout_ / "build/CMakeCache.txt", "");
  Write(checkout_ / "build/beside.txt", "the build's own file");
  fs::create_directories(checkout_ / "build/tests");
  Write("/tmp/left-outside", "not for the test");
  const fs::path stage = "/tmp/vmr-stage-" + std::to_string(::getpid()) + "/usr";
  Write(stage / "share/vmr/shipped.txt", "the installed file");

  EXPECT_EQ(RunThroughLauncher(program, checkout_ / "build/tests", stage), 0);

  const std::string report = Read(checkout_ / "build/report.txt");
  EXPECT_NE(report.find("beside: the build's own file"), std::string::npos) << report;
  EXPECT_NE(report.find("installed: the installed file"), std::string::npos) << report;
  EXPECT_NE(report.find("runs in: " + (checkout_ / "build/tests").string()), std::string::npos) << report;
  EXPECT_EQ(report.find("sees the outer /tmp"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists("/tmp/written-inside")) << "what the program wrote in its /tmp is seen outside";

  std::error_code ec;
  fs::remove_all(stage.parent_path(), ec);
  fs::remove("/tmp/left-outside", ec);
}

INSTANTIATE_TEST_SUITE_P(Folders, TestMachineTest, ::testing::Values("/tmp", "/var/tmp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(1) == "tmp" ? std::string("UnderTmp")
                                                                             : std::string("UnderVarTmp");
                         });

// Listing a program's tests, as the build's test discovery does, with no machine root
// given: the program gets a scratch root of its own, which is gone afterwards, and
// never this machine's.
TEST(TestListingTest, ListingTestsWithoutAMachineRootTouchesNoRealOne) {
  const fs::path folder = fs::temp_directory_path() / ("vmr listing " + std::to_string(::getpid()));
  const fs::path program = folder / "lister";
  // It reports its machine root and makes a named object there, as a library loaded
  // by a test program does; without a root given it makes nothing.
  Write(program, "#!/bin/sh\nprintf '%s' \"${VMR_ROOT:-}\" > \"$(dirname \"$0\")/root.txt\"\n"
                 "[ -n \"${VMR_ROOT:-}\" ] || exit 3\n"
                 "mkdir -p \"$VMR_ROOT/mutex\" && touch \"$VMR_ROOT/mutex/made\"\n");
  fs::permissions(program, fs::perms::owner_all);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("VMR_ROOT");
    const std::string launcher = Launcher().string();
    ::execl(launcher.c_str(), launcher.c_str(), program.c_str(), "--gtest_list_tests",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string root = Read(folder / "root.txt");
  EXPECT_FALSE(root.empty());
  EXPECT_NE(fs::path(root).lexically_normal(), fs::path("/var/lib/vmr"));
  EXPECT_FALSE(fs::exists(root)) << root << " was left behind";
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
