// Remote management across a simulated network: the test plays the console of a
// management station through libvxmapi.so, its cmdrelay and its evtrelay, and
// manages servers that are other hosts, each with its own rpcbind, arraysvc,
// cmdserver and evtsender.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "api/api_records.h"
#include "api/service_records.h"
#include "platform/bytes.h"
#include "rpc/server/console_table.h"
#include "rpc/station/relay_command_block.h"
#include "testing/sim_fleet.h"
#include "testing/station_console.h"
#include "vxmapi/vxmapi.h"

namespace vmr::rpc {
namespace {

using platform::LoadText;
using platform::LoadU32;
using platform::StoreU16;
using std::chrono::seconds;
using vmr::testing::SimFleet;
using vmr::testing::HostRun;
using vmr::testing::SimHost;
using vmr::testing::StationConsole;
using Session = vmr::testing::StationSession;
using vmr::testing::PrimeEvents;
using vmr::testing::RaiseEvent;

constexpr const char* kPassword = "fleet";

std::filesystem::path Config(const char* name) {
  const char* source = std::getenv("VMR_TEST_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "arraysvc/config" / name;
}

SimFleet::Options ThreeServers() {
  SimFleet::Options o;
  o.configs = {Config("default.json"), Config("second.json"), Config("failing-enclosure.json")};
  o.password = kPassword;
  return o;
}

// The active consoles that the server's command server lists: (address, name).
std::vector<std::pair<std::string, std::string>> ActiveConsoles(SimHost& server) {
  std::vector<std::pair<std::string, std::string>> found;
  std::optional<std::string> previous;
  if (const char* r = std::getenv("VMR_ROOT")) previous = r;
  ::setenv("VMR_ROOT", server.root().c_str(), 1);
  uint32_t status = 0;
  if (auto table = ConsoleTable::Open(&status)) {
    for (size_t i = 0; i < kConsoleEntries; ++i) {
      const uint8_t* e = table->ActiveEntry(i);
      if (e[kEntryName] == 0) continue;
      found.emplace_back(LoadText(e + kAddrAddress, kAddrTextSize), LoadText(e + kEntryName, kEntryNameSize));
    }
  } else {
    ADD_FAILURE() << "no console table on " << server.name() << ": " << std::hex << status;
  }
  if (previous) ::setenv("VMR_ROOT", previous->c_str(), 1);
  return found;
}

class FleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::SimNetwork::Unavailable();
    ASSERT_TRUE(why.empty()) << why;
  }
};

TEST_F(FleetTest, EachServerIsManagedFromTheStationAndItsEventsArriveInOrder) {
  SimFleet fleet(ThreeServers());
  ASSERT_TRUE(fleet.ok());
  StationConsole console(*fleet.station().host);
  std::vector<Session> sessions(3);
  std::set<std::string> names;
  for (size_t i = 0; i < 3; ++i) {
    const std::string address = fleet.server(i).host->address();
    ASSERT_EQ(console.Open(address, kPassword, &sessions[i]), 0u) << address;
    // Each server answers with its own configuration.
    std::array<uint8_t, api::server_info::kSize> info{};
    StoreU16(info.data() + api::server_info::kMajor, 4);
    StoreU16(info.data() + api::server_info::kMinor, 1);
    ASSERT_EQ(console.Call([&] { return vxmGetServerInfo(sessions[i].b(), info.data()); }), 0u);
    names.insert(LoadText(info.data() + api::server_info::kName, api::server_info::kNameSize));
    uint32_t stamp = 0;
    EXPECT_EQ(console.Call([&] { return vxmGetTimeStamp(sessions[i].b(), &stamp); }), 0u);
    ASSERT_EQ(console.Announce(sessions[i]), 0u);
    // The server learns an address at which it reaches the station.
    const auto active = ActiveConsoles(*fleet.server(i).host);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].first, fleet.station().host->address());
    EXPECT_EQ(active[0].second, address);
  }
  EXPECT_EQ(names.size(), 3u) << "each server has its own configuration";

  ASSERT_TRUE(PrimeEvents(fleet, console, {0, 1, 2}));
  std::map<std::string, std::vector<uint32_t>> raised;
  for (int round = 0; round < 5; ++round) {
    for (size_t i = 0; i < 3; ++i) raised[fleet.server(i).host->address()].push_back(RaiseEvent(fleet, i));
  }
  // Priming may have raised a second event before the first arrived: what is compared
  // starts where this test's own events start.
  std::map<std::string, uint32_t> before;
  for (const auto& [name, numbers] : raised) before[name] = numbers.front() - 1;
  // A fault on the server with the failing enclosure reaches the station too.
  const std::string third = fleet.server(2).host->address();
  const std::string fault = fleet.Control(2, "enclosure-alarm 10 temperature 1");
  ASSERT_EQ(fault.rfind("ok", 0), 0u) << fault;
  ASSERT_TRUE(console.PumpUntil([&] {
    for (const auto& [name, numbers] : raised) {
      if (console.NumbersFrom(name, before[name]).size() < numbers.size()) return false;
    }
    return console.NumbersFrom(third, raised[third].back()).size() >= 1;
  })) << "not every event reached the station";
  for (const auto& [name, numbers] : raised) {
    auto got = console.NumbersFrom(name, before[name]);
    got.resize(numbers.size());
    EXPECT_EQ(got, numbers) << "events of " << name << " in order, under its name";
  }
}

