// Runs one of the suite's daemons (bin/cmdserver, bin/evtsender) for a test, under
// the test's machine root (the environment is inherited), and stops it with SIGTERM
// at the end; a test that dies takes the daemon with it.
#pragma once

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/suite_folders.h"
#include "testing/tied_child.h"

extern char** environ;

namespace vmr::rpc::test {

// Whether this host's rpcbind names a TCP port for version 1 of `program`: a daemon
// that serves it is up.
inline bool Registered(uint32_t program) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, program, 1, IPPROTO_TCP) != 0;
}

class DaemonProcess {
 public:
  // Starts the suite's <program> (testing/suite_folders.h). pid() is -1 when it could
  // not be started.
  explicit DaemonProcess(const std::string& program) {
    path_ = vmr::testing::SuiteProgram(program).string();
    char* argv[] = {path_.data(), nullptr};
    pid_ = vmr::testing::SpawnTied(path_.c_str(), argv, environ);
  }
  // The program run through `runner` and its arguments (such as setpriv, to run it as
  // another user); the runner's path is absolute.
  DaemonProcess(const std::string& program, std::vector<std::string> runner) {
    path_ = vmr::testing::SuiteProgram(program).string();
    runner.push_back(path_);
    std::vector<char*> argv;
    for (std::string& arg : runner) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = vmr::testing::SpawnTied(argv[0], argv.data(), environ);
  }
  ~DaemonProcess() {
    if (running()) Stop();
  }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() { return pid_ > 0 && !Exited(); }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Waits (bounded) until `ready` holds or the process has ended; true when ready.
  bool WaitUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < 1000; ++i) {
      if (ready()) return true;
      if (!running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // SIGTERM, then the exit status (-1 when it did not end on its own in time).
  int Stop() {
    Signal(SIGTERM);
    return Wait();
  }

  // Waits for the process to end by itself; its exit status, or -1 (killed).
  int Wait() {
    for (int i = 0; i < 1000 && !Exited(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!Exited()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      exited_ = true;
      return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  bool Exited() {
    if (exited_) return true;
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  std::string path_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

}  // namespace vmr::rpc::test
