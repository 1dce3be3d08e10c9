/*
 * Tests window endpoints: message ids registered by name in a table kept under the root, finding
 * and listing windows by class and title, and posting and sending messages to windows owned by
 * this thread, another thread, forked children or a started program. Each test first makes a
 * TempRoot, so the name table, the handle counter and the window entries start empty under a fresh
 * folder. Forked owners hand their handle back through one Channel and are held at a chosen point
 * by reading another, so the test decides when messages get served. Timeouts run on a FakeClock,
 * and "while it waits" is checked with AwaitBlocked rather than by sleeping.
 */
#include "platform/window_endpoint.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/src/socket_place.h"
#include "platform/src/window_listing.h"
#include "platform/tests/test_util.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::TempRoot;

constexpr const char* kCommandClass = "CORVANE_VMR_TCP_CLASS";
constexpr const char* kCommandTitle = "CORVANE VMR RPC Client Command Module";
constexpr const char* kEventClass = "CORVANE_VMR_TCP_EVENT_CLASS";
constexpr const char* kEventTitle = "CORVANE VMR RPC Client Event Module";
constexpr uint32_t kSum = 0x401;  // the test program's window answers wparam + lparam

// Spins with no deadline, so a test whose condition never comes true hangs rather than fails.
template <typename Pred>
void AwaitTrue(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// A zero timeout makes poll report only what is queued right now, without blocking; a result of 1
// alone is not enough, POLLIN must be among the events.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// A pipe whose ends the test and a forked child use to hand values over.
struct Channel {
  // pipe fills fds[0] with the read end and fds[1] with the write end; both stay -1 if pipe fails,
  // which the EXPECT reports.
  int fds[2] = {-1, -1};
  Channel() { EXPECT_EQ(::pipe(fds), 0); }
  ~Channel() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Writes the raw bytes of v, so T must be trivially copyable; a short write counts as failure.
  // After a fork both processes hold both ends, so what a child puts the parent can take.
  template <typename T>
  bool Put(const T& v) {
    return ::write(fds[1], &v, sizeof v) == static_cast<ssize_t>(sizeof v);
  }
  // Blocks until the bytes arrive, which is how a forked owner is held until the test writes to
  // its go channel.
  template <typename T>
  bool Take(T* v) {
    return ::read(fds[0], v, sizeof *v) == static_cast<ssize_t>(sizeof *v);
  }
};

// Serves `window` until it is destroyed (for forked children: no threads).
void Serve(WindowEndpoint& window) {
  // Wait returns kSignaled once a message is queued and DispatchOne runs the procedure on one of
  // them; the loop ends only when the procedure itself destroys the window, for example on
  // kWmClose.
  while (!window.destroyed()) {
    if (window.Wait(kInfinite) == WaitResult::kSignaled) window.DispatchOne();
  }
}

// Ids are kept per root and shared by every process under it, and names match regardless of case.
TEST(PlatformWindowTest, RegisteredMessagesAreStablePerMachineAndIgnoreCase) {
  TempRoot root;
  const uint32_t client = RegisterWindowMessage("CORVANE_32BIT_VMR_CLIENT_MESSAGE");
  EXPECT_EQ(client, kFirstRegisteredMessage);  // the first on a new machine
  EXPECT_EQ(RegisterWindowMessage("corvane_32bit_vmr_client_message"), client);
  Channel ids;
  // The child registers a name the parent has never used, so the parent can learn its id below
  // only through the table under the root.
  pid_t child = test::ForkChild([&] {
    // Another process: a new name first, then the known one.
    uint32_t add = RegisterWindowMessage("PROXY CORVANE ADD SERVER");
    uint32_t again = RegisterWindowMessage("CORVANE_32BIT_VMR_CLIENT_MESSAGE");
    return ids.Put(add) && again == client ? 0 : 1;
  });
  uint32_t add_in_child = 0;
  ASSERT_TRUE(ids.Take(&add_in_child));
  EXPECT_EQ(test::WaitChild(child), 0);
  EXPECT_NE(add_in_child, client);
  EXPECT_GE(add_in_child, kFirstRegisteredMessage);
  EXPECT_LE(add_in_child, kLastRegisteredMessage);
  // The same name in another case gives the child's id, although this process never registered it.
  EXPECT_EQ(RegisterWindowMessage("Proxy Corvane Add Server"), add_in_child);
  {
    // A second root acts as another machine: its table starts empty, so the first name registered
    // there takes the first id again.
    TempRoot other_machine;
    EXPECT_EQ(RegisterWindowMessage("PROXY CORVANE ADD SERVER"), kFirstRegisteredMessage);
  }
  // Each is refused with 0: an empty name, one of 256 bytes, one with a newline (the table holds
  // one name per line) and one with a NUL inside; 255 bytes is still accepted below.
  for (const std::string& bad : {std::string(), std::string(256, 'x'), std::string("a\nb"),
                                 std::string("a\0b", 3)}) {
    EXPECT_EQ(RegisterWindowMessage(bad), 0u) << bad.size();
  }
  EXPECT_NE(RegisterWindowMessage(std::string(255, 'x')), 0u);
}

TEST(PlatformWindowTest, AFullOrDamagedTableRegistersNothingNew) {
  TempRoot root;
  {
    // One line for every id from the first to the last, so no id is left free.
    std::ofstream table(root.path() / "atoms");
    for (uint32_t i = kFirstRegisteredMessage; i <= kLastRegisteredMessage; ++i) {
      table << "name" << i << "\n";
    }
  }
  EXPECT_EQ(RegisterWindowMessage("one more"), 0u);  // never an id past 0xFFFF
  // The line written for kLastRegisteredMessage reads name65535, so a full table refuses new names
  // but still finds known ones in any case.
  EXPECT_EQ(RegisterWindowMessage("NAME65535"), kLastRegisteredMessage);

  {
    std::ofstream table(root.path() / "atoms", std::ios::trunc);
    table << "first\n\nthird\n";  // an empty name is not one we wrote
  }
  // A table with a line it could not have written is refused whole, even for a name it holds.
  EXPECT_EQ(RegisterWindowMessage("first"), 0u);
  EXPECT_EQ(RegisterWindowMessage("new"), 0u);
  std::ifstream table(root.path() / "atoms");
  std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "first\n\nthird\n");  // left as it was
}

