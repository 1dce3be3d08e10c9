// Every program that waits for the array service at start-up ends at once when it is
// stopped meanwhile: the daemons, the notifier and the consoles, each started on a
// machine root without arraysvc and sent a stop signal while it says it waits.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/arraysvc_process.h"
#include "testing/console_process.h"
#include "testing/temp_root.h"


namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a program says as soon as it finds no service to connect to.
constexpr const char* kWaitNotice = "waiting up to 20 s for the array service";

// A program of the build started with its standard error on a pipe.
class WaitingProgram {
 public:
  WaitingProgram(const std::string& program, const std::string& data_home)
      : pid_(vmr::testing::StartOffscreen(program, data_home, &err_)) {}
  ~WaitingProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  // True once `text` appeared on its standard error within `budget`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds budget) {
    const auto until = Clock::now() + budget;
    while (said_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0 || err_ < 0) return false;
      pollfd fd{err_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      said_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void Signal(int sig) { ::kill(pid_, sig); }

  // The raw wait status once it has ended within `budget`; -1 when it still runs.
  int WaitEnded(std::chrono::milliseconds budget) {
    const auto until = Clock::now() + budget;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= until) return -1;
      ::usleep(10000);
    }
    pid_ = -1;
    return status;
  }

  pid_t pid() const { return pid_; }
  const std::string& said() const { return said_; }

 private:
  int err_ = -1;
  pid_t pid_ = -1;
  std::string said_;
};

TEST(StopWhileWaiting, EveryWaitingProgramEndsPromptlyOnEachStopSignal) {
  std::vector<std::string> programs = {"cmdserver", "evtsender", "evnotify"};
#ifdef VMR_WITH_CONSOLES
  programs.insert(programs.end(), {"vmrdesk", "vmrlocal"});
#endif
  int run = 0;
  for (const std::string& program : programs) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(program + " and " + strsignal(sig));
      vmr::testing::TempRoot root;  // no arraysvc on it
      WaitingProgram p(program, (root.path() / ("data" + std::to_string(++run))).string());
      ASSERT_GT(p.pid(), 0);
      ASSERT_TRUE(p.WaitForText(kWaitNotice, 30s)) << "it never said it waits: " << p.said();
      p.Signal(sig);
      // The wait lasts 20 s; a stop ends it within moments. The bound is a liveness
      // check, wide enough for a loaded machine.
      const int status = p.WaitEnded(3s);
      ASSERT_NE(status, -1) << "still running 3 s after the signal; it said: " << p.said();
      // Stopped as asked: by its own end, with status 0.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "; it said: " << p.said();
      EXPECT_EQ(p.said().find("gave up waiting"), std::string::npos) << p.said();
    }
  }
}

// A member of the machine's group that takes the registry's lock and keeps it: every
// program gives up the lock after a bounded wait, says which lock and who holds it, and
// still ends at once on a stop. Who holds it is the process that keeps the lock, also
// when the one that took it has ended and left it to a child.
TEST(StopWhileWaiting, AProgramHeldUpByALockSaysWhichAndEndsOnAStop) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run as root";
  struct Case {
    std::string program;
    bool passed_on;  // the taker ends at once, a child of it keeps the lock
  };
  std::vector<Case> cases = {{"cmdserver", false}, {"evnotify", false}, {"cmdserver", true}};
#ifdef VMR_WITH_CONSOLES
  cases.push_back({"vmrlocal", false});
