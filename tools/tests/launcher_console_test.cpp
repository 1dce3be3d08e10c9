// The launcher against a real console: vmrdesk runs offscreen against arraysvc and
// cmdserver, as an administrator runs it, with the proxy block left by an earlier
// launcher (the console then maps a block that exists already). Launchers in a row
// each return at once, and the running console adds every server they name (this
// machine, reached as other hosts through its command server).
// A launcher handed over while the console's command relay is still starting is served
// once the relay runs. Five launchers, back to back, at once, and at once while the
// first of them starts the console: each returns 0 only once the console has taken its
// request, and the console's saved server list holds all five.
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// A launcher returns well within this, console or not, when it needs no turn.
constexpr long kLauncherBoundMs = 10000;
// Launchers started at once take turns: the last waits for the others.
constexpr long kLaunchersAtOnceBoundMs = 150000;

// The exit status of the launcher `pid`, or -1 when it did not end within the bound
// (it is then killed).
int WaitLauncher(pid_t pid) {
  int status = -1;
  if (platform::WaitProcess(pid, kLauncherBoundMs, &status) != platform::WaitResult::kSignaled) {
    ::kill(pid, SIGKILL);
    platform::WaitProcess(pid, kLauncherBoundMs);
    return -1;
  }
  return status;
}

// Runs the build's launcher with `args`; its exit status, or -1 when it did not end
// within the bound (it is then killed).
int RunLauncher(const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/launcher", args,
                             platform::ShowMode::kHidden, &pid) != platform::kProcessOk) {
    return -1;
  }
  return WaitLauncher(pid);
}

// Runs the build's launcher with `args`, its standard error to `errors`; its exit
// status, or -1 when it did not end within the bound (it is then killed).
int RunLauncherSaying(const std::vector<std::string>& args, std::string* errors) {
  int err[2];
  if (::pipe(err) != 0) return -1;
  const std::string program = std::string(std::getenv("VMR_BIN_DIR")) + "/launcher";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  char buffer[512];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) errors->append(buffer, n);
  ::close(err[0]);
  return WaitLauncher(pid);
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

// The console window of process `pid`.
platform::WindowHandle FindConsoleWindowOf(pid_t pid) {
  for (const auto& w : platform::ListWindows()) {
    if (w.pid == pid && w.title.rfind(proxy::kConsoleTitle, 0) == 0) return w.handle;
  }
  return platform::kNoWindow;
}

// Expects the server list a console saved in `folder` to hold `servers`, each with its
// proxy flag in `flags` when given.
void ExpectSavedServers(const std::filesystem::path& folder, const std::vector<std::string>& servers,
                        const std::vector<uint16_t>& flags = {}) {
  console::ElementClassRegistry classes;
  console::StoreOptions options;
  options.folder = folder.string();
  ASSERT_EQ(console::RDataStore::Open(console::kServerListFile, options), 0u);
  for (size_t i = 0; i < servers.size(); ++i) {
    const console::RSystemElement* saved = console::theDataStore->Systems()->FindByName(servers[i]);
    EXPECT_NE(saved, nullptr) << servers[i] << " was not added";
    if (saved && i < flags.size()) {
      EXPECT_EQ(saved->ProxyFlag(), flags[i]) << servers[i];
    }
  }
  console::RDataStore::Close();
}

// Expects the server list a console saved in `folder` not to hold `server`.
void ExpectServerNotSaved(const std::filesystem::path& folder, const std::string& server, const char* why) {
  console::ElementClassRegistry classes;
  console::StoreOptions options;
  options.folder = folder.string();
  ASSERT_EQ(console::RDataStore::Open(console::kServerListFile, options), 0u);
  EXPECT_EQ(console::theDataStore->Systems()->FindByName(server), nullptr) << why;
  console::RDataStore::Close();
}

