// The console's core on a management station of the simulated network: its data
// store reaches two managed servers through libvxmapi.so and the station's cmdrelay,
// their events come through the station's evtrelay into the event block, and the
// scheduler's tick runs the poll, as in the console. A second station plays another
// administrator's console through its own relays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "api/service_records.h"
#include "console/config/commands/array_commands.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/config/tests/support/local_session.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/events/event_list.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/command_relay_watch.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/sessions/timer_list.h"
#include "console/core/tests/counting_alerts.h"
#include "console/monitor/server_list.h"
#include "console/monitor/server_view_model.h"
#include "rpc/server/event_sender.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/sim_fleet.h"
#include "testing/station_console.h"

namespace vmr::console {
namespace {

using config::CommandOutcome;
using config::CScDoc;
using config::RUIArray;
using config::RUIData;

using std::chrono::seconds;
using vmr::testing::SimFleet;
using vmr::testing::SimHost;

constexpr const char* kPassword = "fleet";

// The service events the model announces, by server.
class Delivered : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override {
    auto* e = static_cast<REventElement*>(data);
    if (code == kNoteNewEvent && e->State() == kEventStateService)
      numbers[e->ServerKey().System()].push_back(e->Number());
  }
  std::map<int32_t, std::vector<uint32_t>> numbers;
};

class StationConsoleCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = vmr::testing::SimNetwork::Unavailable();
    ASSERT_TRUE(why.empty()) << why;
    ::signal(SIGPIPE, SIG_IGN);
    SimFleet::Options options;
    options.stations = 2;
    options.configs = {{}, {}};
    options.password = kPassword;
    fleet_ = std::make_unique<SimFleet>(options);
    ASSERT_TRUE(fleet_->ok());
    inside_.emplace(*fleet_->station().host);
    ASSERT_TRUE(inside_->ok());

    StoreOptions o;
    o.folder = (fleet_->station().host->root() / "console").string();
    std::filesystem::create_directories(o.folder);
    RDataStore::Open("VMR.DAT", o);
    theDataStore->BindApi();  // the station runs no array service of its own
    theDataStore->LoginPrompt().SetCallback(&prompt_);
    block_ = REventBlock::Open();
    ASSERT_TRUE(block_);
    main_ = platform::WindowEndpoint::Create("VmrConsoleMain", "Corvane VMR",
                                             [this](const platform::WindowMessage& m) -> int64_t {
                                               if (m.message == block_->EventMessage())
                                                 block_->OnEventMessage(m.wparam);
                                               return 0;
                                             });
    ASSERT_TRUE(main_);
    list_ = std::make_unique<REventList>(&screen_, nullptr);
    theDataStore->Events()->Attach(&delivered_);
    for (size_t i = 0; i < fleet_->server_count(); ++i) {
      RSystemElement e;
      e.SetName(Name(i));
      ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
      ASSERT_EQ(Server(i)->State(), kServerConnected) << Name(i);
    }
    ASSERT_NE(theDataStore->RegisterWithEventRelay(main_->handle()), 0);
    // The event senders take this station from their newest event on.
    for (size_t i = 0; i < fleet_->server_count(); ++i) {
      ASSERT_TRUE(Pump([&] {
        if (!Numbers(i).empty()) return true;
        fleet_->Control(i, "raise-event 12 1 3");
        return false;
      })) << "no event of " << Name(i) << " reached the console";
    }
  }
  void TearDown() override {
    if (theDataStore) theDataStore->Events()->Detach(&delivered_);
    list_.reset();
    RDataStore::Close();
    main_.reset();
    block_.reset();
    inside_.reset();
    fleet_.reset();
  }

  std::string Name(size_t i) { return fleet_->server(i).host->address(); }
  // Runs `fn` as the other station (this one's console waits meanwhile).
  void AsOtherStation(const std::function<void(vmr::testing::StationConsole&)>& fn) {
    inside_.reset();
    {
      vmr::testing::StationConsole other(*fleet_->station(1).host);
      fn(other);
    }
    inside_.emplace(*fleet_->station().host);
  }
  RSystemElement* Server(size_t i) { return theDataStore->Systems()->FindByName(Name(i)); }
  const std::vector<uint32_t>& Numbers(size_t i) {
    return delivered_.numbers[Server(i)->Key().System()];
  }
  // One event raised on a server's service: its number.
  uint32_t Raise(size_t i) {
    const std::string answer = fleet_->Control(i, "raise-event 12 1 3");
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return answer.rfind("ok ", 0) == 0 ? static_cast<uint32_t>(std::stoul(answer.substr(3))) : 0;
  }
  // Serves the main window and runs the 100 ms tick until `done` or `limit`.
  bool Pump(const std::function<bool()>& done, seconds limit = seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto next_tick = std::chrono::steady_clock::now();
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      if (now >= next_tick) {
        theDataStore->Scheduler().Tick();
        longest_tick_ = std::max(longest_tick_, std::chrono::steady_clock::now() - now);
        next_tick = now + std::chrono::milliseconds(kPollTickMs);
      }
      main_->Wait(10);
      while (main_->DispatchOne()) {
      }
    }
    return true;
  }

  std::unique_ptr<SimFleet> fleet_;
  std::optional<SimHost::Inside> inside_;
  ElementClassRegistry classes_;
  config::test_support::TypedPassword prompt_{kPassword};
  std::unique_ptr<REventBlock> block_;
  std::unique_ptr<platform::WindowEndpoint> main_;
  CountingAlerts screen_;
  std::unique_ptr<REventList> list_;
  Delivered delivered_;
  std::chrono::steady_clock::duration longest_tick_{};
};

