// Event registration and the event thread: where delivery starts, drain passes that
// end at the last event of a burst, and a stop after which no callback runs.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/event_thread.h"
#include "api/tests/forked_service.h"
#include "api/tests/thread_state.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "testing/fake_clock.h"
#include "testing/temp_root.h"

namespace vmr::api {
namespace {

using test::WaitFor;

// Reads the event's number; the scripted fetches and the service log number events from 1, so a
// recorded list such as {1, 2, 3} shows delivery order directly.
uint32_t Number(const ApiEvent* event) { return platform::LoadU32(event->data() + kEvNumber); }

// ---- One drain pass, against a scripted service ----

struct PassCase {
  // Also serves as the gtest parameter name through the name generator below, so it must stay
  // letters and digits only.
  const char* name;
  std::vector<uint16_t> statuses;  // event n + 1 carries statuses[n]
  int failing_fetch;               // this fetch (counted from 1) fails; 0: none
  int stop_after;                  // the callback sets the stop flag at this delivery; 0: never
  // Entry n of passes and of fetches describes the n-th DrainPass call; all passes share one
  // cursor and one fetch counter, so each pass starts where the previous one left off.
  std::vector<std::vector<uint32_t>> passes;  // what each pass delivers
  std::vector<int> fetches;                   // fetches each pass makes
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class DrainPassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(DrainPassTest, DeliversInOrderAndStopsWhereItShould) {
  const PassCase& c = GetParam();
  int fetches = 0;
  // Scripted fetch: it fails on fetch number failing_fetch, answers kStatusNoNewerEvent once the
  // cursor passes the end of statuses, and otherwise hands out event cursor + 1 with its status
  // code and advances the cursor.
  EventFetch fetch = [&](uint32_t* cursor, ApiEvent* event) {
    ++fetches;
    // A failed fetch leaves the cursor alone, so the next pass asks for the same event again: in
    // FailedFetchEndsThePass, fetch 2 fails after event 1, and the next pass delivers 2 and 3 with
    // three fetches.
    if (fetches == c.failing_fetch) return kStatusNotConnected;
    if (*cursor >= c.statuses.size()) return kStatusNoNewerEvent;
    event->fill(0);
    platform::StoreU32(event->data() + kEvNumber, *cursor + 1);
    platform::StoreU16(event->data() + kEvStatusCode, c.statuses[*cursor]);
    *cursor += 1;
    return kStatusOk;
  };
  std::atomic<bool> stop{false};
  std::vector<uint32_t> got;
  EventCallback callback = [&](const ApiEvent* event) {
    got.push_back(Number(event));
    // With stop_after 1 the flag is set during the first delivery, and the pass must end without
    // fetching again, which StopEndsThePass checks as one fetch.
    if (static_cast<int>(got.size()) == c.stop_after) stop = true;
    return 0;
  };
  uint32_t cursor = 0;
  for (size_t pass = 0; pass < c.passes.size(); ++pass) {
    SCOPED_TRACE(pass);
    got.clear();
    const int before = fetches;
    // DrainPass returns how many events it delivered, so the count must match the expected list.
    EXPECT_EQ(DrainPass(fetch, callback, &cursor, stop), static_cast<int>(c.passes[pass].size()));
    EXPECT_EQ(got, c.passes[pass]);
    EXPECT_EQ(fetches - before, c.fetches[pass]);
  }
}

// In BurstEndsThePass, event 3 carries kLastOfBurst and ends the first pass after three fetches;
// the second pass gets event 4, then a fifth fetch hears no newer event, so fetches are {3, 2}. In
// AllNew, the first pass needs a fourth fetch to find the end.
INSTANTIATE_TEST_SUITE_P(
    Passes, DrainPassTest,
    ::testing::Values(
        PassCase{"Empty", {}, 0, 0, {{}}, {1}},
        PassCase{"AllNew", {0, 0, 0}, 0, 0, {{1, 2, 3}, {}}, {4, 1}},
        PassCase{"BurstEndsThePass", {0, 0, kLastOfBurst, 0}, 0, 0, {{1, 2, 3}, {4}}, {3, 2}},
        PassCase{"FailedFetchEndsThePass", {0, 0, 0}, 2, 0, {{1}, {2, 3}}, {2, 3}},
        PassCase{"StopEndsThePass", {0, 0, 0}, 0, 1, {{1}}, {1}}),
    [](const auto& info) { return info.param.name; });

// ---- The event thread of the library ----

class EventsTest : public ::testing::Test {
 protected:
  // The service is forked before the fake clock is installed, and the library is initialized
  // after, so only the library's waits run on the fake clock.
  void SetUp() override {
    service_ = std::make_unique<test::ForkedService>();
    ASSERT_TRUE(service_->serving());
    // The thread's 5000 ms waits pass in a few real milliseconds.
    clock_.emplace();
    ASSERT_EQ(vxmApiInitialize(4, nullptr, nullptr), kStatusOk);
  }
  void TearDown() override {
    vxmApiTerminate();  // joins the event thread before the clock goes
    // The service goes last; its destructor tells the child to stop and reaps it.
    clock_.reset();
    service_.reset();
  }
  // The log lives in memory shared with the forked service, so the test reads what the child
  // records.
  test::ServiceLog& log() { return service_->log(); }

