// The lock files of a machine's state files (the registry, the service records, the
// table of message names): only the machine's people may open one, and nobody who
// holds one can stall a program for longer than a bounded wait, or past a stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/event_log.h"
#include "platform/registry.h"
#include "platform/service_records.h"
#include "platform/stop_request.h"
#include "platform/tests/test_util.h"
#include "platform/window_endpoint.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using test::ForkChild;
using test::ForkChildAs;
using test::kCannotChangeUser;
using test::WaitChild;

constexpr const char* kNotRoot = "the child could not become another user: run the tests as root";

struct LockedState {
  const char* lock_name;
  std::function<bool()> use;  // one change through the program's own interface
};

void PrintTo(const LockedState& s, std::ostream* os) { *os << s.lock_name; }

const LockedState kStates[] = {
    {"registry.lock",
     [] { return Registry::SetString(kLocalMachine, "SOFTWARE\\Test", "Value", "x") == kRegOk; }},
    {"services.json.lock",
     [] {
       static int made = 0;  // a new record each time: a name is registered once
       return ServiceRecords::Register("TestService" + std::to_string(++made), "Test",
                                       "/bin/true") == 0;
     }},
    {"atoms.lock", [] { return RegisterWindowMessage("TestMessage") != 0; }},
};

class RecordingLog : public EventLogWriter {
 public:
  void Write(const std::string&, int, const std::string& text) override { last = text; }
  std::string last;
};

class LockFileTest : public ::testing::TestWithParam<LockedState> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "these tests play other users and must run as root";
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
  }
  std::filesystem::path LockPath() const { return root_.path() / GetParam().lock_name; }

  // A child of the root's group that holds the lock until told to let go.
  pid_t HoldLock(int* release_fd) {
    int held[2], release[2];
    EXPECT_EQ(::pipe(held), 0);
    EXPECT_EQ(::pipe(release), 0);
    const std::string path = LockPath();
    const pid_t child = ForkChildAs(test::kNobody, 0, [&] {
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
      char byte = 1;
      if (::write(held[1], &byte, 1) != 1) return 1;
      return ::read(release[0], &byte, 1) >= 0 ? 0 : 1;
    });
    char byte = 0;
    EXPECT_EQ(::read(held[0], &byte, 1), 1) << "the holder could not take the lock";
    *release_fd = release[1];
    for (int fd : {held[0], held[1], release[0]}) ::close(fd);
    return child;
  }

  testing::TempRoot root_;
};

TEST_P(LockFileTest, OnlyTheMachinesPeopleMayOpenTheLockFile) {
  // One an older build left readable by everyone is closed at its next use.
  std::ofstream(LockPath()).close();
  ASSERT_EQ(::chmod(LockPath().c_str(), 0644), 0);
  ASSERT_TRUE(GetParam().use());

  struct stat st {};
  ASSERT_EQ(::stat(LockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  const std::string path = LockPath();
  const auto opens_as = [&](gid_t gid) {
    return WaitChild(ForkChildAs(test::kNobody, gid, [&] {
      return ::open(path.c_str(), O_RDONLY) >= 0 ? 1 : 0;
    }));
  };
  const int stranger = opens_as(test::kNoGroup);
  ASSERT_NE(stranger, kCannotChangeUser) << kNotRoot;
  EXPECT_EQ(stranger, 0) << "a stranger opened " << path;
  EXPECT_EQ(opens_as(st.st_gid), 1) << "a member of the root's group could not open " << path;
}

TEST_P(LockFileTest, AHolderThatNeverLetsGoDelaysAChangeOnlyForABoundedWait) {
  ASSERT_TRUE(GetParam().use());  // the lock file exists
  int release = -1;
  const pid_t holder = HoldLock(&release);
  RecordingLog log;
  InstallEventLogWriter(&log);
  {
    testing::FakeClock clock;  // the bound passes in no real time
    EXPECT_FALSE(GetParam().use());
  }
  InstallEventLogWriter(nullptr);
  EXPECT_NE(log.last.find(GetParam().lock_name), std::string::npos) << log.last;
  EXPECT_NE(log.last.find("process " + std::to_string(holder)), std::string::npos) << log.last;
  ASSERT_EQ(::write(release, "x", 1), 1);
  EXPECT_EQ(WaitChild(holder), 0);
  ::close(release);
  EXPECT_TRUE(GetParam().use()) << "the lock is free again";
}

// A clock whose time stands still: only a stop can end a wait on it.
class FrozenClock : public Clock {
 public:
  FrozenClock() { InstallClock(this); }
  ~FrozenClock() override { InstallClock(nullptr); }
  TimePoint Now() override { return now_; }
  void Sleep(Duration) override {}
  Duration RealWait(Duration requested) override { return requested; }

 private:
  const TimePoint now_ = std::chrono::steady_clock::now();
};

TEST_P(LockFileTest, AStopEndsTheWaitForALockThatIsHeld) {
  ASSERT_TRUE(GetParam().use());
  int release = -1;
  const pid_t holder = HoldLock(&release);
  const pid_t waiter = ForkChild([&] {
    FrozenClock clock;
    RequestStop(SIGTERM);
    return GetParam().use() ? 1 : 0;
  });
  EXPECT_EQ(WaitChild(waiter), 0) << "the change was made while another process held the lock";
  ASSERT_EQ(::write(release, "x", 1), 1);
  EXPECT_EQ(WaitChild(holder), 0);
  ::close(release);
}

INSTANTIATE_TEST_SUITE_P(States, LockFileTest, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<LockedState>& info) {
                           std::string name = info.param.lock_name;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace vmr::platform
