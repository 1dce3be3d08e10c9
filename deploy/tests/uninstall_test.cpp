// The uninstall step on a staged installation: the programs, the suite's libraries
// and its data laid out as `cmake --install` stages them under a DESTDIR (copied from
// the build or the installed tree), registered by vmr-register-services, with the
// array service and the event notifier running. `vmr-register-services --remove` (what
// a package's prerm runs) calls the uninstall library: the services stop and their
// records and keys go, the suite's listed files go from the installation's folder and
// the service's folder, and a user's data folder is left as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/service_records.h"
#include "deploy/service_registration.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "platform/src/process_identity.h"
#include "testing/arraysvc_process.h"
#include "testing/scoped_environment.h"
#include "testing/temp_root.h"

namespace vmr::deploy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds budget = 20s) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool IsRunning(const std::string& service) {
  platform::ServiceRecord r;
  return platform::ServiceRecords::Query(service, &r) == 0 && r.status.state == platform::ServiceState::kRunning;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a staged program to its end; its exit status.
int RunStaged(const fs::path& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (platform::StartProgram(program.string(), args, platform::ShowMode::kHidden, &pid) != 0) return -1;
  int status = -1;
  if (platform::WaitProcess(pid, 60000, &status) != platform::WaitResult::kSignaled) {
    ::kill(pid, SIGKILL);
    platform::WaitProcess(pid, 5000);
    return -1;
  }
  return status;
}

// Runs a staged program to its end with its standard output and error kept in
// *output; its exit status.
int RunStagedKeepingOutput(const fs::path& program, const std::string& args, std::string* output) {
  FILE* pipe = ::popen(("'" + program.string() + "' " + args + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The staged tree <DESTDIR>/usr/{bin,lib/vmr,share/vmr} in `root`, with the programs
// the uninstall step meets; its bin folder.
fs::path Stage(const fs::path& root) {
  const fs::path prefix = root / "stage" / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib");
  fs::create_directories(prefix / "share");
  for (const char* program : {"vmr-register-services", "arraysvc", "evnotify"}) {
    fs::copy_file(fs::path(std::getenv("VMR_BIN_DIR")) / program, prefix / "bin" / program);
  }
  fs::copy(std::getenv("VMR_LIB_DIR"), prefix / "lib" / "vmr", fs::copy_options::recursive);
  fs::copy(std::getenv("VMR_DATA_DIR"), prefix / "share" / "vmr", fs::copy_options::recursive);
  return prefix / "bin";
}

// The staged array service, attached to its record.
std::unique_ptr<testing::ArraySvcProcess> StartStagedService(const fs::path& bin) {
  testing::ScopedEnvironment staged;
  staged.Set("VMR_BIN_DIR", bin.string());
  return std::make_unique<testing::ArraySvcProcess>();
}

TEST(UninstallTest, TheUninstallStepStopsAndRemovesTheServicesAndTheSuitesFilesButNoUsersData) {
  testing::TempRoot root;
  const fs::path bin = Stage(root.path());
  const fs::path data = bin.parent_path() / "share" / "vmr";
  const fs::path service_folder = platform::MachineRoot() / std::string(api::kServiceDirName);

  ASSERT_EQ(RunStaged(bin / "vmr-register-services", {}), 0);
  EXPECT_EQ(platform::Registry::QueryString(platform::kLocalMachine, AppPathsKeys().front(), "Path"),
            data.string() + "/");

  // What the suite leaves where it keeps its files, beside what stays: the shipped
  // data (the package manager removes it), the service's password, and a user's data
  // folder with the console's files, whose names are on the list too.
  const std::vector<fs::path> suite_files = {data / "vxmgr.log", data / "eventlog.txt",
                                             service_folder / "vmrmib.log", service_folder / "vmrmib.vb",
                                             service_folder / "vxmgr.evt"};
  const fs::path user = root.path() / "home" / ".local" / "share" / "vmr";
  fs::create_directories(user);
  fs::create_directories(service_folder);
  std::map<fs::path, std::string> kept = {
      {user / "VMR.DAT", "servers"}, {user / "vmr.dat", "mine"}, {user / "vmrlocal.dat", "mine too"},
      {user / "eventlog.txt", "my export"}, {service_folder / "vxmgr.scn", "password"}};
  for (const auto& [file, text] : kept) std::ofstream(file) << text;
  for (const fs::path& file : suite_files) std::ofstream(file) << "the suite's";
  kept[data / "vxmgr.ems"] = ReadFile(data / "vxmgr.ems");
  ASSERT_FALSE(kept[data / "vxmgr.ems"].empty());

  // The staged array service and event notifier run, each attached to its record.
  std::unique_ptr<testing::ArraySvcProcess> service = StartStagedService(bin);
  ASSERT_TRUE(service->running());
  ASSERT_TRUE(IsRunning("VMRArrayManagement")) << "the array service is not attached to its record";
  pid_t notifier = 0;
  ASSERT_EQ(platform::StartProgram((bin / "evnotify").string(), {}, platform::ShowMode::kHidden, &notifier), 0);
  ASSERT_TRUE(WaitFor([] { return IsRunning("VMREventNotifier"); })) << "the notifier did not start";

  ASSERT_EQ(RunStaged(bin / "vmr-register-services", {"--remove"}), 0);

  EXPECT_EQ(platform::WaitProcess(notifier, 10000), platform::WaitResult::kSignaled) << "evnotify runs on";
  EXPECT_TRUE(WaitFor([&] { return !platform::IsProcessRunning(service->pid()); }, 10s)) << "arraysvc runs on";
  std::vector<platform::ServiceRecord> records;
  ASSERT_EQ(platform::ServiceRecords::List(&records), 0);
  EXPECT_TRUE(records.empty()) << records.front().name << " is still registered";
  for (const SuiteService& s : RegisteredServices()) {
    EXPECT_FALSE(platform::Registry::KeyExists(platform::kLocalMachine, ServiceKey(s.name))) << s.name;
  }
  for (const std::string& key : AppPathsKeys()) {
    EXPECT_FALSE(platform::Registry::KeyExists(platform::kLocalMachine, key)) << key;
  }
  for (const fs::path& file : suite_files) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& [file, text] : kept) EXPECT_EQ(ReadFile(file), text) << file;
}

// A daemon that does not end on its stop (hung: stopped with SIGSTOP) is not lost:
// the step ends with status 1 naming it, its record and key stay (and the keys that
// name the installation), and the next step, once it can end, stops and deletes it.
TEST(UninstallTest, ADaemonThatDoesNotEndIsNamedAndFoundByTheNextUninstallStep) {
  testing::TempRoot root;
  const fs::path bin = Stage(root.path());
  ASSERT_EQ(RunStaged(bin / "vmr-register-services", {}), 0);
  std::unique_ptr<testing::ArraySvcProcess> service = StartStagedService(bin);
  ASSERT_TRUE(service->running());
  pid_t notifier = 0;
  ASSERT_EQ(platform::StartProgram((bin / "evnotify").string(), {}, platform::ShowMode::kHidden, &notifier), 0);
  ASSERT_TRUE(WaitFor([] { return IsRunning("VMREventNotifier"); })) << "the notifier did not start";
  ASSERT_EQ(::kill(notifier, SIGSTOP), 0);

  std::string output;
  EXPECT_EQ(RunStagedKeepingOutput(bin / "vmr-register-services", "--remove", &output), 1);
  EXPECT_NE(output.find("VMREventNotifier (process " + std::to_string(notifier) + ") still runs"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("services removed"), std::string::npos) << output;
  EXPECT_TRUE(platform::IsProcessRunning(notifier));
  platform::ServiceRecord record;
  EXPECT_EQ(platform::ServiceRecords::Query("VMREventNotifier", &record), 0);
  EXPECT_TRUE(platform::Registry::KeyExists(platform::kLocalMachine, ServiceKey("VMREventNotifier")));
  EXPECT_TRUE(platform::Registry::KeyExists(platform::kLocalMachine, AppPathsKeys().front()));
  // What did end is gone.
  EXPECT_TRUE(WaitFor([&] { return !platform::IsProcessRunning(service->pid()); }, 10s)) << "arraysvc runs on";
  EXPECT_NE(platform::ServiceRecords::Query("VMRArrayManagement", &record), 0);

  // It can end now: the next step finds it by its record, and all goes.
  ASSERT_EQ(::kill(notifier, SIGCONT), 0);
  output.clear();
  EXPECT_EQ(RunStagedKeepingOutput(bin / "vmr-register-services", "--remove", &output), 0) << output;
  EXPECT_EQ(platform::WaitProcess(notifier, 10000), platform::WaitResult::kSignaled) << "evnotify runs on";
  std::vector<platform::ServiceRecord> records;
  ASSERT_EQ(platform::ServiceRecords::List(&records), 0);
  EXPECT_TRUE(records.empty()) << records.front().name << " is still registered";
  EXPECT_FALSE(platform::Registry::KeyExists(platform::kLocalMachine, ServiceKey("VMREventNotifier")));
  EXPECT_FALSE(platform::Registry::KeyExists(platform::kLocalMachine, AppPathsKeys().front()));
}

// On a machine the suite was never set up on (its root does not exist) the step
// says there is nothing to remove and makes nothing: no root, no lock file.
TEST(UninstallTest, OnAMachineRootThatDoesNotExistTheStepMakesNothing) {
  testing::TempRoot scratch;
  const fs::path bin = Stage(scratch.path());
  const fs::path absent = scratch.path() / "never-set-up";
  testing::ScopedEnvironment environment;
  environment.Set("VMR_ROOT", absent.string());
  std::string output;
  EXPECT_EQ(RunStagedKeepingOutput(bin / "vmr-register-services", "--remove", &output), 0) << output;
  EXPECT_NE(output.find("nothing to remove"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(absent));
}

// The records file lies in a root the machine's group may write: a member who lays a
// rewritten one in place (renamed over it) never has the uninstall step signal a
// process that is not the service, whatever pid and start time the record claims.
TEST(UninstallTest, AProcessThatARewrittenRecordNamesIsLeftAloneAndReported) {
  const struct {
    const char* what;
    bool true_start;  // else 0, which once matched every process
    bool victims_program;  // the record names the victim's executable (else the suite's)
    bool beside_the_suite;  // the victim's program lies in the suite's bin (a prefix of /usr)
    int status;
    const char* said;  // what the step says about it
  } cases[] = {
      {"no start time", false, false, false, 0, "services removed"},
      {"the victim's own start time", true, false, false, 1, "which is not that service"},
      // Who rewrites the file writes the program too.
      {"the victim's start time and program", true, true, false, 1, "which is not that service"},
      {"a program beside the suite's", true, true, true, 1, "which is not that service"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempRoot root;
    const fs::path bin = Stage(root.path());
    ASSERT_EQ(RunStaged(bin / "vmr-register-services", {}), 0);
    fs::path sleep = fs::canonical("/bin/sleep");
    if (c.beside_the_suite) {
      fs::copy_file(sleep, bin / "sleep");
      sleep = bin / "sleep";
    }
    pid_t victim = 0;
    ASSERT_EQ(platform::StartProgram(sleep.string(), {"60"}, platform::ShowMode::kHidden, &victim), 0);

    const fs::path file = platform::MachineRoot() / "services.json";
    nlohmann::json records = nlohmann::json::parse(ReadFile(file));
    for (auto& record : records["services"]) {
      if (record["name"] != "VMRArrayManagement") continue;
      record["pid"] = victim;
      record["start"] = c.true_start ? platform::detail::ProcessStartTicks(victim) : 0;
      record["state"] = static_cast<uint32_t>(platform::ServiceState::kRunning);
      record["controls"] = platform::kAcceptStop;
      if (c.victims_program) record["program"] = sleep.string();
    }
    std::ofstream(file.string() + ".new") << records.dump();
    fs::rename(file.string() + ".new", file);

    std::string output;
    EXPECT_EQ(RunStagedKeepingOutput(bin / "vmr-register-services", "--remove", &output), c.status) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    EXPECT_EQ(platform::WaitProcess(victim, 300), platform::WaitResult::kTimedOut) << "the victim was signalled";
    platform::ServiceRecord kept;
    EXPECT_EQ(platform::ServiceRecords::Query("VMRArrayManagement", &kept) == 0, c.status != 0)
        << "a record naming a process left alone is kept, and only then";
    ::kill(victim, SIGKILL);
    platform::WaitProcess(victim, 5000);
  }
}

}  // namespace
}  // namespace vmr::deploy
