#include "testing/console_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "testing/suite_folders.h"

extern char** environ;

namespace vmr::testing {
namespace {

// The console's window titles begin with this.
constexpr const char kConsoleTitle[] = "Corvane VMR Management Software";

}  // namespace

ConsoleProcess::ConsoleProcess(const std::string& program, const std::filesystem::path& data_home)
    : data_home_(data_home) {
  std::string path = SuiteProgram(program).string();
  std::filesystem::create_directories(data_home_);
  // Everything the child needs is made before the fork.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
    env_text.push_back(entry);
  }
  env_text.push_back("XDG_DATA_HOME=" + data_home_.string());
  env_text.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {path.data(), nullptr};
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv, env.data());
    ::_exit(127);
  }
}

ConsoleProcess::~ConsoleProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

platform::WindowHandle ConsoleProcess::WaitForWindow(long budget_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  const std::string title = kConsoleTitle;
  while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
    for (const auto& w : platform::ListWindows()) {
      if (w.pid == pid_ && w.title.compare(0, title.size(), title) == 0) return w.handle;
    }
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
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace vmr::testing