  // Records every delivered event number.
  struct Recorder {
    // Callbacks run on the event thread while the test thread reads, so both sides take this
    // mutex.
    std::mutex mutex;
    std::vector<uint32_t> numbers;
    EventCallback Callback() {
      return [this](const ApiEvent* event) {
        std::lock_guard lock(mutex);
        numbers.push_back(Number(event));
        return 0;
      };
    }
    // Returns a copy taken under the lock, so comparisons never race with a delivery.
    std::vector<uint32_t> Get() {
      std::lock_guard lock(mutex);
      return numbers;
    }
    size_t Size() { return Get().size(); }
  };

  testing::TempRoot root_;
  std::unique_ptr<test::ForkedService> service_;
  std::optional<testing::FakeClock> clock_;
};

// RegisterAll starts before the first event, so the three held events come first; the later two
// arrive after SignalNewEvents wakes the thread.
TEST_F(EventsTest, RegisterAllDeliversTheHeldEventsFirstThenNewOnes) {
  for (int i = 0; i < 3; ++i) log().AddEvent();
  Recorder recorder;
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0, recorder.Callback()), kStatusOk);
  ASSERT_TRUE(WaitFor([&] { return recorder.Size() == 3; }));
  log().AddEvent();
  log().AddEvent(kLastOfBurst);
  service_->SignalNewEvents();
  ASSERT_TRUE(WaitFor([&] { return recorder.Size() == 5; }));
  EXPECT_EQ(recorder.Get(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
}

// Register asks once for the last event, whose cursor is 3, so events 1 to 3 are skipped and only
// event 4 is delivered.
TEST_F(EventsTest, RegisterDeliversOnlyEventsNewerThanTheNewest) {
  for (int i = 0; i < 3; ++i) log().AddEvent();
  Recorder recorder;
  ASSERT_EQ(vxmRegisterEventCallback(0, 0, recorder.Callback()), kStatusOk);
  EXPECT_EQ(log().Count(kCmdGetLastEvent), 1u);
  // Once the thread has asked and heard "no newer event", add one.
  const uint32_t asked = log().Count(kCmdGetNextEvent);
  // Waiting for one more next-event request shows the thread is already past event 3 before event
  // 4 is added; no signal follows, so the thread finds it after a timed wait.
  ASSERT_TRUE(WaitFor([&] { return log().Count(kCmdGetNextEvent) > asked; }));
  log().AddEvent();
  ASSERT_TRUE(WaitFor([&] { return recorder.Size() >= 1; }));
  EXPECT_EQ(recorder.Get(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
}

// Unregistering with no registration fails; a second registration while one is active is refused.
TEST_F(EventsTest, OneRegistrationPerProcessAndStopNeedsARegistration) {
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusEventRegistration);
  Recorder recorder;
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0, recorder.Callback()), kStatusOk);
  EXPECT_EQ(vxmRegisterEventCallback(0, 0, recorder.Callback()), kStatusEventRegistration);
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
  // Once the thread has ended, stopping it again is no failure.
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
  // After a stop, a new registration starts a new thread.
  EXPECT_EQ(vxmRegisterEventCallback(0, 0, recorder.Callback()), kStatusOk);
  // Each registration is followed by a stop, and a repeated stop returns kStatusOk again.
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
}

// A thread started behind the service's newest event (a sender catching up) hands
// over the events it is behind before its first wait on the new-event event, which
// nobody sets here.
TEST(EventThreadTest, EventsBehindTheCursorGoBeforeTheFirstWait) {
  testing::TempRoot root;
  testing::FakeClock clock;
  // Nobody sets this auto-reset event, so anything delivered before the first wake-up must come
  // from the catch-up before the first wait.
  auto new_event = platform::Event::Create("catch-up-test", platform::Event::Reset::kAuto);
  ASSERT_TRUE(new_event);
  // The thread starts with cursor 1, so events 2 and 3 lie behind the service's newest and the
  // fourth fetch finds nothing newer.
  EventFetch fetch = [](uint32_t* cursor, ApiEvent* event) {
    if (*cursor >= 3) return kStatusNoNewerEvent;
    event->fill(0);
    platform::StoreU32(event->data() + kEvNumber, ++*cursor);
    return kStatusOk;
  };
  std::mutex mu;
  std::vector<uint32_t> got;
  int waits_before_first = -1;
  auto thread = EventThread::Start(std::move(new_event), 1, fetch, [&](const ApiEvent* event) {
    std::lock_guard<std::mutex> lock(mu);
    // The fake clock's wait count at the first delivery shows whether any wait happened before it;
    // 0 means none.
    if (got.empty()) waits_before_first = clock.WaitCount();
    got.push_back(Number(event));
    return 0;
  });
  ASSERT_TRUE(thread);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mu);
    return got.size() == 2;
  }));
  thread->Stop();
  EXPECT_EQ(got, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(waits_before_first, 0) << "the events behind waited for the first wake-up";
}