// Starts the build's launcher for `server`, sends it `sig` a second later (its request
// is in the block and its message posted by then) and waits for it; its exit status.
void EndLauncherAfterASecond(const std::string& server, int sig, int* status) {
  pid_t pid = 0;
  ASSERT_EQ(platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/launcher", {"TCPIP", server},
                                   platform::ShowMode::kHidden, &pid),
            platform::kProcessOk);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(::kill(pid, sig), 0);
  ASSERT_EQ(platform::WaitProcess(pid, kLauncherBoundMs, status), platform::WaitResult::kSignaled);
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

// The servers are in the saved list once added, also when the console is then killed
// and never reaches its end.
TEST_F(LauncherConsoleTest, LaunchersInARowReturnAtOnceAndTheRunningConsoleAddsTheirServers) {
  // What a launcher that ran while no console ran leaves behind.
  ASSERT_TRUE(platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize));
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    vmr::testing::ConsoleProcess console("vmrdesk", root_.path() / ("data-" + std::to_string(sig)));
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
    // The second asks for the proxy flag 0 (a third word other than 0 or 1; a new
    // server has 1).
    const std::vector<std::vector<std::string>> launchers = {{"TCPIP", "127.0.0.18"},
                                                             {"TCPIP", "127.0.0.19", "2"}};
    const std::vector<std::string> servers = {"127.0.0.18", "127.0.0.19"};
    for (const auto& args : launchers) {
      EXPECT_EQ(RunLauncher(args), 0) << "the launcher for " << args[1] << " did not return in time";
      EXPECT_EQ(platform::SendMessage(window, ping, 0, 0, 30000), platform::kWindowOk);
    }
    console.Signal(sig);
    ASSERT_EQ(console.WaitExit(30000), sig == SIGTERM ? 0 : 128 + SIGKILL);
    // Its relays end with it.
    const auto relays_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (platform::FindWindow(rpc::relay::kWindowClass, rpc::relay::kWindowTitle) != platform::kNoWindow &&
           std::chrono::steady_clock::now() < relays_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The server list the console saved holds both, with the flag each was handed.
    ExpectSavedServers(console.Folder(), servers, {1, 0});
  }
}

// A server the console cannot add is the launcher's failure, with the console's reason;
// one it lists already is its success.
TEST_F(LauncherConsoleTest, ALauncherReturnsZeroOnlyWhenTheConsoleHasItsServer) {
  vmr::testing::ConsoleProcess console("vmrdesk", root_.path() / "data");
  const platform::WindowHandle window = console.WaitForWindow();
  ASSERT_NE(window, platform::kNoWindow) << "no console window";
  const struct {
    std::string server;
    int status;
    std::string said;
  } cases[] = {
      {"no-such-host.invalid", 1,
       "LAUNCHER: Server 'no-such-host.invalid' could not be reached and was not added."},
      {"127.0.0.7", 0, ""},
      {"127.0.0.7", 0, ""},  // listed already: selected
  };
  for (const auto& c : cases) {
    std::string errors;
    EXPECT_EQ(RunLauncherSaying({"TCPIP", c.server}, &errors), c.status) << c.server << ": " << errors;
    if (c.said.empty()) {
      EXPECT_EQ(errors, "") << c.server;
    } else {
      EXPECT_EQ(errors.rfind(c.said, 0), 0u) << errors;
      // With the console's reason from its catalogue.
      EXPECT_EQ(errors.find("Message File is not available."), std::string::npos) << errors;
      EXPECT_GT(errors.size(), c.said.size() + 2) << errors;
    }
  }
  console.Signal(SIGTERM);
  ASSERT_EQ(console.WaitExit(30000), 0);
  ExpectSavedServers(console.Folder(), {"127.0.0.7"});
}

