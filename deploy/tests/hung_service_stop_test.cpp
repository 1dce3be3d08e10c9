// The daemons of a managed server stopped while the array service is hung (stopped
// with SIGSTOP, its pipe still there): each ends within a second of its stop signal
// with status 0, its record says stopped only once it has ended, and the uninstall
// step run meanwhile names every daemon that still runs and keeps its record. All as
// an administrator meets it: registered by vmr-register-services, the programs of the
// build run as the units run them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deploy/service_registration.h"
#include "platform/process.h"
#include "platform/service_records.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::deploy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path Bin() { return std::getenv("VMR_BIN_DIR"); }

std::string ServiceOf(const std::string& program) {
  for (const SuiteService& s : RegisteredServices()) {
    if (program == s.program) return s.name;
  }
  return "";
}

bool RecordSaysRunning(const std::string& service, pid_t pid) {
  platform::ServiceRecord r;
  return platform::ServiceRecords::Query(service, &r) == platform::kSvcOk && r.pid == pid &&
         r.status.state == platform::ServiceState::kRunning;
}

bool RecordSaysStopped(const std::string& service) {
  platform::ServiceRecord r;
  return platform::ServiceRecords::Query(service, &r) != platform::kSvcOk ||
         r.status.state == platform::ServiceState::kStopped;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds budget = 20s) {
  const auto end = Clock::now() + budget;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// vmr-register-services with `args`, its exit status; what it said goes to *said.
int RunRegistration(const std::string& args, std::string* said) {
  FILE* pipe = ::popen(("'" + (Bin() / "vmr-register-services").string() + "' " + args + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said->append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HungServiceStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing::RequireRpcbind());
    std::string said;
    ASSERT_EQ(RunRegistration("", &said), 0) << said;
    service_ = std::make_unique<testing::ArraySvcProcess>();
    ASSERT_TRUE(service_->running());
    for (const char* program : {"cmdserver", "evtsender", "evnotify"}) {
      pid_t pid = 0;
      ASSERT_EQ(platform::StartProgram((Bin() / program).string(), {}, platform::ShowMode::kHidden, &pid), 0);
      daemons_[program] = pid;
      ASSERT_TRUE(WaitFor([&] { return RecordSaysRunning(ServiceOf(program), pid); }))
          << program << " does not run as its service";
    }
    ASSERT_EQ(::kill(service_->pid(), SIGSTOP), 0);
  }

  void TearDown() override {
    if (service_) ::kill(service_->pid(), SIGCONT);
    for (const auto& [program, pid] : daemons_) {
      ::kill(pid, SIGKILL);
      ::kill(pid, SIGCONT);
      platform::WaitProcess(pid, 5000);
    }
  }

  // Waits for the daemon to end; its exit status, or -1 when it still runs after `budget`.
  int Ended(const std::string& program, std::chrono::milliseconds budget) {
    int status = -1;
    if (platform::WaitProcess(daemons_[program], static_cast<long>(budget.count()), &status) !=
        platform::WaitResult::kSignaled) {
      return -1;
    }
    daemons_.erase(program);
    return status;
  }

  testing::TempRoot root_;
  std::unique_ptr<testing::ArraySvcProcess> service_;
  std::map<std::string, pid_t> daemons_;
};

TEST_F(HungServiceStopTest, EachDaemonEndsWithinASecondOfItsStopSignalAndItsRecordStaysUntilThen) {
  const struct {
    const char* program;
    int signal;
  } cases[] = {{"cmdserver", SIGTERM}, {"evtsender", SIGINT}, {"evnotify", SIGHUP}};
  for (const auto& c : cases) ASSERT_EQ(::kill(daemons_[c.program], c.signal), 0) << c.program;
  const auto sent = Clock::now();
  // Watched together: a record that says stopped belongs to a process that has
  // ended (at most moments after it wrote its record).
  std::map<std::string, Clock::time_point> said_stopped;
  std::map<std::string, int> statuses;
  std::set<std::string> ran_on;
  while (statuses.size() < std::size(cases) && Clock::now() - sent < 5s) {
    for (const auto& c : cases) {
      if (statuses.count(c.program)) continue;
      if (!said_stopped.count(c.program) && RecordSaysStopped(ServiceOf(c.program))) {
        said_stopped[c.program] = Clock::now();
      }
      int status = -1;
      if (platform::WaitProcess(daemons_[c.program], 0, &status) == platform::WaitResult::kSignaled) {
        statuses[c.program] = status;
        daemons_.erase(c.program);
      } else if (said_stopped.count(c.program) && Clock::now() - said_stopped[c.program] > 500ms &&
                 !ran_on.count(c.program)) {
        ran_on.insert(c.program);
        ADD_FAILURE() << c.program << "'s record says stopped while it runs on";
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  for (const auto& c : cases) {
    ASSERT_TRUE(statuses.count(c.program)) << c.program << " still runs 5 s after its stop signal";
    EXPECT_EQ(statuses[c.program], 0) << c.program;
    EXPECT_TRUE(RecordSaysStopped(ServiceOf(c.program))) << c.program;
  }
  EXPECT_LT(Clock::now() - sent, 2s) << "the daemons took more than a second to end";
}

TEST_F(HungServiceStopTest, TheUninstallStepMeanwhileNamesEveryDaemonThatStillRunsAndKeepsItsRecord) {
  // The command server hangs too; the event sender and the notifier can end.
  ASSERT_EQ(::kill(daemons_["cmdserver"], SIGSTOP), 0);
  std::string said;
  EXPECT_EQ(RunRegistration("--remove", &said), 1) << said;
  EXPECT_EQ(Ended("evtsender", 5s), 0) << said;
  EXPECT_EQ(Ended("evnotify", 5s), 0) << said;
  const struct {
    std::string service;
    pid_t pid;
  } hung[] = {{ServiceOf("arraysvc"), service_->pid()}, {ServiceOf("cmdserver"), daemons_["cmdserver"]}};
  for (const auto& h : hung) {
    EXPECT_NE(said.find(h.service + " (process " + std::to_string(h.pid) + ") still runs"), std::string::npos)
        << said;
    EXPECT_TRUE(RecordSaysRunning(h.service, h.pid)) << h.service << "'s record is lost";
    EXPECT_TRUE(platform::IsProcessRunning(h.pid)) << h.service;
  }
  for (const char* ended : {"evtsender", "evnotify"}) {
    EXPECT_EQ(platform::ServiceRecords::Query(ServiceOf(ended), nullptr), platform::kSvcNotFound) << ended;
  }
  EXPECT_EQ(said.find("services removed"), std::string::npos) << said;
  EXPECT_EQ(said.find("restart your machine"), std::string::npos) << said;

  // Once they can end, the next step stops them and everything goes.
  ASSERT_EQ(::kill(service_->pid(), SIGCONT), 0);
  ASSERT_EQ(::kill(daemons_["cmdserver"], SIGCONT), 0);
  said.clear();
  EXPECT_EQ(RunRegistration("--remove", &said), 0) << said;
  EXPECT_EQ(Ended("cmdserver", 5s), 0) << said;
  EXPECT_TRUE(WaitFor([&] { return !platform::IsProcessRunning(service_->pid()); }, 5s));
  std::vector<platform::ServiceRecord> records;
  ASSERT_EQ(platform::ServiceRecords::List(&records), platform::kSvcOk);
  EXPECT_TRUE(records.empty()) << records.front().name << " is still registered";
  EXPECT_EQ(said.find("restart your machine"), std::string::npos) << said;
}

// A daemon started while the array service is hung waits for it at its start (its
// registration with the service is never answered): a stop ends that wait too.
TEST(HungServiceStartTest, ADaemonStartingWhileTheServiceIsHungEndsWithinASecondOfItsStop) {
  ASSERT_NO_FATAL_FAILURE(testing::RequireRpcbind());
  testing::TempRoot root;
  std::string said;
  ASSERT_EQ(RunRegistration("", &said), 0) << said;
  testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  std::map<std::string, pid_t> daemons;
  for (const char* program : {"cmdserver", "evtsender", "evnotify"}) {
    ASSERT_EQ(platform::StartProgram((Bin() / program).string(), {}, platform::ShowMode::kHidden,
                                     &daemons[program]),
              0);
  }
  std::this_thread::sleep_for(1500ms);  // well into their wait for the service
  for (const auto& [program, pid] : daemons) {
    EXPECT_TRUE(platform::IsProcessRunning(pid)) << program << " did not wait for the service";
    ASSERT_EQ(::kill(pid, SIGTERM), 0) << program;
  }
  const auto sent = Clock::now();
  for (const auto& [program, pid] : daemons) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sent + 5s - Clock::now());
    const bool ended =
        platform::WaitProcess(pid, std::max<long>(0, static_cast<long>(left.count()))) == platform::WaitResult::kSignaled;
    EXPECT_TRUE(ended) << program << " still runs 5 s after its stop signal";
    if (!ended) {
      ::kill(pid, SIGKILL);
      platform::WaitProcess(pid, 5000);
    }
    EXPECT_FALSE(RecordSaysRunning(ServiceOf(program), pid)) << program;
  }
  EXPECT_LT(Clock::now() - sent, 2s) << "the daemons took more than a second to end";
  ::kill(service.pid(), SIGCONT);
}

}  // namespace
}  // namespace vmr::deploy
