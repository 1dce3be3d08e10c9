/*
 * Tests for named semaphores, events and mutexes, each kept in a file under a temporary machine
 * root that every test sets up first with TempRoot. They cover token counts and limits, the two
 * reset modes and Pulse, use across processes, recovery after a holder stops or dies, and
 * Interrupt and timeouts. Waiter runs one blocking call on its own thread, and Blocked lets the
 * test go on only once that thread sleeps in the kernel, so a Set, Pulse or Release reaches a
 * waiter that is really present. Some tests map an object's SyncCell directly in a forked child
 * and take its internal lock, playing a process that stops or dies inside the object. Subject puts
 * the three kinds behind one set of calls, so the interrupt and timeout tests run unchanged on
 * each.
 */
#include "platform/sync_objects.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/machine_root.h"
#include "platform/src/sync_cell.h"
#include "platform/tests/test_util.h"
#include "testing/fake_clock.h"
#include "testing/log_recorder.h"
#include "testing/temp_root.h"

namespace vmr::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::TempRoot;

// A waiter on its own thread; Blocked() returns once it sleeps in the kernel.
class Waiter {
 public:
  // tid_ and result_ are declared before thread_, so both exist before the thread runs. The thread
  // first publishes its tid for Blocked, then stores the wait's result in the promise; get_future
  // may still be called after set_value.
  explicit Waiter(std::function<WaitResult()> wait)
      : thread_([this, wait] {
          tid_.store(test::CurrentTid());
          result_.set_value(wait());
        }),
        future_(result_.get_future()) {}
  // Joins a thread whose Result was never taken, so the destructor blocks until that wait returns.
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }
  // Returns once the thread sleeps on a named object of the current machine root.
  void Blocked() {
    while (tid_.load() == 0) std::this_thread::yield();
    // The canonical root, ending in a slash, is what the sleeping thread's objects are checked
    // against; Blocked spins until the tid is known and then until the thread sleeps on an object
    // under this root.
    const std::string root = std::filesystem::canonical(MachineRoot()).string() + "/";
    while (!test::BlockedOnObjectUnder(::getpid(), tid_.load(), root)) std::this_thread::yield();
  }
  // A zero-length wait only looks at the future and does not consume the result, so Result can
  // still be called afterwards.
  bool Done() { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Call at most once: the future can be read only once, and the thread is joined here.
  WaitResult Result() {
    WaitResult r = future_.get();
    thread_.join();
    return r;
  }

 private:
  // Zero until the thread has started and stored its own tid.
  std::atomic<pid_t> tid_{0};
  std::promise<WaitResult> result_;
  std::thread thread_;
  std::future<WaitResult> future_;
};

// Plays a process that dies while it holds a cell's own lock.
void DieHoldingCellLock(const char* folder, const std::string& name) {
  // The child maps only the SyncCell at the start of the object's file, locks its pthread mutex
  // and exits without unlocking, leaving the cell lock owned by a dead process. The object must
  // already exist, or the open fails and the child returns 1.
  pid_t child = test::ForkChild([&] {
    int fd = ::open(ObjectPath(folder, name).c_str(), O_RDWR);
    if (fd < 0) return 1;
    void* p = ::mmap(nullptr, sizeof(SyncCell), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return 1;
    return pthread_mutex_lock(&static_cast<SyncCell*>(p)->lock) == 0 ? 0 : 1;
  });
  ASSERT_EQ(test::WaitChild(child), 0);
}

// ---------------------------------------------------------------- Semaphore

TEST(PlatformSemaphoreTest, AProcessStoppedInsideTheCellMakesOthersFailNotWait) {
  TempRoot root;
  auto sem = Semaphore::Create("RequestSemaphore", 1, 1);
  ASSERT_TRUE(sem);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child takes the cell lock, reports through the pipe, then stops itself; the lock is held
  // by a process that lives but never runs.
  const pid_t stopped = test::ForkChild([&] {
    int fd = ::open(ObjectPath("sem", "RequestSemaphore").c_str(), O_RDWR);
    void* p = fd < 0 ? MAP_FAILED
                     : ::mmap(nullptr, sizeof(SyncCell), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || pthread_mutex_lock(&static_cast<SyncCell*>(p)->lock) != 0) return 1;
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 1;
    ::raise(SIGSTOP);  // stopped with the lock held
    return 0;
  });
  // The pipe read shows that the lock is taken; the WUNTRACED wait shows that the child has
  // actually stopped before the object is used.
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(stopped, &status, WUNTRACED), stopped);
  ASSERT_TRUE(WIFSTOPPED(status));

  // With the cell lock held by a stopped process, even an infinite Wait returns kFailed instead of
  // sleeping, Release returns -1 and no holder is reported.
  EXPECT_EQ(sem->Wait(kInfinite), WaitResult::kFailed);
  EXPECT_EQ(sem->Release(), -1);
  EXPECT_FALSE(sem->CurrentHolder().has_value());

  // Once it runs on (and ends, the lock still held), the semaphore serves again.
  ::kill(stopped, SIGCONT);
  // The child exits normally with the lock still held, and the very next Wait succeeds: a cell
  // lock left by a dead process is recovered.
  EXPECT_EQ(test::WaitChild(stopped), 0);
  EXPECT_EQ(sem->Wait(0), WaitResult::kSignaled);
  ::close(ready[0]);
  ::close(ready[1]);
}