// Fetches the server's events after `cursor` through the API, as the console does
// for the events it missed.
std::vector<uint32_t> FetchMissed(StationConsole& console, Session& s, uint32_t cursor) {
  std::vector<uint32_t> numbers;
  console.In([&] {
    for (int i = 0; i < 1000; ++i) {
      api::ApiEvent event{};
      const uint32_t status = vxmGetNextEvent(s.b(), &cursor, event.data());
      if (status != 0) {
        EXPECT_EQ(status, api::kStatusNoNewerEvent);
        break;
      }
      numbers.push_back(LoadU32(event.data() + api::kEvNumber));
    }
  });
  return numbers;
}

enum class GoesAway { kCommandServerKilled, kLinkDown };

class ServerGoesAway : public FleetTest, public ::testing::WithParamInterface<GoesAway> {};

// The station loses the server within the call time-out, keeps managing the others,
// and recovers the session and the events it missed once the server is back.
TEST_P(ServerGoesAway, TheStationLosesItAndRecovers) {
  SimFleet fleet(ThreeServers());
  ASSERT_TRUE(fleet.ok());
  StationConsole console(*fleet.station().host);
  std::vector<Session> sessions(3);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(console.Open(fleet.server(i).host->address(), kPassword, &sessions[i]), 0u);
    ASSERT_EQ(console.Announce(sessions[i]), 0u);
  }
  ASSERT_TRUE(PrimeEvents(fleet, console, {0, 1, 2}));
  constexpr size_t kGone = 1;
  SimFleet::Server& gone = fleet.server(kGone);
  const std::string gone_name = gone.host->address();
  const std::string other = fleet.server(0).host->address();
  // The calls of this station wait 2 s for an answer.
  ASSERT_EQ(console.Call([&] { return rmChangeTimeout(sessions[kGone].record, 2); }), 0u);

  if (GetParam() == GoesAway::kLinkDown) {
    ASSERT_TRUE(gone.host->SetLink(false));
  } else {
    ASSERT_TRUE(gone.host->Signal(gone.cmdserver, SIGKILL));
    gone.host->Wait(gone.cmdserver, std::chrono::seconds(10));
  }
  uint32_t stamp = 0;
  EXPECT_EQ(console.Call([&] { return vxmGetTimeStamp(sessions[kGone].b(), &stamp); }),
            relay::kStatusCommandFailed)
      << "the lost server answers with the relay's failure for the call";
  // The others go on: commands, and their events.
  EXPECT_EQ(console.Call([&] { return vxmGetTimeStamp(sessions[0].b(), &stamp); }), 0u);
  const uint32_t other_event = RaiseEvent(fleet, 0);
  EXPECT_TRUE(console.PumpUntil([&] {
    const auto got = console.NumbersFrom(other);
    return std::find(got.begin(), got.end(), other_event) != got.end();
  })) << "events of the other servers still arrive";

  // Events of the lost server meanwhile; the last one the console saw comes first.
  const uint32_t seen = console.NumbersFrom(gone_name).back();
  std::vector<uint32_t> raised = {RaiseEvent(fleet, kGone)};
  if (GetParam() == GoesAway::kLinkDown) {
    ASSERT_TRUE(gone.host->SetLink(true));
  } else {
    ASSERT_TRUE(fleet.StartCommandServer(kGone));
  }
  // Back, but the station is not listed (any more): this event goes nowhere.
  raised.push_back(RaiseEvent(fleet, kGone));

  // Recovery: a new session, logon, the console announced again, the missed events
  // fetched.
  console.Call([&] { return rmCloseSession(sessions[kGone].record); });
  ASSERT_EQ(console.Open(gone_name, kPassword, &sessions[kGone]), 0u);
  ASSERT_EQ(console.Announce(sessions[kGone]), 0u);
  const auto fetched = FetchMissed(console, sessions[kGone], seen);
  for (uint32_t n : raised) {
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), n), fetched.end()) << "event " << n;
  }
  EXPECT_TRUE(std::is_sorted(fetched.begin(), fetched.end()));
  // And events arrive again as they happen.
  const uint32_t after = RaiseEvent(fleet, kGone);
  EXPECT_TRUE(console.PumpUntil([&] {
    const auto got = console.NumbersFrom(gone_name);
    return std::find(got.begin(), got.end(), after) != got.end();
  })) << "events of the recovered server do not arrive";
}

