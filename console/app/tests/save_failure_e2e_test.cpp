// A console that cannot write its files when it ends (its folder made read-only, or
// its disk full, while it runs): the old files stay whole, and it says which file
// could not be saved and why. vmrlocal, offscreen against arraysvc.
//
// The console's folder is a mount of its own in a mount namespace of this test's
// own, so that nothing outside the test sees it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "console/core/sessions/data_store.h"
#include "platform/window_endpoint.h"
#include "testing/arraysvc_process.h"
#include "testing/console_process.h"
#include "testing/temp_root.h"


namespace vmr::console {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = ReadAll(e.path());
  return files;
}

// vmrlocal with its data folder below `data_home` and its standard error on a pipe.
class Console {
 public:
  explicit Console(const fs::path& data_home)
      : pid_(vmr::testing::StartOffscreen("vmrlocal", data_home, &err_)) {}
  ~Console() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  bool WaitForWindow() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      for (const auto& w : platform::ListWindows()) {
        if (w.pid == pid_ && w.title.rfind("Corvane VMR Management Software", 0) == 0) return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Ends it with SIGTERM; its exit status (-1 when it did not end in time) and, in
  // *said, its standard error.
  int Quit(std::string* said) {
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    char buf[512];
    for (ssize_t n; (n = ::read(err_, buf, sizeof buf)) > 0;) said->append(buf, static_cast<size_t>(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int err_ = -1;
  pid_t pid_ = -1;
};

// Fills the file system of `folder` to the last byte.
void FillUp(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

TEST(ConsoleSaveFailureTest, AFileThatCannotBeSavedAtTheEndIsReportedAndLeftWhole) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of its own can be made: " << std::strerror(errno);
  }
  testing::TempRoot root;
  testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());

  const struct {
    const char* what;
    const char* reason;
    std::function<void(const fs::path&)> spoil;  // done while the console runs
  } cases[] = {
      {"a folder made read-only", "Read-only file system",
       [](const fs::path& folder) {
         ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
             << std::strerror(errno);
       }},
      {"a full disk", "No space left on device", [](const fs::path& folder) { FillUp(folder); }},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path home = root.path() / ("data" + std::to_string(++run));
    const fs::path folder = home / "vmr";
    fs::create_directories(folder);
    // The folder is a small file system of its own, the user's alone (a tmpfs root is
    // open to every user unless told otherwise, and the console refuses such a folder).
    ASSERT_EQ(::mount("vmr-console", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    {
      // A first run writes the console's files.
      Console first(home);
      ASSERT_TRUE(first.WaitForWindow()) << "no console window";
      std::string said;
      ASSERT_EQ(first.Quit(&said), 0) << said;
    }
    // A setting the next run holds otherwise than the file does: a ping interval
    // out of range is read as the default, and written back so.
    fs::path list = folder / kLocalServerListFile;
    std::string bytes = ReadAll(list);
    ASSERT_GE(bytes.size(), 12u);
    bytes.replace(8, 4, std::string("\xfb\xff\xff\xff", 4));
    std::ofstream(list, std::ios::binary | std::ios::trunc) << bytes;
    const auto before = Files(folder);

    Console console(home);
    ASSERT_TRUE(console.WaitForWindow()) << "no console window";
    c.spoil(folder);
    std::string said;
    EXPECT_EQ(console.Quit(&said), 0) << said;

    // The old files are whole; each that could not be written is named with the reason.
    auto after = Files(folder);
    after.erase("filler");
    EXPECT_EQ(after, before);
    for (const std::string& file : {std::string(kLocalServerListFile), std::string("vmr.dfl")}) {
      const std::string line = "could not be saved to " + (folder / file).string() + " (" + c.reason + ")";
      EXPECT_NE(said.find(line), std::string::npos) << "nothing said about " << file << ": " << said;
    }
    ::umount2(folder.c_str(), MNT_DETACH);
  }
}

}  // namespace
}  // namespace vmr::console
