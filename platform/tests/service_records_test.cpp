#include "platform/service_records.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/src/process_identity.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using testing::TempRoot;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A process that lives until the test kills it.
pid_t StartBlocker() {
  pid_t pid = 0;
  EXPECT_EQ(StartProgram("vmr_platform_test_program", {"block"}, ShowMode::kHidden, &pid),
            kProcessOk);
  return pid;
}

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  WaitProcess(pid, kInfinite);
}

TEST(PlatformServiceRecordsTest, RegisterQueryListAndDelete) {
  TempRoot root;
  ASSERT_EQ(ServiceRecords::Register("VMREventNotifier", "VMR Event Notifier", "/opt/vmr/evnotify"),
            kSvcOk);
  ASSERT_EQ(ServiceRecords::Register("VMRArrayManagement", "Array management", "arraysvc"), kSvcOk);
  EXPECT_EQ(ServiceRecords::Register("vmreventnotifier", "again", "x"), kSvcExists);

  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("VMREVENTNOTIFIER", &r), kSvcOk);
  EXPECT_EQ(r.name, "VMREventNotifier");  // the case it was registered with
  EXPECT_EQ(r.display_name, "VMR Event Notifier");
  EXPECT_EQ(r.program, "/opt/vmr/evnotify");
  EXPECT_EQ(r.pid, 0);
  EXPECT_EQ(r.status.state, ServiceState::kStopped);

  std::vector<ServiceRecord> all;
  ASSERT_EQ(ServiceRecords::List(&all), kSvcOk);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "VMREventNotifier");
  EXPECT_EQ(all[1].name, "VMRArrayManagement");

  EXPECT_EQ(ServiceRecords::Stop("VMREventNotifier", 1000), kSvcNotActive);
  EXPECT_EQ(ServiceRecords::Delete("vmreventnotifier"), kSvcOk);
  EXPECT_EQ(ServiceRecords::Query("VMREventNotifier", &r), kSvcNotFound);
  EXPECT_EQ(ServiceRecords::Delete("VMREventNotifier"), kSvcNotFound);
  EXPECT_EQ(ServiceRecords::Stop("VMREventNotifier", 1000), kSvcNotFound);

  for (const std::string& bad : {std::string(), std::string(kMaxServiceName + 1, 's')}) {
    EXPECT_EQ(ServiceRecords::Register(bad, "", ""), kSvcBadName);
    EXPECT_EQ(ServiceRecords::Query(bad, &r), kSvcBadName);
  }
}

TEST(PlatformServiceRecordsTest, AServiceWhoseProcessDiedReadsStoppedAndAborted) {
  TempRoot root;
  ASSERT_EQ(ServiceRecords::Register("Svc", "Svc", "svc"), kSvcOk);
  const pid_t pid = StartBlocker();
  ASSERT_EQ(ServiceRecords::Attach("Svc", pid, false), kSvcOk);
  const ServiceStatus running{ServiceState::kRunning, kAcceptStop, 0, 0, 0};
  ASSERT_EQ(ServiceRecords::SetStatus("Svc", pid, running), kSvcOk);
  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("Svc", &r), kSvcOk);
  EXPECT_EQ(r.pid, pid);
  EXPECT_EQ(r.status.state, ServiceState::kRunning);

  Kill(pid);
  ASSERT_EQ(ServiceRecords::Query("Svc", &r), kSvcOk);
  EXPECT_EQ(r.pid, 0);
  EXPECT_EQ(r.status.state, ServiceState::kStopped);
  EXPECT_EQ(r.status.exit_code, kServiceProcessAborted);
  EXPECT_EQ(ServiceRecords::Stop("Svc", 1000), kSvcNotActive);
}

TEST(PlatformServiceRecordsTest, OneLiveProcessRunsAServiceAndOnlyItReports) {
  TempRoot root;
  EXPECT_EQ(ServiceRecords::Attach("Svc", ::getpid(), false), kSvcNotFound);
  const pid_t pid = StartBlocker();
  ASSERT_EQ(ServiceRecords::Attach("Svc", pid, true), kSvcOk);  // registers itself
  EXPECT_EQ(ServiceRecords::Attach("Svc", ::getpid(), false), kSvcAlreadyRunning);
  const ServiceStatus paused{ServiceState::kPaused, kAcceptStop, 0, 0, 0};
  EXPECT_EQ(ServiceRecords::SetStatus("Svc", ::getpid(), paused), kSvcNotActive);
  EXPECT_EQ(ServiceRecords::Detach("Svc", ::getpid(), 0), kSvcNotActive);
  // A service that takes no stop now is sent none.
  EXPECT_EQ(ServiceRecords::Stop("Svc", 1000), kSvcCannotAcceptControl);
  EXPECT_TRUE(IsProcessRunning(pid));

  Kill(pid);
  ASSERT_EQ(ServiceRecords::Attach("Svc", ::getpid(), false), kSvcOk);
  ASSERT_EQ(ServiceRecords::Detach("Svc", ::getpid(), 5), kSvcOk);
  ServiceRecord r;
  ASSERT_EQ(ServiceRecords::Query("Svc", &r), kSvcOk);
  EXPECT_EQ(r.pid, 0);
  EXPECT_EQ(r.status.state, ServiceState::kStopped);
  EXPECT_EQ(r.status.exit_code, 5u);
}

