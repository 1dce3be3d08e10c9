// The console's pictures as the demo takes them: vmrdesk offscreen with
// "--screenshots <folder> --after-input" beside arraysvc, cmdserver and evtsender; a
// critical event staged once it says "ready" reaches it, and every picture, the
// critical event's attention box included, is named for what it shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/process.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "testing/tied_child.h"

namespace vmr::tools {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads what `fd` has within `wait_ms` into `into`; false at its end.
bool ReadSome(int fd, int wait_ms, std::string* into) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, wait_ms) <= 0) return true;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into->append(buffer, static_cast<size_t>(n));
  return true;
}

TEST(DemoShotsTest, TheConsolesPicturesAreNamedForWhatTheyShow) {
  ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  rpc::test::DaemonProcess cmdserver("cmdserver");
  ASSERT_TRUE(cmdserver.WaitUntil([] { return rpc::test::Registered(rpc::kTconfProgram); }));
  rpc::test::DaemonProcess evtsender("evtsender");

  const fs::path shots = root.path() / "shots";
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string program = std::string(std::getenv("VMR_BIN_DIR")) + "/vmrdesk";
  const std::string data = (root.path() / "xdg").string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    vmr::testing::EndWithParent(parent);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::execl(program.c_str(), "vmrdesk", "--screenshots", shots.c_str(), "--after-input", nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string said;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (said.find("ready\n") == std::string::npos && Clock::now() < until && ReadSome(out[0], 100, &said)) {
  }
  ASSERT_NE(said.find("ready\n"), std::string::npos) << said;

  // A drive fails, as in the demo: critical events, each with its attention box.
  std::string answer;
  for (int index = 0; index < 64 && answer.rfind("ok", 0) != 0; ++index) {
    answer = service.Control("fail-drive " + std::to_string(index));
  }
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  ASSERT_EQ(::write(in[1], "go\n", 3), 3);
  ::close(in[1]);
  while (Clock::now() < until + std::chrono::seconds(60) && ReadSome(out[0], 100, &said)) {
  }
  ::close(out[0]);
  int status = -1;
  ASSERT_EQ(platform::WaitProcess(pid, 30000, &status), platform::WaitResult::kSignaled);
  EXPECT_EQ(status, 0) << said;

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(shots)) names.insert(entry.path().filename().string());
  for (const char* expected : {"system_monitor.png", "historic_event_log.png", "event_detail.png",
                               "attention_dialog_1.png"}) {
    EXPECT_TRUE(names.count(expected)) << expected << " missing; said: " << said;
  }
  for (const std::string& name : names) {
    EXPECT_NE(name.rfind("dialog_", 0), 0u) << name << " does not say what it shows";
  }
}

}  // namespace
}  // namespace vmr::tools