enum class Partition { kServerProgramsStopped, kStationLinkDown };

class EventsAcrossAPartition : public StationConsoleCoreTest,
                               public ::testing::WithParamInterface<Partition> {};

// Every event raised while the server was out of reach reaches the console once the
// ping finds it again, the critical one with its window, with no gap before the
// next event.
TEST_P(EventsAcrossAPartition, EveryMissedEventArrivesAfterTheConnectionIsRestored) {
  constexpr size_t kAway = 1;
  SimFleet::Server& away = fleet_->server(kAway);
  // The console numbers the events of a server's first log as its service does.
  const uint32_t seen = Numbers(kAway).back();
  const int windows_before = screen_.windows;

  if (GetParam() == Partition::kServerProgramsStopped) {
    away.host->Stop(away.cmdserver);
    away.host->Stop(away.evtsender);
  } else {
    ASSERT_TRUE(fleet_->station().host->SetLink(false));
  }
  Server(kAway)->PingServer();
  ASSERT_EQ(Server(kAway)->State(), kServerNotResponding);

  ASSERT_EQ(fleet_->Control(kAway, "fail-drive 5").rfind("ok", 0), 0u);
  const uint32_t while_away = Raise(kAway);
  ASSERT_GT(while_away, seen + 2);

  if (GetParam() == Partition::kServerProgramsStopped) {
    ASSERT_TRUE(fleet_->StartCommandServer(kAway));
    ASSERT_TRUE(fleet_->StartEventSender(kAway));
  } else {
    ASSERT_TRUE(fleet_->station().host->SetLink(true));
  }
  Server(kAway)->PingServer();
  EXPECT_NE(Server(kAway)->State(), kServerNotResponding);
  ASSERT_TRUE(Pump([&] {
    return std::find(Numbers(kAway).begin(), Numbers(kAway).end(), while_away) !=
           Numbers(kAway).end();
  })) << "the events raised meanwhile never arrive";
  // A later event arrives with nothing missing before it.
  const uint32_t later = Raise(kAway);
  ASSERT_TRUE(Pump([&] { return Numbers(kAway).back() == later; }));

  std::vector<uint32_t> after_seen;
  for (uint32_t n : Numbers(kAway))
    if (n > seen) after_seen.push_back(n);
  std::vector<uint32_t> want;
  for (uint32_t n = seen + 1; n <= later; ++n) want.push_back(n);
  EXPECT_EQ(after_seen, want);
  EXPECT_GT(screen_.windows, windows_before) << "the drive failure opened no critical-event window";
  EXPECT_EQ(Server(kAway)->State(), kServerUnreadCritical);
}

