// The launcher as a process: it finds a console window by its title (the test's own
// window here) or starts the console (a stand-in program beside a copy of the
// launcher), posts the add-server message with the proxy block filled, and returns 0
// only once the console has taken the request. And in-process, on a test clock, the
// bounds of its waits.
#include "tools/launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/stop_request.h"
#include "platform/shared_block.h"
#include "testing/temp_root.h"
#include "tools/launch_request.h"
#include "testing/fake_clock.h"
#include "tools/proxy_block.h"
#include "tools/proxy_handover.h"

namespace vmr::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string BinDir() { return std::getenv("VMR_BIN_DIR"); }

// The program RunProgram runs now.
pid_t g_running = 0;

struct RunResult {
  int status = -1;
  std::string errors;
};

// Runs `program` with `args` and the PATH given; its exit status and standard error.
// `serve` runs meanwhile, until the program has ended.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& path, const std::function<void()>& serve = {}) {
  int err[2];
  if (::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    ::setenv("PATH", path.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  g_running = pid;
  RunResult run;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (serve) serve();
    else ::usleep(10000);
  }
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) run.errors.append(buf, n);
  ::close(err[0]);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ProxyRequest BlockNow() {
  ProxyRequest out{};
  auto block = platform::SharedBlock::Open(proxy::kProxyBlockName);
  if (block && block->size() >= out.size()) std::memcpy(out.data(), block->data(), out.size());
  return out;
}

// Takes the request as the console does and answers it with `outcome` and `reason`
// once taken; all zero when there was none to take.
ProxyRequest TakeNow(uint32_t outcome = proxy::kOutcomeAdded, const std::string& reason = {}) {
  auto block = platform::SharedBlock::Open(proxy::kProxyBlockName);
  if (!block) return {};
  uint32_t id = 0;
  const auto taken = TakeProxyRequest(*block, &id);
  if (taken && outcome != proxy::kOutcomePending) AnswerProxyRequest(*block, id, outcome, reason);
  return taken.value_or(ProxyRequest{});
}

bool BlockFileExists(const testing::TempRoot& root) {
  return std::filesystem::exists(root.path() / "shm" / proxy::kProxyBlockName);
}

std::string Hex(const ProxyRequest& block) {
  std::string hex;
  for (uint8_t b : block) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", b);
    hex += byte;
  }
  return hex;
}

ProxyRequest Parsed(const std::string& line) {
  ProxyRequest block{};
  ParseLaunchCommandLine(line, &block);
  return block;
}

// A window of the test with a given title that records what it is posted and takes
// the request it finds, as the console does (unless told not to), answering it with
// `outcome` (pending: taken, never answered).
class TestWindow {
 public:
  explicit TestWindow(const std::string& title, bool takes = true,
                      uint32_t outcome = proxy::kOutcomeAdded, const std::string& reason = {}) {
    window_ = platform::WindowEndpoint::Create(
        "VMRTestConsole", title, [this, takes, outcome, reason](const platform::WindowMessage& m) {
          messages.push_back(m);
          blocks.push_back(takes ? TakeNow(outcome, reason) : BlockNow());
          return int64_t{0};
        });
  }
  // The window goes, as a console's does when it ends.
  void Close() { window_.reset(); }
  void Serve() {
    if (!window_) {
      ::usleep(10000);
    } else if (window_->Wait(10) == platform::WaitResult::kSignaled) {
      while (window_->DispatchOne()) {
      }
    }
  }
  std::vector<platform::WindowMessage> messages;
  std::vector<ProxyRequest> blocks;

 private:
  std::unique_ptr<platform::WindowEndpoint> window_;
};

class LauncherTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  const std::string launcher_ = BinDir() + "/launcher";
  const uint32_t add_server_ = platform::RegisterWindowMessage(proxy::kAddServerMessage);
};

