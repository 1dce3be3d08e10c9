// The request queue: numbering, fetching missed events, the poll's order and retry
// rules, delivery by category, and the event slots' checks.
#include <gtest/gtest.h>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/job_dictionary.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/tests/store_fixture.h"
#include "platform/bytes.h"
#include "testing/log_recorder.h"
#include "testing/temp_root.h"

namespace vmr::console::testing {
namespace {

namespace comp = api::comp;

constexpr uint32_t kTime = 1000000;  // every event of these tests is raised in this second
constexpr uint32_t kIdentity = 7;

struct EventSpec {
  uint16_t category = 5;
  uint16_t status = 7;
  uint8_t severity = api::kSevInformational;
  uint32_t physical = 0;
  uint32_t logical = 0;
  uint32_t stamp = 100;
  uint32_t identity = kIdentity;
};

api::ApiEvent MakeEvent(uint32_t number, const EventSpec& s = {}) {
  api::ApiEvent e{};
  platform::StoreU32(e.data() + api::kEvNumber, number);
  platform::StoreU16(e.data() + api::kEvVersionMajor, 4);
  platform::StoreU16(e.data() + api::kEvVersionMinor, 1);
  platform::StoreU32(e.data() + api::kEvTime, kTime);
  e[api::kEvSeverity] = s.severity;
  platform::StoreU16(e.data() + api::kEvCategory, s.category);
  platform::StoreU16(e.data() + api::kEvStatusCode, s.status);
  platform::StoreU32(e.data() + api::kEvConfigStamp, s.stamp);
  platform::StoreU32(e.data() + api::kEvLogicalIndex, s.logical);
  platform::StoreU32(e.data() + api::kEvPhysicalIndex, s.physical);
  platform::StoreU32(e.data() + api::kEvLogIdentity, s.identity);
  return e;
}

// The relay's record: the event and the name the console logged on with.
std::array<uint8_t, rpc::kTevRecordSize> TevRecord(const api::ApiEvent& e,
                                                   const std::string& name) {
  std::array<uint8_t, rpc::kTevRecordSize> r{};
  std::copy(e.begin(), e.end(), r.begin());
  std::memcpy(r.data() + rpc::kTevName, name.data(), std::min(name.size(), rpc::kTevNameSize));
  return r;
}

// Numbers of the service events the event dictionary announces, taken at once
// (the announced element is the queued one, which is destroyed after delivery).
class DeliveryRecorder : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override {
    auto* e = static_cast<REventElement*>(data);
    if (code == kNoteNewEvent && e->State() == kEventStateService) numbers.push_back(e->Number());
  }
  std::vector<uint32_t> numbers;
};

class ConsoleRequestQueueTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fake_.physical = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    fake_.logical = {{20, 6}, {21, 7}};
    fake_.physical_links = {{1, 2}, {2, 3}, {3, 4}};
    fake_.logical_links = {{1, 20}, {20, 21}};
    for (uint32_t n = 1; n <= 3; ++n) fake_.events.push_back(MakeEvent(n));
    server_ = List("alpha");
    ASSERT_TRUE(server_->CheckServer());
    events_ = theDataStore->Events();
    events_->Attach(&delivered_);
  }
  void TearDown() override {
    events_->Detach(&delivered_);
    StoreTest::TearDown();
  }
  // The service raises event n (it is then held for fetching).
  void Raise(uint32_t n, const EventSpec& s = {}) {
    if (fake_.events.size() < n) fake_.events.resize(n);
    fake_.events[n - 1] = MakeEvent(n, s);
  }
  void Push(uint32_t n, const std::string& name = "alpha") {
    auto r = TevRecord(fake_.events[n - 1], name);
    events_->AcceptPushedEvent(r.data());
  }
  // Numbers of the service events delivered so far, in order.
  std::vector<uint32_t> Delivered() const { return delivered_.numbers; }
  RSystemElement* Server() { return theDataStore->Systems()->FindByName("alpha"); }

  RSystemElement* server_ = nullptr;
  REventDictionary* events_ = nullptr;
  DeliveryRecorder delivered_;
};

