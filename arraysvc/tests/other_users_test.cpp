// arraysvc, run as root, against the other users of its host: a stranger who tries to
// take the names it publishes under before it starts, and a member of the machine's
// group who cuts its shared block short while it serves.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/api_records.h"
#include "api/client_transport.h"
#include "api/service_endpoint.h"
#include "api/vxm_client.h"
#include "arraysvc/service.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "platform/window_endpoint.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

constexpr int kCannotChangeUser = 97;

// Runs `body` in a child as nobody, in `gid` only; its exit code.
pid_t ForkAs(gid_t gid, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(65534) != 0) {
      _exit(kCannotChangeUser);
    }
    _exit(body());
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(OtherUsers, AStrangerCannotTakeTheNamesTheServicePublishesUnder) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays another user: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  // The root and its folders as an installation makes them.
  ASSERT_EQ(platform::PrepareMachineFolders({"vmrsvc"}), std::vector<std::string>{});
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const api::ServiceNames names;
  const pid_t stranger = ForkAs(65534, [&] {
    // Whatever the stranger takes it keeps while the service starts.
    auto request = platform::PipeListener::Create(names.request_pipe);
    auto control = platform::PipeListener::Create(kControlPipeName);
    auto window = platform::WindowEndpoint::Create("Squat", "squat", nullptr);
    const char took = static_cast<char>((request ? 1 : 0) | (control ? 2 : 0) | (window ? 4 : 0));
    if (::write(ready[1], &took, 1) != 1) return 1;
    char byte;
    return ::read(done[0], &byte, 1) == 1 ? 0 : 1;
  });
  char took = 0;
  ASSERT_EQ(::read(ready[0], &took, 1), 1) << "the child could not become another user";
  EXPECT_EQ(took, 0) << "the stranger took names (1: request pipe, 2: control, 4: a window)";

  {
    vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
    ASSERT_TRUE(service.running()) << "the service could not publish itself";
    EXPECT_EQ(service.Control("ping"), "ok pong");
    ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr), api::kStatusOk);
    uint32_t stamp = 0;
    EXPECT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
    api::vxmApiTerminate();
  }
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  EXPECT_EQ(Reap(stranger), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(OtherUsers, AMemberWhoCutsTheBlockShortHarmsNeitherTheServiceNorItsClients) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr), api::kStatusOk);

  // The block is the service's, in the root's group (0), which the member belongs to.
  const std::filesystem::path block = root.path() / "shm" / api::ServiceNames().block;
  const int cut = Reap(ForkAs(0, [&] { return ::truncate(block.c_str(), 0) == 0 ? 0 : 1; }));
  ASSERT_NE(cut, kCannotChangeUser) << "the child could not become another user";
  ASSERT_EQ(cut, 0) << "the member could not cut the block short";

  // A control line and a request of the client that was connected before the cut.
  EXPECT_EQ(service.Control("ping"), "ok pong");
  uint32_t stamp = 0;
  EXPECT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
  // The service publishes its block again, and a new client finds it whole.
  std::error_code ec;
  for (int i = 0; i < 500 && std::filesystem::file_size(block, ec) < api::kBlockMinimumSize; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(std::filesystem::file_size(block, ec), api::kBlockMinimumSize);
  api::vxmApiTerminate();
  ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr), api::kStatusOk);
  EXPECT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
  api::vxmApiTerminate();
  EXPECT_TRUE(service.running());
  EXPECT_EQ(service.Stop(), 0) << "the service did not end as asked";
}

// What a member does to the service's block beside cutting it short: the service
// publishes it again under its name, and a client that connects afterwards is served.
TEST(OtherUsers, AMemberWhoOverwritesRenamesOrReplacesTheBlockHarmsNoNewClient) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  const struct {
    const char* what;
    const char* command;  // run in shm/ by the member; $B is the block's name
  } damages[] = {
      {"written over", "dd if=/dev/urandom of=\"$B\" bs=1659 count=1 conv=notrunc 2>/dev/null"},
      {"renamed", "mv \"$B\" \"$B.moved\""},
      {"removed", "rm \"$B\""},
      {"replaced", "head -c 1659 /dev/urandom > new && mv new \"$B\""},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(std::string("the block ") + damage.what);
    vmr::testing::TempRoot root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
    ASSERT_TRUE(service.running());
    const std::filesystem::path shm = root.path() / "shm";
    const std::string command = "cd \"" + shm.string() + "\" && B=" + api::ServiceNames().block +
                                " && " + damage.command;
    const int done = Reap(ForkAs(0, [&] { return std::system(command.c_str()) == 0 ? 0 : 1; }));
    ASSERT_NE(done, kCannotChangeUser) << "the child could not become another user";
    ASSERT_EQ(done, 0) << "the member could not do it";

    uint32_t stamp = 0;
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      served = api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr) == api::kStatusOk &&
               api::vxmGetTimeStamp(0, &stamp) == api::kStatusOk;
      api::vxmApiTerminate();
    }
    EXPECT_TRUE(served) << "no new client was served within 5 s";
    EXPECT_EQ(service.Control("ping"), "ok pong");
    EXPECT_EQ(service.Stop(), 0) << "the service did not end as asked";
  }
}