TEST(PlatformWindowTest, FindWindowMatchesClassAndTitleRegardlessOfCase) {
  TempRoot root;
  // Two windows share a title and differ only in class, so a lookup by title alone matches both.
  auto command = WindowEndpoint::Create(kCommandClass, kCommandTitle, nullptr);
  auto event = WindowEndpoint::Create(kEventClass, kEventTitle, nullptr);
  auto other = WindowEndpoint::Create("Other", kEventTitle, nullptr);
  ASSERT_TRUE(command && event && other);
  EXPECT_NE(command->handle(), event->handle());

  struct Case {
    std::optional<std::string> class_name;
    std::optional<std::string> title;
    WindowHandle expected;
  };
  // nullopt matches any value; where several windows match, the one made last is returned, which
  // is why the title-only and the empty lookups both give other.
  const Case cases[] = {
      {kCommandClass, kCommandTitle, command->handle()},
      {"corvane_vmr_tcp_event_class", std::nullopt, event->handle()},
      {std::nullopt, "corvane vmr rpc client event module", other->handle()},  // the newest
      {kEventClass, kEventTitle, event->handle()},
      {kCommandClass, kEventTitle, kNoWindow},
      {std::nullopt, "CORVANE VMR RPC Client", kNoWindow},  // whole titles only
      {std::nullopt, std::nullopt, other->handle()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWindow(c.class_name, c.title), c.expected)
        << c.class_name.value_or("*") << " / " << c.title.value_or("*");
  }

  // The list comes in the order the windows were made.
  std::vector<WindowInfo> all = ListWindows();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].handle, command->handle());
  EXPECT_EQ(all[1].class_name, kEventClass);
  EXPECT_EQ(all[2].title, kEventTitle);
  EXPECT_EQ(all[2].pid, ::getpid());

  // Once destroyed, the handle is unknown to every call, and posting or sending to it, or to
  // kNoWindow, gives kWindowNotFound.
  const WindowHandle gone = event->handle();
  event->Destroy();
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(IsWindow(command->handle()));
  EXPECT_EQ(FindWindow(kEventClass, std::nullopt), kNoWindow);
  EXPECT_EQ(PostMessage(gone, kWmClose, 0, 0), kWindowNotFound);
  EXPECT_EQ(SendMessage(gone, kWmClose, 0, 0, 1000), kWindowNotFound);
  EXPECT_EQ(PostMessage(kNoWindow, kWmClose, 0, 0), kWindowNotFound);
  EXPECT_EQ(ListWindows().size(), 2u);
}

