/*
 * Tests the service shell by starting the helper program in its "service" mode and watching its
 * ServiceRecords entry. A running service accepts stop and pause/continue, pausing on SIGUSR1 and
 * continuing on SIGUSR2. It stops cleanly through ServiceRecords::Stop, SIGINT or SIGHUP. Without
 * a record, a service registers itself and refuses a second instance, and a stop it does not obey
 * times out. A program given "fallback" runs in console mode when no record exists or it starts on
 * a terminal.
 */
#include "platform/service_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::TempRoot;

constexpr const char* kProgram = "vmr_platform_test_program";
// The test program's exit statuses.
constexpr int kRan = 0;
// Exit status when the program chose console mode instead of running as a service.
constexpr int kConsoleMode = 3;
// Exit status of a second instance refused because a live process already owns the record.
constexpr int kRefused = 4;

pid_t StartService(const std::vector<std::string>& args, ShowMode show = ShowMode::kHidden) {
  // The first argument puts the test program into its service mode; the rest are the service name
  // and its options.
  std::vector<std::string> all = {"service"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = 0;
  EXPECT_EQ(StartProgram(kProgram, all, show, &pid), kProcessOk);
  return pid;
}

// Waits until the record shows `pid` in `state`, or the process has ended.
bool AwaitState(const std::string& name, pid_t pid, ServiceState state) {
  // Polls without sleeping. Returning false once the process ends lets the caller's assertion fail
  // instead of waiting forever on a dead service.
  for (;;) {
    ServiceRecord r;
    if (ServiceRecords::Query(name, &r) == kSvcOk && r.pid == pid && r.status.state == state) {
      return true;
    }
    if (!IsProcessRunning(pid)) return false;
    std::this_thread::yield();
  }
}

int ExitStatus(pid_t pid) {
  int status = -1;
  // Waits without limit and reaps the process, so later record queries no longer see it alive.
  EXPECT_EQ(WaitProcess(pid, kInfinite, &status), WaitResult::kSignaled);
  return status;
}

TEST(PlatformServiceShellTest, ARegisteredServiceReportsItsStatesAndStops) {
  TempRoot root;
  ASSERT_EQ(ServiceRecords::Register("VMREventNotifier", "Event notifier", kProgram), kSvcOk);
  const pid_t pid = StartService({"VMREventNotifier", "fallback"});
  ASSERT_TRUE(AwaitState("VMREventNotifier", pid, ServiceState::kRunning));
  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("VMREventNotifier", &r), kSvcOk);
  EXPECT_EQ(r.status.controls_accepted, kAcceptStop | kAcceptPauseContinue);

  // SIGUSR1 pauses and SIGUSR2 continues, each change awaited in the record.
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  EXPECT_TRUE(AwaitState("VMREventNotifier", pid, ServiceState::kPaused));
  ASSERT_EQ(::kill(pid, SIGUSR2), 0);
  EXPECT_TRUE(AwaitState("VMREventNotifier", pid, ServiceState::kRunning));

  // Stop returns once the service has ended. Its record then shows stopped with the exit code the
  // service reported, 7, while the process itself exits with kRan.
  EXPECT_EQ(ServiceRecords::Stop("VMREventNotifier", kInfinite), kSvcOk);
  EXPECT_EQ(ExitStatus(pid), kRan);
  ASSERT_EQ(ServiceRecords::Query("VMREventNotifier", &r), kSvcOk);
  EXPECT_EQ(r.pid, 0);
  EXPECT_EQ(r.status.state, ServiceState::kStopped);
  EXPECT_EQ(r.status.exit_code, 7u);  // what the service reported with its stop
}

TEST(PlatformServiceShellTest, SigintAndSighupStopAsSigtermDoes) {
  // SIGHUP too: the service ends through its stop, not by the signal's default.
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempRoot root;
    // No record is registered first: without "fallback" the service makes its own.
    const pid_t pid = StartService({"Svc"});
    ASSERT_TRUE(AwaitState("Svc", pid, ServiceState::kRunning));
    ASSERT_EQ(::kill(pid, sig), 0);
    EXPECT_EQ(ExitStatus(pid), kRan);
  }
}

