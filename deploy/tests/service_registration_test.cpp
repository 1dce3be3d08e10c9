// Registering the suite's services for a machine root: the records the service shell
// and the remover work on, and the "ImagePath" the notifier reads. Run through the
// program an installation runs (vmr-register-services), from the programs' folder.
#include "deploy/service_registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "notifier/event_notifier.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "testing/temp_root.h"

namespace vmr::deploy {
namespace {

namespace fs = std::filesystem;

// The programs' folder (the build's, or the installed tree's).
fs::path Bin() { return std::getenv("VMR_BIN_DIR"); }

// The event notifier's entry: the service these tests let another installation hold.
const SuiteService& Notifier() {
  // Converting service.name to std::string makes the test compare the names' text rather than
  // pointers.
  for (const SuiteService& service : RegisteredServices()) {
    if (std::string(service.name) == notifier::kNotifierServiceName) return service;
  }
  // With no match the test is marked failed, but a reference is still returned (the first entry)
  // so callers can go on; this needs RegisteredServices() to be non-empty.
  ADD_FAILURE() << "the notifier is not among the registered services";
  return RegisteredServices().front();
}

// Starts vmr-register-services from Bin() with no arguments and waits up to 20 s; returns -1 when
// the start fails, otherwise the status the wait stores, with -1 left in place when it stores
// none.
int RunRegistration() {
  pid_t pid = 0;
  if (platform::StartProgram((Bin() / "vmr-register-services").string(), {}, platform::ShowMode::kHidden, &pid) != 0) {
    return -1;
  }
  int status = -1;
  platform::WaitProcess(pid, 20000, &status);
  return status;
}

TEST(ServiceRegistrationTest, RegistersEveryDaemonWithItsInstalledProgramOnceAndForAll) {
  testing::TempRoot root;
  // Two runs under the same fresh root show the registration is idempotent: each run must leave
  // one stopped record per suite service, naming Bin()/program both in the record and in the key's
  // ImagePath.
  for (int run = 0; run < 2; ++run) {  // a second run changes nothing
    ASSERT_EQ(RunRegistration(), 0) << "run " << run;
    std::vector<platform::ServiceRecord> records;
    ASSERT_EQ(platform::ServiceRecords::List(&records), 0);
    // Equal counts mean the registration leaves no record beyond the suite's own.
    ASSERT_EQ(records.size(), RegisteredServices().size());
    for (const SuiteService& service : RegisteredServices()) {
      const std::string program = (Bin() / service.program).string();
      EXPECT_TRUE(fs::exists(program)) << program;
      platform::ServiceRecord record;
      ASSERT_EQ(platform::ServiceRecords::Query(service.name, &record), 0) << service.name;
      EXPECT_EQ(record.program, program);
      EXPECT_EQ(record.status.state, platform::ServiceState::kStopped);
      EXPECT_EQ(platform::Registry::QueryString(platform::kLocalMachine, ServiceKey(service.name), "ImagePath"),
                program);
    }
  }
  // The notifier's key is also checked by its literal path, so it does not rest only on what
  // ServiceKey builds.
  EXPECT_EQ(platform::Registry::QueryString(platform::kLocalMachine,
                                            "SYSTEM\\CurrentControlSet\\Services\\VMREventNotifier", "ImagePath"),
            (Bin() / "evnotify").string());
}

// A tree whose data folder lacks two of the notifier's message files registers (status
// 0), and says which ones it lacks and where the notifier reads them instead.
TEST(ServiceRegistrationTest, MessageFilesTheNotifiersTreeLacksAreNamed) {
  testing::TempRoot root;
  // A tree laid out like an installation (bin, lib, share/vmr) holding only the registration
  // program; lib/vmr links to the build's lib/vmr through its canonical path.
  const fs::path app = root.path() / "app";
  fs::create_directories(app / "bin");
  fs::create_directories(app / "lib");
  fs::create_directories(app / "share" / "vmr");
  fs::copy_file(Bin() / "vmr-register-services", app / "bin" / "vmr-register-services");
  fs::create_directory_symlink(fs::canonical(Bin() / ".." / "lib" / "vmr"), app / "lib" / "vmr");
  // Only these two message files are given, each with one "1 x" line; the expected output below
  // names vxmgr.msg and zbus.msg, the ones this tree lacks.
  for (const char* name : {"ROREVO.MSG", "FMM.MSG"}) std::ofstream(app / "share" / "vmr" / name) << "1 x\n";
  // Only the child's standard error goes into the pipe; its standard output stays the test's own.
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const std::string program = (app / "bin" / "vmr-register-services").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    ::execl(program.c_str(), "vmr-register-services", nullptr);
    ::_exit(127);
  }
  ::close(err[1]);
  std::string said;
  char buffer[512];
  // The parent closed its write end first, so read returns 0 once the child ends; an open write
  // end would leave this loop blocked.
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(err[0]);
  int status = -1;
  ASSERT_EQ(platform::WaitProcess(pid, 20000, &status), platform::WaitResult::kSignaled);
  EXPECT_EQ(status, 0) << said;
  std::string expected;
  for (const char* name : {"vxmgr.msg", "zbus.msg"}) {
    expected += std::string("vmr-register-services: the message file ") + name + " is not in " +
                (app / "share" / "vmr").string() + "; evnotify reads the array service's copy in " +
                root.path().string() + "/vmrsvc instead\n";
  }
  // Exact equality: one line for each lacking file, vxmgr.msg before zbus.msg, and nothing else on
  // standard error.
  EXPECT_EQ(said, expected);
}

TEST(ServiceRegistrationTest, AStoppedServiceOfAnotherProgramIsTakenOverARunningOneIsNot) {
  testing::TempRoot root;
  const SuiteService& notifier = Notifier();
  // A stopped record naming another program must be replaced by the build's program, with no
  // problem reported.
  ASSERT_EQ(platform::ServiceRecords::Register(notifier.name, notifier.name, "/old/bin/evnotify"), 0);
  EXPECT_TRUE(RegisterServices(Bin()).empty());
  platform::ServiceRecord record;
  ASSERT_EQ(platform::ServiceRecords::Query(notifier.name, &record), 0);
  EXPECT_EQ(record.program, (Bin() / notifier.program).string());

  // This test process plays the running service of another program.
  ASSERT_EQ(platform::ServiceRecords::Delete(notifier.name), 0);
  // After the delete, the record is registered again under the old program so the second case
  // starts from a fresh record.
  ASSERT_EQ(platform::ServiceRecords::Register(notifier.name, notifier.name, "/old/bin/evnotify"), 0);
  // Attaching this process and setting its status to running makes the record look like a running
  // service of /old/bin/evnotify.
  ASSERT_EQ(platform::ServiceRecords::Attach(notifier.name, ::getpid(), false), 0);
  platform::ServiceStatus running;
  running.state = platform::ServiceState::kRunning;
  ASSERT_EQ(platform::ServiceRecords::SetStatus(notifier.name, ::getpid(), running), 0);
  const auto problems = RegisterServices(Bin());
  // Exactly one problem, and it names the running program, whose record must keep
  // /old/bin/evnotify.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("/old/bin/evnotify"), std::string::npos) << problems[0];
  ASSERT_EQ(platform::ServiceRecords::Query(notifier.name, &record), 0);
  EXPECT_EQ(record.program, "/old/bin/evnotify");
  // Detaching releases the record from this process before the temporary root goes.
  platform::ServiceRecords::Detach(notifier.name, ::getpid(), 0);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServiceRegistrationTest, ARefusedRegistrationChangesNothing) {
  testing::TempRoot root;
  // Another installation's services, registered from /old/bin; its notifier runs (this
  // test process plays it).
  for (const SuiteService& service : RegisteredServices()) {
    // Every service, not only the notifier, names an /old/bin program, so the run has three
    // replaceable records and one refused one.
    const std::string old_program = std::string("/old/bin/") + service.program;
    ASSERT_EQ(platform::ServiceRecords::Register(service.name, service.name, old_program), 0);
    ASSERT_EQ(platform::Registry::SetString(platform::kLocalMachine, ServiceKey(service.name), "ImagePath",
                                            old_program),
              0);
  }
  const SuiteService& notifier = Notifier();
  ASSERT_EQ(platform::ServiceRecords::Attach(notifier.name, ::getpid(), false), 0);
  platform::ServiceStatus running;
  running.state = platform::ServiceState::kRunning;
  ASSERT_EQ(platform::ServiceRecords::SetStatus(notifier.name, ::getpid(), running), 0);
  const fs::path registry = platform::MachineRoot() / "registry.json";
  const fs::path services = platform::MachineRoot() / "services.json";
  const std::string registry_before = ReadFile(registry);
  const std::string services_before = ReadFile(services);
  // Non-empty contents show both files exist at these paths; two empty reads would match
  // trivially.
  ASSERT_FALSE(registry_before.empty());
  ASSERT_FALSE(services_before.empty());

  // Exit status 1 with byte-identical files shows every record is checked before any record or
  // registry value is written.
  EXPECT_EQ(RunRegistration(), 1);
  EXPECT_EQ(ReadFile(registry), registry_before);
  EXPECT_EQ(ReadFile(services), services_before);
  platform::ServiceRecords::Detach(notifier.name, ::getpid(), 0);
}

// The programs use only folders of the root that its owner made: the registration makes
// every one of them, and refuses a root where another user's folder stands in for one.
TEST(ServiceRegistrationTest, MakesTheRootsFoldersForItsOwnerAndRefusesAnotherUsersFolder) {
  {
    testing::TempRoot root;
    ASSERT_EQ(RunRegistration(), 0);
    struct stat owner {};
    ASSERT_EQ(::stat(root.path().c_str(), &owner), 0);
    // Each folder must be a real directory (lstat does not follow a symlink) with mode 02770
    // (setgid, owner and group only) and the root's owner and group.
    for (const char* name : {"shm", "sem", "event", "mutex", "window", "socket", "vmrsvc"}) {
      struct stat st {};
      ASSERT_EQ(::lstat((root.path() / name).c_str(), &st), 0) << name;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, 02770u) << name;
      EXPECT_EQ(st.st_uid, owner.st_uid) << name;
      EXPECT_EQ(st.st_gid, owner.st_gid) << name;
    }
  }
  testing::TempRoot root;
  const fs::path theirs = root.path() / "shm";
  ASSERT_TRUE(fs::create_directory(theirs));
  // chown to user 65534 needs root privileges, hence the hint in the message.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0) << "run the tests as root";
  EXPECT_EQ(RunRegistration(), 1);
  // No records after the refusal: the folder check comes before anything is registered.
  std::vector<platform::ServiceRecord> records;
  platform::ServiceRecords::List(&records);
  EXPECT_TRUE(records.empty()) << "registered on a root it refused";
}

}  // namespace
}  // namespace vmr::deploy