TEST_F(ConsoleRequestQueueTest, OutOfOrderPushesReachTheModelInAscendingNumber) {
  for (uint32_t n : {4u, 5u, 6u}) Raise(n);
  for (uint32_t n : {6u, 5u, 4u}) Push(n);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_TRUE(events_->Pending().empty());
}

TEST_F(ConsoleRequestQueueTest, AGapIsFetchedFromTheServiceFirst) {
  for (uint32_t n : {4u, 5u, 6u}) Raise(n);
  fake_.ClearCalls();
  Push(6);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(fake_.Count("vxmGetNextEvent"), 2);
}

TEST_F(ConsoleRequestQueueTest, EventsOfTheCursorsSecondAreDeliveredAndOlderOnesAreNot) {
  // Every event here carries the same time as the newest one at connection: only
  // the number decides what is newer.
  Raise(4);
  Push(2);
  Push(3);
  Push(4);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4}));
}

TEST_F(ConsoleRequestQueueTest, AnEventThatArrivesTwiceIsDeliveredOnce) {
  Raise(4);
  Push(4);
  Push(4);
  events_->Poll();
  Push(4);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4}));
}

TEST_F(ConsoleRequestQueueTest, ARestartedLogContinuesAboveTheHighestNumber) {
  Raise(4);
  Push(4);
  events_->Poll();
  // The service starts a new log: numbers from 1 again, another identity word.
  EventSpec fresh;
  fresh.identity = kIdentity + 1;
  fake_.events.clear();
  Raise(1, fresh);
  Raise(2, fresh);
  const int builds = fake_.Count("vxmGetNextPhysicalComponent");
  Push(2);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(Server()->NumberOffset(), 4u);
  EXPECT_EQ(Server()->HighestNumber(), 6u);
  // The configuration is read again on the next tick.
  EXPECT_TRUE(Server()->Flags().config_stale);
  events_->Poll();
  EXPECT_GT(fake_.Count("vxmGetNextPhysicalComponent"), builds);
  EXPECT_FALSE(Server()->Flags().config_stale);
}

// A server that sends an event numbered near the top of the 32-bit range, then
// events of another log: the numbering never wraps round onto numbers held already,
// so every later event is delivered, none dropped as a duplicate.
TEST_F(ConsoleRequestQueueTest, NumbersNearTheTopNeverWrapOntoHeldOnes) {
  Raise(4);
  Push(4);
  events_->Poll();
  for (uint32_t hostile : {0xFFFFFFF0u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(hostile);
    auto r = TevRecord(MakeEvent(hostile), "alpha");
    events_->AcceptPushedEvent(r.data());
    events_->Poll();
    EventSpec other;
    other.identity = kIdentity + 1 + (hostile & 1);
    fake_.events.clear();
    const size_t before = Delivered().size();
    for (uint32_t n = 1; n <= 20; ++n) {
      Raise(n, other);
      Push(n);
      events_->Poll();
    }
    const std::vector<uint32_t> delivered = Delivered();
    ASSERT_EQ(delivered.size(), before + 20);
    const std::vector<uint32_t> later(delivered.end() - 20, delivered.end());
    for (size_t i = 1; i < later.size(); ++i) EXPECT_EQ(later[i], later[i - 1] + 1);
    EXPECT_LE(later.back(), kMaxEventNumber);
    EXPECT_TRUE(events_->Pending().empty());
  }
}

TEST_F(ConsoleRequestQueueTest, ABusyStoreKeepsEverythingQueued) {
  for (uint32_t n : {4u, 5u, 6u}) {
    Raise(n);
    Push(n);
  }
  theDataStore->BeginServerCall();
  events_->Poll();
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(events_->Pending().size(), 3u);  // every event of the server, not only its first
  theDataStore->EndServerCall();
  fake_.ClearCalls();
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(fake_.Count("vxmGetNextEvent"), 0);  // nothing had to be fetched again
}

// While the poll cannot deliver (a long server call), at most kMaxPendingEvents
// pushed events wait; the later ones of the server are left in the service's log and
// read from there afterwards: every event is delivered once, in order, and the log
// says once that they waited and once that they were read.
TEST_F(ConsoleRequestQueueTest, PushesBeyondTheBoundWaitInTheServiceLogAndNoneIsLost) {
  const uint32_t last = 3 + static_cast<uint32_t>(kMaxPendingEvents) + 700;
  for (uint32_t n = 4; n <= last; ++n) Raise(n);
  vmr::testing::LogRecorder log;
  theDataStore->BeginServerCall();
  for (uint32_t n = 4; n <= last; ++n) {
    Push(n);
    if (n % 500 == 0) events_->Poll();
  }
  EXPECT_EQ(events_->Pending().size(), kMaxPendingEvents);
  EXPECT_TRUE(events_->EventsLeftInLog(Server()->Key()));
  theDataStore->EndServerCall();
  // The relay goes on pushing meanwhile: these come after the ones in the log.
  fake_.events.resize(last);
  for (uint32_t n = last + 1; n <= last + 3; ++n) {
    Raise(n);
    Push(n);
  }
  for (int tick = 0; tick < 20 && (!events_->Pending().empty() || events_->EventsLeftInLog(Server()->Key()));
       ++tick) {
    events_->Poll();
    EXPECT_LE(events_->Pending().size(), kMaxPendingEvents);
  }
  std::vector<uint32_t> all;
  for (uint32_t n = 4; n <= last + 3; ++n) all.push_back(n);
  EXPECT_EQ(Delivered(), all);
  EXPECT_FALSE(events_->EventsLeftInLog(Server()->Key()));
  std::vector<std::string> notes;
  for (const auto& e : log.entries) {
    if (e.text.find("alpha") != std::string::npos) notes.push_back(e.text);
  }
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("from number " + std::to_string(4 + kMaxPendingEvents) + " on wait in its log"),
            std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("waited in the log of server alpha are read"), std::string::npos) << notes[1];
}