// The service's semaphore and events cut short under it: it lives on, makes them whole
// again, and a client that connects afterwards is served.
TEST(OtherUsers, AMemberWhoCutsTheSemaphoreAndEventsShortNeitherEndsTheServiceNorLocksOutClients) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  const api::ServiceNames names;
  const std::vector<std::filesystem::path> files = {
      root.path() / "sem" / names.semaphore, root.path() / "event" / names.request_event,
      root.path() / "event" / names.new_event_event};
  const uintmax_t whole = std::filesystem::file_size(files[0]);
  const int cut = Reap(ForkAs(0, [&] {
    for (const auto& file : files) {
      if (::truncate(file.c_str(), 0) != 0) return 1;
    }
    return 0;
  }));
  ASSERT_NE(cut, kCannotChangeUser) << "the child could not become another user";
  ASSERT_EQ(cut, 0) << "the member could not cut the files short";
  // The service looks after its token every quarter second: a stretch of several.
  for (int i = 0; i < 20 && service.running(); ++i) {
    EXPECT_EQ(service.Control("ping"), "ok pong");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(service.running());
  std::error_code ec;
  for (const auto& file : files) {
    for (int i = 0; i < 500 && std::filesystem::file_size(file, ec) < whole; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::filesystem::file_size(file, ec), whole) << file << " was not made whole";
  }
  // A new client: it opens the semaphore and the request event, and each request takes
  // the token and gets it back.
  ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr), api::kStatusOk);
  uint32_t stamp = 0;
  EXPECT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
  EXPECT_EQ(api::vxmGetTimeStamp(0, &stamp), api::kStatusOk);
  api::vxmApiTerminate();
  // A program of its own: vmrprobe connects and lists the components.
  const char* bin = std::getenv("VMR_BIN_DIR");
  const std::string probe =
      "'" + (std::filesystem::path(bin ? bin : ".") / "vmrprobe").string() + "' 1";
  FILE* out = ::popen(probe.c_str(), "r");
  ASSERT_TRUE(out);
  std::string shown;
  char line[512];
  while (std::fgets(line, sizeof line, out)) shown += line;
  EXPECT_EQ(::pclose(out), 0) << shown;
  EXPECT_NE(shown.find("  array         DATA"), std::string::npos) << shown;
  EXPECT_EQ(service.Stop(), 0) << "the service did not end as asked";
}

// A client connected before the cut asks while the service is held up (SIGSTOP), so that
// its own view of the semaphore loses its page to the cut: once the service goes on and
// makes the semaphore whole, the client's view shares it again and its request is
// served, rather than waiting for a token for ever.
TEST(OtherUsers, AClientThatAsksWhileTheSemaphoreIsCutShortIsServedOnceItIsWhole) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays a member of the root's group: run it as root";
  vmr::testing::TempRoot root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  vmr::testing::ArraySvcProcess service(vmr::testing::ArraySvcProcess::Quiet());
  ASSERT_TRUE(service.running());
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t client = ::fork();
  if (client == 0) {
    if (api::vxmApiInitialize(api::kInitSingleTry, nullptr, nullptr) != api::kStatusOk) _exit(2);
    char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(3);
    uint32_t stamp = 0;
    _exit(api::vxmGetTimeStamp(0, &stamp) == api::kStatusOk ? 0 : 4);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the client could not connect";
  service.Kill(SIGSTOP);
  const api::ServiceNames names;
  ASSERT_EQ(::truncate((root.path() / "sem" / names.semaphore).c_str(), 0), 0);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  // The client waits for the token on its view of the cut semaphore meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  service.Kill(SIGCONT);
  int code = -1;
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    if (::waitpid(client, &status, WNOHANG) == client) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (code == -1) {
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
  }
  EXPECT_EQ(code, 0) << "-1: the client still waited for the token after 20 s";
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace vmr::arraysvc::test