TEST(PlatformServiceRecordsTest, ADamagedFileIsReportedAndLeftAsItIs) {
  TempRoot root;
  const auto file = root.path() / "services.json";
  const std::string damaged[] = {
      "not json",
      R"({"format":1,"services":[{"name":"Svc"}]})",
      R"({"format":1,"services":[{"name":"Svc","display":"","program":"","pid":0,"start":0,)"
      R"("state":99,"controls":0,"exit":0,"checkpoint":0,"wait":0}]})",
  };
  for (const std::string& text : damaged) {
    std::ofstream(file, std::ios::trunc) << text;
    ServiceRecord r;
    EXPECT_EQ(ServiceRecords::Query("Svc", &r), kSvcIoError) << text;
    EXPECT_EQ(ServiceRecords::Register("Other", "", ""), kSvcIoError) << text;
    EXPECT_EQ(ServiceRecords::Delete("Svc"), kSvcIoError) << text;
    EXPECT_EQ(ReadFile(file), text);
  }
}

// The records file is a claim anyone of the root's group may rewrite: a stop signals
// only the process that is the service the record names, and leaves any other alone.
TEST(PlatformServiceRecordsTest, AStopSignalsOnlyTheProcessThatIsTheRecordsService) {
  TempRoot root;
  const struct {
    const char* what;
    bool true_start;      // the record gives the process's own start time (else 0)
    const char* program;  // the record's program; "" for the process's own executable
    int status;
    bool signalled;
    bool sleeper = false;  // the process runs sleep, not the service's program
  } cases[] = {
      {"no start time", false, "vmr_platform_test_program", kSvcNotActive, false},
      {"another program", true, "/bin/sh", kSvcNotTheService, false},
      {"a program that is not there", true, "/nonexistent/arraysvc", kSvcNotTheService, false},
      // Whoever rewrites the file writes the program too: naming the process's own
      // executable does not make it the service.
      {"another program named as the record's", true, "", kSvcNotTheService, false, true},
      {"the service itself", true, "vmr_platform_test_program", kSvcOk, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t pid = StartBlocker();
    if (c.sleeper) {
      Kill(pid);
      ASSERT_EQ(StartProgram("/bin/sleep", {"60"}, ShowMode::kHidden, &pid), kProcessOk);
    }
    ASSERT_TRUE(IsProcessRunning(pid));
    const std::string program =
        *c.program ? c.program : std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
    const uint64_t start = c.true_start ? detail::ProcessStartTicks(pid) : 0;
    // Laid in place whole, as a member of the root's group would rename it over.
    std::ofstream(root.path() / "services.json.new")
        << R"({"format":1,"services":[{"name":"Svc","display":"Svc","program":")" << program
        << R"(","pid":)" << pid << R"(,"start":)" << start
        << R"(,"state":4,"controls":1,"exit":0,"checkpoint":0,"wait":0}]})";
    std::filesystem::rename(root.path() / "services.json.new", root.path() / "services.json");

    std::string why;
    EXPECT_EQ(ServiceRecords::Stop("Svc", 5000, &why), c.status) << why;
    const bool ended = WaitProcess(pid, c.signalled ? 5000 : 300) == WaitResult::kSignaled;
    EXPECT_EQ(ended, c.signalled);
    if (c.status == kSvcNotTheService) {
      EXPECT_NE(why.find(program), std::string::npos) << why;
      EXPECT_EQ(ServiceRecords::Identify("Svc", &why), kSvcNotTheService);
    }
    ServiceRecord r;
    ASSERT_EQ(ServiceRecords::Query("Svc", &r), kSvcOk);
    // A record without the start time names no process: it reads stopped.
    EXPECT_EQ(r.status.state == ServiceState::kStopped, !c.true_start || c.signalled);
    if (!ended) Kill(pid);
  }
}

// A process of another user than the root's owner, whom the services run as, is not
// the service even when its start time and program are the record's.
TEST(PlatformServiceRecordsTest, AStopLeavesAProcessOfAnotherUserAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start a process as another user";
  TempRoot root;
  const std::string program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vmr_platform_test_program").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), "block", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Once it runs the program (as the other user: the change comes first).
  const auto exe = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (std::filesystem::read_symlink(exe, ec) == program) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(IsProcessRunning(pid));
  std::ofstream(root.path() / "services.json")
      << R"({"format":1,"services":[{"name":"Svc","display":"Svc","program":")" << program
      << R"(","pid":)" << pid << R"(,"start":)" << detail::ProcessStartTicks(pid)
      << R"(,"state":4,"controls":1,"exit":0,"checkpoint":0,"wait":0}]})";
  std::string why;
  EXPECT_EQ(ServiceRecords::Stop("Svc", 1000, &why), kSvcNotTheService);
  EXPECT_NE(why.find("machine root's owner"), std::string::npos) << why;
  EXPECT_EQ(WaitProcess(pid, 300), WaitResult::kTimedOut) << "the process was signalled";
  Kill(pid);
}

}  // namespace
}  // namespace vmr::platform
