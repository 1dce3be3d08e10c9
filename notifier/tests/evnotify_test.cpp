// evnotify against a real arraysvc. Its boxes go to a stand-in desktop notification
// program that records each box and stays open until the test acknowledges it.
#include <poll.h>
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
#include "platform/event_log.h"
#include "platform/install_layout.h"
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

// Records its arguments NUL-separated in box.<n>, says the notification is shown (its
// id) and stays open until ack.<n> exists. While the file "hang" exists it plays a
// desktop whose session bus never answers: it records its pid in hung.<n> and
// neither shows anything nor ends.
constexpr const char* kNotifyScript = R"(#!/bin/sh
if [ -e "$VMR_TEST_BOXES/hang" ]; then
  i=0
  while [ -e "$VMR_TEST_BOXES/hung.$i" ]; do i=$((i+1)); done
  echo $$ > "$VMR_TEST_BOXES/hung.$i"
  exec sleep 600 > /dev/null 2>&1
fi
i=0
while [ -e "$VMR_TEST_BOXES/box.$i" ]; do i=$((i+1)); done
printf '%s\0' "$@" > "$VMR_TEST_BOXES/box.$i.tmp"
mv "$VMR_TEST_BOXES/box.$i.tmp" "$VMR_TEST_BOXES/box.$i"
echo $((i+1))
while [ ! -e "$VMR_TEST_BOXES/ack.$i" ] && [ -d "$VMR_TEST_BOXES" ]; do sleep 0.02; done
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
    // The notifier reads the catalogues from the data folder of the tree its
    // ImagePath names: there go the ones the service installed.
    const fs::path image = root_.path() / "bin" / "evnotify";
    service_dir_ = platform::DataFolderOf(image);
    fs::create_directories(service_dir_);
    ASSERT_EQ(platform::Registry::SetString(platform::kLocalMachine, kNotifierServiceKey,
                                            "ImagePath", image.string()),
              0);
    if (WithArrayService()) {
      service_ = std::make_unique<testing::ArraySvcProcess>();
      ASSERT_TRUE(service_->running());
      for (std::string_view name : api::kCatalogueFiles) {
        const fs::path installed =
            api::FindCatalogueFile(root_.path() / std::string(api::kServiceDirName), name);
        ASSERT_FALSE(installed.empty()) << name;
        fs::copy_file(installed, service_dir_ / installed.filename());
      }
    }
  }
  virtual bool WithArrayService() const { return true; }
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
  // Raises critical test events until one is shown as box `n`; its text.
  std::string RaiseUntilShown(int n, int status) {
    const std::string line = "raise-event 0 " + std::to_string(status) + " 1";
    bool shown = WaitFor([&] {
      service_->Control(line);
      return WaitFor([&] { return HasBox(n); }, 300ms);
    });
    return shown ? Box(n).back() : std::string("(no box)");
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
  // Running is reported before the notifier registers with the service: once a
  // critical event is shown, it takes every later one.
  ASSERT_EQ(RaiseUntilShown(0, 99), std::string("Test event: category 0, status 99.\n\n") + kTrailer);
  Ack(0);

  // Not critical: nothing is shown.
  ASSERT_EQ(service_->Control("raise-event 0 5 3").rfind("ok", 0), 0u);
  std::string answer;
  for (int index = 0; index < 64 && answer.rfind("ok", 0) != 0; ++index)
    answer = service_->Control("fail-drive " + std::to_string(index));
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;

  ASSERT_TRUE(WaitFor([&] { return HasBox(1); })) << "no box for the drive failure";
  // While the box is open no further event is fetched, even a critical one.
  ASSERT_EQ(service_->Control("raise-event 0 7 1").rfind("ok", 0), 0u);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(HasBox(2));

  const std::regex drive_failed("The drive at channel [A-Z], SCSI ID [0-9]+ has failed\\.");
  int drive_boxes = 0, n = 1;
  for (;; ++n) {
    ASSERT_TRUE(WaitFor([&] { return HasBox(n); })) << "box " << n << " never came";
    const std::vector<std::string> args = Box(n);
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], "--urgency=critical");
    EXPECT_EQ(args[1], "--wait");
    EXPECT_EQ(args[2], "--print-id");
    EXPECT_EQ(args[3], std::string("--app-name=") + kNotifierServiceName);
    EXPECT_EQ(args[4], "--icon=dialog-error");
    EXPECT_EQ(args[6], kCaption);
    const std::string& text = args[7];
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

// Runs evnotify as a console program (no service record) with its standard output
// and error to pipes; its pid.
pid_t StartConsoleNotifier(int* out, int* err) {
  int o[2], e[2];
  if (::pipe(o) != 0 || ::pipe(e) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    vmr::testing::EndWithParent(parent);
    ::dup2(o[1], STDOUT_FILENO);
    ::dup2(e[1], STDERR_FILENO);
    ::close(o[0]);
    ::close(e[0]);
    ::execl((BinDir() + "/evnotify").c_str(), "evnotify", nullptr);
    ::_exit(127);
  }
  ::close(o[1]);
  ::close(e[1]);
  *out = o[0];
  *err = e[0];
  return pid;
}

