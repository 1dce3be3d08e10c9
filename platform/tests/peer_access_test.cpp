// Another user of the host against the named objects of a machine: the tests play
// that user in a child that drops from root to nobody, and a member of the machine's
// group in a child that keeps only the root's group.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/message_pipe.h"
#include "platform/shared_block.h"
#include "platform/sync_objects.h"
#include "platform/tests/test_util.h"
#include "platform/window_endpoint.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using test::ForkChildAs;
using test::kCannotChangeUser;
using test::WaitChild;
using testing::TempRoot;

constexpr const char* kNotRoot =
    "the child could not become another user: run the tests as root";

struct Player {
  const char* who;
  uid_t uid;
  bool in_group;  // keeps the root's group
  bool admitted;
};

// The machine root belongs to root:root (the tests run as root), so a member of its
// group is someone in group 0.
void PrintTo(const Player& p, std::ostream* os) { *os << p.who; }

const Player kPlayers[] = {
    {"a stranger", test::kNobody, false, false},
    {"a member of the root's group", test::kNobody, true, true},
};

class PeerAccessTest : public ::testing::TestWithParam<Player> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "these tests play another user and must run as root";
    // Other users may walk into the root; what they may open is up to each object. The
    // folders are made by the root's owner, as an installation does.
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(PrepareMachineFolders(), std::vector<std::string>{});
  }
  pid_t Play(const std::function<int()>& body) {
    const Player& p = GetParam();
    return ForkChildAs(p.uid, p.in_group ? 0 : test::kNoGroup, body);
  }

  TempRoot root_;
};

class RecordingLog : public EventLogWriter {
 public:
  void Write(const std::string&, int, const std::string& text) override {
    last = text;
    ++entries;
  }
  std::string last;
  std::atomic<int> entries{0};
};

TEST_P(PeerAccessTest, AListenerIsReachedOnlyByTheMachinesPeople) {
  RecordingLog log;
  InstallEventLogWriter(&log);
  auto listener = PipeListener::Create("guarded");
  ASSERT_NE(listener, nullptr);
  const pid_t child = Play([] {
    auto c = ConnectPipe("guarded", 300);
    return c && c->Send("stop", 4) == 4 ? 0 : 1;
  });
  const int code = WaitChild(child);
  ASSERT_NE(code, kCannotChangeUser) << kNotRoot;
  EXPECT_EQ(code, GetParam().admitted ? 0 : 1);
  // Our own connection queues behind the child's.
  auto own = ConnectPipe("guarded", 2000);
  ASSERT_NE(own, nullptr);

  auto first = listener->Accept(2000);
  ASSERT_NE(first, nullptr);
  // A stranger does not even reach the socket: the folder keeps it out.
  EXPECT_EQ(first->peer().pid, GetParam().admitted ? child : ::getpid());
  EXPECT_EQ(log.entries.load(), 0) << log.last;
  InstallEventLogWriter(nullptr);
}

// A name published by another user first would make the machine's own listener fail
// (a service that cannot start) or its clients talk to the wrong process.
TEST_P(PeerAccessTest, OnlyTheMachinesPeopleCanTakeAPipeOrWindowName) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = Play([&] {
    auto listener = PipeListener::Create("squatted");
    auto window = WindowEndpoint::Create("SquattedClass", "squatted", nullptr);
    const char made = static_cast<char>((listener ? 1 : 0) | (window ? 2 : 0));
    if (::write(ready[1], &made, 1) != 1) return 1;
    char wait;
    return ::read(done[0], &wait, 1) == 1 ? 0 : 1;
  });
  char made = 0;
  ASSERT_EQ(::read(ready[0], &made, 1), 1);
  EXPECT_EQ(made, GetParam().admitted ? 3 : 0);
  auto connection = ConnectPipe("squatted", 300);
  EXPECT_EQ(connection != nullptr, GetParam().admitted);
  if (connection) {
    EXPECT_EQ(connection->peer().pid, child);
  }
  if (!GetParam().admitted) {
    // The stranger held nothing: the machine's own listener takes the name.
    EXPECT_NE(PipeListener::Create("squatted"), nullptr);
  }
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  const int code = WaitChild(child);
  EXPECT_EQ(code, 0) << (code == kCannotChangeUser ? kNotRoot : "");
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_P(PeerAccessTest, FilesOfBlocksAndSyncObjectsOpenOnlyForTheMachinesPeople) {
  auto block = SharedBlock::Create("block", 64);
  auto semaphore = Semaphore::Create("token", 1, 1);
  auto event = Event::Create("news", Event::Reset::kManual);
  auto mutex = Mutex::Create("guard");
  ASSERT_TRUE(block && semaphore && event && mutex);

  // One bit per object that opened.
  const pid_t child = Play([] {
    return (SharedBlock::Open("block") ? 1 : 0) | (Semaphore::Open("token") ? 2 : 0) |
           (Event::Open("news") ? 4 : 0) | (Mutex::Open("guard") ? 8 : 0);
  });
  const int opened = WaitChild(child);
  ASSERT_NE(opened, kCannotChangeUser) << kNotRoot;
  EXPECT_EQ(opened, GetParam().admitted ? 15 : 0);
}

// The service runs as root, the administrators in the machine's own group.
TEST(PeerAccessGroupTest, ObjectsMadeByTheOwnerOpenForAMemberOfTheRootsGroup) {
  ASSERT_EQ(::geteuid(), 0u) << "this test plays another user and must run as root";
  TempRoot root;
  ASSERT_EQ(::chown(root.path().c_str(), 0, test::kNoGroup), 0);
  ASSERT_EQ(::chmod(root.path().c_str(), 0750), 0);
  auto block = SharedBlock::Create("block", 64);
  auto semaphore = Semaphore::Create("token", 1, 1);
  ASSERT_TRUE(block && semaphore);
  const pid_t child = ForkChildAs(test::kNobody, test::kNoGroup, [] {
    return (SharedBlock::Open("block") ? 1 : 0) | (Semaphore::Open("token") ? 2 : 0);
  });
  const int opened = WaitChild(child);
  ASSERT_NE(opened, kCannotChangeUser) << kNotRoot;
  EXPECT_EQ(opened, 3);
}

TEST_P(PeerAccessTest, AWindowNeverDispatchesAStrangersMessage) {
  int seen_from_child = 0;
  int seen_own = 0;
  auto window = WindowEndpoint::Create("GuardedClass", "guarded", [&](const WindowMessage& m) {
    (m.message == 0x401 ? seen_from_child : seen_own)++;
    return int64_t{0};
  });
  ASSERT_NE(window, nullptr);
  const WindowHandle handle = window->handle();
  const pid_t child = Play([handle] { return PostMessage(handle, 0x401, 0, 0) == kWindowOk ? 0 : 1; });
  const int code = WaitChild(child);
  ASSERT_NE(code, kCannotChangeUser) << kNotRoot;
  // Queued after the child's message: once ours is dispatched, the child's had its turn.
  ASSERT_EQ(PostMessage(handle, 0x402, 0, 0), kWindowOk);
  for (int round = 0; round < 1000 && seen_own == 0; ++round) {
    if (!window->DispatchOne()) window->Wait(100);
  }
  ASSERT_EQ(seen_own, 1);
  EXPECT_EQ(seen_from_child, GetParam().admitted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Players, PeerAccessTest, ::testing::ValuesIn(kPlayers),
                         [](const ::testing::TestParamInfo<Player>& info) {
                           return std::string(info.param.admitted ? "GroupMember" : "Stranger");
                         });

}  // namespace
}  // namespace vmr::platform
