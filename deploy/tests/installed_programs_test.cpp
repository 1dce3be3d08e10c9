// The suite's programs as installed (or as the build lays them out, which is the same
// tree): each is started from $VMR_BIN_DIR and finds its data in share/vmr by itself.
// scripts/test runs these once more with VMR_TEST_PREFIX naming a tree installed into
// a temporary DESTDIR.
//   - vmrdesk, offscreen against arraysvc, cmdserver and evtsender, driven through its
//     widgets by the UI robot (testing/robot_program.h): a wrong password shows the text of
//     the console's shipped catalogue, and its data folder holds no copy of it.
//   - evnotify, registered by vmr-register-services, shows a critical event with the
//     texts of the installed catalogues, found through its "ImagePath".
#include <arpa/inet.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/service_records.h"
#include "deploy/service_registration.h"
#include "notifier/event_notifier.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "platform/window_endpoint.h"
#include "rpc/server/password_file.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/robot_program.h"
#include "testing/rpcbind_check.h"
#include "testing/scoped_environment.h"
#include "testing/temp_root.h"

namespace vmr::deploy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path Bin() { return std::getenv("VMR_BIN_DIR"); }
fs::path Data() { return std::getenv("VMR_DATA_DIR"); }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds budget) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of `number` in a "<number> <text>" catalogue; empty when it has none.
std::string CatalogueText(const fs::path& file, const std::string& number) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(number + " ", 0) == 0) return line.substr(number.size() + 1);
  }
  return "";
}

// A started program, killed at the end of the test when it still runs.
class Started {
 public:
  explicit Started(const fs::path& program) {
    if (platform::StartProgram(program.string(), {}, platform::ShowMode::kHidden, &pid_) != 0) pid_ = -1;
  }
  ~Started() {
    if (pid_ > 0 && platform::WaitProcess(pid_, 0) == platform::WaitResult::kTimedOut) {
      ::kill(pid_, SIGKILL);
      platform::WaitProcess(pid_, 5000);
    }
  }
  pid_t pid() const { return pid_; }
  // True once the program ended by itself within `ms`.
  bool Ended(long ms) { return pid_ > 0 && platform::WaitProcess(pid_, ms) == platform::WaitResult::kSignaled; }

 private:
  pid_t pid_ = -1;
};

bool TconfRegistered() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, rpc::kTconfProgram, 1, IPPROTO_TCP) != 0;
}

TEST(InstalledProgramsTest, TheConsoleShowsItsCataloguesTextForAWrongPassword) {
  ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  const fs::path service_dir = root.path() / std::string(api::kServiceDirName);
  ASSERT_TRUE(rpc::WritePasswordFile(rpc::PasswordFilePath(service_dir.string()), "Secret7"));
  rpc::test::DaemonProcess cmdserver("cmdserver");
  ASSERT_TRUE(cmdserver.WaitUntil(TconfRegistered)) << "cmdserver did not register with rpcbind";
  rpc::test::DaemonProcess evtsender("evtsender");
  std::string robot;
  fs::path data_folder;

  {
    vmr::testing::RobotProgram desk("vmrdesk", root.path() / "desk", vmr::testing::kConsoleWrongPasswordScript);
    ASSERT_GT(desk.pid(), 0);
    EXPECT_TRUE(desk.WaitScript()) << desk.Log();
    EXPECT_TRUE(desk.Ended(20000)) << "vmrdesk did not end after Exit";
    robot = desk.Log();
    data_folder = desk.DataFolder();
  }
  // The relays the console started end with it; a failed run must not leave them.
  for (const auto& window : platform::ListWindows()) {
    if (window.class_name.rfind("CORVANE_VMR_TCP", 0) == 0) ::kill(window.pid, SIGTERM);
  }

  const std::string wrong = CatalogueText(Data() / "vxmgr.ems", "0x30003");
  ASSERT_FALSE(wrong.empty()) << "the shipped catalogue has no text for 0x30003";
  EXPECT_NE(robot.find("\nbox System: 127.0.0.2\\nError: 30003\\n" + wrong + "\n"), std::string::npos) << robot;
  EXPECT_EQ(robot.find("Message File is not available."), std::string::npos) << robot;
  EXPECT_NE(robot.find("\ndone\n"), std::string::npos) << robot;
  // The console's data folder was made; what the installation ships is read from
  // there, not copied into it.
  EXPECT_TRUE(fs::exists(data_folder / "VMR.DAT"));
  for (const char* file : {"vxmgr.ems", "vxmgr.help", "vmr.bmp"}) {
    EXPECT_FALSE(fs::exists(data_folder / file)) << file;
  }
}