// A line of `fd`, or what came of it within 10 s.
std::string ReadLine(int fd) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + 10s;
  char c = 0;
  while (c != '\n' && std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    if (::read(fd, &c, 1) != 1) break;
    if (c != '\n') line += c;
  }
  return line;
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[512];
  for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(r));
  ::close(fd);
  return all;
}

TEST_F(EvnotifyTest, WithoutAServiceRecordItRunsAsAConsoleProgram) {
  int out = -1, err = -1;
  pid_ = StartConsoleNotifier(&out, &err);
  ASSERT_GT(pid_, 0);
  // What it does is said on standard error; standard output stays empty.
  EXPECT_EQ(ReadLine(err),
            "evnotify: not started as the service \"VMREventNotifier\" (no service record, or started from a "
            "terminal); running as a console program until SIGTERM, SIGHUP or Ctrl-C");

  // It serves events all the same: a critical one is shown.
  ASSERT_TRUE(WaitFor([&] {
    service_->Control("raise-event 0 9 1");
    return WaitFor([&] { return HasBox(0); }, 200ms);
  }));
  EXPECT_EQ(Box(0).back(), std::string("Test event: category 0, status 9.\n\n") + kTrailer);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadAll(out), "");
  ::close(err);
}

// A second notifier on the machine root, as a console program or as the service,
// would show every critical event again: it says one runs and ends, and the first
// goes on showing each event once.
TEST_F(EvnotifyTest, ASecondNotifierOnTheRootSaysOneRunsAndEnds) {
  int out = -1, err = -1;
  pid_ = StartConsoleNotifier(&out, &err);
  ASSERT_GT(pid_, 0);
  ASSERT_NE(ReadLine(err), "");  // it runs
  for (const bool as_service : {false, true}) {
    SCOPED_TRACE(as_service ? "as the service" : "as a console program");
    if (as_service) {
      ASSERT_EQ(platform::ServiceRecords::Register(kNotifierServiceName, "Event Notifier",
                                                   BinDir() + "/evnotify"),
                0);
    }
    // Not from a terminal: with the record it would run as the service.
    int out2 = -1, err2 = -1;
    const pid_t second = StartConsoleNotifier(&out2, &err2);
    ASSERT_GT(second, 0);
    int status = -1;
    ASSERT_EQ(platform::WaitProcess(second, 5000, &status), platform::WaitResult::kSignaled);
    EXPECT_EQ(status, 1);
    const std::string said = ReadAll(err2);
    EXPECT_NE(said.find("another evnotify already runs on machine root " + root_.path().string() +
                        "; this one ends\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadAll(out2), "");
    platform::ServiceRecords::Delete(kNotifierServiceName);
  }
  // The first shows the next critical event, once.
  ASSERT_TRUE(WaitFor([&] {
    service_->Control("raise-event 0 21 1");
    return WaitFor([&] { return HasBox(0); }, 200ms);
  }));
  Ack(0);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(HasBox(1) && Box(1).back() == Box(0).back()) << "the event was shown twice";
  ::close(out);
  ::close(err);
}

// The installation lacks two of the message files (they are in the service's folder,
// where the array service keeps them): the alerts still carry the catalogue's caption,
// text and trailer, and the log says where each file was read from.
TEST_F(EvnotifyTest, MessageFilesMissingFromTheInstallationAreReadFromTheServicesFolder) {
  fs::remove(api::FindCatalogueFile(service_dir_, "vxmgr.msg"));
  fs::remove(api::FindCatalogueFile(service_dir_, "zbus.msg"));
  int out = -1, err = -1;
  pid_ = StartConsoleNotifier(&out, &err);
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitFor([&] {
    service_->Control("raise-event 0 31 1");
    return WaitFor([&] { return HasBox(0); }, 200ms);
  }));
  const std::vector<std::string> box = Box(0);
  ASSERT_GE(box.size(), 2u);
  EXPECT_EQ(box[box.size() - 2], kCaption);
  EXPECT_EQ(box.back(), std::string("Test event: category 0, status 31.\n\n") + kTrailer);
  Ack(0);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  const std::string said = ReadAll(err);
  ::close(out);
  if (platform::SyslogPresent()) return;  // said in syslog instead
  for (const char* name : {"vxmgr.msg", "zbus.msg"}) {
    EXPECT_NE(said.find((service_dir_ / "").string() + name + " is missing; the array service's copy"),
              std::string::npos)
        << said;
  }
}

TEST_F(EvnotifyTest, ADesktopThatNeverAnswersDoesNotHoldUpTheAlerts) {
  // DISPLAY is set but the session bus never answers: the notification program
  // hangs. Within a few seconds the alert goes to the terminals and syslog instead,
  // the hung program is ended, and later events are shown again.
  std::ofstream(boxes_ / "hang");
  StartAsService();
  const fs::path hung = boxes_ / "hung.0";
  ASSERT_TRUE(WaitFor([&] {
    service_->Control("raise-event 0 11 1");
    return WaitFor([&] { return fs::exists(hung); }, 300ms);
  }));
  const auto t0 = std::chrono::steady_clock::now();
  pid_t stuck = 0;
  ASSERT_TRUE(WaitFor([&] { return (std::ifstream(hung) >> stuck).good(); }, 2s));
  ASSERT_TRUE(WaitFor([&] { return !platform::IsProcessRunning(stuck); }, 10s))
      << "the hung notification program was never given up";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 7s);

  fs::remove(boxes_ / "hang");
  EXPECT_EQ(RaiseUntilShown(0, 12), std::string("Test event: category 0, status 12.\n\n") + kTrailer);
  Ack(0);
}