INSTANTIATE_TEST_SUITE_P(Ways, ServerGoesAway,
                         ::testing::Values(GoesAway::kCommandServerKilled, GoesAway::kLinkDown),
                         [](const auto& info) {
                           return info.param == GoesAway::kLinkDown ? "LinkDown"
                                                                    : "CommandServerKilled";
                         });

// Two stations manage one server: both get its events; when one goes away the
// other's events go on, and the one that went away is dropped.
TEST_F(FleetTest, TwoStationsGetTheEventsAndOneGoingAwayDoesNotHoldTheOther) {
  SimFleet::Options options;
  options.stations = 2;
  options.password = kPassword;
  SimFleet fleet(options);
  ASSERT_TRUE(fleet.ok());
  SimHost& server = *fleet.server(0).host;
  const std::string name = server.address();
  StationConsole first(*fleet.station(0).host);
  StationConsole second(*fleet.station(1).host);
  Session a, b;
  ASSERT_EQ(first.Open(name, kPassword, &a), 0u);
  ASSERT_EQ(second.Open(name, kPassword, &b), 0u);
  ASSERT_EQ(first.Announce(a), 0u);
  ASSERT_EQ(second.Announce(b), 0u);
  ASSERT_EQ(ActiveConsoles(server).size(), 2u);
  ASSERT_TRUE(PrimeEvents(fleet, first, {0}));
  const uint32_t both = RaiseEvent(fleet, 0);
  for (StationConsole* console : {&first, &second}) {
    EXPECT_TRUE(console->PumpUntil([&] {
      const auto got = console->NumbersFrom(name);
      return std::find(got.begin(), got.end(), both) != got.end();
    })) << "a station did not get the event";
  }

  // The second station's link goes down: the server's calls to it get no answer.
  ASSERT_TRUE(fleet.station(1).host->SetLink(false));
  std::vector<uint32_t> raised;
  for (int i = 0; i < 3; ++i) raised.push_back(RaiseEvent(fleet, 0));
  EXPECT_TRUE(first.PumpUntil([&] { return first.NumbersFrom(name, both) == raised; }, seconds(90)))
      << "the first station's events were held";
  // Once the sender's bound has passed without an answer, the second is dropped.
  const auto deadline = std::chrono::steady_clock::now() + seconds(90);
  while (ActiveConsoles(server).size() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto active = ActiveConsoles(server);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].first, fleet.station(0).host->address());
}

// A station on two segments announces to each server the address on that server's
// segment, the only one the server can reach.
TEST_F(FleetTest, AStationOnTwoSegmentsAnnouncesToEachServerItsOwnSide) {
  SimFleet::Options options;
  options.configs = {{}, {}};
  options.server_segments = {0, 1};
  options.password = kPassword;
  SimFleet fleet(options);
  ASSERT_TRUE(fleet.ok());
  SimHost& station = *fleet.station().host;
  ASSERT_EQ(station.addresses().size(), 2u);
  StationConsole console(station);
  for (size_t i = 0; i < 2; ++i) {
    Session s;
    ASSERT_EQ(console.Open(fleet.server(i).host->address(), kPassword, &s), 0u);
    ASSERT_EQ(console.Announce(s), 0u);
    const auto active = ActiveConsoles(*fleet.server(i).host);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].first, station.addresses()[i]);
  }
  ASSERT_TRUE(PrimeEvents(fleet, console, {0, 1}));
}