// Trace: the count starts at 2 of 3, two waits take both tokens and a third times out. Release()
// makes it 1; Release(3) would reach 4 and is refused; Release(2) reaches 3; from there 1 is
// refused, and so are 0 and -1, which add nothing.
TEST(PlatformSemaphoreTest, CountsTokensUpToItsMaximum) {
  TempRoot root;
  auto sem = Semaphore::Create("RequestSemaphore", 2, 3);
  ASSERT_TRUE(sem);
  EXPECT_EQ(sem->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(sem->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(sem->Wait(0), WaitResult::kTimedOut);
  EXPECT_EQ(sem->Release(), 0);
  EXPECT_EQ(sem->Count(), 1);
  EXPECT_EQ(sem->Release(3), -1);  // past the maximum: nothing changes
  EXPECT_EQ(sem->Count(), 1);
  EXPECT_EQ(sem->Release(2), 0);
  EXPECT_EQ(sem->Release(1), -1);
  EXPECT_EQ(sem->Release(0), -1);
  EXPECT_EQ(sem->Release(-1), -1);
  EXPECT_EQ(sem->Count(), 3);
}

// The cases are a maximum of zero, a negative initial count, an initial count above the maximum,
// and a negative maximum.
TEST(PlatformSemaphoreTest, RefusesImpossibleLimits) {
  TempRoot root;
  const struct {
    long initial, maximum;
  } cases[] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
  for (const auto& c : cases) {
    EXPECT_FALSE(Semaphore::Create("s", c.initial, c.maximum)) << c.initial << "/" << c.maximum;
  }
}

// Create on an existing name keeps both its count and its limits: c gets count 1 of maximum 1, so
// its Release fails. Only fresh=true replaces the semaphore with the new limits.
TEST(PlatformSemaphoreTest, OpenSharesTheCountAndCreateKeepsAnExistingOne) {
  TempRoot root;
  EXPECT_FALSE(Semaphore::Open("s"));
  auto a = Semaphore::Create("s", 1, 1);
  ASSERT_TRUE(a);
  auto b = Semaphore::Open("s");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Count(), 1);
  auto c = Semaphore::Create("s", 0, 5);  // the limits of the existing one stay
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Count(), 1);
  EXPECT_EQ(c->Release(), -1);
  EXPECT_EQ(b->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(a->Count(), 0);

  auto fresh = Semaphore::Create("s", 4, 5, /*fresh=*/true);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Count(), 4);
  EXPECT_FALSE(Event::Open("s"));  // another kind, another object
}