TEST_F(LauncherTest, TheRunningConsoleIsPostedTheRequest) {
  TestWindow other("Corvane VMR Management Softwar");  // too short a title
  TestWindow wrong_case("CORVANE VMR Management Software");
  TestWindow first("Corvane VMR Management Software");
  TestWindow last("Corvane VMR Management Software - Server1");
  auto serve = [&] {
    for (TestWindow* w : {&other, &wrong_case, &first, &last}) w->Serve();
  };
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"tcpip", "server1"}},
      {{"TCPIP", "server1:5", "1", "extra"}},
      {{"TCPIP", "server1", "0", "10.0.0.5"}},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += (line.empty() ? "" : " ") + a;
    const RunResult run = RunProgram(launcher_, c.args, "/usr/bin:/bin", serve);
    EXPECT_EQ(run.status, 0) << line << ": " << run.errors;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (last.messages.size() <= expected && std::chrono::steady_clock::now() < until) serve();
    ASSERT_EQ(last.messages.size(), ++expected) << line;
    EXPECT_EQ(last.messages.back().message, add_server_);
    EXPECT_EQ(last.messages.back().wparam, 0u);
    EXPECT_EQ(last.messages.back().lparam, 0);
    EXPECT_EQ(Hex(last.blocks.back()), Hex(Parsed(line))) << line;
  }
  EXPECT_TRUE(other.messages.empty() && wrong_case.messages.empty() && first.messages.empty());
}

TEST_F(LauncherTest, AConsoleThatEndsWithoutTakingTheRequestIsAFailureAndTheRequestIsWithdrawn) {
  TestWindow console("Corvane VMR Management Software", /*takes=*/false);
  const RunResult run = RunProgram(launcher_, {"TCPIP", "server1"}, "/usr/bin:/bin", [&] {
    console.Serve();
    if (!console.messages.empty()) console.Close();
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("LAUNCHER: The console ended before it took the request"), std::string::npos)
      << run.errors;
  ASSERT_EQ(console.messages.size(), 1u);
  EXPECT_EQ(Hex(console.blocks[0]), Hex(Parsed("TCPIP server1")));  // it was handed over
  EXPECT_EQ(Hex(TakeNow()), Hex(ProxyRequest{}));                    // and is not there any more
}

TEST_F(LauncherTest, AServerTheConsoleCouldNotAddIsAFailureWithTheConsolesReason) {
  const std::string reason = "Server 'no-such-host.invalid' could not be reached and was not added.";
  TestWindow console("Corvane VMR Management Software", true, proxy::kOutcomeNotAdded, reason);
  const RunResult run =
      RunProgram(launcher_, {"TCPIP", "no-such-host.invalid"}, "/usr/bin:/bin", [&] { console.Serve(); });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("LAUNCHER: " + reason), std::string::npos) << run.errors;
  ASSERT_EQ(console.messages.size(), 1u);
}

// In-process, on a test clock: the launcher's bounds, with the test's window as a
// console that never serves its messages, and another launcher holding the turn.
class LauncherBoundsTest : public LauncherTest {
 protected:
  std::string LaunchSaying(const std::string& line, int* status) {
    ::testing::internal::CaptureStderr();
    *status = Launch(line);
    return ::testing::internal::GetCapturedStderr();
  }
  testing::FakeClock clock_;
};