// A console may announce any address under a transport other than TCP (the relay
// sends it as given). One that the server cannot reach, or that belongs to another
// host, is dropped after the sender's bound; the station's own entry keeps getting
// every event.
TEST_F(FleetTest, AnnouncedAddressesTheServerCannotReachAreDropped) {
  SimFleet::Options options;
  options.configs = {{}, {}};
  options.password = kPassword;
  SimFleet fleet(options);
  ASSERT_TRUE(fleet.ok());
  SimHost& server = *fleet.server(0).host;
  const std::string name = server.address();
  StationConsole console(*fleet.station().host);
  Session s;
  ASSERT_EQ(console.Open(name, kPassword, &s), 0u);
  ASSERT_EQ(console.Announce(s), 0u);
  ASSERT_TRUE(PrimeEvents(fleet, console, {0}));
  const struct {
    const char* why;
    std::string address;
  } bad[] = {
      {"no host has it", "198.18.0.200"},
      {"another host's interface, where no event relay runs", fleet.server(1).host->address()},
      {"off the segment, no route", "198.19.7.7"},
  };
  for (const auto& c : bad) ASSERT_EQ(console.Announce(s, "UDP", c.address), 0u) << c.why;
  ASSERT_EQ(ActiveConsoles(server).size(), 1u + std::size(bad));

  std::vector<uint32_t> raised;
  for (int i = 0; i < 3; ++i) raised.push_back(RaiseEvent(fleet, 0));
  // Priming may have raised a second event before the first arrived: what is compared
  // starts where this test's own events start.
  const uint32_t first = raised.front() - 1;
  EXPECT_TRUE(console.PumpUntil([&] { return console.NumbersFrom(name, first) == raised; }, seconds(90)))
      << "the station's events were held";
  const auto deadline = std::chrono::steady_clock::now() + seconds(90);
  while (ActiveConsoles(server).size() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto active = ActiveConsoles(server);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].first, fleet.station().host->address());
}

// The event sender keeps trying a console it could not reach; a stop ends it within a
// second whatever it waits for then: the first try of an event (on the event thread)
// or a later try in the background, both at a host whose link is cut (a port lookup
// and a connection nobody answers).
TEST_F(FleetTest, TheEventSenderStopsAtOnceWhileAConsoleDoesNotAnswer) {
  const struct {
    const char* when;
    bool after_first_try;  // else during it
  } cases[] = {{"during the first try", false}, {"during a later try", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    SimFleet::Options options;
    options.configs = {{}, {}};
    options.password = kPassword;
    SimFleet fleet(options);
    ASSERT_TRUE(fleet.ok());
    SimHost& server = *fleet.server(0).host;
    SimHost& gone = *fleet.server(1).host;
    StationConsole console(*fleet.station().host);
    Session s;
    ASSERT_EQ(console.Open(server.address(), kPassword, &s), 0u);
    ASSERT_EQ(console.Announce(s), 0u);
    ASSERT_TRUE(PrimeEvents(fleet, console, {0}));
    ASSERT_EQ(console.Announce(s, "UDP", gone.address()), 0u);
    // The server keeps the cut host's hardware address, as it would right after the
    // cut: its packets go out and nothing comes back, not even a "host unreachable".
    const HostRun mac = gone.Run({"cat", "/sys/class/net/eth0/address"});
    ASSERT_EQ(mac.exit_code, 0) << mac.output;
    const std::string lladdr = mac.output.substr(0, mac.output.find('\n'));
    const HostRun pinned = server.Run({"ip", "neigh", "replace", gone.address(), "lladdr", lladdr,
                                       "dev", "eth0", "nud", "permanent"});
    ASSERT_EQ(pinned.exit_code, 0) << pinned.output;
    ASSERT_TRUE(gone.SetLink(false));

    const std::filesystem::path log = server.root() / "evtsender.log";
    auto log_text = [&] {
      std::ifstream in(log);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const size_t log_before = log_text().size();
    RaiseEvent(fleet, 0);
    if (c.after_first_try) {
      const auto deadline = std::chrono::steady_clock::now() + seconds(60);
      while (log_text().find("it is tried again", log_before) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_NE(log_text().find("it is tried again", log_before), std::string::npos) << log_text();
    }
    // Well into a try (the background one begins a second after the first fails).
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const pid_t sender = fleet.server(0).evtsender;
    ASSERT_TRUE(server.Running(sender));
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.Signal(sender, SIGTERM));
    // A second, and a margin for a loaded machine.
    EXPECT_EQ(server.Wait(sender, std::chrono::milliseconds(2000)), 0) << log_text();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, seconds(2));
  }
}

}  // namespace
}  // namespace vmr::rpc
