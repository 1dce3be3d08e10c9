// The launcher against a real console: vmrdesk runs offscreen against arraysvc and
// cmdserver, as an administrator runs it, with the proxy block left by an earlier
// launcher (the console then maps a block that exists already). Launchers in a row
// each return at once, and the running console adds every server they name (this
// machine, reached as other hosts through its command server).
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/core/model/element_classes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "platform/process.h"
#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/console_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "tools/proxy_block.h"

namespace vmr::tools {
namespace {

// A launcher returns well within this, console or not.
constexpr long kLauncherBoundMs = 10000;

// Runs the build's launcher with `args`; its exit status, or -1 when it did not end
// within the bound (it is then killed).
int RunLauncher(const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/launcher", args,
                             platform::ShowMode::kHidden, &pid) != platform::kProcessOk) {
    return -1;
  }
  int status = -1;
  if (platform::WaitProcess(pid, kLauncherBoundMs, &status) != platform::WaitResult::kSignaled) {
    ::kill(pid, SIGKILL);
    platform::WaitProcess(pid, kLauncherBoundMs);
    return -1;
  }
  return status;
}

// True once the command server takes connections at the port rpcbind gives for it (a
// registration left by a command server that was killed names a closed port).
bool CommandServerServing() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const u_short port = pmap_getport(&address, rpc::kTconfProgram, 1, IPPROTO_TCP);
  if (port == 0) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

class LauncherConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
    ASSERT_TRUE(svc_.running());
    cmdserver_ = std::make_unique<rpc::test::DaemonProcess>("cmdserver");
    ASSERT_TRUE(cmdserver_->WaitUntil(CommandServerServing)) << "cmdserver did not start serving";
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  std::unique_ptr<rpc::test::DaemonProcess> cmdserver_;
};

TEST_F(LauncherConsoleTest, LaunchersInARowReturnAtOnceAndTheRunningConsoleAddsTheirServers) {
  // What a launcher that ran while no console ran leaves behind.
  ASSERT_TRUE(platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize));
  vmr::testing::ConsoleProcess console("vmrdesk", root_.path() / "data");
  const platform::WindowHandle window = console.WaitForWindow();
  ASSERT_NE(window, platform::kNoWindow) << "no console window";

  // Each launcher's request is read from the one block when the console serves it:
  // the next launcher runs once the console has served this one (its messages are
  // served in turn, so an answer to one sent after it says so).
  const uint32_t ping = platform::RegisterWindowMessage("LAUNCHER TEST PING");
  // The console is running: its command relay has its window and it serves its own.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (platform::FindWindow(rpc::relay::kWindowClass, rpc::relay::kWindowTitle) == platform::kNoWindow &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(platform::SendMessage(window, ping, 0, 0, 30000), platform::kWindowOk);
  const std::vector<std::string> servers = {"127.0.0.2", "127.0.0.3"};
  for (const std::string& server : servers) {
    EXPECT_EQ(RunLauncher({"TCPIP", server}), 0) << "the launcher for " << server << " did not return in time";
    EXPECT_EQ(platform::SendMessage(window, ping, 0, 0, 30000), platform::kWindowOk);
  }
  console.Signal(SIGTERM);
  ASSERT_EQ(console.WaitExit(30000), 0);

  // The server list the console saved at its end holds both.
  console::ElementClassRegistry classes;
  console::StoreOptions options;
  options.folder = console.Folder().string();
  ASSERT_EQ(console::RDataStore::Open(console::kServerListFile, options), 0u);
  for (const std::string& server : servers) {
    EXPECT_NE(console::theDataStore->Systems()->FindByName(server), nullptr) << server << " was not added";
  }
  console::RDataStore::Close();
}

}  // namespace
}  // namespace vmr::tools