// A launcher ended by SIGTERM while the console is stopped (SIGSTOP) withdraws its
// request: the console, running again, adds nothing.
TEST_F(LauncherConsoleTest, ALauncherStoppedBeforeTheConsoleTookItsRequestLeavesNothingToAdd) {
  vmr::testing::ConsoleProcess console("vmrdesk", root_.path() / "data");
  const platform::WindowHandle window = console.WaitForWindow();
  ASSERT_NE(window, platform::kNoWindow) << "no console window";
  console.Signal(SIGSTOP);
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(EndLauncherAfterASecond("127.0.0.6", SIGTERM, &status));
  EXPECT_EQ(status, 128 + SIGTERM);
  console.Signal(SIGCONT);
  // The console serves the launcher's message, then this one.
  const uint32_t ping = platform::RegisterWindowMessage("LAUNCHER TEST PING");
  ASSERT_EQ(platform::SendMessage(window, ping, 0, 0, 60000), platform::kWindowOk);
  console.Signal(SIGTERM);
  ASSERT_EQ(console.WaitExit(30000), 0);
  ExpectServerNotSaved(console.Folder(), "127.0.0.6", "a withdrawn request was added");
}

// A launcher ended (SIGTERM, or SIGKILL that it cannot answer) while the console is
// stopped leaves its message in the console's queue; the next launcher's request is
// then taken by that message, and its own message comes after, on an emptied block.
// The next launcher is told its server was added, never that the second message found
// nothing, and only its server is added.
TEST_F(LauncherConsoleTest, ALauncherAfterOneEndedWhileTheConsoleWasStoppedHearsItsOwnOutcome) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    vmr::testing::ConsoleProcess console("vmrdesk", root_.path() / ("after-" + std::to_string(sig)));
    const platform::WindowHandle window = console.WaitForWindow();
    ASSERT_NE(window, platform::kNoWindow) << "no console window";
    console.Signal(SIGSTOP);
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(EndLauncherAfterASecond("127.0.0.9", sig, &status));

    std::string errors;
    std::thread next([&] { status = RunLauncherSaying({"TCPIP", "127.0.0.8"}, &errors); });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its request is in the block, its message posted
    console.Signal(SIGCONT);
    next.join();
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");

    console.Signal(SIGTERM);
    ASSERT_EQ(console.WaitExit(30000), 0);
    ExpectSavedServers(console.Folder(), {"127.0.0.8"});
    ExpectServerNotSaved(console.Folder(), "127.0.0.9", "an ended launcher's server was added");
  }
}

const std::vector<std::string> kFiveServers = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                                 "127.0.0.6"};

// Starts a launcher for each server at once; their exit statuses (-1: not ended in time).
std::vector<int> RunLaunchersAtOnce(const std::vector<std::string>& servers) {
  std::vector<pid_t> pids;
  for (const std::string& server : servers) {
    pid_t pid = -1;
    platform::StartProgram(std::string(std::getenv("VMR_BIN_DIR")) + "/launcher", {"TCPIP", server},
                           platform::ShowMode::kHidden, &pid);
    pids.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int status = -1;
    if (pid > 0 && platform::WaitProcess(pid, kLaunchersAtOnceBoundMs, &status) != platform::WaitResult::kSignaled) {
      ::kill(pid, SIGKILL);
      platform::WaitProcess(pid, kLauncherBoundMs);
      status = -1;
    }
    statuses.push_back(status);
  }
  return statuses;
}

TEST_F(LauncherConsoleTest, FiveLaunchersBackToBackOrAtOnceEachHaveTheirServerAdded) {
  for (const bool at_once : {false, true}) {
    const std::filesystem::path data = root_.path() / (at_once ? "at-once" : "back-to-back");
    vmr::testing::ConsoleProcess console("vmrdesk", data);
    const platform::WindowHandle window = console.WaitForWindow();
    ASSERT_NE(window, platform::kNoWindow) << "no console window";
    std::vector<int> statuses;
    if (at_once) {
      statuses = RunLaunchersAtOnce(kFiveServers);
    } else {
      for (const std::string& server : kFiveServers) statuses.push_back(RunLauncher({"TCPIP", server}));
    }
    EXPECT_EQ(statuses, std::vector<int>(kFiveServers.size(), 0)) << (at_once ? "at once" : "back to back");
    // Every request was taken; the console adds the last ones before it ends.
    const uint32_t ping = platform::RegisterWindowMessage("LAUNCHER TEST PING");
    ASSERT_EQ(platform::SendMessage(window, ping, 0, 0, 60000), platform::kWindowOk);
    console.Signal(SIGTERM);
    ASSERT_EQ(console.WaitExit(30000), 0);
    ExpectSavedServers(console.Folder(), kFiveServers);
  }
}