// A file in the semaphore folder that does not hold a valid cell is refused by Open but
// overwritten by Create.
TEST(PlatformSemaphoreTest, ALeftoverFileThatIsNoSemaphoreIsReplaced) {
  TempRoot root;
  std::ofstream(ObjectPath("sem", "s")) << "not a semaphore";
  EXPECT_FALSE(Semaphore::Open("s"));
  auto sem = Semaphore::Create("s", 1, 1);
  ASSERT_TRUE(sem);
  EXPECT_EQ(sem->Wait(0), WaitResult::kSignaled);
}

// First another process's Release gives back the token taken here; then the reverse, with the
// child already asleep in a futex call before the Release here, so the wake really crosses
// processes.
TEST(PlatformSemaphoreTest, TakenInOneProcessAndReleasedInAnother) {
  TempRoot root;
  auto sem = Semaphore::Create("req", 1, 1);
  ASSERT_TRUE(sem);
  ASSERT_EQ(sem->Wait(0), WaitResult::kSignaled);
  pid_t releaser = test::ForkChild([] {
    auto mine = Semaphore::Open("req");
    return mine && mine->Release() == 0 ? 0 : 1;
  });
  ASSERT_EQ(test::WaitChild(releaser), 0);
  EXPECT_EQ(sem->Count(), 1);

  // And the other way round, with the other process asleep in its wait.
  ASSERT_EQ(sem->Wait(0), WaitResult::kSignaled);
  pid_t taker = test::ForkChild([] {
    auto mine = Semaphore::Open("req");
    return mine && mine->Wait(60000) == WaitResult::kSignaled ? 0 : 1;
  });
  test::AwaitBlocked(taker, taker, SYS_futex);
  EXPECT_EQ(sem->Release(), 0);
  EXPECT_EQ(test::WaitChild(taker), 0);
  EXPECT_EQ(sem->Count(), 0);
}

// ReleaseIfTakerDied gives the token back only when its taker is dead, and only once: the second
// call finds nothing left to give back.
TEST(PlatformSemaphoreTest, ATakerThatDiedHasItsTokenGivenBack) {
  TempRoot root;
  auto sem = Semaphore::Create("req", 1, 1);
  ASSERT_TRUE(sem);
  ASSERT_EQ(sem->Wait(0), WaitResult::kSignaled);
  EXPECT_FALSE(sem->ReleaseIfTakerDied());  // the taker (this process) lives
  ASSERT_EQ(sem->Release(), 0);

  pid_t taker = test::ForkChild([] {
    auto mine = Semaphore::Open("req");
    return mine && mine->Wait(0) == WaitResult::kSignaled ? 0 : 1;
  });
  // Dead but not yet reaped: a zombie holds nothing either.
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its pid still exists as a zombie while the token is
  // checked.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(taker), &info, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(info.si_status, 0);
  EXPECT_EQ(sem->Count(), 0);
  EXPECT_TRUE(sem->ReleaseIfTakerDied());
  EXPECT_EQ(sem->Count(), 1);
  EXPECT_FALSE(sem->ReleaseIfTakerDied());
  EXPECT_EQ(test::WaitChild(taker), 0);
}

// ---------------------------------------------------------------- Event

struct InitialCase {
  // first and second are the expected results of two zero-timeout waits made one after the other.
  Event::Reset reset;
  bool initially_set;
  WaitResult first, second;
  friend void PrintTo(const InitialCase& c, std::ostream* os) {
    *os << (c.reset == Event::Reset::kAuto ? "auto" : "manual")
        << (c.initially_set ? " set" : " unset");
  }
};

class PlatformEventInitialTest : public ::testing::TestWithParam<InitialCase> {};

TEST_P(PlatformEventInitialTest, StartsAsCreated) {
  TempRoot root;
  const InitialCase& c = GetParam();
  auto ev = Event::Create("e", c.reset, c.initially_set);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Wait(0), c.first);
  EXPECT_EQ(ev->Wait(0), c.second);
}