// The machine's handle counter cut short or written over by another process: new
// windows are still made, and none takes the handle of a window that lives.
TEST(PlatformWindowTest, ACounterCutShortOrWrittenOverGivesNoLiveHandleAgain) {
  // Each case runs in its own root: two windows are made, then the counter file is rewritten with
  // the given bytes.
  const struct {
    const char* what;
    std::string bytes;  // the counter file's contents afterwards
  } damages[] = {{"cut short", ""}, {"written back to zero", std::string(8, '\0')},
                 {"written over with less than 8 bytes", "\x01\x02"}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    TempRoot root;
    auto first = WindowEndpoint::Create(kCommandClass, kCommandTitle, nullptr);
    auto second = WindowEndpoint::Create(kEventClass, kEventTitle, nullptr);
    ASSERT_TRUE(first && second);
    std::ofstream(root.path() / "window" / "handles", std::ios::binary | std::ios::trunc)
        << damage.bytes;

    // Whatever the counter now holds, the new handle must lie above the live ones, and the first
    // two windows must still be found by their own handles.
    auto third = WindowEndpoint::Create("Other", "after the damage", nullptr);
    ASSERT_TRUE(third) << "no window could be made after the counter was damaged";
    EXPECT_GT(third->handle(), second->handle());
    EXPECT_EQ(FindWindow(kCommandClass, kCommandTitle), first->handle());
    EXPECT_EQ(FindWindow(kEventClass, kEventTitle), second->handle());
    EXPECT_EQ(FindWindow("Other", std::nullopt), third->handle());
    EXPECT_EQ(ListWindows().size(), 3u);
  }
}

TEST(PlatformWindowTest, PostedMessagesWakeTheDescriptorAndArriveInOrder) {
  TempRoot root;
  std::vector<WindowMessage> got;
  auto window = WindowEndpoint::Create("Console", "Main", [&](const WindowMessage& m) {
    got.push_back(m);
    EXPECT_FALSE(ReplyMessage(5));  // nobody waits for a posted message
    return 0;
  });
  ASSERT_TRUE(window);
  // Before anything is posted the descriptor is not readable and DispatchOne reports that it did
  // nothing.
  EXPECT_FALSE(Readable(window->fd()));
  EXPECT_FALSE(window->DispatchOne());

  constexpr int kCount = 100;
  const WindowHandle target = window->handle();
  pid_t poster = test::ForkChild([&] {
    for (int i = 0; i < kCount; ++i) {
      // Every bit of the parameters crosses: high words, negative values.
      if (PostMessage(target, 0xC000 + i, (uint64_t{0xfedcba98} << 32) + i, -i) != kWindowOk) {
        return 1;
      }
    }
    return 0;
  });
  // The poster has already exited when dispatching starts, so posting never waits for the owner to
  // read.
  ASSERT_EQ(test::WaitChild(poster), 0);  // all queued; the poster is gone already
  // DispatchOne takes one message per call; the descriptor must stay readable for as long as any
  // message is left.
  while (got.size() < kCount) {
    ASSERT_TRUE(Readable(window->fd()));
    window->DispatchOne();
  }
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(got[i].message, 0xC000u + i);
    EXPECT_EQ(got[i].wparam, (uint64_t{0xfedcba98} << 32) + i);
    EXPECT_EQ(got[i].lparam, -i);
  }
  // After the last message both checks go back to their empty results.
  EXPECT_FALSE(Readable(window->fd()));
  EXPECT_FALSE(window->DispatchOne());
}