// No service runs here, so there is nothing to register with.
TEST(EventsUnconnectedTest, RegistrationNeedsAConnection) {
  testing::TempRoot root;
  EXPECT_EQ(vxmRegisterEventCallback(0, 0, [](const ApiEvent*) { return 0; }),
            kStatusEventRegistration);
  EXPECT_EQ(vxmRegisterEventCallbackAll(0, 0, [](const ApiEvent*) { return 0; }),
            kStatusEventRegistration);
}

TEST_F(EventsTest, UnregisterWaitsForTheCallbackInProgressAndNoneFollows) {
  // Every fetch finds a newer event, so the thread keeps delivering without waiting and would call
  // back again at once if not stopped.
  log().endless_events.store(1);  // every fetch finds a newer event
  std::mutex mutex;
  std::condition_variable changed;
  bool in_fifth = false, release = false;
  std::atomic<int> calls{0};
  std::atomic<bool> fifth_done{false};
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0,
                                        [&](const ApiEvent*) {
                                          // Only the fifth call blocks; it signals that it has
                                          // started and then waits for the test to release it.
                                          if (++calls != 5) return 0;
                                          std::unique_lock lock(mutex);
                                          in_fifth = true;
                                          changed.notify_all();
                                          changed.wait(lock, [&] { return release; });
                                          fifth_done = true;
                                          return 0;
                                        }),
            kStatusOk);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return in_fifth; });
  }
  std::atomic<pid_t> stopper_id{0};
  bool done_when_returned = false;
  // Unregistering from another thread while the fifth callback is still blocked.
  std::thread stopper([&] {
    stopper_id = test::ThisThreadId();
    EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusOk);
    done_when_returned = fifth_done.load();
  });
  ASSERT_TRUE(WaitFor([&] { return stopper_id.load() != 0; }));
  // The stopper is asleep inside the unregister call, showing it waits rather than returning
  // early.
  ASSERT_TRUE(test::WaitUntilSleeping(stopper_id));  // it waits for the callback to end
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  stopper.join();
  // The callback had finished when unregister returned, and the count of 5 shows no sixth callback
  // followed.
  EXPECT_TRUE(done_when_returned);
  EXPECT_EQ(calls.load(), 5);
}

TEST_F(EventsTest, UnregisterFromInsideTheCallbackEndsDelivery) {
  // A hundred events keep delivery running well past the third callback, which stops it from
  // inside.
  for (int i = 0; i < 100; ++i) log().AddEvent();
  std::atomic<int> calls{0};
  std::atomic<uint32_t> stop_status{0xffffffff};
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0,
                                        [&](const ApiEvent*) {
                                          if (++calls == 3) {
                                            stop_status = vxmUnregisterEventCallback(0, 0, 0);
                                          }
                                          return 0;
                                        }),
            kStatusOk);
  // The sentinel 0xffffffff means the inner unregister has not yet returned.
  ASSERT_TRUE(WaitFor([&] { return stop_status.load() != 0xffffffff; }));
  EXPECT_EQ(stop_status.load(), kStatusOk);
  EXPECT_EQ(vxmApiTerminate(), kStatusOk);  // joins the thread that stopped itself
  // The callback that unregistered is the last one to run.
  EXPECT_EQ(calls.load(), 3);
}

TEST_F(EventsTest, TerminateStopsARunningEventThread) {
  // With endless events the thread is always busy when terminate runs.
  log().endless_events.store(1);
  std::atomic<int> calls{0};
  ASSERT_EQ(vxmRegisterEventCallbackAll(0, 0, [&](const ApiEvent*) { return ++calls; }),
            kStatusOk);
  ASSERT_TRUE(WaitFor([&] { return calls.load() > 3; }));
  EXPECT_EQ(vxmApiTerminate(), kStatusOk);
  const int after = calls.load();
  // Terminate also dropped the registration, so a later stop finds none, and the count shows no
  // callback after terminate.
  EXPECT_EQ(vxmUnregisterEventCallback(0, 0, 0), kStatusEventRegistration);
  EXPECT_EQ(calls.load(), after);
}

}  // namespace
}  // namespace vmr::api