INSTANTIATE_TEST_SUITE_P(Ways, EventsAcrossAPartition,
                         ::testing::Values(Partition::kServerProgramsStopped,
                                           Partition::kStationLinkDown),
                         [](const auto& info) {
                           return info.param == Partition::kStationLinkDown
                                      ? "StationLinkDown"
                                      : "ServerProgramsStopped";
                         });

// The station's link is cut for 30 s while a server raises critical events, and
// the console, at the default ping period, makes no call of its own meanwhile. Once
// the link is back, every event of the server (those raised during the cut and one
// raised after it) reaches the console, in order, each critical one with its window,
// well within a minute; or, with the server's event sender killed during the cut
// and started again afterwards, once it is started.
enum class DuringTheCut { kNothingElse, kEventSenderKilled };

class EventsAfterACut : public StationConsoleCoreTest,
                        public ::testing::WithParamInterface<DuringTheCut> {};

TEST_P(EventsAfterACut, ArriveWithinAMinuteOfTheLinksReturn) {
  constexpr size_t kServer = 1;
  constexpr auto kCut = seconds(30);
  SimFleet::Server& server = fleet_->server(kServer);
  ASSERT_EQ(theDataStore->PingMinutes(), 10);
  const uint32_t seen = Numbers(kServer).back();
  const int windows_before = screen_.windows;

  ASSERT_TRUE(fleet_->station().host->SetLink(false));
  const auto cut = std::chrono::steady_clock::now();
  auto critical = [&] {
    const std::string answer = fleet_->Control(kServer, "raise-event 12 1 1");
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  };
  critical();
  Raise(kServer);
  critical();
  if (GetParam() == DuringTheCut::kEventSenderKilled) {
    Pump([] { return false; }, seconds(3));
    ASSERT_TRUE(server.host->Signal(server.evtsender, SIGKILL));
    server.host->Wait(server.evtsender, seconds(10));
  }
  Pump([&] { return std::chrono::steady_clock::now() - cut >= kCut; }, kCut + seconds(5));
  EXPECT_EQ(Numbers(kServer).back(), seen) << "an event crossed the cut link";
  ASSERT_TRUE(fleet_->station().host->SetLink(true));
  const auto back = std::chrono::steady_clock::now();
  if (GetParam() == DuringTheCut::kEventSenderKilled) {
    ASSERT_TRUE(fleet_->StartEventSender(kServer));
  }
  critical();
  const std::string last = fleet_->Control(kServer, "raise-event 12 1 1");
  ASSERT_EQ(last.rfind("ok ", 0), 0u);
  const uint32_t newest = static_cast<uint32_t>(std::stoul(last.substr(3)));

  EXPECT_TRUE(Pump([&] { return !Numbers(kServer).empty() && Numbers(kServer).back() == newest; },
                   seconds(60)))
      << "the events of the cut had not arrived a minute after the link's return";
  EXPECT_LT(std::chrono::steady_clock::now() - back, seconds(60));
  std::vector<uint32_t> after_seen, want;
  for (uint32_t n : Numbers(kServer))
    if (n > seen) after_seen.push_back(n);
  for (uint32_t n = seen + 1; n <= newest; ++n) want.push_back(n);
  EXPECT_EQ(after_seen, want);
  EXPECT_EQ(screen_.windows - windows_before, 4) << "a critical event came without its window";
  EXPECT_EQ(Server(kServer)->State(), kServerUnreadCritical);
}

INSTANTIATE_TEST_SUITE_P(Ways, EventsAfterACut,
                         ::testing::Values(DuringTheCut::kNothingElse,
                                           DuringTheCut::kEventSenderKilled),
                         [](const auto& info) {
                           return info.param == DuringTheCut::kNothingElse ? "NothingElse"
                                                                           : "EventSenderKilled";
                         });

