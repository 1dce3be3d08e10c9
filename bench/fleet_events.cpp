// A management station and 8 managed servers on the simulated network (each server
// its own host with rpcbind, arraysvc, cmdserver and evtsender; the station its own
// cmdrelay and evtrelay). Measures the time for the station's console to build the
// element trees of all 8 servers through libvxmapi.so, then the rate at which events
// reach the station's window while every server injects enclosure faults and
// clears them. Bounded in count and time; ends by itself.
// Prints "fleet_tree_build_ms_8: X" and "fleet_events_per_s: Y".
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/run_benchmarks.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "testing/sim_fleet.h"
#include "testing/station_console.h"

namespace {

using namespace vmr::console;
using vmr::testing::SimFleet;

constexpr int kServers = 8;
constexpr int kFaultRounds = 25;  // per server: an alarm and its clearing each
constexpr const char* kPassword = "fleet";
constexpr auto kLimit = std::chrono::seconds(120);

class Superuser : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
    user = "SUPERUSER";
    password = kPassword;
    return true;
  }
};

double g_tree_ms = 0;
double g_events_per_s = 0;

// The console's data store inside the station adds every server and builds its tree.
bool BuildTrees(SimFleet& fleet, double* ms) {
  vmr::testing::SimHost& station = *fleet.station().host;
  vmr::testing::SimHost::Inside inside(station);
  if (!inside.ok()) return false;
  ElementClassRegistry classes;
  Superuser prompt;
  StoreOptions options;
  options.folder = (station.root() / "console").string();
  std::filesystem::create_directories(options.folder);
  RDataStore::Open("VMR.DAT", options);
  theDataStore->BindApi();  // the station runs no array service of its own
  theDataStore->LoginPrompt().SetCallback(&prompt);
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (size_t i = 0; i < fleet.server_count(); ++i) {
    RSystemElement e;
    e.SetName(fleet.server(i).host->address());
    theDataStore->Perform(kTypeSystem, kOpAddServer, &e);
    RSystemElement* s = theDataStore->Systems()->FindByName(fleet.server(i).host->address());
    ok = ok && s && s->State() == kServerConnected;
  }
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ok = ok && theDataStore->Dictionary(kTypeDevice)->Count() > 0;
  RDataStore::Close();
  return ok;
}

void BM_FleetEvents(benchmark::State& state) {
  const std::string why = vmr::testing::SimNetwork::Unavailable();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    SimFleet::Options options;
    options.configs.assign(kServers, {});
    options.password = kPassword;
    SimFleet fleet(options);
    if (!fleet.ok()) {
      state.SkipWithError("the simulated fleet did not come up");
      return;
    }
    if (!BuildTrees(fleet, &g_tree_ms)) {
      state.SkipWithError("the station did not build every tree");
      return;
    }
    vmr::testing::StationConsole console(*fleet.station().host);
    std::vector<size_t> all;
    for (size_t i = 0; i < fleet.server_count(); ++i) {
      vmr::testing::StationSession s;
      if (console.Open(fleet.server(i).host->address(), kPassword, &s) != 0 ||
          console.Announce(s) != 0) {
        state.SkipWithError("a server did not take the station");
        return;
      }
      all.push_back(i);
    }
    if (!vmr::testing::PrimeEvents(fleet, console, all)) {
      state.SkipWithError("events did not reach the station");
      return;
    }
    const size_t before = console.arrivals().size();
    const auto start = std::chrono::steady_clock::now();
    // Every server raises its faults at once; a last event marks its end.
    std::vector<std::atomic<uint32_t>> markers(fleet.server_count());
    std::vector<std::thread> injectors;
    for (size_t i = 0; i < fleet.server_count(); ++i) {
      injectors.emplace_back([&, i] {
        for (int r = 0; r < kFaultRounds; ++r) {
          fleet.Control(i, "enclosure-alarm 10 temperature 1");
          fleet.Control(i, "enclosure-clear 10");
        }
        markers[i] = vmr::testing::RaiseEvent(fleet, i);
      });
    }
    auto all_marked = [&] {
      for (size_t i = 0; i < fleet.server_count(); ++i) {
        const std::string name = fleet.server(i).host->address();
        const auto got = console.NumbersFrom(name);
        if (markers[i] == 0 || got.empty() || got.back() < markers[i]) return false;
      }
      return true;
    };
    // The injectors write the markers while the window is served.
    const bool done = console.PumpUntil(all_marked, kLimit);
    for (auto& t : injectors) t.join();
    const bool finished = done || console.PumpUntil(all_marked, std::chrono::seconds(5));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!finished) {
      state.SkipWithError("not every server's events reached the station in time");
      return;
    }
    const size_t events = console.arrivals().size() - before;
    g_events_per_s = static_cast<double>(events) / seconds;
    state.counters["events"] = static_cast<double>(events);
  }
}
BENCHMARK(BM_FleetEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vmr::bench::RunBenchmarks(argc, argv);
  std::printf("fleet_tree_build_ms_8: %.1f\n", g_tree_ms);
  std::printf("fleet_events_per_s: %.0f\n", g_events_per_s);
  return g_events_per_s > 0 ? 0 : 1;
}