TEST_F(ConsoleRequestQueueTest, EventsOfUnknownServersAreDropped) {
  Raise(4);
  Push(4, "nobody");
  // A name that fills its 64 bytes without an end is read up to them.
  Push(4, std::string(80, 'a'));
  events_->Poll();
  EXPECT_TRUE(Delivered().empty());
  EXPECT_TRUE(events_->Pending().empty());
}

// Another server that goes by the same name (a second machine root on the same host)
// pushes a critical event of its own log: it is not taken as this server's, its
// log is read instead (nothing new there), and the log says so. The server's own next
// event arrives as before.
TEST_F(ConsoleRequestQueueTest, AnEventOfAnotherLogUnderTheSameNameIsNotTakenAsTheServers) {
  vmr::testing::LogRecorder log;
  EventSpec other;
  other.identity = kIdentity + 50;
  other.severity = api::kSevCritical;
  auto foreign = TevRecord(MakeEvent(5, other), "alpha");
  events_->AcceptPushedEvent(foreign.data());
  for (int tick = 0; tick < 3; ++tick) events_->Poll();
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(Server()->LogIdentity(), kIdentity);
  EXPECT_EQ(Server()->UnreadCritical(), 0);
  const bool said = std::any_of(log.entries.begin(), log.entries.end(), [](const auto& e) {
    return e.text.find("comes from another event log") != std::string::npos;
  });
  EXPECT_TRUE(said);

  Raise(4);
  Push(4);
  for (int tick = 0; tick < 3; ++tick) events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4}));
}

TEST_F(ConsoleRequestQueueTest, ADriveFailureUpdatesTheDeviceAndTheServersUnreadCounts) {
  api::ApiComponent down = MakeComponent(api::kKindDevice);
  platform::StoreU32(down.data() + comp::device::kState, comp::kDeviceDown);
  fake_.records[4] = down;
  ASSERT_EQ(theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(1, 4))->State(), 1);
  EventSpec failed;
  failed.category = api::kCatDevice;
  failed.status = api::kEvsDeviceDown;
  failed.severity = api::kSevCritical;
  failed.physical = 4;
  Raise(4, failed);
  Push(4);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(fake_.Count("vxmGetPhysicalComponent"), 1);
  EXPECT_EQ(Server()->UnreadCritical(), 1);
  EXPECT_EQ(Server()->State(), kServerUnreadCritical);
  bool linked = false;
  for (const RLink& l : Server()->ChildLinks()) linked |= l.Matches(kTypeEvent, RElementKey(1, 4));
  EXPECT_TRUE(linked);
}