// The administrator selects a server whose link is down and clicks Reconnect: the
// window's thread is never held for more than a fraction of a second, the server is
// shown not responding, and once its link is back the console finds it again on its
// own.
TEST_F(StationConsoleCoreTest, ReconnectOnAServerThatDoesNotAnswerLeavesTheWindowFree) {
  constexpr size_t kCut = 1;
  constexpr auto kFraction = std::chrono::milliseconds(700);
  RServerList list;
  ServerViewModel servers(list);
  int row = -1;
  for (int r = 0; r < servers.RowCount(); ++r)
    if (servers.Text(r, 0) == Name(kCut)) row = r;
  ASSERT_GE(row, 0);
  servers.Select(row);
  ASSERT_TRUE(fleet_->server(kCut).host->SetLink(false));

  const auto start = std::chrono::steady_clock::now();
  servers.Reconnect();
  const auto reconnect = std::chrono::steady_clock::now() - start;
  longest_tick_ = {};
  Pump([] { return false; }, seconds(5));
  EXPECT_LT(reconnect, kFraction) << "Reconnect waited on the server";
  EXPECT_LT(longest_tick_, kFraction) << "a tick after Reconnect waited on the server";
  EXPECT_EQ(Server(kCut)->State(), kServerNotResponding);
  EXPECT_EQ(servers.Text(row, 1), "Currently not responding");
  // The other server is still served meanwhile.
  const uint32_t other = Raise(0);
  EXPECT_TRUE(Pump([&] { return Numbers(0).back() == other; }, seconds(10)));

  ASSERT_TRUE(fleet_->server(kCut).host->SetLink(true));
  EXPECT_TRUE(Pump([&] { return Server(kCut)->SessionState() == kServerConnected; }, seconds(60)))
      << "the server was not found again: state " << Server(kCut)->State() << ", status " << std::hex
      << Server(kCut)->LastStatus();
}

// Another machine root on the first server's host goes by the second server's name
// and has this station listed under it: its event sender pushes one of its critical
// events, through the station's real event relay, under that name. The console does
// not list it under the second server (no row, no box); the second server's own
// events go on arriving.
TEST_F(StationConsoleCoreTest, AnEventOfAnotherRootUnderAServersNameIsNotTakenAsItsOwn) {
  constexpr size_t kNamed = 1;
  RSystemElement* named = Server(kNamed);
  ASSERT_NE(named->LogIdentity(), 0u);
  const size_t listed_before = Numbers(kNamed).size();
  const int windows_before = screen_.windows;
  api::ApiEvent event{};
  platform::StoreU32(event.data() + api::kEvNumber, Numbers(kNamed).back() + 1);
  platform::StoreU16(event.data() + api::kEvVersionMajor, 4);
  platform::StoreU16(event.data() + api::kEvVersionMinor, 1);
  platform::StoreU32(event.data() + api::kEvTime, static_cast<uint32_t>(std::time(nullptr)));
  event[api::kEvSeverity] = api::kSevCritical;
  platform::StoreU16(event.data() + api::kEvCategory, 5);
  platform::StoreU16(event.data() + api::kEvStatusCode, 7);
  platform::StoreU32(event.data() + api::kEvConfigStamp, named->ConfigStamp());
  platform::StoreU32(event.data() + api::kEvLogIdentity, named->LogIdentity() + 1000);
  std::array<uint8_t, rpc::kTevRecordSize> record{};
  std::memcpy(record.data() + rpc::kTevEvent, event.data(), api::kEventSize);
  std::memcpy(record.data() + rpc::kTevName, Name(kNamed).data(), Name(kNamed).size());
  inside_.reset();
  {
    SimHost::Inside other_root(*fleet_->server(0).host);
    ASSERT_TRUE(other_root.ok());
    EXPECT_EQ(rpc::SendToConsole(fleet_->station().host->address(), record.data(), seconds(10)),
              rpc::Delivery::kDelivered);
  }
  inside_.emplace(*fleet_->station().host);
  Pump([] { return false; }, seconds(3));
  EXPECT_EQ(screen_.windows, windows_before) << "the other root's critical event opened a box";
  EXPECT_NE(Server(kNamed)->State(), kServerUnreadCritical);
  EXPECT_EQ(Server(kNamed)->LogIdentity(), platform::LoadU32(event.data() + api::kEvLogIdentity) - 1000);
  // The server's own events go on, numbered as its service numbers them, with nothing
  // of the other root's among them.
  const uint32_t own = Raise(kNamed);
  EXPECT_TRUE(Pump([&] { return Numbers(kNamed).back() == own; }, seconds(10)));
  const std::vector<uint32_t>& numbers = Numbers(kNamed);
  std::vector<uint32_t> since(numbers.begin() + static_cast<std::ptrdiff_t>(listed_before - 1), numbers.end());
  std::vector<uint32_t> want;
  for (uint32_t n = since.front(); n <= own; ++n) want.push_back(n);
  EXPECT_EQ(since, want);
}