#endif
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.passed_on ? ", the lock passed on to a child" : ""));
    vmr::testing::TempRoot root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    const std::string lock = (root.path() / "registry.lock").string();
    const int made = ::open(lock.c_str(), O_RDONLY | O_CREAT, 0660);
    ASSERT_GE(made, 0);
    ::close(made);
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t taker = ::fork();
    if (taker == 0) {
      // Nobody, in the root's group (root's group 0).
      if (::setgroups(0, nullptr) != 0 || ::setgid(0) != 0 || ::setuid(65534) != 0) _exit(97);
      const int fd = ::open(lock.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
      if (c.passed_on && ::fork() != 0) _exit(0);  // the child shares the lock and keeps it
      const pid_t keeper = ::getpid();
      if (::write(held[1], &keeper, sizeof keeper) != sizeof keeper) _exit(1);
      char byte = 0;
      _exit(::read(release[0], &byte, 1) >= 0 ? 0 : 1);
    }
    pid_t keeper = 0;
    ASSERT_EQ(::read(held[0], &keeper, sizeof keeper), static_cast<ssize_t>(sizeof keeper))
        << "the member could not take the lock";
    if (c.passed_on) {
      int taker_status = 0;
      ASSERT_EQ(::waitpid(taker, &taker_status, 0), taker);
    }

    WaitingProgram p(c.program, (root.path() / ("data" + std::to_string(++run))).string());
    ASSERT_GT(p.pid(), 0);
    ASSERT_TRUE(p.WaitForText("cannot lock " + lock, 30s)) << "it never gave up: " << p.said();
    ASSERT_TRUE(p.WaitForText("(user 65534)", 5s)) << p.said();
    EXPECT_NE(p.said().find("held by process " + std::to_string(keeper) + " "), std::string::npos)
        << p.said();
    if (c.passed_on) {
      EXPECT_EQ(p.said().find("held by process " + std::to_string(taker) + " "), std::string::npos)
          << "named the process that ended: " << p.said();
    }
    if (c.program != "vmrlocal") {
      // What it says of the service is what a registry it cannot read tells: nothing.
      EXPECT_TRUE(p.WaitForText("whether an array service runs there is not known", 15s)) << p.said();
      EXPECT_EQ(p.said().find("holds no"), std::string::npos) << p.said();
      EXPECT_EQ(p.said().find("No \"ImagePath\""), std::string::npos) << p.said();
    }
    p.Signal(SIGTERM);
    const int status = p.WaitEnded(3s);
    ASSERT_NE(status, -1) << "still running 3 s after the signal; it said: " << p.said();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "; it said: " << p.said();

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    if (!c.passed_on) {
      int holder_status = 0;
      ASSERT_EQ(::waitpid(taker, &holder_status, 0), taker);
    }
    for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
  }
}

#ifdef VMR_WITH_CONSOLES
// What a killed service leaves (its registry value, its shared block) does not end a
// console's wait: started while the service is down, it comes up once it is back.
TEST(StopWhileWaiting, AConsoleStartedAfterTheServiceWasKilledComesUpOnceItIsBack) {
  int run = 0;
  for (const std::string program : {"vmrlocal", "vmrdesk"}) {
    SCOPED_TRACE(program);
    vmr::testing::TempRoot root;
    auto service = std::make_unique<vmr::testing::ArraySvcProcess>();
    ASSERT_TRUE(service->running());
    vmr::testing::ArraySvcProcess::Options options;
    options.config = service->config();
    service->Kill(SIGKILL);
    service->Stop();
    vmr::testing::ConsoleProcess console(program, root.path() / ("data" + std::to_string(++run)));
    ASSERT_GT(console.pid(), 0);
    // Still waiting a moment later: no window yet, and not ended.
    EXPECT_EQ(console.WaitForWindow(1500), vmr::platform::kNoWindow);
    ASSERT_EQ(::kill(console.pid(), 0), 0);
    ASSERT_EQ(::waitpid(console.pid(), nullptr, WNOHANG), 0) << "it gave up at once";
    service = std::make_unique<vmr::testing::ArraySvcProcess>(options);
    ASSERT_TRUE(service->running());
    EXPECT_NE(console.WaitForWindow(), vmr::platform::kNoWindow) << "it did not come up";
    console.Signal(SIGTERM);
    EXPECT_EQ(console.WaitExit(20000), 0);
  }
}
#endif

}  // namespace