TEST_F(LauncherBoundsTest, ARequestTheConsoleDoesNotTakeInTimeIsWithdrawnAndAFailure) {
  TestWindow console("Corvane VMR Management Software");  // never served
  int status = 0;
  const std::string said = LaunchSaying("TCPIP server1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("LAUNCHER: The console did not take the request"), std::string::npos) << said;
  EXPECT_GE(clock_.Elapsed(), std::chrono::milliseconds(kTakenWaitMs));
  // The console serves the message late: it finds nothing to add.
  console.Serve();
  ASSERT_EQ(console.messages.size(), 1u);
  EXPECT_EQ(Hex(console.blocks[0]), Hex(ProxyRequest{}));
}

TEST_F(LauncherBoundsTest, ALauncherWaitsForTheOneBeforeItAndNeverOverwritesItsRequest) {
  TestWindow console("Corvane VMR Management Software");
  // The launcher before: its request is in the block and not taken yet.
  auto before = ProxyHandover::Open();
  ASSERT_TRUE(before);
  std::thread holder;
  std::atomic<int> stage{0};
  holder = std::thread([&] {
    ASSERT_EQ(before->TakeTurn(0), platform::WaitResult::kSignaled);
    ASSERT_TRUE(before->Put(Parsed("TCPIP first")));
    stage = 1;
    while (stage != 2) std::this_thread::sleep_for(1ms);
    before.reset();  // its turn ends
  });
  while (stage != 1) std::this_thread::sleep_for(1ms);
  int status = 0;
  const std::string said = LaunchSaying("TCPIP second", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("LAUNCHER: Other launchers are still handing the console their servers"),
            std::string::npos)
      << said;
  EXPECT_GE(clock_.Elapsed(), std::chrono::milliseconds(kTurnWaitMs));
  EXPECT_EQ(Hex(BlockNow()), Hex(Parsed("TCPIP first")));
  stage = 2;
  holder.join();

  // Its turn over, the next launcher hands its request to a console that takes it.
  std::atomic<bool> done{false};
  std::thread serving([&] {
    while (!done) console.Serve();
  });
  EXPECT_EQ(LaunchSaying("TCPIP second", &status), "");
  EXPECT_EQ(status, 0);
  done = true;
  serving.join();
  ASSERT_FALSE(console.blocks.empty());
  EXPECT_EQ(Hex(console.blocks.back()), Hex(Parsed("TCPIP second")));
}

class LauncherStartsConsoleTest : public LauncherTest {
 protected:
  void SetUp() override {
    // A copy of the launcher with the stand-in console beside it as "vmrdesk", in a
    // tree laid out as installed (its libraries in ../lib/vmr).
    dir_ = root_.path() / "app" / "bin";
    fs::create_directories(dir_);
    fs::copy_file(launcher_, dir_ / "launcher");
    fs::create_directories(root_.path() / "app" / "lib");
    fs::create_directory_symlink(std::getenv("VMR_LIB_DIR"), root_.path() / "app" / "lib" / "vmr");
    out_ = root_.path() / "console.out";
  }
  void InstallConsole() {
    const fs::path script = dir_ / "vmrdesk";
    std::ofstream(script) << "#!/bin/sh\nexec '" << BinDir() << "/launcher_console_standin' '"
                          << out_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::vector<std::string> Received() {
    std::ifstream in(out_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path dir_, out_;
};

TEST_F(LauncherStartsConsoleTest, AConsoleItStartsIsWaitedForAndAddsTheServerOnce) {
  InstallConsole();
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"TCPIP", "server1", "0", "10.0.0.5"}, "TCPIP server1 0 10.0.0.5"},
      {{"tcpip", "server2"}, "TCPIP server2"},
  };
  for (const auto& c : cases) {
    fs::remove(out_);
    const RunResult run = RunProgram((dir_ / "launcher").string(), c.args, "/usr/bin:/bin");
    EXPECT_EQ(run.status, 0) << run.errors;
    // The stand-in ends after its first message; it writes it before.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (Received().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Received(), std::vector<std::string>{Hex(Parsed(c.line))});
    // Wait until the stand-in's window is gone before the next round.
    while (FindConsoleWindow() != platform::kNoWindow && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
  }
}

TEST_F(LauncherStartsConsoleTest, WithoutAConsoleItSaysSoAndLeavesNoBlock) {
  const RunResult run = RunProgram((dir_ / "launcher").string(), {"TCPIP", "server1"}, "/usr/bin:/bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("LAUNCHER: VMRDESK.EXE not found"), std::string::npos) << run.errors;
  // The request was withdrawn, and with no console to hold it the block went too.
  EXPECT_FALSE(BlockFileExists(root_));
}

TEST_F(LauncherStartsConsoleTest, AConsoleThatEndsBeforeItsWindowOpensIsNamedWithItsStatus) {
  // A console that cannot open a display says so and ends with status 1.
  const fs::path script = dir_ / "vmrdesk";
  std::ofstream(script) << "#!/bin/sh\necho 'vmrdesk: cannot open the display' >&2\nexit 1\n";
  fs::permissions(script, fs::perms::owner_all);
  const RunResult run = RunProgram((dir_ / "launcher").string(), {"TCPIP", "server1"}, "/usr/bin:/bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors.find("not found"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("LAUNCHER: The console vmrdesk was started but ended with status 1 before "
                            "its window opened"),
            std::string::npos)
      << run.errors;
  EXPECT_FALSE(BlockFileExists(root_));
}

TEST_F(LauncherStartsConsoleTest, ACommandLineNamingNoTcpipServerIsRefusedWithoutStartingAConsole) {
  InstallConsole();
  const std::vector<std::string> lines[] = {
      {},
      {"--bogus"},
      {"SPX", "srv9"},
      {"TCPIP"},
      {"TCPIP", "a:b", "0"},
      // The form the DMI proxy publishes: servers over IPX cannot be managed here.
      {"IPX", "00000000000000000000", "0000", "1", "HOST"},
  };
  for (const auto& args : lines) {
    const std::string line = args.empty() ? "(none)" : args[0];
    const RunResult run = RunProgram((dir_ / "launcher").string(), args, "/usr/bin:/bin");
    EXPECT_EQ(run.status, 2) << line;
    EXPECT_NE(run.errors.find("usage: launcher TCPIP <server>"), std::string::npos) << line << ": " << run.errors;
    // No console was started (the stand-in would have written what it received), and
    // nothing was made under the machine root.
    EXPECT_FALSE(fs::exists(out_)) << line;
    EXPECT_EQ(FindConsoleWindow(), platform::kNoWindow) << line;
    EXPECT_FALSE(BlockFileExists(root_)) << line;
  }
}

// A launcher stopped while its request waits: with the console's window there but the
// console not serving it (stopped), or while the console it started has no window yet.
TEST_F(LauncherStartsConsoleTest, AStopSignalWithdrawsTheRequestAndEndsTheLauncherByIt) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TestWindow console("Corvane VMR Management Software");  // never served meanwhile
    // Stopped a moment after its request is in the block (it posts the console and
    // waits), not taken.
    bool sent = false;
    int seen = 0;
    const RunResult run = RunProgram(launcher_, {"TCPIP", "127.0.0.6"}, "/usr/bin:/bin", [&] {
      if (!sent && Hex(BlockNow()) == Hex(Parsed("TCPIP 127.0.0.6")) && ++seen == 30) {
        sent = ::kill(g_running, sig) == 0;
      }
      ::usleep(10000);
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.status, 128 + sig);
    EXPECT_EQ(run.errors, "");
    // The console serves its message once it runs again: there is nothing to add.
    EXPECT_EQ(Hex(BlockNow()), Hex(ProxyRequest{}));
    for (int i = 0; i < 20; ++i) console.Serve();
    EXPECT_LE(console.messages.size(), 1u);
    for (const ProxyRequest& taken : console.blocks) EXPECT_EQ(Hex(taken), Hex(ProxyRequest{}));
  }

  // The console it started shows no window yet when the launcher is stopped: nothing
  // of the request stays under the machine root.
  const fs::path console_pid = root_.path() / "console.pid";
  const fs::path script = dir_ / "vmrdesk";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << console_pid.string() << "'\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  pid_t pid = 0;
  ASSERT_EQ(platform::StartProgram((dir_ / "launcher").string(), {"TCPIP", "127.0.0.6"},
                                   platform::ShowMode::kHidden, &pid),
            platform::kProcessOk);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(console_pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(BlockFileExists(root_));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(platform::WaitProcess(pid, 5000, &status), platform::WaitResult::kSignaled);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_FALSE(BlockFileExists(root_));
  pid_t sleeping = 0;
  std::ifstream(console_pid) >> sleeping;
  if (sleeping > 0) ::kill(sleeping, SIGKILL);
}

TEST_F(LauncherTest, AWordOverSixtyThreeCharactersIsAFailureAndNothingIsPosted) {
  TestWindow console("Corvane VMR Management Software");
  const std::string long_word(64, 'n');
  const std::vector<std::string> lines[] = {{"TCPIP", long_word}, {"TCPIP", "s", "1", long_word}};
  for (const auto& args : lines) {
    const RunResult run = RunProgram(launcher_, args, "/usr/bin:/bin", [&] { console.Serve(); });
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_NE(run.errors.find("usage: launcher TCPIP <server>"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("LAUNCHER: The server name or the fourth word of the command line is "
                              "longer than 63 characters"),
              std::string::npos)
        << run.errors;
    for (int i = 0; i < 20; ++i) console.Serve();
    EXPECT_TRUE(console.messages.empty());
    EXPECT_EQ(Hex(BlockNow()), Hex(ProxyRequest{}));
  }
}

}  // namespace
}  // namespace vmr::tools