TEST_F(ConsoleRequestQueueTest, ANewerConfigurationIsReadBeforeTheEventIsHandedOn) {
  struct Case {
    uint32_t event_stamp;
    uint32_t stamp_after_reread;
    int refreshes;  // the device reacts only when the stamps then agree
  } cases[] = {{101, 101, 1}, {102, 103, 0}};
  uint32_t n = 4;
  for (const auto& c : cases) {
    fake_.stamp = c.stamp_after_reread;
    EventSpec s;
    s.category = api::kCatDevice;
    s.status = api::kEvsDeviceUp;
    s.physical = 4;
    s.stamp = c.event_stamp;
    Raise(n, s);
    fake_.ClearCalls();
    Push(n);
    events_->Poll();
    EXPECT_GT(fake_.Count("vxmGetNextPhysicalComponent"), 0) << c.stamp_after_reread;
    EXPECT_EQ(fake_.Count("vxmGetPhysicalComponent"), c.refreshes) << c.stamp_after_reread;
    ++n;
  }
}

// The events one server holds end where the next server's begin, its own
// connection events (numbered below zero) included.
TEST_F(ConsoleRequestQueueTest, OneServersHeldEventsLeaveTheNextServersAlone) {
  Raise(4);
  Push(4);
  events_->Poll();
  RSystemElement* beta = List("beta");
  ASSERT_GT(beta->Key().System(), Server()->Key().System());
  events_->DeliverConnectionEvent(*beta, true);
  const size_t held = events_->Count();
  events_->ForgetHeldEvents(*Server(), 0);
  EXPECT_EQ(events_->Count(), held - 1);  // alpha's event 4 alone
  EXPECT_FALSE(events_->Contains(RElementKey(Server()->Key().System(), 4)));
  EXPECT_TRUE(events_->Contains(RElementKey(beta->Key().System(), -1)));
}

// While the server could not be reached it raised events; the ping that finds it
// again reads every one the console had not had, from the highest one it held.
struct Reconnection {
  const char* what;
  bool new_log;         // the service began its event log anew meanwhile
  uint32_t first_kept;  // the service's oldest event kept
  std::vector<uint32_t> delivered;
  const char* missed;  // what the log says, or nullptr
};

class ConsoleReconnectionTest : public ConsoleRequestQueueTest,
                                public ::testing::WithParamInterface<Reconnection> {};