// Without the service registration (the recipe for a machine without systemd) the
// key's "ImagePath" is missing, or names a tree without the message files: the
// notifier reads those of its own installation, says so once, and its alerts carry
// the catalogue's caption, text and trailer. With no syslog on the machine, what it
// logs comes on its standard error.
TEST_F(EvnotifyTest, WithoutItsRegisteredMessageFilesItReadsItsInstallationsOwn) {
  const struct {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"no service key", [] { platform::Registry::DeleteKey(platform::kLocalMachine, kNotifierServiceKey); }},
      {"ImagePath naming a tree without them",
       [this] { fs::remove_all(service_dir_); }},
  };
  int status_number = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    for (const auto& entry : fs::directory_iterator(boxes_)) fs::remove(entry.path());
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      vmr::testing::EndWithParent(parent);
      ::dup2(err[1], STDERR_FILENO);
      ::close(err[0]);
      ::execl((BinDir() + "/evnotify").c_str(), "evnotify", nullptr);
      ::_exit(127);
    }
    ::close(err[1]);
    const int n = ++status_number;
    ASSERT_TRUE(WaitFor([&] {
      service_->Control("raise-event 0 " + std::to_string(n) + " 1");
      return WaitFor([&] { return HasBox(0); }, 200ms);
    }));
    const std::vector<std::string> box = Box(0);
    ASSERT_GE(box.size(), 2u);
    EXPECT_EQ(box[box.size() - 2], kCaption);
    EXPECT_EQ(box.back(), "Test event: category 0, status " + std::to_string(n) + ".\n\n" + kTrailer);
    Ack(0);
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = -1;
    ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string said;
    char buf[512];
    for (ssize_t r; (r = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(r));
    ::close(err[0]);
    const std::string fallback = "the message files of this program's installation are read instead: " +
                                 (platform::DataFolderOf(BinDir() + "/evnotify") / "").string();
    if (platform::SyslogPresent()) continue;  // said in syslog instead
    const size_t at = said.find(fallback);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(fallback, at + 1), std::string::npos) << "said more than once: " << said;
    EXPECT_EQ(said.find("could not be loaded"), std::string::npos) << said;
  }
}

// The service started while the array service is down: it reports running at once,
// so that a stop reaches it during the 20 s the client library waits, and either
// kind of stop ends it within a second.
class EvnotifyWithoutServiceTest : public EvnotifyTest {
 protected:
  bool WithArrayService() const override { return false; }
};

TEST_F(EvnotifyWithoutServiceTest, AStopDuringTheWaitForTheServiceEndsItAtOnce) {
  const std::string ways[] = {"SIGTERM", "service stop"};
  for (const std::string& way : ways) {
    platform::ServiceRecords::Delete(kNotifierServiceName);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << way;
    const auto t0 = std::chrono::steady_clock::now();
    if (way == "SIGTERM") {
      ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    } else if (fs::equivalent(BinDir(), fs::read_symlink("/proc/self/exe").parent_path())) {
      EXPECT_EQ(platform::ServiceRecords::Stop(kNotifierServiceName, 5000), platform::kSvcOk);
    } else {
      // An installed tree's notifier: this test is no program of that installation, so
      // its stop is refused and the process left alone; the stop signal then comes as
      // the installation's own service manager sends it.
      EXPECT_EQ(platform::ServiceRecords::Stop(kNotifierServiceName, 5000),
                platform::kSvcNotTheService);
      ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    }
    int status = -1;
    ASSERT_EQ(platform::WaitProcess(pid_, 5000, &status), platform::WaitResult::kSignaled) << way;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << way;
    EXPECT_EQ(status, 0) << way;
    pid_ = -1;
    platform::ServiceRecord record;
    ASSERT_EQ(platform::ServiceRecords::Query(kNotifierServiceName, &record), 0);
    EXPECT_EQ(record.status.state, platform::ServiceState::kStopped) << way;
  }
}

}  // namespace
}  // namespace vmr::notifier
