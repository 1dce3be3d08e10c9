// The console after an upgrade of its installation: what the installation ships (its
// catalogue) is read from the installation, so a changed catalogue is used at the
// next start, and the console's data folder keeps only what the console writes.
// vmrdesk, offscreen against arraysvc, cmdserver and evtsender, driven through its
// widgets by the UI robot.
//
// The installation's data folder is replaced, for this test's process and its
// children only, by a copy mounted over it in a mount namespace of the test's own,
// so that the build tree's (or installed tree's) files are never changed.
#include <arpa/inet.h>
#include <rpc/pmap_clnt.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/app/data_folder.h"
#include "platform/install_layout.h"
#include "platform/window_endpoint.h"
#include "rpc/server/password_file.h"
#include "api/service_records.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/robot_program.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `file` with the text of `number` replaced by `text`; empty when it has none.
std::string WithText(const fs::path& file, const std::string& number, const std::string& text) {
  std::istringstream in(ReadFile(file));
  std::string out;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(number + " ", 0) == 0) {
      line = number + " " + text;
      found = true;
    }
    out += line + "\n";
  }
  return found ? out : std::string();
}

bool TconfRegistered() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, rpc::kTconfProgram, 1, IPPROTO_TCP) != 0;
}

// The relays a console started end with it; a failed run must not leave them.
void EndRelays() {
  for (const auto& window : platform::ListWindows()) {
    if (window.class_name.rfind("CORVANE_VMR_TCP", 0) == 0) ::kill(window.pid, SIGTERM);
  }
}

TEST(ConsoleUpgradeTest, AChangedShippedCatalogueIsUsedAtTheNextStart) {
  // A mount namespace of this process's own: the mount below is seen by nobody else.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of its own can be made: " << std::strerror(errno);
  }
  testing::TempRoot root;
  const char* bin = std::getenv("VMR_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const fs::path shipped = platform::DataFolderOf(fs::path(bin) / "vmrdesk");
  const fs::path copy = root.path() / "share-vmr";
  fs::copy(shipped, copy, fs::copy_options::recursive);
  ASSERT_EQ(::mount(copy.c_str(), shipped.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

  ASSERT_NO_FATAL_FAILURE(testing::RequireRpcbind());
  testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  ASSERT_TRUE(rpc::WritePasswordFile(
      rpc::PasswordFilePath((root.path() / std::string(api::kServiceDirName)).string()), "Secret7"));
  rpc::test::DaemonProcess cmdserver("cmdserver");
  ASSERT_TRUE(cmdserver.WaitUntil(TconfRegistered)) << "cmdserver did not register with rpcbind";
  rpc::test::DaemonProcess evtsender("evtsender");

  // The robot logs a box as "box <text>", its line feeds as "\n".
  const auto box_text = [](const std::string& log) {
    const size_t at = log.find("\nbox ");
    return at == std::string::npos ? std::string() : log.substr(at + 5, log.find('\n', at + 5) - at - 5);
  };
  const fs::path folder = root.path() / "console";
  std::string first;
  {
    testing::RobotProgram console("vmrdesk", folder, testing::kConsoleWrongPasswordScript);
    ASSERT_TRUE(console.WaitScript()) << console.Log();
    EXPECT_TRUE(console.Ended(20000));
    first = box_text(console.Log());
  }
  EndRelays();
  const std::string shipped_text = [&] {
    std::istringstream in(ReadFile(copy / "vxmgr.ems"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("0x30003 ", 0) == 0) return line.substr(8);
    }
    return std::string();
  }();
  ASSERT_FALSE(shipped_text.empty());
  EXPECT_NE(first.find(shipped_text), std::string::npos) << first;

  // The upgrade: the installation's catalogue says something else for the refusal.
  const std::string upgraded = WithText(copy / "vxmgr.ems", "0x30003", "The upgraded catalogue refuses it.");
  ASSERT_FALSE(upgraded.empty());
  std::ofstream(copy / "vxmgr.ems", std::ios::trunc) << upgraded;
  {
    testing::RobotProgram console("vmrdesk", folder, testing::kConsoleWrongPasswordScript);
    ASSERT_TRUE(console.WaitScript()) << console.Log();
    EXPECT_TRUE(console.Ended(20000));
    const std::string second = box_text(console.Log());
    EXPECT_NE(second.find("The upgraded catalogue refuses it."), std::string::npos) << second;
    EXPECT_EQ(second.find(shipped_text), std::string::npos) << second;
  }
  EndRelays();
  // Its own folder holds what it wrote, and no copy of what the installation ships.
  const fs::path data = folder / "data" / "vmr";
  EXPECT_TRUE(fs::exists(data / "VMR.DAT"));
  for (std::string_view name : kShippedFiles) {
    EXPECT_FALSE(fs::exists(data / std::string(name))) << name;
  }
  ::umount2(shipped.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace vmr::console