// Records its arguments NUL-separated in box.<n> and stays open until ack.<n> exists.
constexpr const char* kNotifySend = R"(#!/bin/sh
i=0
while [ -e "$VMR_TEST_BOXES/box.$i" ]; do i=$((i+1)); done
printf '%s\0' "$@" > "$VMR_TEST_BOXES/box.$i.tmp"
mv "$VMR_TEST_BOXES/box.$i.tmp" "$VMR_TEST_BOXES/box.$i"
while [ ! -e "$VMR_TEST_BOXES/ack.$i" ]; do sleep 0.02; done
)";

TEST(InstalledProgramsTest, TheRegisteredNotifierFormatsAnAlertFromTheInstalledCatalogues) {
  vmr::testing::TempRoot root;
  const fs::path boxes = root.path() / "boxes", fakebin = root.path() / "fakebin";
  fs::create_directories(boxes);
  fs::create_directories(fakebin);
  std::ofstream(fakebin / "notify-send") << kNotifySend;
  fs::permissions(fakebin / "notify-send", fs::perms::owner_all);
  vmr::testing::ScopedEnvironment env;
  env.Set("PATH", fakebin.string() + ":" + std::getenv("PATH"));
  env.Set("DISPLAY", ":77");
  env.Set("WAYLAND_DISPLAY", "");
  env.Set("VMR_TEST_BOXES", boxes.string());

  {
    Started registration(Bin() / "vmr-register-services");
    ASSERT_TRUE(registration.Ended(20000));
  }
  const auto image = platform::Registry::QueryString(platform::kLocalMachine, notifier::kNotifierServiceKey,
                                                     notifier::kImagePathValue);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, (Bin() / "evnotify").string());

  vmr::testing::ArraySvcProcess service;
  ASSERT_TRUE(service.running());
  // Only the installed catalogues can give the texts: the service's own are gone.
  for (std::string_view name : api::kCatalogueFiles) {
    fs::remove(api::FindCatalogueFile(root.path() / std::string(api::kServiceDirName), name));
  }

  platform::ServiceRecord record;
  ASSERT_EQ(platform::ServiceRecords::Query(notifier::kNotifierServiceName, &record), 0);
  Started notifier(record.program);
  ASSERT_TRUE(WaitFor([] {
    platform::ServiceRecord r;
    return platform::ServiceRecords::Query(notifier::kNotifierServiceName, &r) == 0 &&
           r.status.state == platform::ServiceState::kRunning;
  }, 30s)) << "evnotify did not run as its registered service";

  // Running is reported before the notifier registers with the service: the event is
  // raised again until the first alert shows (each one is the same text).
  const bool shown = WaitFor([&] {
    if (fs::exists(boxes / "box.0")) return true;
    EXPECT_EQ(service.Control("raise-event 0 7 1").rfind("ok", 0), 0u);
    return WaitFor([&] { return fs::exists(boxes / "box.0"); }, 500ms);
  }, 20s);
  ASSERT_TRUE(shown) << "no alert for a critical event";
  std::vector<std::string> args;
  {
    std::istringstream in(ReadFile(boxes / "box.0"));
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  }
  std::ofstream(boxes / "ack.0");
  const fs::path vxmgr = api::FindCatalogueFile(Data(), "vxmgr.msg");
  ASSERT_FALSE(vxmgr.empty());
  const std::string caption = CatalogueText(vxmgr, std::to_string(api::kMsgBoxCaption));
  const std::string trailer = CatalogueText(vxmgr, std::to_string(api::kMsgBoxTrailer));
  ASSERT_FALSE(caption.empty());
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], caption);
  EXPECT_EQ(args.back(), "Test event: category 0, status 7.\n\n" + trailer);

  if (fs::equivalent(Bin(), fs::read_symlink("/proc/self/exe").parent_path())) {
    EXPECT_EQ(platform::ServiceRecords::Stop(notifier::kNotifierServiceName, 10000), 0);
    return;
  }
  // An installed tree's notifier ends on the stop signal its unit sends: this test is no
  // program of that installation, so the records do not let it stop the service.
  platform::ServiceRecord running;
  ASSERT_EQ(platform::ServiceRecords::Query(notifier::kNotifierServiceName, &running), 0);
  ASSERT_GT(running.pid, 0);
  EXPECT_EQ(platform::ServiceRecords::Stop(notifier::kNotifierServiceName, 10000),
            platform::kSvcNotTheService);
  ASSERT_EQ(::kill(running.pid, SIGTERM), 0);
  EXPECT_EQ(platform::WaitProcess(running.pid, 10000), platform::WaitResult::kSignaled);
}

}  // namespace
}  // namespace vmr::deploy