// A client of the window's socket that is not one of ours.
int ConnectRaw(WindowHandle window) {
  // The address comes from the same helpers the endpoint uses, and SOCK_SEQPACKET keeps each send
  // below one whole record; returns -1 when the connection is refused.
  const detail::SocketPlace place(detail::WindowKey(window));
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, place.address(), place.length()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PlatformWindowTest, ForeignDataOnTheSocketIsDroppedWithoutAnAnswer) {
  TempRoot root;
  std::vector<uint32_t> got;
  auto window = WindowEndpoint::Create("W", "W", [&](const WindowMessage& m) {
    got.push_back(m.message);
    return int64_t{1};
  });
  ASSERT_TRUE(window);
  std::vector<uint8_t> valid_but_wrong_magic(32, 0);
  valid_but_wrong_magic[4] = 2;  // "sent"
  const std::vector<std::vector<uint8_t>> junk = {
      std::vector<uint8_t>(5, 0xff),        // short
      std::vector<uint8_t>(4096, 0x56),     // long
      valid_but_wrong_magic,
      {},                                   // connects and closes without a message
  };
  // Clients with data stay open, so the test can see afterwards how the endpoint ended each
  // connection.
  std::vector<int> clients;
  for (const auto& bytes : junk) {
    int fd = ConnectRaw(window->handle());
    ASSERT_GE(fd, 0);
    if (!bytes.empty()) {
      ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    if (bytes.empty()) {
      ::close(fd);
    } else {
      clients.push_back(fd);
    }
  }
  ASSERT_EQ(PostMessage(window->handle(), 0x123, 0, 0), kWindowOk);
  while (window->DispatchOne() == false) ASSERT_TRUE(Readable(window->fd()));
  EXPECT_EQ(got, std::vector<uint32_t>{0x123});
  for (int fd : clients) {
    uint8_t buf[64];
    // recv returning 0 means the endpoint closed the connection without sending a byte back.
    EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0);  // closed, nothing answered
    ::close(fd);
  }
  EXPECT_FALSE(window->DispatchOne());
}

TEST(PlatformWindowTest, ASenderGetsTheEarlyReplyWhileTheWindowGoesOnWorking) {
  TempRoot root;
  Channel handle_out;
  Channel go;
  pid_t owner = test::ForkChild([&] {
    std::unique_ptr<WindowEndpoint> window;
    window = WindowEndpoint::Create(kCommandClass, kCommandTitle, [&](const WindowMessage& m) {
      if (m.message == kWmClose) {
        window->Destroy();
        return int64_t{0};
      }
      if (m.message == 0x500) {
        // The first ReplyMessage must succeed and a second must fail; exit codes 10 and 11 tell
        // WaitChild which step went wrong.
        if (!ReplyMessage(static_cast<int64_t>(m.wparam) * 2) || ReplyMessage(1)) _exit(10);
        char byte;
        if (!go.Take(&byte)) _exit(11);  // still working after the reply
        return int64_t{99};              // dropped: answered already
      }
      return m.lparam;
    });
    if (!window || !handle_out.Put(window->handle())) return 1;
    Serve(*window);
    return 0;
  });
  WindowHandle handle = kNoWindow;
  ASSERT_TRUE(handle_out.Take(&handle));
  EXPECT_EQ(FindWindow(kCommandClass, kCommandTitle), handle);

  int64_t result = 0;
  // The owner cannot finish this message until `go` is written below: the answer
  // can only be the early reply.
  EXPECT_EQ(SendMessage(handle, 0x500, 21, 0, kInfinite, &result), kWindowOk);
  EXPECT_EQ(result, 42);
  ASSERT_TRUE(go.Put('g'));
  // The 99 returned for the earlier message went nowhere; this send gets its own lparam back, -77.
  EXPECT_EQ(SendMessage(handle, 0x501, 0, -77, kInfinite, &result), kWindowOk);
  EXPECT_EQ(result, -77);
  // The close destroys the window, Serve returns and the child exits with 0.
  EXPECT_EQ(SendMessage(handle, kWmClose, 0, 0, kInfinite, &result), kWindowOk);
  EXPECT_EQ(test::WaitChild(owner), 0);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(FindWindow(kCommandClass, std::nullopt), kNoWindow);
}

TEST(PlatformWindowTest, SendTimesOutThroughTheClockAndTheMessageIsStillServed) {
  TempRoot root;
  int served = 0;
  // Made on another thread, so that a send from this one goes through the socket.
  auto window = std::async(std::launch::async, [&] {
                  return WindowEndpoint::Create("Slow", "Slow", [&](const WindowMessage&) {
                    ++served;
                    return int64_t{1};
                  });
                }).get();
  ASSERT_TRUE(window);
  // With the FakeClock, the 25000 ms timeout passes without real waiting, and the clock shows the
  // whole time ran out.
  FakeClock clock;
  int64_t result = -1;
  EXPECT_EQ(SendMessage(window->handle(), 0x600, 0, 0, 25000, &result), kWindowTimedOut);
  // A send that times out leaves 0 in result.
  EXPECT_EQ(result, 0);
  EXPECT_GE(clock.Elapsed(), milliseconds(25000));
  // The message stayed queued after the sender gave up, so the procedure still runs on it once.
  EXPECT_TRUE(window->DispatchOne());  // its answer has nobody to go to
  EXPECT_EQ(served, 1);
}

