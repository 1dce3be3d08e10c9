// Starting the remote side: what each step's failure answers, what still starts,
// and which answers end the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "console/core/events/herald_link.h"
#include "console/core/sessions/command_relay_watch.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/event_relay_watch.h"
#include "rpc/station/event_slots.h"
#include "console/core/sessions/remote_start.h"
#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/log_recorder.h"
#include "testing/temp_root.h"

namespace vmr::console::testing {
namespace {

class ScriptedStart : public RemoteStartPorts {
 public:
  uint32_t BindApi() override {
    steps.push_back("bind");
    platform::CurrentClock().Sleep(bind_waits);  // the client library's waits
    return bind;
  }
  bool NetworkAvailable() override { return network; }
  void CloseWindow(const std::string& window_class, const std::string&) override {
    steps.push_back("close " + window_class);
  }
  bool StartProgram(const std::string& program) override {
    steps.push_back("start " + program);
    return true;
  }
  bool ProgramEnded(const std::string&) override { return std::exchange(ended, false); }
  std::unique_ptr<RHeraldLink> MakeHeraldLink() override {
    steps.push_back("herald");
    // A binding to a library that is not there: made, but unusable.
    return herald ? std::make_unique<RHeraldLink>("no-such-library") : nullptr;
  }
  uint32_t bind = 0;
  platform::Clock::Duration bind_waits{0};
  bool network = true;
  bool herald = true;
  bool ended = false;  // the program ended: ProgramEnded answers true once
  std::vector<std::string> steps;
};

TEST(RemoteStartTest, EachFailureAnswersItsStatus) {
  const std::vector<std::string> relays = {
      "bind", "close CORVANE_VMR_TCP_EVENT_CLASS", "start EVTRELAY.EXE",
      "close CORVANE_VMR_TCP_CLASS", "start CMDRELAY.EXE"};
  std::vector<std::string> with_herald = relays;
  with_herald.push_back("herald");
  // Without an array service the console would draw the events away from a console
  // on this host that has one: no event relay.
  const std::vector<std::string> no_event_relay = {
      "bind", "close CORVANE_VMR_TCP_EVENT_CLASS", "close CORVANE_VMR_TCP_CLASS",
      "start CMDRELAY.EXE", "herald"};
  struct Case {
    const char* what;
    uint32_t bind;
    bool network, herald;
    uint32_t status;
    bool ends;
    std::vector<std::string> steps;
  } cases[] = {
      {"all well", 0, true, true, 0, false, with_herald},
      {"library missing", kStatusApiNotLoadable, true, true, kStatusApiNotLoadable, true, {"bind"}},
      {"wrong version", kStatusWrongApiVersion, true, true, kStatusWrongApiVersion, true, {"bind"}},
      {"library refused to initialise", kStatusApiInitFailed, true, true, kStatusApiInitFailed,
       false, no_event_relay},
      {"no network", 0, false, true, kStatusNoNetwork, true, relays},
      {"no binding", 0, true, false, kStatusNoBinding, true, with_herald},
  };
  for (const auto& c : cases) {
    ScriptedStart ports;
    ports.bind = c.bind;
    ports.network = c.network;
    ports.herald = c.herald;
    std::unique_ptr<RHeraldLink> herald;
    bool event_relay = false;
    EXPECT_EQ(StartRemote(ports, true, &herald, &event_relay), c.status) << c.what;
    EXPECT_EQ(event_relay, std::count(c.steps.begin(), c.steps.end(), "start EVTRELAY.EXE") == 1)
        << c.what;
    EXPECT_EQ(StartupMustEnd(c.status), c.ends) << c.what;
    EXPECT_EQ(ports.steps, c.steps) << c.what;
    EXPECT_EQ(herald != nullptr, c.status == 0 || c.status == kStatusApiInitFailed) << c.what;
  }
}

TEST(RemoteStartTest, WithoutRemoteStartNoRelayStarts) {
  ScriptedStart ports;
  std::unique_ptr<RHeraldLink> herald;
  EXPECT_EQ(StartRemote(ports, false, &herald), 0u);
  EXPECT_EQ(ports.steps, (std::vector<std::string>{"bind", "herald"}));
}

// Started while the array service is down: the library's wait is said before it
// begins, and what was found when it was in vain, naming the machine root.
// What was missing is said before the wait, and again after it with the time the
// client library really waited.
TEST(RemoteStartTest, AWaitForAnAbsentServiceIsSaidBeforeAndAfter) {
  const struct {
    std::chrono::seconds waited;
    const char* said_after;
  } cases[] = {
      {std::chrono::seconds(20), "gave up waiting for the array service after 20 s: "},
      {std::chrono::seconds(0), "could not connect to the array service: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said_after);
    vmr::testing::TempRoot root;
    vmr::testing::FakeClock clock;
    const std::string missing = "no array service answers on machine root " +
                                root.path().string() + " (from VMR_ROOT): its registry holds no "
                                "\"SharedMemName\"";
    vmr::testing::LogRecorder log;
    ScriptedStart ports;
    ports.bind = kStatusApiInitFailed;
    ports.bind_waits = c.waited;
    std::unique_ptr<RHeraldLink> herald;
    EXPECT_EQ(StartRemote(ports, false, &herald), kStatusApiInitFailed);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].text.rfind("waiting up to 20 s for the array service: " + missing, 0), 0u)
        << log.entries[0].text;
    EXPECT_EQ(log.entries[1].text.rfind(c.said_after + missing, 0), 0u) << log.entries[1].text;
  }
}

// A relay that keeps ending soon after each start is started again after a pause that
// grows from a second; one that ran a while before it ended is started again at once.
TEST(EventRelayWatchTest, ARelayThatKeepsEndingWaitsLongerEachTimeOneThatRanIsStartedAtOnce) {
  vmr::testing::FakeClock clock;
  ScriptedStart ports;
  std::vector<EventRelayWatch::Notice> told;
  EventRelayWatch watch(ports, 0, [&](EventRelayWatch::Notice n) { told.push_back(n); });
  auto starts = [&] { return std::count(ports.steps.begin(), ports.steps.end(), "start EVTRELAY.EXE"); };
  // Ends, then the seconds until it is started again, found by checking each second.
  auto ends_and_waits = [&] {
    const auto before = starts();
    ports.ended = true;
    int waited = 0;
    for (watch.Check(); starts() == before && waited < 100; watch.Check()) {
      clock.Advance(std::chrono::seconds(1));
      ++waited;
    }
    return waited;
  };
  EXPECT_EQ(ends_and_waits(), 0);  // the first end: at once
  std::vector<int> pauses;
  for (int i = 0; i < 7; ++i) pauses.push_back(ends_and_waits());
  EXPECT_EQ(pauses, (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));
  clock.Advance(EventRelayWatch::kStableRun);
  EXPECT_EQ(ends_and_waits(), 0);
  EXPECT_EQ(told.size(), 9u);
}

// The relay may not remove a registration that a user the root does not admit holds:
// the console says so once, naming that user, and receives events again once the relay
// takes the registration.
TEST(EventRelayWatchTest, ARefusedRegistrationIsSaidOnceWithItsOwner) {
  vmr::testing::FakeClock clock;
  ScriptedStart ports;
  std::vector<EventRelayWatch::Notice> told;
  EventRelayWatch watch(ports, 0, [&](EventRelayWatch::Notice n) { told.push_back(n); });
  const int64_t refused = rpc::event_slots::RefusedAnswer(true, 65534);
  watch.Registered(refused);
  watch.Registered(refused);  // the relay says it again at its next look
  EXPECT_EQ(told, std::vector<EventRelayWatch::Notice>{EventRelayWatch::Notice::kRegistrationRefused});
  EXPECT_EQ(watch.refused_owner().rfind("user 65534", 0), 0u) << watch.refused_owner();
  watch.Registered(rpc::event_slots::RefusedAnswer(false, 0));
  EXPECT_EQ(watch.refused_owner(), "an unknown user");
  watch.OnRelayTookRegistration();
  watch.Registered(refused);
  EXPECT_EQ(told.size(), 2u) << "said again once it had ended";
}

// A call that found no command relay: one that still runs is the server's affair; one
// that ended is started again there (the call is repeated), unless it ended soon after
// its last start, when the call is told it is down until its pause has passed.
TEST(CommandRelayWatchTest, ACallThatFindsTheRelayEndedStartsItAgainUnlessItsPauseRuns) {
  vmr::testing::FakeClock clock;
  ScriptedStart ports;
  CommandRelayWatch watch(ports);
  using After = CommandRelayWatch::AfterLoss;
  auto starts = [&] { return std::count(ports.steps.begin(), ports.steps.end(), "start CMDRELAY.EXE"); };
  EXPECT_EQ(watch.AfterLostCall(), After::kRunning);
  EXPECT_EQ(starts(), 0);
  ports.ended = true;
  EXPECT_EQ(watch.AfterLostCall(), After::kStartedAgain);
  EXPECT_EQ(starts(), 1);
  // Ends again at once: down for a second, whatever calls meanwhile.
  ports.ended = true;
  EXPECT_EQ(watch.AfterLostCall(), After::kDown);
  clock.Advance(std::chrono::milliseconds(500));
  watch.Check();
  EXPECT_EQ(watch.AfterLostCall(), After::kDown);
  EXPECT_EQ(starts(), 1);
  clock.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(watch.AfterLostCall(), After::kStartedAgain);
  EXPECT_EQ(starts(), 2);
  EXPECT_EQ(watch.AfterLostCall(), After::kRunning);
}

}  // namespace
}  // namespace vmr::console::testing
