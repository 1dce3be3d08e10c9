/*
 * Tests the message pipe: a PipeListener publishes a name under the machine root, ConnectPipe
 * reaches it, and Accept yields the server end. After that, both ends Send and Receive whole
 * messages. Waits take milliseconds, with kInfinite meaning no bound, and report how they ended
 * through an optional WaitResult out-parameter. Some tests fork a child through test::ForkChild,
 * whose lambda result test::WaitChild reads back. Others block a thread and use test::AwaitBlocked
 * to be sure it sits in the expected system call before acting on it.
 */
#include "platform/message_pipe.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_log.h"
#include "platform/tests/test_util.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::TempRoot;

// Fills n bytes counting up from 1. The uint8_t wraps, so index 254 holds 255 and index 255 holds
// 0, which makes a shifted or misplaced byte show in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), static_cast<uint8_t>(1));
  return v;
}

TEST(PlatformMessagePipeTest, OneListenerPerNameAndPerMachine) {
  TempRoot root;
  EXPECT_FALSE(PipeListener::IsPresent("VmrRequestPipe"));
  auto first = PipeListener::Create("VmrRequestPipe");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), "VmrRequestPipe");
  EXPECT_TRUE(PipeListener::IsPresent("VmrRequestPipe"));
  // Names are case-sensitive, so the lowercase spelling is a different, absent name.
  EXPECT_FALSE(PipeListener::IsPresent("vmrrequestpipe"));
  EXPECT_FALSE(PipeListener::Create("VmrRequestPipe"));
  {
    // Another root is another machine, and there the same name is free.
    TempRoot other_machine;
    EXPECT_FALSE(PipeListener::IsPresent("VmrRequestPipe"));
    EXPECT_TRUE(PipeListener::Create("VmrRequestPipe"));
  }
  // Dropping the listener frees the name at once for a new Create.
  first.reset();
  EXPECT_FALSE(PipeListener::IsPresent("VmrRequestPipe"));
  EXPECT_TRUE(PipeListener::Create("VmrRequestPipe"));
  // A listener that ends leaves nothing in the machine's socket folder.
  EXPECT_TRUE(std::filesystem::is_empty(root.path() / "socket"));
}

TEST(PlatformMessagePipeTest, MessagesKeepTheirBoundariesBothWays) {
  TempRoot root;
  auto listener = PipeListener::Create("p");
  ASSERT_TRUE(listener);
  // A timeout of 0 is enough here because the listener already exists.
  auto client = ConnectPipe("p", 0);
  ASSERT_TRUE(client);
  // r starts at kFailed, so the check below proves that Accept wrote it.
  WaitResult r = WaitResult::kFailed;
  auto server = listener->Accept(kInfinite, &r);
  ASSERT_TRUE(server);
  EXPECT_EQ(r, WaitResult::kSignaled);

  auto big = Pattern(756);
  auto small = Pattern(12);
  // Two sends back to back must arrive as two receives of 756 and 12 bytes. They must never merge
  // into one 768-byte read, even though the buffer holds 2000.
  EXPECT_EQ(client->Send(big.data(), big.size()), 756);
  EXPECT_EQ(client->Send(small.data(), small.size()), 12);
  std::vector<uint8_t> buf(2000);
  EXPECT_EQ(server->Receive(buf.data(), buf.size(), kInfinite, &r), 756);
  EXPECT_EQ(r, WaitResult::kSignaled);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), buf.begin()));
  EXPECT_EQ(server->Receive(buf.data(), buf.size(), kInfinite), 12);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), buf.begin()));

  EXPECT_EQ(server->Send(big.data(), 100), 100);
  EXPECT_EQ(client->Receive(buf.data(), buf.size(), 1000), 100);

  client.reset();
  EXPECT_EQ(server->Receive(buf.data(), buf.size(), kInfinite, &r), 0);  // peer closed
}

TEST(PlatformMessagePipeTest, AMessageLargerThanTheBufferReportsItsTrueLength) {
  TempRoot root;
  auto listener = PipeListener::Create("reply");
  ASSERT_TRUE(listener);
  // The child returns 0 only if both sends went through whole. WaitChild below reads that value
  // back.
  pid_t sender = test::ForkChild([] {
    auto conn = ConnectPipe("reply", 60000);
    if (!conn) return 1;
    auto big = Pattern(2000);
    auto next = Pattern(10);
    return conn->Send(big.data(), big.size()) == 2000 && conn->Send(next.data(), 10) == 10 ? 0 : 1;
  });
  auto conn = listener->Accept(kInfinite);
  ASSERT_TRUE(conn);
  // The buffer is 16 bytes larger than the 756 offered to Receive and is filled with 0xee. Any
  // write past the capacity would therefore show at buf[756].
  std::vector<uint8_t> buf(756 + 16, 0xee);
  // Receive reports the message's full 2000 bytes while copying only the first 756. The rest of
  // that message is dropped, since the next Receive returns the following 10-byte message.
  EXPECT_EQ(conn->Receive(buf.data(), 756, kInfinite), 2000);
  auto expected = Pattern(2000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 756, expected.begin()));
  EXPECT_EQ(buf[756], 0xee);  // nothing written past the capacity
  EXPECT_EQ(conn->Receive(buf.data(), 756, kInfinite), 10);  // the next message is whole
  EXPECT_EQ(test::WaitChild(sender), 0);
}

