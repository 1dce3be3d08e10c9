// evnotify against a real arraysvc. Its boxes go to a stand-in desktop notification
// program that records each box and stays open until the test acknowledges it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/service_records.h"
#include "notifier/event_notifier.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"
#include "testing/tied_child.h"

namespace vmr::notifier {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string BinDir() { return std::getenv("VMR_BIN_DIR"); }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds budget = 10s) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Records its arguments NUL-separated in box.<n> and stays open until ack.<n> exists.
constexpr const char* kNotifyScript = R"(#!/bin/sh
i=0
while [ -e "$VMR_TEST_BOXES/box.$i" ]; do i=$((i+1)); done
printf '%s\0' "$@" > "$VMR_TEST_BOXES/box.$i.tmp"
mv "$VMR_TEST_BOXES/box.$i.tmp" "$VMR_TEST_BOXES/box.$i"
while [ ! -e "$VMR_TEST_BOXES/ack.$i" ]; do sleep 0.02; done
)";

class EvnotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes_ = root_.path() / "boxes";
    fs::create_directories(boxes_);
    fs::create_directories(root_.path() / "fakebin");
    const fs::path script = root_.path() / "fakebin" / "notify-send";
    std::ofstream(script) << kNotifyScript;
    fs::permissions(script, fs::perms::owner_all);
    path_.emplace("PATH", (root_.path() / "fakebin").string() + ":" + std::getenv("PATH"));
    display_.emplace("DISPLAY", ":77");
    boxes_env_.emplace("VMR_TEST_BOXES", boxes_.string());
    wayland_.emplace("WAYLAND_DISPLAY", "");

    service_ = std::make_unique<testing::ArraySvcProcess>();
    ASSERT_TRUE(service_->running());
    service_dir_ = root_.path() / std::string(api::kServiceDirName);
    ASSERT_EQ(platform::Registry::SetString(platform::kLocalMachine, kNotifierServiceKey,
                                            "ImagePath", (service_dir_ / "evnotify").string()),
              0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      platform::WaitProcess(pid_, 5000);
    }
  }

  void StartAsService() {
    ASSERT_EQ(platform::ServiceRecords::Register(kNotifierServiceName, "Event Notifier",
                                                 BinDir() + "/evnotify"),
              0);
    ASSERT_EQ(platform::StartProgram(BinDir() + "/evnotify", {}, platform::ShowMode::kHidden, &pid_),
              0);
    ASSERT_TRUE(WaitFor([] {
      platform::ServiceRecord r;
      return platform::ServiceRecords::Query(kNotifierServiceName, &r) == 0 &&
             r.status.state == platform::ServiceState::kRunning;
    })) << "evnotify did not report running";
  }

  bool HasBox(int n) const { return fs::exists(boxes_ / ("box." + std::to_string(n))); }
  std::vector<std::string> Box(int n) const {
    std::ifstream in(boxes_ / ("box." + std::to_string(n)), std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }
  void Ack(int n) const { std::ofstream(boxes_ / ("ack." + std::to_string(n))); }

  testing::TempRoot root_;
  fs::path boxes_, service_dir_;
  std::optional<EnvGuard> path_, display_, boxes_env_, wayland_;
  std::unique_ptr<testing::ArraySvcProcess> service_;
  pid_t pid_ = -1;
};

constexpr const char* kCaption = "Array Management Event";
constexpr const char* kTrailer = "Please check the array configuration with the management console.";

TEST_F(EvnotifyTest, CriticalEventsAreShownOneAtATimeUntilClosed) {
  // One catalogue missing, one malformed: both are skipped, the others still work.
  fs::remove(api::FindCatalogueFile(service_dir_, "zbus.msg"));
  std::ofstream(api::FindCatalogueFile(service_dir_, "ROREVO.MSG"), std::ios::trunc)
      << std::string("\x01\xff\0\0%%%%\r\r\n 9", 14) << std::string(5000, '%');
  StartAsService();

  // Not critical: nothing is shown.
  ASSERT_EQ(service_->Control("raise-event 0 5 3").rfind("ok", 0), 0u);
  std::string answer;
  for (int index = 0; index < 64 && answer.rfind("ok", 0) != 0; ++index)
    answer = service_->Control("fail-drive " + std::to_string(index));
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;

  ASSERT_TRUE(WaitFor([&] { return HasBox(0); })) << "no box for the drive failure";
  // While the box is open no further event is fetched, even a critical one.
  ASSERT_EQ(service_->Control("raise-event 0 7 1").rfind("ok", 0), 0u);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(HasBox(1));

  const std::regex drive_failed("The drive at channel [A-Z], SCSI ID [0-9]+ has failed\\.");
  int drive_boxes = 0, n = 0;
  for (;; ++n) {
    ASSERT_TRUE(WaitFor([&] { return HasBox(n); })) << "box " << n << " never came";
    const std::vector<std::string> args = Box(n);
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], "--urgency=critical");
    EXPECT_EQ(args[1], "--wait");
    EXPECT_EQ(args[2], std::string("--app-name=") + kNotifierServiceName);
    EXPECT_EQ(args[3], "--icon=dialog-error");
    EXPECT_EQ(args[5], kCaption);
    const std::string& text = args[6];
    const size_t split = text.find("\n\n");
    ASSERT_NE(split, std::string::npos) << text;
    EXPECT_EQ(text.substr(split + 2), kTrailer);
    const std::string event_text = text.substr(0, split);
    EXPECT_NE(event_text, "Test event: category 0, status 5.");
    if (std::regex_match(event_text, drive_failed)) ++drive_boxes;
    if (event_text == "Test event: category 0, status 7.") break;
    EXPECT_FALSE(HasBox(n + 1)) << "a second box opened before the first was closed";
    Ack(n);
  }
  EXPECT_EQ(drive_boxes, 1);

  // SIGTERM ends the service promptly, even with a box open.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(platform::WaitProcess(pid_, 5000, &status), platform::WaitResult::kSignaled);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(status, 0);
  pid_ = -1;
  platform::ServiceRecord record;
  ASSERT_EQ(platform::ServiceRecords::Query(kNotifierServiceName, &record), 0);
  EXPECT_EQ(record.status.state, platform::ServiceState::kStopped);
  EXPECT_FALSE(HasBox(n + 1));
}

TEST_F(EvnotifyTest, WithoutAServiceRecordItRunsAsAConsoleProgram) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    vmr::testing::EndWithParent(parent);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl((BinDir() + "/evnotify").c_str(), "evnotify", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  EXPECT_EQ(line, "StartServiceCtrlDispatcher failed, initiating as console application.");

  // It serves events all the same: a critical one is shown.
  ASSERT_TRUE(WaitFor([&] {
    service_->Control("raise-event 0 9 1");
    return WaitFor([&] { return HasBox(0); }, 200ms);
  }));
  EXPECT_EQ(Box(0)[6], std::string("Test event: category 0, status 9.\n\n") + kTrailer);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vmr::notifier