TEST_F(LauncherConsoleTest, FiveLaunchersAtOnceWithoutAConsoleStartOneAndEachHasItsServerAdded) {
  // The console the first launcher starts runs offscreen with its files under the test.
  const std::filesystem::path data = root_.path() / "started";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunLaunchersAtOnce(kFiveServers), std::vector<int>(kFiveServers.size(), 0));

  pid_t console = 0;
  int consoles = 0;
  for (const auto& w : platform::ListWindows()) {
    if (w.title.rfind(proxy::kConsoleTitle, 0) == 0) {
      console = w.pid;
      ++consoles;
    }
  }
  ASSERT_EQ(consoles, 1) << "one console is started, and only one";
  const uint32_t ping = platform::RegisterWindowMessage("LAUNCHER TEST PING");
  ASSERT_EQ(platform::SendMessage(FindConsoleWindowOf(console), ping, 0, 0, 60000), platform::kWindowOk);
  ASSERT_EQ(::kill(console, SIGTERM), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (platform::IsProcessRunning(console) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(platform::IsProcessRunning(console)) << "the console did not end";
  ExpectSavedServers(data / "vmr", kFiveServers);
}

// The console's programs laid out anew under `folder`, with a command relay that is
// slow to start: it takes `delay_s` seconds before it runs, longer than the console
// waits for a relay's window at start-up, as a relay does on a loaded machine.
std::filesystem::path LayOutSlowCommandRelay(const std::filesystem::path& folder, int delay_s) {
  namespace fs = std::filesystem;
  const fs::path real_bin = std::getenv("VMR_BIN_DIR");
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  fs::create_directories(folder / "lib");
  // vmrdesk is copied, not symlinked: it looks for its relays beside itself and for its
  // libraries in ../lib/vmr from where it lies.
  fs::copy_file(real_bin / "vmrdesk", bin / "vmrdesk");
  fs::create_directory_symlink(fs::canonical(real_bin / "../lib/vmr"), folder / "lib" / "vmr");
  fs::create_symlink(real_bin / "evtrelay", bin / "evtrelay");
  {
    std::ofstream script(bin / "cmdrelay");
    script << "#!/bin/sh\nsleep " << delay_s << "\nexec '" << (real_bin / "cmdrelay").string() << "' \"$@\"\n";
  }
  fs::permissions(bin / "cmdrelay", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return bin;
}

TEST_F(LauncherConsoleTest, ALauncherHandedOverWhileTheCommandRelayStartsIsServedOnceTheRelayRuns) {
  const std::string launcher_bin = std::getenv("VMR_BIN_DIR");
  const std::filesystem::path bin = LayOutSlowCommandRelay(root_.path() / "slow", 8);
  ASSERT_TRUE(platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize));
  ::setenv("VMR_BIN_DIR", bin.c_str(), 1);
  vmr::testing::ConsoleProcess console("vmrdesk", root_.path() / "data");
  ::setenv("VMR_BIN_DIR", launcher_bin.c_str(), 1);
  const platform::WindowHandle window = console.WaitForWindow();
  ASSERT_NE(window, platform::kNoWindow) << "no console window";

  // Handed over at once: the console has its window, its command relay none yet.
  EXPECT_EQ(RunLauncher({"TCPIP", "127.0.0.2"}), 0);
  const uint32_t ping = platform::RegisterWindowMessage("LAUNCHER TEST PING");
  ASSERT_EQ(platform::SendMessage(window, ping, 0, 0, 60000), platform::kWindowOk);
  console.Signal(SIGTERM);
  ASSERT_EQ(console.WaitExit(30000), 0);

  ExpectSavedServers(console.Folder(), {"127.0.0.2"});
}

}  // namespace
}  // namespace vmr::tools
