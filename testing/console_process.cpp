/*
 * Runs a console program offscreen with its data folder redirected and watches it from the test.
 * WaitForWindow polls the platform's window list for a window owned by the child's pid whose title
 * starts with a fixed prefix. WaitExit polls waitpid within a bound and kills the child when the
 * bound passes. Once any of these has reaped the child, reaped_ makes Signal, WaitExit and the
 * destructor leave that pid alone, because it may already belong to another process.
 */
#include "testing/console_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "testing/suite_folders.h"
#include "testing/tied_child.h"

extern char** environ;

namespace vmr::testing {
namespace {

// The console's window titles begin with this.
constexpr const char kConsoleTitle[] = "Corvane VMR Management Software";

}  // namespace

pid_t StartOffscreen(const std::string& program, const std::filesystem::path& data_home,
                     int* standard_error) {
  std::string path = SuiteProgram(program).string();
  std::filesystem::create_directories(data_home);
  // Everything the child needs is made before the fork.
  std::vector<std::string> env_text;
  // Any inherited XDG_DATA_HOME or QT_QPA_PLATFORM entry is left out, so the two entries added
  // below are the only ones the child sees.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
    env_text.push_back(entry);
  }
  env_text.push_back("XDG_DATA_HOME=" + data_home.string());
  env_text.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {path.data(), nullptr};
  if (standard_error == nullptr) return SpawnTied(path.c_str(), argv, env.data());
  *standard_error = -1;
  int err[2];
  // If no pipe can be made, nothing is started and *standard_error stays -1.
  if (::pipe2(err, O_CLOEXEC) != 0) return -1;
  // The child takes the pipe as its standard error across the fork.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  // For the spawn, the test's own standard error briefly points at the pipe: dup2 clears
  // close-on-exec on descriptor 2, so the child inherits the write end there. The parent then
  // restores its standard error and closes its copy of the write end, so the reader sees end of
  // file once the child's copies close.
  const pid_t pid = SpawnTied(path.c_str(), argv, env.data());
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(err[1]);
  *standard_error = err[0];
  return pid;
}

ConsoleProcess::ConsoleProcess(const std::string& program, const std::filesystem::path& data_home)
    : data_home_(data_home), pid_(StartOffscreen(program, data_home)) {}

ConsoleProcess::~ConsoleProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

platform::WindowHandle ConsoleProcess::WaitForWindow(long budget_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  const std::string title = kConsoleTitle;
  // The window list is checked before the exit, so a window that appears just before the program
  // ends is still returned.
  while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
    for (const auto& w : platform::ListWindows()) {
      if (w.pid == pid_ && w.title.compare(0, title.size(), title) == 0) return w.handle;
    }
    // Marks the child as collected here, so no later call signals or waits on a pid that may have
    // been reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return platform::kNoWindow;
}

void ConsoleProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

int ConsoleProcess::WaitExit(long budget_ms) {
  if (pid_ <= 0 || reaped_) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  int status = 0;
  // A status of 0 from waitpid means the child still runs. Any other result ends the loop,
  // including an error, which then gives -1 below.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A console ended by SIGTERM (15) gives 128 + 15 = 143.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace vmr::testing