enum class Silence { kLinkDown, kCommandServerStopped };

class OneServerSilent : public StationConsoleCoreTest,
                        public ::testing::WithParamInterface<Silence> {};

// One server stops answering (its link drops, or its command server hangs): the
// ping that finds it so gives up within a few seconds instead of the call time-out,
// so the console's window is not held and the other server's events go on.
TEST_P(OneServerSilent, ItsPingIsCutShortAndTheOtherServersEventsGoOn) {
  constexpr size_t kSilent = 1, kHealthy = 0;
  constexpr auto kFewSeconds = seconds(12);  // the call time-out would be 25 s
  SimFleet::Server& silent = fleet_->server(kSilent);
  if (GetParam() == Silence::kLinkDown) {
    ASSERT_TRUE(silent.host->SetLink(false));
  } else {
    ASSERT_TRUE(silent.host->Signal(silent.cmdserver, SIGSTOP));
  }
  const uint32_t healthy_event = Raise(kHealthy);
  const auto raised = std::chrono::steady_clock::now();
  // The ping interval's tick pings every server in turn.
  std::chrono::steady_clock::duration longest{};
  for (size_t i = 0; i < fleet_->server_count(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    Server(i)->PingServer();
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_LT(longest, kFewSeconds) << "a ping held the window for the call time-out";
  EXPECT_EQ(Server(kSilent)->State(), kServerNotResponding);
  ASSERT_TRUE(Pump([&] {
    return std::find(Numbers(kHealthy).begin(), Numbers(kHealthy).end(), healthy_event) !=
           Numbers(kHealthy).end();
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - raised, kFewSeconds);
  EXPECT_LT(longest_tick_, kFewSeconds) << "a tick held the window for the call time-out";
  if (GetParam() == Silence::kCommandServerStopped) silent.host->Signal(silent.cmdserver, SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Ways, OneServerSilent,
                         ::testing::Values(Silence::kLinkDown, Silence::kCommandServerStopped),
                         [](const auto& info) {
                           return info.param == Silence::kLinkDown ? "LinkDown"
                                                                   : "CommandServerStopped";
                         });

// Another station renames an array while this console's rename question is open.
// Whether that change's event reaches this console before the Yes or not, this
// console's name is not sent over it (the service refuses a change meant for the
// configuration before), and the other station's name stays.
class RenameRace : public StationConsoleCoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RenameRace, TheOtherStationsNameStays) {
  const bool event_arrives = GetParam();
  constexpr int32_t kArray = 29;
  CScDoc doc(Server(0)->Key());
  RUIData* object = doc.List(config::kDocArrays).FindByKey(RElementKey(Server(0)->Key().System(), kArray));
  ASSERT_NE(object, nullptr);
  int config_changed_boxes = 0;
  config::CommandScreen screen;
  screen.rename_dialog = [](config::ChangeNameModel&) -> std::optional<std::string> { return "FROM_A"; };
  screen.config_changed = [&] { ++config_changed_boxes; };
  screen.ask = [&](const std::string&) {
    AsOtherStation([&](vmr::testing::StationConsole& b) {
      vmr::testing::StationSession s;
      ASSERT_EQ(b.Open(Name(0), kPassword, &s), 0u);
      uint32_t stamp = 0;
      ASSERT_EQ(b.Call([&] { return vxmGetTimeStamp(s.b(), &stamp); }), 0u);
      config::AliasRequest alias;
      ASSERT_TRUE(config::BuildAliasRequest(kArray, "FROM_B", alias));
      platform::StoreU32(alias.data() + api::alias_request::kStamp, stamp);
      EXPECT_EQ(b.Call([&] { return amChangeAlias(s.b(), alias.data()); }), 0u);
      b.Call([&] { return rmCloseSession(s.record); });
    });
    if (event_arrives) {
      EXPECT_TRUE(Pump([&] { return doc.ConfigChanged(); }));
    }
    return true;
  };
  EXPECT_EQ(config::RunRename(doc, object->As<RUIArray>(), screen), CommandOutcome::kConfigChanged);
  // Before the send, the command says so; after it, the refusal's error box does.
  EXPECT_EQ(config_changed_boxes, event_arrives ? 1 : 0);
  if (!event_arrives) {
    EXPECT_EQ(Server(0)->LastStatus(), api::kStatusStaleStamp);
  }
  // The configuration is read again: the other station's name.
  ASSERT_TRUE(Pump([&] { return doc.ArrayNameExists("FROM_B"); }));
  EXPECT_FALSE(doc.ArrayNameExists("FROM_A"));
}

INSTANTIATE_TEST_SUITE_P(Ways, RenameRace, ::testing::Bool(), [](const auto& info) {
  return info.param ? "EventBeforeTheYes" : "NoEventYet";
});

// The station's command relay is killed: the next read of each server's configuration
// (servers on hosts of their own) starts it again through the console's watch and
// succeeds; neither server is taken for lost and nothing is said against either.
TEST_F(StationConsoleCoreTest, AKilledCommandRelayIsStartedAgainAndEveryServerIsReadThroughIt) {
  // The station's relay was started by the fleet; the console reaps it as its own.
  struct StationRelay : SystemRemoteStart {
    pid_t started_by_fleet = -1;
    bool ProgramEnded(const std::string& program) override {
      if (started_by_fleet > 0 && program == kCommandRelayProgram.program) {
        int status = 0;
        const pid_t reaped = ::waitpid(started_by_fleet, &status, WNOHANG);
        if (reaped == 0) return false;
        if (reaped < 0 && std::filesystem::exists("/proc/" + std::to_string(started_by_fleet))) return false;
        started_by_fleet = -1;
        return true;
      }
      return SystemRemoteStart::ProgramEnded(program);
    }
  } ports;
  ports.started_by_fleet = fleet_->station().cmdrelay;
  CommandRelayWatch watch(ports);
  struct ErrorsShown : RObserver {
    void Update(RSubject*, uint32_t code, void*) override { shown += code == kNoteShowError; }
    int shown = 0;
  } errors;
  theDataStore->Systems()->Attach(&errors);
  ASSERT_EQ(::kill(fleet_->station().cmdrelay, SIGKILL), 0);
  ::usleep(300000);  // it and its window are gone (it is left for the console to reap)
  for (size_t i = 0; i < fleet_->server_count(); ++i) {
    SCOPED_TRACE(Name(i));
    EXPECT_TRUE(RSystemElement::CheckConnection(Server(i)->Key()));
    EXPECT_EQ(Server(i)->State(), kServerConnected);
  }
  EXPECT_EQ(ports.started_by_fleet, -1) << "the killed relay was not reaped";
  theDataStore->Systems()->Detach(&errors);
  EXPECT_EQ(errors.shown, 0);
}

}  // namespace
}  // namespace vmr::console
