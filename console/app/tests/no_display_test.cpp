// vmrdesk and vmrlocal where no display can be opened: each says so in its own words,
// with what it looked at, and ends with status 1 (Qt alone would abort).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_root.h"
#include "testing/tied_child.h"

extern char** environ;

namespace {

struct Ended {
  int status = -1;  // the raw wait status; -1 when it did not end in time
  std::string said;
};

// Runs $VMR_BIN_DIR/<program> without any of the display variables but `extra`.
Ended RunWithout(const std::string& program, const std::vector<std::string>& extra,
                 const std::string& data_home) {
  const char* bin = std::getenv("VMR_BIN_DIR");
  std::string path = std::string(bin ? bin : ".") + "/" + program;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0) {
      continue;
    }
    env_text.push_back(entry);
  }
  env_text.push_back("XDG_DATA_HOME=" + data_home);
  env_text.insert(env_text.end(), extra.begin(), extra.end());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {path.data(), nullptr};
  int err[2];
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  const pid_t pid = vmr::testing::SpawnTied(path.c_str(), argv, env.data());
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(err[1]);
  Ended ended;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) ended.said.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended.status = status;
  return ended;
}

TEST(ConsoleWithoutDisplay, SaysWhereItLookedAndEndsWithStatusOne) {
  const struct {
    std::vector<std::string> env;
    const char* looked;  // what the message names
  } cases[] = {
      {{}, "DISPLAY is not set, WAYLAND_DISPLAY is not set"},
      {{"QT_QPA_PLATFORM=xcb"}, "DISPLAY is not set, WAYLAND_DISPLAY is not set, platform xcb"},
      // Named, but no X server answers there: caught while Qt opens it.
      {{"DISPLAY=:93"}, "DISPLAY=:93, WAYLAND_DISPLAY is not set"},
  };
  vmr::testing::TempRoot root;
  int run = 0;
  for (const char* program : {"vmrdesk", "vmrlocal"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " with " + c.looked);
      const Ended ended =
          RunWithout(program, c.env, (root.path() / ("data" + std::to_string(++run))).string());
      ASSERT_NE(ended.status, -1) << "did not end: " << ended.said;
      EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1)
          << ended.status << ": " << ended.said;
      EXPECT_NE(ended.said.find(std::string(program) + ": no display could be opened (" + c.looked + ")"),
                std::string::npos)
          << ended.said;
    }
  }
}

// A data folder that every user may write (one a stranger made first, say) is
// refused before the console reads or writes a file there: it says which folder and
// why, and ends with status 1.
TEST(ConsoleDataFolder, AFolderEveryUserMayWriteIsRefusedWithTheReason) {
  vmr::testing::TempRoot root;
  const std::filesystem::path shared = root.path() / "shared";
  const std::filesystem::path folder = shared / "vmr";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  for (const char* program : {"vmrdesk", "vmrlocal"}) {
    SCOPED_TRACE(program);
    const Ended ended = RunWithout(program, {"QT_QPA_PLATFORM=offscreen"}, shared.string());
    ASSERT_NE(ended.status, -1) << "did not end: " << ended.said;
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1) << ended.status << ": " << ended.said;
    EXPECT_NE(ended.said.find(std::string(program) + ": the data folder " + folder.string() +
                              " may be written by every user"),
              std::string::npos)
        << ended.said;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a file was written in the refused folder";
  }
}

}  // namespace