// A manual event that starts set stays signalled through both waits; an auto event that starts set
// is consumed by the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformEventInitialTest,
    ::testing::Values(
        InitialCase{Event::Reset::kManual, true, WaitResult::kSignaled, WaitResult::kSignaled},
        InitialCase{Event::Reset::kManual, false, WaitResult::kTimedOut, WaitResult::kTimedOut},
        InitialCase{Event::Reset::kAuto, true, WaitResult::kSignaled, WaitResult::kTimedOut},
        InitialCase{Event::Reset::kAuto, false, WaitResult::kTimedOut, WaitResult::kTimedOut}));

// Set and ResetEvent done through one handle are seen through the other, and a manual event stays
// set across waits until ResetEvent clears it.
TEST(PlatformEventTest, ManualResetStaysSetUntilReset) {
  TempRoot root;
  auto ev = Event::Create("e", Event::Reset::kManual);
  ASSERT_TRUE(ev);
  auto other = Event::Open("e");
  ASSERT_TRUE(other);
  ev->Set();
  EXPECT_EQ(other->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(ev->Wait(0), WaitResult::kSignaled);
  other->ResetEvent();
  EXPECT_EQ(ev->Wait(0), WaitResult::kTimedOut);
  EXPECT_FALSE(Event::Open("none"));
}

// After one Set, the test waits until either sleeper wakes; the zero wait that then times out
// shows the Set released a single waiter and left the event reset. The second Set frees the other
// waiter.
TEST(PlatformEventTest, AutoResetSetReleasesOneWaiterAtATime) {
  TempRoot root;
  auto ev = Event::Create("e", Event::Reset::kAuto);
  auto h1 = Event::Open("e");
  auto h2 = Event::Open("e");
  ASSERT_TRUE(ev && h1 && h2);
  Waiter w1([&] { return h1->Wait(kInfinite); });
  Waiter w2([&] { return h2->Wait(kInfinite); });
  w1.Blocked();
  w2.Blocked();
  ev->Set();
  while (!w1.Done() && !w2.Done()) std::this_thread::yield();
  EXPECT_EQ(ev->Wait(0), WaitResult::kTimedOut);  // the one release was taken
  ev->Set();
  EXPECT_EQ(w1.Result(), WaitResult::kSignaled);
  EXPECT_EQ(w2.Result(), WaitResult::kSignaled);
}

// Both waiters are asleep before the Pulse, so both wake, and the event is reset again afterwards.
TEST(PlatformEventTest, ManualPulseReleasesTheWaitersPresentAndLeavesItReset) {
  TempRoot root;
  auto ev = Event::Create("e", Event::Reset::kManual);
  auto h1 = Event::Open("e");
  auto h2 = Event::Open("e");
  ASSERT_TRUE(ev && h1 && h2);
  Waiter w1([&] { return h1->Wait(kInfinite); });
  Waiter w2([&] { return h2->Wait(kInfinite); });
  w1.Blocked();
  w2.Blocked();
  ev->Pulse();
  EXPECT_EQ(w1.Result(), WaitResult::kSignaled);
  EXPECT_EQ(w2.Result(), WaitResult::kSignaled);
  EXPECT_EQ(ev->Wait(0), WaitResult::kTimedOut);  // a later waiter is not released
}

// One auto Pulse wakes one of the two sleepers and leaves the event reset; the second Pulse still
// finds the other one waiting.
TEST(PlatformEventTest, AutoPulseReleasesOneWaiterPresent) {
  TempRoot root;
  auto ev = Event::Create("e", Event::Reset::kAuto);
  auto h1 = Event::Open("e");
  auto h2 = Event::Open("e");
  ASSERT_TRUE(ev && h1 && h2);
  Waiter w1([&] { return h1->Wait(kInfinite); });
  Waiter w2([&] { return h2->Wait(kInfinite); });
  w1.Blocked();
  w2.Blocked();
  ev->Pulse();
  while (!w1.Done() && !w2.Done()) std::this_thread::yield();
  EXPECT_EQ(ev->Wait(0), WaitResult::kTimedOut);
  EXPECT_FALSE(w1.Done() && w2.Done());
  ev->Pulse();  // the other one is still present
  EXPECT_EQ(w1.Result(), WaitResult::kSignaled);
  EXPECT_EQ(w2.Result(), WaitResult::kSignaled);
}

// Each reset mode gets its own name so both events live in the same root; a Pulse with no waiters
// clears even an event that was just Set.
TEST(PlatformEventTest, PulseWithoutWaitersOnlyResets) {
  TempRoot root;
  for (Event::Reset reset : {Event::Reset::kAuto, Event::Reset::kManual}) {
    auto ev = Event::Create(reset == Event::Reset::kAuto ? "auto" : "manual", reset);
    ASSERT_TRUE(ev);
    ev->Pulse();
    EXPECT_EQ(ev->Wait(0), WaitResult::kTimedOut);
    ev->Set();
    ev->Pulse();
    EXPECT_EQ(ev->Wait(0), WaitResult::kTimedOut);
  }
}

// The parent's pid and tid are taken before the fork, so the child waits until the parent's own
// thread sleeps in a futex call before it sets the event.
TEST(PlatformEventTest, AChildSignalsTheParentThatWaits) {
  TempRoot root;
  auto ev = Event::Create("NewEvent", Event::Reset::kAuto);
  ASSERT_TRUE(ev);
  const pid_t parent = ::getpid();
  const pid_t parent_tid = test::CurrentTid();
  pid_t child = test::ForkChild([&] {
    auto mine = Event::Open("NewEvent");
    if (!mine) return 1;
    test::AwaitBlocked(parent, parent_tid, SYS_futex);
    mine->Set();
    return 0;
  });
  EXPECT_EQ(ev->Wait(60000), WaitResult::kSignaled);
  EXPECT_EQ(test::WaitChild(child), 0);
}

// ---------------------------------------------------------------- Mutex

TEST(PlatformMutexTest, IsRecursiveAndExclusive) {
  // try_other runs on another thread because ownership is per thread: the owning thread would
  // simply lock it again. Trace: m is locked twice. If the non-owner's Unlock had worked, m's
  // single Unlock would free it; the timeout after that Unlock shows the foreign Unlock did
  // nothing.
  TempRoot root;
  auto m = Mutex::Create("FileIOControlMutex");
  auto other = Mutex::Open("FileIOControlMutex");
  ASSERT_TRUE(m && other);
  auto try_other = [&] {
    return std::async(std::launch::async, [&] {
             WaitResult r = other->Lock(0);
             if (r == WaitResult::kSignaled) other->Unlock();
             return r;
           }).get();
  };
  EXPECT_EQ(m->Lock(0), WaitResult::kSignaled);
  EXPECT_EQ(m->Lock(0), WaitResult::kSignaled);
  EXPECT_EQ(try_other(), WaitResult::kTimedOut);
  // A thread that does not own it cannot unlock it.
  std::async(std::launch::async, [&] { other->Unlock(); }).get();
  m->Unlock();
  EXPECT_EQ(try_other(), WaitResult::kTimedOut);
  m->Unlock();
  EXPECT_EQ(try_other(), WaitResult::kSignaled);
  EXPECT_FALSE(Mutex::Open("none"));
}

// The child locks and exits without unlocking. The next Lock returns kAbandoned, and the caller
// then owns the mutex as after any successful Lock.
TEST(PlatformMutexTest, AHolderThatDiesLeavesItAbandonedButObtainable) {
  TempRoot root;
  auto m = Mutex::Create("EventQueueControlMutex");
  ASSERT_TRUE(m);
  pid_t holder = test::ForkChild([] {
    auto mine = Mutex::Open("EventQueueControlMutex");
    return mine && mine->Lock(0) == WaitResult::kSignaled ? 0 : 1;
  });
  ASSERT_EQ(test::WaitChild(holder), 0);
  EXPECT_EQ(m->Lock(0), WaitResult::kAbandoned);
  // Now it is ours, as any lock.
  EXPECT_EQ(std::async(std::launch::async, [&] { return m->Lock(0); }).get(),
            WaitResult::kTimedOut);
  m->Unlock();
  EXPECT_EQ(m->Lock(0), WaitResult::kSignaled);
  m->Unlock();
}

// Forks a child that runs `body` under pid `wanted` (a pid of the test's own pid
// namespace that has just been freed); -1 when the kernel gave it another number.
pid_t ForkChildUnderPid(pid_t wanted, const std::function<int()>& body) {
  {
    // The stream is closed at the end of this scope, before the fork.
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << wanted - 1;
    if (!last.flush()) return -1;
  }
  const pid_t pid = test::ForkChild(body);
  if (pid != wanted && pid > 0) {
    ::kill(pid, SIGKILL);
    test::WaitChild(pid);
    return -1;
  }
  return pid;
}

// A holder that died leaves its pid to a new process, which must not be taken for it:
// the token and the lock are given back all the same.
TEST(PlatformHolderTest, AHolderWhosePidWentToANewProcessGaveBackWhatItHeld) {
  // The dead child takes both the token and the lock and exits, the heir is given its pid and is
  // kept alive on the pipe, and both objects must still count as released by a dead holder.
  // Lock(300) is bounded, so a wrong answer fails as a timeout instead of hanging.
  TempRoot root;
  auto sem = Semaphore::Create("token", 1, 1);
  auto mutex = Mutex::Create("lock");
  ASSERT_TRUE(sem && mutex);
  const pid_t dead = test::ForkChild([] {
    auto s = Semaphore::Open("token");
    auto m = Mutex::Open("lock");
    return s && m && s->Wait(0) == WaitResult::kSignaled && m->Lock(0) == WaitResult::kSignaled
               ? 0
               : 1;
  });
  ASSERT_EQ(test::WaitChild(dead), 0);
  // Start times count in clock ticks (10 ms): the new process starts in a later one,
  // as a process that gets a reused pid in earnest does.
  std::this_thread::sleep_for(milliseconds(30));
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t heir = ForkChildUnderPid(dead, [&] {
    char byte;
    return ::read(hold[0], &byte, 1) == 1 ? 0 : 1;
  });
  // Without the wanted pid there is no heir to test against.
  if (heir < 0) GTEST_SKIP() << "the test's pid namespace does not let it choose a pid";

  EXPECT_TRUE(sem->ReleaseIfTakerDied()) << "the token stayed with the process that has its pid";
  EXPECT_EQ(sem->Count(), 1);
  EXPECT_EQ(mutex->Lock(300), WaitResult::kAbandoned)
      << "the lock stayed with the process that has its pid";
  mutex->Unlock();
  ASSERT_EQ(::write(hold[1], "x", 1), 1);
  EXPECT_EQ(test::WaitChild(heir), 0);
  ::close(hold[0]);
  ::close(hold[1]);
}

// A holder in another pid namespace: its pid means nothing here, so what it holds is
// neither given back under it nor taken for this process's own, and the log says why.
TEST(PlatformHolderTest, AHolderInAnotherPidNamespaceKeepsWhatItHoldsAndIsNamed) {
  TempRoot root;
  auto sem = Semaphore::Create("token", 1, 1);
  auto mutex = Mutex::Create("lock");
  ASSERT_TRUE(sem && mutex);
  int took[2], done[2];
  ASSERT_EQ(::pipe(took), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The child makes a pid namespace; its first child there takes the token and the lock
  // under a pid that no process of this namespace has.
  const pid_t outer = test::ForkChild([&] {
    if (::unshare(CLONE_NEWPID) != 0) return 2;
    const pid_t inner = test::ForkChild([&] {
      {
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        last << 4000;
      }
      const pid_t holder = test::ForkChild([&] {
        auto s = Semaphore::Open("token");
        auto m = Mutex::Open("lock");
        const char ok = s && m && s->Wait(0) == WaitResult::kSignaled &&
                        m->Lock(0) == WaitResult::kSignaled;
        if (::write(took[1], &ok, 1) != 1) return 1;
        char byte;
        return ::read(done[0], &byte, 1) == 1 ? 0 : 1;
      });
      return test::WaitChild(holder);
    });
    return test::WaitChild(inner);
  });
  char ok = 0;
  ASSERT_EQ(::read(took[0], &ok, 1), 1) << "no pid namespace could be made";
  ASSERT_EQ(ok, 1);
  {
    // The recorder catches the log entries written while the holder's life is checked.
    testing::LogRecorder log;
    // The holder lives but its pid cannot be checked from here, so the token stays taken and the
    // lock stays locked.
    EXPECT_FALSE(sem->ReleaseIfTakerDied()) << "the token was given back under its holder";
    EXPECT_EQ(sem->Count(), 0);
    EXPECT_EQ(mutex->Lock(300), WaitResult::kTimedOut) << "the lock was taken from its holder";
    bool named = false;
    for (const auto& entry : log.entries) {
      named = named || entry.text.find("of another pid namespace") != std::string::npos;
    }
    EXPECT_TRUE(named) << "the log does not say whose life cannot be seen";
  }
  // Releasing the holder lets each level exit with its child's result, so outer reports 0 only if
  // the holder did.
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  EXPECT_EQ(test::WaitChild(outer), 0);
  for (int fd : {took[0], took[1], done[0], done[1]}) ::close(fd);
}

// A waiter is asleep in an infinite Lock when the holder is killed; WaitChild gives -1 for a
// process ended by a signal, and the waiter wakes with kAbandoned.
TEST(PlatformMutexTest, AWaiterNoticesThatTheHolderDied) {
  TempRoot root;
  auto m = Mutex::Create("mx");
  ASSERT_TRUE(m);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = test::ForkChild([&] {
    auto mine = Mutex::Open("mx");
    if (!mine || mine->Lock(0) != WaitResult::kSignaled) return 1;
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 1;
    for (;;) ::pause();
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(m->Lock(0), WaitResult::kTimedOut);
  Waiter waiter([&] { return m->Lock(kInfinite); });
  waiter.Blocked();
  ::kill(holder, SIGKILL);
  EXPECT_EQ(test::WaitChild(holder), -1);
  EXPECT_EQ(waiter.Result(), WaitResult::kAbandoned);
}

TEST(PlatformMutexTest, AThreadThatEndsHoldingItAbandonsIt) {
  TempRoot root;
  auto m = Mutex::Create("mx");
  ASSERT_TRUE(m);
  std::thread([&] { EXPECT_EQ(m->Lock(0), WaitResult::kSignaled); }).join();
  // join() may return while the kernel still ends the thread: the lock waits
  // until the thread is gone.
  EXPECT_EQ(m->Lock(60000), WaitResult::kAbandoned);
  // kAbandoned still hands over the lock, so it must be unlocked.
  m->Unlock();
}

// ---------------------------------------------------------------- all three

TEST(PlatformSyncObjectsTest, AProcessThatDiedInsideTheObjectsLockWedgesNothing) {
  // Each object's cell lock is left held by a dead process, and every object must then work
  // normally. Trace: Release(2) makes the count 2, one Wait takes a token, and 1 is left.
  TempRoot root;
  auto sem = Semaphore::Create("s", 0, 5);
  auto ev = Event::Create("e", Event::Reset::kManual);
  auto m = Mutex::Create("m");
  ASSERT_TRUE(sem && ev && m);
  DieHoldingCellLock(detail::kSemaphoreFolder, "s");
  DieHoldingCellLock(detail::kEventFolder, "e");
  DieHoldingCellLock(detail::kMutexFolder, "m");
  EXPECT_EQ(sem->Release(2), 0);
  EXPECT_EQ(sem->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(sem->Count(), 1);
  ev->Set();
  EXPECT_EQ(ev->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(m->Lock(0), WaitResult::kSignaled);
  m->Unlock();
}

// The three kinds seen alike: something to wait on through two handles, a way to
// make a wait succeed, and the handles' Interrupt.
struct Subject {
  // wait_a waits through the handle that made the object, wait_b through a second one opened by
  // name; interrupt_a interrupts handle a, and release lets a waiter through.
  std::function<WaitResult(long)> wait_a, wait_b;
  std::function<void()> interrupt_a, release;
};

// Handles are held in shared_ptr so the lambdas share them and a copied Subject stays usable. The
// semaphore starts at 0 of 1 and the auto event unset, so every wait sleeps until release.
Subject MakeSubject(const std::string& kind) {
  if (kind == "semaphore") {
    std::shared_ptr<Semaphore> a = Semaphore::Create("s", 0, 1);
    std::shared_ptr<Semaphore> b = Semaphore::Open("s");
    return {[a](long t) { return a->Wait(t); }, [b](long t) { return b->Wait(t); },
            [a] { a->Interrupt(); }, [a] { a->Release(); }};
  }
  if (kind == "event") {
    std::shared_ptr<Event> a = Event::Create("e", Event::Reset::kAuto);
    std::shared_ptr<Event> b = Event::Open("e");
    return {[a](long t) { return a->Wait(t); }, [b](long t) { return b->Wait(t); },
            [a] { a->Interrupt(); }, [a] { a->Set(); }};
  }
  // The test thread holds the mutex; release unlocks it.
  std::shared_ptr<Mutex> a = Mutex::Create("m");
  std::shared_ptr<Mutex> b = Mutex::Open("m");
  // The test thread owns the mutex, so waits on other threads through either handle sleep; wait_b
  // unlocks whatever it gets so the mutex ends free.
  a->Lock(0);
  return {[a](long t) { return a->Lock(t); }, [b](long t) {
            WaitResult r = b->Lock(t);
            if (r == WaitResult::kSignaled) b->Unlock();
            return r;
          },
          [a] { a->Interrupt(); }, [a] { a->Unlock(); }};
}

class PlatformWaitKindTest : public ::testing::TestWithParam<std::string> {};

// Interrupting handle a ends a's sleeping waiter and makes later waits on a return kInterrupted at
// once. b's waiter is checked again to be asleep, then is freed by release.
TEST_P(PlatformWaitKindTest, InterruptEndsTheWaitsOfThatHandleOnly) {
  TempRoot root;
  Subject s = MakeSubject(GetParam());
  Waiter on_a([&] { return s.wait_a(kInfinite); });
  Waiter on_b([&] { return s.wait_b(kInfinite); });
  on_a.Blocked();
  on_b.Blocked();
  s.interrupt_a();
  EXPECT_EQ(on_a.Result(), WaitResult::kInterrupted);
  EXPECT_EQ(s.wait_a(0), WaitResult::kInterrupted);  // and every later wait
  on_b.Blocked();  // the other handle's waiter sleeps on
  s.release();
  EXPECT_EQ(on_b.Result(), WaitResult::kSignaled);
}

struct TimeoutCase {
  std::string kind;
  long timeout_ms;
  friend void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.kind << " " << c.timeout_ms << " ms";
  }
};

class PlatformWaitTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

// The wait runs on another thread and must time out with at least its timeout elapsed on the
// FakeClock; release afterwards frees the mutex that the test thread holds in the mutex case.
TEST_P(PlatformWaitTimeoutTest, TimesOutThroughTheClock) {
  TempRoot root;
  Subject s = MakeSubject(GetParam().kind);
  FakeClock clock;
  EXPECT_EQ(std::async(std::launch::async, [&] { return s.wait_b(GetParam().timeout_ms); }).get(),
            WaitResult::kTimedOut);
  EXPECT_GE(clock.Elapsed(), milliseconds(GetParam().timeout_ms));
  s.release();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlatformWaitKindTest, ::testing::Values("semaphore", "event", "mutex"));
// A zero timeout is only a check; 1 ms and the longer timeouts must reach the kernel sleep and
// expire.
INSTANTIATE_TEST_SUITE_P(Kinds, PlatformWaitTimeoutTest,
                         ::testing::Values(TimeoutCase{"semaphore", 0},
                                           TimeoutCase{"semaphore", 5000},
                                           TimeoutCase{"event", 1},
                                           TimeoutCase{"event", 5000},
                                           TimeoutCase{"mutex", 60000}));

}  // namespace
}  // namespace vmr::platform