TEST(PlatformMessagePipeTest, AListenerIsGoneWhenItsProcessExits) {
  TempRoot root;
  // Two pipes form a handshake. The child writes 1 or 0 on ready once Create has run, then keeps
  // its listener until a byte arrives on go.
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t owner = test::ForkChild([&] {
    auto listener = PipeListener::Create("service");
    char byte = listener ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1) return 1;
    if (::read(go[0], &byte, 1) != 1) return 1;
    return 0;  // exits without closing anything by hand
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_TRUE(PipeListener::IsPresent("service"));
  {
    // A second listener is refused, saying who serves the name.
    struct : EventLogWriter {
      void Write(const std::string&, int, const std::string& text) override { last = text; }
      std::string last;
    } log;
    // The writer is installed only around the refused Create, so last holds that attempt's
    // message. The message must name the owner's pid and uid.
    InstallEventLogWriter(&log);
    EXPECT_FALSE(PipeListener::Create("service"));
    InstallEventLogWriter(nullptr);
    EXPECT_NE(log.last.find("\"service\" is served already by process " +
                            std::to_string(owner) + " (user " + std::to_string(::getuid()) + ")"),
              std::string::npos)
        << log.last;
  }
  // Releasing the child lets it exit, and its listener must then be gone even though nothing
  // closed it by hand.
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  EXPECT_EQ(test::WaitChild(owner), 0);
  EXPECT_FALSE(PipeListener::IsPresent("service"));
  // The socket the dead listener left is replaced, and clients reach the new one.
  auto next = PipeListener::Create("service");
  ASSERT_TRUE(next);
  auto client = ConnectPipe("service", 2000);
  ASSERT_TRUE(client);
  EXPECT_TRUE(next->Accept(2000));
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

TEST(PlatformMessagePipeTest, WaitsTimeOutThroughTheClock) {
  TempRoot root;
  auto listener = PipeListener::Create("p");
  ASSERT_TRUE(listener);
  // Elapsed on the FakeClock accumulates across the waits: 5000 ms from Accept, then 120000 more
  // from Receive for 125000, then 2000 from the failed connect for 127000.
  FakeClock clock;
  WaitResult r = WaitResult::kFailed;
  EXPECT_FALSE(listener->Accept(5000, &r));
  EXPECT_EQ(r, WaitResult::kTimedOut);
  EXPECT_GE(clock.Elapsed(), milliseconds(5000));

  auto client = ConnectPipe("p", 0);
  ASSERT_TRUE(client);
  uint8_t buf[16];
  // A Receive that times out returns -1, unlike the 0 that means the peer closed.
  EXPECT_EQ(client->Receive(buf, sizeof buf, 120000, &r), -1);
  EXPECT_EQ(r, WaitResult::kTimedOut);
  EXPECT_GE(clock.Elapsed(), milliseconds(125000));

  // No listener: the client gives up when its time is up.
  EXPECT_FALSE(ConnectPipe("absent", 2000));
  EXPECT_GE(clock.Elapsed(), milliseconds(127000));
}

TEST(PlatformMessagePipeTest, ConnectWaitsForAListenerToAppear) {
  TempRoot root;
  std::atomic<pid_t> tid{0};
  auto pending = std::async(std::launch::async, [&] {
    // The thread publishes its tid first so the main thread can watch it. A tid of 0 means it has
    // not started yet.
    tid = test::CurrentTid();
    return ConnectPipe("late", kInfinite);
  });
  while (tid.load() == 0) std::this_thread::yield();
  // While no listener exists, ConnectPipe is expected to wait in a sleep call. Waiting until the
  // thread is seen there makes sure Create comes after the connect has begun retrying, not before.
  test::AwaitBlocked(::getpid(), tid.load(), {SYS_clock_nanosleep, SYS_nanosleep});
  auto listener = PipeListener::Create("late");
  ASSERT_TRUE(listener);
  auto client = pending.get();
  ASSERT_TRUE(client);
  // The client is already queued, so Accept with no wait must succeed.
  EXPECT_TRUE(listener->Accept(0));
}

TEST(PlatformMessagePipeTest, InterruptEndsAPendingAndEveryLaterAccept) {
  TempRoot root;
  auto listener = PipeListener::Create("p");
  ASSERT_TRUE(listener);
  std::atomic<pid_t> tid{0};
  auto pending = std::async(std::launch::async, [&] {
    tid = test::CurrentTid();
    // r starts at kSignaled so that kInterrupted can only come from Accept. An accepted connection
    // maps to kFailed so that the check fails.
    WaitResult r = WaitResult::kSignaled;
    auto conn = listener->Accept(kInfinite, &r);
    return conn ? WaitResult::kFailed : r;
  });
  while (tid.load() == 0) std::this_thread::yield();
  // Interrupt is sent only once the thread sits in poll or ppoll. This tests waking a blocked
  // Accept rather than one that has not begun.
  test::AwaitBlocked(::getpid(), tid.load(), {SYS_poll, SYS_ppoll});
  listener->Interrupt();
  EXPECT_EQ(pending.get(), WaitResult::kInterrupted);
  // The interrupt persists: a later Accept with no bound returns at once with kInterrupted.
  WaitResult r = WaitResult::kSignaled;
  EXPECT_FALSE(listener->Accept(kInfinite, &r));
  EXPECT_EQ(r, WaitResult::kInterrupted);
}

}  // namespace
}  // namespace vmr::platform
