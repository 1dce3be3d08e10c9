// vmrdesk and vmrlocal as processes, as an administrator runs them (offscreen, against
// a real arraysvc): a quit signal ends a console by its shut-down, so that no relay
// and no shared block is left and its files are written (the server list, and the
// performance settings it read at start-up); a console killed outright still takes
// its relays with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/app/tests/support/frame_test_support.h"
#include "console/core/events/event_block.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/remote_start.h"
#include "platform/process.h"
#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "rpc/station/relay_command_block.h"
#include "testing/arraysvc_process.h"
#include "testing/console_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"
#include "tools/proxy_block.h"

namespace vmr::console {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleProcess;
using test_support::RelayProcesses;

// How long a console or a relay may take to go once it has been told to.
constexpr long kEndBoundMs = 20000;

bool WaitFor(const std::function<bool()>& done, long budget_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A settings file with one setting, "Video", the way the console writes it; with
// `stray` bytes before the record, as the console reads but never writes it.
std::string SettingsFile(const std::string& stray) {
  std::string out;
  Put32(out, 0);  // the default's index
  Put32(out, 1);  // one record
  out += stray;
  out += "$##$";
  for (uint32_t figure : {16u, 128u, 16u, 64u}) Put32(out, figure);
  out += std::string("\0\0", 2);  // not predefined
  Put32(out, 5);
  out += "Video";
  return out;
}

class ProgramEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
    ASSERT_TRUE(svc_.running());
  }
  void TearDown() override {
    // A failed run leaves no relay behind.
    for (pid_t pid : RelayProcesses()) ::kill(pid, SIGTERM);
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
};

TEST_F(ProgramEndToEndTest, AQuitSignalEndsTheConsoleByItsShutdown) {
  const struct {
    const char* program;
    int signal;
    const char* server_list;
  } cases[] = {
      {"vmrdesk", SIGTERM, kServerListFile},
      {"vmrdesk", SIGINT, kServerListFile},
      {"vmrdesk", SIGHUP, kServerListFile},
      {"vmrlocal", SIGTERM, kLocalServerListFile},
      {"vmrlocal", SIGINT, kLocalServerListFile},
  };
  int run = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.program) + " and signal " + strsignal(c.signal);
    SCOPED_TRACE(what);
    ConsoleProcess console(c.program, root_.path() / ("data" + std::to_string(++run)));
    fs::create_directories(console.Folder());
    std::ofstream(console.Folder() / "perfset.vmr", std::ios::binary) << SettingsFile("xx");
    ASSERT_NE(console.WaitForWindow(), platform::kNoWindow) << "no console window";
    const bool full = std::string(c.program) == "vmrdesk";
    if (full) {
      ASSERT_TRUE(WaitFor([] { return RelayProcesses().size() == 2; }, kEndBoundMs));
    }
    const std::vector<pid_t> relays = RelayProcesses();

    console.Signal(c.signal);
    EXPECT_EQ(console.WaitExit(kEndBoundMs), 0);
    for (pid_t relay : relays) {
      EXPECT_TRUE(WaitFor([relay] { return !platform::IsProcessRunning(relay); }, kEndBoundMs))
          << "relay " << relay << " still runs";
    }
    EXPECT_TRUE(RelayProcesses().empty());
    for (const char* block : {kEventBlockName, proxy::kProxyBlockName, rpc::relay::kBlockName}) {
      EXPECT_EQ(platform::SharedBlock::Open(block), nullptr) << block << " is left";
    }
    EXPECT_TRUE(fs::exists(console.Folder() / c.server_list)) << "the server list was not saved";
    // The settings were read at start-up and written back at the end, as the console
    // writes them.
    EXPECT_EQ(ReadAll(console.Folder() / "perfset.vmr"), SettingsFile(""));
  }
}

TEST_F(ProgramEndToEndTest, TheRelaysEndWithAConsoleThatIsKilled) {
  ConsoleProcess console("vmrdesk", root_.path() / "data");
  ASSERT_NE(console.WaitForWindow(), platform::kNoWindow) << "no console window";
  ASSERT_TRUE(WaitFor([] { return RelayProcesses().size() == 2; }, kEndBoundMs));
  const std::vector<pid_t> relays = RelayProcesses();
  console.Signal(SIGKILL);
  EXPECT_EQ(console.WaitExit(kEndBoundMs), 128 + SIGKILL);
  for (pid_t relay : relays) {
    EXPECT_TRUE(WaitFor([relay] { return !platform::IsProcessRunning(relay); }, 5000))
        << "relay " << relay << " outlived its console";
  }
  EXPECT_TRUE(RelayProcesses().empty());
}

}  // namespace
}  // namespace vmr::console