TEST(PlatformWindowTest, ASenderLearnsThatTheWindowEndedBeforeAnswering) {
  TempRoot root;
  Channel handle_out;
  Channel go;
  pid_t owner = test::ForkChild([&] {
    std::unique_ptr<WindowEndpoint> window;
    window = WindowEndpoint::Create("Relay", "Relay", [&](const WindowMessage& m) {
      if (m.message == 0x700) window->Destroy();  // drops what waits behind it
      if (m.message == 0x702) _exit(0);           // dies while a sender waits
      return int64_t{0};
    });
    if (!window || !handle_out.Put(window->handle())) return 1;
    char byte;
    if (!go.Take(&byte)) return 1;  // serve only once both messages wait
    Serve(*window);
    window.reset();
    // A second window for the dying case.
    window = WindowEndpoint::Create("Relay", "Relay", [&](const WindowMessage& m) {
      if (m.message == 0x702) _exit(0);
      return int64_t{0};
    });
    if (!window || !handle_out.Put(window->handle())) return 1;
    Serve(*window);
    return 1;
  });
  WindowHandle first = kNoWindow;
  ASSERT_TRUE(handle_out.Take(&first));
  // The posted 0x700 is queued first, so the send of 0x701 waits behind it and is dropped when
  // 0x700 destroys the window.
  ASSERT_EQ(PostMessage(first, 0x700, 0, 0), kWindowOk);
  std::atomic<pid_t> tid{0};
  auto waiting = std::async(std::launch::async, [&] {
    tid = test::CurrentTid();
    return SendMessage(first, 0x701, 0, 0, kInfinite);
  });
  while (tid.load() == 0) std::this_thread::yield();
  // Writing go only once the sender sleeps in poll makes sure 0x701 was queued before the window
  // went; sent after Destroy it would get kWindowNotFound instead.
  test::AwaitBlocked(::getpid(), tid.load(), {SYS_poll, SYS_ppoll});
  ASSERT_TRUE(go.Put('g'));
  EXPECT_EQ(waiting.get(), kWindowNoAnswer);

  WindowHandle second = kNoWindow;
  ASSERT_TRUE(handle_out.Take(&second));
  // The owner ends inside the procedure through _exit(0), so the sender gets kWindowNoAnswer and
  // the child's status is 0, not the 1 after Serve.
  EXPECT_EQ(SendMessage(second, 0x702, 0, 0, kInfinite), kWindowNoAnswer);
  EXPECT_EQ(test::WaitChild(owner), 0);
  EXPECT_FALSE(IsWindow(second));
}

TEST(PlatformWindowTest, AWindowWhoseProcessEndedIsNotFoundAndItsEntryIsCleaned) {
  TempRoot root;
  Channel handle_out;
  Channel go;
  pid_t owner = test::ForkChild([&] {
    auto window = WindowEndpoint::Create(kEventClass, kEventTitle, nullptr);
    if (!window || !handle_out.Put(window->handle())) return 1;
    char byte;
    if (!go.Take(&byte)) return 1;
    _exit(0);  // ends without destroying its window
  });
  WindowHandle handle = kNoWindow;
  ASSERT_TRUE(handle_out.Take(&handle));
  EXPECT_TRUE(IsWindow(handle));
  ASSERT_TRUE(go.Put('g'));
  // Not reaped yet: the ended process is a zombie, which must not count.
  AwaitTrue([&] { return !IsWindow(handle); });
  // kill still succeeds because the zombie is not reaped, yet the window already counts as gone.
  EXPECT_EQ(::kill(owner, 0), 0);
  EXPECT_EQ(FindWindow(kEventClass, kEventTitle), kNoWindow);
  EXPECT_TRUE(ListWindows().empty());
  EXPECT_EQ(PostMessage(handle, kWmClose, 0, 0), kWindowNotFound);
  // An entry is a file named by the handle in 16 lowercase hex digits, so handle 0x2a is
  // 000000000000002a; the lookups above removed it.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(handle));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "window" / name));
  EXPECT_EQ(test::WaitChild(owner), 0);
}

