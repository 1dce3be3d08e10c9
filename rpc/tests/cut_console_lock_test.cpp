// The event sender, against a real arraysvc and cmdserver, when a member of the
// machine root's group cuts the console table's semaphore short: the sender may no
// longer reach the table, but it still ends when it is asked to stop.
#include <gtest/gtest.h>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/machine_root.h"
#include "rpc/server/console_table.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using test::DaemonProcess;
using test::Registered;

// Cuts `file` to nothing as a user other than root who is in group `gid` only.
bool CutAsMember(const std::filesystem::path& file, gid_t gid) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {gid};
    if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(65534) != 0) _exit(2);
    _exit(::truncate(file.c_str(), 0) == 0 ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the command server, which makes its table whole again, runs or is stalled.
enum class Owner { kRuns, kStalled };

class CutConsoleLockTest : public vmr::testing::RpcbindTest,
                           public ::testing::WithParamInterface<Owner> {};

TEST_P(CutConsoleLockTest, TheEventSenderEndsOnAStopWhenTheConsoleTablesLockIsCutShort) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);  // as vmr-register-services makes it
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  DaemonProcess cmdserver("cmdserver");
  ASSERT_TRUE(cmdserver.WaitUntil([] { return Registered(kTconfProgram); }));
  DaemonProcess evtsender("evtsender");
  ASSERT_GT(evtsender.pid(), 0);
  const std::filesystem::path semaphore =
      platform::MachineRoot() / "sem" / kConsoleSemaphoreName;
  // The sender has the console table once it maps the table's semaphore.
  auto maps_semaphore = [&] {
    std::ifstream maps("/proc/" + std::to_string(evtsender.pid()) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
      if (line.find(kConsoleSemaphoreName) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(evtsender.WaitUntil(maps_semaphore)) << "evtsender never took the console table";
  struct stat st {};
  ASSERT_EQ(::stat(platform::MachineRoot().c_str(), &st), 0);
  if (GetParam() == Owner::kStalled) cmdserver.Signal(SIGSTOP);
  ASSERT_TRUE(CutAsMember(semaphore, st.st_gid)) << "the member could not cut the semaphore short";
  // Events for the sender to hand to the consoles in the table, over a second, so
  // that it is busy with one when the stop comes.
  for (int i = 0; i < 10; ++i) {
    service.Control("raise-event 12 1 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(evtsender.running());
  EXPECT_EQ(evtsender.Stop(), 0) << "evtsender did not end on SIGTERM";
  if (GetParam() == Owner::kStalled) cmdserver.Signal(SIGCONT);
  EXPECT_EQ(cmdserver.Stop(), 0);
}

// A member renames the command server's table and its semaphore away while it runs:
// its next look puts its own files back under their names, and an event sender started
// afterwards takes the table the command server keeps instead of giving up on it.
TEST(RenamedConsoleTable, AnEventSenderStartedAfterTheTableWasRenamedAwayTakesIt) {
  ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  DaemonProcess cmdserver("cmdserver");
  ASSERT_TRUE(cmdserver.WaitUntil([] { return Registered(kTconfProgram); }));
  const std::filesystem::path block = platform::ObjectPath("shm", kConsoleBlockName);
  const std::filesystem::path semaphore = platform::ObjectPath("sem", kConsoleSemaphoreName);
  for (const auto& file : {block, semaphore}) {
    std::filesystem::rename(file, file.string() + ".away");
  }
  ASSERT_TRUE(cmdserver.WaitUntil([&] {
    return std::filesystem::exists(block) && std::filesystem::exists(semaphore);
  })) << "the command server did not put its table back under its name";
  EXPECT_TRUE(std::filesystem::equivalent(block, block.string() + ".away"));
  EXPECT_TRUE(std::filesystem::equivalent(semaphore, semaphore.string() + ".away"));
  DaemonProcess evtsender("evtsender");
  auto maps_semaphore = [&] {
    std::ifstream maps("/proc/" + std::to_string(evtsender.pid()) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
      if (line.find(kConsoleSemaphoreName) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(evtsender.WaitUntil(maps_semaphore)) << "evtsender never took the console table";
  EXPECT_EQ(evtsender.Stop(), 0);
  EXPECT_EQ(cmdserver.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, CutConsoleLockTest, ::testing::Values(Owner::kRuns, Owner::kStalled),
                         [](const auto& info) { return info.param == Owner::kRuns ? "OwnerRuns" : "OwnerStalled"; });

}  // namespace
}  // namespace vmr::rpc