TEST_P(ConsoleReconnectionTest, TheEventsRaisedMeanwhileAreRead) {
  const Reconnection& c = GetParam();
  vmr::testing::LogRecorder log;
  Raise(4);
  Push(4);
  events_->Poll();
  ASSERT_EQ(Delivered(), (std::vector<uint32_t>{4}));
  fake_.open_status = 0x20014;
  Server()->PingServer();
  ASSERT_EQ(Server()->State(), kServerNotResponding);
  EventSpec s;
  if (c.new_log) {
    s.identity = kIdentity + 1;
    fake_.events.clear();
    for (uint32_t n = 1; n <= 3; ++n) Raise(n, s);
  } else {
    for (uint32_t n = 5; n <= 8; ++n) Raise(n, s);
  }
  fake_.first_kept = c.first_kept;
  fake_.open_status = 0;
  Server()->PingServer();
  events_->Poll();
  std::vector<uint32_t> want = {4};
  want.insert(want.end(), c.delivered.begin(), c.delivered.end());
  EXPECT_EQ(Delivered(), want);
  bool said = false;
  for (const auto& e : log.entries) said |= c.missed && e.text.find(c.missed) != std::string::npos;
  EXPECT_EQ(said, c.missed != nullptr);
  // Nothing is asked for twice: the next event comes alone.
  Raise(static_cast<uint32_t>(fake_.events.size()) + 1, s);
  fake_.ClearCalls();
  Push(static_cast<uint32_t>(fake_.events.size()));
  events_->Poll();
  EXPECT_EQ(fake_.Count("vxmGetNextEvent"), 0);
  EXPECT_EQ(Delivered().size(), want.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleReconnectionTest,
    ::testing::Values(
        Reconnection{"SameLog", false, 1, {5, 6, 7, 8}, nullptr},
        Reconnection{"LogBegunAnew", true, 1, {5, 6, 7}, nullptr},
        Reconnection{"OldestNoLongerKept", false, 7, {7, 8},
                     "Events 5 to 6 of server alpha were missed: the server no longer keeps them (2 events"},
        // A log begun anew may start above 1 (a restarted service): of a log the
        // console has had nothing of, nothing is said to be missed.
        Reconnection{"LogBegunAnewStartingAboveOne", true, 3, {7}, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

// After more events than the dictionary remembers per server have been delivered, the
// service no longer keeps some that were raised later and never reached the console:
// only those are said to be missed, not the ones the console listed and forgot.
TEST_F(ConsoleRequestQueueTest, OnlyEventsNeverHadAreSaidMissedAfterALongRun) {
  const uint32_t listed = 3 + static_cast<uint32_t>(kMaxHeldEvents) + 100;
  for (uint32_t n = 4; n <= listed; ++n) Raise(n);
  for (uint32_t n = 4; n <= listed; ++n) {
    Push(n);
    if (n % 500 == 0) events_->Poll();
  }
  for (int tick = 0; tick < 5; ++tick) events_->Poll();
  ASSERT_EQ(Delivered().size(), listed - 3);
  vmr::testing::LogRecorder log;
  const uint32_t newest = listed + 100;
  for (uint32_t n = listed + 1; n <= newest; ++n) Raise(n);
  fake_.first_kept = newest - 10;
  Push(newest);
  for (int tick = 0; tick < 3; ++tick) events_->Poll();
  std::vector<std::string> missed;
  for (const auto& e : log.entries)
    if (e.text.find("missed") != std::string::npos) missed.push_back(e.text);
  ASSERT_EQ(missed.size(), 1u);
  const std::string want = "Events " + std::to_string(listed + 1) + " to " +
                           std::to_string(newest - 11) + " of server alpha were missed";
  EXPECT_EQ(missed[0].rfind(want, 0), 0u) << missed[0];
  EXPECT_NE(missed[0].find("(89 events"), std::string::npos) << missed[0];
  EXPECT_EQ(Delivered().back(), newest);
}

TEST_F(ConsoleRequestQueueTest, ThePollPullsEventsWhereTheConsoleFetchesItsOwn) {
  Raise(4);
  Raise(5);
  events_->Poll();
  EXPECT_TRUE(Delivered().empty());
  events_->SetPullEvents(true);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4, 5}));
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4, 5}));
}

TEST_F(ConsoleRequestQueueTest, ThePollRunsOnTheSchedulersTick) {
  vmr::testing::TempRoot root;  // no relay runs on this machine
  Raise(4);
  Push(4);
  theDataStore->RegisterWithEventRelay(0);
  EXPECT_TRUE(events_->Polling());
  theDataStore->Scheduler().Tick();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4}));
  theDataStore->StopPoll();
  EXPECT_FALSE(events_->Polling());
}