TEST(PlatformServiceShellTest, AServiceWithoutFallbackRegistersItselfAndRunsOnce) {
  TempRoot root;
  const pid_t pid = StartService({"VMRRAIDManager RPC Command"});
  ASSERT_TRUE(AwaitState("VMRRAIDManager RPC Command", pid, ServiceState::kRunning));
  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("VMRRAIDManager RPC Command", &r), kSvcOk);
  // The self-made record names the running executable, compared by file name only.
  EXPECT_EQ(std::filesystem::path(r.program).filename(), kProgram);

  // A second instance finds the record owned by a live process and exits with kRefused, leaving
  // the record alone.
  const pid_t second = StartService({"VMRRAIDManager RPC Command"});
  EXPECT_EQ(ExitStatus(second), kRefused);
  ASSERT_EQ(ServiceRecords::Query("VMRRAIDManager RPC Command", &r), kSvcOk);
  EXPECT_EQ(r.pid, pid);  // the first one still owns the record

  EXPECT_EQ(ServiceRecords::Stop("VMRRAIDManager RPC Command", kInfinite), kSvcOk);
  EXPECT_EQ(ExitStatus(pid), kRan);
}

TEST(PlatformServiceShellTest, AStopThatIsNotObeyedTimesOutThroughTheClock) {
  TempRoot root;
  // With "stubborn" the service keeps running through a stop request, as the timeout below shows.
  const pid_t pid = StartService({"Stubborn", "stubborn"});
  ASSERT_TRUE(AwaitState("Stubborn", pid, ServiceState::kRunning));
  {
    // The 30-second timeout passes on the fake clock, which exists only for this stop.
    FakeClock clock;
    EXPECT_EQ(ServiceRecords::Stop("Stubborn", 30000), kSvcTimedOut);
    EXPECT_GE(clock.Elapsed(), milliseconds(30000));
  }
  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("Stubborn", &r), kSvcOk);
  EXPECT_EQ(r.pid, pid);
  EXPECT_EQ(r.status.state, ServiceState::kRunning);
  ::kill(pid, SIGKILL);
  // After the forced kill the record reads stopped with kServiceProcessAborted, since the process
  // ended without reporting a stop.
  ExitStatus(pid);
  ASSERT_EQ(ServiceRecords::Query("Stubborn", &r), kSvcOk);
  EXPECT_EQ(r.status.state, ServiceState::kStopped);
  EXPECT_EQ(r.status.exit_code, kServiceProcessAborted);
}

// Runs the program with a terminal as its standard input.
pid_t StartOnATerminal(const std::vector<std::string>& args) {
  // The terminal is put on this process's standard input only for the start, so the child inherits
  // it; the saved descriptor restores the test's own input afterwards.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  int saved = ::dup(STDIN_FILENO);
  ::dup2(terminal, STDIN_FILENO);
  // kNormal passes standard input through, whereas a hidden start gives the child a null standard
  // input.
  pid_t pid = StartService(args, ShowMode::kNormal);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(terminal);
  ::close(master);
  return pid;
}

TEST(PlatformServiceShellTest, AProgramWithFallbackRunsAsConsoleProgramUnlessStartedAsService) {
  TempRoot root;
  // No record: console mode, and no record is made.
  EXPECT_EQ(ExitStatus(StartService({"VMREventNotifier", "fallback"})), kConsoleMode);
  // Query accepts a null record pointer when only the result is wanted.
  EXPECT_EQ(ServiceRecords::Query("VMREventNotifier", nullptr), kSvcNotFound);

  // A record, but started from a terminal: console mode, the record untouched.
  ASSERT_EQ(ServiceRecords::Register("VMREventNotifier", "Event notifier", kProgram), kSvcOk);
  EXPECT_EQ(ExitStatus(StartOnATerminal({"VMREventNotifier", "fallback"})), kConsoleMode);
  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("VMREventNotifier", &r), kSvcOk);
  // pid 0 shows the console-mode run never attached to the record.
  EXPECT_EQ(r.pid, 0);

  // A record and no terminal: a service.
  const pid_t pid = StartService({"VMREventNotifier", "fallback"});
  ASSERT_TRUE(AwaitState("VMREventNotifier", pid, ServiceState::kRunning));
  EXPECT_EQ(ServiceRecords::Stop("VMREventNotifier", kInfinite), kSvcOk);
  EXPECT_EQ(ExitStatus(pid), kRan);
}

}  // namespace
}  // namespace vmr::platform