TEST(PlatformWindowTest, SendingToAWindowOfTheSameThreadCallsItsProcedure) {
  TempRoot root;
  bool reply_taken = false;
  auto window = WindowEndpoint::Create("Self", "Self", [&](const WindowMessage& m) {
    if (m.message == 0x800) {
      reply_taken = ReplyMessage(m.lparam);
      return int64_t{-1};
    }
    return static_cast<int64_t>(m.wparam) + m.lparam;
  });
  ASSERT_TRUE(window);
  int64_t result = 0;
  // Sending from the thread that owns the window runs the procedure directly, so a zero timeout is
  // enough: 2 + 3 gives 5.
  EXPECT_EQ(SendMessage(window->handle(), kSum, 2, 3, 0, &result), kWindowOk);
  EXPECT_EQ(result, 5);
  // A ReplyMessage inside the handler succeeds, and its value 8 is what the sender gets, not the
  // -1 the procedure returns.
  EXPECT_EQ(SendMessage(window->handle(), 0x800, 0, 8, 0, &result), kWindowOk);
  EXPECT_TRUE(reply_taken);
  EXPECT_EQ(result, 8);
  EXPECT_FALSE(ReplyMessage(1));  // outside any handler
  // None of those sends left a message in the queue.
  EXPECT_FALSE(window->DispatchOne());
}

TEST(PlatformWindowTest, WaitTimesOutIsInterruptedAndFailsOnceDestroyed) {
  TempRoot root;
  auto window = WindowEndpoint::Create("W", "W", nullptr);
  ASSERT_TRUE(window);
  {
    FakeClock clock;
    // The FakeClock lets the 5000 ms pass at once, and Wait reports kTimedOut.
    EXPECT_EQ(window->Wait(5000), WaitResult::kTimedOut);
    EXPECT_GE(clock.Elapsed(), milliseconds(5000));
  }
  std::atomic<pid_t> tid{0};
  auto waiting = std::async(std::launch::async, [&] {
    tid = test::CurrentTid();
    return window->Wait(kInfinite);
  });
  while (tid.load() == 0) std::this_thread::yield();
  test::AwaitBlocked(::getpid(), tid.load(), {SYS_poll, SYS_ppoll});
  // Interrupt, called from another thread once the waiter sleeps in poll, ends its Wait with
  // kInterrupted.
  window->Interrupt();
  EXPECT_EQ(waiting.get(), WaitResult::kInterrupted);

  auto fresh = WindowEndpoint::Create("W", "W", nullptr);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(PostMessage(fresh->handle(), 1, 0, 0), kWindowOk);
  // Wait only reports that a message is queued; it stays there, unread.
  EXPECT_EQ(fresh->Wait(kInfinite), WaitResult::kSignaled);
  // The number is kept because the window gives up its descriptor on Destroy; after that Wait
  // reports kFailed and the queued message is gone.
  const int fd = fresh->fd();
  fresh->Destroy();
  EXPECT_EQ(fresh->Wait(0), WaitResult::kFailed);
  EXPECT_FALSE(Readable(fd));  // the queued message went with the window
  EXPECT_FALSE(fresh->DispatchOne());
}

TEST(PlatformWindowTest, AHiddenProgramsWindowIsFoundAndClosed) {
  TempRoot root;
  pid_t pid = 0;
  // The program starts hidden and makes its window only after it runs, so the test polls
  // FindWindow until the window appears.
  ASSERT_EQ(StartProgram("vmr_platform_test_program", {"window", kEventClass, kEventTitle},
                         ShowMode::kHidden, &pid),
            kProcessOk);
  WindowHandle relay = kNoWindow;
  AwaitTrue([&] { return (relay = FindWindow(kEventClass, kEventTitle)) != kNoWindow; });
  EXPECT_EQ(GetWindowInfo(relay)->pid, pid);
  int64_t result = 0;
  EXPECT_EQ(SendMessage(relay, kSum, 40, 2, kInfinite, &result), kWindowOk);
  EXPECT_EQ(result, 42);
  // WM_CLOSE makes the program destroy its window and return 0, which WaitProcess hands back as
  // its status.
  EXPECT_EQ(SendMessage(relay, kWmClose, 0, 0, kInfinite), kWindowOk);
  int status = -1;
  EXPECT_EQ(WaitProcess(pid, kInfinite, &status), WaitResult::kSignaled);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FindWindow(kEventClass, kEventTitle), kNoWindow);
}

}  // namespace
}  // namespace vmr::platform