TEST_F(ConsoleRequestQueueTest, JobsAppearAndLeaveWithTheirEvents) {
  Recorder jobs;
  theDataStore->Jobs()->Attach(&jobs);
  fake_.job_kinds[12] = api::kJobReconstruct;
  auto job_event = [&](uint32_t n, uint16_t category, uint16_t status) {
    EventSpec s;
    s.category = category;
    s.status = status;
    s.logical = 20;
    Raise(n, s);
    platform::StoreU32(fake_.events[n - 1].data() + api::kEvJobNumber, 12);
    Push(n);
    events_->Poll();
  };
  auto linked = [&] {
    for (const RLink& l : Server()->ChildLinks()) {
      if (l.Matches(kTypeJob, RElementKey(1, 12))) return true;
    }
    return false;
  };
  // Created by the service: the console reads it and shows it.
  job_event(4, api::kCatJob, api::kEvsJobCreated);
  auto* job = dynamic_cast<RJobElement*>(theDataStore->Jobs()->Find(RElementKey(1, 12)));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->JobKind(), api::kJobReconstruct);
  EXPECT_TRUE(linked());
  EXPECT_EQ(jobs.Count(kNoteJobAppeared), 1);
  // Started on its array: refreshed and announced.
  job_event(5, api::kCatJobStarted, api::kEvsJobStarted);
  EXPECT_EQ(jobs.Count(kNoteJobArrayEvent), 1);
  // Ended: a one-time job leaves its server.
  job_event(6, api::kCatJobEnded, api::kJobEndCompleted);
  EXPECT_EQ(jobs.Count(kNoteJobRefreshed), 1);
  EXPECT_EQ(jobs.Count(kNoteJobEndedStatus3), 1);
  EXPECT_EQ(theDataStore->Jobs()->Find(RElementKey(1, 12)), nullptr);
  EXPECT_FALSE(linked());
  theDataStore->Jobs()->Detach(&jobs);
}

TEST(ConsoleDeliveryRouteTest, CategoryToTarget) {
  using E = EventIndex;
  struct Case {
    uint16_t category, status;
    int32_t type;
    EventIndex index;
    bool upward;
    JobStep job;
  } cases[] = {
      {0, 1, kTypeArray, E::kLogical, false, JobStep::kStarted},
      {1, 3, kTypeArray, E::kLogical, false, JobStep::kEnded},
      {2, 12, kTypeDevice, E::kPhysical, true, JobStep::kNone},
      {7, 1, kTypeDevice, E::kPhysical, true, JobStep::kNone},
      {3, 19, kTypeArray, E::kLogical, true, JobStep::kNone},
      {9, 1, kTypeArray, E::kLogical, true, JobStep::kNone},
      {4, 12, kTypeSpare, E::kLogical, true, JobStep::kNone},
      {5, 38, kTypeSystem, E::kServer, false, JobStep::kNone},
      {6, 45, kTypeChannel, E::kPhysical, false, JobStep::kNone},
      {6, 46, kTypeChannel, E::kPhysical, false, JobStep::kNone},
      {6, 1, kTypeSystem, E::kServer, true, JobStep::kNone},
      {8, 32, kTypeNone, E::kNone, false, JobStep::kCreated},
      {8, 34, kTypeJob, E::kJob, true, JobStep::kNone},
      {12, 141, kTypeAdapter, E::kPhysical, false, JobStep::kNone},
      {12, 142, kTypeAdapter, E::kPhysical, false, JobStep::kNone},
      {12, 145, kTypeDevice, E::kPhysical, true, JobStep::kNone},
      {12, 147, kTypeDevice, E::kPhysical, true, JobStep::kNone},
      {12, 160, kTypeDevice, E::kPhysical, true, JobStep::kNone},
      {12, 150, kTypeNone, E::kNone, false, JobStep::kNone},
      {13, 0xF121, kTypeEnclosure, E::kPhysical, true, JobStep::kNone},
      {10, 1, kTypeNone, E::kNone, false, JobStep::kNone},
      {14, 1, kTypeNone, E::kNone, false, JobStep::kNone},
  };
  for (const auto& c : cases) {
    DeliveryRoute r = RouteOf(c.category, c.status);
    EXPECT_EQ(r.type, c.type) << c.category << "/" << c.status;
    EXPECT_EQ(r.index, c.index) << c.category << "/" << c.status;
    if (c.type != kTypeNone) {
      EXPECT_EQ(r.upward, c.upward) << c.category << "/" << c.status;
    }
    EXPECT_EQ(r.job, c.job) << c.category << "/" << c.status;
  }
}

TEST(ConsoleEventVersionTest, AcceptedVersions) {
  struct Case {
    uint16_t major, minor;
    bool accepted;
  } cases[] = {{2, 19, false}, {2, 20, true},  {2, 29, true},  {2, 30, false}, {3, 20, true},
               {3, 25, true},  {3, 39, true},  {3, 40, false}, {4, 0, true},   {4, 9, true},
               {4, 10, false}, {1, 25, false}, {5, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsAcceptedEventVersion(c.major, c.minor), c.accepted) << c.major << "." << c.minor;
  }
}

// The event slots on a fresh machine: a stand-in relay window that records the
// acknowledgements.
class ConsoleEventBlockTest : public ConsoleRequestQueueTest {
 protected:
  void SetUp() override {
    ConsoleRequestQueueTest::SetUp();
    block_ = REventBlock::Open();
    ASSERT_TRUE(block_);
    relay_ = platform::WindowEndpoint::Create(kEventRelayClass, kEventRelayTitle,
                                              [this](const platform::WindowMessage& m) -> int64_t {
                                                if (m.message == block_->EventMessage())
                                                  acks_.push_back(m.wparam);
                                                return 0;
                                              });
    ASSERT_TRUE(relay_);
    slots_ = platform::SharedBlock::Open(kEventBlockName);
    ASSERT_TRUE(slots_);
  }
  void TearDown() override {
    relay_.reset();
    block_.reset();
    ConsoleRequestQueueTest::TearDown();
  }
  void Write(size_t slot, const api::ApiEvent& e) {
    auto r = TevRecord(e, "alpha");
    std::memcpy(slots_->data() + slot * event_slot::kSize + event_slot::kRecord, r.data(),
                r.size());
  }
  void DrainRelay() {
    while (relay_->DispatchOne()) {
    }
  }

  vmr::testing::TempRoot root_;
  std::unique_ptr<REventBlock> block_;
  std::unique_ptr<platform::WindowEndpoint> relay_;
  std::unique_ptr<platform::SharedBlock> slots_;
  std::vector<uint64_t> acks_;
};

TEST_F(ConsoleEventBlockTest, SlotsAreCopiedAcknowledgedAndFilteredByVersion) {
  Raise(4);
  Raise(5);
  Write(39, fake_.events[3]);
  api::ApiEvent old = fake_.events[4];
  platform::StoreU16(old.data() + api::kEvVersionMinor, 10);  // 4.10: dropped
  Write(0, old);
  EXPECT_TRUE(block_->OnEventMessage(39));
  EXPECT_FALSE(block_->OnEventMessage(0));
  EXPECT_FALSE(block_->OnEventMessage(40));  // no such slot: nothing read, nothing acknowledged
  EXPECT_FALSE(block_->OnEventMessage(~0ull));
  for (int i = 0; i < 100 && acks_.size() < 2; ++i) {
    relay_->Wait(100);
    DrainRelay();
  }
  EXPECT_EQ(acks_, (std::vector<uint64_t>{39, 0}));
  EXPECT_EQ(events_->Pending().size(), 1u);
  events_->Poll();
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{4}));
}

// The relay empties a slot when it is handed back and moves on whether or not it was:
// a message for a slot whose event was taken already finds it empty. That is no drop
// and is not logged; an event the console does not take is, with its server and number.
TEST_F(ConsoleEventBlockTest, ASlotTakenAlreadyIsNoDropAndARefusedEventIsLoggedAsOne) {
  Raise(4);
  Write(7, fake_.events[3]);
  vmr::testing::LogRecorder log;
  EXPECT_TRUE(block_->OnEventMessage(7));
  std::memset(slots_->data() + 7 * event_slot::kSize, 0, event_slot::kSize);  // handed back
  EXPECT_FALSE(block_->OnEventMessage(7));
  EXPECT_FALSE(block_->OnEventMessage(8));  // never written
  EXPECT_EQ(block_->EmptySlots(), 2u);
  EXPECT_TRUE(log.entries.empty()) << log.entries[0].text;
  api::ApiEvent refused = MakeEvent(77);
  platform::StoreU16(refused.data() + api::kEvVersionMajor, 5);
  Write(9, refused);
  EXPECT_FALSE(block_->OnEventMessage(9));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].text,
            "console: event 77 of server alpha has version 5.1, which the console does not take; dropped");
  EXPECT_EQ(block_->EmptySlots(), 2u);
}

}  // namespace
}  // namespace vmr::console::testing
